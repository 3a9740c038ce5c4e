#include "Identify.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Format.h"

namespace korvane::decode {

namespace {

constexpr std::size_t kUsedBytes = 256;  // words 0..127

std::uint16_t word(const std::array<std::uint8_t, kUsedBytes>& b, std::size_t n) {
  return static_cast<std::uint16_t>(b[2 * n] | (b[2 * n + 1] << 8));
}

std::string latin1ToUtf8(std::span<const std::uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size());
  for (std::uint8_t c : bytes) {
    if (c < 0x80) {
      s.push_back(static_cast<char>(c));
    } else {
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

// Swaps the field's byte pairs in the private copy, then takes its characters up to a zero byte.
std::string extractString(std::array<std::uint8_t, kUsedBytes>& copy, std::size_t offset,
                          std::size_t length) {
  std::span<std::uint8_t> field(copy.data() + offset, length);
  swapBytePairs(field);
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return latin1ToUtf8(std::span<const std::uint8_t>(field.begin(), end));
}

// Words 84 and 87 each say whether a World Wide Name is supported (bit 8), when the word itself
// is valid (bits 15:14 are 01); an older disk may fill only one of them.
bool saysWorldWideName(std::uint16_t w) {
  return (w & 0xC000) == 0x4000 && (w & (1u << 8)) != 0;
}

// Bit `bit` of word 84 or of word 87, each only when the word itself is valid.
bool featureWordsSay(const std::array<std::uint8_t, kUsedBytes>& b, unsigned bit) {
  const auto says = [bit](std::uint16_t w) { return (w & 0xC000) == 0x4000 && (w & (1u << bit)); };
  return says(word(b, 84)) || says(word(b, 87));
}

std::string worldWideName(const std::array<std::uint8_t, kUsedBytes>& b) {
  if (!saysWorldWideName(word(b, 84)) && !saysWorldWideName(word(b, 87))) return {};
  // Word 108 holds the most significant bits: the NAA in bits 15:12, then the IEEE OUI.
  std::uint64_t name = 0;
  for (std::size_t w = 108; w <= 111; ++w) name = (name << 16) | word(b, w);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "naa.";
  for (int shift = 60; shift >= 0; shift -= 4) text += kHex[(name >> shift) & 0xF];
  return isWorldWideName(text) ? text : std::string();
}

}  // namespace

IdentifyData decodeIdentify(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, kUsedBytes> copy{};
  if (!data.empty()) std::memcpy(copy.data(), data.data(), std::min(data.size(), kUsedBytes));

  IdentifyData id;
  id.cylinders = word(copy, 1);
  id.heads = word(copy, 3);
  id.sectorsPerTrack = word(copy, 6);
  const std::uint32_t lba28 = word(copy, 60) | (static_cast<std::uint32_t>(word(copy, 61)) << 16);
  std::uint64_t lba48 = 0;
  for (int w = 3; w >= 0; --w)
    lba48 = (lba48 << 16) | word(copy, 100 + static_cast<std::size_t>(w));
  const std::uint16_t w83 = word(copy, 83);
  // Word 83 is valid only when bit 14 is set and bit 15 clear.
  const bool has48 = (w83 & 0xC000) == 0x4000 && (w83 & (1u << 10)) != 0;
  id.sectors = (has48 && lba48 != 0) ? lba48 : lba28;
  id.sizeGb = static_cast<double>(id.sectors) / 2 / 1024 / 1024;

  id.model = extractString(copy, 54, 40);
  id.firmware = extractString(copy, 46, 8);
  id.serial = extractString(copy, 20, 20);
  id.wwn = worldWideName(copy);
  id.smartErrorLogging = featureWordsSay(copy, 0);
  id.smartSelfTest = featureWordsSay(copy, 1);
  return id;
}

std::string trim(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::vector<std::string> identifyReportLines(const IdentifyData& id) {
  return {
      format("Cylinders: %d, Heads: %d, Sectors per Track: %d",
             {id.cylinders, id.heads, id.sectorsPerTrack}),
      "Model number: " + id.model,
      "Firmware rev: " + id.firmware,
      "Serial number: " + id.serial,
  };
}

void swapBytePairs(std::span<std::uint8_t> buffer) {
  for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) std::swap(buffer[i], buffer[i + 1]);
}

DriveIdentity ataIdentity(const IdentifyData& id) {
  return {"ata", trim(id.model), trim(id.serial), id.wwn};
}

std::string identifyCaption(const IdentifyData& id) {
  return trim(id.model);
}

std::vector<PlacedLabel> identifyLabels(const IdentifyData& id) {
  return drivePageLabels(
      id.model, id.sizeGb,
      format("\r\rDisc geometry:\r Cylinders: %d\r Heads: %d\r Sectors per Track: %d",
             {id.cylinders, id.heads, id.sectorsPerTrack}));
}

}  // namespace korvane::decode
