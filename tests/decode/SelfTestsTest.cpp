// ATA self-tests: the SMART READ DATA sector's self-test bytes and the self-test log, decoded from
// sectors built here; the verdict's question; the estimate's words; the report and the list.
#include <gtest/gtest.h>

#include "LogRecords.h"
#include "SelfTests.h"

namespace korvane::decode {
namespace {

using test::ataSelfTestLog;
using test::LogBytes;
using test::SelfTestDescriptorFields;
using test::smartData;
using test::SmartDataFields;

// Each case builds a SMART READ DATA sector with smartData and checks which self-tests are offered
// and their polling minutes. A test that is not offered has no minutes (nullopt), even when its
// polling byte is set. For example, 0x70 lacks bit 0, so nothing is offered and all three times
// are dropped despite the polling bytes 2, 100 and 5.
TEST(SelfTestCapabilities, OfferedTestsAndPollingTimes) {
  struct Offered {
    bool shortAndExtended, conveyance, selective, abort;
    // The defaulted equality lets one EXPECT_EQ compare all four flags at once. The case's text
    // then names which case failed.
    bool operator==(const Offered&) const = default;
  };
  struct Minutes {
    std::optional<int> shortTest, extendedTest, conveyanceTest;
    bool operator==(const Minutes&) const = default;
  };
  // This alias keeps the table rows short where a time must be absent.
  constexpr auto none = std::nullopt;
  const struct {
    const char* what;
    SmartDataFields sample;
    Offered offered;
    Minutes minutes;
  } cases[] = {
      {"every test (bits 0, 4, 5, 6) with its polling time",
       {.offlineCapability = 0x7B, .shortPoll = 2, .extendedPoll = 100, .conveyancePoll = 5},
       {true, true, true, true},
       {2, 100, 5}},
      {"extended FFh: the word at 375-376 is the time",
       {.offlineCapability = 0x11, .shortPoll = 1, .extendedPoll = 0xFF, .extendedPollWord = 1234},
       {true, false, false, true},
       {1, 1234, none}},
      {"extended FEh is a time of its own",
       {.offlineCapability = 0x11, .extendedPoll = 0xFE, .extendedPollWord = 1234},
       {true, false, false, true},
       {0, 254, none}},
      {"self-tests without EXECUTE OFF-LINE IMMEDIATE (bit 0): nothing can start them",
       {.offlineCapability = 0x70, .shortPoll = 2, .extendedPoll = 100, .conveyancePoll = 5},
       {false, false, false, false},
       {none, none, none}},
      {"conveyance alone: no short or extended time, abort offered",
       {.offlineCapability = 0x21, .shortPoll = 2, .conveyancePoll = 3},
       {false, true, false, true},
       {none, none, 3}},
      {"only off-line data collection (bits 0-3)",
       {.offlineCapability = 0x0F},
       {false, false, false, false},
       {none, none, none}},
  };
  // Every sector here comes from smartData, and each case expects checksumValid to be true. So a
  // capability mismatch is never caused by a broken checksum.
  for (const auto& c : cases) {
    const auto caps = decodeSelfTestCapabilities(smartData(c.sample));
    // The four flags are packed into Offered so the whole row is compared at once. The extra
    // parentheses keep the braced initializer's commas away from the macro's argument split.
    EXPECT_EQ((Offered{caps.shortAndExtended, caps.conveyance, caps.selective, caps.abort}),
              c.offered)
        << c.what;
    EXPECT_EQ((Minutes{caps.shortMinutes, caps.extendedMinutes, caps.conveyanceMinutes}), c.minutes)
        << c.what;
    EXPECT_TRUE(caps.checksumValid) << c.what;
  }
}

// The status byte's high nibble is the result code and its low nibble is tenths of the test left.
// For example, 0x73 gives code 7 with 3 tenths, which is 30% remaining. 0xFC carries 12 tenths,
// which is more than a whole test, so remainingPercent is expected to cap at 100.
TEST(SelfTestCapabilities, ExecutionStatusErrorLoggingAndChecksum) {
  const struct {
    const char* what;
    std::uint8_t byte;
    SelfTestExecution execution;
    bool inProgress;
    int remaining;
  } cases[] = {
      {"never run or passed", 0x00, {0x0, 0}, false, 0},
      {"in progress, 90% left", 0xF9, {0xF, 9}, true, 90},
      {"read element failed with 30% left", 0x73, {0x7, 3}, false, 30},
      {"aborted by the host at 10%", 0x11, {0x1, 1}, false, 10},
      {"twelve tenths is no share of a test: read as all of it", 0xFC, {0xF, 12}, true, 100},
  };
  for (const auto& c : cases) {
    const auto caps = decodeSelfTestCapabilities(smartData({.executionStatus = c.byte}));
    EXPECT_EQ(caps.execution, c.execution) << c.what;
    EXPECT_EQ(caps.execution.inProgress(), c.inProgress) << c.what;
    EXPECT_EQ(caps.execution.remainingPercent(), c.remaining) << c.what;
  }
  // With smartCapability 0x0003 and errorLogging 0x01, all three flags below are expected to be
  // set.
  const auto caps =
      decodeSelfTestCapabilities(smartData({.smartCapability = 0x0003, .errorLogging = 0x01}));
  EXPECT_TRUE(caps.errorLogging);
  EXPECT_TRUE(caps.savesBeforePowerSaving);
  EXPECT_TRUE(caps.attributeAutosave);

  LogBytes spoiled = smartData({.offlineCapability = 0x11, .shortPoll = 2});
  // Flipping the low bit of one byte in the middle of the sector leaves the stored checksum byte
  // unchanged. The sum then no longer adds up.
  spoiled[300] ^= 0x01;
  EXPECT_FALSE(decodeSelfTestCapabilities(spoiled).checksumValid) << "one byte changed";
  // A bad checksum only clears checksumValid. The decoded fields, such as the short time of 2
  // minutes, are still returned.
  EXPECT_EQ(decodeSelfTestCapabilities(spoiled).shortMinutes, 2) << "reported, not refused";
  const LogBytes whole = smartData({});
  // first(400) passes a 400-byte span. With fewer bytes than a whole sector, the checksum cannot
  // be computed, so it counts as not valid.
  EXPECT_FALSE(decodeSelfTestCapabilities(std::span(whole).first(400)).checksumValid)
      << "a short sector cannot be checked";
}

// Minutes are rounded to the unit a reader expects. Under an hour, whole minutes are shown. Up to
// 10 hours, half hours are shown: 75 minutes is 1 h 15, which rounds up to 1 h 30, while 74 rounds
// down to 1 h. From 10 hours on, whole hours are shown: 585 minutes is 9 h 45, which becomes 10
// hours. From 47.5 hours, the text switches to days: 2850 minutes rounds to 48 h, or 2 days.
// Negative input reads as under a minute, and INT_MAX divides to 1491308 days without overflowing.
TEST(SelfTestEstimate, RoundedToUnitsAPersonReads) {
  const std::pair<int, const char*> cases[] = {
      {0, "less than a minute"},  // drives that report 0 for a quick test
      {1, "about 1 minute"},
      {2, "about 2 minutes"},
      {59, "about 59 minutes"},
      {60, "about 1 hour"},
      {74, "about 1 hour"},             // under the quarter: down to the hour
      {75, "about 1 hour 30 minutes"},  // a quarter past: up to the half hour
      {104, "about 1 hour 30 minutes"},
      {105, "about 2 hours"},
      {584, "about 9 hours 30 minutes"},  // the last half hour shown
      {585, "about 10 hours"},            // from 10 hours on, whole hours
      {2849, "about 47 hours"},
      {2850, "about 2 days"},  // 47.5 hours round to 48: days from there
      {4319, "about 3 days"},
      {65535, "about 46 days"},  // the largest the word at 375-376 can say
      {-5, "less than a minute"},
      {2147483647, "about 1491308 days"},  // no overflow on the way
  };
  // The minutes are streamed into the failure message, so a mismatch names its input.
  for (const auto& [minutes, text] : cases)
    EXPECT_EQ(durationEstimateText(minutes), text) << minutes;
}

// Entries are listed from the descriptor at the log's index backwards, wrapping from descriptor 1
// to descriptor 21. Empty descriptors are skipped. Any integrity problem leaves the list empty.
TEST(AtaSelfTestLog, EntriesNewestFirstAroundTheCircle) {
  // This lambda reduces a decoded log to its descriptor numbers, so the order can be compared as
  // plain integers.
  const auto order = [](const AtaSelfTestLog& log) {
    std::vector<int> numbers;
    for (const auto& e : log.entries) numbers.push_back(e.descriptor);
    return numbers;
  };
  std::vector<SelfTestDescriptorFields> all;
  // There are 21 filled descriptors. Each field list gives the descriptor number, subcommand 0x01,
  // status 0x00 and a power-on time equal to n.
  for (int n = 1; n <= 21; ++n) all.push_back({n, 0x01, 0x00, static_cast<std::uint16_t>(n)});
  // With the index on 3, the expected order is 3, 2, 1, then it wraps to 21 and counts down to 4.
  std::vector<int> wrapped = {3, 2, 1};
  for (int n = 21; n >= 4; --n) wrapped.push_back(n);

  const struct {
    const char* what;
    LogBytes sector;
    LogIntegrity integrity;
    std::vector<int> order;
  } cases[] = {
      {"an all-zero log: no tests", LogBytes(512, 0), LogIntegrity::Good, {}},
      {"two tests, the index on the second",
       ataSelfTestLog({{1, 1, 0, 10}, {2, 2, 0, 20}}, 2),
       LogIntegrity::Good,
       {2, 1}},
      {"a full log that wrapped: the index on the 24th test's place", ataSelfTestLog(all, 3),
       LogIntegrity::Good, wrapped},
      {"index 21 on a full log: 21 down to 1", ataSelfTestLog(all, 21), LogIntegrity::Good,
       [] {
         // With the index on the last descriptor, no wrap is needed, so the order is 21 down to 1.
         std::vector<int> v;
         for (int n = 21; n >= 1; --n) v.push_back(n);
         return v;
       }()},
      {"an empty descriptor between filled ones is passed over",
       ataSelfTestLog({{1, 1, 0, 10}, {3, 2, 0, 30}}, 3),
       LogIntegrity::Good,
       {3, 1}},
      {"index 22 names no descriptor",
       ataSelfTestLog({{1, 1, 0, 10}}, 22),
       LogIntegrity::BadIndex,
       {}},
      {"index 0 while a descriptor is filled",
       ataSelfTestLog({{1, 1, 0, 10}}, 0),
       LogIntegrity::BadIndex,
       {}},
      {"a checksum that does not add up",
       [] {
         auto s = ataSelfTestLog({{1, 1, 0, 10}}, 1);
         // Changing the sector's final byte breaks the sum, so the log is reported as BadChecksum.
         s[511] ^= 0x80;
         return s;
       }(),
       LogIntegrity::BadChecksum,
       {}},
      {"511 bytes: not the whole sector",
       [] {
         auto s = ataSelfTestLog({{1, 1, 0, 10}}, 1);
         // Dropping the last byte leaves 511 bytes. A sector shorter than 512 bytes is Truncated
         // and is not decoded.
         s.pop_back();
         return s;
       }(),
       LogIntegrity::Truncated,
       {}},
      {"nothing read at all", LogBytes{}, LogIntegrity::Truncated, {}},
      {"bytes past the sector are ignored",
       [] {
         auto s = ataSelfTestLog({{1, 1, 0, 10}}, 1);
         // The sector is padded to 1024 bytes with 0x77. Only the first 512 bytes are read, so the
         // checksum and entries stay Good.
         s.resize(1024, 0x77);
         return s;
       }(),
       LogIntegrity::Good,
       {1}},
  };
  // Each case checks both the integrity verdict and the entry order, so a log that is not Good
  // must also yield no entries.
  for (const auto& c : cases) {
    const AtaSelfTestLog log = decodeAtaSelfTestLog(c.sector);
    EXPECT_EQ(log.integrity, c.integrity) << c.what;
    EXPECT_EQ(order(log), c.order) << c.what;
  }
}

// Each descriptor gives its number, subcommand, status byte, power-on hours, LBA and, for the
// second one, a sixth byte, 0x2C. The decoded entry splits the status byte into code and tenths.
// For example, 0x73 becomes 0x7 and 3.
TEST(AtaSelfTestLog, DescriptorFields) {
  const AtaSelfTestLog log = decodeAtaSelfTestLog(ataSelfTestLog(
      {
          {1, 0x01, 0x00, 1200, 0x00000000},         // passed: an LBA of 0 is no failing LBA
          {2, 0x82, 0x73, 65535, 0xF0012345, 0x2C},  // failed: 28 bits of the LBA
          {3, 0x02, 0x50, 1300, 0xFFFFFFFF},         // failed, but the drive wrote no LBA
          {4, 0x01, 0x10, 1301, 0x00000010},         // aborted: its LBA field means nothing
      },
      4));
  // These ASSERTs stop the test before the indexed checks below, which would otherwise read
  // entries that are not there.
  ASSERT_EQ(log.integrity, LogIntegrity::Good);
  EXPECT_EQ(log.revision, 1);
  EXPECT_EQ(log.index, 4);
  ASSERT_EQ(log.entries.size(), 4u);
  // Entries are newest first from index 4. A first failing LBA is kept only for a failed test. Its
  // 32-bit field 0xF0012345 is masked to 28 bits, giving 0x00012345. A field of all ones, a pass
  // and an abort each give nullopt.
  EXPECT_EQ(log.entries[0], (AtaSelfTestEntry{4, 0x01, 0x1, 0, 1301, 0, std::nullopt}));
  EXPECT_EQ(log.entries[1], (AtaSelfTestEntry{3, 0x02, 0x5, 0, 1300, 0, std::nullopt}));
  EXPECT_EQ(log.entries[2], (AtaSelfTestEntry{2, 0x82, 0x7, 3, 65535, 0x2C, 0x00012345}));
  EXPECT_EQ(log.entries[3], (AtaSelfTestEntry{1, 0x01, 0x0, 0, 1200, 0, std::nullopt}));
}

// Each result code is checked three ways: its text, its outcome, and how it reads once it has
// passed through a logged descriptor and selfTestRecords.
TEST(AtaSelfTestLog, EveryResultCode) {
  const struct {
    std::uint8_t code;
    const char* text;
    SelfTestOutcome outcome;
  } cases[] = {
      {0x0, "completed without error", SelfTestOutcome::Passed},
      {0x1, "aborted by the host", SelfTestOutcome::Aborted},
      {0x2, "interrupted by a reset", SelfTestOutcome::Aborted},
      {0x3, "a fatal or unknown error kept it from completing", SelfTestOutcome::Failed},
      {0x4, "an unknown test element failed", SelfTestOutcome::Failed},
      {0x5, "the electrical element failed", SelfTestOutcome::Failed},
      {0x6, "the servo or seek element failed", SelfTestOutcome::Failed},
      {0x7, "the read element failed", SelfTestOutcome::Failed},
      {0x8, "failed, the drive suspects handling damage", SelfTestOutcome::Failed},
      {0x9, "reserved result 09h", SelfTestOutcome::Unknown},
      {0xE, "reserved result 0Eh", SelfTestOutcome::Unknown},
      {0xF, "in progress", SelfTestOutcome::InProgress},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ataSelfTestResultText(c.code), c.text) << int(c.code);
    EXPECT_EQ(ataSelfTestOutcome(c.code), c.outcome) << int(c.code);
    // The same code read out of a logged descriptor.
    const auto log = decodeAtaSelfTestLog(
        ataSelfTestLog({{1, 0x02, static_cast<std::uint8_t>(c.code << 4 | 2), 5}}, 1));
    const auto records = selfTestRecords(log);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, c.text);
    EXPECT_EQ(records[0].resultCode, c.code);
    EXPECT_EQ(records[0].outcome, c.outcome);
    EXPECT_EQ(records[0].remainingPercent, 20);
  }
}

// Bit 7 marks the captive form of subcommands 0x01 to 0x04. 0x80 has no off-line counterpart, so
// it is reserved and not captive. Unassigned values are named with their hex value.
TEST(AtaSelfTestLog, SubcommandNames) {
  const struct {
    std::uint8_t subcommand;
    const char* type;
    bool captive;
  } cases[] = {
      {0x00, "off-line", false},
      {0x01, "short", false},
      {0x02, "extended", false},
      {0x03, "conveyance", false},
      {0x04, "selective", false},
      {0x7F, "abort", false},
      {0x81, "short", true},
      {0x82, "extended", true},
      {0x83, "conveyance", true},
      {0x84, "selective", true},
      {0x05, "reserved (05h)", false},
      {0x3F, "reserved (3Fh)", false},
      {0x40, "vendor-specific (40h)", false},
      {0x7E, "vendor-specific (7Eh)", false},
      {0x80, "reserved (80h)", false},  // the captive side has no off-line routine
      {0x85, "reserved (85h)", false},
      {0x8F, "reserved (8Fh)", false},
      {0x90, "vendor-specific (90h)", false},
      {0xFF, "vendor-specific (FFh)", false},
  };
  // The hex value is streamed as an int, so a failure prints a number rather than a raw character.
  for (const auto& c : cases) {
    EXPECT_EQ(ataSelfTestType(c.subcommand), c.type) << int(c.subcommand);
    EXPECT_EQ(ataSelfTestCaptive(c.subcommand), c.captive) << int(c.subcommand);
  }
}

// Records are read newest first. Aborted, InProgress and Unknown records are passed over, and the
// first Passed or Failed record decides. An empty list gives false.
TEST(SelfTestVerdict, TheLastTestThatRanToAnOutcomeDecides) {
  // Only the outcome matters to the verdict, so every other field keeps its default.
  const auto record = [](SelfTestOutcome outcome) {
    SelfTestRecord r;
    r.outcome = outcome;
    return r;
  };
  using O = SelfTestOutcome;
  const struct {
    const char* what;
    std::vector<O> newestFirst;
    bool failed;
  } cases[] = {
      {"no test logged", {}, false},
      {"the newest failed", {O::Failed, O::Passed}, true},
      {"a pass after a failure clears it", {O::Passed, O::Failed}, false},
      {"aborted by the host is no failure", {O::Aborted}, false},
      {"an abort does not hide the failure before it", {O::Aborted, O::Failed}, true},
      {"an interrupted test after a pass", {O::Aborted, O::Passed}, false},
      {"a test running now says nothing yet", {O::InProgress, O::Failed}, true},
      {"an unknown result says nothing", {O::Unknown, O::Passed}, false},
  };
  for (const auto& c : cases) {
    std::vector<SelfTestRecord> records;
    for (O o : c.newestFirst) records.push_back(record(o));
    EXPECT_EQ(lastSelfTestFailed(records), c.failed) << c.what;
  }
  // Through the decoder: an ATA log whose newest test was interrupted by a reset (2h) after a
  // read failure (7h), and one whose newest was aborted by the host after a pass.
  EXPECT_TRUE(lastSelfTestFailed(selfTestRecords(
      decodeAtaSelfTestLog(ataSelfTestLog({{1, 0x02, 0x70, 10}, {2, 0x01, 0x20, 11}}, 2)))));
  // Status 0x00 is a pass and the newer 0x10 is a host abort. The abort is skipped, so the pass
  // decides and the verdict is false.
  EXPECT_FALSE(lastSelfTestFailed(selfTestRecords(
      decodeAtaSelfTestLog(ataSelfTestLog({{1, 0x02, 0x00, 10}, {2, 0x01, 0x10, 11}}, 2)))));
  // A failure in a log that does not add up is not believed.
  auto spoiled = ataSelfTestLog({{1, 0x02, 0x70, 10}}, 1);
  // This flips one bit inside the log, so the decoder reports a bad checksum. The log then yields
  // no records and the failure is not counted.
  spoiled[100] ^= 1;
  EXPECT_FALSE(lastSelfTestFailed(selfTestRecords(decodeAtaSelfTestLog(spoiled))));
}

// Status 0xF9 is an extended test in progress with 90% left. Extended polling 0xFF sends the time
// to the word, 1234 minutes: that is 20.6 hours, shown as about 21 hours. The newest log entry is
// still running, so it is passed over and the older captive short failure makes lastFailed true.
TEST(AtaSelfTestSummary, ReportAndRowsOfATestRunningAfterAFailure) {
  const auto caps = decodeSelfTestCapabilities(smartData({.executionStatus = 0xF9,
                                                          .offlineCapability = 0x7B,
                                                          .shortPoll = 2,
                                                          .extendedPoll = 0xFF,
                                                          .conveyancePoll = 5,
                                                          .extendedPollWord = 1234}));
  const auto log = decodeAtaSelfTestLog(ataSelfTestLog(
      {{1, 0x01, 0x00, 1200}, {2, 0x81, 0x73, 1250, 74565}, {3, 0x02, 0xF9, 1300}}, 3));
  const SelfTestSummary s = summarizeAtaSelfTests(caps, log);
  EXPECT_EQ(s.supported, (std::vector<std::string>{"short", "extended", "conveyance", "abort"}));
  EXPECT_EQ(s.running, (SelfTestProgress{"extended", 90})) << "named by the log's newest entry";
  EXPECT_TRUE(s.lastFailed);
  // The report ends with an empty string, which is expected as its last line.
  EXPECT_EQ(selfTestReportLines(s), (std::vector<std::string>{
                                        "Self-tests",
                                        "Supported: short, extended, conveyance, abort",
                                        "Short self-test: about 2 minutes",
                                        "Extended self-test: about 21 hours",
                                        "Conveyance self-test: about 5 minutes",
                                        "In progress: extended self-test, 90% remaining",
                                        "Self-test log: 3 entries, newest first",
                                        "1: Extended: in progress, 90% remaining, at 1300 hours",
                                        "2: Short (captive): the read element failed, 30% "
                                        "remaining, at 1250 hours, first failing LBA 74565",
                                        "3: Short: completed without error, at 1200 hours",
                                        "The last completed self-test failed",
                                        "",
                                    }));
  // The five rows are the heading, the in-progress row, and one row for each of the three log
  // entries, newest first.
  const auto rows = selfTestRows(s);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (ListRow{"SELF-TESTS", Picture::None, Picture::Information, ""}));
  EXPECT_EQ(rows[1], (ListRow{"In progress", Picture::AttributeRow, Picture::None,
                              "extended self-test, 90% remaining"}));
  // The log entry still running shows the neutral attribute picture rather than Passed or Failed.
  EXPECT_EQ(rows[2].image, Picture::AttributeRow) << "in progress: neither passed nor failed";
  EXPECT_EQ(rows[3].caption, "Short (captive)");
  EXPECT_EQ(rows[3].image, Picture::Failed);
  EXPECT_EQ(rows[4].image, Picture::Passed);
}

// The capabilities and the log are each optional. A missing or untrusted part only removes its
// lines from the report.
TEST(AtaSelfTestSummary, WhatWasNotReadOrNotBelieved) {
  const struct {
    const char* what;
    std::optional<AtaSelfTestCapabilities> caps;
    std::optional<AtaSelfTestLog> log;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing read", std::nullopt, std::nullopt, {"Self-tests", "Supported: none", ""}},
      {"a drive without self-tests whose last status is a pass",
       decodeSelfTestCapabilities(smartData({.offlineCapability = 0x03})),
       decodeAtaSelfTestLog(LogBytes(512, 0)),
       {"Self-tests", "Supported: none", "Last self-test: completed without error, or none has run",
        "Self-test log: no self-tests logged", ""}},
      {"the status byte's failure, and a log with a wrong checksum",
       decodeSelfTestCapabilities(smartData({.executionStatus = 0x50,
                                             .offlineCapability = 0x11,
                                             .shortPoll = 1,
                                             .extendedPoll = 60})),
       [] {
         // The status byte 0x50 still gives "Last self-test: the electrical element failed". The
         // log with a broken checksum is reported as not trusted instead of being listed.
         auto s = ataSelfTestLog({{1, 0x02, 0x50, 7}}, 1);
         s[511] ^= 1;
         return decodeAtaSelfTestLog(s);
       }(),
       {"Self-tests", "Supported: short, extended, abort", "Short self-test: about 1 minute",
        "Extended self-test: about 1 hour", "Last self-test: the electrical element failed",
        "Self-test log: checksum wrong, not trusted", ""}},
      {"a test running that the log does not name",
       decodeSelfTestCapabilities(smartData({.executionStatus = 0xF3})),
       std::nullopt,
       {"Self-tests", "Supported: none", "In progress: 30% remaining", ""}},
  };
  for (const auto& c : cases) {
    // In every case, including the one where the status byte reports a failure, lastFailed stays
    // false. In the 0xF3 case there is no log to name the test, so only "30% remaining" is shown.
    const SelfTestSummary s = summarizeAtaSelfTests(c.caps, c.log);
    EXPECT_EQ(selfTestReportLines(s), c.lines) << c.what;
    EXPECT_FALSE(s.lastFailed) << c.what;
  }
}

}  // namespace
}  // namespace korvane::decode
