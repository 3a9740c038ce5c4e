// The health verdict of ATA and NVMe drives: every rule, and every figure that is not believed.
#include "Health.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

constexpr std::uint16_t kPreFail = 0x0003;  // pre-fail, online
constexpr std::uint16_t kOldAge = 0x0032;

decode::AttributeEntry attribute(std::uint8_t id, std::uint16_t flags, std::uint8_t current,
                                 std::uint8_t worst, std::uint8_t threshold,
                                 std::uint64_t raw = 0) {
  decode::AttributeEntry e{id, flags, current, worst, threshold, {}};
  for (int i = 0; i < 6; ++i) e.raw[static_cast<std::size_t>(i)] = (raw >> (8 * i)) & 0xFF;
  return e;
}

// A disk of 1 000 000 sectors, read whole, whose self-check passed, with `entries`.
DeviceRecord disk(std::vector<decode::AttributeEntry> entries,
                  smart::SelfCheck check = smart::SelfCheck::Passed) {
  DeviceRecord d;
  d.smartEnabled = true;
  d.selfCheck = check;
  d.identify.emplace();
  d.identify->sectors = 1'000'000;
  d.attributes.emplace();
  d.attributes->entries = std::move(entries);
  return d;
}

struct AtaCase {
  const char* shows;
  DeviceRecord device;
  Verdict verdict;
  std::vector<std::string> reasons;
};

TEST(HealthTest, AtaVerdictsFollowTheRulesAndIgnoreWhatCannotBeBelieved) {
  const auto healthy = attribute(0x01, kPreFail, 100, 100, 6);
  DeviceRecord asleep;
  asleep.asleep = true;
  DeviceRecord atapi;
  atapi.atapi = true;
  DeviceRecord failedButUnread;
  failedButUnread.selfCheck = smart::SelfCheck::Failed;
  const AtaCase cases[] = {
      {"a healthy disk is good and says nothing", disk({healthy}), Verdict::Good, {}},
      {"a disk whose self-check was not answered is judged by its attributes",
       disk({healthy}, smart::SelfCheck::Unknown),
       Verdict::Good,
       {}},
      {"the drive's own failed self-check makes it failing",
       disk({healthy}, smart::SelfCheck::Failed),
       Verdict::Failing,
       {"The drive's own self-check says it is failing"}},
      {"a failed self-check is believed even without attributes",
       failedButUnread,
       Verdict::Failing,
       {"The drive's own self-check says it is failing"}},
      {"a pre-fail attribute at its threshold makes it failing",
       disk({attribute(0x05, kPreFail, 10, 10, 10)}),
       Verdict::Failing,
       {"Reallocated Sector Count (attribute 05) is at or below its threshold (value 10, worst "
        "10, threshold 10)"}},
      {"a threshold of 0 never fails",
       disk({attribute(0x05, kPreFail, 1, 1, 0)}),
       Verdict::Good,
       {}},
      {"a threshold of 254 is no threshold",
       disk({attribute(0x03, kPreFail, 100, 100, 254)}),
       Verdict::Good,
       {}},
      {"a threshold of 253 is one",
       disk({attribute(0x03, kPreFail, 253, 253, 253)}),
       Verdict::Failing,
       {"Spin Up Time (attribute 03) is at or below its threshold (value 253, worst 253, "
        "threshold 253)"}},
      {"a current value of 0 is not a normalised value",
       disk({attribute(0x03, kPreFail, 0, 100, 20)}),
       Verdict::Good,
       {}},
      {"a pre-fail attribute that reached its threshold in the past is a warning",
       disk({attribute(0x03, kPreFail, 90, 20, 21)}),
       Verdict::Warning,
       {"Spin Up Time (attribute 03) reached its threshold in the past (value 90, worst 20, "
        "threshold 21)"}},
      {"an old-age attribute at its threshold now is a warning",
       disk({attribute(0xC7, kOldAge, 30, 30, 40)}),
       Verdict::Warning,
       {"UltraDMA CRC Error Count (attribute C7) is at or below its threshold (value 30, worst 30, "
        "threshold 40)"}},
      {"an old-age attribute past its threshold once (a disk that ran hot) is named but good",
       disk({attribute(0xC2, kOldAge, 60, 30, 45)}),
       Verdict::Good,
       {"HDA Temperature (attribute C2) reached its threshold in the past (value 60, worst 30, "
        "threshold 45)"}},
      {"reallocated sectors are a warning",
       disk({attribute(0x05, kPreFail, 100, 100, 10, 1)}),
       Verdict::Warning,
       {"1 sector was reallocated (attribute 05)"}},
      {"pending sectors are a warning",
       disk({attribute(0xC5, kOldAge, 100, 100, 0, 12)}),
       Verdict::Warning,
       {"12 sectors wait to be remapped (attribute C5)"}},
      {"offline uncorrectable sectors are a warning",
       disk({attribute(0xC6, kOldAge, 100, 100, 0, 2)}),
       Verdict::Warning,
       {"2 sectors could not be read by the offline scan (attribute C6)"}},
      {"a count of all ones in 32 bits is not believed",
       disk({attribute(0xC5, kOldAge, 100, 100, 0, 0xFFFFFFFF)}),
       Verdict::Good,
       {}},
      {"a count of all ones in 48 bits is not believed",
       disk({attribute(0xC5, kOldAge, 100, 100, 0, 0xFFFFFFFFFFFF)}),
       Verdict::Good,
       {}},
      {"a count above the disk's sectors is not believed",
       disk({attribute(0x05, kPreFail, 100, 100, 10, 1'000'001)}),
       Verdict::Good,
       {}},
      {"the disk's whole sector count is believed",
       disk({attribute(0x05, kPreFail, 100, 100, 10, 1'000'000)}),
       Verdict::Warning,
       {"1000000 sectors were reallocated (attribute 05)"}},
      {"the gravest reasons come first",
       disk({attribute(0xC5, kOldAge, 100, 100, 0, 3), attribute(0x05, kPreFail, 5, 5, 10)}),
       Verdict::Failing,
       {"Reallocated Sector Count (attribute 05) is at or below its threshold (value 5, worst 5, "
        "threshold 10)",
        "3 sectors wait to be remapped (attribute C5)"}},
      {"a sleeping disk with no data is unknown", asleep, Verdict::Unknown, {}},
      {"an optical drive is unknown", atapi, Verdict::Unknown, {}},
  };
  for (const AtaCase& c : cases) {
    SCOPED_TRACE(c.shows);
    const Assessment a = assessDrive(c.device);
    EXPECT_EQ(a.verdict, c.verdict);
    EXPECT_EQ(a.reasons, c.reasons);
    EXPECT_EQ(a.selfCheck, c.device.selfCheck);
  }
}

TEST(HealthTest, AtaDamageCountsHoldOnlyBelievableCountsZeroIncluded) {
  const Assessment a = assessDrive(
      disk({attribute(0x05, kPreFail, 100, 100, 10, 0), attribute(0xC5, kOldAge, 100, 100, 0, 7),
            attribute(0xC6, kOldAge, 100, 100, 0, 0xFFFFFFFF)}));
  EXPECT_EQ(a.damage, (DamageCounts{{"5", 0}, {"197", 7}}));
}

decode::NvmeDrive nvme(std::uint8_t critical, std::uint8_t spare, std::uint8_t spareThreshold,
                       std::uint8_t used, decode::Uint128 mediaErrors) {
  decode::NvmeDrive d;
  d.controller = "nvme0";
  d.health.emplace();
  d.health->criticalWarning = critical;
  d.health->availableSpare = spare;
  d.health->availableSpareThreshold = spareThreshold;
  d.health->percentageUsed = used;
  d.health->mediaErrors = mediaErrors;
  return d;
}

struct NvmeCase {
  const char* shows;
  decode::NvmeDrive drive;
  Verdict verdict;
  std::vector<std::string> reasons;
};

TEST(HealthTest, NvmeVerdictsFollowTheRules) {
  decode::NvmeDrive unread;
  unread.status = "The health log needs the helper's rights (Operation not permitted)";
  const NvmeCase cases[] = {
      {"a healthy drive is good", nvme(0, 100, 10, 3, 0), Verdict::Good, {}},
      {"a critical-warning bit makes it failing",
       nvme(0x04, 100, 10, 3, 0),
       Verdict::Failing,
       {"The drive raises a critical warning: reliability degraded (0x04)"}},
      {"spare below its threshold makes it failing",
       nvme(0, 5, 10, 3, 0),
       Verdict::Failing,
       {"Available spare 5 % is below its threshold of 10 %"}},
      {"spare at its threshold is a warning",
       nvme(0, 10, 10, 3, 0),
       Verdict::Warning,
       {"Available spare 10 % is at its threshold"}},
      {"a threshold of 0 is no threshold", nvme(0, 0, 0, 3, 0), Verdict::Good, {}},
      {"a threshold above 100 is no threshold", nvme(0, 50, 101, 3, 0), Verdict::Good, {}},
      {"90 % used is a warning",
       nvme(0, 100, 10, 90, 0),
       Verdict::Warning,
       {"90 % of the drive's rated endurance is used"}},
      {"89 % used is good", nvme(0, 100, 10, 89, 0), Verdict::Good, {}},
      {"media errors are a warning",
       nvme(0, 100, 10, 3, 2),
       Verdict::Warning,
       {"2 media and data integrity errors"}},
      {"a drive whose log could not be read is unknown", unread, Verdict::Unknown, {}},
  };
  for (const NvmeCase& c : cases) {
    SCOPED_TRACE(c.shows);
    const Assessment a = assessDrive(c.drive);
    EXPECT_EQ(a.verdict, c.verdict);
    EXPECT_EQ(a.reasons, c.reasons);
    EXPECT_EQ(a.selfCheck, smart::SelfCheck::Unknown);
  }
  const decode::Uint128 huge = static_cast<decode::Uint128>(1) << 100;
  EXPECT_EQ(assessDrive(nvme(0, 100, 10, 3, huge)).damage.at("media"),
            std::numeric_limits<std::uint64_t>::max());
}

decode::SelfTestRecord logged(const char* type, decode::SelfTestOutcome outcome, const char* result,
                              std::optional<std::uint64_t> lba = std::nullopt,
                              std::optional<int> segment = std::nullopt) {
  decode::SelfTestRecord r;
  r.type = type;
  r.outcome = outcome;
  r.result = result;
  r.failingLba = lba;
  r.segment = segment;
  return r;
}

DriveLogs logsOf(std::vector<decode::SelfTestRecord> newestFirst,
                 decode::LogIntegrity integrity = decode::LogIntegrity::Good) {
  DriveLogs logs;
  logs.selfTests.logRead = true;
  logs.selfTests.logIntegrity = integrity;
  logs.selfTests.lastFailed = decode::lastSelfTestFailed(newestFirst);
  logs.selfTests.entries = std::move(newestFirst);
  return logs;
}

// The same rule for ATA disks and NVMe drives: the last test that ran to its end decides; the
// tests failed since the last pass are the damage count notices follow.
TEST(HealthTest, ALastSelfTestThatFailedMakesTheDriveFailing) {
  using enum decode::SelfTestOutcome;
  const auto readFailure = logged("extended", Failed, "the read element failed", 1234);
  const auto passed = logged("short", Passed, "completed without error");
  const auto hostAbort = logged("short", Aborted, "aborted by the host");
  const auto segment = logged("extended", Failed, "one or more segments failed", 4096, 2);
  const std::string readReason =
      "The last self-test failed (extended: the read element failed at LBA 1234)";
  struct Case {
    const char* shows;
    std::optional<DriveLogs> logs;
    Verdict verdict;
    std::vector<std::string> reasons;
    std::optional<std::uint64_t> failures;  // the damage count; none when the log says nothing
  } cases[] = {
      {"no logs read", std::nullopt, Verdict::Good, {}, std::nullopt},
      {"an empty log", logsOf({}), Verdict::Good, {}, 0},
      {"a last test that failed", logsOf({readFailure, passed}), Verdict::Failing, {readReason}, 1},
      {"a host abort after the failure hides nothing",
       logsOf({hostAbort, readFailure}),
       Verdict::Failing,
       {readReason},
       1},
      {"two failures since the last pass count two",
       logsOf({readFailure, hostAbort, readFailure, passed}),
       Verdict::Failing,
       {readReason},
       2},
      {"a pass after the failure clears it", logsOf({passed, readFailure}), Verdict::Good, {}, 0},
      {"tests only aborted say nothing", logsOf({hostAbort, hostAbort}), Verdict::Good, {}, 0},
      {"a segment and LBA are named",
       logsOf({segment}),
       Verdict::Failing,
       {"The last self-test failed (extended: one or more segments failed, segment 2 at LBA 4096)"},
       1},
      {"a log with a wrong checksum is not believed",
       logsOf({readFailure}, decode::LogIntegrity::BadChecksum),
       Verdict::Good,
       {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    DeviceRecord ata = disk({});
    ata.logs = c.logs;
    NvmeRecord nvmeDrive;
    static_cast<decode::NvmeDrive&>(nvmeDrive) = nvme(0, 100, 10, 3, 0);
    nvmeDrive.logs = c.logs;
    for (const Assessment& a : {assessDrive(ata), assessDrive(nvmeDrive)}) {
      EXPECT_EQ(a.verdict, c.verdict);
      EXPECT_EQ(a.reasons, c.reasons);
      const auto found = a.damage.find(std::string(kSelfTestFailures));
      EXPECT_EQ(found == a.damage.end() ? std::nullopt : std::optional(found->second), c.failures);
    }
  }
  // An NVMe drive whose health log could not be read is still failing by its self-test log.
  NvmeRecord unreadHealth;
  unreadHealth.logs = logsOf({readFailure});
  EXPECT_EQ(assessDrive(unreadHealth).verdict, Verdict::Failing);
  unreadHealth.logs = logsOf({passed});
  EXPECT_EQ(assessDrive(unreadHealth).verdict, Verdict::Unknown);
  // An NVMe drive failing for its critical warning names that first.
  NvmeRecord both;
  static_cast<decode::NvmeDrive&>(both) = nvme(0x04, 100, 10, 3, 0);
  both.logs = logsOf({readFailure});
  EXPECT_EQ(assessDrive(both).reasons,
            (std::vector<std::string>{
                "The drive raises a critical warning: reliability degraded (0x04)", readReason}));
}

TEST(HealthTest, OnlyAKnownVerdictCanBeWorse) {
  EXPECT_TRUE(isWorse(Verdict::Warning, Verdict::Good));
  EXPECT_TRUE(isWorse(Verdict::Failing, Verdict::Warning));
  EXPECT_FALSE(isWorse(Verdict::Good, Verdict::Failing));
  EXPECT_FALSE(isWorse(Verdict::Unknown, Verdict::Good));
  EXPECT_FALSE(isWorse(Verdict::Failing, Verdict::Unknown));
  EXPECT_EQ(verdictName(Verdict::Failing), "failing");
}

}  // namespace
}  // namespace korvane
