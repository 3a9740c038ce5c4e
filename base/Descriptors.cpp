#include "Descriptors.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace korvane {

ReadResult readUntil(int fd, void* buffer, std::size_t size,
                     std::optional<SteadyClock::time_point> deadline) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  ReadResult result;
  while (result.got < size) {
    if (deadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
      if (left <= 0) {
        result.timedOut = true;
        return result;
      }
      pollfd waiting{fd, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 60'000)));
      if (ready < 0) {
        if (errno == EINTR) continue;
        result.error = errno;
        return result;
      }
      if (ready == 0) continue;  // the deadline is looked at again above
    }
    const ssize_t n = ::read(fd, bytes + result.got, size - result.got);
    if (n < 0) {
      // A descriptor that would block is waited for through poll, so only with a deadline.
      if (errno == EINTR || (errno == EAGAIN && deadline)) continue;
      result.error = errno;
      return result;
    }
    if (n == 0) break;  // the input ended
    result.got += static_cast<std::size_t>(n);
  }
  return result;
}

namespace {

// Waits until `fd` has room for a write or the deadline passes: 0, ETIMEDOUT or an errno.
int waitForRoom(int fd, SteadyClock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd waiting{fd, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
  }
}

}  // namespace

bool writeFully(int fd, const void* buffer, std::size_t size,
                std::optional<SteadyClock::time_point> deadline) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  bool socket = true;
  while (done < size) {
    if (deadline) {
      if (const int error = waitForRoom(fd, *deadline); error != 0) {
        errno = error;
        return false;
      }
    }
    const int flags = MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0);
    ssize_t n = socket ? ::send(fd, bytes + done, size - done, flags) : -1;
    if (n < 0 && (!socket || errno == ENOTSOCK)) {
      socket = false;
      n = ::write(fd, bytes + done,
                  deadline ? std::min(size - done, kDeadlineWriteChunk) : size - done);
    }
    if (n < 0) {
      if (errno == EINTR || (errno == EAGAIN && deadline)) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace korvane
