// Decoding of what an NVMe controller answers: the Identify Controller and Identify Namespace
// data (4096 bytes each) and the SMART / Health Information log page (512 bytes), and what the
// drive page, the report and the JSON make of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DriveIdentity.h"
#include "Presentation.h"

namespace korvane::decode {

// The log's counters are 128-bit numbers.
__extension__ using Uint128 = unsigned __int128;

// The exact decimal digits of a 128-bit number.
std::string toDecimalString(Uint128 value);

// Kelvin as the controller reports it, in whole degrees Celsius: kelvin - 273 (the rounding the
// Linux hwmon driver's millidegrees round to as well); 0 kelvin means "not reported".
std::optional<int> kelvinToCelsius(std::uint16_t kelvin);
// Millidegrees Celsius (hwmon's temp1_input) rounded to the nearest whole degree, halves away
// from zero.
int milliCelsiusToCelsius(std::int64_t milliCelsius);

struct NvmeControllerIdentity {
  std::string serial;                           // bytes 4-23, trimmed
  std::string model;                            // bytes 24-63, trimmed
  std::string firmware;                         // bytes 64-71, trimmed
  std::uint16_t warningTemperatureKelvin = 0;   // WCTEMP; 0: not reported
  std::uint16_t criticalTemperatureKelvin = 0;  // CCTEMP; 0: not reported
  std::uint16_t optionalAdminCommands = 0;      // OACS
  // EDSTT: the extended device self-test's nominal length in minutes; 0 when the controller has
  // no self-test or does not say.
  std::uint16_t extendedSelfTestMinutes = 0;
  std::uint8_t selfTestOptions = 0;  // DSTO; bit 0: one self-test at a time in the NVM subsystem
  // OACS bit 4: the controller takes the Device Self-test command.
  bool selfTestSupported() const { return (optionalAdminCommands & 0x0010) != 0; }
};

NvmeControllerIdentity decodeIdentifyController(std::span<const std::uint8_t> data);

struct NvmeNamespaceIdentity {
  std::uint64_t sizeBlocks = 0;       // NSZE, in logical blocks
  std::uint8_t formatIndex = 0;       // the LBA format in use, from FLBAS
  std::uint8_t lbaDataSizeShift = 0;  // LBADS of that format: blocks of 2^n bytes; 0 unsupported
  // sizeBlocks x 2^LBADS; nullopt when the format gives no valid block size (below 512 bytes,
  // an index past the table) or the product does not fit 64 bits.
  std::optional<std::uint64_t> capacityBytes;
  // The namespace's globally unique identifier in the form of Linux's `wwid`: the NGUID (bytes
  // 104-119) as "eui." and 32 lower-case hex digits, else the EUI-64 (bytes 120-127) as "eui."
  // and 16; empty when both are all zeros (or all ones).
  std::string wwn;
};

NvmeNamespaceIdentity decodeIdentifyNamespace(std::span<const std::uint8_t> data);

// The names of the set bits, lowest first; bits 6 and 7 are named by their number.
std::vector<std::string> criticalWarningNames(std::uint8_t bits);

struct NvmeHealth {
  std::uint8_t criticalWarning = 0;
  std::uint16_t compositeTemperatureKelvin = 0;
  std::uint8_t availableSpare = 0;           // percent
  std::uint8_t availableSpareThreshold = 0;  // percent
  std::uint8_t percentageUsed = 0;           // percent, may exceed 100
  Uint128 dataUnitsRead = 0;                 // units of 512 000 bytes
  Uint128 dataUnitsWritten = 0;
  Uint128 hostReadCommands = 0;
  Uint128 hostWriteCommands = 0;
  Uint128 controllerBusyTime = 0;  // minutes
  Uint128 powerCycles = 0;
  Uint128 powerOnHours = 0;
  Uint128 unsafeShutdowns = 0;
  Uint128 mediaErrors = 0;
  Uint128 errorLogEntries = 0;
  std::uint32_t warningTemperatureTime = 0;                 // minutes
  std::uint32_t criticalTemperatureTime = 0;                // minutes
  std::array<std::uint16_t, 8> temperatureSensorsKelvin{};  // 0: sensor absent
};

// Shorter input reads as zero-filled; bytes past 512 are ignored.
NvmeHealth decodeHealthLog(std::span<const std::uint8_t> data);

// Any critical-warning bit, available spare below its threshold, or media errors above zero.
bool criticalWarningBad(const NvmeHealth& health);
bool availableSpareBad(const NvmeHealth& health);
bool mediaErrorsBad(const NvmeHealth& health);
bool healthBad(const NvmeHealth& health);

// Data units as terabytes (10^12 bytes) with two decimals: "0.51".
std::string dataUnitsAsTerabytes(Uint128 units);

// One NVMe drive as the scan knows it, from whatever could be read.
struct NvmeDrive {
  std::string controller;  // "nvme0"
  std::string model, serial, firmware;
  std::string wwn;  // namespace 1's NGUID or EUI-64 (NvmeNamespaceIdentity::wwn); empty: none
  std::optional<std::uint64_t> capacityBytes;
  std::optional<int> temperature;          // degrees Celsius: the log's composite, else the hwmon's
  std::optional<int> warningTemperature;   // degrees Celsius
  std::optional<int> criticalTemperature;  // degrees Celsius
  // The threshold the kernel reports as set on the controller (hwmon temp1_max), degrees Celsius.
  std::optional<int> kernelWarningTemperature;
  std::optional<NvmeHealth> health;  // nullopt: the log could not be read
  bool fromKernel = false;  // identity taken from sysfs because the controller could not be asked
  // Empty when everything was read; otherwise one line saying what could not be read and why,
  // e.g. "The health log needs the helper's rights (Operation not permitted)".
  std::string status;
};

// Kind "nvme", the model and serial number, the World Wide Name of namespace 1.
DriveIdentity nvmeIdentity(const NvmeDrive& drive);

// The drive page: the tab caption (the model, or the controller name when none is known), the
// three labels in the ATA page's places (model; "Disc size ... GB" with 2^30-byte GB; controller,
// serial and firmware where the ATA page shows the geometry) and the temperature label.
std::string nvmeCaption(const NvmeDrive& drive);
std::vector<PlacedLabel> nvmeLabels(const NvmeDrive& drive);
std::optional<PlacedLabel> nvmeTemperatureLabel(const NvmeDrive& drive);

// Images of the list: volumeIcon's information mark for a plain counter, its check for a judged

// The "NVMe HEALTH INFO" row, then one row per log field with its unit; without a log, one row
// saying why.
std::vector<ListRow> nvmeHealthRows(const NvmeDrive& drive);

// The report section: heading, identity lines, one line per health field, an empty line.
std::vector<std::string> nvmeReportLines(const NvmeDrive& drive);

}  // namespace korvane::decode
