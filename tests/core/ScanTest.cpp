#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "HealthNotices.h"
#include "Scan.h"
#include "Sectors.h"
#include "Summary.h"
#include "TempDir.h"

namespace korvane {
namespace {

using smart::EmulatedCall;

// Records what the scan asks of the window.
struct RecordingView : ScanView {
  std::vector<std::string> messages;
  std::vector<std::string> events;
  int pages = 0;
  void showMessage(const std::string& text) override { messages.push_back(text); }
  int createPage() override {
    events.push_back("page " + std::to_string(pages));
    return pages++;
  }
  void showIdentifyData(int page, const decode::IdentifyData& id) override {
    events.push_back("identify " + std::to_string(page) + " " + decode::trim(id.model));
  }
  void showSmartAttributes(int page, const decode::AttributeTable& t, int drive) override {
    events.push_back("attributes " + std::to_string(page) + " drive " + std::to_string(drive) +
                     " entries " + std::to_string(t.entries.size()));
  }
  void showNvmeDrive(int page, const decode::NvmeDrive& drive) override {
    events.push_back("nvme " + std::to_string(page) + " " + drive.controller + " " + drive.model);
  }
  void showAsleep(int page, const DeviceRecord& device) override {
    events.push_back("asleep " + std::to_string(page) + " drive " + std::to_string(device.device));
  }
  void showReadFailure(int page, const DeviceRecord& device) override {
    events.push_back("read failure " + std::to_string(page) + " drive " +
                     std::to_string(device.device) + ": " + describe(*device.readFailure));
  }
  // "page 1: 80 drive (Samsung SSD 980 PRO 1TB)"
  std::vector<std::string> limits;
  void showTemperatureLimit(int page, const std::optional<DriveIdentity>& identity,
                            const AlarmLimit& alarm) override {
    limits.push_back("page " + std::to_string(page) + ": " + std::to_string(alarm.limit.celsius) +
                     " " + std::string(limitSourceName(alarm.limit.source)) + " (" +
                     (identity ? identity->model : "no identity") + ")");
  }
};

// A compact trace of the channel calls: "open", "version", "enable 0", "identify EC 0", ...
std::vector<std::string> trace(const std::vector<EmulatedCall>& calls) {
  std::vector<std::string> out;
  for (const EmulatedCall& c : calls) {
    const auto& r = c.request.irDriveRegs;
    std::string s;
    if (c.kind == EmulatedCall::Kind::Open)
      s = "open";
    else if (c.kind == EmulatedCall::Kind::Close)
      s = "close";
    else if (c.controlCode == smart::SMART_GET_VERSION)
      s = "version";
    else if (r.bCommandReg == smart::ATA_CHECK_POWER_MODE)
      s = "power " + std::to_string(c.request.bDriveNumber);
    else if (r.bCommandReg != smart::SMART_CMD)
      s = std::string(r.bCommandReg == 0xEC ? "identify EC " : "identify A1 ") +
          std::to_string(c.request.bDriveNumber);
    else if (r.bFeaturesReg == smart::ENABLE_SMART)
      s = "enable " + std::to_string(c.request.bDriveNumber);
    else if (r.bFeaturesReg == smart::READ_ATTRIBUTES)
      s = "attributes " + std::to_string(c.request.bDriveNumber);
    else if (r.bFeaturesReg == smart::RETURN_SMART_STATUS)
      s = "selfcheck " + std::to_string(c.request.bDriveNumber);
    else
      s = "thresholds " + std::to_string(c.request.bDriveNumber);
    out.push_back(s + (c.ok ? "" : " failed"));
  }
  return out;
}

struct ScanFixture : ::testing::Test {
  test::TempDir dir;
  smart::EmulatedDriver driver{dir.path()};
  RecordingView view;
  DriveTable table;
  ReportLog log;

  ScanResult run(bool capture = true) {
    log.capturing = capture;
    log.lines.emplace();
    return scanDrives(driver, view, table, log);
  }
};

TEST_F(ScanFixture, DiskAtapiAndDiskWithoutSmart) {
  // Device 0: a SMART disk at 38 C. Device 1: an ATAPI drive. Device 2: a disk without SMART.
  test::writeDevice(dir.path(), 0, test::smartDisk("WDC WD2500JS", 38));
  test::IdentifyFields cd;
  cd.model = "TEST DVD-ROM";
  test::writeDevice(dir.path(), 1, {test::makeIdentify(cd), {}, {}, true});
  test::IdentifyFields nosmart;
  nosmart.model = "OLD DISK";
  test::writeDevice(dir.path(), 2, {test::makeIdentify(nosmart), {}, {}, false});

  const ScanResult result = run();

  EXPECT_EQ(
      trace(driver.calls()),
      (std::vector<std::string>{"open", "version", "power 0", "enable 0", "identify EC 0",
                                "attributes 0", "thresholds 0", "selfcheck 0", "identify A1 1",
                                "power 2", "enable 2 failed", "identify EC 2", "close"}));
  EXPECT_EQ(driver.openHandles(), 0);
  EXPECT_EQ(view.events,
            (std::vector<std::string>{"page 0", "identify 0 WDC WD2500JS",
                                      "attributes 0 drive 0 entries 5", "page 1",
                                      "identify 1 TEST DVD-ROM", "page 2", "identify 2 OLD DISK"}));
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(table.driveCount(), 1);
  // The ATAPI drive and the disk without SMART own no slot: slot 1 stays the SMART disk's.
  EXPECT_EQ(table.slot[0].model, "WDC WD2500JS");
  EXPECT_EQ(table.slot[0].temperature, 38);
  ASSERT_EQ(result.devices.size(), 3u);
  EXPECT_TRUE(result.devices[1].atapi);
  EXPECT_FALSE(result.devices[2].smartEnabled);

  const auto& lines = *log.lines;
  ASSERT_GE(lines.size(), 24u);
  const std::vector<std::string> head(lines.begin(), lines.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::string>{
                      "SMART Version 1 Rev 1", "SMART Enabled on Drive: 0",
                      "Cylinders: 16383, Heads: 16, Sectors per Track: 63",
                      "Model number: WDC WD2500JS                            ",
                      "Firmware rev: FW1.0   ", "Serial number: SN0001              "}));
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "Data for Drive Number0");
  // 5 attribute lines follow the 4 header lines, and the disk's limit and health; then the ATAPI
  // drive's 4 identify lines and an empty line (no limit: it has no temperature, nor health
  // data), then the failed enable's two lines, and the disk without SMART ends with its limit all
  // the same, and no health line: nothing could be judged.
  EXPECT_EQ(lines[16], "Alarm above: 45 C (the critical temperature in Options)");
  EXPECT_EQ(lines[17], "Health: Good (self-check passed)");
  EXPECT_EQ(lines[19], "Model number: TEST DVD-ROM                            ");
  EXPECT_EQ(lines[22], "");
  EXPECT_EQ(lines[23], "SMART Enable Command Failed, Drive: 2.");
  EXPECT_EQ(lines[24], "DriverStatus: bDriverError=0x1, bIDEStatus=0x51");
  EXPECT_EQ(lines[25], "Cylinders: 16383, Heads: 16, Sectors per Track: 63");
  EXPECT_EQ(lines[29], "");
  EXPECT_EQ(lines.back(), "Alarm above: 45 C (the critical temperature in Options)");
  EXPECT_EQ(lines.size(), 31u);
}

TEST_F(ScanFixture, MissingFolderGivesOneMessageAndNoPages) {
  smart::EmulatedDriver missing(dir.path() / "nowhere");
  const ScanResult r = scanDrives(missing, view, table, log);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(view.messages, std::vector<std::string>{"No such file or directory"});
  EXPECT_EQ(view.pages, 0);
  EXPECT_EQ(table.driveCount(), 0);
}

TEST_F(ScanFixture, DeviceMapBitsCountOnlyWithPresence) {
  // Bit 5 (device 1 ATAPI) without bit 1 is ignored: only device 0 is scanned.
  test::writeDevice(dir.path(), 0, test::smartDisk("DISK ZERO", 30));
  run();
  EXPECT_EQ(view.pages, 1);
  EXPECT_EQ(table.driveCount(), 1);
}

TEST_F(ScanFixture, ShortIdentifyReplyIsNotCompletedWithThePreviousDevicesBytes) {
  test::writeDevice(dir.path(), 0, test::smartDisk("FIRST DISK WITH A LONG NAME", 30));
  auto second = test::smartDisk("X", 31);
  second.identify.resize(60);  // model field cut after its first six bytes
  test::writeDevice(dir.path(), 1, second);
  run();
  EXPECT_EQ(table.slot[1].model, "X");
  EXPECT_EQ(table.slot[1].size, 0.0);
}

TEST_F(ScanFixture, FailedThresholdReadShowsMessageAndZeroThresholds) {
  test::writeDevice(dir.path(), 0, test::smartDisk("DISK ZERO", 30));
  auto second = test::smartDisk("DISK ONE", 40);
  second.thresholds.clear();
  test::writeDevice(dir.path(), 1, second);
  const ScanResult r = run();
  EXPECT_EQ(view.messages,
            std::vector<std::string>{"sdb: SMART READ THRESHOLDS failed: Input/output error"});
  ASSERT_TRUE(r.devices[1].attributes);
  for (const auto& e : r.devices[1].attributes->entries) EXPECT_EQ(e.threshold, 0) << int(e.id);
  EXPECT_EQ(table.slot[1].temperature, 40);
}

// A disk whose IDENTIFY fails still has a page of its own, with its attributes and why it is not
// named; its slot counts, and the scan says it was not read whole.
TEST_F(ScanFixture, ADiskWhoseIdentifyFailsKeepsAPageWithItsAttributes) {
  test::writeDevice(dir.path(), 0, test::smartDisk("DISK ZERO", 30));
  auto second = test::smartDisk("", 47);
  second.identify.clear();  // identify fails
  test::writeDevice(dir.path(), 1, second);
  const ScanResult r = run();
  EXPECT_EQ(view.events, (std::vector<std::string>{"page 0", "identify 0 DISK ZERO",
                                                   "attributes 0 drive 0 entries 5", "page 1",
                                                   "attributes 1 drive 1 entries 5",
                                                   "read failure 1 drive 1: IDENTIFY DEVICE "
                                                   "failed: Input/output error"}));
  EXPECT_EQ(table.driveCount(), 2);
  EXPECT_EQ(table.slot[1].temperature, 47);
  EXPECT_EQ(table.slot[1].readFailure, "IDENTIFY DEVICE failed: Input/output error");
  EXPECT_NE(std::find(log.lines->begin(), log.lines->end(), "Data for Drive Number1"),
            log.lines->end());
  EXPECT_NE(std::find(log.lines->begin(), log.lines->end(),
                      "Drive Number1: IDENTIFY DEVICE failed: Input/output error"),
            log.lines->end());
  EXPECT_FALSE(r.complete());
}

// The emulated drives with the attribute read (SMART READ DATA) of some devices failing.
struct FailingAttributeReads : smart::EmulatedDriver {
  using EmulatedDriver::EmulatedDriver;
  unsigned failMask = 0;
  int error = 0;
  bool deviceIoControl(smart::Handle handle, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* returned) override {
    if (code == smart::SMART_RCV_DRIVE_DATA && in && inSize >= smart::kInParamsPassedSize) {
      smart::SENDCMDINPARAMS request{};
      std::memcpy(&request, in, smart::kInParamsPassedSize);
      if (request.irDriveRegs.bFeaturesReg == smart::READ_ATTRIBUTES &&
          (failMask & (1u << request.bDriveNumber))) {
        error = EIO;
        return false;
      }
    }
    error = 0;
    return EmulatedDriver::deviceIoControl(handle, code, in, inSize, out, outSize, returned);
  }
  int lastError() const override { return error ? error : EmulatedDriver::lastError(); }
};

TEST(Scan, ADiskWhoseReadFailedShowsNoLeftoverTemperature) {
  test::TempDir dir;
  test::writeDevice(dir.path(), 0, test::smartDisk("HOT DISK", 58));
  test::writeDevice(dir.path(), 1, test::smartDisk("COOL DISK", 31));
  FailingAttributeReads driver(dir.path());
  RecordingView view;
  DriveTable table;
  ReportLog log;
  scanDrives(driver, view, table, log);
  ASSERT_EQ(table.driveCount(), 2);
  ASSERT_EQ(summarize(table).maxTemperature, 58);

  struct Case {
    const char* what;
    unsigned failMask;
    bool removeHotDisk;
    std::vector<int> temperatures;  // slots 1.. of the scan
    int hottest;
  };
  const Case cases[] = {
      // Its own temperature of the earlier scan must not stay.
      {"the hot disk's read fails", 0b01, false, {0, 31}, 31},
      {"both reads fail", 0b11, false, {0, 0}, 0},
      {"all reads work again", 0, false, {58, 31}, 58},
      // The cool disk moves to slot 1, which held the hot disk's 58 degrees.
      {"another disk's slot", 0b10, true, {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.removeHotDisk) std::filesystem::rename(dir.path() / "0", dir.path() / "gone");
    driver.failMask = c.failMask;
    scanDrives(driver, view, table, log);
    ASSERT_EQ(table.driveCount(), static_cast<int>(c.temperatures.size()));
    for (std::size_t k = 0; k < c.temperatures.size(); ++k)
      EXPECT_EQ(table.slot[k].temperature, c.temperatures[k]) << "slot " << k;
    const TraySummary summary = summarize(table);
    EXPECT_EQ(summary.maxTemperature, c.hottest);
    if (c.hottest != 58) {
      EXPECT_EQ(summary.temperatureHint.find("58C"), std::string::npos);
    }
  }
}

TEST_F(ScanFixture, LinesOutsideCaptureAreDropped) {
  test::writeDevice(dir.path(), 0, test::smartDisk("DISK ZERO", 30));
  run(false);
  EXPECT_TRUE(log.lines->empty());
}

std::filesystem::path fixtures() {
  return KORVANE_FIXTURES_DIR;
}

// The NVMe drives are read after the ATA disks, which keep their calls, pages and slots.
// A disk that cannot be asked (the helper could not open it, another process keeps it busy, it
// stopped answering) is listed with why: a page, a report section, an entry of its own in the
// drive table with its alarm temperature. Unless waking is on it is sent nothing after the power
// question, as a disk that might be asleep.
TEST_F(ScanFixture, ADiskThatCannotBeAskedIsListedWithWhy) {
  test::writeDevice(dir.path(), 0, test::smartDisk("BUSY DISK", 50));
  std::ofstream(dir.path() / "0" / "fails-with") << "EBUSY\n";
  test::writeDevice(dir.path(), 1, test::smartDisk("GOOD DISK", 30));
  const std::vector<std::string> goodDisk = {"power 1",      "enable 1",     "identify EC 1",
                                             "attributes 1", "thresholds 1", "selfcheck 1",
                                             "close"};
  struct Case {
    bool wake;
    std::vector<std::string> busyDisk;
    ReadFailure failure;
    std::string reportLine;
  } cases[] = {
      {false,
       {"open", "version", "power 0 failed"},
       {"CHECK POWER MODE", EBUSY},
       "Drive Number0 not read: CHECK POWER MODE failed: Device or resource busy"},
      // Woken on purpose: the first command that does not answer is the one named.
      {true,
       {"open", "version", "power 0 failed", "enable 0 failed", "identify EC 0 failed"},
       {"SMART ENABLE OPERATIONS", EBUSY},
       "Drive Number0: SMART ENABLE OPERATIONS failed: Device or resource busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wake ? "waking" : "not waking");
    view = RecordingView{};
    ScanOptions options;
    options.wakeDisks = c.wake;
    log.capturing = true;
    log.lines.emplace();
    const ScanResult r = scanDrives(driver, view, table, log, nullptr, options);
    std::vector<std::string> calls = c.busyDisk;
    calls.insert(calls.end(), goodDisk.begin(), goodDisk.end());
    EXPECT_EQ(trace(driver.calls()), calls);
    ASSERT_EQ(r.devices.size(), 2u);
    EXPECT_EQ(r.devices[0].readFailure, c.failure);
    EXPECT_FALSE(r.devices[0].asleep);
    EXPECT_TRUE(wasRead(r.devices[1]));
    EXPECT_FALSE(r.complete());
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.events[0], "page 0");
    EXPECT_EQ(view.events[1], "read failure 0 drive 0: " + describe(c.failure));
    EXPECT_EQ(view.limits[0], "page 0: 45 options (no identity)");
    // The good disk keeps the first slot; the busy one is listed apart, with why.
    EXPECT_EQ(table.driveCount(), 1);
    EXPECT_EQ(table.slot[0].model, "GOOD DISK");
    ASSERT_EQ(table.unread.size(), 1u);
    EXPECT_EQ(table.unread[0].device, "sda");
    EXPECT_EQ(table.unread[0].readFailure, describe(c.failure));
    EXPECT_EQ(table.unread[0].alarm.limit.celsius, 45);
    EXPECT_NE(std::find(log.lines->begin(), log.lines->end(), c.reportLine), log.lines->end());
  }
}

// Ends the scan's budget when device `atDevice` is first asked anything, as if the time ran out
// just then.
struct BudgetEndingDriver : smart::EmulatedDriver {
  using EmulatedDriver::EmulatedDriver;
  smart::ScanBudget* budget = nullptr;
  int atDevice = 0;
  bool deviceIoControl(smart::Handle handle, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* returned) override {
    if (code != smart::SMART_GET_VERSION && in && inSize >= smart::kInParamsPassedSize &&
        static_cast<const std::uint8_t*>(in)[offsetof(smart::SENDCMDINPARAMS, bDriveNumber)] ==
            atDevice)
      budget->end();
    return EmulatedDriver::deviceIoControl(handle, code, in, inSize, out, outSize, returned);
  }
};

// Once the scan's budget is spent, the disk being asked and every drive after it are listed as
// not read, the view is told once, and the NVMe drives are asked nothing that could wait.
TEST(Scan, WhenTheBudgetIsSpentTheRestIsListedAsNotRead) {
  test::TempDir dir;
  for (int device = 0; device < 3; ++device)
    test::writeDevice(dir.path(), device, test::smartDisk("DISK " + std::to_string(device), 30));
  std::filesystem::copy(fixtures() / "drives/nvme-and-ata/nvme0", dir.path() / "nvme0");
  smart::ScanBudget budget(std::chrono::hours(1));
  BudgetEndingDriver driver(dir.path());
  driver.budget = &budget;
  driver.atDevice = 1;
  smart::EmulatedNvmeDriver nvme(dir.path());
  RecordingView view;
  DriveTable table;
  ReportLog log;
  log.capturing = true;
  log.lines.emplace();
  ScanOptions options;
  options.budget = &budget;
  const ScanResult r = scanDrives(driver, view, table, log, &nvme, options);

  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.complete());
  EXPECT_EQ(view.messages, std::vector<std::string>{"Connection timed out"});
  ASSERT_EQ(r.devices.size(), 3u);
  EXPECT_TRUE(wasRead(r.devices[0]));
  EXPECT_EQ(r.devices[1].readFailure, (ReadFailure{"CHECK POWER MODE", ETIMEDOUT}));
  EXPECT_EQ(r.devices[2].readFailure, (ReadFailure{"", ETIMEDOUT}));
  EXPECT_EQ(table.driveCount(), 1);
  EXPECT_EQ(table.unread.size(), 2u);
  EXPECT_NE(std::find(log.lines->begin(), log.lines->end(),
                      "Drive Number2 not read: not asked before the scan's time ran out"),
            log.lines->end());
  ASSERT_EQ(r.nvme.size(), 1u);
  EXPECT_NE(r.nvme[0].status.find("Connection timed out"), std::string::npos) << r.nvme[0].status;
  using Kind = smart::EmulatedNvmeCall::Kind;
  for (const auto& call : nvme.calls()) {
    if (call.kind != Kind::Enumerate && call.kind != Kind::KernelView) {
      EXPECT_EQ(call.error, ETIMEDOUT);
    }
  }
}

TEST_F(ScanFixture, NvmeDrivesFollowTheAtaDisks) {
  const auto folder = fixtures() / "drives/nvme-and-ata";
  smart::EmulatedDriver ata(folder);
  smart::EmulatedNvmeDriver nvme(folder);
  log.capturing = true;
  log.lines.emplace();
  const ScanResult result = scanDrives(ata, view, table, log, &nvme);

  EXPECT_EQ(trace(ata.calls()),
            (std::vector<std::string>{"open", "version", "power 0", "enable 0", "identify EC 0",
                                      "attributes 0", "thresholds 0", "selfcheck 0", "power 1",
                                      "enable 1", "identify EC 1", "attributes 1", "thresholds 1",
                                      "selfcheck 1", "close"}));
  EXPECT_EQ(
      view.events,
      (std::vector<std::string>{
          "page 0", "identify 0 WDC WD5000AAKS-00V1A0", "attributes 0 drive 0 entries 9", "page 1",
          "identify 1 SAMSUNG HD103SJ", "attributes 1 drive 1 entries 9", "page 2",
          "nvme 2 nvme0 Samsung SSD 980 PRO 1TB", "page 3", "nvme 3 nvme1 WD Blue SN570 500GB"}));
  EXPECT_TRUE(view.messages.empty());

  EXPECT_EQ(table.driveCount(), 2);
  EXPECT_EQ(table.slot[1].model, "SAMSUNG HD103SJ");
  ASSERT_EQ(table.nvme.size(), 2u);
  EXPECT_EQ(table.nvme[0].model, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(table.nvme[0].temperature, 36);
  EXPECT_DOUBLE_EQ(table.nvme[0].size, 1953525168.0 * 512 / (1 << 30));
  EXPECT_EQ(table.nvme[1].temperature, 58);
  EXPECT_DOUBLE_EQ(table.nvme[1].size, 122096646.0 * 4096 / (1 << 30));

  ASSERT_EQ(result.nvme.size(), 2u);
  EXPECT_EQ(result.nvme[1].serial, "2108ZZ400001");
  ASSERT_TRUE(result.nvme[1].health);
  EXPECT_EQ(result.nvme[1].health->mediaErrors, 17u);

  // The report: the ATA disks' lines, then one section per NVMe drive, each ending empty.
  const auto& lines = *log.lines;
  const auto first = std::find(lines.begin(), lines.end(), "Data for NVMe Drive nvme0");
  const auto second = std::find(lines.begin(), lines.end(), "Data for NVMe Drive nvme1");
  ASSERT_NE(first, lines.end());
  ASSERT_NE(second, lines.end());
  EXPECT_EQ(std::find(lines.begin(), first, "Data for Drive Number1") < first, true);
  // Each section is the decoder's, with the drive's limit and health before its closing empty
  // line.
  auto nvme0Lines = decode::nvmeReportLines(result.nvme[0]);
  nvme0Lines.insert(nvme0Lines.end() - 1, "Alarm above: 82 C (the drive's own limit)");
  nvme0Lines.insert(nvme0Lines.end() - 1, "Health: Good");
  EXPECT_TRUE(std::equal(nvme0Lines.begin(), nvme0Lines.end(), first));
  EXPECT_EQ(std::distance(first, second), static_cast<long>(nvme0Lines.size()));
  EXPECT_EQ(lines.back(), "");

  // One session per scan, ended once the drives are read.
  using Kind = smart::EmulatedNvmeCall::Kind;
  std::vector<std::string> calls;
  for (const auto& c : nvme.calls())
    calls.push_back(c.kind == Kind::Enumerate ? "list" : c.controller);
  EXPECT_EQ(calls, (std::vector<std::string>{"list", "nvme0", "nvme0", "nvme0", "nvme1", "nvme1",
                                             "nvme1"}));
}

// A refused ATA handle keeps no NVMe drive from being read; a drive whose commands are all
// refused is shown from what the kernel says of it, and a scan without drives clears the list.
// Each drive is judged against the limit that fits it, and every place hears of it: the record,
// the drive table, the page and the report.
TEST_F(ScanFixture, EachDriveGetsTheLimitThatFitsIt) {
  const auto limits = fixtures() / "drives/nvme-limits";
  const auto sources = fixtures() / "drives/nvme-limit-sources";
  smart::EmulatedDriver ata(limits);
  smart::EmulatedNvmeDriver nvme(sources);
  ScanOptions options;
  options.limits.criticalTemperature = 45;
  log.capturing = true;
  log.lines.emplace();
  ScanResult result = scanDrives(ata, view, table, log, &nvme, options);

  ASSERT_EQ(result.devices.size(), 1u);
  ASSERT_TRUE(result.devices[0].alarm);
  EXPECT_EQ(result.devices[0].alarm->limit, (TemperatureLimit{45, LimitSource::Options}));
  // The maker's figures of an awake disk are asked of the kernel, and only shown.
  EXPECT_EQ(result.devices[0].alarm->maker, (MakerLimits{60, 70}));
  ASSERT_EQ(result.nvme.size(), 2u);
  EXPECT_EQ(result.nvme[0].alarm.limit, (TemperatureLimit{75, LimitSource::Kernel}));
  EXPECT_EQ(result.nvme[1].alarm.limit, (TemperatureLimit{70, LimitSource::Default}));
  EXPECT_EQ(table.slot[0].alarm, *result.devices[0].alarm);
  EXPECT_EQ(table.slot[0].device, "sda");
  EXPECT_EQ(table.nvme[1].alarm, result.nvme[1].alarm);
  EXPECT_EQ(view.limits, (std::vector<std::string>{"page 0: 45 options (WDC WD5000AAKS-00V1A0)",
                                                   "page 1: 75 kernel (Samsung SSD 980 PRO 1TB)",
                                                   "page 2: 70 default (WD Blue SN570 500GB)"}));
  for (const char* line : {"Alarm above: 45 C (the critical temperature in Options)",
                           "Alarm above: 75 C (the limit set on the controller)",
                           "Alarm above: 70 C (the usual limit of NVMe drives; the drive reports "
                           "none)"})
    EXPECT_EQ(std::count(log.lines->begin(), log.lines->end(), line), 1) << line;

  // The user's own values come first, by identity; the drive's own threshold where the kernel
  // has nothing else to say.
  options.limits.perDrive[{"ata", "WDC WD5000AAKS-00V1A0", "WD-WCAT00000001"}] = 60;
  options.limits.perDrive[{"nvme", "WD Blue SN570 500GB", "2108ZZ400001"}] = 68;
  smart::EmulatedNvmeDriver plain(limits);
  view = RecordingView{};
  result = scanDrives(ata, view, table, log, &nvme, options);
  EXPECT_EQ(result.devices[0].alarm->limit, (TemperatureLimit{60, LimitSource::User}));
  EXPECT_EQ(result.devices[0].alarm->automatic, (TemperatureLimit{45, LimitSource::Options}));
  EXPECT_EQ(result.nvme[1].alarm.limit, (TemperatureLimit{68, LimitSource::User}));
  result = scanDrives(ata, view, table, log, &plain, options);
  EXPECT_EQ(result.nvme[0].alarm.limit, (TemperatureLimit{80, LimitSource::Drive}));
}

TEST_F(ScanFixture, EachDiskIsKeyedByItsWorldWideNameElseSerialElsePort) {
  struct Disk {
    const char* shows;
    std::string model, serial;
    std::uint64_t wwn;  // 0: none reported
    const char* port;   // nullptr: no port file
    DriveIdentity identity;
    std::string key;  // as the settings and the notices name it
  };
  const Disk disks[] = {
      {"a World Wide Name names the disk",
       "ST4000DM004-2CV104",
       "ZFN0ABCD",
       0x5000C500A1B2C3D4,
       "pci-0000:00:17.0-ata-1",
       {"ata", "ST4000DM004-2CV104", "ZFN0ABCD", "naa.5000c500a1b2c3d4"},
       "ata:ST4000DM004-2CV104:ZFN0ABCD:naa.5000c500a1b2c3d4"},
      {"a serial number and no name: model and serial, as always",
       "WDC WD5000AAKS",
       "WD-1",
       0,
       "pci-0000:00:17.0-ata-2",
       {"ata", "WDC WD5000AAKS", "WD-1"},
       "ata:WDC%20WD5000AAKS:WD-1"},
      {"a bridge reporting neither: its port",
       "USB DISK",
       "",
       0,
       "pci-0000:00:14.0-usb-0:1:1.0",
       {"ata", "USB DISK", "", "", "pci-0000:00:14.0-usb-0:1:1.0"},
       "ata:USB%20DISK::port.pci-0000%3A00%3A14.0-usb-0%3A1%3A1.0"},
      {"its twin on the next port",
       "USB DISK",
       "",
       0,
       "pci-0000:00:14.0-usb-0:2:1.0",
       {"ata", "USB DISK", "", "", "pci-0000:00:14.0-usb-0:2:1.0"},
       "ata:USB%20DISK::port.pci-0000%3A00%3A14.0-usb-0%3A2%3A1.0"},
  };
  for (int i = 0; i < static_cast<int>(std::size(disks)); ++i) {
    const Disk& d = disks[i];
    auto files = test::smartDisk(d.model, 30 + i);
    test::IdentifyFields sample;
    sample.model = d.model;
    sample.serial = d.serial;
    files.identify = test::makeIdentify(sample);
    if (d.wwn != 0) test::putWorldWideName(files.identify, d.wwn);
    test::writeDevice(dir.path(), i, files);
    if (d.port) std::ofstream(dir.path() / std::to_string(i) / "port") << d.port << "\n";
  }
  const ScanResult result = run();
  ASSERT_EQ(result.devices.size(), std::size(disks));
  const auto judged = judgeDrives(result);
  ASSERT_EQ(judged.size(), std::size(disks));
  for (std::size_t i = 0; i < std::size(disks); ++i) {
    SCOPED_TRACE(disks[i].shows);
    const auto identity = driveIdentity(result.devices[i]);
    ASSERT_TRUE(identity);
    EXPECT_EQ(*identity, disks[i].identity);
    EXPECT_EQ(identity->wwn, disks[i].identity.wwn);
    EXPECT_EQ(identity->port, disks[i].identity.port);
    EXPECT_EQ(table.slot[i].identity, identity);
    EXPECT_EQ(judged[i].key, disks[i].key);
  }
  EXPECT_NE(*driveIdentity(result.devices[2]), *driveIdentity(result.devices[3]))
      << "the twins share nothing";
}

TEST_F(ScanFixture, ASleepingDisksMakersFiguresAreNotAsked) {
  auto disk = test::smartDisk("SLEEPER", 30);
  test::writeDevice(dir.path(), 0, disk);
  std::ofstream(dir.path() / "0" / "standby");
  std::ofstream(dir.path() / "0" / "temp1_max") << "60000\n";
  const ScanResult result = run();
  ASSERT_TRUE(result.devices[0].asleep);
  ASSERT_TRUE(result.devices[0].alarm);
  EXPECT_TRUE(result.devices[0].alarm->maker.empty());
  EXPECT_EQ(view.limits, std::vector<std::string>{"page 0: 45 options (SLEEPER)"});
}

struct RightslessNvme : smart::NvmeDriver {
  int sessions = 0;
  std::vector<std::string> enumerateControllers() override { return {"nvme0"}; }
  smart::NvmeReply identifyController(const std::string&) override { return {EPERM, {}}; }
  smart::NvmeReply identifyNamespace(const std::string&) override { return {EPERM, {}}; }
  smart::NvmeReply healthLog(const std::string&) override { return {EPERM, {}}; }
  std::optional<smart::NvmeKernelView> kernelView(const std::string&) override {
    return smart::NvmeKernelView{"KINGSTON SNV2S500G", "50026B768", "SBM02103", 500107862016,
                                 44850};
  }
  void endSession() override { ++sessions; }
};

TEST_F(ScanFixture, WithoutAnyRightsTheNvmeDrivesStillComeFromTheKernel) {
  smart::EmulatedDriver missing(dir.path() / "nowhere");
  RightslessNvme nvme;
  log.capturing = true;
  log.lines.emplace();
  const ScanResult r = scanDrives(missing, view, table, log, &nvme);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(view.messages, std::vector<std::string>{"No such file or directory"});
  EXPECT_EQ(view.events, (std::vector<std::string>{"page 0", "nvme 0 nvme0 KINGSTON SNV2S500G"}));
  EXPECT_EQ(nvme.sessions, 1);
  ASSERT_EQ(r.nvme.size(), 1u);
  EXPECT_TRUE(r.nvme[0].fromKernel);
  EXPECT_FALSE(r.nvme[0].health);
  EXPECT_EQ(r.nvme[0].status, "The health log needs the helper's rights (Operation not permitted)");
  ASSERT_EQ(table.nvme.size(), 1u);
  EXPECT_EQ(table.nvme[0].temperature, 45);
  EXPECT_NE(std::find(log.lines->begin(), log.lines->end(),
                      "The health log needs the helper's rights (Operation not permitted)"),
            log.lines->end());

  smart::EmulatedNvmeDriver none(dir.path());
  scanDrives(missing, view, table, log, &none);
  EXPECT_TRUE(table.nvme.empty()) << "the NVMe list holds the last scan's drives only";
}

// The commands that reached each device in the last session, in order.
std::vector<std::string> reached(const std::vector<EmulatedCall>& calls, int device) {
  std::vector<std::string> out;
  const auto all = trace(calls);
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].kind == EmulatedCall::Kind::Control && calls[i].reachedDevice &&
        calls[i].request.bDriveNumber == device)
      out.push_back(all[i]);
  return out;
}

void setStandby(const std::filesystem::path& folder, int device, bool on) {
  const auto marker = folder / std::to_string(device) / "standby";
  if (on)
    std::ofstream(marker).flush();
  else
    std::filesystem::remove(marker);
}

TEST_F(ScanFixture, AStandbyDiskGetsThePowerQuestionAloneUnlessWakingIsOn) {
  // Device 0 awake at 38 C, device 1 in standby at 44 C (its files hold what it would answer),
  // device 2 an optical drive, which is never asked its power mode.
  test::writeDevice(dir.path(), 0, test::smartDisk("AWAKE DISK", 38));
  test::writeDevice(dir.path(), 1, test::smartDisk("SLEEPING DISK", 44));
  setStandby(dir.path(), 1, true);
  test::IdentifyFields cd;
  cd.model = "TEST DVD-ROM";
  test::writeDevice(dir.path(), 2, {test::makeIdentify(cd), {}, {}, true});

  for (int refresh = 0; refresh < 2; ++refresh) {
    view = RecordingView{};
    const ScanResult r = run();
    // One command per refresh reached the sleeping disk: the power question. Its identity came
    // from the kernel's copy, which no command reaches.
    EXPECT_EQ(reached(driver.calls(), 1), std::vector<std::string>{"power 1"});
    EXPECT_EQ(reached(driver.calls(), 0),
              (std::vector<std::string>{"power 0", "enable 0", "attributes 0", "thresholds 0",
                                        "selfcheck 0"}));
    EXPECT_EQ(reached(driver.calls(), 2), std::vector<std::string>{"identify A1 2"});
    ASSERT_EQ(r.devices.size(), 3u);
    EXPECT_EQ(r.devices[0].powerMode, smart::PowerMode::Active);
    EXPECT_FALSE(r.devices[0].asleep);
    EXPECT_EQ(r.devices[1].powerMode, smart::PowerMode::Standby);
    EXPECT_TRUE(r.devices[1].asleep);
    EXPECT_FALSE(r.devices[1].smartEnabled);
    EXPECT_FALSE(r.devices[1].attributes);
    ASSERT_TRUE(r.devices[1].identify);
    EXPECT_EQ(decode::trim(r.devices[1].identify->model), "SLEEPING DISK");
    EXPECT_EQ(r.devices[2].powerMode, smart::PowerMode::Unknown);
    EXPECT_FALSE(r.devices[2].asleep);
    // The page stays, with the identity, and the window hears that the disk sleeps.
    EXPECT_EQ(view.events, (std::vector<std::string>{"page 0", "identify 0 AWAKE DISK",
                                                     "attributes 0 drive 0 entries 5", "page 1",
                                                     "identify 1 SLEEPING DISK", "asleep 1 drive 1",
                                                     "page 2", "identify 2 TEST DVD-ROM"}));
    // The sleeping disk owns no slot: the tray and the alarm see the awake disk alone.
    EXPECT_EQ(table.driveCount(), 1);
    EXPECT_EQ(table.slot[0].model, "AWAKE DISK");
    ASSERT_EQ(table.asleep.size(), 1u);
    EXPECT_EQ(table.asleep[0].model, "SLEEPING DISK");
  }
  // The report: the identity lines and one line saying the disk was not read.
  const auto& lines = *log.lines;
  const auto at = std::find(lines.begin(), lines.end(),
                            "Drive Number1 asleep (standby): SMART data not read, so as not to "
                            "wake it");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at - 2), "Firmware rev: FW1.0   ");
  EXPECT_EQ(*(at + 1), "Alarm above: 45 C (the critical temperature in Options)");
  EXPECT_EQ(*(at + 2), "");

  // With waking on, the sleeping disk is read in full after the question.
  view = RecordingView{};
  log.lines.emplace();
  ScanOptions waking;
  waking.wakeDisks = true;
  const ScanResult woken = scanDrives(driver, view, table, log, nullptr, waking);
  EXPECT_EQ(reached(driver.calls(), 1),
            (std::vector<std::string>{"power 1", "enable 1", "attributes 1", "thresholds 1",
                                      "selfcheck 1"}));
  EXPECT_EQ(woken.devices[1].powerMode, smart::PowerMode::Standby);
  EXPECT_FALSE(woken.devices[1].asleep);
  EXPECT_EQ(table.driveCount(), 2);
  EXPECT_EQ(table.slot[1].temperature, 44);
  EXPECT_TRUE(table.asleep.empty());
}

// The drive's own self-check is asked of every disk read with SMART on, after its data: a verdict
// that is not there leaves the read whole, and a sleeping disk is not asked unless waking is on.
TEST_F(ScanFixture, EachAwakeDiskWithSmartIsAskedItsSelfCheck) {
  // Device 0 passes (no smart-status file), 1 fails, 2 refuses the command, 3 sleeps and fails.
  test::writeDevice(dir.path(), 0, test::smartDisk("PASSING DISK", 30));
  test::writeDevice(dir.path(), 1, test::smartDisk("FAILING DISK", 31));
  std::ofstream(dir.path() / "1" / "smart-status") << "failed\n";
  test::writeDevice(dir.path(), 2, test::smartDisk("REFUSING DISK", 32));
  std::ofstream(dir.path() / "2" / "smart-status") << "whatever\n";
  test::writeDevice(dir.path(), 3, test::smartDisk("SLEEPING DISK", 33));
  std::ofstream(dir.path() / "3" / "smart-status") << "failed\n";
  setStandby(dir.path(), 3, true);

  struct Case {
    bool wake;
    smart::SelfCheck sleeper;
    std::vector<std::string> sleeperReached;
  } cases[] = {
      {false, smart::SelfCheck::Unknown, {"power 3"}},
      {true,
       smart::SelfCheck::Failed,
       {"power 3", "enable 3", "attributes 3", "thresholds 3", "selfcheck 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wake ? "waking" : "not waking");
    view = RecordingView{};
    ScanOptions options;
    options.wakeDisks = c.wake;
    log.capturing = true;
    log.lines.emplace();
    const ScanResult r = scanDrives(driver, view, table, log, nullptr, options);
    ASSERT_EQ(r.devices.size(), 4u);
    EXPECT_EQ(r.devices[0].selfCheck, smart::SelfCheck::Passed);
    EXPECT_EQ(r.devices[1].selfCheck, smart::SelfCheck::Failed);
    EXPECT_EQ(r.devices[2].selfCheck, smart::SelfCheck::Unknown);
    EXPECT_EQ(r.devices[3].selfCheck, c.sleeper);
    EXPECT_EQ(reached(driver.calls(), 3), c.sleeperReached);
    const auto calls = trace(driver.calls());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "selfcheck 2 failed"), calls.end());
    // The refusal is no read failure: every disk was read as far as meant, and nothing was said.
    for (const DeviceRecord& d : r.devices) EXPECT_FALSE(d.readFailure) << d.device;
    EXPECT_TRUE(r.complete());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(table.driveCount(), c.wake ? 4 : 3);
    // The report is what it was: no line for the self-check.
    for (const std::string& line : *log.lines)
      EXPECT_EQ(line.find("RETURN STATUS"), std::string::npos) << line;
  }
}

// The fixture folder of a disk whose own self-check fails, as its README says.
TEST_F(ScanFixture, TheAtaFailingFolderReadsAsItsReadmeSays) {
  smart::EmulatedDriver failing(fixtures() / "drives/ata-failing");
  const ScanResult r = scanDrives(failing, view, table, log);
  ASSERT_EQ(r.devices.size(), 1u);
  EXPECT_EQ(r.devices[0].selfCheck, smart::SelfCheck::Failed);
  ASSERT_TRUE(r.devices[0].attributes);
  EXPECT_EQ(r.devices[0].attributes->temperature, 35);
  EXPECT_TRUE(r.complete());
}

// The emulated drives with SMART RETURN STATUS of device 0 not answered in time: the helper gave
// up on it, or the scan's budget ran out just as it was to be asked.
struct SelfCheckTimingOut : smart::EmulatedDriver {
  using EmulatedDriver::EmulatedDriver;
  smart::ScanBudget* budget = nullptr;  // ended at the question; otherwise ETIMEDOUT at once
  bool timedOut = false;
  bool deviceIoControl(smart::Handle handle, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* returned) override {
    smart::SENDCMDINPARAMS request{};
    if (in && inSize >= smart::kInParamsPassedSize)
      std::memcpy(&request, in, smart::kInParamsPassedSize);
    timedOut = false;
    if (code == smart::SMART_SEND_DRIVE_COMMAND && request.bDriveNumber == 0 &&
        request.irDriveRegs.bFeaturesReg == smart::RETURN_SMART_STATUS) {
      if (!budget) {
        timedOut = true;
        return false;
      }
      budget->end();
    }
    return EmulatedDriver::deviceIoControl(handle, code, in, inSize, out, outSize, returned);
  }
  int lastError() const override { return timedOut ? ETIMEDOUT : EmulatedDriver::lastError(); }
};

TEST(Scan, ASelfCheckNotAnsweredInTimeEndsTheScansQuestions) {
  for (const bool budgetRunsOut : {false, true}) {
    SCOPED_TRACE(budgetRunsOut ? "the budget ran out" : "the helper gave up");
    test::TempDir dir;
    test::writeDevice(dir.path(), 0, test::smartDisk("SLOW TO JUDGE", 30));
    test::writeDevice(dir.path(), 1, test::smartDisk("NEVER ASKED", 31));
    smart::ScanBudget budget(std::chrono::hours(1));
    SelfCheckTimingOut driver(dir.path());
    if (budgetRunsOut) driver.budget = &budget;
    RecordingView view;
    DriveTable table;
    ReportLog log;
    ScanOptions options;
    options.budget = &budget;
    const ScanResult r = scanDrives(driver, view, table, log, nullptr, options);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.complete());
    EXPECT_EQ(view.messages, std::vector<std::string>{"Connection timed out"});
    ASSERT_EQ(r.devices.size(), 2u);
    // What was read of the disk stays; the command that did not answer is named.
    EXPECT_TRUE(r.devices[0].attributes);
    EXPECT_EQ(r.devices[0].selfCheck, smart::SelfCheck::Unknown);
    EXPECT_EQ(r.devices[0].readFailure, (ReadFailure{"SMART RETURN STATUS", ETIMEDOUT}));
    EXPECT_EQ(r.devices[1].readFailure, (ReadFailure{"", ETIMEDOUT}));
    EXPECT_EQ(reached(driver.calls(), 1), std::vector<std::string>{});
  }
}

TEST_F(ScanFixture, ADiskThatWakesBetweenTwoRefreshesIsReadAtTheSecond) {
  test::writeDevice(dir.path(), 0, test::smartDisk("SPINNING UP", 41));
  setStandby(dir.path(), 0, true);
  ScanResult r = run();
  EXPECT_TRUE(r.devices[0].asleep);
  EXPECT_EQ(table.driveCount(), 0);
  setStandby(dir.path(), 0, false);  // the user's own I/O spun it up
  r = run();
  EXPECT_FALSE(r.devices[0].asleep);
  EXPECT_EQ(r.devices[0].powerMode, smart::PowerMode::Active);
  EXPECT_EQ(trace(driver.calls()),
            (std::vector<std::string>{"open", "version", "power 0", "enable 0", "identify EC 0",
                                      "attributes 0", "thresholds 0", "selfcheck 0", "close"}));
  EXPECT_EQ(table.driveCount(), 1);
  EXPECT_EQ(table.slot[0].temperature, 41);
  EXPECT_TRUE(table.asleep.empty());
}

TEST_F(ScanFixture, ASleepingDiskBehindABridgeGetsNoIdentifyEither) {
  // No kernel copy of its identity: IDENTIFY would reach the disk, so it is not sent.
  test::writeDevice(dir.path(), 0, test::smartDisk("USB DISK", 30));
  setStandby(dir.path(), 0, true);
  std::ofstream(dir.path() / "0" / "bridge").flush();
  const ScanResult r = run();
  EXPECT_EQ(trace(driver.calls()),
            (std::vector<std::string>{"open", "version", "power 0", "close"}));
  EXPECT_FALSE(r.devices[0].identify);
  EXPECT_EQ(view.events, (std::vector<std::string>{"page 0", "asleep 0 drive 0"}));
  ASSERT_EQ(table.asleep.size(), 1u);
  EXPECT_EQ(table.asleep[0].model, "");
}

}  // namespace
}  // namespace korvane
