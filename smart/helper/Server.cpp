#include "Server.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "HelperProtocol.h"

namespace korvane::smart::helper {

namespace {

Refusal Refuse(int error, std::string why, bool ends = false) {
  return Refusal{error, std::move(why), ends};
}

bool SendAnswer(int out, int error, std::span<const std::uint8_t> bytes) {
  const std::vector<std::uint8_t> answer = EncodeAnswer(error, bytes);
  return WriteFully(out, answer.data(), answer.size());
}

void Explain(int diagnostics, const std::string& why) {
  if (diagnostics < 0) return;
  const std::string line = "korvane-smart-helper: request refused: " + why + "\n";
  [[maybe_unused]] const bool ok = WriteFully(diagnostics, line.data(), line.size());
}

}  // namespace

ReadOutcome ReadRequest(int fd, std::size_t deviceCount) {
  RequestHeader header{};
  long got = ReadFully(fd, &header, sizeof header);
  if (got < 0) return Refuse(EIO, "cannot read the request", true);
  if (got == 0) return EndOfInput{};
  if (static_cast<std::size_t>(got) < sizeof header)
    return Refuse(EINVAL, "truncated request", true);
  if (header.magic != kRequestMagic) return Refuse(EINVAL, "not a request", true);
  if (header.inSize > kInParamsPassedSize) return Refuse(EINVAL, "oversized request", true);
  if (header.inSize < kInParamsPassedSize)
    return Refuse(EINVAL, "input record is not 32 bytes", true);

  std::array<std::uint8_t, kInParamsPassedSize> record{};
  got = ReadFully(fd, record.data(), record.size());
  if (got < 0) return Refuse(EIO, "cannot read the request", true);
  if (static_cast<std::size_t>(got) < record.size())
    return Refuse(EINVAL, "truncated request", true);

  std::string why;
  const auto classified =
      ClassifyRequest(header.controlCode, record.data(), header.inSize, header.outSize, &why);
  if (!classified) return Refuse(EINVAL, why);
  if (header.device != classified->device)
    return Refuse(EINVAL, "device number differs from bDriveNumber");
  if (classified->device >= deviceCount)
    return Refuse(ENXIO, "device " + std::to_string(classified->device) + " does not exist");

  SENDCMDINPARAMS in{};
  std::memcpy(&in, record.data(), record.size());
  return CheckedRequest{classified->device, classified->command, in.irDriveRegs};
}

bool SendGreeting(int out, int error, const GETVERSIONINPARAMS& version) {
  if (error != 0) return SendAnswer(out, error, {});
  return SendAnswer(out, 0,
                    std::span(reinterpret_cast<const std::uint8_t*>(&version), sizeof version));
}

int Serve(int in, int out, int diagnostics, std::size_t deviceCount, CommandRunner& runner) {
  for (;;) {
    const ReadOutcome read = ReadRequest(in, deviceCount);
    if (std::holds_alternative<EndOfInput>(read)) return 0;
    if (const auto* refusal = std::get_if<Refusal>(&read)) {
      Explain(diagnostics, refusal->why);
      if (!SendAnswer(out, refusal->error, {}) || refusal->endsConversation) return 2;
      continue;
    }
    const auto& request = std::get<CheckedRequest>(read);
    std::array<std::uint8_t, kOutBufferSize> output{};
    const AtaOutcome outcome = runner.Run(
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
    if (!SendAnswer(out, outcome.error, std::span(output.data(), length))) return 2;
  }
}

}  // namespace korvane::smart::helper
