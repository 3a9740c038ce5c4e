#include "DiskMemory.h"

#include "DriveLimits.h"

namespace korvane {

namespace {

std::pair<int, std::string> placeOf(const DeviceRecord& device) {
  return {device.device, device.name};
}

std::string deviceKey(const DeviceRecord& device) {
  return "device " + std::to_string(device.device);
}

}  // namespace

const decode::IdentifyData* DiskMemory::knownIdentity(const DeviceRecord& device) const {
  if (device.identify) return &*device.identify;
  const auto known = lastIdentity_.find(placeOf(device));
  return known != lastIdentity_.end() ? &known->second : nullptr;
}

std::string DiskMemory::keyOf(const DeviceRecord& device) const {
  const decode::IdentifyData* identify = knownIdentity(device);
  if (!identify) return deviceKey(device);
  const auto identity = driveIdentity(*identify, device.place);
  return identity ? settings::driveKey(*identity) : deviceKey(device);
}

const DiskMemory::AwakeReading* DiskMemory::lastAwake(const DeviceRecord& device) const {
  const auto last = lastAwake_.find(keyOf(device));
  return last != lastAwake_.end() ? &last->second : nullptr;
}

std::int64_t DiskMemory::asleepSince(const DeviceRecord& device, std::int64_t now) {
  return asleepSince_.try_emplace(keyOf(device), now).first->second;
}

void DiskMemory::remember(const ScanResult& scan, std::int64_t now) {
  for (const DeviceRecord& device : scan.devices) {
    if (device.atapi || !device.identify) continue;
    lastIdentity_[placeOf(device)] = *device.identify;
    if (device.asleep) continue;
    asleepSince_.erase(keyOf(device));
    asleepSince_.erase(deviceKey(device));
    if (device.attributes)
      lastAwake_[keyOf(device)] = AwakeReading{*device.attributes, now, assessDrive(device)};
  }
}

void DiskMemory::complete(const ScanResult& scan, const LimitSettings& limits,
                          const std::function<std::string(std::int64_t)>& clockText,
                          DriveTable& table) const {
  for (const DeviceRecord& device : scan.devices) {
    if (device.atapi || device.name.empty()) continue;
    if (device.asleep) {
      const AwakeReading* last = lastAwake(device);
      if (!last) continue;
      for (DriveSlot& slot : table.asleep) {
        if (slot.device != device.name) continue;
        slot.verdict = last->assessment.verdict;
        slot.healthReason =
            last->assessment.reasons.empty() ? std::string() : last->assessment.reasons.front();
      }
      continue;
    }
    if (!device.readFailure || device.attributes) continue;
    const decode::IdentifyData* identify = knownIdentity(device);
    const AwakeReading* last = lastAwake(device);
    if (!identify || !last || !last->attributes.temperature) continue;
    // Its entry: its slot when SMART ENABLE answered, else its place among the unread disks.
    DriveSlot* entry = nullptr;
    for (DriveSlot& slot : table.slot)
      if (!slot.readFailure.empty() && slot.device == device.name) entry = &slot;
    for (DriveSlot& slot : table.unread)
      if (slot.device == device.name) entry = &slot;
    if (!entry) continue;
    entry->temperature = *last->attributes.temperature;
    entry->readAt = clockText(last->time);
    entry->model = decode::identifyCaption(*identify);
    entry->size = identify->sizeGb;
    // The drive's own limit, now that it is known which drive it is.
    entry->identity = driveIdentity(*identify, device.place);
    entry->alarm.limit = effectiveLimit(limits, entry->identity, entry->alarm.automatic);
  }
}

}  // namespace korvane
