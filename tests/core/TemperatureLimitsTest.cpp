#include <gtest/gtest.h>

#include "TemperatureLimits.h"

namespace korvane {
namespace {

TEST(TemperatureLimits, EachSourceOfAnNvmeDrivesLimit) {
  struct Case {
    const char* what;
    std::optional<int> drive;   // WCTEMP in degrees
    std::optional<int> kernel;  // hwmon temp1_max in degrees
    TemperatureLimit expected;
  };
  const Case cases[] = {
      {"the drive's warning threshold", 80, std::nullopt, {80, LimitSource::Drive}},
      {"the kernel agrees: still the drive's", 80, 80, {80, LimitSource::Drive}},
      {"the kernel's differs: the one set on the controller", 80, 75, {75, LimitSource::Kernel}},
      {"the kernel's alone (identify not readable)", std::nullopt, 84, {84, LimitSource::Kernel}},
      {"neither: the usual 70", std::nullopt, std::nullopt, {70, LimitSource::Default}},
      {"a threshold never set reads 65262 degrees", 80, 65262, {80, LimitSource::Drive}},
      {"a drive figure at room temperature is not believed",
       20,
       std::nullopt,
       {70, LimitSource::Default}},
      {"the believed range's ends", 30, 120, {120, LimitSource::Kernel}},
      {"just past them", 29, 121, {70, LimitSource::Default}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nvmeAutomaticLimit(c.drive, c.kernel), c.expected) << c.what;
}

TEST(TemperatureLimits, TheUsersOwnValueComesFirstAndTheOptionsAreReadLive) {
  const DriveIdentity nvme{"nvme", "Samsung SSD 980 PRO 1TB", "S5GX"};
  const DriveIdentity ata{"ata", "WDC WD5000AAKS-00V1A0", "WD-1"};
  LimitSettings settings;
  settings.criticalTemperature = 50;
  settings.perDrive[nvme] = 75;
  const TemperatureLimit drive{80, LimitSource::Drive};
  EXPECT_EQ(effectiveLimit(settings, nvme, drive), (TemperatureLimit{75, LimitSource::User}));
  // Another drive of the same model is another drive.
  EXPECT_EQ(effectiveLimit(settings, DriveIdentity{"nvme", nvme.model, "S5GY"}, drive), drive);
  EXPECT_EQ(effectiveLimit(settings, std::nullopt, drive), drive);
  // An ATA disk's automatic limit is the options' value of now, not of its scan.
  EXPECT_EQ(effectiveLimit(settings, ata, ataAutomaticLimit(45)),
            (TemperatureLimit{50, LimitSource::Options}));
  settings.perDrive[ata] = 55;
  EXPECT_EQ(effectiveLimit(settings, ata, ataAutomaticLimit(45)),
            (TemperatureLimit{55, LimitSource::User}));
  // A drive with neither model nor serial cannot own a value: it would be every such drive's.
  settings.perDrive[DriveIdentity{"ata", "", ""}] = 20;
  EXPECT_EQ(effectiveLimit(settings, DriveIdentity{"ata", "", ""}, ataAutomaticLimit(45)),
            (TemperatureLimit{50, LimitSource::Options}));
}

TEST(TemperatureLimits, HowNearALimitTheTrayColourSays) {
  struct Case {
    int celsius;
    TemperatureLimit limit;
    Heat expected;
  };
  const TemperatureLimit options{45, LimitSource::Options};
  const TemperatureLimit own{80, LimitSource::Drive};
  const TemperatureLimit user{40, LimitSource::User};
  const Case cases[] = {
      // Disks judged by the options keep the fixed bands, whatever the options' value.
      {34, options, Heat::Cool},
      {35, options, Heat::Warm},
      {49, options, Heat::Warm},
      {50, options, Heat::Hot},
      {0, options, Heat::Cool},
      {60, {90, LimitSource::Options}, Heat::Hot},
      // A limit of its own: hot at or above it, warm within 15 degrees below it.
      {64, own, Heat::Cool},
      {65, own, Heat::Warm},
      {79, own, Heat::Warm},
      {80, own, Heat::Hot},
      {85, own, Heat::Hot},
      {24, user, Heat::Cool},
      {25, user, Heat::Warm},
      {40, user, Heat::Hot},
      {60, {70, LimitSource::Default}, Heat::Warm},
      {70, {84, LimitSource::Kernel}, Heat::Warm},
  };
  for (const Case& c : cases)
    EXPECT_EQ(heatOf(c.celsius, c.limit), c.expected)
        << c.celsius << " against " << c.limit.celsius << " from "
        << limitSourceName(c.limit.source);
  // One colour for each: the page's label, the tray and the chart take theirs from here.
  for (const Case& c : cases)
    EXPECT_EQ(temperatureColor(c.celsius, c.limit), decode::heatColor(c.expected)) << c.celsius;
  EXPECT_EQ(decode::heatColor(Heat::Cool), decode::kCoolColor);
  EXPECT_EQ(decode::heatColor(Heat::Warm), decode::kWarmColor);
  EXPECT_EQ(decode::heatColor(Heat::Hot), decode::kHotColor);
  // The alarm is for a drive above its limit, not at it.
  EXPECT_FALSE(overLimit(80, own));
  EXPECT_TRUE(overLimit(81, own));
}

TEST(TemperatureLimits, TheMakersFiguresInWholeBelievedDegrees) {
  EXPECT_EQ(makerLimits({60000, 70000}), (MakerLimits{60, 70}));
  EXPECT_EQ(makerLimits({59500, 69499}), (MakerLimits{60, 69}));
  EXPECT_EQ(makerLimits({std::nullopt, 70000}).adoptable(), 70);
  EXPECT_EQ(makerLimits({60000, 70000}).adoptable(), 60);
  // Nonsense from the kernel or a planted file: nothing, and no overflow on the way.
  EXPECT_TRUE(makerLimits({-273000, 65261850}).empty());
  EXPECT_TRUE(makerLimits({INT64_MAX, INT64_MIN}).empty());
}

TEST(TemperatureLimits, SourcesInTheirWords) {
  EXPECT_EQ(limitCaption({80, LimitSource::Drive}),
            "Alarm above 80 \u00B0C: the drive's own limit");
  EXPECT_EQ(limitReportLine({45, LimitSource::Options}),
            "Alarm above: 45 C (the critical temperature in Options)");
  const std::pair<LimitSource, const char*> names[] = {{LimitSource::User, "user"},
                                                       {LimitSource::Drive, "drive"},
                                                       {LimitSource::Kernel, "kernel"},
                                                       {LimitSource::Options, "options"},
                                                       {LimitSource::Default, "default"}};
  for (auto [source, name] : names) EXPECT_EQ(limitSourceName(source), name);
}

}  // namespace
}  // namespace korvane
