#include <gtest/gtest.h>

#include "Summary.h"

namespace korvane {
namespace {

TEST(Summary, TwoDrivesGiveTwoSegmentsSeparatedByCarriageReturn) {
  DriveTable t;
  t.driveCount = 2;
  t.slot[1] = {38, 1.0, "DISK A"};
  t.slot[2] = {41, 232.89, "DISK B"};
  t.slot[3] = {90, 1.0, "STALE SLOT"};  // beyond driveCount: ignored
  const TraySummary s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 41);
  EXPECT_EQ(s.temperatureHint, " DISK A(1.00 GB), 38C\r DISK B(232.89 GB), 41C");
  EXPECT_EQ(s.color, decode::kYellow);
}

// The NVMe drives follow the ATA disks in the same pattern, and count for the hottest.
TEST(Summary, NvmeDrivesFollowTheAtaDisks) {
  DriveTable t;
  t.driveCount = 1;
  t.slot[1] = {38, 465.76, "DISK A"};
  t.nvme = {{36, 931.51, "Samsung SSD 980 PRO 1TB"}, {58, 465.76, "WD Blue SN570 500GB"}};
  TraySummary s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 58);
  EXPECT_EQ(s.color, decode::kRed);
  EXPECT_EQ(s.temperatureHint,
            " DISK A(465.76 GB), 38C\r Samsung SSD 980 PRO 1TB(931.51 GB), 36C\r"
            " WD Blue SN570 500GB(465.76 GB), 58C");
  t.driveCount = 0;  // a machine with NVMe drives only
  t.nvme.pop_back();
  s = summarize(t);
  EXPECT_EQ(s.temperatureHint, " Samsung SSD 980 PRO 1TB(931.51 GB), 36C");
  EXPECT_EQ(s.maxTemperature, 36);
  EXPECT_EQ(s.color, decode::kYellow);
}

// A model is the drive's own text: a carriage return in it cannot forge a tooltip line.
TEST(Summary, AModelCannotBreakOrForgeATooltipLine) {
  DriveTable t;
  t.driveCount = 1;
  t.slot[1] = {30, 1.0, "REAL\r FAKE DISK(9.00 GB), 99C\x1b"};
  EXPECT_EQ(summarize(t).temperatureHint, " REAL\\x0D FAKE DISK(9.00 GB), 99C\\x1B(1.00 GB), 30C");
}

TEST(Summary, NoDrivesAndNegativeTemperatures) {
  DriveTable t;
  TraySummary s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 0);
  EXPECT_EQ(s.temperatureHint, "");
  EXPECT_EQ(s.color, decode::kBlue);
  t.driveCount = 1;
  t.slot[1] = {-5, 1.0, "COLD"};
  EXPECT_EQ(summarize(t).maxTemperature, 0);
}

TEST(Summary, ColourBandsAndAlarmThreshold) {
  const std::pair<int, decode::Rgb> bands[] = {{34, decode::kBlue},
                                               {35, decode::kYellow},
                                               {49, decode::kYellow},
                                               {50, decode::kRed},
                                               {0, decode::kBlue}};
  for (auto [t, c] : bands) EXPECT_EQ(trayTextColor(t), c) << t;
  EXPECT_FALSE(alarmDue(45, 45));
  EXPECT_TRUE(alarmDue(45, 46));
  EXPECT_FALSE(alarmDue(1, 0));
}

TEST(Summary, ASleepingDiskHasATooltipLineAndNothingElse) {
  DriveTable t;
  t.driveCount = 1;
  t.slot[1] = {38, 1.0, "DISK A"};
  t.asleep = {{0, 232.89, "SLEEPER"}, {0, 0, ""}};
  TraySummary s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 38);
  EXPECT_EQ(s.color, decode::kYellow);
  EXPECT_EQ(s.temperatureHint,
            " DISK A(1.00 GB), 38C\r SLEEPER(232.89 GB), asleep\r (unknown disk), asleep");
  // Every disk asleep: no number, the cool colour, no alarm.
  t.driveCount = 0;
  t.asleep = {{70, 1.0, "HOT WHEN LAST SEEN"}};
  s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 0);
  EXPECT_EQ(s.color, decode::kBlue);
  EXPECT_FALSE(alarmDue(45, s.maxTemperature));
  EXPECT_EQ(s.temperatureHint, " HOT WHEN LAST SEEN(1.00 GB), asleep");
}

}  // namespace
}  // namespace korvane

#include "Makers.h"

namespace korvane {
namespace {

TEST(Makers, FirstMatchOfTheUpperCasedCaption) {
  const std::pair<const char*, int> cases[] = {
      {"WDC WD2500JS-00NCB1", 0},
      {"Maxtor 6Y080L0", 3},
      {"SAMSUNG IBM HYBRID", 2},
      {"ST3500418AS", -1},
      {"Volumes Info", -1},
      {"FUJITSU MHV2080AH", 1},
      {"QUANTUM FIREBALLlct20", 4},
      {"SEAGATE ST340014A", 6},
      {"", -1},
      {"xxwdcxx", 0},
  };
  for (auto [caption, row] : cases) EXPECT_EQ(findMaker(caption), row) << caption;
}

}  // namespace
}  // namespace korvane
