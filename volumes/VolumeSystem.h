// What the volume list asks of the operating system, behind one interface so that tests can
// answer in its place. One implementation per system: Linux builds the list from its mount table
// (MountTableSystem below, LinuxVolumeSystem.cpp), Windows from its drive letters
// (windows/WindowsVolumeSystem.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MountTable.h"

namespace korvane::volumes {

// What kind of disk a block device lives on.
enum class DiskKind {
  Fixed,      // a non-removable disk (or a mapping over such disks only)
  Removable,  // its disk reports itself removable
  Optical,    // CD/DVD/BD drive
  Ram,        // RAM-backed block device (zram, brd)
  Loop,       // a loop device: an image file, not a disk
  Unknown,    // sysfs did not say
};

struct BlockDevice {
  std::uint64_t id = 0;  // dev_t of the device (a partition or a whole disk)
  std::string node;      // "/dev/sda2"
  DiskKind kind = DiskKind::Unknown;
};

// Label, identity and type as written in the file system; absent where no source knew them.
struct FileSystemIdentity {
  std::optional<std::string> label;
  std::optional<std::string> uuid;  // as blkid prints it: "1A2B-3C4D" for FAT, 16 digits for NTFS
  std::optional<std::string> type;  // the on-disk type ("ntfs" under a "fuseblk" mount)
};

// The answers of read-only kernel probes on a mount point.
struct FileSystemProbes {
  bool posixAcl = false;     // the system.posix_acl_access attribute can be asked for
  bool userXattr = false;    // user.* extended attributes can be asked for
  bool encryption = false;   // the file system answers the fscrypt policy query
  bool fileHandles = false;  // name_to_handle_at gives the mount point a file handle
  // A name of the mount's root directory looked up with its letters' case swapped: false when it
  // finds the same file, true when not; absent when the root holds no name with a letter.
  std::optional<bool> caseSensitive;
};

struct SpaceInfo {
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;       // free blocks, including those reserved for root
  std::uint64_t availableBytes = 0;  // free blocks an unprivileged user may use
};

// One fixed volume, with everything the volume page and the JSON show of it.
struct VolumeInfo {
  std::string root;  // the mount point as the bytes the kernel holds; on Windows "C:\" in UTF-8
  int driveType = 3;
  bool queried = false;  // false: the volume could not be queried ("No Disc")
  std::string label;
  std::string fileSystem;
  std::uint32_t serial = 0;  // 0 when the file system's UUID is unknown
  std::uint32_t maxNameLength = 0;
  std::uint32_t flags = 0;
  std::optional<std::uint64_t> freeBytes, totalBytes;
  std::optional<std::uint64_t> availableBytes;
  std::string device;  // block device node, "/dev/sda2" (empty on Windows)
  std::string uuid;    // as blkid prints it; empty when unknown
};

class VolumeSystem {
 public:
  virtual ~VolumeSystem() = default;
  // The machine's fixed volumes, in the system's order.
  virtual std::vector<VolumeInfo> fixedVolumes() = 0;
};

// A system whose volumes are the mounts of a mount table. The list is built from the answers below
// (DrivesUtils.cpp), the same way for the machine and for the tests' tables: in mount-table order,
// each file system once, at its first visible mount.
class MountTableSystem : public VolumeSystem {
 public:
  std::vector<VolumeInfo> fixedVolumes() final;

  // The text of the mount table; nullopt when it cannot be read.
  virtual std::optional<std::string> readMountTable() = 0;
  // The block device under a mount; nullopt when the mount has none (pseudo and network file
  // systems). Not asked for network and RAM-backed file systems.
  virtual std::optional<BlockDevice> findBlockDevice(const MountEntry& mount) = 0;
  // The volume query: the longest file name the file system takes; nullopt when the mount point
  // cannot be queried.
  virtual std::optional<std::uint32_t> queryNameLength(const std::string& mountPoint) = 0;
  virtual FileSystemIdentity identify(const MountEntry& mount, const BlockDevice& device) = 0;
  virtual FileSystemProbes probe(const std::string& mountPoint) = 0;
  // Free and total space; nullopt when the query fails.
  virtual std::optional<SpaceInfo> querySpace(const std::string& mountPoint) = 0;
};

// The machine's own mount table, sysfs and file systems.
std::unique_ptr<MountTableSystem> makeLinuxVolumeSystem();

}  // namespace korvane::volumes
