// The Linux side of the volume list: sysfs, udev's links, libblkid and read-only probes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "VolumeSystem.h"

namespace korvane::volumes {

struct SysfsBlockDevice {
  std::string name;  // kernel name of the device, "sda1", "dm-0", "nvme0n1p2"
  DiskKind kind = DiskKind::Unknown;
};

// The block device major:minor as sysfs under `sysRoot` (normally "/sys") describes it: its
// name and the kind of disk it lives on. A mapping (device mapper, md) is as fixed as the least
// fixed of the devices beneath it. nullopt when sysfs does not know the device.
std::optional<SysfsBlockDevice> readSysfsBlockDevice(const std::filesystem::path& sysRoot,
                                                     unsigned major, unsigned minor);

// Decodes the \xHH escapes udev writes into the names of its /dev/disk/by-* links.
std::string decodeUdevName(std::string_view name);

}  // namespace korvane::volumes
