#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "DriveList.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "NvmeRecords.h"
#include "Sectors.h"
#include "TempDir.h"

namespace korvane {
namespace {

void touch(const std::filesystem::path& file, const std::string& text = {}) {
  std::ofstream(file) << text;
}

struct ScannedMachine {
  test::TempDir folder;
  DriveTable table;
  ScanResult scan;

  void run(const ScanOptions& options = {}) {
    smart::EmulatedDriver driver(folder.path());
    smart::EmulatedNvmeDriver nvme(folder.path());
    struct : ScanView {
      void showMessage(const std::string&) override {}
      int createPage() override { return pages++; }
      void showIdentifyData(int, const decode::IdentifyData&) override {}
      void showSmartAttributes(int, const decode::AttributeTable&, int) override {}
      int pages = 0;
    } view;
    ReportLog log;
    scan = scanDrives(driver, view, table, log, &nvme, options);
  }
};

struct ExpectedRow {
  const char* what;
  std::string key, device, model;
  DriveBus bus;
  std::optional<int> temperature;
  std::optional<int> limit;
  Verdict verdict;
  PowerState power;
  std::optional<std::uint64_t> hours;
};

// A real scan of a mixed machine: every device gets its row in scan order, whatever could be read
// of it, with the figures a user compares drives by.
TEST(DriveList, EveryDriveOfAScanHasItsRowInScanOrder) {
  ScannedMachine machine;
  const auto& folder = machine.folder.path();
  test::writeDevice(folder, 0, test::smartDisk("AWAKE DISK", 38));
  test::writeDevice(folder, 1, test::smartDisk("SLEEPING DISK", 44));
  touch(folder / "1" / "standby");
  test::IdentifyFields cd;
  cd.model = "TEST DVD-ROM";
  test::writeDevice(folder, 2, {test::makeIdentify(cd), {}, {}, true});
  test::writeDevice(folder, 3, test::smartDisk("BRIDGED DISK", 41));
  touch(folder / "3" / "bridge");
  touch(folder / "3" / "fails-with", "EBUSY\n");
  test::writeEmulatedNvme(folder, "nvme0", "NVME GOOD", 45, 1234, 0);
  test::writeEmulatedNvme(folder, "nvme1", "NVME\x1b FAILING", 52, 99, 0x04);
  machine.run();

  const std::vector<ExpectedRow> expected = {
      {"an awake disk: this refresh's temperature and attribute 9's hours",
       "ata:AWAKE%20DISK:SN0001", "sda", "AWAKE DISK", DriveBus::Ata, 38, 45, Verdict::Good,
       PowerState::Awake, 10000},
      {"a disk in standby: its identity from the kernel's copy, no temperature, no verdict",
       "ata:SLEEPING%20DISK:SN0001", "sdb", "SLEEPING DISK", DriveBus::Ata, std::nullopt, 45,
       Verdict::Unknown, PowerState::Standby, std::nullopt},
      {"an optical drive: no limit, no power question", "device:sdc", "sdc", "TEST DVD-ROM",
       DriveBus::Atapi, std::nullopt, std::nullopt, Verdict::Unknown, PowerState::NotAsked,
       std::nullopt},
      {"a bridged disk that answers nothing: keyed by its device, its limit kept", "device:sdd",
       "sdd", "", DriveBus::UsbBridge, std::nullopt, 45, Verdict::Unknown, PowerState::Unknown,
       std::nullopt},
      {"an NVMe drive: its log's hours, its own limit", "nvme:NVME%20GOOD:Snvme0", "nvme0",
       "NVME GOOD", DriveBus::Nvme, 45, 70, Verdict::Good, PowerState::Active, 1234},
      {"a failing NVMe drive, its model's control character escaped",
       "nvme:NVME%1B%20FAILING:Snvme1", "nvme1", "NVME\\x1B FAILING", DriveBus::Nvme, 52, 70,
       Verdict::Failing, PowerState::Active, 99},
  };
  const std::vector<DriveRow> rows = listDrives(machine.scan, machine.table);
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DriveRow& row = rows[i];
    const ExpectedRow& want = expected[i];
    SCOPED_TRACE(want.what);
    EXPECT_EQ(row.page, static_cast<int>(i));
    EXPECT_EQ(row.key, want.key);
    EXPECT_EQ(row.device, want.device);
    EXPECT_EQ(row.model, want.model);
    EXPECT_EQ(row.bus, want.bus);
    EXPECT_EQ(row.temperature, want.temperature);
    EXPECT_TRUE(row.temperatureReadAt.empty());
    EXPECT_EQ(row.alarm ? std::optional<int>(row.alarm->limit.celsius) : std::nullopt, want.limit);
    EXPECT_EQ(row.verdict, want.verdict);
    EXPECT_EQ(row.power, want.power);
    EXPECT_EQ(row.powerOnHours, want.hours);
  }
  EXPECT_EQ(rows[4].sizeGb, decode::gigabytes(976773168ull * 512));
  EXPECT_FALSE(rows[3].sizeGb);
  EXPECT_NE(rows[5].healthReason, "");
  EXPECT_FALSE(rows[0].overLimit());

  // Woken on purpose, the sleeping disk is read and says it was found spun down.
  ScanOptions waking;
  waking.wakeDisks = true;
  machine.run(waking);
  const DriveRow woken = listDrives(machine.scan, machine.table)[1];
  EXPECT_EQ(woken.power, PowerState::Woken);
  EXPECT_EQ(woken.temperature, 44);
  EXPECT_EQ(woken.verdict, Verdict::Good);
}

// Two identical USB enclosures whose disks report no serial number: one row each, named by the
// port each is plugged in, as their settings are.
TEST(DriveList, TwinBridgesAreTwoRowsByTheirPorts) {
  ScannedMachine machine;
  const auto& folder = machine.folder.path();
  test::IdentifyFields twin;
  twin.model = "USB DISK";
  twin.serial = "";
  for (int i = 0; i < 2; ++i) {
    auto files = test::smartDisk("USB DISK", 30 + i);
    files.identify = test::makeIdentify(twin);
    test::writeDevice(folder, i, files);
    touch(folder / std::to_string(i) / "port", "usb-0:" + std::to_string(i + 1) + ":1.0\n");
  }
  machine.run();
  const std::vector<DriveRow> rows = listDrives(machine.scan, machine.table);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].key, "ata:USB%20DISK::port.usb-0%3A1%3A1.0");
  EXPECT_EQ(rows[1].key, "ata:USB%20DISK::port.usb-0%3A2%3A1.0");
}

// What only the window knows, kept in the drive table or lent as a known identity: a sleeping
// disk's identity and last verdict, an unread disk's last reading; and a changed limit.
TEST(DriveList, WhatTheWindowKeptAndChangedLimits) {
  ScannedMachine machine;
  const auto& folder = machine.folder.path();
  // Behind a bridge in standby: its identity cannot be had without waking it.
  test::writeDevice(folder, 0, test::smartDisk("BRIDGED SLEEPER", 30));
  touch(folder / "0" / "bridge");
  touch(folder / "0" / "standby");
  test::writeDevice(folder, 1, test::smartDisk("BUSY DISK", 30));
  touch(folder / "1" / "fails-with", "EBUSY\n");
  machine.run();
  ASSERT_EQ(machine.table.asleep.size(), 1u);
  ASSERT_EQ(machine.table.unread.size(), 1u);

  std::vector<DriveRow> rows = listDrives(machine.scan, machine.table);
  EXPECT_EQ(rows[0].model, "");
  EXPECT_EQ(rows[0].key, "device:sda");

  // The window's part: the sleeper's last verdict, the busy disk's last reading and identity.
  machine.table.asleep[0].verdict = Verdict::Failing;
  machine.table.asleep[0].healthReason = "The drive's own self-check says it is failing\n";
  DriveSlot& busy = machine.table.unread[0];
  busy.temperature = 52;
  busy.readAt = "09:58";
  busy.identity = DriveIdentity{"ata", "BUSY DISK", "SN0001"};
  test::IdentifyFields sample;
  sample.model = "BRIDGED SLEEPER";
  const decode::IdentifyData sleeper = decode::decodeIdentify(test::makeIdentify(sample));
  const KnownIdentity known = [&](const DeviceRecord& device) {
    return device.device == 0 ? &sleeper : nullptr;
  };
  rows = listDrives(machine.scan, machine.table, known);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].model, "BRIDGED SLEEPER");
  EXPECT_EQ(rows[0].key, "ata:BRIDGED%20SLEEPER:SN0001");
  EXPECT_EQ(rows[0].sizeGb, sleeper.sizeGb);
  EXPECT_EQ(rows[0].verdict, Verdict::Failing);
  EXPECT_EQ(rows[0].healthReason, "The drive's own self-check says it is failing\\x0A");
  EXPECT_EQ(rows[0].power, PowerState::Standby);
  EXPECT_FALSE(rows[0].temperature);
  EXPECT_EQ(rows[1].temperature, 52);
  EXPECT_EQ(rows[1].temperatureReadAt, "09:58");
  EXPECT_TRUE(rows[1].overLimit());  // an earlier reading counts, as in the tray

  // The user's own value for the busy disk, and a higher critical temperature for the rest.
  LimitSettings settings;
  settings.criticalTemperature = 50;
  settings.perDrive[*busy.identity] = 55;
  relimitRows(rows, settings);
  EXPECT_EQ(rows[0].alarm->limit, (TemperatureLimit{50, LimitSource::Options}));
  EXPECT_EQ(rows[1].alarm->limit, (TemperatureLimit{55, LimitSource::User}));
  EXPECT_FALSE(rows[1].overLimit());
}

TEST(DriveList, PowerOnHoursAreAttributeNinesLowFourRawBytes) {
  struct Case {
    const char* what;
    std::vector<decode::AttributeEntry> entries;
    std::optional<std::uint64_t> hours;
  };
  const auto entry = [](std::uint8_t id, std::array<std::uint8_t, 6> raw) {
    decode::AttributeEntry e;
    e.id = id;
    e.raw = raw;
    return e;
  };
  const std::vector<Case> cases = {
      {"no attribute 9: no hours", {entry(194, {40, 0, 0, 0, 0, 0})}, std::nullopt},
      {"bytes 0-3, little-endian", {entry(9, {0x10, 0x27, 0x01, 0x00, 0, 0})}, 75536},
      {"bytes 4 and 5 (minutes on some drives) are not hours",
       {entry(9, {0x64, 0, 0, 0, 0x3B, 0x01})},
       100},
      {"the last entry 9, as for the temperature",
       {entry(9, {1, 0, 0, 0, 0, 0}), entry(9, {2, 0, 0, 0, 0, 0})},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    decode::AttributeTable table;
    table.entries = c.entries;
    EXPECT_EQ(ataPowerOnHours(table), c.hours);
  }
}

}  // namespace
}  // namespace korvane
