// Builders for the 512-byte sectors drives answer with, and for emulated drive folders.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

using Sector = std::vector<std::uint8_t>;

struct IdentifyFields {
  std::string model = "TESTDISK 1000";
  std::string serial = "SN0001";
  std::string firmware = "FW1.0";
  std::uint16_t cylinders = 16383, heads = 16, sectorsPerTrack = 63;
  std::uint32_t lba28 = 0x0FFFFFFF;
  std::optional<std::uint64_t> lba48;  // sets word 83 bit 10 (and bit 14) and words 100-103
};

// ATA strings: space-padded to the field length, two characters per word, first in the high byte.
Sector makeIdentify(const IdentifyFields& fields);
// Writes one little-endian 16-bit word of a sector.
void putWord(Sector& sector, std::size_t word, std::uint16_t value);
// Writes a World Wide Name into words 108-111 (the most significant bits in word 108) and has
// word 87 say it is supported (valid, bit 8), as a disk that reports one does.
void putWorldWideName(Sector& sector, std::uint64_t name);
// Writes `text` into a string field of `sector` the way a drive does.
void putAtaString(Sector& sector, std::size_t offset, std::size_t length, const std::string& text);

struct AttributeFields {
  std::uint8_t id;
  std::uint8_t current = 100;
  std::uint8_t worst = 100;
  std::array<std::uint8_t, 6> raw{};
  std::uint8_t threshold = 0;
};

// Builds the attribute sector (revision 16) and the threshold sector (revision 16), entries in
// order.
Sector makeAttributes(const std::vector<AttributeFields>& entries);
Sector makeThresholds(const std::vector<AttributeFields>& entries);
// An attribute list with a temperature entry 194 reading `celsius` (raw bytes 2-5 as given).
std::vector<AttributeFields> typicalAttributes(int celsius, std::array<std::uint8_t, 4> high = {});

// An emulated device folder: any sector left empty is not written.
struct DeviceFiles {
  Sector identify, smart, thresholds;
  bool atapi = false;
};
void writeDevice(const std::filesystem::path& folder, int device, const DeviceFiles& files);
DeviceFiles smartDisk(const std::string& model, int celsius);

}  // namespace korvane::test
