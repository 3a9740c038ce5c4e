// The helper's side of the conversation: the greeting, then one answer per request. Every request
// is checked in full before any device is asked anything, and one helper serves a bounded amount:
// it ends on its own when no request comes for a few seconds or when a scan's worth of commands
// has been carried out.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "AtaPassThrough.h"
#include "HelperProtocol.h"
#include "Request.h"

namespace korvane::smart::helper {

// Carries out a checked command on device `device` (below the device count given to serve). The
// runner gets the command's kind only: it builds every register itself.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual AtaOutcome run(std::uint8_t device, AtaCommand command,
                         std::span<std::uint8_t, kSectorSize> data) = 0;
  // NVMe: carries out a checked command on controller nvme<controller>, filling `data` (the
  // command's size); returns 0 or an errno. Without an NVMe side, no controller exists.
  virtual int runNvme(std::uint32_t /*controller*/, NvmeCommand /*command*/,
                      std::span<std::uint8_t> /*data*/) {
    return ENXIO;
  }
};

// A whole request must arrive within this time of the previous answer (or of the greeting);
// otherwise the helper ends. The driver writes each request at once, right after reading the
// previous answer.
inline constexpr int kIdleTimeoutMs = 5000;
// The commands carried out per device in one helper's life. A scan sends a device at most eight:
// CHECK POWER MODE, SMART ENABLE OPERATIONS, IDENTIFY (PACKET) DEVICE, SMART READ DATA, SMART
// READ THRESHOLDS, SMART RETURN STATUS and SMART READ LOG of the self-test and the summary error
// logs (a sleeping disk gets the first alone, and IDENTIFY when it is answered from the kernel's
// copy); an NVMe controller four (the two Identify commands, the health and the self-test logs).
// Three more leave room for a retry, or for starting a self-test after the reads that decide it.
// The driver starts a new helper per scan.
inline constexpr unsigned kCommandsPerDevice = 11;

// All requests of one helper's life, refused ones too (so that refusals cannot keep a helper
// alive): a device's budget for each ATA device and NVMe controller it found, and one more
// device's for questions about devices it did not find. It grows with the machine and stays
// bounded: 64 ATA devices and as many controllers as the machine has.
constexpr unsigned requestBudget(std::size_t ataDevices, std::size_t nvmeControllers) {
  return static_cast<unsigned>((ataDevices + nvmeControllers + 1) * kCommandsPerDevice);
}

struct ServeLimits {
  // How long a request may be awaited and an answer take to be read; -1: for ever (only for tests
  // and the fuzzer).
  int idleTimeoutMs = kIdleTimeoutMs;
  unsigned commandsPerDevice = kCommandsPerDevice;
  unsigned requests = requestBudget(0, 0);
};

// The limits of a helper that found these devices.
inline ServeLimits limitsFor(std::size_t ataDevices, std::size_t nvmeControllers) {
  ServeLimits limits;
  limits.requests = requestBudget(ataDevices, nvmeControllers);
  return limits;
}

// What the helper decided about its caller before it locked itself down (SelfTestRights.h).
struct CallerRights {
  // May start or abort a self-test (startsSelfTest); without it those requests are answered
  // EPERM and nothing reaches the device.
  bool mayStartSelfTests = false;
};

struct CheckedRequest {
  std::uint8_t device = 0;
  AtaCommand command = AtaCommand::IdentifyDevice;
};

// An NVMe request of one of the channel's commands; whether the controller exists is the
// runner's to say.
struct CheckedNvmeRequest {
  std::uint32_t controller = 0;
  NvmeCommand command = NvmeCommand::IdentifyController;
};

struct Refusal {
  int error = 0;
  std::string why;
  bool endsConversation = false;  // the input can no longer be trusted to be in step
};

struct EndOfInput {};
struct NoRequest {};  // nothing arrived in time

using ReadOutcome =
    std::variant<CheckedRequest, Refusal, EndOfInput, NoRequest, CheckedNvmeRequest>;

// Reads one request from `fd` and checks it against the commands a driver accepts and the
// number of devices found. With a timeout (milliseconds, -1 for none), a request that has not
// begun by then is NoRequest, one that began but is incomplete is refused and ends the
// conversation.
ReadOutcome readRequest(int fd, std::size_t deviceCount, int timeoutMs = -1);

// Sends the greeting: the version record and the devices (HelperProtocol.h), or the error that
// keeps the helper from working; false when it cannot be written or is not read within the idle
// time.
bool sendGreeting(int out, int error, const GETVERSIONINPARAMS& version,
                  const std::vector<GreetedDevice>& devices = {});

inline constexpr int kServeEndOfInput = 0;
inline constexpr int kServeBroken = 2;
inline constexpr int kServeEndedOnItsOwn = 3;

// Answers requests until the input ends (kServeEndOfInput), a request breaks the conversation
// (kServeBroken), or no request comes in time or a budget is spent (kServeEndedOnItsOwn; a request
// over a budget is answered EAGAIN first). A request that starts or aborts a self-test is
// answered EPERM, never reaching the runner, unless `rights` allow it. Refusals and the reason
// for ending are explained on `diagnostics` when it is not -1.
int serve(int in, int out, int diagnostics, std::size_t deviceCount, CommandRunner& runner,
          const ServeLimits& limits = {}, const CallerRights& rights = {});

}  // namespace korvane::smart::helper
