// An NVMe controller's Device Self-test log (log page 06h): the operation running now and its
// completion, and the results of the last twenty self-tests, newest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Nvme.h"
#include "RecordSizes.h"
#include "SelfTests.h"

namespace korvane::decode {

using smart::kNvmeSelfTestLogSize;  // the log's 564 bytes
inline constexpr int kNvmeSelfTestResults = 20;

struct NvmeSelfTestResult {
  std::uint8_t code = 0;       // the Self-test Code it was started with: 1h short, 2h extended, ...
  std::uint8_t result = 0;     // 0h-Eh; Fh (entry not used) is never listed
  std::uint8_t segment = 0;    // the first failed segment, for result 7h
  std::uint8_t validInfo = 0;  // which of the following fields hold something
  std::uint64_t powerOnHours = 0;
  std::optional<std::uint32_t> namespaceId;    // valid-info bit 0
  std::optional<std::uint64_t> failingLba;     // bit 1
  std::optional<std::uint8_t> statusCodeType;  // bit 2
  std::optional<std::uint8_t> statusCode;      // bit 3
  friend bool operator==(const NvmeSelfTestResult&, const NvmeSelfTestResult&) = default;
};

struct NvmeSelfTestLog {
  std::uint8_t currentOperation = 0;   // byte 0 bits 3:0: the code of the test running; 0h none
  std::uint8_t completionPercent = 0;  // byte 1 bits 6:0, while a test runs
  LogIntegrity integrity = LogIntegrity::Good;  // Truncated when fewer than 564 bytes came back
  // Newest first; entries not used (result Fh) and entries all zero are left out, and so is
  // everything of a log that is not Good.
  std::vector<NvmeSelfTestResult> results;
  bool running() const { return currentOperation != 0; }
};

NvmeSelfTestLog decodeNvmeSelfTestLog(std::span<const std::uint8_t> data);

// "short", "extended", "host-initiated refresh", "vendor-specific", "reserved (5h)".
std::string nvmeSelfTestType(std::uint8_t code);
// The result in words, for every defined code and reserved ones.
std::string nvmeSelfTestResultText(std::uint8_t result);
// 0h passed; 1h-4h, 8h and 9h aborted; 5h-7h failed; others unknown.
SelfTestOutcome nvmeSelfTestOutcome(std::uint8_t result);
// "generic", "command specific", "media and data integrity", "path related",
// "vendor-specific", "reserved (4h)".
std::string nvmeStatusCodeTypeText(std::uint8_t type);

std::vector<SelfTestRecord> selfTestRecords(const NvmeSelfTestLog& log);

// What the report and the JSON say of an NVMe drive's self-tests: what Identify Controller
// offers (OACS bit 4, EDSTT) and the log, when it could be read.
SelfTestSummary summarizeNvmeSelfTests(const NvmeControllerIdentity& controller,
                                       const std::optional<NvmeSelfTestLog>& log);

}  // namespace korvane::decode
