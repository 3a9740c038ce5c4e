// The helper's side of the conversation: the greeting, then one answer per request. Every request
// is checked in full before any device is asked anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "AtaPassThrough.h"
#include "Request.h"

namespace korvane::smart::helper {

// Carries out a checked command on device `device` (below the device count given to serve).
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual AtaOutcome run(std::uint8_t device, AtaCommand command, const IDEREGS& regs,
                         std::span<std::uint8_t, kSectorSize> data) = 0;
};

struct CheckedRequest {
  std::uint8_t device = 0;
  AtaCommand command = AtaCommand::IdentifyDevice;
  IDEREGS regs{};
};

struct Refusal {
  int error = 0;
  std::string why;
  bool endsConversation = false;  // the input can no longer be trusted to be in step
};

struct EndOfInput {};

using ReadOutcome = std::variant<CheckedRequest, Refusal, EndOfInput>;

// Reads one request from `fd` and checks it against the commands a driver accepts and the
// number of devices found.
ReadOutcome readRequest(int fd, std::size_t deviceCount);

// Sends the greeting: the version record, or the error that keeps the helper from working.
bool sendGreeting(int out, int error, const GETVERSIONINPARAMS& version);

// Answers requests until the input ends (returns 0) or a request breaks the conversation
// (returns 2). Refusals are explained on `diagnostics` when it is not -1.
int serve(int in, int out, int diagnostics, std::size_t deviceCount, CommandRunner& runner);

}  // namespace korvane::smart::helper
