// NVMe identify data and health log as a controller might return them: any length, any bytes.
// The input is split at its first byte: that many bytes (times 32) of Identify Controller, the
// rest read as Identify Namespace and as the health log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Nvme.h"
#include "NvmeDrives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::decode;
  if (size == 0) return 0;
  const std::size_t split = std::min<std::size_t>(size - 1, std::size_t{data[0]} * 32);
  korvane::smart::NvmeDriveRead read;
  read.controller = "nvme0";
  read.identifyController.bytes.assign(data + 1, data + 1 + split);
  read.identifyNamespace.bytes.assign(data + 1 + split, data + size);
  read.healthLog.bytes = read.identifyNamespace.bytes;
  const NvmeDrive drive = korvane::makeNvmeDrive(read);
  // Trimmed strings no longer than their fields.
  if (drive.model.size() > 40 || drive.serial.size() > 20 || drive.firmware.size() > 8)
    __builtin_trap();
  // A capacity, when there is one, is a whole number of blocks of at least 512 bytes.
  if (drive.capacityBytes && *drive.capacityBytes % 512 != 0) __builtin_trap();
  const NvmeHealth& h = *drive.health;
  // Decimal text reads back as the same number.
  Uint128 back = 0;
  for (char c : toDecimalString(h.dataUnitsRead)) back = back * 10 + static_cast<unsigned>(c - '0');
  if (back != h.dataUnitsRead) __builtin_trap();
  if (nvmeHealthRows(drive).size() < 18 || nvmeReportLines(drive).back() != "") __builtin_trap();
  if (nvmeLabels(drive).size() != 3 || nvmeCaption(drive).empty()) __builtin_trap();
  return 0;
}
