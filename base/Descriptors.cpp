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

bool writeFully(int fd, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace korvane
