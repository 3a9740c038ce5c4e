// The drive pages as plain values: the emulated drive folders scanned, the scan's calls recorded
// and replayed into a PageBuilder, as the window builds its pages after each refresh.
#include "DrivePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "DriveLimits.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "ScanRecording.h"
#include "TempDir.h"

namespace korvane::desktop {
namespace {

namespace fs = std::filesystem;

// The path is built under KORVANE_FIXTURES_DIR, which the build must define. Each fixture is a
// folder of emulated drives under "drives".
fs::path fixture(const std::string& name) {
  return fs::path(KORVANE_FIXTURES_DIR) / "drives" / name;
}

// "13:05": the time of day of `time`, as the window's clock shows it (UTC, for the test).
std::string clockTime(std::int64_t time) {
  // "HH:MM" takes five characters and the terminator, so eight bytes leave room. The `% 24` and `%
  // 60` keep each field to two digits for any time that is not negative.
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(time / 3600 % 24),
                static_cast<int>(time / 60 % 60));
  return text;
}

// Refresh times as seconds into one day, so clockTime gives back the text the pages must show:
// 13*3600 + 5*60 = 47100 s, and 47100/3600 % 24 = 13 and 47100/60 % 60 = 5, which gives "13:05".
constexpr std::int64_t kFirstRefresh = 13 * 3600 + 5 * 60;    // 13:05
constexpr std::int64_t kSecondRefresh = 14 * 3600 + 20 * 60;  // 14:20
constexpr std::int64_t kThirdRefresh = 15 * 3600;             // 15:00

// One refresh's reading of an emulated drive folder, recorded.
struct Reading {
  // What scanDrives returned for this refresh. The tests read it to compute what each page should
  // show.
  ScanResult scan;
  // Records every call the scan made to its view, so the calls can be replayed into a PageBuilder
  // later.
  RecordedScanView view;
};

// Every call makes new drivers, a new table and a new log, so nothing carries from one refresh to
// the next. Only the DiskMemory handed to buildPages outlives a scan.
Reading scanFolder(const fs::path& folder) {
  smart::EmulatedDriver ata(folder);
  smart::EmulatedNvmeDriver nvme(folder);
  DriveTable table;
  ReportLog log;
  Reading reading;
  // The NVMe driver is passed by pointer alongside the ATA one. The scan writes its calls into
  // reading.view while its result goes into reading.scan.
  reading.scan = scanDrives(ata, reading.view, table, log, &nvme, {});
  return reading;
}

// What one replay left in the builder: the pages, plus the messages, open error and self-test flag
// the window reads beside them.
struct Built {
  std::vector<DrivePage> pages;
  std::vector<std::string> messages;
  std::optional<int> openError;
  bool selfTestRunning = false;
};

// Self-test offering and page names are set before the recorded calls are replayed, the same order
// the window uses after a refresh.
Built buildPages(const Reading& reading, DiskMemory& memory, std::int64_t now,
                 bool offerTests = false) {
  PageBuilder builder(memory, now, clockTime);
  builder.offerSelfTests(offerTests);
  builder.namePages(reading.view.pageIdentities());
  reading.view.replay(builder);
  // A braced list is evaluated left to right, so takePages runs first. The messages, error and
  // running flag are read after the pages have been taken out.
  return {builder.takePages(), builder.messages(), builder.openError(), builder.selfTestRunning()};
}

// A fixture folder copied where a test may add marker files to its devices.
struct DriveFolder {
  // Each DriveFolder gets its own temporary directory, so marker files added by one test never
  // reach the shared fixtures.
  test::TempDir dir;
  explicit DriveFolder(const std::string& name) {
    // Copying recursively into the existing temporary directory copies the fixture's contents into
    // it, so the device folders sit directly under dir.path().
    fs::copy(fixture(name), dir.path(), fs::copy_options::recursive);
  }
  // Writes a marker file into the folder named by the device number. Content defaults to empty, so
  // the file exists but holds nothing. The tests use the markers "standby", "bridge" and
  // "fails-with".
  void mark(int device, const std::string& marker, const std::string& content = {}) {
    std::ofstream(dir.path() / std::to_string(device) / marker) << content;
  }
  void unmark(int device, const std::string& marker) {
    fs::remove(dir.path() / std::to_string(device) / marker);
  }
};

// Linear search for the first ATA record on the given scan page. Returns nullptr when no record
// has that page.
const DeviceRecord* deviceOnPage(const ScanResult& scan, int page) {
  for (const DeviceRecord& device : scan.devices)
    if (device.page == page) return &device;
  return nullptr;
}
// The same search over the NVMe records.
const NvmeRecord* nvmeOnPage(const ScanResult& scan, int page) {
  for (const NvmeRecord& drive : scan.nvme)
    if (drive.page == page) return &drive;
  return nullptr;
}

// True when `head` is a prefix of `rows`, so a page may add rows after the decoded list. An empty
// head always matches.
bool startsWith(const std::vector<decode::ListRow>& rows,
                const std::vector<decode::ListRow>& head) {
  return rows.size() >= head.size() && std::equal(head.begin(), head.end(), rows.begin());
}

// One drive page to check. `celsius` and `verdict` are empty where the page should show no
// temperature or no health line, and `limit` says whether a limit line is expected.
struct PageCase {
  const char* folder;
  int page;
  bool nvme;
  std::optional<int> celsius;
  std::optional<Verdict> verdict;  // none: no health line
  bool limit;
  const char* shows;
};

// Gives GoogleTest a short label for a failing case, the folder and page number, instead of a byte
// dump of the struct.
void PrintTo(const PageCase& c, std::ostream* out) {
  *out << c.folder << " page " << c.page;
}

class ReadDrivePage : public ::testing::TestWithParam<PageCase> {};

TEST_P(ReadDrivePage, ShowsTheDriveItsScanPageNumberNames) {
  const PageCase& c = GetParam();
  SCOPED_TRACE(c.shows);
  const Reading reading = scanFolder(fixture(c.folder));
  DiskMemory memory;
  const Built built = buildPages(reading, memory, kFirstRefresh);
  // Checked before indexing, so a short page list fails the test instead of reading past the
  // vector.
  ASSERT_LT(static_cast<std::size_t>(c.page), built.pages.size());
  const DrivePage& page = built.pages[static_cast<std::size_t>(c.page)];
  EXPECT_EQ(page.scanPage, c.page);
  EXPECT_EQ(page.nvme, c.nvme);

  std::optional<DriveIdentity> identity;
  // NVMe pages are checked against the NVMe decoders, and the page's device is the record's
  // controller. ATA pages are checked against the identify and attribute decoders.
  if (c.nvme) {
    const NvmeRecord* drive = nvmeOnPage(reading.scan, c.page);
    ASSERT_NE(drive, nullptr);
    identity = driveIdentity(*drive);
    EXPECT_EQ(page.device, drive->controller);
    EXPECT_EQ(page.caption, decode::nvmeCaption(*drive));
    EXPECT_EQ(page.labels, decode::nvmeLabels(*drive));
    EXPECT_TRUE(startsWith(page.rows, decode::nvmeHealthRows(*drive)));
  } else {
    const DeviceRecord* device = deviceOnPage(reading.scan, c.page);
    ASSERT_NE(device, nullptr);
    // An ATA page in this table always has an identify block. The optical drive is a case without
    // attributes, not without identify.
    ASSERT_TRUE(device->identify);
    identity = driveIdentity(*device);
    EXPECT_EQ(page.caption, decode::identifyCaption(*device->identify));
    EXPECT_EQ(page.labels, decode::identifyLabels(*device->identify));
    // `hasList` follows whether the scan read attributes. The rows only have to begin with the
    // decoded attributes.
    EXPECT_EQ(page.hasList, device->attributes.has_value());
    if (device->attributes) {
      EXPECT_TRUE(startsWith(page.rows, decode::attributeRows(*device->attributes)));
    }
  }
  EXPECT_EQ(page.identity, identity);
  // A page with no identity has an empty key, so no stored settings attach to it.
  EXPECT_EQ(page.key, identity ? settings::driveKey(*identity) : std::string());
  ASSERT_EQ(page.temperature.has_value(), c.celsius.has_value());
  if (c.celsius) {
    EXPECT_EQ(page.temperature->celsius, *c.celsius);
    EXPECT_FALSE(page.temperature->old);
  }
  ASSERT_EQ(page.health.has_value(), c.verdict.has_value());
  if (c.verdict) {
    EXPECT_EQ(page.health->verdict, *c.verdict);
  }
  ASSERT_EQ(page.limit.has_value(), c.limit);
  if (c.limit) {
    // Only a drive with an identity can hold a limit of its own, so Change is offered just then.
    EXPECT_EQ(page.limit->offersChange, identity.has_value());
  }
  // The streamed text is only evaluated when the expectation fails, that is when lines is not
  // empty, so front() is valid there.
  EXPECT_TRUE(page.lines.empty()) << page.lines.front().text;
  EXPECT_FALSE(page.listGreyed);
}

// In "nvme-and-ata" the ATA disks take pages 0 and 1 and the NVMe drives follow as 2 and 3. Page
// numbers come from the scan, not from the order of record types.
INSTANTIATE_TEST_SUITE_P(
    EmulatedDrives, ReadDrivePage,
    ::testing::Values(
        PageCase{"one-disk", 0, false, 36, Verdict::Good, true,
                 "an ATA disk: its identity, attributes, temperature, limit and verdict"},
        PageCase{"nvme-and-ata", 1, false, 41, Verdict::Good, true,
                 "the second disk's page is the second disk's, not the first's"},
        PageCase{"nvme-and-ata", 2, true, 36, Verdict::Good, true,
                 "an NVMe drive: its own labels and health list, after the ATA disks"},
        PageCase{"nvme-and-ata", 3, true, 58, Verdict::Failing, true,
                 "a failing NVMe drive is judged failing on its page"},
        PageCase{"ata-failing", 0, false, 35, Verdict::Failing, true,
                 "a disk whose own self-check fails, with healthy attributes"},
        PageCase{"mixed", 1, false, std::nullopt, std::nullopt, false,
                 "an optical drive: identity only, no list, limit or verdict"}),
    [](const ::testing::TestParamInfo<PageCase>& info) {
      // GoogleTest names allow only letters, digits and underscores: "nvme-and-ata" page 2 becomes
      // "nvme_and_ata_page2".
      std::string name = std::string(info.param.folder) + "_page" + std::to_string(info.param.page);
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// Page 3 of "nvme-and-ata" is the failing NVMe drive from the parameterised cases.
TEST(DrivePagesTest, AFailingDrivesHealthLineGivesItsGravestReasonAndAllInTheTooltip) {
  const Reading reading = scanFolder(fixture("nvme-and-ata"));
  DiskMemory memory;
  const Built built = buildPages(reading, memory, kFirstRefresh);
  ASSERT_EQ(built.pages.size(), 4u);
  const HealthLine& line = *built.pages[3].health;
  EXPECT_EQ(line.title, "Failing");
  EXPECT_EQ(line.heat, decode::Heat::Hot);
  // An empty readAt means the verdict is on this refresh's own reading.
  EXPECT_TRUE(line.readAt.empty());
  // Several reasons: the first after the dash, all of them a line each in the tooltip.
  const std::size_t firstBreak = line.tooltip.find('\n');
  ASSERT_NE(firstBreak, std::string::npos);
  // The line's detail is an em dash followed by the tooltip's first line, that is the first
  // reason.
  EXPECT_EQ(line.detail, " \u2014 " + line.tooltip.substr(0, firstBreak));
}

// The expected HealthLine fields in order: verdict, title, readAt, detail, tooltip and heat.
TEST(DrivePagesTest, HealthLineWords) {
  struct Case {
    Assessment assessment;
    std::string readAt;
    HealthLine expected;
    const char* shows;
  };
  // `passed` has a self-check result. `nvmeGood` leaves it unset, as an NVMe drive has none, so
  // its detail is empty.
  Assessment passed;
  passed.verdict = Verdict::Good;
  passed.selfCheck = smart::SelfCheck::Passed;
  Assessment nvmeGood;
  nvmeGood.verdict = Verdict::Good;
  Assessment warning;
  warning.verdict = Verdict::Warning;
  // The order of the reasons matters: the first one goes on the line after the dash.
  warning.reasons = {"8 sectors wait to be remapped", "The last self-test failed"};
  const std::string kNothing = "Nothing the drive reports points to a fault.";
  const Case cases[] = {
      {passed,
       "",
       {Verdict::Good, "Good", "", " \u2014 its own self-check passed", kNothing,
        decode::Heat::Cool},
       "no reason: the drive's own passed self-check is said"},
      {nvmeGood,
       "",
       {Verdict::Good, "Good", "", "", kNothing, decode::Heat::Cool},
       "no reason and no self-check (NVMe): the title alone"},
      {warning,
       "",
       {Verdict::Warning, "Warning", "", " \u2014 8 sectors wait to be remapped",
        "8 sectors wait to be remapped\nThe last self-test failed", decode::Heat::Warm},
       "the gravest reason on the line, every reason in the tooltip, amber"},
      {passed,
       "13:05",
       {Verdict::Good, "Good", "13:05", " (last reading, 13:05) \u2014 its own self-check passed",
        kNothing, decode::Heat::Cool},
       "a verdict on an older reading says when it was read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    EXPECT_EQ(healthLine(c.assessment, c.readAt), c.expected);
  }
}

// The same folder is scanned three times. It is awake at 13:05, then marked "standby" for 14:20
// and 15:00, while one DiskMemory remembers each scan.
TEST(DrivePagesTest, ASleepingDiskShowsWhenItFellAsleepAndItsLastAwakeReadingGreyed) {
  DriveFolder drives("one-disk");
  DiskMemory memory;
  const Reading awake = scanFolder(drives.dir.path());
  // The awake scan is remembered before the sleeping refreshes, so they have a last awake reading
  // to grey.
  memory.remember(awake.scan, kFirstRefresh);
  const std::vector<DrivePage> awakePages = buildPages(awake, memory, kFirstRefresh).pages;
  ASSERT_EQ(awakePages.size(), 1u);

  drives.mark(0, "standby");
  // Each page is built before its scan is remembered. At 15:00 the memory still holds 14:20 as the
  // first sleeping refresh, so both pages say "since 14:20".
  for (const std::int64_t now : {kSecondRefresh, kThirdRefresh}) {
    const Reading asleep = scanFolder(drives.dir.path());
    const std::vector<DrivePage> pages = buildPages(asleep, memory, now).pages;
    memory.remember(asleep.scan, now);
    ASSERT_EQ(pages.size(), 1u);
    const DrivePage& page = pages[0];
    // Still the same drive: its identity is had without waking it.
    EXPECT_EQ(page.caption, awakePages[0].caption);
    EXPECT_EQ(page.key, awakePages[0].key);
    EXPECT_EQ(page.device, "sda");
    // Since the first refresh that found it asleep, however many follow.
    ASSERT_EQ(page.lines.size(), 1u);
    EXPECT_EQ(page.lines[0],
              (PageLine{"Asleep since 14:20 \u2014 SMART data not read, so as not to wake the "
                        "disk\nLast read while awake at 13:05:",
                        LineTone::Asleep}));
    // The rows are exactly the awake reading's attributes, shown greyed, not a fresh list.
    EXPECT_EQ(page.rows, decode::attributeRows(*awake.scan.devices[0].attributes));
    EXPECT_TRUE(page.listGreyed);
    ASSERT_TRUE(page.temperature);
    EXPECT_TRUE(page.temperature->old);
    EXPECT_EQ(page.temperature->celsius, 36);
    EXPECT_EQ(page.temperature->label.text, "Last reading, 13:05: 36 C");
    EXPECT_EQ(page.temperature->label.top, awakePages[0].temperature->label.top);
    ASSERT_TRUE(page.health);
    EXPECT_EQ(page.health->readAt, "13:05");
    // The health detail is the awake page's detail with the reading time put in front of it.
    EXPECT_EQ(page.health->detail, " (last reading, 13:05)" + awakePages[0].health->detail);
    ASSERT_TRUE(page.limit);
  }
}

// Each case starts from a new folder and an empty DiskMemory, so the disk is asleep on its very
// first refresh.
TEST(DrivePagesTest, ASleepingDiskNeverSeenAwakeSaysOnlyThatItSleeps) {
  struct Case {
    bool bridge;
    const char* caption;  // empty: the disk's model
    const char* shows;
  };
  const Case cases[] = {
      {false, "", "the kernel's copy of its identity names it"},
      {true, "Drive 0", "behind a USB bridge nothing names it but its number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    DriveFolder drives("one-disk");
    drives.mark(0, "standby");
    if (c.bridge) drives.mark(0, "bridge");
    DiskMemory memory;
    const Reading reading = scanFolder(drives.dir.path());
    const std::vector<DrivePage> pages = buildPages(reading, memory, kSecondRefresh).pages;
    ASSERT_EQ(pages.size(), 1u);
    const DrivePage& page = pages[0];
    // An empty caption string stands for "expect the identify caption". `*c.caption` is false only
    // when the first character is the terminator.
    if (*c.caption) {
      EXPECT_EQ(page.caption, c.caption);
    } else {
      EXPECT_EQ(page.caption, decode::identifyCaption(*reading.scan.devices[0].identify));
    }
    // Behind a bridge the disk has no labels. Without one, the kernel's identity still gives them.
    EXPECT_EQ(page.labels.empty(), c.bridge);
    EXPECT_EQ(page.lines,
              (std::vector<PageLine>{
                  {"Asleep since 14:20 \u2014 SMART data not read, so as not to wake the disk",
                   LineTone::Asleep}}));
    EXPECT_FALSE(page.hasList);
    EXPECT_TRUE(page.rows.empty());
    EXPECT_FALSE(page.temperature);
    EXPECT_FALSE(page.health);
    // A limit line is still shown although no reading exists.
    EXPECT_TRUE(page.limit);
  }
}

TEST(DrivePagesTest, ADiskThatCouldNotBeReadSaysWhyWithItsLastReadingWhenThereIsOne) {
  DriveFolder drives("one-disk");
  DiskMemory memory;
  const Reading awake = scanFolder(drives.dir.path());
  const std::vector<DrivePage> awakePages = buildPages(awake, memory, kFirstRefresh).pages;

  // The marker's content, "EIO", is the error the emulated read fails with.
  drives.mark(0, "fails-with", "EIO");
  // Never read this session: known only by its number.
  {
    const Reading failed = scanFolder(drives.dir.path());
    ASSERT_TRUE(failed.scan.devices[0].readFailure);
    const std::vector<DrivePage> pages = buildPages(failed, memory, kSecondRefresh).pages;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].caption, "Drive 0");
    EXPECT_EQ(pages[0].lines,
              (std::vector<PageLine>{
                  {"Not read at 14:20 \u2014 " + describe(*failed.scan.devices[0].readFailure),
                   LineTone::NotRead}}));
    EXPECT_FALSE(pages[0].hasList);
    EXPECT_FALSE(pages[0].temperature);
    ASSERT_TRUE(pages[0].limit);
    EXPECT_FALSE(pages[0].limit->offersChange);
    EXPECT_EQ(pages[0].limit->caption, "Drive 0");
  }
  // Read awake earlier: its identity and that reading, greyed.
  memory.remember(awake.scan, kFirstRefresh);
  const Reading failed = scanFolder(drives.dir.path());
  const std::vector<DrivePage> pages = buildPages(failed, memory, kSecondRefresh).pages;
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].caption, awakePages[0].caption);
  EXPECT_EQ(pages[0].labels, awakePages[0].labels);
  EXPECT_EQ(pages[0].lines,
            (std::vector<PageLine>{{"Not read at 14:20 \u2014 " +
                                        describe(*failed.scan.devices[0].readFailure) +
                                        "\nLast read at 13:05:",
                                    LineTone::NotRead}}));
  EXPECT_EQ(pages[0].rows, awakePages[0].rows);
  EXPECT_TRUE(pages[0].listGreyed);
  ASSERT_TRUE(pages[0].temperature);
  EXPECT_TRUE(pages[0].temperature->old);
  EXPECT_EQ(pages[0].temperature->label.text, "Last reading, 13:05: 36 C");
}

// The builder is driven by hand here. Attributes come first on a page, then a read failure for the
// same page.
TEST(DrivePagesTest, AReadFailureAfterTheAttributesCameGoesAboveThem) {
  DiskMemory memory;
  PageBuilder builder(memory, kSecondRefresh, clockTime);
  decode::AttributeTable table;
  table.temperature = 40;
  DeviceRecord device;
  device.device = 2;
  device.name = "sdc";
  device.attributes = table;
  device.readFailure = ReadFailure{"SMART RETURN STATUS", 110};
  const int page = builder.createPage();
  builder.showSmartAttributes(page, table, 2);
  builder.showReadFailure(page, device);
  const DrivePage& shown = builder.pages().at(0);
  // No identify was shown for this page, so its caption is built from device number 2.
  EXPECT_EQ(shown.caption, "Drive 2");
  EXPECT_EQ(shown.device, "sdc");
  // Because this refresh's attributes are on show, the failure takes the Problem tone, not
  // NotRead. The list stays live and the temperature is not old.
  EXPECT_EQ(shown.lines,
            (std::vector<PageLine>{
                {"Not read at 14:20 \u2014 " + describe(*device.readFailure), LineTone::Problem}}));
  EXPECT_FALSE(shown.listGreyed);
  ASSERT_TRUE(shown.temperature);
  EXPECT_FALSE(shown.temperature->old);
}

// The window's own scan view goes on from the pages on show: a call changes only the page it
// names, and a new page is numbered after them.
TEST(DrivePagesTest, ABuilderGoesOnFromThePagesBuiltBefore) {
  const Reading reading = scanFolder(fixture("nvme-self-tests"));
  DiskMemory memory;
  const Built built = buildPages(reading, memory, kFirstRefresh);
  ASSERT_EQ(built.pages.size(), 2u);
  PageBuilder builder(memory, kSecondRefresh, clockTime);
  // The new builder starts from the two pages already built. The calls after this line edit them
  // in place or add new ones.
  builder.continueFrom(built.pages);
  DeviceRecord device;
  // A record holding only a read failure is enough. Page 1 is named by the call's page argument.
  device.readFailure = ReadFailure{"SMART RETURN STATUS", 110};
  builder.showReadFailure(1, device);
  ASSERT_EQ(builder.pages().size(), 2u);
  EXPECT_EQ(builder.pages()[0], built.pages[0]);
  // Page 0 is untouched. Page 1 gains exactly one line and keeps its rows.
  EXPECT_EQ(builder.pages()[1].lines.size(), built.pages[1].lines.size() + 1);
  EXPECT_EQ(builder.pages()[1].rows, built.pages[1].rows);
  // A new page takes the next number after those already shown, here 2.
  EXPECT_EQ(builder.createPage(), 2);
  EXPECT_EQ(builder.pages().back().scanPage, 2);
}

// The value offered for adoption is the maker's recommended maximum when given, otherwise the
// maker's limit. Nothing is offered when the limit is already the user's own or the drive has no
// identity.
TEST(DrivePagesTest, LimitLineOffers) {
  const DriveIdentity disk{"ata", "WDC WD40EFRX", "WD-1", ""};
  const TemperatureLimit options{45, LimitSource::Options};
  struct Case {
    std::optional<DriveIdentity> identity;
    TemperatureLimit limit;
    MakerLimits maker;
    std::string makerText;
    std::optional<int> adoptable;
    const char* shows;
  };
  const Case cases[] = {
      {disk, options, {}, "", std::nullopt, "no maker's figures: the limit and Change alone"},
      {disk,
       options,
       {55, 60},
       "The maker recommends at most 55 \u00B0C (limit 60 \u00B0C)",
       55,
       "both figures: the recommended maximum is the one offered"},
      {disk,
       options,
       {std::nullopt, 60},
       "The maker's limit is 60 \u00B0C",
       60,
       "the limit alone is offered when nothing is recommended"},
      {disk,
       {55, LimitSource::User},
       {55, 60},
       "The maker recommends at most 55 \u00B0C (limit 60 \u00B0C)",
       std::nullopt,
       "already the user's own value: nothing to adopt"},
      {std::nullopt,
       options,
       {55, 60},
       "The maker recommends at most 55 \u00B0C (limit 60 \u00B0C)",
       std::nullopt,
       "a drive that cannot be told from another keeps no value of its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    // The alarm is built from the drive's limit, the options' default and the maker's figures. The
    // line carries it unchanged.
    const AlarmLimit alarm{c.limit, options, c.maker};
    const LimitLine line = limitLine(c.identity, alarm, "Drive 3");
    EXPECT_EQ(line.identity, c.identity);
    EXPECT_EQ(line.alarm, alarm);
    // With an identity the caption is model and serial. Without one it is the caption passed in.
    EXPECT_EQ(line.caption, c.identity ? "WDC WD40EFRX (WD-1)" : "Drive 3");
    EXPECT_EQ(line.text, limitCaption(c.limit));
    EXPECT_EQ(line.offersChange, c.identity.has_value());
    EXPECT_EQ(line.makerText, c.makerText);
    EXPECT_EQ(line.adoptable, c.adoptable);
  }
}

// In the "nvme-limits" fixture the first drive reports the maker's figures 60 and 70, so 60 is
// offered. The second reports none, so it has no maker text.
TEST(DrivePagesTest, TheMakersFiguresTheKernelReportsAreOfferedOnTheDisksPage) {
  const Reading reading = scanFolder(fixture("nvme-limits"));
  DiskMemory memory;
  const std::vector<DrivePage> pages = buildPages(reading, memory, kFirstRefresh).pages;
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_TRUE(pages[0].limit);
  EXPECT_EQ(pages[0].limit->makerText,
            "The maker recommends at most 60 \u00B0C (limit 70 \u00B0C)");
  EXPECT_EQ(pages[0].limit->adoptable, 60);
  EXPECT_EQ(pages[0].limit->caption, driveCaption(*pages[0].identity));
  ASSERT_TRUE(pages[1].limit);
  EXPECT_TRUE(pages[1].limit->makerText.empty());
}

// The expected SelfTestLine fields in order: three start flags, three tooltips, running, done
// percent, progress text and abort.
TEST(DrivePagesTest, SelfTestLine) {
  decode::SelfTestSummary all;
  all.supported = {"short", "extended", "conveyance", "abort"};
  all.shortMinutes = 2;
  all.extendedMinutes = 95;
  decode::SelfTestSummary running = all;
  // A default progress with 70% left. The line shows 100 - 70 = 30 done.
  running.running = decode::SelfTestProgress{};
  running.running->remainingPercent = 70;
  decode::SelfTestSummary runningWithoutAbort = running;
  runningWithoutAbort.supported = {"short"};
  decode::SelfTestSummary abortOnly;
  abortOnly.supported = {"abort"};
  // Conveyance is offered with no duration, so its tooltip says the drive gives no estimate.
  const std::string noEstimate = "The drive gives no estimate of its length.";
  struct Case {
    decode::SelfTestSummary tests;
    std::optional<SelfTestLine> expected;
    const char* shows;
  };
  const Case cases[] = {
      {all,
       SelfTestLine{true, true, true,
                    "The drive's own estimate: " + decode::durationEstimateText(2) + ".",
                    "The drive's own estimate: " + decode::durationEstimateText(95) + ".",
                    noEstimate, false, 0, "", false},
       "each test offered, its estimate in the tooltip or that there is none"},
      {running,
       SelfTestLine{false, false, false, "", "", "", true, 30,
                    decode::progressText(*running.running), true},
       "while a test runs: no start, its progress and its abort"},
      {runningWithoutAbort,
       SelfTestLine{false, false, false, "", "", "", true, 30,
                    decode::progressText(*running.running), false},
       "no abort button where the drive offers none"},
      {abortOnly, std::nullopt, "nothing to start and nothing running: no line"},
      {{}, std::nullopt, "a drive that says nothing of tests: no line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    EXPECT_EQ(selfTestLine(c.tests), c.expected);
  }
}

TEST(DrivePagesTest, TheSelfTestLineIsOfferedOnlyWhereTestsCanBeStarted) {
  // One scan is replayed twice, once with tests offered and once without. Each run gets a new
  // memory.
  const Reading reading = scanFolder(fixture("nvme-self-tests"));
  for (const bool offer : {true, false}) {
    SCOPED_TRACE(offer ? "tests can be started" : "tests cannot be started");
    DiskMemory memory;
    const Built built = buildPages(reading, memory, kFirstRefresh, offer);
    ASSERT_EQ(built.pages.size(), 2u);
    // nvme0 runs a short test, 40% done: the timer follows it either way.
    EXPECT_TRUE(built.selfTestRunning);
    const DrivePage& runs = built.pages[0];
    const NvmeRecord& drive = *nvmeOnPage(reading.scan, 0);
    ASSERT_TRUE(drive.logs);
    // The logs' rows follow the health list.
    const auto health = decode::nvmeHealthRows(drive);
    const auto logs = driveLogRows(*drive.logs);
    // The rows are exactly the health rows followed by the log rows, with nothing between or
    // after.
    ASSERT_EQ(runs.rows.size(), health.size() + logs.size());
    EXPECT_TRUE(std::equal(logs.begin(), logs.end(), runs.rows.begin() + health.size()));
    EXPECT_EQ(runs.selfTests.has_value(), offer);
    EXPECT_EQ(runs.testsOnShow.has_value(), offer);
    // Without an offer there is no self-test line to inspect, so the remaining checks are skipped.
    if (!offer) continue;
    EXPECT_TRUE(runs.selfTests->running);
    EXPECT_EQ(runs.selfTests->donePercent, 40);
    // While a test runs, no start is offered.
    EXPECT_FALSE(runs.selfTests->shortTest);
    // nvme1 runs none: the starts it offers.
    ASSERT_TRUE(built.pages[1].selfTests);
    EXPECT_FALSE(built.pages[1].selfTests->running);
    EXPECT_TRUE(built.pages[1].selfTests->shortTest);
    EXPECT_TRUE(built.pages[1].selfTests->extendedTest);
  }
}

// driveLogRows places a "Tests offered" row straight after the first self-test row and adds
// nothing else.
TEST(DrivePagesTest, DriveLogRowsSayWhatTestsAreOfferedRightBelowTheHeading) {
  struct Case {
    std::vector<std::string> supported;
    std::optional<int> shortMinutes, extendedMinutes;
    std::string offered;
    const char* shows;
  };
  // Abort is not listed as a test. Extended has no minutes, so it is named without an estimate.
  const Case cases[] = {
      {{"short", "extended", "abort"},
       2,
       std::nullopt,
       "short, " + decode::durationEstimateText(2) + "; extended",
       "each test with its estimate where the drive gives one; abort is no test"},
      {{}, std::nullopt, std::nullopt, "none", "a drive offering no test says so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    DriveLogs logs;
    logs.selfTests.supported = c.supported;
    logs.selfTests.shortMinutes = c.shortMinutes;
    logs.selfTests.extendedMinutes = c.extendedMinutes;
    const auto rows = driveLogRows(logs);
    const auto heading = decode::selfTestRows(logs.selfTests);
    ASSERT_EQ(rows.size(), heading.size() + 1);
    EXPECT_EQ(rows[0], heading[0]);
    EXPECT_EQ(rows[1].caption, "Tests offered");
    EXPECT_EQ(rows[1].value, c.offered);
  }
}

TEST(DrivePagesTest, WhenTheDisksCannotBeAskedTheErrorAndItsMessageAreKept) {
  smart::EmulatedDriver missing(fixture("no-such-folder"));
  RecordedScanView view;
  DriveTable table;
  ReportLog log;
  // The call leaves the NVMe driver and options at their defaults. A folder that does not exist
  // makes opening the ATA disks fail.
  scanDrives(missing, view, table, log);
  DiskMemory memory;
  PageBuilder builder(memory, kFirstRefresh, clockTime);
  view.replay(builder);
  // Replaying the failed scan makes no pages. It keeps the error code and one message built from
  // that code's system text.
  EXPECT_TRUE(builder.pages().empty());
  ASSERT_TRUE(builder.openError());
  EXPECT_EQ(builder.messages(),
            std::vector<std::string>{"The ATA disks could not be read (" +
                                     systemErrorMessage(*builder.openError()) + ")"});
}

TEST(DrivePagesTest, DriveCaptionNamesWhatTellsTheDriveFromAnotherOfItsModel) {
  // The serial is added in parentheses only when it is not empty.
  EXPECT_EQ(driveCaption({"ata", "ST4000VN008", "ZDH1", ""}), "ST4000VN008 (ZDH1)");
  EXPECT_EQ(driveCaption({"ata", "ST4000VN008", "", ""}), "ST4000VN008");
}

}  // namespace
}  // namespace korvane::desktop
