// Which drives of a scan go into the temperature history, and under which identity.
#include <gtest/gtest.h>

#include "HistorySamples.h"

namespace korvane {
namespace {

DeviceRecord device(int number, const char* model, const char* serial, std::optional<int> celsius,
                    bool attributes = true) {
  DeviceRecord d;
  d.device = number;
  d.smartEnabled = attributes;
  d.identify = decode::IdentifyData{};
  d.identify->model = model;
  d.identify->serial = serial;
  if (attributes) {
    d.attributes = decode::AttributeTable{};
    d.attributes->temperature = celsius;
  }
  return d;
}

TEST(historySamples, OneSamplePerDriveWithATemperatureKeyedByModelAndSerial) {
  struct Case {
    const char* what;
    DeviceRecord record;
    std::optional<history::Sample> expected;
  };
  DeviceRecord atapi;
  atapi.device = 1;
  atapi.atapi = true;
  atapi.identify = decode::IdentifyData{};
  atapi.identify->model = "HL-DT-ST DVDRAM";
  DeviceRecord unidentified = device(0, "X", "Y", 40);
  unidentified.identify.reset();
  const auto placed = [](DeviceRecord d, const char* wwn, const char* port) {
    d.identify->wwn = wwn;
    d.place.port = port;
    return d;
  };
  const Case cases[] = {
      {"a disk: model and serial as the drive gives them, trimmed",
       device(0, "ST3500418AS                             ", "            5VM1ABCD", 38),
       history::Sample{{"ata", "ST3500418AS", "5VM1ABCD"}, 38}},
      {"the device number is no part of the identity", device(3, "ST3500418AS", "5VM1ABCD", 41),
       history::Sample{{"ata", "ST3500418AS", "5VM1ABCD"}, 41}},
      {"a cold disk counts too", device(0, "DISK", "S1", 0),
       history::Sample{{"ata", "DISK", "S1"}, 0}},
      {"no serial: the model alone", device(0, "DISK", "   ", 30),
       history::Sample{{"ata", "DISK", ""}, 30}},
      {"no temperature attribute", device(0, "DISK", "S1", std::nullopt), std::nullopt},
      {"attributes not read", device(0, "DISK", "S1", 30, false), std::nullopt},
      {"an optical drive", atapi, std::nullopt},
      {"identify failed", unidentified, std::nullopt},
      {"neither model nor serial", device(0, "  ", "", 35), std::nullopt},
      {"a World Wide Name: the drive is that name, wherever it sits",
       placed(device(0, "DISK", "S1", 36), "naa.5000c500a1b2c3d4", "pci-0000:00:17.0-ata-1"),
       history::Sample{{"ata", "DISK", "S1", "naa.5000c500a1b2c3d4"}, 36}},
      {"a serial number and no name: the port is no part of it",
       placed(device(0, "DISK", "S1", 37), "", "pci-0000:00:17.0-ata-2"),
       history::Sample{{"ata", "DISK", "S1"}, 37}},
      {"neither name nor serial (a USB bridge): its port tells it from its twin",
       placed(device(0, "USB DISK", "", 33), "", "pci-0000:00:14.0-usb-0:2:1.0"),
       history::Sample{{"ata", "USB DISK", "", "", "pci-0000:00:14.0-usb-0:2:1.0"}, 33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanResult scan;
    scan.devices.push_back(c.record);
    const auto samples = historySamples(scan);
    if (!c.expected) {
      EXPECT_TRUE(samples.empty());
      continue;
    }
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].drive, c.expected->drive);
    EXPECT_EQ(samples[0].drive.wwn, c.expected->drive.wwn);
    EXPECT_EQ(samples[0].drive.port, c.expected->drive.port);
    EXPECT_EQ(samples[0].celsius, c.expected->celsius);
  }
}

TEST(historySamples, InTheScansOrder) {
  ScanResult scan;
  scan.devices = {device(0, "A", "1", 30), device(1, "B", "2", std::nullopt),
                  device(2, "C", "3", 32)};
  const auto samples = historySamples(scan);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].drive.model, "A");
  EXPECT_EQ(samples[1].drive.model, "C");
  EXPECT_EQ(samples[1].celsius, 32);
}

}  // namespace
// NVMe drives follow the ATA disks, keyed by their own identity; one without a temperature is
// left out.
TEST(historySamples, NvmeDrivesFollowWithTheirIdentity) {
  ScanResult scan;
  decode::NvmeDrive hot;
  hot.model = "Samsung SSD 980 PRO 1TB";
  hot.serial = "S5GX";
  hot.temperature = 44;
  decode::NvmeDrive unknown;
  unknown.model = "NO SENSOR";
  unknown.serial = "X1";
  scan.nvme = {NvmeRecord{hot, {}, -1, {}}, NvmeRecord{unknown, {}, -1, {}}};
  const auto samples = historySamples(scan);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].drive.kind, "nvme");
  EXPECT_EQ(samples[0].drive.model, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(samples[0].drive.serial, "S5GX");
  EXPECT_EQ(samples[0].celsius, 44);
}

}  // namespace korvane
