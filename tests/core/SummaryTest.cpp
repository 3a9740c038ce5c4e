#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Format.h"
#include "Summary.h"

namespace korvane {
namespace {

DriveSlot drive(int celsius, double size, std::string model, std::string device = {},
                AlarmLimit alarm = {}) {
  DriveSlot slot;
  slot.temperature = celsius;
  slot.size = size;
  slot.model = std::move(model);
  slot.device = std::move(device);
  slot.alarm = alarm;
  return slot;
}

TEST(Summary, TwoDrivesGiveTwoSegmentsSeparatedByCarriageReturn) {
  DriveTable t;
  t.slot.resize(2);
  t.slot[0] = drive(38, 1.0, "DISK A");
  t.slot[1] = drive(41, 232.89, "DISK B");
  const TraySummary s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 41);
  EXPECT_EQ(s.temperatureHint, " DISK A(1.00 GB), 38C\r DISK B(232.89 GB), 41C");
  EXPECT_EQ(s.color, decode::kWarmColor);
}

// The NVMe drives follow the ATA disks in the same pattern, and count for the hottest.
TEST(Summary, NvmeDrivesFollowTheAtaDisks) {
  DriveTable t;
  t.slot.resize(1);
  t.slot[0] = drive(38, 465.76, "DISK A");
  const AlarmLimit own{{82, LimitSource::Drive}, {82, LimitSource::Drive}, {}};
  t.nvme = {drive(36, 931.51, "Samsung SSD 980 PRO 1TB", "nvme0", own),
            drive(58, 465.76, "WD Blue SN570 500GB", "nvme1", own)};
  TraySummary s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 58);
  EXPECT_EQ(s.color, decode::kWarmColor);  // the disk's band: both drives are far below 82
  EXPECT_EQ(s.temperatureHint,
            " DISK A(465.76 GB), 38C\r Samsung SSD 980 PRO 1TB(931.51 GB), 36C\r"
            " WD Blue SN570 500GB(465.76 GB), 58C");
  t.slot.resize(0);  // a machine with NVMe drives only
  t.nvme.pop_back();
  s = summarize(t);
  EXPECT_EQ(s.temperatureHint, " Samsung SSD 980 PRO 1TB(931.51 GB), 36C");
  EXPECT_EQ(s.maxTemperature, 36);
  EXPECT_EQ(s.color, decode::kCoolColor);
}

// A model is the drive's own text: a carriage return in it cannot forge a tooltip line.
TEST(Summary, AModelCannotBreakOrForgeATooltipLine) {
  DriveTable t;
  t.slot.resize(1);
  t.slot[0] = drive(30, 1.0, "REAL\r FAKE DISK(9.00 GB), 99C\x1b");
  EXPECT_EQ(summarize(t).temperatureHint, " REAL\\x0D FAKE DISK(9.00 GB), 99C\\x1B(1.00 GB), 30C");
}

TEST(Summary, NoDrivesAndNegativeTemperatures) {
  DriveTable t;
  TraySummary s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 0);
  EXPECT_EQ(s.temperatureHint, "");
  EXPECT_EQ(s.color, decode::kCoolColor);
  t.slot.resize(1);
  t.slot[0] = drive(-5, 1.0, "COLD");
  EXPECT_EQ(summarize(t).maxTemperature, 0);
}

// Each drive against its own limit: a healthy NVMe drive far above the options' value is no
// alarm and does not turn the tray red; one above its own limit is, named in the balloon.
TEST(Summary, EachDriveIsJudgedAgainstItsOwnLimit) {
  const AlarmLimit options{{45, LimitSource::Options}, {45, LimitSource::Options}, {}};
  const AlarmLimit ownLimit{{80, LimitSource::Drive}, {80, LimitSource::Drive}, {}};
  DriveTable t;
  t.slot.resize(1);
  t.slot[0] = drive(40, 465.76, "WDC WD5000AAKS-00V1A0", "sda", options);
  t.nvme = {drive(55, 931.51, "Samsung SSD 980 PRO 1TB", "nvme0", ownLimit)};
  TraySummary s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 55);
  EXPECT_EQ(s.color, decode::kWarmColor);  // the disk's band; the drive is 25 below its limit
  EXPECT_FALSE(alarmDue(s));

  t.nvme[0].temperature = 85;
  s = summarize(t);
  EXPECT_EQ(s.color, decode::kHotColor);
  ASSERT_TRUE(alarmDue(s));
  EXPECT_EQ(s.temperatureHint,
            " WDC WD5000AAKS-00V1A0(465.76 GB), 40C\r"
            " Samsung SSD 980 PRO 1TB(931.51 GB), 85C, over its limit of 80C");
  EXPECT_EQ(alarmText(s),
            "One of your's HDD have critical temperature - 85 C!\n"
            "Samsung SSD 980 PRO 1TB (nvme0): 85 C, alarm above 80 C");

  // An ATA disk above the options' value raises the alarm as it always did, in its yellow band;
  // with two drives over, the hottest leads.
  t.slot[0].temperature = 47;
  s = summarize(t);
  ASSERT_EQ(s.overLimit.size(), 2u);
  EXPECT_EQ(alarmText(s),
            "One of your's HDD have critical temperature - 85 C!\n"
            "Samsung SSD 980 PRO 1TB (nvme0): 85 C, alarm above 80 C\n"
            "WDC WD5000AAKS-00V1A0 (sda): 47 C, alarm above 45 C");
  t.nvme.clear();
  s = summarize(t);
  EXPECT_EQ(s.color, decode::kWarmColor);
  EXPECT_EQ(alarmText(s),
            "One of your's HDD have critical temperature - 47 C!\n"
            "WDC WD5000AAKS-00V1A0 (sda): 47 C, alarm above 45 C");
  // At the limit is not above it.
  t.slot[0].temperature = 45;
  EXPECT_FALSE(alarmDue(summarize(t)));
}

// A disk the scan could not read has a line saying why; with the last reading the window kept,
// that reading counts, so a hot disk that can no longer be read keeps the tray red and the alarm.
TEST(Summary, ADiskThatCouldNotBeReadSaysWhyAndKeepsItsLastReading) {
  const AlarmLimit options{{45, LimitSource::Options}, {45, LimitSource::Options}, {}};
  DriveTable t;
  t.slot.resize(1);
  t.slot[0] = drive(38, 1.0, "DISK A", "sda", options);
  DriveSlot busy = drive(0, 0, "", "sdb", options);
  busy.readFailure = "CHECK POWER MODE failed: Device or resource busy";
  t.unread = {busy};
  TraySummary s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 38);
  EXPECT_FALSE(alarmDue(s));
  EXPECT_EQ(s.temperatureHint,
            " DISK A(1.00 GB), 38C\r sdb, not read (CHECK POWER MODE failed: Device or resource "
            "busy)");

  // The window put the disk's last reading there.
  t.unread[0].model = "HOT DISK";
  t.unread[0].size = 931.51;
  t.unread[0].temperature = 52;
  t.unread[0].readAt = "09:58";
  s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 52);
  EXPECT_EQ(s.color, decode::kHotColor);
  ASSERT_TRUE(alarmDue(s));
  EXPECT_EQ(s.temperatureHint,
            " DISK A(1.00 GB), 38C\r HOT DISK(931.51 GB), not read (CHECK POWER MODE failed: "
            "Device or resource busy), 52C at 09:58, over its limit of 45C");
  EXPECT_EQ(alarmText(s),
            "One of your's HDD have critical temperature - 52 C!\n"
            "HOT DISK (sdb): 52 C, alarm above 45 C");

  // A slot whose thresholds could not be read keeps this scan's temperature and says why.
  t.unread.clear();
  t.slot[0].readFailure = "SMART READ THRESHOLDS failed: Input/output error";
  EXPECT_EQ(summarize(t).temperatureHint,
            " DISK A(1.00 GB), not read (SMART READ THRESHOLDS failed: Input/output error), 38C");
}

TEST(Summary, ASleepingDiskHasATooltipLineAndNothingElse) {
  DriveTable t;
  t.slot.resize(1);
  t.slot[0] = drive(38, 1.0, "DISK A");
  t.asleep = {drive(0, 232.89, "SLEEPER"), drive(0, 0, "")};
  TraySummary s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 38);
  EXPECT_EQ(s.color, decode::kWarmColor);
  EXPECT_EQ(s.temperatureHint,
            " DISK A(1.00 GB), 38C\r SLEEPER(232.89 GB), asleep\r (unknown disk), asleep");
  // Every disk asleep: no number, the cool colour, no alarm.
  t.slot.resize(0);
  t.asleep = {drive(70, 1.0, "HOT WHEN LAST SEEN")};
  s = summarize(t);
  EXPECT_EQ(s.maxTemperature, 0);
  EXPECT_EQ(s.color, decode::kCoolColor);
  EXPECT_FALSE(alarmDue(s));
  EXPECT_EQ(s.temperatureHint, " HOT WHEN LAST SEEN(1.00 GB), asleep");
}

// The tooltip's lines, split where the tray shows a line break.
std::vector<std::string> tooltipLines(const std::string& hint) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = hint.find('\r', start)) != std::string::npos; start = end + 1)
    lines.push_back(hint.substr(start, end - start));
  lines.push_back(hint.substr(start));
  return lines;
}

// With more drives than the tooltip has lines: the hottest first, a drive above its limit or
// failing never left out, and a last line counting the rest.
TEST(Summary, ManyDrivesShowTheHottestAndHowManyMore) {
  const AlarmLimit options{{45, LimitSource::Options}, {45, LimitSource::Options}, {}};
  const AlarmLimit ownLimit{{30, LimitSource::User}, {45, LimitSource::Options}, {}};
  // "D<n>" at 30 + n degrees, in the drive table's order.
  const auto disks = [&](int count) {
    std::vector<DriveSlot> slots;
    for (int n = 0; n < count; ++n)
      slots.push_back(drive(30 + n, 1.0, "D" + std::to_string(n), {}, options));
    return slots;
  };
  const auto line = [](int n) { return format(" D%d(1.00 GB), %dC", {n, 30 + n}); };
  struct Case {
    const char* what;
    DriveTable table;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  {
    Case& c = cases.emplace_back(Case{"ten lines: every one, in the table's order", {}, {}});
    c.table.slot = disks(9);
    c.table.asleep = {drive(0, 2.0, "SLEEPER")};
    for (int n = 0; n < 9; ++n) c.lines.push_back(line(n));
    c.lines.push_back(" SLEEPER(2.00 GB), asleep");
  }
  {
    Case& c = cases.emplace_back(Case{"twelve disks: the nine hottest, hottest first", {}, {}});
    c.table.slot = disks(12);
    for (int n = 11; n >= 3; --n) c.lines.push_back(line(n));
    c.lines.push_back("and 3 more");
  }
  {
    Case& c = cases.emplace_back(
        Case{"a cool failing disk and a cool one above its own limit stay in sight", {}, {}});
    c.table.slot = disks(12);
    c.table.slot[0].verdict = Verdict::Failing;
    c.table.slot[0].healthReason = "worn out";
    c.table.nvme = {drive(31, 1.0, "N", "nvme0", ownLimit)};
    for (int n = 11; n >= 5; --n) c.lines.push_back(line(n));
    c.lines.push_back(" N(1.00 GB), 31C, over its limit of 30C");
    c.lines.push_back(line(0) + ", failing: worn out");
    c.lines.push_back("and 4 more");
  }
  {
    Case& c = cases.emplace_back(Case{"sleeping disks have no temperature: they go first", {}, {}});
    c.table.slot = disks(9);
    c.table.asleep = {drive(0, 2.0, "SLEEPER A"), drive(0, 2.0, "SLEEPER B")};
    for (int n = 8; n >= 0; --n) c.lines.push_back(line(n));
    c.lines.push_back("and 2 more");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TraySummary s = summarize(c.table);
    EXPECT_EQ(tooltipLines(s.temperatureHint), c.lines);
    EXPECT_LE(c.lines.size(), kMostTooltipLines);
  }
}

}  // namespace
}  // namespace korvane

#include "Makers.h"

namespace korvane {
namespace {

TEST(Makers, WholeWordsAndModelNumbersOfTheCaption) {
  const std::pair<const char*, const char*> cases[] = {
      // The names of today's drives.
      {"WDC WD2500JS-00NCB1", "WD"},
      {"WDC WD5000AAKS-00V1A0", "WD"},
      {"WD Blue SN570 500GB", "WD"},
      {"WD_BLACK SN850X 1000GB", "WD"},
      {"wd red plus", "WD"},
      {"Samsung SSD 980 PRO 1TB", "SAMSUNG"},
      {"SAMSUNG HD103SJ", "SAMSUNG"},
      {"Seagate BarraCuda 120 SSD", "SEAGATE"},
      {"SEAGATE ST340014A", "SEAGATE"},
      {"ST3500418AS", "SEAGATE"},  // Seagate's model numbers: ST and a digit
      {"ST2000DM008-2FR102", "SEAGATE"},
      {"CT500MX500SSD1", "Crucial"},  // Crucial's: CT and a digit
      {"CT1000P3SSD8", "Crucial"},
      {"Crucial_CT256MX100SSD1", "Crucial"},
      {"KINGSTON SA400S37240G", "KINGSTON"},
      {"SanDisk SDSSDA240G", "SanDisk"},
      {"TOSHIBA DT01ACA100", "TOSHIBA"},
      {"KIOXIA-EXCERIA SSD", "KIOXIA"},
      {"HGST HTS721010A9E630", "HGST"},
      {"INTEL SSDSC2BB240G4", "Intel"},
      {"Intel Optane SSD 900P", "Intel"},
      {"Micron_1100_MTFDDAK256TBN", "Micron"},
      {"SK hynix SC311 SATA 256GB", "SK hynix"},
      {"SKHynix_HFS512GD9TNI-L2B0B", "SK hynix"},
      {"ADATA SU800", "ADATA"},
      {"TS256GSSD370S", nullptr},
      {"Transcend TS256GSSD370S", "Transcend"},
      {"Maxtor 6Y080L0", "MAXTOR"},
      {"FUJITSU MHV2080AH", "FUJITSU"},
      {"IBM-DTLA-307030", "IBM"},
      {"QUANTUM FIREBALLlct20", "QUANTUM"},
      {"SAMSUNG IBM HYBRID", "IBM"},  // the table's order, not the caption's
      // Nothing else: no maker inside another word, nor a prefix without its digit.
      {"Volumes Info", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"xxwdcxx", nullptr},
      {"WDCX", nullptr},
      {"BEST ST3500 DISK", nullptr},  // ST and digits only as the model number, the first word
      {"STEC MACH8", nullptr},
      {"ST", nullptr},
      {"STX100", nullptr},
      {"CTX500", nullptr},
      {"ACT500", nullptr},
      {"QEMU HARDDISK", nullptr},
      {"VBOX HARDDISK", nullptr},
      {"Virtual disk", nullptr},
      {"INTELLIGENT DRIVE", nullptr},
      {"HYNIXX", nullptr},
      {"Drive 3", nullptr},
  };
  for (auto [caption, name] : cases) {
    const Maker* maker = findMaker(caption);
    if (!name)
      EXPECT_EQ(maker, nullptr) << caption << " gave " << (maker ? maker->name : "");
    else
      EXPECT_EQ(maker ? maker->name : "none", name) << caption;
  }
  EXPECT_EQ(findMaker("Maxtor")->site, "https://www.seagate.com");
  for (const Maker& maker : kMakers) {
    EXPECT_FALSE(maker.name.empty());
    EXPECT_TRUE(maker.site.starts_with("https://")) << maker.name;
    // Every maker is found by each of its own words.
    for (std::string_view word : maker.words) {
      if (word.empty()) continue;
      std::string caption(word);
      if (caption.back() == '#') caption.back() = '1';
      const Maker* found = findMaker(caption + " X");
      EXPECT_EQ(found ? found->name : "none", maker.name) << word;
    }
  }
}

}  // namespace
}  // namespace korvane
