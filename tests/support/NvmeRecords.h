// Builders of the NVMe records a controller answers with (Identify Controller, Identify Namespace,
// the SMART / Health log), field by field, for the decoders' and the scan's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvane::test {

__extension__ using Uint128 = unsigned __int128;
inline constexpr Uint128 kTwo64 = static_cast<Uint128>(1) << 64;

using Bytes = std::vector<std::uint8_t>;

inline void putAscii(Bytes& b, std::size_t at, std::size_t length, const std::string& text) {
  std::string padded = text;
  padded.resize(length, ' ');
  std::memcpy(b.data() + at, padded.data(), length);
}

inline void putLe(Bytes& b, std::size_t at, std::size_t length, Uint128 value) {
  for (std::size_t i = 0; i < length; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline Bytes identifyController(const std::string& model, const std::string& serial,
                                const std::string& firmware, std::uint16_t wctemp,
                                std::uint16_t cctemp) {
  Bytes b(4096, 0);
  putAscii(b, 4, 20, serial);
  putAscii(b, 24, 40, model);
  putAscii(b, 64, 8, firmware);
  putLe(b, 266, 2, wctemp);
  putLe(b, 268, 2, cctemp);
  return b;
}

// A namespace of `blocks` blocks in format `index` of a table whose entries give 2^lbads bytes.
inline Bytes identifyNamespace(std::uint64_t blocks, std::uint8_t flbas, std::uint8_t nlbaf,
                               const std::vector<std::uint8_t>& lbads) {
  Bytes b(4096, 0);
  putLe(b, 0, 8, blocks);
  b[25] = nlbaf;
  b[26] = flbas;
  for (std::size_t i = 0; i < lbads.size(); ++i) b[128 + 4 * i + 2] = lbads[i];
  return b;
}

// A log with every field set to a value of its own.
inline Bytes fullLog() {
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
// An emulated NVMe controller folder (`folder`/`controller`) of a 500 GB drive (976773168 blocks
// of 512 bytes) with a warning threshold of 70 C, serial "S" and the controller's name, and a
// health log giving its composite temperature, power-on hours and critical-warning bits.
inline void writeEmulatedNvme(const std::filesystem::path& folder, const std::string& controller,
                              const std::string& model, int celsius, int hours,
                              std::uint8_t criticalWarning = 0) {
  const auto dir = folder / controller;
  std::filesystem::create_directories(dir);
  const auto write = [&](const char* name, const Bytes& bytes) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  };
  write("identify-controller.bin",
        identifyController(model, "S" + controller, "1B2QGXA7", 343, 358));
  write("identify-namespace.bin", identifyNamespace(976773168, 0, 0, {9}));
  Bytes log(512, 0);
  log[0] = criticalWarning;
  putLe(log, 1, 2, static_cast<unsigned>(celsius + 273));
  log[3] = 100;  // available spare, percent
  log[4] = 10;   // its threshold
  putLe(log, 128, 16, static_cast<unsigned>(hours));
  write("smart-log.bin", log);
}

}  // namespace korvane::test
