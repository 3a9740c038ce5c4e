// An ATA disk's SMART READ DATA sector and self-test log as a drive might return them: the first
// 512 bytes of the input are the SMART data, the rest the log (either may be short).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>

#include "SelfTests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::decode;
  const std::size_t split = std::min<std::size_t>(size, 512);
  const std::span<const std::uint8_t> smartData(data, split);
  const std::span<const std::uint8_t> sector(data + split, size - split);

  const AtaSelfTestCapabilities caps = decodeSelfTestCapabilities(smartData);
  // A time only for a test offered, and never more than the word at 375-376 can hold.
  if (caps.shortMinutes.has_value() != caps.shortAndExtended) __builtin_trap();
  if (caps.conveyanceMinutes.has_value() != caps.conveyance) __builtin_trap();
  if (caps.extendedMinutes && (*caps.extendedMinutes < 0 || *caps.extendedMinutes > 0xFFFF))
    __builtin_trap();
  if (caps.execution.remainingTenths > 15 || caps.execution.status > 15) __builtin_trap();

  const AtaSelfTestLog log = decodeAtaSelfTestLog(sector);
  if (log.integrity != LogIntegrity::Good && !log.entries.empty()) __builtin_trap();
  if (log.entries.size() > static_cast<std::size_t>(kAtaSelfTestDescriptors)) __builtin_trap();
  // Each descriptor once, newest first: the index, then back around the circle.
  std::set<int> seen;
  int previous = log.index + 1;
  bool wrapped = false;
  for (const AtaSelfTestEntry& e : log.entries) {
    if (e.descriptor < 1 || e.descriptor > kAtaSelfTestDescriptors) __builtin_trap();
    if (!seen.insert(e.descriptor).second) __builtin_trap();
    if (e.descriptor >= previous) {
      if (wrapped || e.descriptor <= log.index) __builtin_trap();
      wrapped = true;
    }
    previous = e.descriptor;
    if (e.failingLba &&
        (*e.failingLba > 0x0FFFFFFE || ataSelfTestOutcome(e.status) != SelfTestOutcome::Failed))
      __builtin_trap();
    if (ataSelfTestType(e.subcommand).empty() || ataSelfTestResultText(e.status).empty())
      __builtin_trap();
  }

  const SelfTestSummary summary = summarizeAtaSelfTests(caps, log);
  if (summary.entries.size() != log.entries.size()) __builtin_trap();
  if (summary.lastFailed != lastSelfTestFailed(summary.entries)) __builtin_trap();
  if (summary.running &&
      (summary.running->remainingPercent < 0 || summary.running->remainingPercent > 100))
    __builtin_trap();
  const auto lines = selfTestReportLines(summary);
  if (lines.size() < 3 || !lines.back().empty()) __builtin_trap();
  if (selfTestRows(summary).size() < 1 + summary.entries.size()) __builtin_trap();
  for (const auto& minutes : {summary.shortMinutes, summary.extendedMinutes})
    if (minutes && durationEstimateText(*minutes).empty()) __builtin_trap();
  return 0;
}
