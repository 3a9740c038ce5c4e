#include <gtest/gtest.h>

#include "DrivesUtils.h"
#include "FileSystemTraits.h"
#include "Format.h"

namespace korvane::volumes {
namespace {

MountEntry mountOf(std::string type, std::vector<std::string> superOptions = {"rw"},
                   std::vector<std::string> mountOptions = {"rw", "relatime"}) {
  MountEntry entry;
  entry.mountPoint = "/mnt";
  entry.fsType = std::move(type);
  entry.superOptions = std::move(superOptions);
  entry.mountOptions = std::move(mountOptions);
  return entry;
}

FileSystemProbes probes(bool acl, bool xattr, bool crypt, bool handles,
                        std::optional<bool> caseSensitive) {
  FileSystemProbes p;
  p.posixAcl = acl;
  p.userXattr = xattr;
  p.encryption = crypt;
  p.fileHandles = handles;
  p.caseSensitive = caseSensitive;
  return p;
}

TEST(volumeFlags, FromTypeOptionsAndProbes) {
  const FileSystemProbes none = probes(false, false, false, false, std::nullopt);
  const FileSystemProbes linuxProbes = probes(true, true, false, true, true);
  const struct {
    const char* what;
    MountEntry mount;
    FileSystemProbes probes;
    std::uint32_t flags;
  } cases[] = {
      {"ext4 probed", mountOf("ext4"), linuxProbes,
       0x1 | 0x2 | 0x4 | 0x8 | 0x40000 | 0x10000 | 0x80 | 0x40},
      {"ext4 fscrypt", mountOf("ext4"), probes(false, false, true, false, true),
       0x1 | 0x2 | 0x4 | 0x20000 | 0x80 | 0x40},
      {"ext4 root without lettered names", mountOf("ext4"), none, 0x1 | 0x2 | 0x4 | 0x80 | 0x40},
      {"ext4 casefolded root", mountOf("ext4"), probes(false, false, false, false, false),
       0x2 | 0x4 | 0x80 | 0x40},
      {"ext4 quotas", mountOf("ext4", {"rw", "usrquota", "grpquota"}), none,
       0x1 | 0x2 | 0x4 | 0x80 | 0x40 | 0x20},
      {"ext4 journalled quota", mountOf("ext4", {"rw", "usrjquota=aquota.user", "jqfmt=vfsv1"}),
       none, 0x1 | 0x2 | 0x4 | 0x80 | 0x40 | 0x20},
      {"xfs quota", mountOf("xfs", {"rw", "attr2", "inode64", "prjquota"}), none,
       0x1 | 0x2 | 0x4 | 0x80 | 0x40 | 0x20},
      {"btrfs plain", mountOf("btrfs", {"rw", "ssd", "subvol=/@"}), none,
       0x1 | 0x2 | 0x4 | 0x10 | 0x80 | 0x40},
      {"btrfs compress=zstd:3", mountOf("btrfs", {"rw", "compress=zstd:3"}), none,
       0x1 | 0x2 | 0x4 | 0x10 | 0x8000 | 0x80 | 0x40},
      {"btrfs compress-force", mountOf("btrfs", {"rw", "compress-force=lzo"}), none,
       0x1 | 0x2 | 0x4 | 0x10 | 0x8000 | 0x80 | 0x40},
      {"btrfs bare compress", mountOf("btrfs", {"rw", "compress"}), none,
       0x1 | 0x2 | 0x4 | 0x10 | 0x8000 | 0x80 | 0x40},
      {"btrfs compress=no", mountOf("btrfs", {"rw", "compress=no"}), none,
       0x1 | 0x2 | 0x4 | 0x10 | 0x80 | 0x40},
      {"bcachefs compression=none", mountOf("bcachefs", {"rw", "compression=none"}), none,
       0x1 | 0x2 | 0x4 | 0x10 | 0x80 | 0x40},
      {"bcachefs compression=lz4", mountOf("bcachefs", {"rw", "compression=lz4"}), none,
       0x1 | 0x2 | 0x4 | 0x10 | 0x8000 | 0x80 | 0x40},
      {"compress option on ext4 means nothing", mountOf("ext4", {"rw", "compress=zstd"}), none,
       0x1 | 0x2 | 0x4 | 0x80 | 0x40},
      {"vfat", mountOf("vfat", {"rw", "shortname=mixed", "utf8"}),
       probes(false, false, false, true, false), 0x2 | 0x4 | 0x10000},
      {"vfat unprobed", mountOf("vfat"), none, 0x2 | 0x4},
      {"exfat", mountOf("exfat"), probes(false, false, false, false, false), 0x2 | 0x4},
      {"msdos", mountOf("msdos"), none, 0},
      {"ntfs3", mountOf("ntfs3"), none, 0x1 | 0x2 | 0x4 | 0x10 | 0x80 | 0x40},
      {"ntfs3 nocase", mountOf("ntfs3", {"rw", "nocase"}), none, 0x2 | 0x4 | 0x10 | 0x80 | 0x40},
      {"fuseblk: nothing on a guess", mountOf("fuseblk"), probes(false, true, false, false, true),
       0x1 | 0x40000},
      {"unknown type", mountOf("somefs"), none, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(volumeFlags(c.mount, c.probes), c.flags) << c.what;
}

TEST(volumeSerial, FromFileSystemUuid) {
  const struct {
    const char* type;
    const char* uuid;
    std::optional<std::uint32_t> serial;
    const char* shown;
  } cases[] = {
      {"vfat", "1A2B-3C4D", 0x1A2B3C4D, "1A2B3C4D"},
      {"exfat", "0000-00ff", 0xFF, "FF"},
      {"ntfs", "0123456789ABCDEF", 0x89ABCDEF, "89ABCDEF"},
      {"ntfs3", "00000000DEADBEEF", 0xDEADBEEF, "DEADBEEF"},
      {"hfsplus", "0123456789ABCDEF", 0x01234567, "1234567"},  // not NTFS: the first half
      {"ext4", "3f2a9c4e-1b2d-4e5f-8a9b-0c1d2e3f4a5b", 0x3F2A9C4E, "3F2A9C4E"},
      {"btrfs", "0000abcd-1b2d-4e5f-8a9b-0c1d2e3f4a5b", 0xABCD, "ABCD"},
      {"xfs", "00000001-0000-0000-0000-000000000000", 1, "1"},
      {"ext4", "not-a-uuid", std::nullopt, "0"},
      {"ext4", "", std::nullopt, "0"},
  };
  for (const auto& c : cases) {
    const auto serial = volumeSerial(c.type, c.uuid);
    EXPECT_EQ(serial, c.serial) << c.type << " " << c.uuid;
    EXPECT_EQ(format("%x", {serial.value_or(0)}), c.shown) << c.type << " " << c.uuid;
  }
}

TEST(VolumeDriveType, OfMountAndDisk) {
  auto device = [](DiskKind kind) {
    return std::optional<BlockDevice>(BlockDevice{1, "/dev/x", kind});
  };
  const struct {
    const char* type;
    std::optional<BlockDevice> device;
    int driveType;
  } cases[] = {
      {"ext4", device(DiskKind::Fixed), 3},
      {"vfat", device(DiskKind::Removable), 2},
      {"iso9660", device(DiskKind::Optical), 5},
      {"ext4", device(DiskKind::Ram), 6},
      {"squashfs", device(DiskKind::Loop), 0},
      {"ext4", device(DiskKind::Unknown), 0},
      {"proc", std::nullopt, 0},
      {"cgroup2", std::nullopt, 0},
      {"nfs4", std::nullopt, 4},
      {"cifs", std::nullopt, 4},
      {"fuse.sshfs", std::nullopt, 4},
      {"tmpfs", std::nullopt, 6},
      {"ramfs", std::nullopt, 6},
  };
  for (const auto& c : cases) {
    MountEntry mount = mountOf(c.type);
    EXPECT_EQ(driveTypeOf(mount, c.device), c.driveType) << c.type;
  }
}

TEST(testVolumeFlag, YesOnlyWhenEveryMaskBitIsSet) {
  const struct {
    std::uint32_t flags, mask;
    const char* text;
    int image;
  } cases[] = {
      {0x2, 0x2, "Yes", 0}, {0x0, 0x2, "No", 1}, {0xFFFFFFFF, 0x40000, "Yes", 0},
      {0x3, 0x1, "Yes", 0}, {0x1, 0x3, "No", 1}, {0x8000, 0x10000, "No", 1},
  };
  for (const auto& c : cases) {
    std::string text = "unset";
    int image = -5;
    testVolumeFlag(c.flags, c.mask, text, image);
    EXPECT_EQ(text, c.text) << std::hex << c.flags << " " << c.mask;
    EXPECT_EQ(image, c.image) << std::hex << c.flags << " " << c.mask;
  }
}

TEST(testVolumeFlag, LowBitsWithObjectIdsAndStreamsAnswerAllButCompressedAndEfs) {
  const std::uint32_t flags = 0xFF | 0x10000 | 0x40000;
  for (const VolumeFlagRow& row : volumeFlagRows) {
    std::string text;
    int image = -1;
    testVolumeFlag(flags, row.mask, text, image);
    const bool expectNo = row.mask == 0x8000 || row.mask == 0x20000;
    EXPECT_EQ(text, expectNo ? "No" : "Yes") << row.caption;
  }
}

TEST(VolumeFormatMegabytes, GroupsOfThree) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 MB"},
      {MiB / 2 - 1, "0 MB"},
      {MiB / 2, "1 MB"},  // rounds to the nearest megabyte
      {999 * MiB, "999 MB"},
      {1000 * MiB, "1 000 MB"},
      {1536 * MiB, "1 536 MB"},  // 1.5 GiB
      {1536 * MiB + MiB / 2, "1 537 MB"},
      {999999 * MiB + MiB / 2, "1 000 000 MB"},
      {500107862016ULL, "476 940 MB"},
      {1234567890ULL * MiB, "1 234 567 890 MB"},
      {UINT64_MAX, "17 592 186 044 416 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatMegabytes(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace korvane::volumes
