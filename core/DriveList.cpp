#include "DriveList.h"

#include <limits>

#include "ControlText.h"
#include "DriveLimits.h"
#include "Health.h"

namespace korvane {

std::string_view busName(DriveBus bus) {
  switch (bus) {
    case DriveBus::Ata:
      return "ATA";
    case DriveBus::Atapi:
      return "ATAPI";
    case DriveBus::Nvme:
      return "NVMe";
    case DriveBus::UsbBridge:
      return "USB bridge";
  }
  return "";
}

std::string_view powerStateName(PowerState state) {
  switch (state) {
    case PowerState::NotAsked:
      return "";
    case PowerState::Unknown:
      return "unknown";
    case PowerState::Awake:
      return "awake";
    case PowerState::Idle:
      return "idle";
    case PowerState::Standby:
      return "standby";
    case PowerState::Sleeping:
      return "sleeping";
    case PowerState::Woken:
      return "woken";
    case PowerState::Active:
      return "active";
  }
  return "";
}

std::optional<std::uint64_t> ataPowerOnHours(const decode::AttributeTable& table) {
  constexpr std::uint8_t kPowerOnHoursId = 9;
  std::optional<std::uint64_t> hours;
  // The last entry, as for the temperature: a table should hold one.
  for (const decode::AttributeEntry& entry : table.entries)
    if (entry.id == kPowerOnHoursId) hours = decode::rawAttributeValue(entry.raw);
  return hours;
}

namespace {

// The drive table's entries in the order the scan filled them, taken one device at a time: a
// device owns a slot when its SMART was enabled, an entry among the sleeping disks when it was
// left asleep, one among the unread disks when it is a disk that could not be read and owns no
// slot. Any other device (an optical drive, a disk that refuses SMART) owns no entry.
class TableEntries {
 public:
  explicit TableEntries(const DriveTable& table) : table_(table) {}

  const DriveSlot* take(const DeviceRecord& device) {
    if (device.smartEnabled) return next(table_.slot, slot_, device);
    if (device.asleep) return next(table_.asleep, asleep_, device);
    if (!device.atapi && device.readFailure) return next(table_.unread, unread_, device);
    return nullptr;
  }

 private:
  // An entry that names another device than this one is not this one's.
  static const DriveSlot* next(const std::vector<DriveSlot>& entries, std::size_t& index,
                               const DeviceRecord& device) {
    if (index >= entries.size()) return nullptr;
    const DriveSlot& entry = entries[index++];
    if (!entry.device.empty() && !device.name.empty() && entry.device != device.name)
      return nullptr;
    return &entry;
  }

  const DriveTable& table_;
  std::size_t slot_ = 0, asleep_ = 0, unread_ = 0;
};

PowerState powerStateOf(const DeviceRecord& device) {
  if (device.atapi) return PowerState::NotAsked;
  // Not asked at all: the scan's time ran out before the disk's turn.
  if (device.readFailure && device.readFailure->command.empty()) return PowerState::NotAsked;
  switch (device.powerMode) {
    case smart::PowerMode::Active:
      return PowerState::Awake;
    case smart::PowerMode::Idle:
      return PowerState::Idle;
    case smart::PowerMode::Standby:
      return device.asleep ? PowerState::Standby : PowerState::Woken;
    case smart::PowerMode::Sleep:
      return device.asleep ? PowerState::Sleeping : PowerState::Woken;
    case smart::PowerMode::Unknown:
      return PowerState::Unknown;
  }
  return PowerState::Unknown;
}

// What names a row across refreshes (see DriveRow::key).
std::string rowKey(const std::optional<DriveIdentity>& identity, const std::string& device,
                   int page) {
  if (identity) return settings::driveKey(*identity);
  if (!device.empty()) return "device:" + device;
  return "page:" + std::to_string(page);
}

std::string gravestReason(const Assessment& assessment) {
  return assessment.reasons.empty() ? std::string()
                                    : escapeControlCharacters(assessment.reasons.front());
}

DriveRow ataRow(const DeviceRecord& device, const DriveSlot* entry, int page,
                const KnownIdentity& knownIdentity) {
  DriveRow row;
  row.page = page;
  row.device = escapeControlCharacters(device.name);
  row.bus = device.place.usbBridge ? DriveBus::UsbBridge
            : device.atapi         ? DriveBus::Atapi
                                   : DriveBus::Ata;
  row.power = powerStateOf(device);
  // A sleeping disk's identity, when it could not be had without waking it: the window's.
  const decode::IdentifyData* identify = device.identify ? &*device.identify : nullptr;
  if (!identify && knownIdentity) identify = knownIdentity(device);
  std::optional<DriveIdentity> identity;
  if (identify) {
    row.model = escapeControlCharacters(decode::identifyCaption(*identify));
    row.sizeGb = identify->sizeGb;
    if (!device.atapi) identity = driveIdentity(*identify, device.place);
  }
  row.key = rowKey(identity, device.name, page);

  if (device.attributes) {
    row.temperature = device.attributes->temperature;
    row.powerOnHours = ataPowerOnHours(*device.attributes);
  }
  // A disk not read now keeps the last reading the window put in its entry.
  if (entry && !entry->readAt.empty() && !row.temperature) {
    row.temperature = entry->temperature;
    row.temperatureReadAt = escapeControlCharacters(entry->readAt);
  }
  if (entry) {
    row.alarm = entry->alarm;
    row.limitIdentity = entry->identity;
  } else if (device.alarm) {
    row.alarm = device.alarm;
    row.limitIdentity = driveIdentity(device);
  }

  if (device.asleep) {
    // Judged on its last awake reading, which only the window knows.
    if (entry) {
      row.verdict = entry->verdict;
      row.healthReason = escapeControlCharacters(entry->healthReason);
    }
  } else if (!device.atapi) {
    const Assessment assessment = assessDrive(device);
    row.verdict = assessment.verdict;
    row.healthReason = gravestReason(assessment);
  }
  return row;
}

DriveRow nvmeRow(const NvmeRecord& drive, const DriveSlot* entry, int page) {
  DriveRow row;
  row.page = page;
  row.device = escapeControlCharacters(drive.controller);
  row.model = escapeControlCharacters(drive.model);
  if (drive.capacityBytes) row.sizeGb = decode::gigabytes(*drive.capacityBytes);
  row.bus = DriveBus::Nvme;
  row.power = PowerState::Active;
  row.temperature = drive.temperature;
  row.alarm = entry ? entry->alarm : drive.alarm;
  row.limitIdentity = driveIdentity(drive);
  row.key = rowKey(row.limitIdentity, drive.controller, page);
  if (drive.health) {
    constexpr auto kMostHours = std::numeric_limits<std::uint64_t>::max();
    row.powerOnHours = drive.health->powerOnHours > kMostHours
                           ? kMostHours
                           : static_cast<std::uint64_t>(drive.health->powerOnHours);
  }
  const Assessment assessment = assessDrive(drive);
  row.verdict = assessment.verdict;
  row.healthReason = gravestReason(assessment);
  return row;
}

}  // namespace

std::vector<DriveRow> listDrives(const ScanResult& scan, const DriveTable& table,
                                 const KnownIdentity& knownIdentity) {
  std::vector<DriveRow> rows;
  rows.reserve(scan.devices.size() + scan.nvme.size());
  TableEntries entries(table);
  for (const DeviceRecord& device : scan.devices)
    rows.push_back(ataRow(device, entries.take(device), device.page, knownIdentity));
  for (std::size_t i = 0; i < scan.nvme.size(); ++i)
    rows.push_back(
        nvmeRow(scan.nvme[i], i < table.nvme.size() ? &table.nvme[i] : nullptr, scan.nvme[i].page));
  return rows;
}

void relimitRows(std::vector<DriveRow>& rows, const LimitSettings& settings) {
  for (DriveRow& row : rows)
    if (row.alarm)
      row.alarm->limit = effectiveLimit(settings, row.limitIdentity, row.alarm->automatic);
}

}  // namespace korvane
