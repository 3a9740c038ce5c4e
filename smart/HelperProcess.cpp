#include "HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace korvane::smart {

namespace fs = std::filesystem;

namespace {

// Starts the helper with its standard input and output on `childEnd`, no environment, the signal
// mask cleared and no other descriptor of this process. Returns 0 or an errno.
int spawn(const fs::path& helper, int childEnd, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int rc = posix_spawn_file_actions_init(&actions);
  if (rc != 0) return rc;
  rc = posix_spawnattr_init(&attributes);
  if (rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, childEnd, STDIN_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, childEnd, STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) {
    char name[] = "korvane-smart-helper";
    char* argv[] = {name, nullptr};
    char* envp[] = {nullptr};
    rc = posix_spawn(&pid, helper.c_str(), &actions, &attributes, argv, envp);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

}  // namespace

int startHelper(const fs::path& helper, HelperRun& run) {
  run = HelperRun{};
  if (!helper.is_absolute()) return ENOENT;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
  int childEnd = ends[1];
  if (childEnd <= STDERR_FILENO) {
    // Keep it off 0-2 so that the dup2 onto standard input and output makes fresh descriptors.
    const int moved = ::fcntl(childEnd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(childEnd);
    if (moved < 0) {
      ::close(ends[0]);
      return error;
    }
    childEnd = moved;
  }
  run.fd = ends[0];
  const int spawned = spawn(helper, childEnd, run.pid);
  ::close(childEnd);
  if (spawned != 0) {
    run.pid = -1;
    endHelper(run);
    return spawned;
  }
  return 0;
}

void endHelper(HelperRun& run) {
  if (run.fd >= 0) ::close(run.fd);
  run.fd = -1;
  if (run.pid > 0) {
    int status = 0;
    while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  run.pid = -1;
}

void killHelper(HelperRun& run) {
  if (run.pid > 0) ::kill(run.pid, SIGKILL);
  endHelper(run);
}

namespace {

// Reads exactly `size` bytes before `deadline` and the budget's end: 0, EIO (the helper is gone)
// or ETIMEDOUT. With a budget the wait is cut in short slices, so that a budget ended by another
// thread is seen at once.
int readBefore(int fd, void* buffer, std::size_t size, SteadyClock::time_point deadline,
               const ScanBudget* budget) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t got = 0;
  for (;;) {
    const SteadyClock::time_point until =
        budget ? std::min(withinBudget(budget, deadline), SteadyClock::now() + kBudgetCheckInterval)
               : deadline;
    const ReadResult read = readUntil(fd, bytes + got, size - got, until);
    got += read.got;
    if (got == size) return 0;
    if (read.error != 0 || !read.timedOut) return EIO;
    if (SteadyClock::now() >= withinBudget(budget, deadline)) return ETIMEDOUT;
  }
}

}  // namespace

int readHelperAnswer(int fd, AnswerHeader& header, std::span<std::uint8_t> bytes,
                     std::chrono::milliseconds timeout, const ScanBudget* budget) {
  const SteadyClock::time_point deadline = SteadyClock::now() + timeout;
  if (const int error = readBefore(fd, &header, sizeof header, deadline, budget)) return error;
  if (header.magic != kAnswerMagic || header.error < 0 || header.length > bytes.size()) return EIO;
  return readBefore(fd, bytes.data(), header.length, deadline, budget);
}

}  // namespace korvane::smart
