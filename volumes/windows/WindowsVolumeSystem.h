// The Windows side of the volume list: the drive letters (GetLogicalDriveStrings), fixed drives
// only (GetDriveType), the volume query (GetVolumeInformation: label, serial, longest name, file
// system and its flags word) and the space query (GetDiskFreeSpaceEx).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VolumeSystem.h"

namespace korvane::volumes {

// The machine's own drive letters.
std::unique_ptr<VolumeSystem> makeWindowsVolumeSystem();

// The roots of a GetLogicalDriveStrings answer ("C:\", "D:\"...): strings each ended by a zero,
// the list ended by an empty one.
std::vector<std::wstring> splitDriveStrings(std::wstring_view buffer);

// The bits of a GetVolumeInformation flags word that the volume page has rows for (the twelve of
// FileSystemTraits.h carry the same values); the others are left out.
std::uint32_t pageFlags(std::uint32_t fileSystemFlags);

}  // namespace korvane::volumes
