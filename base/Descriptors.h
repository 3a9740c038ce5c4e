// Reading and writing whole buffers through a file descriptor, retrying what the system cuts
// short, with a deadline where a slow peer must not hold the reader. The one place these loops
// are written; the helper, its drivers and the file writers use them.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace korvane {

using SteadyClock = std::chrono::steady_clock;

struct ReadResult {
  std::size_t got = 0;    // bytes read into the buffer
  int error = 0;          // the errno of a failing read or poll; 0 otherwise
  bool timedOut = false;  // the deadline passed before `size` bytes came
  bool complete(std::size_t size) const { return error == 0 && !timedOut && got == size; }
};

// Reads until `size` bytes came, the input ended, a read failed or, when one is given, the
// deadline passed. Interrupted and would-block reads are retried.
ReadResult readUntil(int fd, void* buffer, std::size_t size,
                     std::optional<SteadyClock::time_point> deadline = std::nullopt);

// Writes all `size` bytes; false (errno set) when a write fails or, when one is given, the
// deadline passes first (ETIMEDOUT): a reader that stops reading (a full pipe, a terminal held by
// flow control) then holds the writer no longer. A socket is written without SIGPIPE should the
// peer be gone. With a deadline each write is small enough never to block: a socket's is sent
// without waiting, anything else's written at most kDeadlineWriteChunk bytes at a time once poll
// says it has room.
inline constexpr std::size_t kDeadlineWriteChunk = 256;
bool writeFully(int fd, const void* buffer, std::size_t size,
                std::optional<SteadyClock::time_point> deadline = std::nullopt);

}  // namespace korvane
