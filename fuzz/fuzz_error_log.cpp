// An ATA disk's summary error log as a drive might return it: any length, any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ErrorLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::decode;
  const AtaErrorLog log = decodeAtaErrorLog({data, size});
  if (log.integrity != LogIntegrity::Good && !log.errors.empty()) __builtin_trap();
  if (log.errors.size() > static_cast<std::size_t>(kAtaErrorLogStructures)) __builtin_trap();

  std::size_t expectedLines = 3;  // heading, count, empty line
  for (std::size_t i = 0; i < log.errors.size(); ++i) {
    const AtaErrorRecord& e = log.errors[i];
    if (e.commands.size() > static_cast<std::size_t>(kAtaErrorLogCommands)) __builtin_trap();
    // Numbered down by one from the drive's count, or not at all.
    if (e.number.has_value() != log.errors.front().number.has_value()) __builtin_trap();
    if (e.number && *e.number != *log.errors.front().number - i) __builtin_trap();
    if (const auto lba = e.lba(); lba && *lba > 0x0FFFFFFF) __builtin_trap();
    const AtaErrorSummary s = summarizeAtaError(e);
    if (s.description.empty() || s.state.empty()) __builtin_trap();
    if (s.errorBits.size() != errorRegisterWords(e.error).size()) __builtin_trap();
    for (const AtaCommandRecord& c : e.commands)
      if (ataCommandName(c.command, c.features).empty() || powerOnTimeText(c.timestampMs).empty())
        __builtin_trap();
    expectedLines += 2 + e.commands.size();
  }
  const auto lines = errorLogReportLines(log);
  if (log.integrity == LogIntegrity::Good && lines.size() != expectedLines) __builtin_trap();
  if (!lines.back().empty()) __builtin_trap();
  const auto rows = errorLogRows(log);
  if (log.integrity == LogIntegrity::Good && rows.size() != 2 + log.errors.size()) __builtin_trap();
  return 0;
}
