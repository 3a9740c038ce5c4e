// What a session remembers of its ATA disks from one refresh to the next, so that a disk that
// sleeps or cannot be read is still shown as the drive it is: the identity last read at each
// device, each disk's last reading while awake (with the verdict on it) and since when it sleeps.
// A sleeping disk is sent nothing but the power question, and a disk behind a USB bridge has no
// identity to be had without waking it, so this memory is all the window has of it.
//
// A disk is remembered by its drive key (settings::driveKey) once its identity is known, else by
// its device ("device 3"); the identity at a device is kept by its number and kernel name, so a
// device that came back under another name is not taken for the one before. Times are seconds
// since the epoch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "Attributes.h"
#include "DriveTable.h"
#include "Health.h"
#include "Identify.h"
#include "Scan.h"

namespace korvane {

class DiskMemory {
 public:
  struct AwakeReading {
    decode::AttributeTable attributes;
    std::int64_t time = 0;
    Assessment assessment;  // the verdict on that reading
  };

  // The device's identity: the one this scan read, or the one last read at the same device.
  const decode::IdentifyData* knownIdentity(const DeviceRecord& device) const;
  // The device's disk's last reading while awake, if this session had one.
  const AwakeReading* lastAwake(const DeviceRecord& device) const;
  // Since when the device's disk sleeps: the first refresh that found it asleep since it was last
  // awake (`now` the first time it is asked).
  std::int64_t asleepSince(const DeviceRecord& device, std::int64_t now);

  // After a whole scan at `now`: the identities it read, and the readings of the disks it found
  // awake (whose sleep is over).
  void remember(const ScanResult& scan, std::int64_t now);

  // The scan's drive table completed from memory: a sleeping disk's entry carries the verdict on
  // its last awake reading (a failing disk that spins down still marks the tray), and a disk the
  // scan could not read gets its last reading (temperature, model, size, its own limit, when it
  // was read: `clockText` of that time) so that it keeps its place in the tray and its alarm.
  void complete(const ScanResult& scan, const LimitSettings& limits,
                const std::function<std::string(std::int64_t)>& clockText, DriveTable& table) const;

 private:
  // The key of the device's disk: its drive key when its identity is known, else its device.
  std::string keyOf(const DeviceRecord& device) const;

  std::map<std::string, AwakeReading> lastAwake_;
  std::map<std::string, std::int64_t> asleepSince_;
  std::map<std::pair<int, std::string>, decode::IdentifyData> lastIdentity_;
};

}  // namespace korvane
