// One run of the privileged helper (korvane-smart-helper): started with a socket on its standard
// input and output, no environment and no other descriptor; ended by closing the socket and
// waiting for it. Shared by the ATA and the NVMe drivers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>

#include "HelperProtocol.h"
#include "ScanBudget.h"

namespace korvane::smart {

struct HelperRun {
  pid_t pid = -1;
  int fd = -1;  // the helper's standard input and output
};

// Starts `helper` (an absolute path). Returns 0 or an errno (ENOENT for a relative path).
int startHelper(const std::filesystem::path& helper, HelperRun& run);
// Closes the socket, which ends the helper, and waits for it so that no zombie stays behind.
void endHelper(HelperRun& run);

// Ends a helper that stopped answering: killed, then reaped.
void killHelper(HelperRun& run);

// How long one answer of the helper may take: the longest the kernel gives a command (20 s, for a
// disk to spin up) and a margin; past this the helper is taken to be stuck.
inline constexpr std::chrono::milliseconds kDefaultAnswerTimeout{25'000};
// The greeting comes after the helper's device search: one quick question per device (5 s at
// most each, see AtaPassThrough.h) and a margin.
inline constexpr std::chrono::milliseconds greetingTimeout(std::chrono::milliseconds answer) {
  return answer + answer / 5;
}

// Reads one answer whose bytes fit `bytes` within `timeout` and the scan's budget: 0; EIO when
// the helper is gone or sent something that is not an answer; ETIMEDOUT when nothing whole came
// in time.
int readHelperAnswer(int fd, AnswerHeader& header, std::span<std::uint8_t> bytes,
                     std::chrono::milliseconds timeout = kDefaultAnswerTimeout,
                     const ScanBudget* budget = nullptr);

}  // namespace korvane::smart
