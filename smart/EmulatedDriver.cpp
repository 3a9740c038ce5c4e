#include "EmulatedDriver.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "EmulatedDelay.h"
#include "EmulatedSelfTest.h"
#include "Hwmon.h"
#include "PowerMode.h"
#include "Request.h"
#include "SelfCheck.h"
#include "TextFile.h"

namespace korvane::smart {

namespace fs = std::filesystem;

namespace {

// What a device answers when it aborts a command: the driver's "IDE error" code and an ATA status
// of DRDY | DSC | ERR.
constexpr std::uint8_t kDriverIdeError = 1;
constexpr std::uint8_t kAbortStatus = 0x51;
// DRDY | DSC: the status of a completed command.
constexpr std::uint8_t kReadyStatus = 0x50;

bool isDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The error a device's `fails-with` file names, if any.
std::optional<std::errc> namedFailure(const fs::path& dir) {
  const auto name = readFirstLine(dir / "fails-with");
  if (!name) return std::nullopt;
  static constexpr std::pair<const char*, std::errc> kNames[] = {
      {"EIO", std::errc::io_error},
      {"EBUSY", std::errc::device_or_resource_busy},
      {"EACCES", std::errc::permission_denied},
      {"ENODEV", std::errc::no_such_device},
      {"ETIMEDOUT", std::errc::timed_out},
  };
  for (const auto& [text, error] : kNames)
    if (*name == text) return error;
  return std::errc::io_error;
}

// The verdict a device's `smart-status` file names: missing, passed; the one word `passed` or
// `failed` (blanks and line ends around it aside); anything else, nothing (the command fails).
std::optional<SelfCheck> emulatedSelfCheck(const fs::path& dir) {
  std::ifstream file(dir / "smart-status", std::ios::binary);
  if (!file) {
    std::error_code ec;
    return fs::exists(dir / "smart-status", ec) ? std::nullopt : std::optional(SelfCheck::Passed);
  }
  constexpr std::size_t kLongest = kSectorSize;  // far more than the word and its blanks
  std::string text(kLongest + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kLongest) return std::nullopt;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  const std::string_view word = std::string_view(text).substr(start);
  if (word == "passed") return SelfCheck::Passed;
  if (word == "failed") return SelfCheck::Failed;
  return std::nullopt;
}

}  // namespace

EmulatedDriver::EmulatedDriver(fs::path folder) : folder_(std::move(folder)) {}

bool EmulatedDriver::fail(int error) {
  lastError_ = error;
  return false;
}

Handle EmulatedDriver::open(std::uint8_t, std::uint32_t) {
  // A new session starts the record afresh, so a program refreshing for days keeps one scan's
  // worth of calls instead of all of them.
  if (open_.empty()) calls_.clear();
  EmulatedCall call;
  call.kind = EmulatedCall::Kind::Open;
  if (budget_ && budget_->spent()) {
    calls_.push_back(call);
    fail(systemErrorCode(std::errc::timed_out));
    return kInvalidHandleValue;
  }
  std::error_code ec;
  const auto status = fs::status(folder_, ec);
  if (ec || !fs::exists(status)) {
    calls_.push_back(call);
    fail(systemErrorCode(std::errc::no_such_file_or_directory));
    return kInvalidHandleValue;
  }
  if (!fs::is_directory(status)) {
    calls_.push_back(call);
    fail(systemErrorCode(std::errc::not_a_directory));
    return kInvalidHandleValue;
  }
  call.ok = true;
  calls_.push_back(call);
  const Handle h = nextHandle_++;
  open_.insert(h);
  return h;
}

bool EmulatedDriver::closeHandle(Handle handle) {
  EmulatedCall call;
  call.kind = EmulatedCall::Kind::Close;
  call.ok = open_.erase(handle) == 1;
  calls_.push_back(call);
  return call.ok ? true : fail(systemErrorCode(std::errc::bad_file_descriptor));
}

std::vector<AtaDevice> EmulatedDriver::listDevices(Handle handle, const GETVERSIONINPARAMS&) const {
  std::vector<AtaDevice> devices;
  if (!open_.contains(handle)) return devices;
  for (int i = 0; i < kMaxDevices; ++i) {
    const fs::path dir = folder_ / std::to_string(i);
    if (!isDirectory(dir)) continue;
    std::error_code ec;
    devices.push_back({static_cast<std::uint8_t>(i), fs::exists(dir / "atapi", ec)});
  }
  return devices;
}

namespace {

// The first line of a device folder's file; empty when it has none.
std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

// The kernel's names for SCSI disks in order: sda ... sdz, sdaa ... sdaz, sdba ...
std::string diskName(int index) {
  std::string letters;
  for (int n = index + 1; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('a' + (n - 1) % 26));
  return "sd" + letters;
}

}  // namespace

DevicePlace EmulatedDriver::devicePlace(Handle handle, std::uint8_t device) const {
  if (!open_.contains(handle) || device >= kMaxDevices) return {};
  const fs::path dir = folder_ / std::to_string(device);
  if (!isDirectory(dir)) return {};
  std::error_code ec;
  return DevicePlace{fs::exists(dir / "bridge", ec), firstLine(dir / "port")};
}

std::string EmulatedDriver::deviceName(Handle handle, std::uint8_t device) const {
  if (!open_.contains(handle) || device >= kMaxDevices) return {};
  const fs::path dir = folder_ / std::to_string(device);
  if (!isDirectory(dir)) return {};
  const std::string name = firstLine(dir / "name");
  return name.empty() ? diskName(device) : name;
}

DiskTemperatureLimits EmulatedDriver::diskTemperatureLimits(Handle handle,
                                                            std::uint8_t device) const {
  if (!open_.contains(handle) || device >= kMaxDevices) return {};
  const fs::path dir = folder_ / std::to_string(device);
  return {readMilliCelsius(dir / "temp1_max"), readMilliCelsius(dir / "temp1_crit")};
}

std::optional<std::vector<std::uint8_t>> EmulatedDriver::readFile(std::uint8_t device,
                                                                  const char* name) const {
  std::ifstream file(folder_ / std::to_string(device) / name, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes(kSectorSize);
  file.read(reinterpret_cast<char*>(bytes.data()), kSectorSize);
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

bool EmulatedDriver::deviceIoControl(Handle handle, std::uint32_t controlCode, const void* in,
                                     std::uint32_t inSize, void* out, std::uint32_t outSize,
                                     std::uint32_t* bytesReturned) {
  EmulatedCall& call = calls_.emplace_back();
  call.controlCode = controlCode;
  call.inSize = inSize;
  call.outSize = outSize;
  if (in != nullptr && inSize > 0)
    std::memcpy(&call.request, in, std::min<std::size_t>(inSize, sizeof call.request));
  if (bytesReturned) *bytesReturned = 0;
  if (!open_.contains(handle)) return fail(systemErrorCode(std::errc::bad_file_descriptor));
  if (out == nullptr) return fail(systemErrorCode(std::errc::invalid_argument));

  if (controlCode == SMART_GET_VERSION) {
    if (inSize != 0 || outSize != sizeof(GETVERSIONINPARAMS))
      return fail(systemErrorCode(std::errc::invalid_argument));
    GETVERSIONINPARAMS version{};
    version.bVersion = kVersion;
    version.bRevision = kRevision;
    version.fCapabilities = kCapabilities;
    for (std::uint8_t i = 0; i < 4; ++i) {  // the record's map: devices 0 to 3
      const fs::path dir = folder_ / std::to_string(i);
      if (!isDirectory(dir)) continue;
      version.bIDEDeviceMap |= static_cast<std::uint8_t>(1u << i);
      std::error_code ec;
      if (fs::exists(dir / "atapi", ec))
        version.bIDEDeviceMap |= static_cast<std::uint8_t>(1u << (i + 4));
    }
    std::memcpy(out, &version, sizeof version);
    if (bytesReturned) *bytesReturned = sizeof version;
    call.ok = true;
    return true;
  }

  const auto request = classifyRequest(controlCode, in, inSize, outSize, nullptr);
  if (!request) return fail(systemErrorCode(std::errc::invalid_argument));
  call.ok = answer(request->command, request->device, out, bytesReturned, call.reachedDevice);
  return call.ok;
}

bool EmulatedDriver::answer(AtaCommand command, std::uint8_t device, void* out,
                            std::uint32_t* bytesReturned, bool& reachedDevice) {
  const fs::path dir = folder_ / std::to_string(device);
  if (!isDirectory(dir)) return fail(systemErrorCode(std::errc::no_such_device_or_address));
  std::error_code ec;
  // As the helper refuses a caller without the right to start a test: nothing reaches the disk.
  if (startsSelfTest(command) && fs::exists(dir / "not-permitted", ec)) {
    std::memset(out, 0, kOutHeaderSize);
    if (bytesReturned) *bytesReturned = kOutHeaderSize;
    return fail(systemErrorCode(std::errc::operation_not_permitted));
  }
  if (const int error = waitLikeTheDrive(dir, budget_); error != 0) return fail(error);
  if (const auto failure = namedFailure(dir)) {
    std::memset(out, 0, kOutHeaderSize);  // no device status: the command never reached it
    if (bytesReturned) *bytesReturned = kOutHeaderSize;
    return fail(systemErrorCode(*failure));
  }
  const bool atapi = fs::exists(dir / "atapi", ec);
  const bool bridge = fs::exists(dir / "bridge", ec);
  reachedDevice = true;

  // The answer's header is written whole through a copy: the caller's buffer is bytes, with no
  // alignment of its own.
  OutHeader header{};
  const auto putHeader = [&] { std::memcpy(out, &header, sizeof header); };
  auto abort = [&]() {
    header = OutHeader{};
    header.DriverStatus.bDriverError = kDriverIdeError;
    header.DriverStatus.bIDEStatus = kAbortStatus;
    putHeader();
    if (bytesReturned) *bytesReturned = kOutHeaderSize;
    return fail(systemErrorCode(std::errc::io_error));
  };

  const char* file = nullptr;
  switch (command) {
    case AtaCommand::CheckPowerMode: {
      if (atapi) return abort();
      IDEREGS returned{};
      returned.bSectorCountReg =
          fs::exists(dir / "standby", ec) ? kPowerStandby : kPowerActiveOrIdle;
      returned.bDriveHeadReg = driveHeadFor(device);
      returned.bCommandReg = kReadyStatus;
      returned.bReserved = bridge ? 0 : kIdentityWithoutMedium;
      header.cBufferSize = sizeof returned;
      putHeader();
      std::memcpy(static_cast<std::uint8_t*>(out) + kOutHeaderSize, &returned, sizeof returned);
      if (bytesReturned) *bytesReturned = kRegistersOutSize;
      return true;
    }
    case AtaCommand::SmartReturnStatus: {
      // A disk without SMART (no smart.bin) aborts it, as does one whose smart-status file says
      // nothing it knows.
      std::optional<SelfCheck> check;
      if (!atapi && fs::exists(dir / "smart.bin", ec)) check = emulatedSelfCheck(dir);
      if (!check) return abort();
      const bool failed = *check == SelfCheck::Failed;
      IDEREGS returned{};
      returned.bCylLowReg = failed ? kSelfCheckFailedMid : SMART_CYL_LOW;
      returned.bCylHighReg = failed ? kSelfCheckFailedHigh : SMART_CYL_HI;
      returned.bDriveHeadReg = driveHeadFor(device);
      returned.bCommandReg = kReadyStatus;
      header.cBufferSize = sizeof returned;
      putHeader();
      std::memcpy(static_cast<std::uint8_t*>(out) + kOutHeaderSize, &returned, sizeof returned);
      if (bytesReturned) *bytesReturned = kRegistersOutSize;
      return true;
    }
    case AtaCommand::IdentifyDevice:
      if (atapi) return abort();
      // The kernel's copy of a disk's IDENTIFY data, unless a bridge hides the disk from it.
      reachedDevice = bridge || !fs::exists(dir / "identify.bin", ec);
      file = "identify.bin";
      break;
    case AtaCommand::IdentifyPacketDevice:
      if (!atapi) return abort();
      file = "identify.bin";
      break;
    case AtaCommand::SmartEnable:
    case AtaCommand::SmartReadData:
      if (atapi) return abort();
      file = "smart.bin";
      break;
    case AtaCommand::SmartReadThresholds:
      if (atapi) return abort();
      file = "thresholds.bin";
      break;
    // A disk keeps its logs in self-test-log.bin and error-log.bin; one without the file does
    // not keep the log and aborts the command.
    case AtaCommand::SmartReadSelfTestLog:
      if (atapi) return abort();
      file = "self-test-log.bin";
      break;
    case AtaCommand::SmartReadErrorLog:
      if (atapi) return abort();
      file = "error-log.bin";
      break;
    // The disk runs its tests in the files of its folder (EmulatedSelfTest.h). Asleep it takes
    // the command all the same, as a disk does: it is the caller's to leave a sleeping disk be.
    case AtaCommand::StartShortSelfTest:
    case AtaCommand::StartExtendedSelfTest:
    case AtaCommand::StartConveyanceSelfTest:
    case AtaCommand::AbortSelfTest: {
      if (atapi) return abort();
      const auto done = emulated::runAtaSelfTestCommand(dir, selfTestSubcommand(command));
      if (done.abortedByDevice) return abort();
      putHeader();
      if (bytesReturned) *bytesReturned = kOutHeaderSize;
      return done.error == 0 ? true : fail(done.error);
    }
    default:
      return abort();
  }
  const auto bytes = readFile(device, file);
  if (!bytes) return abort();

  if (command == AtaCommand::SmartEnable) {
    putHeader();
    if (bytesReturned) *bytesReturned = kOutHeaderSize;
    return true;
  }
  header.cBufferSize = static_cast<std::uint32_t>(bytes->size());
  putHeader();
  std::memcpy(static_cast<std::uint8_t*>(out) + kOutHeaderSize, bytes->data(), bytes->size());
  if (bytesReturned) *bytesReturned = static_cast<std::uint32_t>(kOutHeaderSize + bytes->size());
  return true;
}

}  // namespace korvane::smart
