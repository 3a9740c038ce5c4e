#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Alarm.h"

namespace korvane {
namespace {

struct Recorder : PowerService, BalloonService, SoundService {
  std::vector<std::string> events;
  void shutDownComputer() override { events.push_back("poweroff"); }
  void showBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                   int timeout) override {
    events.push_back("balloon:" + title + "|" + text + "|" +
                     std::to_string(static_cast<int>(icon)) + "|" + std::to_string(timeout));
  }
  void playAsync(const std::string& path) override { events.push_back("sound:" + path); }
};

TEST(Alarm, ActionsFollowTheOptionsInOrder) {
  struct Case {
    AlarmOptions options;
    std::vector<std::string> expected;
  };
  const std::string balloon = "balloon:T|X|2|10000";
  const Case cases[] = {
      {{CriticalAction::KeepRunning, true, false}, {balloon}},
      {{CriticalAction::PowerOff, true, true}, {"poweroff", balloon, "sound:/opt/k/Warning.wav"}},
      {{CriticalAction::KeepRunning, false, false}, {}},
      {{CriticalAction::PowerOff, false, false}, {"poweroff"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    AlarmServices services{r, r, r, "/opt/k/Warning.wav"};
    raiseTemperatureAlarm(c.options, services, "T", "X", BalloonIcon::Warning);
    EXPECT_EQ(r.events, c.expected);
  }
}

}  // namespace
}  // namespace korvane
