// The list of every drive of one refresh, as the "Drives" page shows it: one row per drive the
// scan listed (ATA and ATAPI devices, sleeping and unread ones too, then the NVMe drives), with
// what a user with many disks compares them by. Plain values, no toolkit.
//
// Rows come in scan order; a row's `page` is the page the scan made for its drive
// (DeviceRecord::page, NvmeRecord::page), whether or not the drive can be told from another.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DriveTable.h"
#include "Identify.h"
#include "Scan.h"
#include "TemperatureLimits.h"
#include "Verdict.h"

namespace korvane {

// How the drive is attached, as the list names it.
enum class DriveBus { Ata, Atapi, Nvme, UsbBridge };
// "ATA", "ATAPI", "NVMe", "USB bridge".
std::string_view busName(DriveBus bus);

// What the drive's power state was at this refresh.
enum class PowerState {
  NotAsked,  // an optical drive, or a disk the scan's time ran out for
  Unknown,   // asked, but the answer named no mode (or the question failed)
  Awake,     // an ATA disk answering "active or idle"
  Idle,      // an ATA disk in one of its idle modes
  Standby,   // spun down and left asleep
  Sleeping,  // held suspended by the kernel and left alone
  Woken,     // found spun down and read all the same, as the options say
  Active,    // an NVMe drive, which answers its commands
};
// "", "unknown", "awake", "idle", "standby", "sleeping", "woken", "active".
std::string_view powerStateName(PowerState state);

struct DriveRow {
  int page = -1;  // the page the scan made for the drive (0: the first); -1: none
  // What names the drive from one refresh to the next: the key its settings are kept by
  // (settings::driveKey) when it can be told from another, else "device:" and its kernel name,
  // else "page:" and its page. Two drives that report the same identity share a key.
  std::string key;
  std::string device;  // the kernel's name ("sda", "nvme0"); empty when not known
  std::string model;   // control characters escaped; empty when not known
  std::optional<double> sizeGb;
  DriveBus bus = DriveBus::Ata;
  std::optional<int> temperature;  // degrees Celsius; none for a sleeping or optical drive
  // When the temperature is an earlier reading (a disk that could not be read now): its time,
  // "09:58". Empty for this refresh's reading.
  std::string temperatureReadAt;
  // The drive's alarm temperature as the drive table has it (none for an optical drive), and the
  // identity a value of the user's own for it is kept by.
  std::optional<AlarmLimit> alarm;
  std::optional<DriveIdentity> limitIdentity;
  // The verdict on this refresh's reading (a sleeping disk: on its last awake reading, as the
  // window keeps it in the drive table) and its gravest reason, control characters escaped.
  Verdict verdict = Verdict::Unknown;
  std::string healthReason;
  PowerState power = PowerState::NotAsked;
  std::optional<std::uint64_t> powerOnHours;

  // Hotter than its own alarm temperature.
  bool overLimit() const {
    return temperature && alarm && korvane::overLimit(*temperature, alarm->limit);
  }
};

// The identity of a device as the window knows it when the scan could not have it without waking
// the disk (the one read at its device number earlier); null when it knows none.
using KnownIdentity = std::function<const decode::IdentifyData*(const DeviceRecord&)>;

// One row per device of `scan`, then one per NVMe drive, with `table` (the drive table the same
// scan filled, with what the window kept in it: a sleeping disk's last verdict, an unread disk's
// last reading) for what the scan's records do not carry.
std::vector<DriveRow> listDrives(const ScanResult& scan, const DriveTable& table,
                                 const KnownIdentity& knownIdentity = {});

// The user's own values or the critical temperature changed: each row's limit is chosen again,
// as the drive table's entries are (effectiveLimit).
void relimitRows(std::vector<DriveRow>& rows, const LimitSettings& settings);

// An ATA disk's power-on hours: raw bytes 0-3 of attribute 9 (some drives keep minutes or
// milliseconds in bytes 4 and 5, which are not hours); none without that attribute.
std::optional<std::uint64_t> ataPowerOnHours(const decode::AttributeTable& table);

}  // namespace korvane
