// The time one scan may take in all. The scan hands it to its drivers, which never wait for an
// answer past it, so a stalled or slow helper costs a scan at most its budget, however many
// requests are left. Any thread may end it at once (the program's exit): a driver waiting for an
// answer notices within kBudgetCheckInterval.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>

#include "Descriptors.h"

namespace korvane::smart {

// Room for the power question, identity and SMART reads of a dozen disks, or for four sleeping
// disks to spin up one after the other when the user asked to wake them.
inline constexpr std::chrono::seconds kScanBudget{60};
inline constexpr std::chrono::milliseconds kBudgetCheckInterval{100};

class ScanBudget {
 public:
  explicit ScanBudget(std::chrono::milliseconds length = kScanBudget)
      : deadline_((SteadyClock::now() + length).time_since_epoch().count()) {}

  SteadyClock::time_point deadline() const {
    return SteadyClock::time_point(SteadyClock::duration(deadline_.load()));
  }
  bool spent() const { return SteadyClock::now() >= deadline(); }
  // Spends what is left: every wait on it ends.
  void end() { deadline_.store(SteadyClock::now().time_since_epoch().count()); }

 private:
  std::atomic<SteadyClock::rep> deadline_;
};

// The earlier of `deadline` and the budget's end (the deadline alone without a budget).
inline SteadyClock::time_point withinBudget(const ScanBudget* budget,
                                            SteadyClock::time_point deadline) {
  return budget ? std::min(deadline, budget->deadline()) : deadline;
}

}  // namespace korvane::smart
