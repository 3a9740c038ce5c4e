#include "SelfTests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "RecordSizes.h"

namespace korvane::decode {

namespace {

constexpr std::size_t kSector = smart::kSectorSize;

// SMART READ DATA: the bytes the self-tests are read from.
constexpr std::size_t kExecutionStatus = 363;
constexpr std::size_t kOfflineCapability = 367;
constexpr std::size_t kSmartCapability = 368;  // a word, 368-369
constexpr std::size_t kErrorLoggingCapability = 370;
constexpr std::size_t kShortPolling = 372;
constexpr std::size_t kExtendedPolling = 373;
constexpr std::size_t kConveyancePolling = 374;
constexpr std::size_t kExtendedPollingWord = 375;  // 375-376, when byte 373 is FFh

// The self-test log: revision, 21 descriptors of 24 bytes from byte 2, the index, the checksum.
constexpr std::size_t kDescriptorsStart = 2;
constexpr std::size_t kDescriptorSize = 24;
constexpr std::size_t kSelfTestIndex = 508;

constexpr std::uint32_t kLba28Mask = 0x0FFFFFFF;

std::string hex2(std::uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0xF]};
}

std::array<std::uint8_t, kSector> sectorCopy(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, kSector> s{};
  if (!bytes.empty()) std::memcpy(s.data(), bytes.data(), std::min(bytes.size(), kSector));
  return s;
}

bool allZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

std::string plural(unsigned long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "Short (captive)", "Extended".
std::string typeCaption(const SelfTestRecord& r) {
  return capitalized(r.type) + (r.captive ? " (captive)" : "");
}

// "the read element failed, 30% remaining, at 1250 hours, first failing LBA 74565".
std::string recordText(const SelfTestRecord& r) {
  std::string text = r.result;
  if (r.remainingPercent && *r.remainingPercent != 0)
    text += ", " + std::to_string(*r.remainingPercent) + "% remaining";
  text += ", at " + plural(r.powerOnHours, "hour", "hours");
  if (r.segment) text += ", segment " + std::to_string(*r.segment);
  if (r.failingLba) {
    text += ", first failing LBA " + std::to_string(*r.failingLba);
    if (r.namespaceId) text += " of namespace " + std::to_string(*r.namespaceId);
  }
  if (r.statusCodeType || r.statusCode) {
    text += ", status";
    if (r.statusCodeType) text += " type " + std::to_string(*r.statusCodeType);
    if (r.statusCode) text += " code " + hex2(static_cast<std::uint8_t>(*r.statusCode)) + "h";
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string logIntegrityText(LogIntegrity integrity) {
  switch (integrity) {
    case LogIntegrity::Good:
      return "";
    case LogIntegrity::Truncated:
      return "incomplete, not trusted";
    case LogIntegrity::BadChecksum:
      return "checksum wrong, not trusted";
    case LogIntegrity::BadIndex:
      return "index out of range, not trusted";
  }
  return "";
}

bool sectorChecksumValid(std::span<const std::uint8_t> sector) {
  const unsigned sum = std::accumulate(sector.begin(), sector.end(), 0u);
  return (sum & 0xFF) == 0;
}

const char* outcomeName(SelfTestOutcome outcome) {
  switch (outcome) {
    case SelfTestOutcome::Passed:
      return "passed";
    case SelfTestOutcome::Failed:
      return "failed";
    case SelfTestOutcome::Aborted:
      return "aborted";
    case SelfTestOutcome::InProgress:
      return "in progress";
    case SelfTestOutcome::Unknown:
      return "unknown";
  }
  return "unknown";
}

std::optional<SelfTestRecord> lastConcludedSelfTest(std::span<const SelfTestRecord> newestFirst) {
  for (const SelfTestRecord& r : newestFirst)
    if (r.outcome == SelfTestOutcome::Passed || r.outcome == SelfTestOutcome::Failed) return r;
  return std::nullopt;
}

bool lastSelfTestFailed(std::span<const SelfTestRecord> newestFirst) {
  const auto last = lastConcludedSelfTest(newestFirst);
  return last && last->outcome == SelfTestOutcome::Failed;
}

std::string progressText(const SelfTestProgress& progress) {
  const std::string remaining = std::to_string(progress.remainingPercent) + "% remaining";
  return progress.type.empty() ? remaining : progress.type + " self-test, " + remaining;
}

std::string durationEstimateText(int minutes) {
  if (minutes <= 0) return "less than a minute";
  const auto m = static_cast<unsigned long long>(minutes);  // no sum below can overflow
  if (m < 60) return "about " + plural(m, "minute", "minutes");
  const unsigned long long halfHours = (m + 15) / 30;
  if (halfHours < 20) {
    std::string text = "about " + plural(halfHours / 2, "hour", "hours");
    if (halfHours % 2 != 0) text += " 30 minutes";
    return text;
  }
  const unsigned long long hours = (m + 30) / 60;
  if (hours < 48) return "about " + plural(hours, "hour", "hours");
  return "about " + plural((m + 720) / 1440, "day", "days");
}

std::vector<std::string> selfTestReportLines(const SelfTestSummary& s) {
  std::vector<std::string> lines;
  lines.emplace_back("Self-tests");
  std::string offered;
  for (const std::string& name : s.supported) offered += (offered.empty() ? "" : ", ") + name;
  lines.push_back("Supported: " + (offered.empty() ? std::string("none") : offered));
  const auto duration = [&](const char* caption, const std::optional<int>& minutes) {
    if (minutes) lines.push_back(std::string(caption) + ": " + durationEstimateText(*minutes));
  };
  duration("Short self-test", s.shortMinutes);
  duration("Extended self-test", s.extendedMinutes);
  duration("Conveyance self-test", s.conveyanceMinutes);
  if (s.running)
    lines.push_back("In progress: " + progressText(*s.running));
  else if (!s.lastStatus.empty())
    lines.push_back("Last self-test: " + s.lastStatus);
  if (s.logRead) {
    if (s.logIntegrity != LogIntegrity::Good) {
      lines.push_back("Self-test log: " + logIntegrityText(s.logIntegrity));
    } else if (s.entries.empty()) {
      lines.emplace_back("Self-test log: no self-tests logged");
    } else {
      lines.push_back("Self-test log: " + plural(s.entries.size(), "entry", "entries") +
                      ", newest first");
      for (std::size_t i = 0; i < s.entries.size(); ++i)
        lines.push_back(std::to_string(i + 1) + ": " + typeCaption(s.entries[i]) + ": " +
                        recordText(s.entries[i]));
      if (s.lastFailed) lines.emplace_back("The last completed self-test failed");
    }
  }
  lines.emplace_back();
  return lines;
}

std::vector<ListRow> selfTestRows(const SelfTestSummary& s) {
  std::vector<ListRow> rows;
  rows.push_back(ListRow{"SELF-TESTS", Picture::None, Picture::Information, ""});
  if (s.running)
    rows.push_back(
        ListRow{"In progress", Picture::AttributeRow, Picture::None, progressText(*s.running)});
  else if (!s.lastStatus.empty())
    rows.push_back(ListRow{"Last self-test", Picture::AttributeRow, Picture::None, s.lastStatus});
  if (s.logRead && s.logIntegrity != LogIntegrity::Good)
    rows.push_back(
        ListRow{"Self-test log", Picture::Failed, Picture::None, logIntegrityText(s.logIntegrity)});
  for (const SelfTestRecord& r : s.entries) {
    Picture image = Picture::AttributeRow;
    if (r.outcome == SelfTestOutcome::Passed) image = Picture::Passed;
    if (r.outcome == SelfTestOutcome::Failed) image = Picture::Failed;
    rows.push_back(ListRow{typeCaption(r), image, Picture::None, recordText(r)});
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------

SelfTestExecution decodeSelfTestExecution(std::uint8_t byte) {
  return {static_cast<std::uint8_t>(byte >> 4), static_cast<std::uint8_t>(byte & 0x0F)};
}

AtaSelfTestCapabilities decodeSelfTestCapabilities(std::span<const std::uint8_t> smartData) {
  const auto d = sectorCopy(smartData);
  AtaSelfTestCapabilities c;
  c.execution = decodeSelfTestExecution(d[kExecutionStatus]);
  c.offlineCapability = d[kOfflineCapability];
  c.smartCapability =
      static_cast<std::uint16_t>(d[kSmartCapability] | (d[kSmartCapability + 1] << 8));
  c.errorLoggingCapability = d[kErrorLoggingCapability];
  const bool executeImmediate = (c.offlineCapability & 0x01) != 0;
  c.shortAndExtended = executeImmediate && (c.offlineCapability & 0x10) != 0;
  c.conveyance = executeImmediate && (c.offlineCapability & 0x20) != 0;
  c.selective = executeImmediate && (c.offlineCapability & 0x40) != 0;
  c.abort = c.shortAndExtended || c.conveyance || c.selective;
  c.errorLogging = (c.errorLoggingCapability & 0x01) != 0;
  c.savesBeforePowerSaving = (c.smartCapability & 0x0001) != 0;
  c.attributeAutosave = (c.smartCapability & 0x0002) != 0;
  if (c.shortAndExtended) {
    c.shortMinutes = d[kShortPolling];
    c.extendedMinutes = d[kExtendedPolling] != 0xFF
                            ? d[kExtendedPolling]
                            : d[kExtendedPollingWord] | (d[kExtendedPollingWord + 1] << 8);
  }
  if (c.conveyance) c.conveyanceMinutes = d[kConveyancePolling];
  c.checksumValid = smartData.size() >= kSector && sectorChecksumValid(d);
  return c;
}

// ---------------------------------------------------------------------------------------------

LogIntegrity circularLogEntries(std::span<const std::uint8_t> sector, std::size_t bytesRead,
                                std::size_t start, std::size_t size, int count, int index,
                                std::vector<LogEntryBytes>& entries) {
  if (bytesRead < kSector || sector.size() < kSector) return LogIntegrity::Truncated;
  if (!sectorChecksumValid(sector)) return LogIntegrity::BadChecksum;
  const auto entry = [&](int number) {  // 1 to count
    return sector.subspan(start + size * static_cast<std::size_t>(number - 1), size);
  };
  bool anyFilled = false;
  for (int n = 1; n <= count; ++n) anyFilled |= !allZero(entry(n));
  if (index > count || index < 0 || (index == 0 && anyFilled)) return LogIntegrity::BadIndex;
  if (index == 0) return LogIntegrity::Good;
  // The index is the newest; the ones before it follow, around the circle.
  for (int k = 0; k < count; ++k) {
    const int number = (index - 1 - k + count) % count + 1;
    if (!allZero(entry(number))) entries.push_back({number, entry(number)});
  }
  return LogIntegrity::Good;
}

AtaSelfTestLog decodeAtaSelfTestLog(std::span<const std::uint8_t> sector) {
  AtaSelfTestLog log;
  const auto s = sectorCopy(sector);
  log.revision = static_cast<std::uint16_t>(s[0] | (s[1] << 8));
  log.index = s[kSelfTestIndex];
  std::vector<LogEntryBytes> filled;
  log.integrity = circularLogEntries(s, sector.size(), kDescriptorsStart, kDescriptorSize,
                                     kAtaSelfTestDescriptors, log.index, filled);
  for (const auto& [number, d] : filled) {
    AtaSelfTestEntry e;
    e.descriptor = number;
    e.subcommand = d[0];
    e.status = static_cast<std::uint8_t>(d[1] >> 4);
    e.remainingTenths = static_cast<std::uint8_t>(d[1] & 0x0F);
    e.lifetimeHours = static_cast<std::uint16_t>(d[2] | (d[3] << 8));
    e.checkpoint = d[4];
    std::uint32_t lba = 0;
    for (int i = 3; i >= 0; --i) lba = (lba << 8) | d[5 + static_cast<std::size_t>(i)];
    lba &= kLba28Mask;
    if (ataSelfTestOutcome(e.status) == SelfTestOutcome::Failed && lba != kLba28Mask)
      e.failingLba = lba;
    log.entries.push_back(e);
  }
  return log;
}

std::string ataSelfTestType(std::uint8_t subcommand) {
  switch (subcommand) {
    case 0x00:
      return "off-line";
    case 0x01:
    case 0x81:
      return "short";
    case 0x02:
    case 0x82:
      return "extended";
    case 0x03:
    case 0x83:
      return "conveyance";
    case 0x04:
    case 0x84:
      return "selective";
    case 0x7F:
      return "abort";
    default:
      break;
  }
  if ((subcommand >= 0x40 && subcommand <= 0x7E) || subcommand >= 0x90)
    return "vendor-specific (" + hex2(subcommand) + "h)";
  return "reserved (" + hex2(subcommand) + "h)";
}

bool ataSelfTestCaptive(std::uint8_t subcommand) {
  return subcommand >= 0x81 && subcommand <= 0x84;
}

std::string ataSelfTestResultText(std::uint8_t status) {
  switch (status & 0x0F) {
    case 0x0:
      return "completed without error";
    case 0x1:
      return "aborted by the host";
    case 0x2:
      return "interrupted by a reset";
    case 0x3:
      return "a fatal or unknown error kept it from completing";
    case 0x4:
      return "an unknown test element failed";
    case 0x5:
      return "the electrical element failed";
    case 0x6:
      return "the servo or seek element failed";
    case 0x7:
      return "the read element failed";
    case 0x8:
      return "failed, the drive suspects handling damage";
    case 0xF:
      return "in progress";
    default:
      return "reserved result " + hex2(status & 0x0F) + "h";
  }
}

SelfTestOutcome ataSelfTestOutcome(std::uint8_t status) {
  switch (status & 0x0F) {
    case 0x0:
      return SelfTestOutcome::Passed;
    case 0x1:
    case 0x2:
      return SelfTestOutcome::Aborted;
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
    case 0x8:
      return SelfTestOutcome::Failed;
    case 0xF:
      return SelfTestOutcome::InProgress;
    default:
      return SelfTestOutcome::Unknown;
  }
}

std::vector<SelfTestRecord> selfTestRecords(const AtaSelfTestLog& log) {
  std::vector<SelfTestRecord> records;
  records.reserve(log.entries.size());
  for (const AtaSelfTestEntry& e : log.entries) {
    SelfTestRecord r;
    r.type = ataSelfTestType(e.subcommand);
    r.captive = ataSelfTestCaptive(e.subcommand);
    r.resultCode = e.status;
    r.result = ataSelfTestResultText(e.status);
    r.outcome = ataSelfTestOutcome(e.status);
    r.powerOnHours = e.lifetimeHours;
    r.remainingPercent = SelfTestExecution{e.status, e.remainingTenths}.remainingPercent();
    r.failingLba = e.failingLba;
    records.push_back(std::move(r));
  }
  return records;
}

SelfTestSummary summarizeAtaSelfTests(const std::optional<AtaSelfTestCapabilities>& capabilities,
                                      const std::optional<AtaSelfTestLog>& log) {
  SelfTestSummary s;
  if (capabilities) {
    const AtaSelfTestCapabilities& c = *capabilities;
    if (c.shortAndExtended) {
      s.supported.emplace_back("short");
      s.supported.emplace_back("extended");
    }
    if (c.conveyance) s.supported.emplace_back("conveyance");
    if (c.abort) s.supported.emplace_back("abort");
    s.shortMinutes = c.shortMinutes;
    s.extendedMinutes = c.extendedMinutes;
    s.conveyanceMinutes = c.conveyanceMinutes;
    if (c.execution.inProgress()) {
      // The byte does not say which test runs; the log's newest entry may, when it is the one in
      // progress.
      SelfTestProgress p{"", c.execution.remainingPercent()};
      if (log && log->integrity == LogIntegrity::Good && !log->entries.empty() &&
          log->entries.front().status == 0xF)
        p.type = ataSelfTestType(log->entries.front().subcommand);
      s.running = p;
    } else if (c.execution.status == 0) {
      s.lastStatus = "completed without error, or none has run";
    } else {
      s.lastStatus = ataSelfTestResultText(c.execution.status);
    }
  }
  if (log) {
    s.logRead = true;
    s.logIntegrity = log->integrity;
    s.logRevision = log->revision;
    s.entries = selfTestRecords(*log);
    s.lastFailed = lastSelfTestFailed(s.entries);
  }
  return s;
}

}  // namespace korvane::decode
