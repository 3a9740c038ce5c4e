// The kernel's hardware-monitoring devices (hwmon) as any user reads them: a drive's temperature
// and the limits its driver reports, in millidegrees Celsius. The nvme driver adds one to each
// NVMe controller, the drivetemp driver one to each ATA disk it knows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "SmartDriver.h"

namespace korvane::smart {

// A temperature file (temp1_input, temp1_max, temp1_crit): a decimal line of millidegrees.
std::optional<std::int64_t> readMilliCelsius(const std::filesystem::path& file);

// The hwmon device folders ("hwmonN") whose `name` file says `name`, directly under any of
// `parents`, lowest N first.
std::vector<std::filesystem::path> hwmonFolders(
    std::initializer_list<std::filesystem::path> parents, std::string_view name);

// What the drivetemp driver reports of the ATA disk the kernel calls `disk` ("sda"): the maker's
// highest recommended temperature (temp1_max) and its limit (temp1_crit), from
// <sysRoot>/block/<disk>/device/hwmon. Nothing for a name that is not a plain device name.
DiskTemperatureLimits readDriveTempLimits(const std::filesystem::path& sysRoot,
                                          std::string_view disk);

}  // namespace korvane::smart
