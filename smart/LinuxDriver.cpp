#include "LinuxDriver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>
#include <vector>

#include "HelperProtocol.h"
#include "Request.h"

namespace korvane::smart {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Reads exactly `size` bytes before `deadline`. 0, or EIO (the helper is gone), or ETIMEDOUT.
int readBefore(int fd, void* buffer, std::size_t size, Clock::time_point deadline) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return EIO;
    }
    if (ready == 0) continue;  // the loop checks the deadline
    const ssize_t n = ::read(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return EIO;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Reads one answer: 0, EIO when the helper is gone or the answer is not one, ETIMEDOUT when it
// did not come in time.
int readAnswer(int fd, AnswerHeader& header, std::span<std::uint8_t, kMaxAnswerLength> bytes,
               Clock::time_point deadline) {
  if (const int error = readBefore(fd, &header, sizeof header, deadline)) return error;
  if (header.magic != kAnswerMagic || header.error < 0 || header.length > kMaxAnswerLength)
    return EIO;
  return readBefore(fd, bytes.data(), header.length, deadline);
}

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

LinuxDriver::LinuxDriver(fs::path helper, std::chrono::milliseconds answerTimeout)
    : helper_(std::move(helper)), answerTimeout_(answerTimeout) {}

LinuxDriver::~LinuxDriver() {
  for (auto& [handle, session] : sessions_) end(session);
}

bool LinuxDriver::fail(int error) {
  lastError_ = error;
  return false;
}

void LinuxDriver::end(Session& session) {
  // Closing its input ends the helper; waiting for it leaves no zombie behind.
  if (session.fd >= 0) ::close(session.fd);
  session.fd = -1;
  if (session.pid > 0) {
    int status = 0;
    while (::waitpid(session.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  session.pid = -1;
}

void LinuxDriver::killHelper(Session& session) {
  if (session.pid > 0) ::kill(session.pid, SIGKILL);
  end(session);
}

Handle LinuxDriver::open(std::uint8_t, std::uint32_t) {
  if (!helper_.is_absolute()) {
    fail(ENOENT);
    return kInvalidHandleValue;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    fail(errno);
    return kInvalidHandleValue;
  }
  int childEnd = ends[1];
  if (childEnd <= STDERR_FILENO) {
    // Keep it off 0-2 so that the dup2 onto standard input and output makes fresh descriptors.
    const int moved = ::fcntl(childEnd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(childEnd);
    if (moved < 0) {
      ::close(ends[0]);
      fail(error);
      return kInvalidHandleValue;
    }
    childEnd = moved;
  }
  Session session;
  session.fd = ends[0];
  const int spawned = spawn(helper_, childEnd, session.pid);
  ::close(childEnd);
  if (spawned != 0) {
    session.pid = -1;
    end(session);
    fail(spawned);
    return kInvalidHandleValue;
  }

  AnswerHeader greeting{};
  std::array<std::uint8_t, kMaxAnswerLength> bytes{};
  if (const int error =
          readAnswer(session.fd, greeting, bytes, Clock::now() + 2 * answerTimeout_)) {
    if (error == ETIMEDOUT)
      killHelper(session);
    else
      end(session);
    fail(error);
    return kInvalidHandleValue;
  }
  if (greeting.error != 0 || greeting.length != sizeof(GETVERSIONINPARAMS)) {
    end(session);
    fail(greeting.error != 0 ? greeting.error : EIO);
    return kInvalidHandleValue;
  }
  std::memcpy(&session.version, bytes.data(), sizeof session.version);
  const Handle handle = nextHandle_++;
  sessions_.emplace(handle, session);
  return handle;
}

bool LinuxDriver::deviceIoControl(Handle handle, std::uint32_t controlCode, const void* in,
                                  std::uint32_t inSize, void* out, std::uint32_t outSize,
                                  std::uint32_t* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  const auto it = sessions_.find(handle);
  if (it == sessions_.end()) return fail(EBADF);
  Session& session = it->second;
  if (out == nullptr) return fail(EINVAL);

  if (controlCode == SMART_GET_VERSION) {
    if (inSize != 0 || outSize != sizeof(GETVERSIONINPARAMS)) return fail(EINVAL);
    std::memcpy(out, &session.version, sizeof session.version);
    if (bytesReturned) *bytesReturned = sizeof session.version;
    return true;
  }

  const auto request = classifyRequest(controlCode, in, inSize, outSize, nullptr);
  if (!request) return fail(EINVAL);
  if (session.broken) return fail(EIO);

  std::array<std::uint8_t, kInParamsPassedSize> record{};
  std::memcpy(record.data(), in, record.size());
  const std::vector<std::uint8_t> bytes =
      encodeRequest(request->device, controlCode, record, outSize);
  AnswerHeader answer{};
  std::array<std::uint8_t, kMaxAnswerLength> reply{};
  if (!writeFully(session.fd, bytes.data(), bytes.size())) {
    session.broken = true;
    return fail(EIO);
  }
  if (const int error = readAnswer(session.fd, answer, reply, Clock::now() + answerTimeout_)) {
    session.broken = true;
    // A stuck helper is not waited for again: killed now, the handle's close only forgets it.
    if (error == ETIMEDOUT) killHelper(session);
    return fail(error);
  }
  if (answer.length > outSize) {
    session.broken = true;
    return fail(EIO);
  }
  std::memcpy(out, reply.data(), answer.length);
  if (bytesReturned) *bytesReturned = answer.length;
  return answer.error == 0 ? true : fail(answer.error);
}

bool LinuxDriver::closeHandle(Handle handle) {
  const auto it = sessions_.find(handle);
  if (it == sessions_.end()) return fail(EBADF);
  end(it->second);
  sessions_.erase(it);
  return true;
}

fs::path defaultHelperPath() {
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !executable.is_absolute()) return {};
  return executable.parent_path() / "korvane-smart-helper";
}

}  // namespace korvane::smart
