// SMART READ DATA and READ THRESHOLDS sectors as a drive might return them: the first 512 bytes
// of the input are the attribute sector, the rest the threshold sector (either may be short).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Attributes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::decode;
  const std::size_t split = std::min<std::size_t>(size, 512);
  const std::span<const std::uint8_t> attributes(data, split);
  const std::span<const std::uint8_t> thresholds(data + split, size - split);
  const AttributeTable table = decodeAttributes(attributes, thresholds);
  if (table.entries.size() > static_cast<std::size_t>(kAttributeEntries)) __builtin_trap();

  bool hasTemperature = false;
  for (const AttributeEntry& e : table.entries) {
    if (e.id == 0) __builtin_trap();
    hasTemperature |= e.id == kTemperatureId;
    (void)attributeName(e.id).size();
    (void)rawAttributeValue(e.raw);
    (void)rawAttributeValue48(e.raw);
  }
  if (hasTemperature != table.temperature.has_value()) __builtin_trap();

  const int drive = size > 0 ? data[size - 1] % 4 : 0;
  if (attributeReportLines(table, drive).size() != table.entries.size() + 4) __builtin_trap();
  if (attributeRows(table).size() != table.entries.size() + 1) __builtin_trap();
  if (temperatureLabel(table).has_value() != hasTemperature) __builtin_trap();
  return 0;
}
