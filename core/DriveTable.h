// The drive table: one slot per SMART-enabled drive of the last scan. Slots are numbered 1 to 5,
// never cleared; DriveCount says how many belong to the last scan.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvane {

struct TDriveInfo {
  std::int32_t Temperature = 0;  // degrees Celsius
  double Size = 0;               // GB
  std::string Model;             // trimmed
};

struct DriveTable {
  static constexpr int kSlots = 5;
  std::array<TDriveInfo, kSlots + 1> DriveInfo{};  // index 0 unused
  int DriveCount = 0;
};

}  // namespace korvane
