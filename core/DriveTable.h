// The drive table: one slot per SMART-enabled drive of the last scan. Slots are numbered 1 to 5,
// never cleared; driveCount says how many belong to the last scan. The NVMe drives of the last
// scan follow in a list of their own, in controller order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

struct DriveSlot {
  std::int32_t temperature = 0;  // degrees Celsius
  double size = 0;               // GB
  std::string model;             // trimmed
};

struct DriveTable {
  static constexpr int kSlots = 5;
  std::array<DriveSlot, kSlots + 1> slot{};  // index 0 unused
  int driveCount = 0;
  std::vector<DriveSlot> nvme;  // rebuilt by every scan; temperature 0 when none is known
  // The disks the last scan left asleep, in device order: model and size when known, no
  // temperature. They own no slot, so they count for nothing in the tray's number, its colour
  // and the alarm.
  std::vector<DriveSlot> asleep;
};

}  // namespace korvane
