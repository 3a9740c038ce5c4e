// NVMe identify data and health log: decoded from records built here, field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Nvme.h"
#include "NvmeRecords.h"

namespace korvane::decode {
namespace {

using test::Bytes;
using test::fullLog;
using test::identifyController;
using test::identifyNamespace;
using test::kTwo64;
using test::putLe;

// toDecimalString prints a 128-bit value digit for digit, across the 64-bit boundary and up to
// 2^128 - 1.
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

// kelvinToCelsius subtracts 273 and treats 0 K as unreported. milliCelsiusToCelsius rounds to the
// nearest degree: 309 K gives 309000 - 273150 = 35850, which rounds to 36, the same as 309 - 273.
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

// Each string is cut to its field and stripped of blanks at both ends.
TEST(NvmeIdentifyController, FieldsTrimmedAndThresholds) {
  const auto id = decodeIdentifyController(
      identifyController("Samsung SSD 980 PRO 1TB", "  S5GXNF0R123456", "5B2QGXA7", 355, 358));
  EXPECT_EQ(id.model, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(id.serial, "S5GXNF0R123456") << "leading blanks go too";
  EXPECT_EQ(id.firmware, "5B2QGXA7") << "an 8-character field filled to the end";
  EXPECT_EQ(id.warningTemperatureKelvin, 355);
  EXPECT_EQ(id.criticalTemperatureKelvin, 358);
}

// Serial and model sit at bytes 4-23 and 24-63, so 30 bytes hold the whole serial and six model
// characters. Fields past the end read as empty or zero, and an empty buffer decodes to all zeros.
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

// Capacity is the size in blocks times 2^LBADS of the format FLBAS selects. The index is bits 3:0,
// with bits 6:5 above them, and bit 4 is ignored. There is no capacity when the index exceeds
// NLBAF (a zero-based count), when LBADS is 0, when the product overflows 64 bits, or when there
// is no data.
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
  // The raw fields are kept alongside the capacity: 244190646 blocks, format 1 and shift 12,
  // meaning 4096-byte blocks.
  const auto ns = decodeIdentifyNamespace(identifyNamespace(244190646, 1, 1, {9, 12}));
  EXPECT_EQ(ns.sizeBlocks, 244190646u);
  EXPECT_EQ(ns.formatIndex, 1);
  EXPECT_EQ(ns.lbaDataSizeShift, 12);
}

// The NGUID at bytes 104-119 is preferred over the EUI-64 at 120-127. Either becomes eui. plus its
// bytes in lower-case hex, in stored order, and one that is all zero or all one counts as absent.
// nvmeIdentity passes the name on unchanged.
TEST(NvmeIdentifyNamespace, WorldWideNameFromTheNguidElseTheEui64) {
  const Bytes nguid{0x00, 0x25, 0x38, 0x5b, 0x71, 0xb0, 0x7e, 0x2f,
                    0x6e, 0x1d, 0x44, 0x01, 0x02, 0x03, 0x04, 0x05};
  const Bytes eui64{0x00, 0x25, 0x38, 0x5b, 0x71, 0xb0, 0x7e, 0x2f};
  const Bytes ones16(16, 0xFF), ones8(8, 0xFF), none;
  struct Case {
    const char* shows;
    const Bytes& nguid;  // bytes 104-119, left zero when empty
    const Bytes& eui64;  // bytes 120-127
    std::string wwn;
  };
  const Case cases[] = {
      {"the EUI-64 alone", none, eui64, "eui.0025385b71b07e2f"},
      {"the NGUID alone", nguid, none, "eui.0025385b71b07e2f6e1d440102030405"},
      {"both: the NGUID, as Linux's wwid takes it", nguid, eui64,
       "eui.0025385b71b07e2f6e1d440102030405"},
      {"neither", none, none, ""},
      {"an all-one NGUID counts as none", ones16, eui64, "eui.0025385b71b07e2f"},
      {"all ones in both", ones16, ones8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    Bytes data = identifyNamespace(1000, 0, 0, {9});
    std::copy(c.nguid.begin(), c.nguid.end(), data.begin() + 104);
    std::copy(c.eui64.begin(), c.eui64.end(), data.begin() + 120);
    const auto ns = decodeIdentifyNamespace(data);
    EXPECT_EQ(ns.wwn, c.wwn);
    EXPECT_EQ(ns.capacityBytes, 512000u);  // the fields around them are untouched
    NvmeDrive drive;
    drive.wwn = ns.wwn;
    EXPECT_EQ(nvmeIdentity(drive).wwn, c.wwn);
  }
}

// fullLog sets every health field. Data units read is 2^64 + 5 and media errors has all 128 bits
// set, so both are checked as decimal strings. Warning temperature time keeps all 32 bits.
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
  // Fields are read at fixed offsets, and anything past the input counts as zero. Cutting at 40
  // bytes ends inside data units read (bytes 32-47), which keeps its low 8 bytes, 5. Input past
  // 512 bytes is never read.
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

// Bits 0 to 5 have names and are listed from bit 0 up, so 0Ah gives temperature, then read-only.
// Bits 6 and 7 are named by number.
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

// healthBad holds for any critical-warning bit, for a spare strictly below a non-zero threshold,
// or for any media error across all 128 bits.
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

// A data unit is 512000 bytes, so 1953125 units are 10^12 bytes, printed as 1.00. The result is
// rounded to the nearest hundredth of a terabyte and stays exact for counts past 2^64.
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

}  // namespace
}  // namespace korvane::decode
