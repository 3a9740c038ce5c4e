// A slow emulated drive: a device or controller folder's `delay-ms` file (its first line, a whole
// number of milliseconds up to a minute) is how long each of its commands takes to be answered.
// The wait keeps to the scan's budget as a real driver's does.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "ScanBudget.h"

namespace korvane::smart {

inline constexpr std::chrono::milliseconds kMaxEmulatedDelay{60'000};

// The folder's delay; nothing when it has no valid `delay-ms`.
std::optional<std::chrono::milliseconds> emulatedDelay(const std::filesystem::path& folder);

// Waits the folder's delay: 0 once it has passed, or ETIMEDOUT (the system's code) as soon as the
// budget is spent, before or during the wait.
int waitLikeTheDrive(const std::filesystem::path& folder, const ScanBudget* budget);

}  // namespace korvane::smart
