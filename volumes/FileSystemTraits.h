// What a mounted file system is and supports, decided from its type, its mount options and the
// answers of the kernel probes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "MountTable.h"
#include "VolumeSystem.h"

namespace korvane::volumes {

// Capability bits of a volume, with the values the FILE_* volume flags have elsewhere.
enum VolumeFlag : std::uint32_t {
  kCaseSensitiveSearch = 0x1,
  kCasePreservedNames = 0x2,
  kUnicodeOnDisk = 0x4,
  kPersistentAcls = 0x8,
  kFileCompression = 0x10,
  kVolumeQuotas = 0x20,
  kSupportsSparseFiles = 0x40,
  kSupportsReparsePoints = 0x80,
  kVolumeIsCompressed = 0x8000,
  kSupportsObjectIds = 0x10000,
  kSupportsEncryption = 0x20000,
  kNamedStreams = 0x40000,
};

// The flags of the file system mounted by `mount`.
std::uint32_t volumeFlags(const MountEntry& mount, const FileSystemProbes& probes);

// The 32-bit volume serial from the file system's UUID as blkid prints it: the volume id of
// FAT and exFAT ("1A2B-3C4D"), the low half of the NTFS serial (16 digits), otherwise the first
// 32 bits of the UUID. nullopt when the text holds no such number.
std::optional<std::uint32_t> volumeSerial(std::string_view fsType, std::string_view uuid);

bool isNetworkFileSystem(std::string_view fsType);
bool isRamFileSystem(std::string_view fsType);

// The drive type code (index into driveTypeNames) of a mount on `device`: 3 fixed, 2 removable,
// 4 remote, 5 CD-ROM, 6 RAM disk, 0 for everything else (pseudo file systems, loop devices).
int driveTypeOf(const MountEntry& mount, const std::optional<BlockDevice>& device);

}  // namespace korvane::volumes
