#include "EmulatedSelfTest.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "RecordSizes.h"
#include "SystemError.h"
#include "TextFile.h"

namespace korvane::smart::emulated {

namespace fs = std::filesystem;

namespace {

// SMART READ DATA.
constexpr std::size_t kExecutionStatus = 363;
constexpr std::size_t kOfflineCapability = 367;
constexpr std::size_t kAttributesStart = 2;
constexpr std::size_t kAttributeSize = 12;
constexpr int kAttributeSlots = 30;
constexpr std::uint8_t kPowerOnHoursAttribute = 9;
constexpr std::size_t kCheckByte = kSectorSize - 1;

// The self-test log sector.
constexpr std::size_t kDescriptorsStart = 2;
constexpr std::size_t kDescriptorSize = 24;
constexpr int kDescriptors = 21;
constexpr std::size_t kLogIndex = 508;
constexpr std::uint32_t kNoLba = 0xFFFFFFFF;
constexpr std::uint32_t kLba28Limit = 0x0FFFFFFF;

// Execution status codes (upper four bits) and the tenths left while the emulated test runs.
constexpr std::uint8_t kStatusPassed = 0x0;
constexpr std::uint8_t kStatusAbortedByHost = 0x1;
constexpr std::uint8_t kStatusReadFailure = 0x7;
constexpr std::uint8_t kStatusInProgress = 0xF;
constexpr std::uint8_t kTenthsLeft = 9;

// NVMe.
constexpr std::size_t kOacs = 256;
constexpr std::uint16_t kOacsSelfTest = 0x0010;
constexpr std::size_t kHealthPowerOnHours = 128;
constexpr std::size_t kResultsStart = 4;
constexpr std::size_t kResultSize = 28;
constexpr int kResults = 20;
constexpr std::uint8_t kResultNotUsed = 0xF;
constexpr std::uint8_t kResultPassed = 0x0;
constexpr std::uint8_t kResultAbortedByCommand = 0x1;
constexpr std::uint8_t kResultFailedSegment = 0x7;
constexpr std::uint8_t kMediaCheckSegment = 7;
constexpr std::uint8_t kNamespaceValid = 0x01;
constexpr std::uint8_t kFailingLbaValid = 0x02;
constexpr std::uint8_t kCompletionWhileRunning = 10;

// The emulated folders' files this module reads and writes.
constexpr const char* kSmartData = "smart.bin";
constexpr const char* kSelfTestLog = "self-test-log.bin";
constexpr const char* kRunsMarker = "self-test-runs";
constexpr const char* kFailsFile = "self-test-fails";
constexpr const char* kRunningTest = "running-self-test";
constexpr const char* kIdentifyController = "identify-controller.bin";
constexpr const char* kHealthLog = "smart-log.bin";

// At most `limit` bytes of a file; nothing when it cannot be opened.
std::optional<std::vector<std::uint8_t>> readBytes(const fs::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(limit);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Replaces a file whole (see TextFile.h): 0, or the system's error number.
int writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  const int error = saveTextFile(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string());
  return error == kNotRegularFile ? systemErrorCode(std::errc::io_error) : error;
}

int removeFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  return ec ? ec.value() : 0;
}

bool isPresent(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec);
}

// The block a `self-test-fails` file names (its first line, decimal): nullopt when the file says
// no number, so that the failure names no block.
std::optional<std::uint64_t> failingBlock(const fs::path& file) {
  const auto line = readFirstLine(file);
  if (!line) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = line->data() + line->size();
  const auto [at, ec] = std::from_chars(line->data(), end, value);
  if (ec != std::errc() || at != end || line->empty()) return std::nullopt;
  return value;
}

// The subcommand of the test a disk runs, as recorded when it started; short when not recorded.
std::uint8_t runningSubcommand(const fs::path& dir) {
  const auto word = readFirstLine(dir / kRunningTest);
  if (word == "extended") return static_cast<std::uint8_t>(AtaSelfTest::Extended);
  if (word == "conveyance") return static_cast<std::uint8_t>(AtaSelfTest::Conveyance);
  return static_cast<std::uint8_t>(AtaSelfTest::Short);
}

const char* subcommandWord(AtaSelfTest test) {
  switch (test) {
    case AtaSelfTest::Extended:
      return "extended\n";
    case AtaSelfTest::Conveyance:
      return "conveyance\n";
    default:
      return "short\n";
  }
}

void putLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t length,
                     std::uint64_t value) {
  for (std::size_t i = 0; i < length; ++i)
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A Device Self-test log filled out to its 564 bytes, the entries the file did not hold unused.
void fillOutNvmeLog(std::vector<std::uint8_t>& log) {
  const std::size_t before = log.size();
  log.resize(kNvmeSelfTestLogSize, 0);
  for (int k = 0; k < kResults; ++k) {
    const std::size_t at = kResultsStart + kResultSize * static_cast<std::size_t>(k);
    if (at >= before) log[at] = kResultNotUsed;
  }
}

}  // namespace

bool ataOffers(std::span<const std::uint8_t> smartData, AtaSelfTest test) {
  if (smartData.size() <= kOfflineCapability) return false;
  const std::uint8_t capability = smartData[kOfflineCapability];
  if ((capability & 0x01) == 0) return false;
  switch (test) {
    case AtaSelfTest::Conveyance:
      return (capability & 0x20) != 0;
    case AtaSelfTest::Abort:  // any test that can run can be aborted
      return (capability & 0x70) != 0;
    default:
      return (capability & 0x10) != 0;
  }
}

std::uint16_t ataPowerOnHours(std::span<const std::uint8_t> smartData) {
  for (int k = 0; k < kAttributeSlots; ++k) {
    const std::size_t at = kAttributesStart + kAttributeSize * static_cast<std::size_t>(k);
    if (at + kAttributeSize > smartData.size()) break;
    if (smartData[at] == kPowerOnHoursAttribute)
      return static_cast<std::uint16_t>(smartData[at + 5] | (smartData[at + 6] << 8));
  }
  return 0;
}

void setExecutionStatus(std::vector<std::uint8_t>& smartData, std::uint8_t status) {
  if (smartData.size() <= kExecutionStatus) return;
  const std::uint8_t before = smartData[kExecutionStatus];
  smartData[kExecutionStatus] = status;
  if (smartData.size() > kCheckByte)
    smartData[kCheckByte] = static_cast<std::uint8_t>(smartData[kCheckByte] + before - status);
}

void logAtaSelfTest(std::vector<std::uint8_t>& log, std::uint8_t subcommand, std::uint8_t status,
                    std::uint16_t hours, std::optional<std::uint32_t> failingLba) {
  log.resize(kSectorSize, 0);
  if (log[0] == 0 && log[1] == 0) log[0] = 1;  // revision 1
  const int previous = log[kLogIndex];
  const int index = previous >= 1 && previous <= kDescriptors ? previous % kDescriptors + 1 : 1;
  log[kLogIndex] = static_cast<std::uint8_t>(index);
  const std::size_t at = kDescriptorsStart + kDescriptorSize * static_cast<std::size_t>(index - 1);
  std::fill_n(log.begin() + static_cast<std::ptrdiff_t>(at), kDescriptorSize, 0);
  log[at] = subcommand;
  log[at + 1] = status;
  putLittleEndian(log, at + 2, 2, hours);
  const std::uint32_t lba = failingLba && *failingLba <= kLba28Limit ? *failingLba : kNoLba;
  putLittleEndian(log, at + 5, 4, lba);
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kCheckByte; ++i) sum = static_cast<std::uint8_t>(sum + log[i]);
  log[kCheckByte] = static_cast<std::uint8_t>(0x100 - sum);
}

AtaCommandResult runAtaSelfTestCommand(const fs::path& dir, AtaSelfTest test) {
  AtaCommandResult result;
  auto smartData = readBytes(dir / kSmartData, kSectorSize);
  if (!smartData || !ataOffers(*smartData, test)) {
    result.abortedByDevice = true;
    return result;
  }
  const bool running = smartData->size() > kExecutionStatus &&
                       ((*smartData)[kExecutionStatus] >> 4) == kStatusInProgress;
  // Aborting with no test running is taken and changes nothing, as drives do.
  if (test == AtaSelfTest::Abort && !running) return result;

  const std::uint16_t hours = ataPowerOnHours(*smartData);
  auto log = readBytes(dir / kSelfTestLog, kSectorSize).value_or(std::vector<std::uint8_t>{});
  // A test running is ended by the abort, and by a new start, as aborted by the host.
  if (running) {
    logAtaSelfTest(log, runningSubcommand(dir),
                   static_cast<std::uint8_t>(kStatusAbortedByHost << 4 | kTenthsLeft), hours,
                   std::nullopt);
    setExecutionStatus(*smartData, kStatusAbortedByHost << 4);
  }
  const bool keepsRunning = isPresent(dir / kRunsMarker);
  if (test != AtaSelfTest::Abort && !keepsRunning) {
    const auto subcommand = static_cast<std::uint8_t>(test);
    if (isPresent(dir / kFailsFile)) {
      const auto block = failingBlock(dir / kFailsFile);
      const auto status = static_cast<std::uint8_t>(kStatusReadFailure << 4 | kTenthsLeft);
      logAtaSelfTest(log, subcommand, status, hours,
                     block && *block <= kLba28Limit
                         ? std::optional(static_cast<std::uint32_t>(*block))
                         : std::nullopt);
      setExecutionStatus(*smartData, status);
    } else {
      logAtaSelfTest(log, subcommand, kStatusPassed << 4, hours, std::nullopt);
      setExecutionStatus(*smartData, kStatusPassed << 4);
    }
  }
  if (test != AtaSelfTest::Abort && keepsRunning)
    setExecutionStatus(*smartData, kStatusInProgress << 4 | kTenthsLeft);

  const bool logged = running || (test != AtaSelfTest::Abort && !keepsRunning);
  if (logged) result.error = writeBytes(dir / kSelfTestLog, log);
  if (result.error == 0) result.error = writeBytes(dir / kSmartData, *smartData);
  if (result.error == 0) {
    if (test != AtaSelfTest::Abort && keepsRunning)
      result.error = saveTextFile(subcommandWord(test), (dir / kRunningTest).string());
    else if (running)
      result.error = removeFile(dir / kRunningTest);
  }
  if (result.error == kNotRegularFile) result.error = systemErrorCode(std::errc::io_error);
  return result;
}

bool nvmeOffersSelfTest(std::span<const std::uint8_t> identifyController) {
  if (identifyController.size() < kOacs + 2) return false;
  const auto oacs =
      static_cast<std::uint16_t>(identifyController[kOacs] | (identifyController[kOacs + 1] << 8));
  return (oacs & kOacsSelfTest) != 0;
}

std::uint64_t nvmePowerOnHours(std::span<const std::uint8_t> healthLog) {
  if (healthLog.size() < kHealthPowerOnHours + 8) return 0;
  std::uint64_t hours = 0;
  for (std::size_t i = 8; i-- > 0;) hours = (hours << 8) | healthLog[kHealthPowerOnHours + i];
  return hours;
}

void logNvmeSelfTest(std::vector<std::uint8_t>& log, std::uint8_t code, std::uint8_t result,
                     std::uint64_t hours, std::optional<std::uint64_t> failingLba) {
  fillOutNvmeLog(log);
  std::copy_backward(log.begin() + kResultsStart,
                     log.begin() + kResultsStart + kResultSize * (kResults - 1), log.end());
  const std::size_t at = kResultsStart;
  std::fill_n(log.begin() + at, kResultSize, 0);
  log[at] = static_cast<std::uint8_t>((code & 0x0F) << 4 | (result & 0x0F));
  if (result == kResultFailedSegment) log[at + 1] = kMediaCheckSegment;
  putLittleEndian(log, at + 4, 8, hours);
  if (failingLba) {
    log[at + 2] = kNamespaceValid | kFailingLbaValid;
    putLittleEndian(log, at + 12, 4, 1);
    putLittleEndian(log, at + 16, 8, *failingLba);
  }
}

int runNvmeSelfTestCommand(const fs::path& dir, NvmeSelfTest test) {
  const auto identify = readBytes(dir / kIdentifyController, kNvmeIdentifySize);
  if (!identify || !nvmeOffersSelfTest(*identify)) return systemErrorCode(std::errc::io_error);
  auto log =
      readBytes(dir / kSelfTestLog, kNvmeSelfTestLogSize).value_or(std::vector<std::uint8_t>{});
  const std::uint8_t running = log.empty() ? 0 : static_cast<std::uint8_t>(log[0] & 0x0F);
  if (test == NvmeSelfTest::Abort && running == 0) return 0;  // taken, and nothing changes
  // One test at a time: a start while one runs is refused (Device Self-test in Progress).
  if (test != NvmeSelfTest::Abort && running != 0)
    return systemErrorCode(std::errc::device_or_resource_busy);

  const std::uint64_t hours = nvmePowerOnHours(
      readBytes(dir / kHealthLog, kNvmeHealthLogSize).value_or(std::vector<std::uint8_t>{}));
  const auto code = static_cast<std::uint8_t>(test);
  if (test == NvmeSelfTest::Abort) {
    logNvmeSelfTest(log, running, kResultAbortedByCommand, hours, std::nullopt);
    log[0] = 0;
    log[1] = 0;
  } else if (isPresent(dir / kRunsMarker)) {
    fillOutNvmeLog(log);
    log[0] = code;
    log[1] = kCompletionWhileRunning;
  } else if (isPresent(dir / kFailsFile)) {
    logNvmeSelfTest(log, code, kResultFailedSegment, hours, failingBlock(dir / kFailsFile));
  } else {
    logNvmeSelfTest(log, code, kResultPassed, hours, std::nullopt);
  }
  return writeBytes(dir / kSelfTestLog, log);
}

}  // namespace korvane::smart::emulated
