/*
 * Decodes the two 512-byte SMART sectors, attribute values and thresholds, into an AttributeTable
 * and renders it as report lines, list rows and a temperature label. decodeAttributes walks the 30
 * twelve-byte entries of the attribute sector, pairs each with its threshold through thresholdFor
 * and notes the temperature. The report and row builders then name each id through attributeName
 * and show raw bytes 0 to 3 as one number. Short input sectors are padded with zeros before any
 * byte is read.
 */
#include "Attributes.h"

#include <algorithm>
#include <cstring>

#include "Format.h"

namespace korvane::decode {

namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kEntrySize = 12;

// Holds only the named ids, packed without gaps; attributeName maps an id to its slot, and the
// last slot serves every id outside the listed ranges.
const std::array<std::string, 47> kAttributeNames = {
    "No Attribute Here",                           // 0
    "Raw Read Error Rate",                         // 1
    "Throughput Performance",                      // 2
    "Spin Up Time",                                // 3
    "Start/Stop Count",                            // 4
    "Reallocated Sector Count",                    // 5
    "Read Channel Margin",                         // 6
    "Seek Error Rate",                             // 7
    "Seek Time Performance",                       // 8
    "Power On Hours Count",                        // 9
    "Spin Retry Count",                            // 10
    "Calibration Retry Count",                     // 11
    "Power Cycle Count",                           // 12
    "Soft Read Error Rate",                        // 13
    "G-Sense Error Rate",                          // 191
    "Power-Off Retract Cycle",                     // 192
    "Load/Unload Cycle Count",                     // 193
    "HDA Temperature",                             // 194
    "Hardware ECC Recovered",                      // 195
    "Realocation Events Count",                    // 196
    "Current Pending Sector Count",                // 197
    "Off-line Scan Uncorrectable Sector Count  ",  // 198
    "UltraDMA CRC Error Count",                    // 199
    "Write Error Rate",                            // 200
    "Soft Read Error Rate",                        // 201
    "Data Address Mark Errors",                    // 202
    "Run Out Cancel",                              // 203
    "Soft ECC Correction",                         // 204
    "Thermal Asperity Rate",                       // 205
    "Flying Height",                               // 206
    "Spin High Current",                           // 207
    "Spin Buzz",                                   // 208
    "Offline Seek Performance",                    // 209
    "Disk Shift",                                  // 220
    "G-Sence Error Rate",                          // 221
    "Loaded Hours",                                // 222
    "Load/Unload Retry Count",                     // 223
    "Load Friction",                               // 224
    "Load/Unload Cycle Count",                     // 225
    "Load-in Time",                                // 226
    "Torque Amplification Count",                  // 227
    "Power-off Retract Count",                     // 228
    "GMR Head Amplitude",                          // 230
    "Temperature",                                 // 231
    "Head Flying Hours",                           // 240
    "Read Error Retry Rate",                       // 250
    "(Unknown attribute)",                         // every other id
};

// Copies at most 512 bytes into a zeroed sector, so the fixed offsets used later never read past a
// short span; bytes beyond 512 are ignored.
std::array<std::uint8_t, kSector> sectorCopy(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, kSector> s{};
  if (!bytes.empty()) std::memcpy(s.data(), bytes.data(), std::min(bytes.size(), kSector));
  return s;
}

}  // namespace

const std::string& attributeName(std::uint8_t id) {
  // Each range is shifted to where it starts in kAttributeNames: 194 gives 14 + 3 = 17, "HDA
  // Temperature"; 225 gives 33 + 5 = 38; 14 or 255 stay at 46.
  std::size_t index = 46;
  if (id <= 13)
    index = id;
  else if (id >= 191 && id <= 209)
    index = 14 + (id - 191);
  else if (id >= 220 && id <= 228)
    index = 33 + (id - 220);
  else if (id >= 230 && id <= 231)
    index = 42 + (id - 230);
  else if (id == 240)
    index = 44;
  else if (id == 250)
    index = 45;
  return kAttributeNames[index];
}

std::uint32_t rawAttributeValue(std::span<const std::uint8_t, 6> raw) {
  // Byte 0 is least significant: raw {0x10, 0x27, 0, 0, ...} gives 0x2710, which is 10000.
  return static_cast<std::uint32_t>(raw[0]) | (static_cast<std::uint32_t>(raw[1]) << 8) |
         (static_cast<std::uint32_t>(raw[2]) << 16) | (static_cast<std::uint32_t>(raw[3]) << 24);
}

std::uint64_t rawAttributeValue48(std::span<const std::uint8_t, 6> raw) {
  std::uint64_t v = 0;
  // Runs from byte 5 down so that byte 5 ends most significant: raw {1, 0, 0, 0, 0, 2} gives
  // 0x020000000001.
  for (int i = 5; i >= 0; --i) v = (v << 8) | raw[static_cast<std::size_t>(i)];
  return v;
}

// The threshold of attribute `id`: the threshold entry carrying the same id, wherever it is; a
// table whose entries carry no ids is taken by position (`at`, the attribute's own offset). No
// entry for the id: 0, a threshold that never fails.
namespace {
std::uint8_t thresholdFor(const std::array<std::uint8_t, kSector>& t, std::uint8_t id,
                          std::size_t at) {
  // Every slot is searched, so a threshold table listing ids in another order than the attribute
  // sector still pairs up; the first match wins, and since id is never 0 here, empty slots never
  // match.
  for (int k = 0; k < kAttributeEntries; ++k) {
    const std::size_t entry = 2 + kEntrySize * static_cast<std::size_t>(k);
    if (t[entry] == id) return t[entry + 1];
  }
  // Fallback by position: the threshold slot at the attribute's own offset counts only when its id
  // byte is 0, e.g. bytes {0, 0x24} at offset 14 give 0x24; a slot carrying some other id gives 0.
  return t[at] == 0 ? t[at + 1] : 0;
}
}  // namespace

AttributeTable decodeAttributes(std::span<const std::uint8_t> attributes,
                                std::span<const std::uint8_t> thresholds) {
  const auto a = sectorCopy(attributes);
  const auto t = sectorCopy(thresholds);
  AttributeTable table;
  // Both revisions are little-endian words at bytes 0 and 1 of their sectors.
  table.attributeRevision = static_cast<std::uint16_t>(a[0] | (a[1] << 8));
  table.thresholdRevision = static_cast<std::uint16_t>(t[0] | (t[1] << 8));
  for (int k = 0; k < kAttributeEntries; ++k) {
    // Entries start at byte 2 and lie 12 bytes apart, so entry 29 spans bytes 350 to 361; byte 11
    // of each entry is not read.
    const std::size_t at = 2 + kEntrySize * static_cast<std::size_t>(k);
    // Id 0 marks an unused slot; skipping it leaves entries holding only filled slots, in sector
    // order.
    if (a[at] == 0) continue;
    AttributeEntry e;
    e.id = a[at];
    e.flags = static_cast<std::uint16_t>(a[at + 1] | (a[at + 2] << 8));
    e.current = a[at + 3];
    e.worst = a[at + 4];
    std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(at + 5), 6, e.raw.begin());
    e.threshold = thresholdFor(t, e.id, at);
    // The current temperature is raw byte 0; drives keep their lowest and highest readings in
    // the bytes above it.
    if (e.id == kTemperatureId) table.temperature = e.raw[0];
    table.entries.push_back(e);
  }
  return table;
}

std::vector<std::string> attributeReportLines(const AttributeTable& table, int driveNumber) {
  std::vector<std::string> lines;
  lines.reserve(4 + table.entries.size());
  lines.push_back("Data for Drive Number" + std::to_string(driveNumber));
  lines.push_back("Attribute Structure Revision          Threshold Structure Revision");
  lines.push_back(format("%28d%38d", {table.attributeRevision, table.thresholdRevision}));
  lines.push_back("   -Attribute Name-      -Attribute Value-     -Threshold Value-");
  for (const AttributeEntry& e : table.entries) {
    // Only raw bytes 0 to 3 are shown, cast to signed 32-bit for the %d field.
    const auto raw = static_cast<std::int32_t>(rawAttributeValue(e.raw));
    // The ' ' arguments fill the %20s and %10s fields, spacing out the value, threshold and worst
    // columns.
    lines.push_back(
        format("%2X %29s%d%20s%d%20s%d%10s%d",
               {e.id, attributeName(e.id), e.current, ' ', e.threshold, ' ', e.worst, ' ', raw}));
  }
  return lines;
}

std::vector<ListRow> attributeRows(const AttributeTable& table) {
  std::vector<ListRow> rows;
  rows.reserve(1 + table.entries.size());
  // A heading row with the information picture in the second picture slot and no text; attribute
  // rows follow it.
  rows.push_back(ListRow{"SMART INFO", Picture::None, Picture::Information, ""});
  for (const AttributeEntry& e : table.entries) {
    const auto raw = static_cast<std::int32_t>(rawAttributeValue(e.raw));
    // The picture follows attributeFailed, so a threshold of 0 or a current value of 0xFE or 0xFF
    // never shows as failed.
    rows.push_back(ListRow{format("%2X %s", {e.id, attributeName(e.id)}),
                           attributeFailed(e) ? Picture::Failed : Picture::AttributeRow,
                           Picture::None,
                           format("%d (Value %d; WarrantyThreshold %d; WorstValue %d)",
                                  {raw, e.current, e.threshold, e.worst})});
  }
  return rows;
}

Rgb temperatureLabelColor(int celsius) {
  return heatColor(bandHeat(celsius));
}

std::optional<PlacedLabel> temperatureLabel(const AttributeTable& table) {
  // A table without an entry 194 gets no label at all.
  if (!table.temperature) return std::nullopt;
  return PlacedLabel{80,
                     kInfoLabelLeft,
                     "Current Drive Temp: " + std::to_string(*table.temperature) + " C",
                     temperatureLabelColor(*table.temperature),
                     true,
                     0};
}

}  // namespace korvane::decode
