// The bus a physical disk hangs on, as the system's storage driver describes the disk
// (IOCTL_STORAGE_QUERY_PROPERTY, StorageDeviceProperty: the STORAGE_DEVICE_DESCRIPTOR's BusType),
// asked without any access right. Its own file: winioctl.h, which it needs, defines the SMART
// control codes as macros (see AtaPassThrough.h).
#pragma once

#include <cstddef>
#include <optional>

#include "WindowsDriver.h"

namespace korvane::smart {

// IOCTL_STORAGE_QUERY_PROPERTY and where STORAGE_DEVICE_DESCRIPTOR holds BusType on 64-bit
// Windows (checked against the system's headers where they are compiled).
inline constexpr DWORD kIoctlStorageQueryProperty = 0x002D1400;
inline constexpr std::size_t kDescriptorBusTypeOffset = 28;

enum class DiskBus {
  Ata,   // parallel ATA
  Sata,  // a SATA port
  Usb,   // behind a USB bridge
  Nvme,
  Other,  // SCSI, SAS, RAID, iSCSI, a virtual disk...: nothing Korvane asks ATA commands of
};

// The bus of \\.\PhysicalDriveN, or nothing when there is no such disk or it does not say.
std::optional<DiskBus> diskBus(const Win32DriveCalls& calls, int number);

// Whether the disks of this bus take the channel's ATA commands (ATA, SATA, a USB bridge).
constexpr bool carriesAta(DiskBus bus) {
  return bus == DiskBus::Ata || bus == DiskBus::Sata || bus == DiskBus::Usb;
}

}  // namespace korvane::smart
