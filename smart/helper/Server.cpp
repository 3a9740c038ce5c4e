#include "Server.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "HelperProtocol.h"
#include "PowerMode.h"
#include "SelfCheck.h"

namespace korvane::smart::helper {

namespace {

constexpr const char* kNotPermitted =
    "not permitted to start or abort a self-test: only root or a user with an active local "
    "session may";

Refusal refuse(int error, std::string why, bool ends = false) {
  return Refusal{error, std::move(why), ends};
}

// An answer the reader does not take within `timeoutMs` (-1: no bound) ends the conversation: a
// helper whose output goes nowhere (a stopped reader, a terminal held by flow control) never
// lingers with its rights.
bool sendAnswer(int out, int error, std::span<const std::uint8_t> bytes, int timeoutMs) {
  const std::vector<std::uint8_t> answer = encodeAnswer(error, bytes);
  std::optional<SteadyClock::time_point> deadline;
  if (timeoutMs >= 0) deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  return writeFully(out, answer.data(), answer.size(), deadline);
}

// --- NVMe: the frame is the 20-byte header alone (see HelperProtocol.h) ---
ReadOutcome checkNvmeFrame(const RequestHeader& header) {
  NvmeRequestHeader frame{};
  std::memcpy(&frame, &header, sizeof frame);
  std::string why;
  const auto request = classifyNvmeRequest(frame.command, frame.controller, frame.reserved[0],
                                           frame.reserved[1], &why);
  if (!request) return refuse(EINVAL, why);
  return CheckedNvmeRequest{request->controller, request->command};
}

bool serveNvme(int out, const CheckedNvmeRequest& request, CommandRunner& runner, int timeoutMs) {
  std::array<std::uint8_t, kMaxNvmeAnswerLength> data{};
  const std::span<std::uint8_t> bytes(data.data(), nvmeAnswerSize(request.command));
  const int error = runner.runNvme(request.controller, request.command, bytes);
  return sendAnswer(out, error, error == 0 ? bytes : std::span<std::uint8_t>(), timeoutMs);
}
// --- end of NVMe ---

// The driver's bits of each command's returned registers.
std::uint8_t registerFlagsOf(AtaCommand command) {
  if (command == AtaCommand::CheckPowerMode) return kIdentityWithoutMedium | kSuspendedByKernel;
  if (command == AtaCommand::SmartReturnStatus) return kSelfCheckMidOnly;
  return 0;
}

// The answer of CHECK POWER MODE and SMART RETURN STATUS: the returned registers as an IDEREGS
// record after the header (see PowerMode.h and SelfCheck.h), with the command's own driver bits
// in bReserved.
std::size_t registersAnswer(AtaCommand command, const ReturnedRegisters& r, std::uint8_t flags,
                            OutHeader& header, std::array<std::uint8_t, kOutBufferSize>& output) {
  IDEREGS regs{};
  regs.bFeaturesReg = r.error;
  regs.bSectorCountReg = r.count;
  regs.bSectorNumberReg = r.lbaLow;
  regs.bCylLowReg = r.lbaMid;
  regs.bCylHighReg = r.lbaHigh;
  regs.bDriveHeadReg = r.device;
  regs.bCommandReg = r.status;
  regs.bReserved = flags & registerFlagsOf(command);
  header.cBufferSize = sizeof regs;
  std::memcpy(output.data() + kOutHeaderSize, &regs, sizeof regs);
  return kRegistersOutSize;
}

void say(int diagnostics, const std::string& text) {
  if (diagnostics < 0) return;
  const std::string line = "korvane-smart-helper: " + text + "\n";
  [[maybe_unused]] const bool ok = writeFully(diagnostics, line.data(), line.size());
}

void explain(int diagnostics, const std::string& why) {
  say(diagnostics, "request refused: " + why);
}

}  // namespace

ReadOutcome readRequest(int fd, std::size_t deviceCount, int timeoutMs) {
  std::optional<SteadyClock::time_point> deadline;
  if (timeoutMs >= 0) deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  RequestHeader header{};
  ReadResult read = readUntil(fd, &header, sizeof header, deadline);
  std::size_t got = read.got;
  if (read.error != 0) return refuse(EIO, "cannot read the request", true);
  if (got == 0) {
    if (read.timedOut) return NoRequest{};
    return EndOfInput{};
  }
  if (read.timedOut) return refuse(EINVAL, "request incomplete in time", true);
  if (got < sizeof header) return refuse(EINVAL, "truncated request", true);
  if (header.magic == kNvmeRequestMagic) return checkNvmeFrame(header);
  if (header.magic != kRequestMagic) return refuse(EINVAL, "not a request", true);
  if (header.inSize > kInParamsPassedSize) return refuse(EINVAL, "oversized request", true);
  if (header.inSize < kInParamsPassedSize)
    return refuse(EINVAL, "input record is not 32 bytes", true);

  std::array<std::uint8_t, kInParamsPassedSize> record{};
  read = readUntil(fd, record.data(), record.size(), deadline);
  if (read.error != 0) return refuse(EIO, "cannot read the request", true);
  if (read.timedOut) return refuse(EINVAL, "request incomplete in time", true);
  if (read.got < record.size()) return refuse(EINVAL, "truncated request", true);

  std::string why;
  const auto classified =
      classifyRequest(header.controlCode, record.data(), header.inSize, header.outSize, &why);
  if (!classified) return refuse(EINVAL, why);
  if (header.device != classified->device)
    return refuse(EINVAL, "device number differs from bDriveNumber");
  if (classified->device >= deviceCount)
    return refuse(ENXIO, "device " + std::to_string(classified->device) + " does not exist");
  // Only the kind of command and the device go on: the registers are built from the kind.
  return CheckedRequest{classified->device, classified->command};
}

bool sendGreeting(int out, int error, const GETVERSIONINPARAMS& version,
                  const std::vector<GreetedDevice>& devices) {
  if (error != 0) return sendAnswer(out, error, {}, kIdleTimeoutMs);
  return sendAnswer(out, 0, encodeGreeting(version, devices), kIdleTimeoutMs);
}

int serve(int in, int out, int diagnostics, std::size_t deviceCount, CommandRunner& runner,
          const ServeLimits& limits, const CallerRights& rights) {
  std::array<unsigned, kMaxDevices> carriedOut{};
  std::map<std::uint32_t, unsigned> carriedOutNvme;  // by controller number
  unsigned requests = 0;
  auto answer = [&](int error, std::span<const std::uint8_t> bytes) {
    return sendAnswer(out, error, bytes, limits.idleTimeoutMs);
  };
  auto endOnItsOwn = [&](const std::string& why) {
    explain(diagnostics, why);
    return answer(EAGAIN, {}) ? kServeEndedOnItsOwn : kServeBroken;
  };
  for (;;) {
    const ReadOutcome read = readRequest(in, deviceCount, limits.idleTimeoutMs);
    if (std::holds_alternative<EndOfInput>(read)) return kServeEndOfInput;
    if (std::holds_alternative<NoRequest>(read)) {
      say(diagnostics, "no request for " + std::to_string(limits.idleTimeoutMs) + " ms: ending");
      return kServeEndedOnItsOwn;
    }
    if (++requests > limits.requests)
      return endOnItsOwn("this helper's " + std::to_string(limits.requests) +
                         " requests are spent; start a new one");
    if (const auto* refusal = std::get_if<Refusal>(&read)) {
      explain(diagnostics, refusal->why);
      if (!answer(refusal->error, {}) || refusal->endsConversation) return kServeBroken;
      continue;
    }
    if (const auto* nvme = std::get_if<CheckedNvmeRequest>(&read)) {
      if (startsSelfTest(nvme->command) && !rights.mayStartSelfTests) {
        explain(diagnostics, kNotPermitted);
        if (!answer(EPERM, {})) return kServeBroken;
        continue;
      }
      if (carriedOutNvme[nvme->controller] >= limits.commandsPerDevice)
        return endOnItsOwn("this helper's " + std::to_string(limits.commandsPerDevice) +
                           " commands for controller nvme" + std::to_string(nvme->controller) +
                           " are spent; start a new one");
      ++carriedOutNvme[nvme->controller];
      if (!serveNvme(out, *nvme, runner, limits.idleTimeoutMs)) return kServeBroken;
      continue;
    }
    const auto& request = std::get<CheckedRequest>(read);
    if (startsSelfTest(request.command) && !rights.mayStartSelfTests) {
      explain(diagnostics, kNotPermitted);
      if (!answer(EPERM, {})) return kServeBroken;
      continue;
    }
    if (carriedOut.at(request.device) >= limits.commandsPerDevice)
      return endOnItsOwn("this helper's " + std::to_string(limits.commandsPerDevice) +
                         " commands for device " + std::to_string(request.device) +
                         " are spent; start a new one");
    ++carriedOut[request.device];
    std::array<std::uint8_t, kOutBufferSize> output{};
    const AtaOutcome outcome = runner.run(
        request.device, request.command,
        std::span<std::uint8_t, kSectorSize>(output.data() + kOutHeaderSize, kSectorSize));
    OutHeader header{};
    header.DriverStatus.bDriverError = outcome.driverError;
    header.DriverStatus.bIDEStatus = outcome.ideStatus;
    std::size_t length = kOutHeaderSize;
    if (returnsRegisters(request.command)) {
      // The mode or the verdict is in the returned registers: without them there is no answer.
      int error = outcome.error;
      if (error == 0 && outcome.registers) {
        length = registersAnswer(request.command, *outcome.registers, outcome.registerFlags, header,
                                 output);
      } else if (error == 0) {
        error = ENODATA;
      }
      std::memcpy(output.data(), &header, sizeof header);
      if (!answer(error, std::span(output.data(), length))) return kServeBroken;
      continue;
    }
    // SMART ENABLE OPERATIONS and the self-test starts move no data: the header alone.
    if (outcome.error == 0 && request.command != AtaCommand::SmartEnable &&
        !startsSelfTest(request.command)) {
      header.cBufferSize = static_cast<std::uint32_t>(outcome.dataBytes);
      length += outcome.dataBytes;
    }
    std::memcpy(output.data(), &header, sizeof header);
    if (!answer(outcome.error, std::span(output.data(), length))) return kServeBroken;
  }
}

}  // namespace korvane::smart::helper
