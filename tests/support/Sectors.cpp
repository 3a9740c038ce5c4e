#include "Sectors.h"

#include <fstream>

namespace korvane::test {

void putAtaString(Sector& sector, std::size_t offset, std::size_t length, const std::string& text) {
  std::string padded = text.substr(0, length);
  padded.resize(length, ' ');
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    sector[offset + i] = static_cast<std::uint8_t>(padded[i + 1]);
    sector[offset + i + 1] = static_cast<std::uint8_t>(padded[i]);
  }
}

void putWord(Sector& s, std::size_t word, std::uint16_t v) {
  s[2 * word] = static_cast<std::uint8_t>(v & 0xFF);
  s[2 * word + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putWorldWideName(Sector& s, std::uint64_t name) {
  putWord(s, 87, 0x4000 | 0x0100);
  for (std::size_t w = 0; w < 4; ++w)
    putWord(s, 108 + w, static_cast<std::uint16_t>(name >> (48 - 16 * w)));
}

Sector makeIdentify(const IdentifyFields& fields) {
  Sector s(512, 0);
  putWord(s, 1, fields.cylinders);
  putWord(s, 3, fields.heads);
  putWord(s, 6, fields.sectorsPerTrack);
  putAtaString(s, 20, 20, fields.serial);
  putAtaString(s, 46, 8, fields.firmware);
  putAtaString(s, 54, 40, fields.model);
  putWord(s, 60, static_cast<std::uint16_t>(fields.lba28 & 0xFFFF));
  putWord(s, 61, static_cast<std::uint16_t>(fields.lba28 >> 16));
  if (fields.lba48) {
    putWord(s, 83, 0x4000 | 0x0400);
    for (std::size_t w = 0; w < 4; ++w)
      putWord(s, 100 + w, static_cast<std::uint16_t>(*fields.lba48 >> (16 * w)));
  } else {
    putWord(s, 83, 0x4000);
  }
  return s;
}

Sector makeAttributes(const std::vector<AttributeFields>& entries) {
  Sector s(512, 0);
  s[0] = 16;
  for (std::size_t k = 0; k < entries.size() && k < 30; ++k) {
    const std::size_t at = 2 + 12 * k;
    s[at] = entries[k].id;
    s[at + 1] = 0x03;
    s[at + 3] = entries[k].current;
    s[at + 4] = entries[k].worst;
    for (std::size_t b = 0; b < 6; ++b) s[at + 5 + b] = entries[k].raw[b];
  }
  return s;
}

Sector makeThresholds(const std::vector<AttributeFields>& entries) {
  Sector s(512, 0);
  s[0] = 16;
  for (std::size_t k = 0; k < entries.size() && k < 30; ++k) {
    s[2 + 12 * k] = entries[k].id;
    s[2 + 12 * k + 1] = entries[k].threshold;
  }
  return s;
}

std::vector<AttributeFields> typicalAttributes(int celsius, std::array<std::uint8_t, 4> high) {
  return {
      {1, 100, 100, {0, 0, 0, 0, 0, 0}, 6},
      {5, 100, 100, {0, 0, 0, 0, 0, 0}, 36},
      {9, 98, 98, {0x10, 0x27, 0, 0, 0, 0}, 0},
      {194,
       static_cast<std::uint8_t>(100 - celsius / 2),
       40,
       {static_cast<std::uint8_t>(celsius), 0, high[0], high[1], high[2], high[3]},
       0},
      {197, 100, 100, {0, 0, 0, 0, 0, 0}, 0},
  };
}

static void writeFile(const std::filesystem::path& p, const Sector& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void writeDevice(const std::filesystem::path& folder, int device, const DeviceFiles& files) {
  const auto dir = folder / std::to_string(device);
  std::filesystem::create_directories(dir);
  if (!files.identify.empty()) writeFile(dir / "identify.bin", files.identify);
  if (!files.smart.empty()) writeFile(dir / "smart.bin", files.smart);
  if (!files.thresholds.empty()) writeFile(dir / "thresholds.bin", files.thresholds);
  if (files.atapi) std::ofstream(dir / "atapi").flush();
}

DeviceFiles smartDisk(const std::string& model, int celsius) {
  IdentifyFields id;
  id.model = model;
  const auto attrs = typicalAttributes(celsius);
  return DeviceFiles{makeIdentify(id), makeAttributes(attrs), makeThresholds(attrs), false};
}

}  // namespace korvane::test
