// A slow emulated drive answers after its delay, and never past the scan's budget.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "EmulatedDelay.h"
#include "TempDir.h"

namespace korvane::smart {
namespace {

using std::chrono::milliseconds;

TEST(EmulatedDelay, ReadsAWholeNumberOfMillisecondsUpToAMinute) {
  const struct {
    const char* text;
    std::optional<milliseconds> delay;
  } cases[] = {
      {"150\n", milliseconds(150)}, {"0", milliseconds(0)}, {"60000", milliseconds(60'000)},
      {"60001", std::nullopt},  // past a minute
      {"-1", std::nullopt},         {"12ms", std::nullopt}, {"", std::nullopt},
  };
  test::TempDir dir;
  EXPECT_EQ(emulatedDelay(dir.path()), std::nullopt) << "no file";
  for (const auto& c : cases) {
    std::ofstream(dir.path() / "delay-ms") << c.text;
    EXPECT_EQ(emulatedDelay(dir.path()), c.delay) << c.text;
  }
}

TEST(EmulatedDelay, WaitsTheDelayButNeverPastTheBudget) {
  test::TempDir dir;
  std::ofstream(dir.path() / "delay-ms") << "30";
  const auto start = SteadyClock::now();
  EXPECT_EQ(waitLikeTheDrive(dir.path(), nullptr), 0);
  EXPECT_GE(SteadyClock::now() - start, milliseconds(30));

  // A minute's delay: a spent budget answers at once, one ended by another thread mid-wait ends
  // the wait (a broken budget would hold this test for the whole minute).
  std::ofstream(dir.path() / "delay-ms") << "60000";
  ScanBudget spent(milliseconds(0));
  EXPECT_EQ(waitLikeTheDrive(dir.path(), &spent), ETIMEDOUT);
  ScanBudget budget(std::chrono::hours(1));
  std::thread ender([&budget] {
    std::this_thread::sleep_for(milliseconds(50));
    budget.end();
  });
  EXPECT_EQ(waitLikeTheDrive(dir.path(), &budget), ETIMEDOUT);
  ender.join();
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(50));
}

}  // namespace
}  // namespace korvane::smart
