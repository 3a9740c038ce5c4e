// The drivers a Windows program reads with: the emulated drives of the folder KORVANE_DRIVES
// names, otherwise the machine's own disks. korvane.exe and korvane-desktop.exe choose alike.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "NvmeDriver.h"
#include "SmartDriver.h"

namespace korvane::smart {

// The folder of emulated drives KORVANE_DRIVES names, or nothing when it is unset or empty.
std::optional<std::filesystem::path> emulatedDrivesFolder();

// The emulated ATA drives of `folder`, otherwise the machine's.
std::unique_ptr<SmartDriver> makeSmartDriver(const std::optional<std::filesystem::path>& folder);
// The emulated NVMe drives of `folder`, otherwise the machine's.
std::unique_ptr<NvmeDriver> makeNvmeDriver(const std::optional<std::filesystem::path>& folder);

}  // namespace korvane::smart
