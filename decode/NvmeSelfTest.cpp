#include "NvmeSelfTest.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvane::decode {

namespace {

// The log: current operation (byte 0), completion (byte 1), two reserved bytes, then twenty
// Self-test Result structures of 28 bytes.
constexpr std::size_t kResultsStart = 4;
constexpr std::size_t kResultSize = 28;
static_assert(kResultsStart + kResultSize * kNvmeSelfTestResults == kNvmeSelfTestLogSize);

constexpr std::uint8_t kResultNotUsed = 0xF;
// NVMe bounds a short device self-test to two minutes; controllers report no time of their own
// for it.
constexpr int kShortSelfTestMinutes = 2;

// Valid Diagnostic Information bits.
constexpr std::uint8_t kNamespaceValid = 0x01;
constexpr std::uint8_t kFailingLbaValid = 0x02;
constexpr std::uint8_t kStatusCodeTypeValid = 0x04;
constexpr std::uint8_t kStatusCodeValid = 0x08;

std::uint64_t littleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) v = (v << 8) | bytes[i];
  return v;
}

std::string hexDigit(std::uint8_t value) {
  return std::string(1, "0123456789ABCDEF"[value & 0xF]) + "h";
}

NvmeSelfTestResult resultOf(std::span<const std::uint8_t> r) {
  NvmeSelfTestResult e;
  e.code = static_cast<std::uint8_t>(r[0] >> 4);
  e.result = static_cast<std::uint8_t>(r[0] & 0x0F);
  e.segment = r[1];
  e.validInfo = r[2];
  e.powerOnHours = littleEndian(r.subspan(4, 8));
  if (e.validInfo & kNamespaceValid)
    e.namespaceId = static_cast<std::uint32_t>(littleEndian(r.subspan(12, 4)));
  if (e.validInfo & kFailingLbaValid) e.failingLba = littleEndian(r.subspan(16, 8));
  if (e.validInfo & kStatusCodeTypeValid)
    e.statusCodeType = static_cast<std::uint8_t>(r[24] & 0x07);
  if (e.validInfo & kStatusCodeValid) e.statusCode = r[25];
  return e;
}

}  // namespace

NvmeSelfTestLog decodeNvmeSelfTestLog(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, kNvmeSelfTestLogSize> b{};
  if (!data.empty())
    std::memcpy(b.data(), data.data(), std::min(data.size(), kNvmeSelfTestLogSize));
  NvmeSelfTestLog log;
  log.currentOperation = static_cast<std::uint8_t>(b[0] & 0x0F);
  log.completionPercent = static_cast<std::uint8_t>(b[1] & 0x7F);
  if (data.size() < kNvmeSelfTestLogSize) {
    log.integrity = LogIntegrity::Truncated;
    return log;
  }
  for (int k = 0; k < kNvmeSelfTestResults; ++k) {
    const std::span<const std::uint8_t> r(
        b.data() + kResultsStart + kResultSize * static_cast<std::size_t>(k), kResultSize);
    if ((r[0] & 0x0F) == kResultNotUsed) continue;
    if (std::all_of(r.begin(), r.end(), [](std::uint8_t v) { return v == 0; })) continue;
    log.results.push_back(resultOf(r));
  }
  return log;
}

std::string nvmeSelfTestType(std::uint8_t code) {
  switch (code & 0x0F) {
    case 0x1:
      return "short";
    case 0x2:
      return "extended";
    case 0x3:
      return "host-initiated refresh";
    case 0xE:
      return "vendor-specific";
    default:
      return "reserved (" + hexDigit(code) + ")";
  }
}

std::string nvmeSelfTestResultText(std::uint8_t result) {
  switch (result & 0x0F) {
    case 0x0:
      return "completed without error";
    case 0x1:
      return "aborted by a Device Self-test command";
    case 0x2:
      return "aborted by a controller reset";
    case 0x3:
      return "aborted: a namespace was removed";
    case 0x4:
      return "aborted by a Format NVM command";
    case 0x5:
      return "a fatal or unknown error kept it from completing";
    case 0x6:
      return "a segment failed, which one is not known";
    case 0x7:
      return "one or more segments failed";
    case 0x8:
      return "aborted for an unknown reason";
    case 0x9:
      return "aborted by a sanitize operation";
    case 0xF:
      return "entry not used";
    default:
      return "reserved result " + hexDigit(result);
  }
}

SelfTestOutcome nvmeSelfTestOutcome(std::uint8_t result) {
  switch (result & 0x0F) {
    case 0x0:
      return SelfTestOutcome::Passed;
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x8:
    case 0x9:
      return SelfTestOutcome::Aborted;
    case 0x5:
    case 0x6:
    case 0x7:
      return SelfTestOutcome::Failed;
    default:
      return SelfTestOutcome::Unknown;
  }
}

std::string nvmeStatusCodeTypeText(std::uint8_t type) {
  switch (type & 0x07) {
    case 0x0:
      return "generic";
    case 0x1:
      return "command specific";
    case 0x2:
      return "media and data integrity";
    case 0x3:
      return "path related";
    case 0x7:
      return "vendor-specific";
    default:
      return "reserved (" + hexDigit(type) + ")";
  }
}

std::vector<SelfTestRecord> selfTestRecords(const NvmeSelfTestLog& log) {
  std::vector<SelfTestRecord> records;
  records.reserve(log.results.size());
  for (const NvmeSelfTestResult& e : log.results) {
    SelfTestRecord r;
    r.type = nvmeSelfTestType(e.code);
    r.resultCode = e.result;
    r.result = nvmeSelfTestResultText(e.result);
    r.outcome = nvmeSelfTestOutcome(e.result);
    r.powerOnHours = e.powerOnHours;
    if (e.result == 0x7) r.segment = e.segment;
    r.failingLba = e.failingLba;
    r.namespaceId = e.namespaceId;
    if (e.statusCodeType) r.statusCodeType = *e.statusCodeType;
    if (e.statusCode) r.statusCode = *e.statusCode;
    records.push_back(std::move(r));
  }
  return records;
}

SelfTestSummary summarizeNvmeSelfTests(const NvmeControllerIdentity& controller,
                                       const std::optional<NvmeSelfTestLog>& log) {
  SelfTestSummary s;
  if (controller.selfTestSupported()) {
    s.supported = {"short", "extended", "abort"};
    s.shortMinutes = kShortSelfTestMinutes;
    if (controller.extendedSelfTestMinutes != 0)
      s.extendedMinutes = controller.extendedSelfTestMinutes;
  }
  if (log) {
    if (log->integrity == LogIntegrity::Good && log->running())
      s.running = SelfTestProgress{nvmeSelfTestType(log->currentOperation),
                                   100 - std::min<int>(log->completionPercent, 100)};
    s.logRead = true;
    s.logIntegrity = log->integrity;
    s.entries = selfTestRecords(*log);
    s.lastFailed = lastSelfTestFailed(s.entries);
  }
  return s;
}

}  // namespace korvane::decode
