// One Korvane per session: the runtime folder is used only when it is the user's own, and the
// socket stays served, with few descriptors, while connections that never speak pile up. A real
// lock file and a real local socket in temporary folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "SingleInstance.h"
#include "TempDir.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

QString q(const fs::path& path) {
  return QString::fromStdString(path.string());
}

constexpr uid_t kNobody = 65534;

TEST(SingleInstanceTest, OnlyAPrivateFolderOfTheUserHoldsTheLock) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> make;  // the folder to use, made below `base`
    bool usable;
    const char* problem;
  };
  const auto folder = [](const fs::path& base, mode_t mode) {
    const fs::path dir = base / "run";
    fs::create_directory(dir);
    ::chmod(dir.c_str(), mode);
    return dir;
  };
  std::vector<Case> cases = {
      {"the user's own, mode 0700", [&](const fs::path& b) { return folder(b, 0700); }, true, ""},
      {"readable by others, 0755", [&](const fs::path& b) { return folder(b, 0755); }, false,
       "has mode 0755, not 0700"},
      {"shared and sticky, 1777, with another's lock file in it",
       [&](const fs::path& b) {
         const fs::path dir = folder(b, 01777);
         // A lock naming a live process (init), left by someone else.
         std::ofstream(dir / "korvane-desktop.lock") << "1\nkorvane-desktop\nhost\n";
         if (root) {
           EXPECT_EQ(::chown((dir / "korvane-desktop.lock").c_str(), kNobody, kNobody), 0);
         }
         return dir;
       },
       false, "has mode 1777, not 0700"},
      {"a link to a private folder",
       [&](const fs::path& b) {
         const fs::path dir = folder(b, 0700);
         fs::create_directory_symlink(dir, b / "link");
         return b / "link";
       },
       false, "is a symbolic link"},
      {"a file", [](const fs::path& b) { return (std::ofstream(b / "file") << "x", b / "file"); },
       false, "is not a folder"},
      {"missing", [](const fs::path& b) { return b / "missing"; }, false, "No such file"},
  };
  if (root)
    cases.push_back({"another user's, 0700",
                     [&](const fs::path& b) {
                       const fs::path dir = folder(b, 0700);
                       EXPECT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
                       return dir;
                     },
                     false, "belongs to another user"});
  else
    std::cout << "not root: another user's folder is not checked\n";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir base;
    const fs::path dir = c.make(base.path());
    EXPECT_EQ(runtimeDirProblem(q(dir)).isEmpty(), c.usable)
        << runtimeDirProblem(q(dir)).toStdString();
    SingleInstance instance(q(dir));
    EXPECT_EQ(instance.claim(),
              c.usable ? SingleInstance::Claim::First : SingleInstance::Claim::Unavailable);
    EXPECT_NE(instance.problem().toStdString().find(c.problem), std::string::npos)
        << instance.problem().toStdString();
    // Nothing is made in a folder that is not used.
    if (!c.usable && fs::is_directory(dir)) {
      EXPECT_FALSE(fs::exists(dir / "korvane-desktop.socket"));
    }
  }
  // No runtime folder at all: no check, nothing to say.
  SingleInstance none{QString()};
  EXPECT_EQ(none.claim(), SingleInstance::Claim::Unavailable);
  EXPECT_TRUE(none.problem().isEmpty());
}

// The descriptors this process has open; a great many when not even the count can be taken.
int openDescriptors() {
  std::error_code ec;
  fs::directory_iterator fds("/proc/self/fd", ec);
  if (ec) return 1 << 20;
  return static_cast<int>(std::distance(fds, fs::directory_iterator()));
}

int connectTo(const fs::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket.native().copy(address.sun_path, sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// Another process of the user opens a thousand connections and never speaks on them. The
// program's descriptors stay few (with a descriptor limit it would otherwise reach, and a
// server that stops listening when it runs out), and a start that asks for the window is still
// heard, once the silent ones have been dropped.
TEST(SingleInstanceTest, AThousandSilentConnectionsNeitherUseUpDescriptorsNorSilenceTheSocket) {
  test::TempDir home;
  const fs::path run = home.path() / "run";
  fs::create_directory(run);
  fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
  SingleInstance instance(q(run));
  ASSERT_EQ(instance.claim(), SingleInstance::Claim::First);
  int requests = 0;
  QObject::connect(&instance, &SingleInstance::showRequested, [&] { ++requests; });

  // A descriptor limit the program would reach were every connection kept; given back at the end.
  const int before = openDescriptors();
  struct Limit {
    rlimit saved{};
    Limit(int most) {
      ::getrlimit(RLIMIT_NOFILE, &saved);
      rlimit tight = saved;
      tight.rlim_cur = std::min<rlim_t>(saved.rlim_cur, most);
      ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~Limit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
  } limit(before + 300);

  // The silent client: connects until it holds 1000, or more than the program serves and 4 s
  // have gone (however slowly a busy machine lets it), reports how many it got through the pipe
  // and waits to be ended.
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const fs::path socket = run / "korvane-desktop.socket";
  struct Child {
    pid_t pid = ::fork();
    ~Child() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } client;
  ASSERT_NE(client.pid, -1);
  if (client.pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // ends with the test, however it ends
    rlimit plenty{};
    ::getrlimit(RLIMIT_NOFILE, &plenty);
    plenty.rlim_cur = plenty.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &plenty);
    int held = 0;
    timespec start{}, now{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    do {
      if (connectTo(socket) >= 0)
        ++held;
      else
        ::usleep(2000);
      ::clock_gettime(CLOCK_MONOTONIC, &now);
    } while (held < 1000 &&
             (now.tv_sec - start.tv_sec < 4 ||
              held <= SingleInstance::kMaxConnections + SingleInstance::kMaxPendingConnections) &&
             now.tv_sec - start.tv_sec < 120);
    (void)!::write(report[1], &held, sizeof held);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);

  // The program's event loop turns while the client connects; its descriptors are counted.
  int most = before, held = -1;
  QElapsedTimer timer;
  timer.start();
  while (held < 0 && timer.elapsed() < 120'000) {
    QCoreApplication::processEvents();
    most = std::max(most, openDescriptors());
    pollfd done{report[0], POLLIN, 0};
    if (::poll(&done, 1, 5) == 1 && ::read(report[0], &held, sizeof held) != sizeof held) break;
  }
  ::close(report[0]);
  EXPECT_GT(held, SingleInstance::kMaxConnections + SingleInstance::kMaxPendingConnections)
      << "the client could not even fill what is served";
  EXPECT_LE(most - before,
            SingleInstance::kMaxConnections + SingleInstance::kMaxPendingConnections + 8)
      << "the silent client held " << held << " connections";

  // A start asking for the window, behind the silent connections still held.
  int asking = -1;
  timer.restart();
  while (asking < 0 && timer.elapsed() < 120'000) {
    QCoreApplication::processEvents();
    asking = connectTo(socket);
    if (asking < 0) QThread::msleep(5);
  }
  ASSERT_GE(asking, 0) << "the socket takes no connection any more";
  ASSERT_EQ(::write(asking, "show\n", 5), 5);
  while (requests == 0 && timer.elapsed() < 120'000) {
    QCoreApplication::processEvents();
    most = std::max(most, openDescriptors());
    QThread::msleep(5);
  }
  ::close(asking);
  EXPECT_EQ(requests, 1);
  EXPECT_LE(most - before,
            SingleInstance::kMaxConnections + SingleInstance::kMaxPendingConnections + 8);
}

}  // namespace
}  // namespace korvane::platform
