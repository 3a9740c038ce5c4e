// NVMe self-tests: Identify Controller's OACS bit 4 and EDSTT, and the Device Self-test log,
// decoded from records built here; the summary's report lines.
#include <gtest/gtest.h>

#include "LogRecords.h"
#include "NvmeRecords.h"
#include "NvmeSelfTest.h"

namespace korvane::decode {
namespace {

using test::LogBytes;
using test::NvmeResultFields;
using test::nvmeSelfTestLog;

// OACS is read little-endian from bytes 256-257, and bit 4 alone decides selfTestSupported. EDSTT
// in minutes comes from bytes 316-317 and DSTO from byte 318, all kept as written. The thresholds
// of 343 K and 353 K are checked each time to show that writing these bytes leaves the
// neighbouring fields in place.
TEST(NvmeSelfTestIdentify, OacsBit4AndTheExtendedTestsTime) {
  const struct {
    const char* what;
    std::uint16_t oacs, edstt;
    std::uint8_t dsto;
    bool supported;
  } cases[] = {
      {"self-test, namespace management and firmware commands", 0x001E, 45, 0x01, true},
      {"only bit 4", 0x0010, 0, 0, true},
      {"every other bit but 4", 0xFFEF, 30, 0, false},
      {"nothing", 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    auto data = test::identifyController("M", "S", "F", 343, 353);
    test::putLe(data, 256, 2, c.oacs);
    test::putLe(data, 316, 2, c.edstt);
    data[318] = c.dsto;
    const auto id = decodeIdentifyController(data);
    EXPECT_EQ(id.selfTestSupported(), c.supported) << c.what;
    EXPECT_EQ(id.optionalAdminCommands, c.oacs) << c.what;
    EXPECT_EQ(id.extendedSelfTestMinutes, c.edstt) << c.what;
    EXPECT_EQ(id.selfTestOptions, c.dsto) << c.what;
    EXPECT_EQ(id.warningTemperatureKelvin, 343) << "the fields around them stay where they were";
    EXPECT_EQ(id.criticalTemperatureKelvin, 353) << c.what;
  }
}

// Only the operation byte's low nibble and the completion byte's low seven bits count. Operation 0
// means nothing runs and no progress is given. Otherwise the type is named and the remaining
// percent is 100 minus completion, floored at 0. So F2h with 80h|60 reads extended, 40, and 7Fh
// (127) reads 0.
TEST(NvmeSelfTestLog, CurrentOperationAndCompletion) {
  const struct {
    const char* what;
    std::uint8_t operation, completion;
    bool running;
    std::optional<SelfTestProgress> progress;
  } cases[] = {
      {"no test running: the completion byte means nothing", 0x00, 40, false, std::nullopt},
      {"a short test a quarter done", 0x01, 25, true, SelfTestProgress{"short", 75}},
      {"an extended test just started", 0x02, 0, true, SelfTestProgress{"extended", 100}},
      {"a vendor's test", 0x0E, 99, true, SelfTestProgress{"vendor-specific", 1}},
      {"reserved upper bits of both bytes are ignored", 0xF2, 0x80 | 60, true,
       SelfTestProgress{"extended", 40}},
      {"a completion past 100 reads as nothing left", 0x01, 0x7F, true,
       SelfTestProgress{"short", 0}},
  };
  for (const auto& c : cases) {
    const auto log = decodeNvmeSelfTestLog(nvmeSelfTestLog(c.operation, c.completion, {}));
    EXPECT_EQ(log.running(), c.running) << c.what;
    NvmeControllerIdentity controller;
    // OACS 10h sets the self-test support bit before summarizing.
    controller.optionalAdminCommands = 0x10;
    EXPECT_EQ(summarizeNvmeSelfTests(controller, log).running, c.progress) << c.what;
  }
}

// Results stay in log order, newest first. Each optional field is taken only when its bit is set
// in the valid byte, the builder's fifth value: 0Fh keeps namespace, LBA, status code type and
// code; 00h keeps none; 02h keeps the failing LBA alone. Power-on hours and segment are always
// taken.
TEST(NvmeSelfTestLog, ResultsNewestFirstWithTheirValidFields) {
  const auto log = decodeNvmeSelfTestLog(
      nvmeSelfTestLog(0, 0,
                      {
                          // A failed extended test with every diagnostic field valid.
                          {0x2, 0x7, 0x1'0000'0001ull, 3, 0x0F, 1, 0x1'2345'6789ull, 0x2, 0x81},
                          // The same fields filled in but not marked valid: none is taken.
                          {0x1, 0x0, 4000, 9, 0x00, 7, 77, 0x2, 0x81},
                          // Only the failing LBA marked valid.
                          {0x1, 0x6, 3999, 0, 0x02, 7, 12, 0, 0},
                      }));
  ASSERT_EQ(log.integrity, LogIntegrity::Good);
  ASSERT_EQ(log.results.size(), 3u) << "the seventeen unused entries are not listed";
  EXPECT_EQ(log.results[0],
            (NvmeSelfTestResult{0x2, 0x7, 3, 0x0F, 0x1'0000'0001ull, 1u, 0x1'2345'6789ull,
                                std::uint8_t{2}, std::uint8_t{0x81}}));
  EXPECT_EQ(log.results[1], (NvmeSelfTestResult{0x1, 0x0, 9, 0x00, 4000, std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt}));
  EXPECT_EQ(log.results[2], (NvmeSelfTestResult{0x1, 0x6, 0, 0x02, 3999, std::nullopt, 12u,
                                                std::nullopt, std::nullopt}));

  // selfTestRecords keeps the segment only for result 7h, so the segment 9 of the second result is
  // dropped.
  const auto records = selfTestRecords(log);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].segment, 3) << "a segment only for result 7h";
  EXPECT_EQ(records[1].segment, std::nullopt);
  EXPECT_EQ(records[0].statusCodeType, 2);
  EXPECT_EQ(records[0].statusCode, 0x81);
  EXPECT_EQ(records[0].powerOnHours, 0x1'0000'0001ull) << "all 64 bits";
  // The newest result is 7h, a failure, so the last test counts as failed.
  EXPECT_TRUE(lastSelfTestFailed(records));
}

// The log is 564 bytes: a 4-byte header and 20 entries of 28 bytes, with entry n starting at 4 +
// 28n. Entries whose low nibble is Fh, and all-zero entries, are not listed. Anything shorter than
// 564 bytes is Truncated and lists nothing, not even the whole entries before the cut.
TEST(NvmeSelfTestLog, UnusedEmptyAndShortLogs) {
  const struct {
    const char* what;
    LogBytes data;
    LogIntegrity integrity;
    std::size_t results;
  } cases[] = {
      {"every entry marked not used (Fh)", nvmeSelfTestLog(0, 0, {}), LogIntegrity::Good, 0},
      {"all zero, as a controller that never ran a test may answer", LogBytes(564, 0),
       LogIntegrity::Good, 0},
      {"one result, the rest zero", nvmeSelfTestLog(0, 0, {{0x1, 0x0, 12}}, true),
       LogIntegrity::Good, 1},
      {"a result marked not used between used ones is passed over",
       [] {
         auto b = nvmeSelfTestLog(0, 0, {{0x1, 0x0, 12}, {0x1, 0x0, 11}, {0x2, 0x0, 10}});
         b[4 + 28] = 0x1F;  // the second: short, not used
         return b;
       }(),
       LogIntegrity::Good, 2},
      {"563 bytes: the last entry cut",
       [] {
         auto b = nvmeSelfTestLog(0, 0, {{0x1, 0x0, 12}});
         b.pop_back();
         return b;
       }(),
       LogIntegrity::Truncated, 0},
      {"nothing read", LogBytes{}, LogIntegrity::Truncated, 0},
  };
  for (const auto& c : cases) {
    const auto log = decodeNvmeSelfTestLog(c.data);
    EXPECT_EQ(log.integrity, c.integrity) << c.what;
    EXPECT_EQ(log.results.size(), c.results) << c.what;
  }
}

// Result 0h passes. Results 1h to 4h, 8h and 9h are aborts, and 5h to 7h are failures. Reserved
// results Ah to Eh and the unused Fh are Unknown. Types 1h, 2h, 3h and Eh are named and the rest
// show as reserved with their code, as do status code types other than 0 to 3 and 7.
TEST(NvmeSelfTestLog, EveryResultCode) {
  const struct {
    std::uint8_t code;
    const char* text;
    SelfTestOutcome outcome;
  } cases[] = {
      {0x0, "completed without error", SelfTestOutcome::Passed},
      {0x1, "aborted by a Device Self-test command", SelfTestOutcome::Aborted},
      {0x2, "aborted by a controller reset", SelfTestOutcome::Aborted},
      {0x3, "aborted: a namespace was removed", SelfTestOutcome::Aborted},
      {0x4, "aborted by a Format NVM command", SelfTestOutcome::Aborted},
      {0x5, "a fatal or unknown error kept it from completing", SelfTestOutcome::Failed},
      {0x6, "a segment failed, which one is not known", SelfTestOutcome::Failed},
      {0x7, "one or more segments failed", SelfTestOutcome::Failed},
      {0x8, "aborted for an unknown reason", SelfTestOutcome::Aborted},
      {0x9, "aborted by a sanitize operation", SelfTestOutcome::Aborted},
      {0xA, "reserved result Ah", SelfTestOutcome::Unknown},
      {0xE, "reserved result Eh", SelfTestOutcome::Unknown},
      {0xF, "entry not used", SelfTestOutcome::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nvmeSelfTestResultText(c.code), c.text) << int(c.code);
    EXPECT_EQ(nvmeSelfTestOutcome(c.code), c.outcome) << int(c.code);
  }
  const std::pair<std::uint8_t, const char*> types[] = {
      {0x1, "short"},           {0x2, "extended"},      {0x3, "host-initiated refresh"},
      {0xE, "vendor-specific"}, {0x0, "reserved (0h)"}, {0x4, "reserved (4h)"},
  };
  for (const auto& [code, type] : types) EXPECT_EQ(nvmeSelfTestType(code), type);
  const std::pair<std::uint8_t, const char*> statusTypes[] = {
      {0, "generic"},      {1, "command specific"}, {2, "media and data integrity"},
      {3, "path related"}, {7, "vendor-specific"},  {4, "reserved (4h)"},
  };
  for (const auto& [type, text] : statusTypes) EXPECT_EQ(nvmeStatusCodeTypeText(type), text);
}

// OACS 17h includes bit 4, so short, extended and abort are offered. An EDSTT of 90 prints as 1
// hour 30 minutes, and a completion of 30 on a running short test leaves 70%. Entries are numbered
// from 1, newest first, and only the failed one carries its diagnostic fields.
TEST(NvmeSelfTestSummary, ReportLines) {
  NvmeControllerIdentity controller;
  controller.optionalAdminCommands = 0x0017;
  controller.extendedSelfTestMinutes = 90;
  const auto log = decodeNvmeSelfTestLog(nvmeSelfTestLog(
      0x01, 30,
      {{0x1, 0x1, 5001}, {0x2, 0x7, 5000, 2, 0x0F, 1, 123456, 0x2, 0x81}, {0x1, 0x0, 4000}}));
  const SelfTestSummary s = summarizeNvmeSelfTests(controller, log);
  EXPECT_TRUE(s.lastFailed) << "the abort after the failure hides nothing";
  EXPECT_EQ(selfTestReportLines(s),
            (std::vector<std::string>{
                "Self-tests",
                "Supported: short, extended, abort",
                "Short self-test: about 2 minutes",
                "Extended self-test: about 1 hour 30 minutes",
                "In progress: short self-test, 70% remaining",
                "Self-test log: 3 entries, newest first",
                "1: Short: aborted by a Device Self-test command, at 5001 hours",
                "2: Extended: one or more segments failed, at 5000 hours, segment 2, first "
                "failing LBA 123456 of namespace 1, status type 2 code 81h",
                "3: Short: completed without error, at 4000 hours",
                "The last completed self-test failed",
                "",
            }));

  NvmeControllerIdentity without;  // OACS bit 4 clear: nothing offered, EDSTT or not
  without.extendedSelfTestMinutes = 30;
  // With no log at all and no support, only the header, the Supported line and the closing blank
  // line remain.
  EXPECT_EQ(selfTestReportLines(summarizeNvmeSelfTests(without, std::nullopt)),
            (std::vector<std::string>{"Self-tests", "Supported: none", ""}));
  NvmeControllerIdentity noTime;
  noTime.optionalAdminCommands = 0x10;
  // A 100-byte log is Truncated. With no EDSTT set, no extended estimate appears, and the log is
  // marked untrusted instead of listing entries.
  const auto shortLog = decodeNvmeSelfTestLog(LogBytes(100, 0));
  EXPECT_EQ(selfTestReportLines(summarizeNvmeSelfTests(noTime, shortLog)),
            (std::vector<std::string>{"Self-tests", "Supported: short, extended, abort",
                                      "Short self-test: about 2 minutes",
                                      "Self-test log: incomplete, not trusted", ""}));
}

}  // namespace
}  // namespace korvane::decode
