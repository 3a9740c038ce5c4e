/*
 * Turns the raw NVMe Identify Controller, Identify Namespace and SMART / Health log buffers into
 * plain structs, then into report lines and drive-page rows. Each decoder copies its buffer into a
 * fixed byte layout, zero-filled, and reads little-endian fields from it by name, so short or long
 * input never reads out of bounds. The health fields are built once by healthFields, so the list
 * rows and the report lines show the same captions, values and order. The 128-bit counters stay
 * exact through toDecimalString and dataUnitsAsTerabytes.
 */
#include "Nvme.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Attributes.h"
#include "Format.h"
#include "Identify.h"
#include "RecordSizes.h"

namespace korvane::decode {

namespace {

// Identify Controller data structure: NVM Express Base 1.4, Figure 247
// ("Identify - Identify Controller Data Structure"). Only the fields read here are named.
struct IdentifyControllerLayout {
  std::uint8_t vendorIds[4];
  std::uint8_t serialNumber[20];     // SN, bytes 4-23
  std::uint8_t modelNumber[40];      // MN, bytes 24-63
  std::uint8_t firmwareRevision[8];  // FR, bytes 64-71
  std::uint8_t bytes72To255[184];
  std::uint8_t optionalAdminCommandSupport[2];  // OACS, bytes 256-257
  std::uint8_t bytes258To265[8];
  std::uint8_t warningCompositeTemperature[2];   // WCTEMP, bytes 266-267
  std::uint8_t criticalCompositeTemperature[2];  // CCTEMP, bytes 268-269
  std::uint8_t bytes270To315[46];
  std::uint8_t extendedDeviceSelfTestTime[2];  // EDSTT, bytes 316-317, minutes
  std::uint8_t deviceSelfTestOptions;          // DSTO, byte 318
  // The named fields take 319 bytes, so these 3777 bring the struct to the 4096 bytes the
  // static_assert below demands.
  std::uint8_t rest[3777];
};
// The members are all byte arrays or single bytes, so the compiler adds no padding. A wrong gap
// size fails to compile here instead of shifting every later field.
static_assert(sizeof(IdentifyControllerLayout) == smart::kNvmeIdentifySize);
static_assert(offsetof(IdentifyControllerLayout, serialNumber) == 4);
static_assert(offsetof(IdentifyControllerLayout, modelNumber) == 24);
static_assert(offsetof(IdentifyControllerLayout, firmwareRevision) == 64);
static_assert(offsetof(IdentifyControllerLayout, warningCompositeTemperature) == 266);
static_assert(offsetof(IdentifyControllerLayout, criticalCompositeTemperature) == 268);
static_assert(offsetof(IdentifyControllerLayout, optionalAdminCommandSupport) == 256);
static_assert(offsetof(IdentifyControllerLayout, extendedDeviceSelfTestTime) == 316);
static_assert(offsetof(IdentifyControllerLayout, deviceSelfTestOptions) == 318);

// Identify Namespace data structure of the NVM command set: NVM Express Base 1.4,
// Figure 245 ("Identify - Identify Namespace Data Structure, NVM Command Set Specific"), with
// the LBA Format Data Structure of Figure 246 for each entry of the table.
struct IdentifyNamespaceLayout {
  std::uint8_t namespaceSize[8];  // NSZE, bytes 0-7, logical blocks
  std::uint8_t bytes8To24[17];
  std::uint8_t numberOfLbaFormats;  // NLBAF, byte 25, zero-based
  std::uint8_t formattedLbaSize;    // FLBAS, byte 26
  std::uint8_t bytes27To103[77];
  std::uint8_t namespaceGuid[16];  // NGUID, bytes 104-119, most significant byte first
  std::uint8_t eui64[8];           // EUI64, bytes 120-127, most significant byte first
  // Each entry is four bytes; index [2] of an entry is LBADS, the block size as a power of two.
  std::uint8_t lbaFormats[64][4];  // LBAF0-63 from byte 128: MS (2 bytes), LBADS, RP
  // The named fields end at byte 384, so 384 + 3712 = 4096.
  std::uint8_t rest[3712];
};
static_assert(sizeof(IdentifyNamespaceLayout) == smart::kNvmeIdentifySize);
static_assert(offsetof(IdentifyNamespaceLayout, numberOfLbaFormats) == 25);
static_assert(offsetof(IdentifyNamespaceLayout, formattedLbaSize) == 26);
static_assert(offsetof(IdentifyNamespaceLayout, namespaceGuid) == 104);
static_assert(offsetof(IdentifyNamespaceLayout, eui64) == 120);
static_assert(offsetof(IdentifyNamespaceLayout, lbaFormats) == 128);

// SMART / Health Information log page (log identifier 02h): NVM Express Base 1.4,
// Figure 194 ("Get Log Page - SMART / Health Information Log").
struct HealthLogLayout {
  std::uint8_t criticalWarning;          // byte 0
  std::uint8_t compositeTemperature[2];  // bytes 1-2, kelvin
  std::uint8_t availableSpare;           // byte 3
  std::uint8_t availableSpareThreshold;  // byte 4
  std::uint8_t percentageUsed;           // byte 5
  std::uint8_t bytes6To31[26];
  std::uint8_t dataUnitsRead[16];  // from byte 32: ten 128-bit counters
  std::uint8_t dataUnitsWritten[16];
  std::uint8_t hostReadCommands[16];
  std::uint8_t hostWriteCommands[16];
  std::uint8_t controllerBusyTime[16];
  std::uint8_t powerCycles[16];
  std::uint8_t powerOnHours[16];
  std::uint8_t unsafeShutdowns[16];
  std::uint8_t mediaErrors[16];
  std::uint8_t errorLogEntries[16];
  std::uint8_t warningTemperatureTime[4];   // byte 192
  std::uint8_t criticalTemperatureTime[4];  // byte 196
  std::uint8_t temperatureSensors[8][2];    // bytes 200-215
  // The named fields end at byte 216, so 216 + 296 = 512, the health log size the next line
  // checks.
  std::uint8_t rest[296];
};
static_assert(sizeof(HealthLogLayout) == smart::kNvmeHealthLogSize);
static_assert(offsetof(HealthLogLayout, dataUnitsRead) == 32);
static_assert(offsetof(HealthLogLayout, errorLogEntries) == 176);
static_assert(offsetof(HealthLogLayout, warningTemperatureTime) == 192);
static_assert(offsetof(HealthLogLayout, temperatureSensors) == 200);

// A zero-filled copy of the record: short input reads as zeros, longer input is cut.
template <typename Layout>
Layout copyOf(std::span<const std::uint8_t> data) {
  static_assert(std::is_trivially_copyable_v<Layout>);
  Layout layout;
  // The memset makes the tail past short input read as zero. The memcpy is skipped for an empty
  // span, so its data pointer is never passed on.
  std::memset(&layout, 0, sizeof layout);
  if (!data.empty()) std::memcpy(&layout, data.data(), std::min(data.size(), sizeof layout));
  return layout;
}

template <std::size_t N>
std::uint64_t littleEndian(const std::uint8_t (&bytes)[N]) {
  static_assert(N <= 8);
  std::uint64_t v = 0;
  // The loop runs from the last byte down, so byte 0 ends up least significant. For example,
  // {0x2C, 0x01} gives 0x012C = 300.
  for (std::size_t i = N; i-- > 0;) v = (v << 8) | bytes[i];
  return v;
}

Uint128 littleEndian128(const std::uint8_t (&bytes)[16]) {
  Uint128 v = 0;
  // The same byte order as littleEndian, but widened to 128 bits for the health counters, which do
  // not fit 64.
  for (std::size_t i = 16; i-- > 0;) v = (v << 8) | bytes[i];
  return v;
}

// ASCII field, space-padded: up to a zero byte, trimmed.
template <std::size_t N>
std::string asciiField(const std::uint8_t (&bytes)[N]) {
  // The field ends at the first zero byte, or at N without one. trim then drops the space padding.
  const auto* end = std::find(bytes, bytes + N, std::uint8_t{0});
  return trim(std::string(bytes, end));
}

// "eui." and the bytes as lower-case hex digits in their order; empty when they are all zeros or
// all ones (not assigned).
template <std::size_t N>
std::string euiName(const std::uint8_t (&bytes)[N]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "eui.";
  // Each byte gives two hex digits, high nibble first. The 16-byte NGUID yields 32 digits and the
  // 8-byte EUI64 yields 16.
  for (const std::uint8_t b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  return isWorldWideName(text) ? text : std::string();
}

std::string percent(int value) {
  return std::to_string(value) + " %";
}

std::string celsiusText(std::optional<int> celsius) {
  // An absent reading, such as a sensor reporting zero kelvin, becomes "not reported" rather than
  // a number.
  return celsius ? std::to_string(*celsius) + " C" : std::string("not reported");
}

std::string hexByte(std::uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0xF];
}

std::string criticalWarningText(std::uint8_t bits) {
  std::string text = hexByte(bits);
  const auto names = criticalWarningNames(bits);
  // The names follow the hex value in brackets, lowest bit first. For example, 0x05 gives "0x05
  // (available spare below threshold, reliability degraded)", and 0x00 gives just "0x00".
  for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? " (" : ", ") + names[i];
  if (!names.empty()) text += ")";
  return text;
}

// One log field: its caption, its value with unit, and whether it is judged (and bad).
struct HealthField {
  std::string caption;
  std::string value;
  // None leaves the row with the plain attribute picture. Good and Bad pick passed and failed
  // pictures in nvmeHealthRows.
  enum class Judgement { None, Good, Bad } judgement = Judgement::None;
};

HealthField::Judgement judge(bool bad) {
  return bad ? HealthField::Judgement::Bad : HealthField::Judgement::Good;
}

// Only critical warning, available spare and media errors are judged. Their verdicts come from the
// same predicates healthBad combines.
std::vector<HealthField> healthFields(const NvmeHealth& h) {
  const auto count = [](Uint128 v) { return toDecimalString(v); };
  const auto units = [](Uint128 v) {
    return toDecimalString(v) + " (" + dataUnitsAsTerabytes(v) + " TB)";
  };
  std::vector<HealthField> fields = {
      {"Critical warning", criticalWarningText(h.criticalWarning), judge(criticalWarningBad(h))},
      {"Composite temperature", celsiusText(kelvinToCelsius(h.compositeTemperatureKelvin))},
      {"Available spare", percent(h.availableSpare), judge(availableSpareBad(h))},
      {"Available spare threshold", percent(h.availableSpareThreshold)},
      {"Percentage used", percent(h.percentageUsed)},
      {"Data units read", units(h.dataUnitsRead)},
      {"Data units written", units(h.dataUnitsWritten)},
      {"Host read commands", count(h.hostReadCommands)},
      {"Host write commands", count(h.hostWriteCommands)},
      {"Controller busy time", count(h.controllerBusyTime) + " min"},
      {"Power cycles", count(h.powerCycles)},
      {"Power-on hours", count(h.powerOnHours) + " h"},
      {"Unsafe shutdowns", count(h.unsafeShutdowns)},
      {"Media and data integrity errors", count(h.mediaErrors), judge(mediaErrorsBad(h))},
      {"Error information log entries", count(h.errorLogEntries)},
      {"Warning temperature time", std::to_string(h.warningTemperatureTime) + " min"},
      {"Critical temperature time", std::to_string(h.criticalTemperatureTime) + " min"},
  };
  // Only sensors with a non-zero reading get a row, and each keeps its slot number. If sensor 2
  // reads zero, the rows are "Temperature sensor 1" and "Temperature sensor 3".
  for (std::size_t i = 0; i < h.temperatureSensorsKelvin.size(); ++i) {
    if (const auto c = kelvinToCelsius(h.temperatureSensorsKelvin[i]))
      fields.push_back({"Temperature sensor " + std::to_string(i + 1), celsiusText(c)});
  }
  return fields;
}

}  // namespace

std::string toDecimalString(Uint128 value) {
  if (value == 0) return "0";
  // The digits are collected least significant first and reversed below. 40 characters is enough
  // for any Uint128.
  char digits[40];  // 2^128 - 1 has 39 digits
  std::size_t n = 0;
  while (value != 0) {
    digits[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  }
  std::string text(n, '0');
  for (std::size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  return text;
}

std::optional<int> kelvinToCelsius(std::uint16_t kelvin) {
  // Zero kelvin means the drive reports no reading, so it has no Celsius value. The offset is a
  // whole 273, so 300 K gives 27.
  if (kelvin == 0) return std::nullopt;
  return static_cast<int>(kelvin) - 273;
}

int milliCelsiusToCelsius(std::int64_t milliCelsius) {
  // Divided first, so no value of the file can overflow; kept within int.
  std::int64_t celsius = milliCelsius / 1000;
  const std::int64_t rest = milliCelsius % 1000;
  // The remainder has the sign of the input, so halves round away from zero. For example, 1500
  // gives 2, 1499 gives 1 and -1500 gives -2.
  if (rest >= 500) ++celsius;
  if (rest <= -500) --celsius;
  return static_cast<int>(std::clamp<std::int64_t>(celsius, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

NvmeControllerIdentity decodeIdentifyController(std::span<const std::uint8_t> data) {
  const auto l = copyOf<IdentifyControllerLayout>(data);
  NvmeControllerIdentity id;
  id.serial = asciiField(l.serialNumber);
  id.model = asciiField(l.modelNumber);
  id.firmware = asciiField(l.firmwareRevision);
  // The temperature thresholds stay in kelvin here, with zero meaning none, just as the health
  // log's temperatures do.
  id.warningTemperatureKelvin =
      static_cast<std::uint16_t>(littleEndian(l.warningCompositeTemperature));
  id.criticalTemperatureKelvin =
      static_cast<std::uint16_t>(littleEndian(l.criticalCompositeTemperature));
  id.optionalAdminCommands =
      static_cast<std::uint16_t>(littleEndian(l.optionalAdminCommandSupport));
  id.extendedSelfTestMinutes =
      static_cast<std::uint16_t>(littleEndian(l.extendedDeviceSelfTestTime));
  id.selfTestOptions = l.deviceSelfTestOptions;
  return id;
}

NvmeNamespaceIdentity decodeIdentifyNamespace(std::span<const std::uint8_t> data) {
  const auto l = copyOf<IdentifyNamespaceLayout>(data);
  NvmeNamespaceIdentity ns;
  ns.sizeBlocks = littleEndian(l.namespaceSize);
  // FLBAS bits 3:0 select the format; with more than 16 formats, bits 6:5 are the index's upper
  // two bits.
  std::uint8_t index = l.formattedLbaSize & 0x0F;
  // NLBAF is zero-based, so 16 or more means at least 17 formats. For example, FLBAS 0x21 with
  // NLBAF 20 gives index 1 | (1 << 4) = 17.
  if (l.numberOfLbaFormats >= 16)
    index |= static_cast<std::uint8_t>(((l.formattedLbaSize >> 5) & 0x3) << 4);
  ns.formatIndex = index;
  // The NGUID first, as Linux's wwid takes it, so a namespace reporting both has one name here
  // and there.
  ns.wwn = euiName(l.namespaceGuid);
  if (ns.wwn.empty()) ns.wwn = euiName(l.eui64);
  // An index past the formats the namespace declares leaves the block size and capacity undecoded.
  // The index can be at most 63, so it stays inside the 64-entry table either way.
  if (index > l.numberOfLbaFormats) return ns;
  ns.lbaDataSizeShift = l.lbaFormats[index][2];
  // A block size under 512 bytes or a shift of 64 or more is not used for capacity, though the
  // shift itself stays recorded.
  if (ns.lbaDataSizeShift < 9 || ns.lbaDataSizeShift >= 64) return ns;
  // The size is shifted in 128 bits so it cannot overflow, and it is kept only if it fits 64 bits.
  // For example, 1953525168 blocks with shift 9 gives 1000204886016 bytes.
  const Uint128 bytes = static_cast<Uint128>(ns.sizeBlocks) << ns.lbaDataSizeShift;
  if (bytes >> 64 == 0) ns.capacityBytes = static_cast<std::uint64_t>(bytes);
  return ns;
}

std::vector<std::string> criticalWarningNames(std::uint8_t bits) {
  // Bits 6 and 7 are named by number only, and the names come out in bit order, lowest first.
  static const char* const kNames[8] = {
      "available spare below threshold",
      "temperature",
      "reliability degraded",
      "read-only",
      "volatile memory backup failed",
      "persistent memory region read-only",
      "bit 6",
      "bit 7",
  };
  std::vector<std::string> names;
  for (int bit = 0; bit < 8; ++bit)
    if (bits & (1u << bit)) names.emplace_back(kNames[bit]);
  return names;
}

NvmeHealth decodeHealthLog(std::span<const std::uint8_t> data) {
  const auto l = copyOf<HealthLogLayout>(data);
  NvmeHealth h;
  h.criticalWarning = l.criticalWarning;
  h.compositeTemperatureKelvin = static_cast<std::uint16_t>(littleEndian(l.compositeTemperature));
  h.availableSpare = l.availableSpare;
  h.availableSpareThreshold = l.availableSpareThreshold;
  h.percentageUsed = l.percentageUsed;
  h.dataUnitsRead = littleEndian128(l.dataUnitsRead);
  h.dataUnitsWritten = littleEndian128(l.dataUnitsWritten);
  h.hostReadCommands = littleEndian128(l.hostReadCommands);
  h.hostWriteCommands = littleEndian128(l.hostWriteCommands);
  h.controllerBusyTime = littleEndian128(l.controllerBusyTime);
  h.powerCycles = littleEndian128(l.powerCycles);
  h.powerOnHours = littleEndian128(l.powerOnHours);
  h.unsafeShutdowns = littleEndian128(l.unsafeShutdowns);
  h.mediaErrors = littleEndian128(l.mediaErrors);
  h.errorLogEntries = littleEndian128(l.errorLogEntries);
  h.warningTemperatureTime = static_cast<std::uint32_t>(littleEndian(l.warningTemperatureTime));
  h.criticalTemperatureTime = static_cast<std::uint32_t>(littleEndian(l.criticalTemperatureTime));
  // Sensor slots are read in order from byte 200, two bytes each, in kelvin. Zero marks an unused
  // sensor.
  for (std::size_t i = 0; i < h.temperatureSensorsKelvin.size(); ++i)
    h.temperatureSensorsKelvin[i] =
        static_cast<std::uint16_t>(littleEndian(l.temperatureSensors[i]));
  return h;
}

bool criticalWarningBad(const NvmeHealth& health) {
  return health.criticalWarning != 0;
}

bool availableSpareBad(const NvmeHealth& health) {
  // The test is strictly below, so a spare equal to its threshold is still good.
  return health.availableSpare < health.availableSpareThreshold;
}

bool mediaErrorsBad(const NvmeHealth& health) {
  return health.mediaErrors != 0;
}

bool healthBad(const NvmeHealth& health) {
  // The drive counts as bad exactly when one of the three judged health fields is bad.
  return criticalWarningBad(health) || availableSpareBad(health) || mediaErrorsBad(health);
}

std::string dataUnitsAsTerabytes(Uint128 units) {
  // A unit is 512 000 bytes, so a hundredth of a terabyte (10^10 bytes) is 78125 / 4 units.
  // Dividing before multiplying keeps every 128-bit count exact; the hundredths are rounded to
  // nearest, halves up.
  constexpr Uint128 kQuarterUnitsPerHundredth = 78125;
  // For example, 100000 units gives whole 1 and rest 87500, so hundredths = 4 + 1 = 5 without
  // rounding up: "0.05". And 1953125 units (10^12 bytes) gives exactly 100: "1.00".
  const Uint128 whole = units / kQuarterUnitsPerHundredth;
  const Uint128 rest = units % kQuarterUnitsPerHundredth * 4;
  Uint128 hundredths = whole * 4 + rest / kQuarterUnitsPerHundredth;
  if (rest % kQuarterUnitsPerHundredth * 2 >= kQuarterUnitsPerHundredth) ++hundredths;
  // The whole terabytes come first, then the locale's separator from decimalSeparator, then two
  // digits with a leading zero kept.
  return toDecimalString(hundredths / 100) + decimalSeparator() +
         static_cast<char>('0' + static_cast<int>(hundredths / 10 % 10)) +
         static_cast<char>('0' + static_cast<int>(hundredths % 10));
}

DriveIdentity nvmeIdentity(const NvmeDrive& drive) {
  return {"nvme", drive.model, drive.serial, drive.wwn};
}

std::string nvmeCaption(const NvmeDrive& drive) {
  // Without a model, the caption falls back to the controller's name, so it is never empty just
  // because the model is.
  return drive.model.empty() ? drive.controller : drive.model;
}

std::vector<PlacedLabel> nvmeLabels(const NvmeDrive& drive) {
  // An unknown capacity is shown as the size of zero bytes.
  return drivePageLabels(drive.model, gigabytes(drive.capacityBytes.value_or(0)),
                         format("\r\rNVMe controller: %s\r Serial number: %s\r Firmware rev: %s",
                                {drive.controller, drive.serial, drive.firmware}));
}

std::optional<PlacedLabel> nvmeTemperatureLabel(const NvmeDrive& drive) {
  // There is no label at all while the drive reports no temperature.
  if (!drive.temperature) return std::nullopt;
  return PlacedLabel{80,
                     kInfoLabelLeft,
                     "Current Drive Temp: " + std::to_string(*drive.temperature) + " C",
                     temperatureLabelColor(*drive.temperature),
                     true,
                     0};
}

std::vector<ListRow> nvmeHealthRows(const NvmeDrive& drive) {
  std::vector<ListRow> rows;
  // The heading row always comes first. Without a health log, the only row after it carries the
  // drive's status text as its value, marked failed.
  rows.push_back(ListRow{"NVMe HEALTH INFO", Picture::None, Picture::Information, ""});
  if (!drive.health) {
    rows.push_back(ListRow{"Health log", Picture::Failed, Picture::None, drive.status});
    return rows;
  }
  for (const HealthField& f : healthFields(*drive.health)) {
    Picture image = Picture::AttributeRow;
    if (f.judgement == HealthField::Judgement::Good) image = Picture::Passed;
    if (f.judgement == HealthField::Judgement::Bad) image = Picture::Failed;
    rows.push_back(ListRow{f.caption, image, Picture::None, f.value});
  }
  return rows;
}

std::vector<std::string> nvmeReportLines(const NvmeDrive& drive) {
  std::vector<std::string> lines;
  lines.push_back("Data for NVMe Drive " + drive.controller);
  lines.push_back("Model number: " + drive.model);
  lines.push_back("Firmware rev: " + drive.firmware);
  lines.push_back("Serial number: " + drive.serial);
  // The capacity is given in exact bytes when known, and as "not known" when the namespace gave
  // none.
  lines.push_back("Capacity: " + (drive.capacityBytes
                                      ? std::to_string(*drive.capacityBytes) + " bytes"
                                      : std::string("not known")));
  lines.push_back("Temperature: " + celsiusText(drive.temperature));
  lines.push_back("Warning temperature threshold: " + celsiusText(drive.warningTemperature));
  lines.push_back("Critical temperature threshold: " + celsiusText(drive.criticalTemperature));
  if (drive.health) {
    for (const HealthField& f : healthFields(*drive.health))
      lines.push_back(f.caption + ": " + f.value);
  }
  if (!drive.status.empty()) lines.push_back(drive.status);
  // The section ends with an empty line. The status line comes before it only when there is a
  // status.
  lines.emplace_back();
  return lines;
}

}  // namespace korvane::decode
