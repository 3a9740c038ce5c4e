#include "FileSystemTraits.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

namespace korvane::volumes {

namespace {

// How each flag is answered on Linux. Yes only where the type settles it for every volume of
// that type, or where the mount options or a probe on the mount point show it; No otherwise
// (unknown types, "fuseblk" included, answer No on every type-based row).
//
//  Mask     Flag                Answer
//  0x1      case-sensitive      probe: a root-directory name looked up with its case swapped;
//                               if the root holds no name with a letter, the type: the POSIX
//                               family, ntfs3 unless mounted "nocase"
//  0x2      case preserved      type: POSIX family, vfat, exfat, ntfs, ntfs3, hfsplus, udf
//  0x4      Unicode on disk     type: POSIX family (names are byte strings, a Unicode name is
//                               kept as its UTF-8 bytes), vfat (long names), exfat, ntfs, ntfs3,
//                               hfsplus, udf (UTF-16 on disk)
//  0x8      ACLs                probe: getxattr "system.posix_acl_access" is answered (the
//                               attribute exists or ENODATA), not EOPNOTSUPP
//  0x10     file compression    type: btrfs, bcachefs, ntfs3 (per-file compression)
//  0x8000   compressed volume   mount options: btrfs "compress"/"compress-force" other than
//                               "no", bcachefs "compression"/"background_compression" other
//                               than "none"
//  0x40000  named streams       probe: user.* extended attributes are answered (named data
//                               beside a file's contents)
//  0x20000  EFS                 probe: the fscrypt policy query on the root is answered
//                               (a policy or ENODATA), not EOPNOTSUPP/ENOTTY
//  0x10000  object identifiers  probe: name_to_handle_at gives the root a persistent handle
//  0x80     reparse points      type: symbolic links: POSIX family, ntfs3, hfsplus, udf
//  0x40     sparse files        type: ext2/3/4, xfs, btrfs, f2fs, jfs, reiserfs, bcachefs, ntfs3
//  0x20     disk quotas         mount options: usrquota, grpquota, prjquota, quota, usrjquota,
//                               grpjquota (ext*, f2fs...), uquota, gquota, pquota, *qnoenforce
//                               (xfs)
//
// POSIX family: ext2, ext3, ext4, xfs, btrfs, f2fs, jfs, reiserfs, nilfs2, bcachefs.

bool isOneOf(std::string_view type, std::initializer_list<std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool isPosixFamily(std::string_view type) {
  return isOneOf(type, {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "nilfs2",
                        "bcachefs"});
}

bool caseSensitiveByType(const MountEntry& mount) {
  if (mount.fsType == "ntfs3") return !hasMountOption(mount, "nocase");
  return isPosixFamily(mount.fsType);
}

bool preservesCase(std::string_view type) {
  return isPosixFamily(type) || isOneOf(type, {"vfat", "exfat", "ntfs", "ntfs3", "hfsplus", "udf"});
}

bool unicodeOnDisk(std::string_view type) {
  return preservesCase(type);
}

bool compressesFiles(std::string_view type) {
  return isOneOf(type, {"btrfs", "bcachefs", "ntfs3"});
}

bool isCompressedVolume(const MountEntry& mount) {
  if (mount.fsType == "btrfs") {
    for (const char* name : {"compress", "compress-force"}) {
      const auto value = mountOptionValue(mount, name);
      if (value ? *value != "no" : hasMountOption(mount, name)) return true;
    }
  } else if (mount.fsType == "bcachefs") {
    for (const char* name : {"compression", "background_compression"}) {
      const auto value = mountOptionValue(mount, name);
      if (value && *value != "none") return true;
    }
  }
  return false;
}

bool hasSymbolicLinks(std::string_view type) {
  return isPosixFamily(type) || isOneOf(type, {"ntfs3", "hfsplus", "udf"});
}

bool supportsSparseFiles(std::string_view type) {
  return isOneOf(type, {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs",
                        "bcachefs", "ntfs3"});
}

bool hasQuotas(const MountEntry& mount) {
  static constexpr std::array<std::string_view, 13> kQuotaOptions = {
      "usrquota", "grpquota", "prjquota",    "quota",       "usrjquota",   "grpjquota", "uquota",
      "gquota",   "pquota",   "uqnoenforce", "gqnoenforce", "pqnoenforce", "qnoenforce"};
  return std::any_of(kQuotaOptions.begin(), kQuotaOptions.end(),
                     [&](std::string_view name) { return hasMountOption(mount, name); });
}

bool isHexDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

}  // namespace

std::uint32_t volumeFlags(const MountEntry& mount, const FileSystemProbes& probes) {
  const std::string& type = mount.fsType;
  std::uint32_t flags = 0;
  auto set = [&](std::uint32_t flag, bool on) {
    if (on) flags |= flag;
  };
  set(kCaseSensitiveSearch, probes.caseSensitive.value_or(caseSensitiveByType(mount)));
  set(kCasePreservedNames, preservesCase(type));
  set(kUnicodeOnDisk, unicodeOnDisk(type));
  set(kPersistentAcls, probes.posixAcl);
  set(kFileCompression, compressesFiles(type));
  set(kVolumeIsCompressed, isCompressedVolume(mount));
  set(kNamedStreams, probes.userXattr);
  set(kSupportsEncryption, probes.encryption);
  set(kSupportsObjectIds, probes.fileHandles);
  set(kSupportsReparsePoints, hasSymbolicLinks(type));
  set(kSupportsSparseFiles, supportsSparseFiles(type));
  set(kVolumeQuotas, hasQuotas(mount));
  return flags;
}

std::optional<std::uint32_t> volumeSerial(std::string_view fsType, std::string_view uuid) {
  std::string digits;
  for (char c : uuid)
    if (c != '-') digits.push_back(c);
  if (!isHexDigits(digits)) return std::nullopt;
  std::string_view serial = digits;
  if (isOneOf(fsType, {"ntfs", "ntfs3"}) && digits.size() == 16) {
    serial = serial.substr(8);  // the low 32 bits of the 64-bit NTFS serial
  } else {
    serial = serial.substr(0, 8);
  }
  std::uint32_t value = 0;
  std::from_chars(serial.data(), serial.data() + serial.size(), value, 16);
  return value;
}

bool isNetworkFileSystem(std::string_view fsType) {
  return isOneOf(fsType, {"nfs",
                          "nfs4",
                          "cifs",
                          "smb3",
                          "smbfs",
                          "ncpfs",
                          "afs",
                          "ceph",
                          "9p",
                          "glusterfs",
                          "lustre",
                          "coda",
                          "davfs",
                          "fuse.sshfs",
                          "fuse.rclone",
                          "fuse.s3fs",
                          "fuse.glusterfs",
                          "fuse.ceph-fuse",
                          "fuse.curlftpfs",
                          "fuse.gcsfuse",
                          "fuse.smbnetfs",
                          "fuse.davfs2"});
}

bool isRamFileSystem(std::string_view fsType) {
  return isOneOf(fsType, {"tmpfs", "ramfs"});
}

int driveTypeOf(const MountEntry& mount, const std::optional<BlockDevice>& device) {
  if (isNetworkFileSystem(mount.fsType)) return 4;
  if (isRamFileSystem(mount.fsType)) return 6;
  if (!device) return 0;
  switch (device->kind) {
    case DiskKind::Fixed:
      return 3;
    case DiskKind::Removable:
      return 2;
    case DiskKind::Optical:
      return 5;
    case DiskKind::Ram:
      return 6;
    case DiskKind::Loop:
    case DiskKind::Unknown:
      break;
  }
  return 0;
}

}  // namespace korvane::volumes
