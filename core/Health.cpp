#include "Health.h"

#include <limits>

#include "Attributes.h"
#include "Format.h"

namespace korvane {

namespace {

constexpr std::uint8_t kReallocatedSectors = 0x05;
constexpr std::uint8_t kPendingSectors = 0xC5;
constexpr std::uint8_t kOfflineUncorrectable = 0xC6;

constexpr std::uint64_t kAllOnes32 = 0xFFFFFFFFull;
constexpr std::uint64_t kAllOnes48 = 0xFFFFFFFFFFFFull;

// "attribute C5", as the table shows the id.
std::string hexByte(std::uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string attributeLabel(std::uint8_t id) {
  return "attribute " + hexByte(id);
}

// "Current Pending Sector Count (attribute C5)".
std::string attributeNamed(const decode::AttributeEntry& e) {
  std::string name = decode::attributeName(e.id);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name + " (" + attributeLabel(e.id) + ")";
}

bool preFail(const decode::AttributeEntry& e) {
  return (e.flags & 0x0001) != 0;
}

// The worst value ever seen reached the threshold, whatever the value now.
bool reachedThresholdOnce(const decode::AttributeEntry& e) {
  return decode::validNormalised(e.threshold) && decode::validNormalised(e.worst) &&
         e.worst <= e.threshold;
}

// A raw count of sectors that can be believed: not all ones in its low 32 bits or its 48 bits
// (what drives put where they keep no count), and no more than the disk has sectors.
std::optional<std::uint64_t> sectorCount(const decode::AttributeEntry& e,
                                         std::uint64_t diskSectors) {
  const std::uint64_t raw = decode::rawAttributeValue48(e.raw);
  if (raw == kAllOnes48 || (raw & kAllOnes32) == kAllOnes32) return std::nullopt;
  if (diskSectors != 0 && raw > diskSectors) return std::nullopt;
  return raw;
}

std::string sectorsSentence(std::uint8_t id, std::uint64_t count) {
  const std::string n = std::to_string(count);
  const bool one = count == 1;
  switch (id) {
    case kReallocatedSectors:
      return n + (one ? " sector was" : " sectors were") + " reallocated (" + attributeLabel(id) +
             ")";
    case kPendingSectors:
      return n + (one ? " sector waits" : " sectors wait") + " to be remapped (" +
             attributeLabel(id) + ")";
    default:
      return n + (one ? " sector" : " sectors") + " could not be read by the offline scan (" +
             attributeLabel(id) + ")";
  }
}

class Judgement {
 public:
  void fail(std::string reason) { failing_.push_back(std::move(reason)); }
  void warn(std::string reason) { warning_.push_back(std::move(reason)); }
  void note(std::string reason) { notes_.push_back(std::move(reason)); }

  Assessment finish(Assessment a) && {
    a.verdict = !failing_.empty()   ? Verdict::Failing
                : !warning_.empty() ? Verdict::Warning
                                    : Verdict::Good;
    for (auto* list : {&failing_, &warning_, &notes_})
      for (std::string& reason : *list) a.reasons.push_back(std::move(reason));
    return a;
  }

 private:
  std::vector<std::string> failing_, warning_, notes_;
};

// "The last self-test failed (extended: the read element failed at LBA 1234)".
std::string selfTestFailure(const decode::SelfTestRecord& test) {
  std::string detail = test.type + ": " + test.result;
  if (test.segment) detail += ", segment " + std::to_string(*test.segment);
  if (test.failingLba) detail += " at LBA " + std::to_string(*test.failingLba);
  return "The last self-test failed (" + detail + ")";
}

// The tests that failed since the last one that passed, newest first; those aborted, interrupted
// or still running are passed over.
std::uint64_t failuresSinceLastPass(const std::vector<decode::SelfTestRecord>& newestFirst) {
  std::uint64_t failures = 0;
  for (const decode::SelfTestRecord& test : newestFirst) {
    if (test.outcome == decode::SelfTestOutcome::Passed) break;
    if (test.outcome == decode::SelfTestOutcome::Failed) ++failures;
  }
  return failures;
}

// A drive whose last concluded self-test failed is failing. The tests that failed since the last
// pass are a damage count, so that a new failure is news even while the drive fails for another
// reason. Only a log that could be believed counts.
void judgeSelfTests(const std::optional<DriveLogs>& logs, Judgement& judgement, Assessment& a) {
  if (!logs || !logs->selfTests.logRead ||
      logs->selfTests.logIntegrity != decode::LogIntegrity::Good)
    return;
  const auto& entries = logs->selfTests.entries;
  a.damage[std::string(kSelfTestFailures)] = failuresSinceLastPass(entries);
  if (!decode::lastSelfTestFailed(entries)) return;
  judgement.fail(selfTestFailure(*decode::lastConcludedSelfTest(entries)));
}

std::uint64_t clampTo64(decode::Uint128 value) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return value > kMax ? kMax : static_cast<std::uint64_t>(value);
}

}  // namespace

std::string_view verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Good:
      return "good";
    case Verdict::Warning:
      return "warning";
    case Verdict::Failing:
      return "failing";
    case Verdict::Unknown:
      break;
  }
  return "unknown";
}

std::string_view verdictTitle(Verdict verdict) {
  switch (verdict) {
    case Verdict::Good:
      return "Good";
    case Verdict::Warning:
      return "Warning";
    case Verdict::Failing:
      return "Failing";
    case Verdict::Unknown:
      break;
  }
  return "Unknown";
}

bool isWorse(Verdict now, Verdict before) {
  if (now == Verdict::Unknown || before == Verdict::Unknown) return false;
  return static_cast<int>(now) > static_cast<int>(before);
}

Assessment assessDrive(const DeviceRecord& device) {
  Assessment a;
  a.selfCheck = device.selfCheck;
  if (device.atapi) return a;
  Judgement judgement;
  if (device.selfCheck == smart::SelfCheck::Failed)
    judgement.fail("The drive's own self-check says it is failing");
  if (!device.attributes) {
    if (device.selfCheck != smart::SelfCheck::Failed) return a;
    return std::move(judgement).finish(std::move(a));
  }
  judgeSelfTests(device.logs, judgement, a);
  const std::uint64_t diskSectors = device.identify ? device.identify->sectors : 0;
  for (const decode::AttributeEntry& e : device.attributes->entries) {
    const std::string named = attributeNamed(e);
    const std::string figures =
        format(" (value %d, worst %d, threshold %d)", {e.current, e.worst, e.threshold});
    if (decode::attributeFailed(e)) {
      const std::string sentence = named + " is at or below its threshold" + figures;
      if (preFail(e))
        judgement.fail(sentence);
      else
        judgement.warn(sentence);
    } else if (reachedThresholdOnce(e)) {
      const std::string sentence = named + " reached its threshold in the past" + figures;
      if (preFail(e))
        judgement.warn(sentence);
      else
        judgement.note(sentence);
    }
    if (e.id == kReallocatedSectors || e.id == kPendingSectors || e.id == kOfflineUncorrectable) {
      const auto count = sectorCount(e, diskSectors);
      if (!count) continue;
      a.damage[std::to_string(e.id)] = *count;
      if (*count > 0) judgement.warn(sectorsSentence(e.id, *count));
    }
  }
  return std::move(judgement).finish(std::move(a));
}

namespace {

Assessment assessNvmeDrive(const decode::NvmeDrive& drive, const std::optional<DriveLogs>& logs) {
  Assessment a;
  Judgement judgement;
  if (!drive.health) {
    // The self-test log alone can still say the drive fails.
    if (!logs || !logs->selfTests.lastFailed) return a;
    judgeSelfTests(logs, judgement, a);
    return std::move(judgement).finish(std::move(a));
  }
  const decode::NvmeHealth& h = *drive.health;
  if (h.criticalWarning != 0) {
    std::string names;
    for (const std::string& name : decode::criticalWarningNames(h.criticalWarning))
      names += (names.empty() ? "" : ", ") + name;
    judgement.fail("The drive raises a critical warning: " + names + " (0x" +
                   hexByte(h.criticalWarning) + ")");
  }
  const bool spareThresholdValid =
      h.availableSpareThreshold >= 1 && h.availableSpareThreshold <= 100;
  if (spareThresholdValid && h.availableSpare < h.availableSpareThreshold)
    judgement.fail(format("Available spare %d %% is below its threshold of %d %%",
                          {h.availableSpare, h.availableSpareThreshold}));
  else if (spareThresholdValid && h.availableSpare == h.availableSpareThreshold)
    judgement.warn(format("Available spare %d %% is at its threshold", {h.availableSpare}));
  judgeSelfTests(logs, judgement, a);
  if (h.percentageUsed >= 90)
    judgement.warn(format("%d %% of the drive's rated endurance is used", {h.percentageUsed}));
  const std::uint64_t mediaErrors = clampTo64(h.mediaErrors);
  a.damage["media"] = mediaErrors;
  if (mediaErrors > 0)
    judgement.warn(std::to_string(mediaErrors) + (mediaErrors == 1
                                                      ? " media and data integrity error"
                                                      : " media and data integrity errors"));
  return std::move(judgement).finish(std::move(a));
}

}  // namespace

Assessment assessDrive(const decode::NvmeDrive& drive) {
  return assessNvmeDrive(drive, std::nullopt);
}

Assessment assessDrive(const NvmeRecord& drive) {
  return assessNvmeDrive(drive, drive.logs);
}

std::string healthReportLine(const Assessment& assessment) {
  std::string line = "Health: " + std::string(verdictTitle(assessment.verdict));
  if (assessment.selfCheck != smart::SelfCheck::Unknown)
    line += " (self-check " + std::string(smart::selfCheckName(assessment.selfCheck)) + ")";
  for (std::size_t k = 0; k < assessment.reasons.size(); ++k)
    line += (k == 0 ? ": " : "; ") + assessment.reasons[k];
  return line;
}

}  // namespace korvane
