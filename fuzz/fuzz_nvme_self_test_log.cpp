// An NVMe controller's Device Self-test log as it might come back: any length, any bytes. The
// input's first byte says whether Identify Controller offers the self-test (bit 0) and its
// second the extended test's time; the rest is the log.
#include <cstddef>
#include <cstdint>
#include <span>

#include "NvmeSelfTest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::decode;
  if (size < 2) return 0;
  NvmeControllerIdentity controller;
  controller.optionalAdminCommands = (data[0] & 1) ? 0x0010 : 0;
  controller.extendedSelfTestMinutes = static_cast<std::uint16_t>(data[1] * 37);
  const NvmeSelfTestLog log = decodeNvmeSelfTestLog({data + 2, size - 2});

  if (log.integrity != LogIntegrity::Good && !log.results.empty()) __builtin_trap();
  if (log.results.size() > static_cast<std::size_t>(kNvmeSelfTestResults)) __builtin_trap();
  if (log.currentOperation > 0x0F || log.completionPercent > 0x7F) __builtin_trap();
  for (const NvmeSelfTestResult& r : log.results) {
    if (r.result == 0x0F) __builtin_trap();  // entries not used are never listed
    // A diagnostic field only where its valid bit says so.
    if (r.namespaceId.has_value() != ((r.validInfo & 1) != 0)) __builtin_trap();
    if (r.failingLba.has_value() != ((r.validInfo & 2) != 0)) __builtin_trap();
    if (r.statusCodeType.has_value() != ((r.validInfo & 4) != 0)) __builtin_trap();
    if (r.statusCode.has_value() != ((r.validInfo & 8) != 0)) __builtin_trap();
    if (r.statusCodeType && *r.statusCodeType > 7) __builtin_trap();
  }

  const SelfTestSummary summary = summarizeNvmeSelfTests(controller, log);
  if (summary.supported.empty() == controller.selfTestSupported()) __builtin_trap();
  if (summary.running &&
      (summary.running->remainingPercent < 0 || summary.running->remainingPercent > 100))
    __builtin_trap();
  if (summary.lastFailed != lastSelfTestFailed(summary.entries)) __builtin_trap();
  const auto lines = selfTestReportLines(summary);
  if (lines.size() < 3 || !lines.back().empty()) __builtin_trap();
  if (selfTestRows(summary).size() < 1 + summary.entries.size()) __builtin_trap();
  return 0;
}
