#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QString>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AutoStart.h"
#include "TempDir.h"

extern char** environ;

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& p) {
  return QString::fromStdString(p.string());
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a program without a shell, its output and errors going to `output`. Gives the exit
// status, or -1 when it could not be started.
int runProgram(const std::vector<std::string>& args, const fs::path& output, bool searchPath) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int error = searchPath
                        ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command line a launcher takes from the entry's Exec key, read by the Desktop Entry rules:
// first the escapes of a string value, then the arguments (separated by spaces, each plain or
// quoted in whole, with ", `, $ and \ escaped inside quotes), then "%%" as a literal percent
// sign. Any other field code, or anything those rules do not allow, gives nullopt.
std::optional<std::vector<std::string>> parseExec(const std::string& entry) {
  const std::string key = "\nExec=";
  const size_t at = entry.find(key);
  if (at == std::string::npos) return std::nullopt;
  const std::string raw = entry.substr(at + key.size(), entry.find('\n', at + 1) - at - key.size());

  std::string value;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      value += raw[i];
      continue;
    }
    if (++i == raw.size()) return std::nullopt;
    switch (raw[i]) {
      case 's':
        value += ' ';
        break;
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case '\\':
        value += '\\';
        break;
      default:
        return std::nullopt;
    }
  }

  const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::vector<std::string> args;
  size_t i = 0;
  while (i < value.size()) {
    std::string arg;
    if (value[i] == '"') {
      for (++i;; ++i) {
        if (i == value.size()) return std::nullopt;
        if (value[i] == '"') break;
        if (value[i] == '\\') {
          if (++i == value.size() || std::string("\"`$\\").find(value[i]) == std::string::npos)
            return std::nullopt;
        }
        arg += value[i];
      }
      ++i;
    } else {
      for (; i < value.size() && value[i] != ' '; ++i) {
        if (reserved.find(value[i]) != std::string::npos) return std::nullopt;
        arg += value[i];
      }
    }
    if (i < value.size() && value[i++] != ' ') return std::nullopt;

    std::string expanded;
    for (size_t k = 0; k < arg.size(); ++k) {
      if (arg[k] == '%' && (++k == arg.size() || arg[k] != '%')) return std::nullopt;
      expanded += arg[k];
    }
    args.push_back(expanded);
  }
  return args;
}

// Folder and file names of programs the entry must start exactly.
struct ProgramPath {
  const char* folder;
  const char* file;
};
const ProgramPath kPrograms[] = {
    {"with space %", "run me.sh"},
    {"100%u \"q\" $HOME `id` back\\slash 'sq' \xc3\xbc ~;&|<>*?#()", "run %f %%.sh"},
    {"tab\there\nnewline", "k"},
};

fs::path makeScript(const fs::path& root, const ProgramPath& p) {
  const fs::path script = root / p.folder / p.file;
  fs::create_directories(script.parent_path());
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" > \"$KORVANE_MARKER\"\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// The program, and --tray: started with the session, it waits in the notification area.
TEST(AutoStart, EntryStartsExactlyTheProgramInTheTray) {
  for (const ProgramPath& p : kPrograms) {
    test::TempDir tmp;
    const fs::path script = makeScript(tmp.path(), p);
    AutoStart autoStart(Q(tmp.path() / "config" / "autostart"), Q(script));
    ASSERT_TRUE(autoStart.write()) << script;
    ASSERT_EQ(autoStart.entryPath(), Q(tmp.path() / "config" / "autostart" / "korvane.desktop"));

    const std::string entry = readText(fs::path(autoStart.entryPath().toStdString()));
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    const auto command = parseExec(entry);
    ASSERT_TRUE(command.has_value()) << entry;
    ASSERT_EQ(*command, (std::vector<std::string>{script.string(), "--tray"})) << entry;

    const fs::path marker = tmp.path() / "ran";
    setenv("KORVANE_MARKER", marker.c_str(), 1);
    EXPECT_EQ(runProgram(*command, tmp.path() / "out", false), 0) << readText(tmp.path() / "out");
    unsetenv("KORVANE_MARKER");
    EXPECT_EQ(readText(marker), script.string() + "\n1\n");
  }
}

TEST(AutoStart, EntryPassesDesktopFileValidate) {
  for (const ProgramPath& p : kPrograms) {
    test::TempDir tmp;
    const fs::path script = makeScript(tmp.path(), p);
    AutoStart autoStart(Q(tmp.path() / "autostart"), Q(script));
    ASSERT_TRUE(autoStart.write());
    const fs::path out = tmp.path() / "validate.txt";
    const int status =
        runProgram({"desktop-file-validate", autoStart.entryPath().toStdString()}, out, true);
    if (status == -1) GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) not found";
    EXPECT_EQ(status, 0) << script;
    EXPECT_EQ(readText(out), "") << script;
  }
}

TEST(AutoStart, WriteReplacesAnEarlierEntryAndRemoveDeletesIt) {
  test::TempDir tmp;
  const QString dir = Q(tmp.path() / "autostart");
  const fs::path oldProgram = makeScript(tmp.path(), {"old", "korvane"});
  const fs::path newProgram = makeScript(tmp.path(), {"new", "korvane"});
  AutoStart before(dir, Q(oldProgram));
  AutoStart now(dir, Q(newProgram));
  ASSERT_TRUE(before.write());
  ASSERT_TRUE(now.write());
  const fs::path entry = now.entryPath().toStdString();
  EXPECT_EQ(parseExec(readText(entry)), (std::vector<std::string>{newProgram.string(), "--tray"}));
  EXPECT_EQ(fs::directory_iterator(tmp.path() / "autostart")->path(), entry);  // no leftovers

  EXPECT_TRUE(now.remove());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(now.remove()) << "a missing entry is no error";
  EXPECT_TRUE(AutoStart(Q(tmp.path() / "missing"), "/opt/k").remove());
}

TEST(AutoStart, FailuresGiveFalseAndLeaveNoEntry) {
  struct Case {
    const char* what;
    fs::path dir;
    QString executable;
  };
  test::TempDir tmp;
  std::ofstream(tmp.path() / "plain") << "x";
  const fs::path blocked = tmp.path() / "blocked";
  fs::create_directories(blocked / "korvane.desktop" / "inside");
  const QString program = Q(makeScript(tmp.path(), {"bin", "korvane"}));
  const Case cases[] = {
      {"folder below a file", tmp.path() / "plain" / "autostart", program},
      {"entry is a folder", blocked, program},
      {"relative folder", "autostart-relative", program},
      // The program must be there: an entry that starts nothing is never written.
      {"missing program", tmp.path() / "d", Q(tmp.path() / "bin" / "gone")},
      {"program the kernel marks deleted", tmp.path() / "e", program + " (deleted)"},
      {"program is a folder", tmp.path() / "f", Q(tmp.path() / "bin")},
      {"program is not executable", tmp.path() / "g", Q(tmp.path() / "plain")},
      {"relative program", tmp.path() / "a", "bin/korvane"},
      {"empty program", tmp.path() / "b", ""},
      {"control character", tmp.path() / "c", QStringLiteral("/opt/k\x01/korvane")},
  };
  for (const Case& c : cases) {
    AutoStart autoStart(Q(c.dir), c.executable);
    EXPECT_FALSE(autoStart.write()) << c.what;
    EXPECT_FALSE(fs::is_regular_file(autoStart.entryPath().toStdString())) << c.what;
  }
  EXPECT_FALSE(fs::exists("autostart-relative"));
  EXPECT_FALSE(AutoStart(Q(blocked), "/opt/k/korvane").remove()) << "entry is a folder";
  EXPECT_TRUE(fs::is_directory(blocked / "korvane.desktop" / "inside"));
}

}  // namespace
}  // namespace korvane::platform
