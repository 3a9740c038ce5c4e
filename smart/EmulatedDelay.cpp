#include "EmulatedDelay.h"

#include <charconv>
#include <string>
#include <system_error>
#include <thread>

#include "SystemError.h"
#include "TextFile.h"

namespace korvane::smart {

std::optional<std::chrono::milliseconds> emulatedDelay(const std::filesystem::path& folder) {
  const auto line = readFirstLine(folder / "delay-ms");
  if (!line) return std::nullopt;
  long long ms = 0;
  const auto [end, ec] = std::from_chars(line->data(), line->data() + line->size(), ms);
  if (ec != std::errc() || end != line->data() + line->size() || ms < 0 ||
      ms > kMaxEmulatedDelay.count())
    return std::nullopt;
  return std::chrono::milliseconds(ms);
}

int waitLikeTheDrive(const std::filesystem::path& folder, const ScanBudget* budget) {
  const int timedOut = systemErrorCode(std::errc::timed_out);
  if (budget && budget->spent()) return timedOut;
  const auto delay = emulatedDelay(folder);
  if (!delay) return 0;
  const SteadyClock::time_point answered = SteadyClock::now() + *delay;
  for (;;) {
    const SteadyClock::time_point now = SteadyClock::now();
    if (budget && budget->spent()) return timedOut;
    if (now >= answered) return 0;
    std::this_thread::sleep_for(
        std::min<SteadyClock::duration>(answered - now, kBudgetCheckInterval));
  }
}

}  // namespace korvane::smart
