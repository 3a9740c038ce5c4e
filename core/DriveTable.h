// The drive table: one slot per SMART-enabled disk of the last scan, as many as it found, in
// device order. Every scan starts the slots afresh, so a slot shows only what that drive's reads
// of that scan gave (temperature 0 when its attributes could not be read). The NVMe drives of the
// last scan follow in a list of their own, in controller order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DriveIdentity.h"
#include "TemperatureLimits.h"
#include "Verdict.h"

namespace korvane {

struct DriveSlot {
  std::int32_t temperature = 0;  // degrees Celsius
  double size = 0;               // GB
  std::string model;             // trimmed
  std::string device;            // the kernel's name ("sda", "nvme0"); empty when not known
  std::optional<DriveIdentity> identity;  // when the drive can be told from others
  AlarmLimit alarm;                       // the temperature above which the drive raises the alarm
  // Why the scan could not read the drive's temperature; empty when it could. The window may then
  // put the drive's last reading in `temperature`, saying when it was taken in `readAt`, so that
  // a drive that cannot be read keeps its alarm.
  std::string readFailure;
  std::string readAt;  // "09:58": when the temperature was read, if not by this scan
  // The drive's health as this scan judged it (Health.h) and the gravest reason; Unknown when it
  // could not be judged.
  Verdict verdict = Verdict::Unknown;
  std::string healthReason;
};

struct DriveTable {
  std::vector<DriveSlot> slot;  // the SMART-enabled disks of the last scan
  int driveCount() const { return static_cast<int>(slot.size()); }
  // The slots of the last scan.
  std::span<DriveSlot> scanned() { return slot; }
  std::span<const DriveSlot> scanned() const { return slot; }
  std::vector<DriveSlot> nvme;  // rebuilt by every scan; temperature 0 when none is known
  // The disks the last scan left asleep, in device order: model and size when known, no
  // temperature. They own no slot, so they count for nothing in the tray's number, its colour
  // and the alarm.
  std::vector<DriveSlot> asleep;
  // The disks the last scan could not read that own no slot (their power question or SMART
  // ENABLE failed, or they were not asked), in device order, with why; temperature 0 unless the
  // window puts a last reading there.
  std::vector<DriveSlot> unread;
};

}  // namespace korvane
