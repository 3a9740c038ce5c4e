// What a session remembers of its disks between refreshes: the identity at a device, the last
// awake reading and since when a disk sleeps, and how they complete the drive table.
#include "DiskMemory.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

constexpr std::uint16_t kPreFail = 0x0003;

// A disk at device `number` named `name`, read whole and awake at `celsius`, its self-check
// passed; `reallocatedValue` at or below 10 fails its reallocated-sector attribute.
DeviceRecord awakeDisk(int number, std::string name, std::string model, std::string serial,
                       int celsius, std::uint8_t reallocatedValue = 100) {
  DeviceRecord d;
  d.device = number;
  d.name = std::move(name);
  d.smartEnabled = true;
  d.selfCheck = smart::SelfCheck::Passed;
  d.powerMode = smart::PowerMode::Active;
  d.identify.emplace();
  d.identify->model = std::move(model);
  d.identify->serial = std::move(serial);
  d.identify->sectors = 1'000'000;
  d.identify->sizeGb = 0.48;
  d.attributes.emplace();
  d.attributes->entries = {{0x05, kPreFail, reallocatedValue, reallocatedValue, 10, {}}};
  d.attributes->temperature = celsius;
  return d;
}

// The same device found asleep; with `identityKnown` false its identity could not be had (a disk
// behind a USB bridge).
DeviceRecord asleep(DeviceRecord d, bool identityKnown) {
  d.asleep = true;
  d.powerMode = smart::PowerMode::Standby;
  d.attributes.reset();
  d.selfCheck = smart::SelfCheck::Unknown;
  if (!identityKnown) d.identify.reset();
  return d;
}

DeviceRecord unread(DeviceRecord d) {
  d.attributes.reset();
  d.identify.reset();
  d.readFailure = ReadFailure{"SMART READ DATA", 5};
  return d;
}

ScanResult scanOf(std::vector<DeviceRecord> devices) {
  ScanResult scan;
  scan.opened = true;
  scan.devices = std::move(devices);
  return scan;
}

std::string clockText(std::int64_t time) {
  return "t" + std::to_string(time);
}

TEST(DiskMemoryTest, ASleepingDiskIsKnownByItsDeviceAndKeepsItsLastReadingAndWhenItFellAsleep) {
  DiskMemory memory;
  const DeviceRecord bridged = awakeDisk(0, "sdb", "WDC WD40EFRX", "WD-1", 36);
  const DeviceRecord other = awakeDisk(1, "sdc", "ST4000VN008", "ZDH1", 41);
  memory.remember(scanOf({bridged, other}), 100);

  const DeviceRecord sleeping = asleep(bridged, false);
  ASSERT_NE(memory.knownIdentity(sleeping), nullptr);
  EXPECT_EQ(memory.knownIdentity(sleeping)->model, "WDC WD40EFRX");
  ASSERT_NE(memory.lastAwake(sleeping), nullptr);
  EXPECT_EQ(memory.lastAwake(sleeping)->time, 100);
  EXPECT_EQ(memory.lastAwake(sleeping)->attributes.temperature, 36);
  // The first refresh that finds it asleep says since when; later ones keep that time.
  EXPECT_EQ(memory.asleepSince(sleeping, 200), 200);
  memory.remember(scanOf({sleeping, other}), 200);
  EXPECT_EQ(memory.asleepSince(sleeping, 300), 200);

  // Another disk at that device number under another name is not taken for it.
  DeviceRecord stranger = sleeping;
  stranger.name = "sdd";
  EXPECT_EQ(memory.knownIdentity(stranger), nullptr);
  EXPECT_EQ(memory.lastAwake(stranger), nullptr);

  // Awake again, its sleep is over: the next sleep starts afresh.
  memory.remember(scanOf({awakeDisk(0, "sdb", "WDC WD40EFRX", "WD-1", 38), other}), 400);
  EXPECT_EQ(memory.asleepSince(sleeping, 500), 500);
  EXPECT_EQ(memory.lastAwake(sleeping)->attributes.temperature, 38);
}

TEST(DiskMemoryTest, ANeverSeenDiskAsleepIsRememberedByItsDeviceAlone) {
  DiskMemory memory;
  const DeviceRecord sleeping = asleep(awakeDisk(2, "sde", "M", "S", 30), false);
  EXPECT_EQ(memory.knownIdentity(sleeping), nullptr);
  EXPECT_EQ(memory.lastAwake(sleeping), nullptr);
  EXPECT_EQ(memory.asleepSince(sleeping, 10), 10);
  EXPECT_EQ(memory.asleepSince(sleeping, 20), 10);
}

TEST(DiskMemoryTest, TwoIdenticalBridgesOnTwoPortsAreTwoDisks) {
  DiskMemory memory;
  // Neither reports a serial number: only their ports tell them apart.
  DeviceRecord first = awakeDisk(0, "sdb", "USB DISK", "", 31);
  first.place = {true, "pci-0000:00:14.0-usb-0:1:1.0"};
  DeviceRecord second = awakeDisk(1, "sdc", "USB DISK", "", 44);
  second.place = {true, "pci-0000:00:14.0-usb-0:2:1.0"};
  memory.remember(scanOf({first, second}), 100);
  memory.remember(scanOf({asleep(first, true), second}), 200);
  ASSERT_NE(memory.lastAwake(asleep(first, true)), nullptr);
  EXPECT_EQ(memory.lastAwake(asleep(first, true))->attributes.temperature, 31)
      << "not the reading of its twin";
  EXPECT_EQ(memory.asleepSince(asleep(first, true), 200), 200);
  EXPECT_EQ(memory.asleepSince(asleep(second, true), 300), 300) << "its twin never slept";
}

TEST(DiskMemoryTest, TheDriveTableTakesTheVerdictOfASleepingDiskAndTheLastReadingOfAnUnreadOne) {
  DiskMemory memory;
  const DeviceRecord failing = awakeDisk(0, "sda", "FAILING DISK", "F1", 45, 5);
  const DeviceRecord flaky = awakeDisk(1, "sdb", "FLAKY DISK", "K1", 52);
  memory.remember(scanOf({failing, flaky}), 1000);

  DriveTable table;
  table.asleep.emplace_back().device = "sda";
  DriveSlot& flakyEntry = table.unread.emplace_back();
  flakyEntry.device = "sdb";
  flakyEntry.readFailure = "SMART READ DATA failed: Input/output error";
  flakyEntry.alarm.automatic = {55, LimitSource::Options};
  flakyEntry.alarm.limit = flakyEntry.alarm.automatic;
  LimitSettings limits;
  limits.criticalTemperature = 55;
  limits.perDrive[DriveIdentity{"ata", "FLAKY DISK", "K1"}] = 60;
  const ScanResult scan = scanOf({asleep(failing, true), unread(flaky)});
  memory.complete(scan, limits, clockText, table);

  EXPECT_EQ(table.asleep[0].verdict, Verdict::Failing);
  EXPECT_NE(table.asleep[0].healthReason.find("Reallocated"), std::string::npos);
  EXPECT_EQ(table.asleep[0].temperature, 0);  // a sleeping disk has no temperature to show
  const DriveSlot& entry = table.unread[0];
  EXPECT_EQ(entry.temperature, 52);
  EXPECT_EQ(entry.readAt, "t1000");
  EXPECT_EQ(entry.model, "FLAKY DISK");
  ASSERT_TRUE(entry.identity);
  EXPECT_EQ(entry.alarm.limit, (TemperatureLimit{60, LimitSource::User}));
  EXPECT_EQ(entry.readFailure, "SMART READ DATA failed: Input/output error");
}

}  // namespace
}  // namespace korvane
