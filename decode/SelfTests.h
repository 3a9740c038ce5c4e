// A drive's self-tests: what an ATA disk's SMART READ DATA sector says of them (which tests it
// offers, how long each takes, the one running or the last one's result), its self-test log
// (SMART READ LOG 06h), and the plain values, list rows and report lines every kind of drive's
// self-tests are shown as.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Presentation.h"

namespace korvane::decode {

// ---------------------------------------------------------------------------------------------
// What every drive's logs share.

// Whether a log read from a drive can be believed. A log that is not Good is reported as such and
// none of its entries is used.
enum class LogIntegrity {
  Good,
  Truncated,    // fewer bytes than the log's size came back
  BadChecksum,  // the bytes of the sector do not add up to 0 mod 256
  BadIndex,     // the index names no entry, or none while entries are filled in
};
// "checksum wrong", ...; empty for Good.
std::string logIntegrityText(LogIntegrity integrity);

// The sum of all the bytes mod 256 is 0: the check byte ATA's SMART sectors end with.
bool sectorChecksumValid(std::span<const std::uint8_t> sector);

// One filled entry of a circular log: its number (1 to the log's count) and its bytes.
struct LogEntryBytes {
  int number = 0;
  std::span<const std::uint8_t> bytes;
};
// The filled entries of an ATA SMART log sector kept as a circle, newest first: `count` entries of
// `size` bytes from byte `start`, the newest at number `index` (0 while the log is empty).
// `sector` is the whole sector (zero-filled past what came back) and `bytesRead` how much came
// back. A short log, a wrong checksum or an index that names no entry (or none while entries are
// filled in) gives no entry and says so.
LogIntegrity circularLogEntries(std::span<const std::uint8_t> sector, std::size_t bytesRead,
                                std::size_t start, std::size_t size, int count, int index,
                                std::vector<LogEntryBytes>& entries);

// What a test's ending says of the drive. A test that was aborted, interrupted or did not run to
// its end says nothing, good or bad.
enum class SelfTestOutcome { Passed, Failed, Aborted, InProgress, Unknown };
// "passed", "failed", "aborted", "in progress", "unknown": the JSON's words.
const char* outcomeName(SelfTestOutcome outcome);

// One logged self-test of an ATA or NVMe drive as the report, the JSON and the metrics show it.
struct SelfTestRecord {
  std::string type;      // "short", "extended", "conveyance", "selective", "off-line", ...
  bool captive = false;  // ATA: the test held the drive until it ended
  int resultCode = 0;    // the drive's own code for the result
  std::string result;    // the result in words
  SelfTestOutcome outcome = SelfTestOutcome::Unknown;
  std::uint64_t powerOnHours = 0;            // the drive's power-on hours when the test ended
  std::optional<int> remainingPercent;       // ATA: how much of the test was left
  std::optional<std::uint64_t> failingLba;   // the first block that failed, when the drive says
  std::optional<int> segment;                // NVMe: the first segment that failed
  std::optional<std::uint32_t> namespaceId;  // NVMe: the namespace of the failing block
  std::optional<int> statusCodeType;         // NVMe: the failure's status code type and code
  std::optional<int> statusCode;
  friend bool operator==(const SelfTestRecord&, const SelfTestRecord&) = default;
};

// The newest logged test that ran to an outcome (Passed or Failed), passing over those aborted,
// interrupted, still running or of unknown result; nullopt when there is none.
std::optional<SelfTestRecord> lastConcludedSelfTest(std::span<const SelfTestRecord> newestFirst);
// The health verdict's question: did the last test that ran to an outcome fail? A test aborted by
// the host or interrupted by a reset neither fails the drive nor hides an earlier failure.
bool lastSelfTestFailed(std::span<const SelfTestRecord> newestFirst);

// A test the drive is running now.
struct SelfTestProgress {
  std::string type;          // "short", "extended", ...; empty when the drive does not say
  int remainingPercent = 0;  // 0-100
  friend bool operator==(const SelfTestProgress&, const SelfTestProgress&) = default;
};
// "90% remaining", "short self-test, 75% remaining".
std::string progressText(const SelfTestProgress& progress);

// The drive's own estimate of a test's length, from its polling time in minutes, in words:
// "less than a minute", "about 1 minute", "about 45 minutes"; from an hour on, to the nearest
// half hour ("about 1 hour", "about 2 hours 30 minutes"); from 10 hours on, to the nearest hour;
// from 48 hours on, to the nearest day ("about 3 days"). Halves round up.
std::string durationEstimateText(int minutes);

// All a drive says of its self-tests, ATA or NVMe, as plain values for the report, the JSON's
// "selfTests" and the metrics.
struct SelfTestSummary {
  // The tests the drive offers, in the order "short", "extended", "conveyance", "abort".
  std::vector<std::string> supported;
  // Each test's length in minutes, as the drive gives it; nullopt when it is not offered.
  std::optional<int> shortMinutes, extendedMinutes, conveyanceMinutes;
  std::optional<SelfTestProgress> running;  // a test in progress
  // The result the drive keeps beside its attributes (ATA: the self-test execution status),
  // when no test runs; empty otherwise.
  std::string lastStatus;
  bool logRead = false;  // a log was read at all
  LogIntegrity logIntegrity = LogIntegrity::Good;
  std::uint16_t logRevision = 0;
  std::vector<SelfTestRecord> entries;  // newest first; empty unless the log is Good
  bool lastFailed = false;              // lastSelfTestFailed(entries)
  friend bool operator==(const SelfTestSummary&, const SelfTestSummary&) = default;
};

// The report's section: a heading, what the drive offers and how long each test takes, the test
// running or the last status, one line per logged test (newest first), an empty line.
std::vector<std::string> selfTestReportLines(const SelfTestSummary& summary);
// The drive page's list: a "SELF-TESTS" heading row, a row for the running test or the last
// status, one row per logged test, a failed one with the failed-state picture.
std::vector<ListRow> selfTestRows(const SelfTestSummary& summary);

// ---------------------------------------------------------------------------------------------
// ATA: the self-test fields of the SMART READ DATA sector.

// The self-test execution status byte (byte 363).
struct SelfTestExecution {
  std::uint8_t status = 0;           // bits 7:4, the codes of the self-test log's entries
  std::uint8_t remainingTenths = 0;  // bits 3:0: tenths of the test left to run
  bool inProgress() const { return status == 0xF; }
  // Tenths past ten, which no drive should report, read as the whole test left.
  int remainingPercent() const { return (remainingTenths > 10 ? 10 : remainingTenths) * 10; }
  friend bool operator==(const SelfTestExecution&, const SelfTestExecution&) = default;
};
SelfTestExecution decodeSelfTestExecution(std::uint8_t byte);

struct AtaSelfTestCapabilities {
  SelfTestExecution execution;              // byte 363
  std::uint8_t offlineCapability = 0;       // byte 367
  std::uint16_t smartCapability = 0;        // bytes 368-369
  std::uint8_t errorLoggingCapability = 0;  // byte 370
  // A test is offered when byte 367 says both that SMART EXECUTE OFF-LINE IMMEDIATE is
  // implemented (bit 0), which starts every test, and that the test is (bit 4: short, extended
  // and their abort; bit 5: conveyance; bit 6: selective).
  bool shortAndExtended = false;
  bool conveyance = false;
  bool selective = false;
  bool abort = false;
  bool errorLogging = false;            // byte 370 bit 0: the drive keeps an error log
  bool savesBeforePowerSaving = false;  // word 368 bit 0
  bool attributeAutosave = false;       // word 368 bit 1
  // Recommended polling times in minutes (bytes 372, 373 or, when it is FFh, the word at 375-376,
  // and 374), each only where its test is offered.
  std::optional<int> shortMinutes, extendedMinutes, conveyanceMinutes;
  // The sector's own check byte; the attribute decoder does not refuse a sector for it either,
  // since drives that get it wrong are common, so it is only reported.
  bool checksumValid = false;
};

// A 512-byte SMART READ DATA sector; shorter input reads as zero-filled (and its checksum as
// wrong).
AtaSelfTestCapabilities decodeSelfTestCapabilities(std::span<const std::uint8_t> smartData);

// ---------------------------------------------------------------------------------------------
// ATA: the self-test log (SMART READ LOG, log address 06h: one sector, 21 descriptors).

inline constexpr int kAtaSelfTestDescriptors = 21;

struct AtaSelfTestEntry {
  int descriptor = 0;                // 1-21, its place in the sector
  std::uint8_t subcommand = 0;       // the LBA low the test was started with
  std::uint8_t status = 0;           // the execution status's upper four bits: the result
  std::uint8_t remainingTenths = 0;  // and its lower four bits
  std::uint16_t lifetimeHours = 0;   // power-on hours when it ended (wraps at 65536)
  std::uint8_t checkpoint = 0;       // the vendor's step at which it failed
  // 28 bits; only for a test that failed, and none when the drive writes 0FFFFFFFh.
  std::optional<std::uint32_t> failingLba;
  friend bool operator==(const AtaSelfTestEntry&, const AtaSelfTestEntry&) = default;
};

struct AtaSelfTestLog {
  std::uint16_t revision = 0;  // bytes 0-1, 1 by the ATA standard
  std::uint8_t index = 0;      // byte 508: the newest descriptor, 1-21; 0 with no test logged
  LogIntegrity integrity = LogIntegrity::Good;
  // Newest first, from the index back around the circle; descriptors all zero are left out, and
  // so is everything of a log that is not Good.
  std::vector<AtaSelfTestEntry> entries;
};

// One 512-byte sector. A shorter one is Truncated; bytes past 512 are ignored.
AtaSelfTestLog decodeAtaSelfTestLog(std::span<const std::uint8_t> sector);

// "short", "extended", "conveyance", "selective", "off-line" for the subcommands 00h-04h and
// 81h-84h; "abort" for 7Fh; "vendor-specific (42h)", "reserved (05h)" for the others.
std::string ataSelfTestType(std::uint8_t subcommand);
// 81h-84h: the test ran in captive mode.
bool ataSelfTestCaptive(std::uint8_t subcommand);
// The result code (the execution status's upper four bits) in words, for every code 0h-Fh.
std::string ataSelfTestResultText(std::uint8_t status);
// 0h passed; 1h and 2h aborted; 3h-8h failed; Fh in progress; reserved codes unknown.
SelfTestOutcome ataSelfTestOutcome(std::uint8_t status);

std::vector<SelfTestRecord> selfTestRecords(const AtaSelfTestLog& log);

// What the report and the JSON say of an ATA drive's self-tests from what could be read: the
// SMART READ DATA sector and the self-test log, either of which may be missing.
SelfTestSummary summarizeAtaSelfTests(const std::optional<AtaSelfTestCapabilities>& capabilities,
                                      const std::optional<AtaSelfTestLog>& log);

}  // namespace korvane::decode
