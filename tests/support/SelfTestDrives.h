// Emulated drives that run self-tests, written into a scratch folder: an ATA disk whose SMART
// data offers tests (EmulatedDriver.h) and an NVMe controller that takes Device Self-test
// (EmulatedNvmeDriver.h), and the marker files that change how a test goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "NvmeRecords.h"
#include "Sectors.h"

namespace korvane::test {

// Byte 367 of SMART READ DATA: execute immediate (bit 0), short/extended and abort (bit 4),
// conveyance (bit 5).
inline constexpr std::uint8_t kOffersAllTests = 0x31;
inline constexpr std::uint8_t kOffersShortAndExtended = 0x11;
inline constexpr std::uint8_t kOffersNoTests = 0x00;

// The polling times the disk gives: short 2 minutes, extended 95, conveyance 5.
inline constexpr std::uint8_t kShortMinutes = 2, kExtendedMinutes = 95, kConveyanceMinutes = 5;

// A disk at 40 C with 10000 power-on hours (attribute 9) whose SMART data offers `offered`, its
// sector adding up to zero, and no self-test log yet.
inline void writeSelfTestingDisk(const std::filesystem::path& folder, int device,
                                 std::uint8_t offered = kOffersAllTests) {
  DeviceFiles files = smartDisk("SELFTEST DISK", 40);
  Sector& s = files.smart;
  s[367] = offered;
  s[372] = kShortMinutes;
  s[373] = kExtendedMinutes;
  s[374] = kConveyanceMinutes;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + s[i]);
  s[511] = static_cast<std::uint8_t>(0x100 - sum);
  writeDevice(folder, device, files);
}

// A controller (500 GB, 1234 power-on hours) that offers Device Self-test or not, with an
// extended test of `extendedMinutes` (EDSTT) and an empty self-test log (every result unused).
inline void writeSelfTestingNvme(const std::filesystem::path& folder, const std::string& controller,
                                 bool offered = true, std::uint16_t extendedMinutes = 30) {
  writeEmulatedNvme(folder, controller, "SELFTEST NVME", 35, 1234);
  const auto path = folder / controller / "identify-controller.bin";
  std::ifstream in(path, std::ios::binary);
  Bytes identify(4096, 0);
  in.read(reinterpret_cast<char*>(identify.data()), static_cast<std::streamsize>(identify.size()));
  in.close();
  putLe(identify, 256, 2, offered ? 0x0010 : 0x0000);
  putLe(identify, 316, 2, extendedMinutes);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(identify.data()),
            static_cast<std::streamsize>(identify.size()));
  Bytes log(564, 0);
  for (std::size_t k = 0; k < 20; ++k) log[4 + 28 * k] = 0x0F;
  std::ofstream(folder / controller / "self-test-log.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(log.data()), static_cast<std::streamsize>(log.size()));
}

// A file holding `text` (an empty marker when it is empty).
inline void writeText(const std::filesystem::path& file, const std::string& text = {}) {
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace korvane::test
