// NVMe identify data and health log: decoded from records built here, field by field.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "EmulatedNvmeDriver.h"
#include "Nvme.h"

namespace korvane::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

void putAscii(Bytes& b, std::size_t at, std::size_t length, const std::string& text) {
  std::string padded = text;
  padded.resize(length, ' ');
  std::memcpy(b.data() + at, padded.data(), length);
}

void putLe(Bytes& b, std::size_t at, std::size_t length, Uint128 value) {
  for (std::size_t i = 0; i < length; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes identifyController(const std::string& model, const std::string& serial,
                         const std::string& firmware, std::uint16_t wctemp, std::uint16_t cctemp) {
  Bytes b(4096, 0);
  putAscii(b, 4, 20, serial);
  putAscii(b, 24, 40, model);
  putAscii(b, 64, 8, firmware);
  putLe(b, 266, 2, wctemp);
  putLe(b, 268, 2, cctemp);
  return b;
}

// A namespace of `blocks` blocks in format `index` of a table whose entries give 2^lbads bytes.
Bytes identifyNamespace(std::uint64_t blocks, std::uint8_t flbas, std::uint8_t nlbaf,
                        const std::vector<std::uint8_t>& lbads) {
  Bytes b(4096, 0);
  putLe(b, 0, 8, blocks);
  b[25] = nlbaf;
  b[26] = flbas;
  for (std::size_t i = 0; i < lbads.size(); ++i) b[128 + 4 * i + 2] = lbads[i];
  return b;
}

constexpr Uint128 kTwo64 = static_cast<Uint128>(1) << 64;

TEST(NvmeDecimal, ExactForEvery128BitSize) {
  const std::pair<Uint128, const char*> cases[] = {
      {0, "0"},
      {9, "9"},
      {10, "10"},
      {kTwo64 - 1, "18446744073709551615"},  // the largest 64-bit count
      {kTwo64, "18446744073709551616"},      // one past it
      {kTwo64 * 1000 + 7, "18446744073709551616007"},
      {~static_cast<Uint128>(0), "340282366920938463463374607431768211455"},  // 2^128 - 1
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(toDecimalString(value), text);
}

TEST(NvmeTemperature, KelvinAndMillidegrees) {
  EXPECT_EQ(kelvinToCelsius(0), std::nullopt) << "0 K: not reported";
  EXPECT_EQ(kelvinToCelsius(273), 0);
  EXPECT_EQ(kelvinToCelsius(309), 36);
  EXPECT_EQ(kelvinToCelsius(200), -73) << "below freezing stays negative";
  // hwmon writes kelvin x 1000 - 273150: the same whole degree as kelvin - 273.
  for (int k : {250, 273, 300, 309, 358})
    EXPECT_EQ(milliCelsiusToCelsius(k * 1000 - 273150), k - 273);
  EXPECT_EQ(milliCelsiusToCelsius(35499), 35);
  EXPECT_EQ(milliCelsiusToCelsius(35500), 36);
  EXPECT_EQ(milliCelsiusToCelsius(-1500), -2) << "halves away from zero";
}

TEST(NvmeIdentifyController, FieldsTrimmedAndThresholds) {
  const auto id = decodeIdentifyController(
      identifyController("Samsung SSD 980 PRO 1TB", "  S5GXNF0R123456", "5B2QGXA7", 355, 358));
  EXPECT_EQ(id.model, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(id.serial, "S5GXNF0R123456") << "leading blanks go too";
  EXPECT_EQ(id.firmware, "5B2QGXA7") << "an 8-character field filled to the end";
  EXPECT_EQ(id.warningTemperatureKelvin, 355);
  EXPECT_EQ(id.criticalTemperatureKelvin, 358);
}

TEST(NvmeIdentifyController, ShortOrEmptyInputReadsAsZeros) {
  Bytes b = identifyController("QEMU NVMe Ctrl", "deadbeef", "8.0.0", 343, 373);
  b.resize(30);  // the model cut after six characters, no thresholds
  const auto id = decodeIdentifyController(b);
  EXPECT_EQ(id.serial, "deadbeef");
  EXPECT_EQ(id.model, "QEMU N");
  EXPECT_EQ(id.firmware, "");
  EXPECT_EQ(id.warningTemperatureKelvin, 0);
  const auto none = decodeIdentifyController({});
  EXPECT_EQ(none.model, "");
  EXPECT_EQ(none.criticalTemperatureKelvin, 0);
}

TEST(NvmeIdentifyNamespace, CapacityFromTheFormattedLbaFormat) {
  struct Case {
    const char* what;
    Bytes data;
    std::optional<std::uint64_t> capacity;
  };
  const Case cases[] = {
      {"512-byte blocks, format 0", identifyNamespace(1953525168, 0, 1, {9, 12}),
       1953525168ull * 512},
      {"4096-byte blocks, format 1 of two", identifyNamespace(244190646, 1, 1, {9, 12}),
       244190646ull * 4096},
      {"the metadata bit (4) of FLBAS does not change the index",
       identifyNamespace(1000, 0x11, 1, {9, 12}), 4096000},
      {"index above NLBAF: no capacity", identifyNamespace(1000, 2, 1, {9, 12, 12}), std::nullopt},
      {"LBADS 0 (format not available): no capacity", identifyNamespace(1000, 0, 0, {0}),
       std::nullopt},
      {"with more than 16 formats, FLBAS bits 6:5 are the index's upper bits",
       [] {
         std::vector<std::uint8_t> lbads(20, 9);
         lbads[17] = 12;
         return identifyNamespace(10, 0x21, 19, lbads);  // index 0b01'0001 = 17
       }(),
       40960},
      {"size x block size past 64 bits: no capacity",
       identifyNamespace(0xFFFFFFFFFFFFFFFFull, 0, 0, {12}), std::nullopt},
      {"empty input", Bytes{}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decodeIdentifyNamespace(c.data).capacityBytes, c.capacity) << c.what;
  const auto ns = decodeIdentifyNamespace(identifyNamespace(244190646, 1, 1, {9, 12}));
  EXPECT_EQ(ns.sizeBlocks, 244190646u);
  EXPECT_EQ(ns.formatIndex, 1);
  EXPECT_EQ(ns.lbaDataSizeShift, 12);
}

// A log with every field set to a value of its own.
Bytes fullLog() {
  Bytes b(512, 0);
  b[0] = 0x05;
  putLe(b, 1, 2, 310);
  b[3] = 7;
  b[4] = 10;
  b[5] = 120;
  putLe(b, 32, 16, kTwo64 + 5);  // data units read: past 2^64
  putLe(b, 48, 16, 1953125);     // data units written: exactly 1 TB
  putLe(b, 64, 16, 1000);
  putLe(b, 80, 16, 2000);
  putLe(b, 96, 16, 30);
  putLe(b, 112, 16, 40);
  putLe(b, 128, 16, 50);
  putLe(b, 144, 16, 60);
  putLe(b, 160, 16, ~static_cast<Uint128>(0));  // media errors: all ones
  putLe(b, 176, 16, 80);
  putLe(b, 192, 4, 0xFFFFFFFF);
  putLe(b, 196, 4, 12);
  putLe(b, 200, 2, 305);  // sensor 1
  putLe(b, 204, 2, 330);  // sensor 3; 2 and 4-8 absent
  return b;
}

TEST(NvmeHealthLog, EveryField) {
  const NvmeHealth h = decodeHealthLog(fullLog());
  EXPECT_EQ(h.criticalWarning, 0x05);
  EXPECT_EQ(h.compositeTemperatureKelvin, 310);
  EXPECT_EQ(h.availableSpare, 7);
  EXPECT_EQ(h.availableSpareThreshold, 10);
  EXPECT_EQ(h.percentageUsed, 120) << "may pass 100";
  EXPECT_EQ(toDecimalString(h.dataUnitsRead), "18446744073709551621");
  EXPECT_TRUE(h.dataUnitsWritten == 1953125);
  EXPECT_TRUE(h.hostReadCommands == 1000);
  EXPECT_TRUE(h.hostWriteCommands == 2000);
  EXPECT_TRUE(h.controllerBusyTime == 30);
  EXPECT_TRUE(h.powerCycles == 40);
  EXPECT_TRUE(h.powerOnHours == 50);
  EXPECT_TRUE(h.unsafeShutdowns == 60);
  EXPECT_EQ(toDecimalString(h.mediaErrors), "340282366920938463463374607431768211455");
  EXPECT_TRUE(h.errorLogEntries == 80);
  EXPECT_EQ(h.warningTemperatureTime, 0xFFFFFFFFu);
  EXPECT_EQ(h.criticalTemperatureTime, 12u);
  EXPECT_EQ(h.temperatureSensorsKelvin, (std::array<std::uint16_t, 8>{305, 0, 330, 0, 0, 0, 0, 0}));
}

TEST(NvmeHealthLog, ShortInputReadsAsZerosAndLongInputIsCut) {
  Bytes b = fullLog();
  b.resize(40);  // data units read keeps its low 8 bytes only
  const NvmeHealth h = decodeHealthLog(b);
  EXPECT_EQ(h.availableSpare, 7);
  EXPECT_TRUE(h.dataUnitsRead == 5);
  EXPECT_TRUE(h.mediaErrors == 0);
  Bytes longer = fullLog();
  longer.resize(4096, 0xFF);
  EXPECT_EQ(decodeHealthLog(longer).temperatureSensorsKelvin[7], 0) << "nothing read past 512";
  EXPECT_EQ(decodeHealthLog({}).criticalWarning, 0);
}

TEST(NvmeHealthLog, CriticalWarningBitsNamed) {
  const std::pair<std::uint8_t, std::vector<std::string>> cases[] = {
      {0x00, {}},
      {0x01, {"available spare below threshold"}},
      {0x02, {"temperature"}},
      {0x04, {"reliability degraded"}},
      {0x08, {"read-only"}},
      {0x10, {"volatile memory backup failed"}},
      {0x20, {"persistent memory region read-only"}},
      {0x40, {"bit 6"}},
      {0x80, {"bit 7"}},
      {0x0A, {"temperature", "read-only"}},
  };
  for (const auto& [bits, names] : cases) EXPECT_EQ(criticalWarningNames(bits), names) << int(bits);
}

TEST(NvmeHealthLog, BadValues) {
  struct Case {
    const char* what;
    std::uint8_t warning, spare, threshold;
    Uint128 mediaErrors;
    bool bad;
  };
  const Case cases[] = {
      {"healthy", 0, 100, 10, 0, false},
      {"spare equal to its threshold is not yet below it", 0, 10, 10, 0, false},
      {"threshold 0: never below", 0, 0, 0, 0, false},
      {"spare below threshold", 0, 9, 10, 0, true},
      {"any warning bit", 0x20, 100, 10, 0, true},
      {"one media error", 0, 100, 10, 1, true},
      {"media errors only above 2^64", 0, 100, 10, kTwo64, true},
  };
  for (const Case& c : cases) {
    NvmeHealth h;
    h.criticalWarning = c.warning;
    h.availableSpare = c.spare;
    h.availableSpareThreshold = c.threshold;
    h.mediaErrors = c.mediaErrors;
    EXPECT_EQ(healthBad(h), c.bad) << c.what;
  }
}

TEST(NvmeHealthLog, DataUnitsAsTerabytes) {
  const std::pair<Uint128, const char*> cases[] = {
      {0, "0.00"},
      {1953125, "1.00"},  // 10^12 bytes
      {19531, "0.01"},    // 9.99999 x 10^9 bytes rounds up
      {9765, "0.00"},     // 4.99968 x 10^9 bytes rounds down
      {9766, "0.01"},     // 5.000192 x 10^9 bytes rounds up
      {1953125ull * 1234 + 976563, "1234.50"},
      {kTwo64, "9444732965739.29"},  // 2^64 x 512000 / 10^12, exact
  };
  for (const auto& [units, text] : cases) EXPECT_EQ(dataUnitsAsTerabytes(units), text);
}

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
  const NvmeDrive d = decodeNvmeDrive(fullRead());
  EXPECT_EQ(d.controller, "nvme0");
  EXPECT_EQ(d.model, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(d.capacityBytes, 1953525168ull * 512);
  EXPECT_EQ(d.temperature, 37) << "the log's composite temperature";
  EXPECT_EQ(d.warningTemperature, 82);
  EXPECT_EQ(d.criticalTemperature, 85);
  ASSERT_TRUE(d.health);
  EXPECT_FALSE(d.fromKernel);
  EXPECT_EQ(d.status, "");
}

TEST(NvmeDrive, WithoutRightsFromTheKernelsView) {
  smart::NvmeDriveRead read;
  read.controller = "nvme1";
  read.identifyController.error = EACCES;
  read.healthLog.error = EACCES;
  read.kernelView =
      smart::NvmeKernelView{"WD Blue SN570", "2108ZZ", "234110WD", 500107862016, 35850};
  const NvmeDrive d = decodeNvmeDrive(read);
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
  const NvmeDrive d = decodeNvmeDrive(read);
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
  const NvmeDrive d = decodeNvmeDrive(read);
  EXPECT_EQ(nvmeCaption(d), "nvme3") << "no model: the controller's name";
  EXPECT_EQ(d.temperature, std::nullopt);
  EXPECT_EQ(nvmeTemperatureLabel(d), std::nullopt);
  EXPECT_EQ(d.status,
            "The identity could not be read (Input/output error); "
            "The health log could not be read (Input/output error)");
}

TEST(NvmeDrive, PageRowsWithUnitsAndFailedState) {
  const NvmeDrive d = decodeNvmeDrive(fullRead());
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
  const auto rows = nvmeHealthRows(decodeNvmeDrive(healthy));
  EXPECT_EQ(rows[1].image, Picture::Passed);
  EXPECT_EQ(rows[1].value, "0x00");
  EXPECT_EQ(rows[2].value, "not reported") << "composite temperature 0 K";
  EXPECT_EQ(rows[3].image, Picture::Passed);
  EXPECT_EQ(rows[14].image, Picture::Passed);
  EXPECT_EQ(rows.size(), 18u) << "no sensor rows when all eight are absent";
}

TEST(NvmeDrive, LabelsAndReport) {
  const NvmeDrive d = decodeNvmeDrive(fullRead());
  EXPECT_EQ(nvmeCaption(d), "Samsung SSD 980 PRO 1TB");
  const auto labels = nvmeLabels(d);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0], (LabelSpec{8, kInfoLabelLeft, "Samsung SSD 980 PRO 1TB", kNavy, true, 10}));
  EXPECT_EQ(labels[1].text, "\rDisc size 931.51 GB");
  EXPECT_EQ(labels[2].text,
            "\r\rNVMe controller: nvme0\r Serial number: S5GXNF0R123456\r Firmware rev: 5B2QGXA7");
  EXPECT_EQ(nvmeTemperatureLabel(d),
            (LabelSpec{80, kInfoLabelLeft, "Current Drive Temp: 37 C", kFuchsia, true, 0}));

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
  const NvmeDrive healthy = decodeNvmeDrive(smart::readNvmeDrive(driver, "nvme0"));
  const NvmeDrive failing = decodeNvmeDrive(smart::readNvmeDrive(driver, "nvme1"));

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
}  // namespace korvane::decode
