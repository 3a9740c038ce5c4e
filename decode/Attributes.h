// Decoding of the SMART attribute and threshold sectors, and the attribute name catalogue.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Presentation.h"

namespace korvane::decode {

inline constexpr int kAttributeEntries = 30;
inline constexpr std::uint8_t kTemperatureId = 194;

struct AttributeEntry {
  std::uint8_t id = 0;
  std::uint16_t flags = 0;
  std::uint8_t current = 0;
  std::uint8_t worst = 0;
  std::uint8_t threshold = 0;  // from the threshold entry at the same position
  std::array<std::uint8_t, 6> raw{};
};

struct AttributeTable {
  std::uint16_t attributeRevision = 0;
  std::uint16_t thresholdRevision = 0;
  std::vector<AttributeEntry> entries;  // non-empty entries, in sector order
  // Current temperature in degrees Celsius (raw byte 0 of the last entry 194), if any.
  std::optional<int> temperature;
};

// Both spans should hold 512 bytes; shorter ones read as zero-filled.
AttributeTable decodeAttributes(std::span<const std::uint8_t> attributes,
                                std::span<const std::uint8_t> thresholds);

const std::string& attributeName(std::uint8_t id);
// Raw bytes 0-3 as an unsigned 32-bit little-endian number; bytes 4 and 5 are ignored.
std::uint32_t rawAttributeValue(std::span<const std::uint8_t, 6> raw);
// All six raw bytes as one little-endian number.
std::uint64_t rawAttributeValue48(std::span<const std::uint8_t, 6> raw);

// A threshold an attribute can be judged against: 0 means the attribute never fails, and 0xFE
// and 0xFF are not thresholds; a current value outside 1 to 0xFD is not a normalised value.
inline bool validNormalised(std::uint8_t value) {
  return value >= 0x01 && value <= 0xFD;
}
// The attribute has failed: its current value is at or below a valid threshold.
inline bool attributeFailed(const AttributeEntry& e) {
  return validNormalised(e.threshold) && validNormalised(e.current) && e.current <= e.threshold;
}

std::vector<std::string> attributeReportLines(const AttributeTable& table, int driveNumber);
// The "SMART INFO" row followed by one row per attribute, a failed one (attributeFailed) with the
// failed-state picture.
std::vector<ListRow> attributeRows(const AttributeTable& table);
// "Current Drive Temp: N C" in its band colour, when the table holds a temperature; the window
// colours it again against the drive's own limit once it knows it.
std::optional<PlacedLabel> temperatureLabel(const AttributeTable& table);
// The fixed bands' colour (bandHeat, heatColor): green below 35, amber 35 to 49, red from 50.
Rgb temperatureLabelColor(int celsius);

}  // namespace korvane::decode
