#include "Server.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "HelperProtocol.h"

namespace korvane::smart::helper {

namespace {

Refusal refuse(int error, std::string why, bool ends = false) {
  return Refusal{error, std::move(why), ends};
}

bool sendAnswer(int out, int error, std::span<const std::uint8_t> bytes) {
  const std::vector<std::uint8_t> answer = encodeAnswer(error, bytes);
  return writeFully(out, answer.data(), answer.size());
}

void explain(int diagnostics, const std::string& why) {
  if (diagnostics < 0) return;
  const std::string line = "korvane-smart-helper: request refused: " + why + "\n";
  [[maybe_unused]] const bool ok = writeFully(diagnostics, line.data(), line.size());
}

}  // namespace

ReadOutcome readRequest(int fd, std::size_t deviceCount) {
  RequestHeader header{};
  long got = readFully(fd, &header, sizeof header);
  if (got < 0) return refuse(EIO, "cannot read the request", true);
  if (got == 0) return EndOfInput{};
  if (static_cast<std::size_t>(got) < sizeof header)
    return refuse(EINVAL, "truncated request", true);
  if (header.magic != kRequestMagic) return refuse(EINVAL, "not a request", true);
  if (header.inSize > kInParamsPassedSize) return refuse(EINVAL, "oversized request", true);
  if (header.inSize < kInParamsPassedSize)
    return refuse(EINVAL, "input record is not 32 bytes", true);

  std::array<std::uint8_t, kInParamsPassedSize> record{};
  got = readFully(fd, record.data(), record.size());
  if (got < 0) return refuse(EIO, "cannot read the request", true);
  if (static_cast<std::size_t>(got) < record.size())
    return refuse(EINVAL, "truncated request", true);

  std::string why;
  const auto classified =
      classifyRequest(header.controlCode, record.data(), header.inSize, header.outSize, &why);
  if (!classified) return refuse(EINVAL, why);
  if (header.device != classified->device)
    return refuse(EINVAL, "device number differs from bDriveNumber");
  if (classified->device >= deviceCount)
    return refuse(ENXIO, "device " + std::to_string(classified->device) + " does not exist");

  SENDCMDINPARAMS in{};
  std::memcpy(&in, record.data(), record.size());
  return CheckedRequest{classified->device, classified->command, in.irDriveRegs};
}

bool sendGreeting(int out, int error, const GETVERSIONINPARAMS& version) {
  if (error != 0) return sendAnswer(out, error, {});
  return sendAnswer(out, 0,
                    std::span(reinterpret_cast<const std::uint8_t*>(&version), sizeof version));
}

int serve(int in, int out, int diagnostics, std::size_t deviceCount, CommandRunner& runner) {
  for (;;) {
    const ReadOutcome read = readRequest(in, deviceCount);
    if (std::holds_alternative<EndOfInput>(read)) return 0;
    if (const auto* refusal = std::get_if<Refusal>(&read)) {
      explain(diagnostics, refusal->why);
      if (!sendAnswer(out, refusal->error, {}) || refusal->endsConversation) return 2;
      continue;
    }
    const auto& request = std::get<CheckedRequest>(read);
    std::array<std::uint8_t, kOutBufferSize> output{};
    const AtaOutcome outcome = runner.run(
        request.device, request.command, request.regs,
        std::span<std::uint8_t, kSectorSize>(output.data() + kOutHeaderSize, kSectorSize));
    OutHeader header{};
    header.DriverStatus.bDriverError = outcome.driverError;
    header.DriverStatus.bIDEStatus = outcome.ideStatus;
    std::size_t length = kOutHeaderSize;
    if (outcome.error == 0 && request.command != AtaCommand::SmartEnable) {
      header.cBufferSize = static_cast<std::uint32_t>(outcome.dataBytes);
      length += outcome.dataBytes;
    }
    std::memcpy(output.data(), &header, sizeof header);
    if (!sendAnswer(out, outcome.error, std::span(output.data(), length))) return 2;
  }
}

}  // namespace korvane::smart::helper
