// One NVMe drive as the scan assembles it from what could be read of its controller: the
// controller's answers, the kernel's view without the helper's rights, the status line naming
// what could not be read, and the decoded pages and report of whole drives.
#include <gtest/gtest.h>

#include <cerrno>

#include "EmulatedNvmeDriver.h"
#include "NvmeDrives.h"
#include "NvmeRecords.h"

namespace korvane {
namespace {

using namespace decode;
using test::Bytes;
using test::fullLog;
using test::identifyController;
using test::identifyNamespace;

smart::NvmeDriveRead fullRead() {
  smart::NvmeDriveRead read;
  read.controller = "nvme0";
  read.identifyController.bytes =
      identifyController("Samsung SSD 980 PRO 1TB", "S5GXNF0R123456", "5B2QGXA7", 355, 358);
  read.identifyNamespace.bytes = identifyNamespace(1953525168, 0, 0, {9});
  read.healthLog.bytes = fullLog();
  return read;
}

TEST(NvmeDrive, FromTheControllersAnswers) {
  const NvmeDrive d = makeNvmeDrive(fullRead());
  EXPECT_EQ(d.controller, "nvme0");
  EXPECT_EQ(d.model, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(d.capacityBytes, 1953525168ull * 512);
  EXPECT_EQ(d.temperature, 37) << "the log's composite temperature";
  EXPECT_EQ(d.warningTemperature, 82);
  EXPECT_EQ(d.criticalTemperature, 85);
  ASSERT_TRUE(d.health);
  EXPECT_FALSE(d.fromKernel);
  EXPECT_EQ(d.status, "");
  EXPECT_EQ(d.wwn, "") << "namespace 1 reports neither NGUID nor EUI-64";
  // Namespace 1's EUI-64 (bytes 120-127, most significant first) names the drive.
  smart::NvmeDriveRead named = fullRead();
  test::putLe(named.identifyNamespace.bytes, 120, 8, 0x2f7eb0715b382500);
  EXPECT_EQ(makeNvmeDrive(named).wwn, "eui.0025385b71b07e2f");
}

TEST(NvmeDrive, WithoutRightsFromTheKernelsView) {
  smart::NvmeDriveRead read;
  read.controller = "nvme1";
  read.identifyController.error = EACCES;
  read.healthLog.error = EACCES;
  read.kernelView =
      smart::NvmeKernelView{"WD Blue SN570", "2108ZZ", "234110WD", 500107862016, 35850};
  const NvmeDrive d = makeNvmeDrive(read);
  EXPECT_TRUE(d.fromKernel);
  EXPECT_EQ(d.model, "WD Blue SN570");
  EXPECT_EQ(d.capacityBytes, 500107862016u);
  EXPECT_EQ(d.temperature, 36) << "hwmon millidegrees, rounded";
  EXPECT_EQ(d.warningTemperature, std::nullopt);
  EXPECT_FALSE(d.health);
  EXPECT_EQ(d.status, "The health log needs the helper's rights (Permission denied)");

  const auto rows = nvmeHealthRows(d);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (ListRow{"Health log", Picture::Failed, Picture::None, d.status}));
}

TEST(NvmeDrive, IdentityButNoLogKeepsTheHwmonTemperature) {
  smart::NvmeDriveRead read = fullRead();
  read.healthLog = {EPERM, {}};
  read.kernelView = smart::NvmeKernelView{"x", "y", "z", std::nullopt, 41000};
  const NvmeDrive d = makeNvmeDrive(read);
  EXPECT_FALSE(d.fromKernel) << "identity from the controller's own answer";
  EXPECT_EQ(d.model, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(d.temperature, 41);
  EXPECT_EQ(d.status, "The health log needs the helper's rights (Operation not permitted)");
}

TEST(NvmeDrive, NothingReadable) {
  smart::NvmeDriveRead read;
  read.controller = "nvme3";
  read.identifyController.error = EIO;
  read.healthLog.error = EIO;
  const NvmeDrive d = makeNvmeDrive(read);
  EXPECT_EQ(nvmeCaption(d), "nvme3") << "no model: the controller's name";
  EXPECT_EQ(d.temperature, std::nullopt);
  EXPECT_EQ(nvmeTemperatureLabel(d), std::nullopt);
  EXPECT_EQ(d.status,
            "The identity could not be read (Input/output error); "
            "The health log could not be read (Input/output error)");
}

TEST(NvmeDrive, PageRowsWithUnitsAndFailedState) {
  const NvmeDrive d = makeNvmeDrive(fullRead());
  const std::vector<ListRow> expected = {
      {"NVMe HEALTH INFO", Picture::None, Picture::Information, ""},
      {"Critical warning", Picture::Failed, Picture::None,
       "0x05 (available spare below threshold, reliability degraded)"},
      {"Composite temperature", Picture::AttributeRow, Picture::None, "37 C"},
      {"Available spare", Picture::Failed, Picture::None, "7 %"},
      {"Available spare threshold", Picture::AttributeRow, Picture::None, "10 %"},
      {"Percentage used", Picture::AttributeRow, Picture::None, "120 %"},
      {"Data units read", Picture::AttributeRow, Picture::None,
       "18446744073709551621 (9444732965739.29 TB)"},
      {"Data units written", Picture::AttributeRow, Picture::None, "1953125 (1.00 TB)"},
      {"Host read commands", Picture::AttributeRow, Picture::None, "1000"},
      {"Host write commands", Picture::AttributeRow, Picture::None, "2000"},
      {"Controller busy time", Picture::AttributeRow, Picture::None, "30 min"},
      {"Power cycles", Picture::AttributeRow, Picture::None, "40"},
      {"Power-on hours", Picture::AttributeRow, Picture::None, "50 h"},
      {"Unsafe shutdowns", Picture::AttributeRow, Picture::None, "60"},
      {"Media and data integrity errors", Picture::Failed, Picture::None,
       "340282366920938463463374607431768211455"},
      {"Error information log entries", Picture::AttributeRow, Picture::None, "80"},
      {"Warning temperature time", Picture::AttributeRow, Picture::None, "4294967295 min"},
      {"Critical temperature time", Picture::AttributeRow, Picture::None, "12 min"},
      {"Temperature sensor 1", Picture::AttributeRow, Picture::None, "32 C"},
      {"Temperature sensor 3", Picture::AttributeRow, Picture::None, "57 C"},
  };
  EXPECT_EQ(nvmeHealthRows(d), expected);

  smart::NvmeDriveRead healthy = fullRead();
  healthy.healthLog.bytes = Bytes(512, 0);
  healthy.healthLog.bytes[3] = 100;
  healthy.healthLog.bytes[4] = 10;
  const auto rows = nvmeHealthRows(makeNvmeDrive(healthy));
  EXPECT_EQ(rows[1].image, Picture::Passed);
  EXPECT_EQ(rows[1].value, "0x00");
  EXPECT_EQ(rows[2].value, "not reported") << "composite temperature 0 K";
  EXPECT_EQ(rows[3].image, Picture::Passed);
  EXPECT_EQ(rows[14].image, Picture::Passed);
  EXPECT_EQ(rows.size(), 18u) << "no sensor rows when all eight are absent";
}

TEST(NvmeDrive, LabelsAndReport) {
  const NvmeDrive d = makeNvmeDrive(fullRead());
  EXPECT_EQ(nvmeCaption(d), "Samsung SSD 980 PRO 1TB");
  const auto labels = nvmeLabels(d);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0],
            (PlacedLabel{8, kInfoLabelLeft, "Samsung SSD 980 PRO 1TB", kNavy, true, 10}));
  EXPECT_EQ(labels[1].text, "\rDisc size 931.51 GB");
  EXPECT_EQ(labels[2].text,
            "\r\rNVMe controller: nvme0\r Serial number: S5GXNF0R123456\r Firmware rev: 5B2QGXA7");
  EXPECT_EQ(nvmeTemperatureLabel(d),
            (PlacedLabel{80, kInfoLabelLeft, "Current Drive Temp: 37 C", kWarmColor, true, 0}));

  const auto lines = nvmeReportLines(d);
  ASSERT_EQ(lines.size(), 8u + 19u + 1u);
  EXPECT_EQ(lines[0], "Data for NVMe Drive nvme0");
  EXPECT_EQ(lines[1], "Model number: Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(lines[2], "Firmware rev: 5B2QGXA7");
  EXPECT_EQ(lines[3], "Serial number: S5GXNF0R123456");
  EXPECT_EQ(lines[4], "Capacity: 1000204886016 bytes");
  EXPECT_EQ(lines[5], "Temperature: 37 C");
  EXPECT_EQ(lines[6], "Warning temperature threshold: 82 C");
  EXPECT_EQ(lines[7], "Critical temperature threshold: 85 C");
  EXPECT_EQ(lines[8],
            "Critical warning: 0x05 (available spare below threshold, reliability degraded)");
  EXPECT_EQ(lines[13], "Data units read: 18446744073709551621 (9444732965739.29 TB)");
  EXPECT_EQ(lines[26], "Temperature sensor 3: 57 C");
  EXPECT_EQ(lines.back(), "");
}

TEST(NvmeFixture, TheNvmeAndAtaFolderReadsAsItsReadmeSays) {
  smart::EmulatedNvmeDriver driver(std::filesystem::path(KORVANE_FIXTURES_DIR) / "drives" /
                                   "nvme-and-ata");
  const auto names = driver.enumerateControllers();
  ASSERT_EQ(names, (std::vector<std::string>{"nvme0", "nvme1"}));
  const NvmeDrive healthy = makeNvmeDrive(smart::readNvmeDrive(driver, "nvme0"));
  const NvmeDrive failing = makeNvmeDrive(smart::readNvmeDrive(driver, "nvme1"));

  EXPECT_EQ(healthy.model, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(healthy.capacityBytes, 1953525168ull * 512);
  EXPECT_EQ(healthy.temperature, 36);
  ASSERT_TRUE(healthy.health);
  EXPECT_FALSE(healthBad(*healthy.health));
  EXPECT_EQ(healthy.status, "");

  EXPECT_EQ(failing.model, "WD Blue SN570 500GB");
  EXPECT_EQ(failing.capacityBytes, 122096646ull * 4096);
  EXPECT_EQ(failing.temperature, 58);
  ASSERT_TRUE(failing.health);
  EXPECT_EQ(criticalWarningNames(failing.health->criticalWarning),
            (std::vector<std::string>{"available spare below threshold", "read-only"}));
  EXPECT_TRUE(availableSpareBad(*failing.health));
  EXPECT_EQ(toDecimalString(failing.health->mediaErrors), "17");
  EXPECT_EQ(toDecimalString(failing.health->dataUnitsRead), "18446744073709563961");
  EXPECT_EQ(toDecimalString(failing.health->hostReadCommands), "1180591620717411303424");
}

}  // namespace
}  // namespace korvane
