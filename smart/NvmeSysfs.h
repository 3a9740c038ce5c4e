// What any user can read of an NVMe controller: identity from sysfs, the first namespace's size,
// and the temperature of the controller's hwmon device.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "NvmeDriver.h"

namespace korvane::smart {

// Reads <sysRoot>/class/nvme/<controller>: model, serial, firmware_rev; the size of namespace 1
// (nvmeXn1, or the path device nvmeXcYn1 that native multipath puts there instead) in 512-byte
// sectors; temp1_input of the hwmon device named "nvme" under the controller or its PCI device.
// nullopt when the controller's folder is not there or the name is not an NVMe controller's.
std::optional<NvmeKernelView> readNvmeKernelView(const std::filesystem::path& sysRoot,
                                                 const std::string& controller);

// temp1_max of the controller's hwmon device: the composite temperature threshold the kernel
// reads from the controller (its Temperature Threshold feature), in millidegrees.
std::optional<std::int64_t> readNvmeTemperatureMax(const std::filesystem::path& sysRoot,
                                                   const std::string& controller);

}  // namespace korvane::smart
