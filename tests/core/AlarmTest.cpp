#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Alarm.h"

namespace korvane {
namespace {

struct Recorder : PowerService, BalloonService, SoundService {
  std::vector<std::string> events;
  void shutDownComputer() override { events.push_back("poweroff"); }
  void showBalloon(const std::string& title, const std::string& text, int kind,
                   int timeout) override {
    events.push_back("balloon:" + title + "|" + text + "|" + std::to_string(kind) + "|" +
                     std::to_string(timeout));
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
      {{0, true, false}, {balloon}},
      {{1, true, true}, {"poweroff", balloon, "sound:/opt/k/Warning.wav"}},
      {{0, false, false}, {}},
      {{1, false, false}, {"poweroff"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    AlarmServices services{r, r, r, "/opt/k/Warning.wav"};
    raiseTemperatureAlarm(c.options, services, "T", "X", 2);
    EXPECT_EQ(r.events, c.expected);
  }
}

}  // namespace
}  // namespace korvane
