// The real programs started as a user or a session manager starts them: Qt's own arguments reach
// QApplication, unknown ones are refused, and a second desktop start only brings the first one's
// window forward. Each run has its own runtime, config and state folders and emulated drives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SingleInstance.h"
#include "TempDir.h"

extern char** environ;

namespace korvane {
namespace {

namespace fs = std::filesystem;

using test::readFile;

// A started program with its own folders; its output goes to files.
class Program {
 public:
  Program(const test::TempDir& home, const std::vector<std::string>& arguments,
          const std::string& name) {
    out_ = home.path() / (name + ".out");
    err_ = home.path() / (name + ".err");
    std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + (home.path() / "run").string(),
        "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
        "XDG_STATE_HOME=" + (home.path() / "state").string(),
        "XDG_DATA_HOME=" + (home.path() / "data").string(),
        "HOME=" + home.path().string(),
        "KORVANE_DRIVES=" + (fs::path(KORVANE_FIXTURES_DIR) / "drives/one-disk").string(),
        "QT_QPA_PLATFORM=minimal",  // the arguments below choose offscreen where they say so
        "PATH=/usr/bin:/bin",
    };
    std::vector<char*> argv, envp;
    for (auto& a : const_cast<std::vector<std::string>&>(arguments)) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Nothing else of the test's: a program left running by a test that crashed must not hold the
    // test runner's pipes.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once it ended within `seconds` (the event loop turning meanwhile); nullopt
  // while it runs.
  std::optional<int> wait(double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!status_) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (timer.elapsed() > seconds * 1000) break;
      QCoreApplication::processEvents();
      QThread::msleep(20);
    }
    return status_;
  }
  void terminate() { ::kill(pid_, SIGTERM); }
  bool started() const { return pid_ > 0; }
  std::string out() const { return readFile(out_); }
  std::string err() const { return readFile(err_); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  fs::path out_, err_;
};

struct DesktopProcessTest : ::testing::Test {
  void SetUp() override {
    fs::create_directories(home.path() / "run");
    fs::permissions(home.path() / "run", fs::perms::owner_all);
  }
  fs::path socket() const { return home.path() / "run" / "korvane-desktop.socket"; }
  // Whether a program accepts connections on the socket (a socket left by a crash refuses).
  bool accepting() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket().native().copy(address.sun_path, sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }
  // Waits until the window is built (it writes the autostart entry on the way) and a moment
  // more, so that the program handles SIGTERM by saving and ending.
  bool upAndRunning(double seconds = 20) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
      if (fs::exists(home.path() / "config" / "autostart" / "korvane.desktop")) {
        QThread::msleep(1000);
        return true;
      }
      QThread::msleep(50);
    }
    return false;
  }
  // Waits until the first program listens.
  bool listening(double seconds = 20) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
      if (accepting()) return true;
      QThread::msleep(50);
    }
    return false;
  }
  test::TempDir home;
};

TEST_F(DesktopProcessTest, QtArgumentsStartTheWindowAndUnknownOnesAreRefused) {
  // As a session manager restores it: Qt's arguments with one dash or two.
  Program window(
      home, {KORVANE_FRONT, "-platform", "offscreen", "-session", "1a2b3c_4", "--style=Fusion"},
      "window");
  ASSERT_TRUE(window.started());
  ASSERT_TRUE(listening()) << window.err();
  ASSERT_TRUE(upAndRunning()) << window.err();
  EXPECT_FALSE(window.wait(0.5)) << "the window runs";
  window.terminate();
  EXPECT_EQ(window.wait(20), 0) << window.err();
  EXPECT_FALSE(fs::exists(socket())) << "the socket goes with the program";

  struct Case {
    std::vector<std::string> arguments;
    const char* errContains;
  };
  const Case cases[] = {
      {{KORVANE_FRONT, "--foo"}, "korvane: unknown option '--foo'\n"},
      {{KORVANE_FRONT, "-platform", "offscreen", "--foo"}, "korvane: unknown option '--foo'\n"},
      {{KORVANE_FRONT, "-platform"}, "korvane: '-platform' needs a value\n"},
      {{KORVANE_DESKTOP, "-platform", "offscreen", "stray"},
       "korvane: unexpected argument 'stray'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    Program p(home, c.arguments, "refused");
    EXPECT_EQ(p.wait(20), 2);
    EXPECT_NE(p.err().find(c.errContains), std::string::npos) << p.err();
    EXPECT_NE(p.err().find("Usage: korvane"), std::string::npos) << p.err();
    EXPECT_FALSE(fs::exists(socket())) << "no window was started";
  }
}

TEST_F(DesktopProcessTest, ASecondStartEndsAndTheCommandLineModesStillRun) {
  Program first(home, {KORVANE_FRONT, "-platform", "offscreen"}, "first");
  ASSERT_TRUE(listening()) << first.err();

  Program second(home, {KORVANE_FRONT, "-platform", "offscreen"}, "second");
  EXPECT_EQ(second.wait(20), 0) << second.err();
  Program third(home, {KORVANE_DESKTOP, "-platform", "offscreen"}, "third");
  EXPECT_EQ(third.wait(20), 0) << third.err();
  EXPECT_FALSE(first.wait(0.2)) << "the first one keeps running";

  // The command-line modes answer whether or not a window is open, through either program.
  const std::string golden = readFile(fs::path(KORVANE_FIXTURES_DIR) / "one-disk-report.txt");
  for (const char* program : {KORVANE_FRONT, KORVANE_DESKTOP}) {
    Program report(home, {program, "--report", "-"}, "report");
    EXPECT_EQ(report.wait(20), 0) << report.err();
    EXPECT_EQ(report.out(), golden) << program;
  }
  ASSERT_TRUE(upAndRunning()) << first.err();
  first.terminate();
  EXPECT_EQ(first.wait(20), 0) << first.err();
}

TEST_F(DesktopProcessTest, TheRunningProgramIsAskedToBringItsWindowForward) {
  const QString run = QString::fromStdString((home.path() / "run").string());
  platform::SingleInstance running(run);
  ASSERT_EQ(running.claim(), platform::SingleInstance::Claim::First);
  int requests = 0;
  QObject::connect(&running, &platform::SingleInstance::showRequested, [&] { ++requests; });

  Program second(home, {KORVANE_DESKTOP, "-platform", "offscreen"}, "second");
  EXPECT_EQ(second.wait(20), 0) << second.err();
  QElapsedTimer timer;
  timer.start();
  while (requests == 0 && timer.elapsed() < 5000) {
    QCoreApplication::processEvents();
    QThread::msleep(20);
  }
  EXPECT_EQ(requests, 1);

  // Within one process a second claim finds the lock taken as well.
  platform::SingleInstance again(run);
  EXPECT_EQ(again.claim(), platform::SingleInstance::Claim::Forwarded);
  timer.restart();
  while (requests < 2 && timer.elapsed() < 5000) {
    QCoreApplication::processEvents();
    QThread::msleep(20);
  }
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(platform::SingleInstance(QString()).claim(),
            platform::SingleInstance::Claim::Unavailable);
}

TEST_F(DesktopProcessTest, ALockAndSocketLeftByACrashAreTakenOver) {
  // The lock of a process that has ended, and a socket nobody listens on.
  pid_t dead = 0;
  char truePath[] = "/bin/true";
  char* args[] = {truePath, nullptr};
  ASSERT_EQ(posix_spawn(&dead, truePath, nullptr, nullptr, args, environ), 0);
  ::waitpid(dead, nullptr, 0);
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  std::ofstream(home.path() / "run" / "korvane-desktop.lock") << dead << "\nkorvane-desktop\n"
                                                              << host << "\n";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket().native().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(fs::is_socket(socket()));

  ASSERT_FALSE(accepting());

  Program window(home, {KORVANE_FRONT, "-platform", "offscreen"}, "window");
  ASSERT_TRUE(listening()) << window.err();
  Program second(home, {KORVANE_DESKTOP, "-platform", "offscreen"}, "second");
  EXPECT_EQ(second.wait(20), 0) << second.err();
  EXPECT_FALSE(window.wait(0.2)) << "the program that took over keeps running";
  ASSERT_TRUE(upAndRunning()) << window.err();
  window.terminate();
  EXPECT_EQ(window.wait(20), 0) << window.err();
}

}  // namespace
}  // namespace korvane
