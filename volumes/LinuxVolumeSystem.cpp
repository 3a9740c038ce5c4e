#include "LinuxVolumeSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#ifdef KORVANE_HAVE_BLKID
#include <blkid/blkid.h>
#endif

// Older kernel headers lack the generic UUID query (Linux 6.5).
#ifndef FS_IOC_GETFSUUID
struct fsuuid2 {  // NOLINT(readability-identifier-naming): the kernel's own name
  __u8 len;
  __u8 uuid[16];
};
#define FS_IOC_GETFSUUID _IOR(0x15, 0, struct fsuuid2)
#endif

namespace korvane::volumes {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxMappingDepth = 8;

std::optional<std::string> readFirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

bool isDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The kind of the disk holding the sysfs device directory `dir` (a disk or a partition).
DiskKind diskKindAt(const fs::path& dir, int depth) {
  std::error_code ec;
  const fs::path disk = fs::exists(dir / "partition", ec) ? dir.parent_path() : dir;
  const std::string name = disk.filename().string();
  if (name.starts_with("loop")) return DiskKind::Loop;
  if (name.starts_with("zram") || (name.starts_with("ram") && isDigits(name.substr(3))))
    return DiskKind::Ram;

  bool mapping = false;
  for (const auto& slave : fs::directory_iterator(disk / "slaves", ec)) {
    mapping = true;
    std::error_code resolveError;
    const fs::path target = fs::canonical(slave.path(), resolveError);
    if (resolveError || depth >= kMaxMappingDepth) return DiskKind::Unknown;
    const DiskKind kind = diskKindAt(target, depth + 1);
    if (kind != DiskKind::Fixed) return kind;
  }
  if (mapping) return DiskKind::Fixed;

  if (readFirstLine(disk / "device" / "type") == "5") return DiskKind::Optical;  // SCSI ROM
  const auto removable = readFirstLine(disk / "removable");
  if (removable == "0") return DiskKind::Fixed;
  if (removable == "1") return DiskKind::Removable;
  return DiskKind::Unknown;
}

std::string deviceName(const fs::path& dir) {
  std::ifstream in(dir / "uevent");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("DEVNAME=")) return line.substr(8);
  }
  return dir.filename().string();
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int openDirectory(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// An attribute query that the file system answers, with the value or "no such attribute".
bool answersAttribute(const std::string& path, const char* name) {
  return getxattr(path.c_str(), name, nullptr, 0) >= 0 || errno == ENODATA;
}

bool answersEncryptionQuery(int dir) {
  fscrypt_get_policy_ex_arg arg{};
  arg.policy_size = sizeof(arg.policy);
  return ioctl(dir, FS_IOC_GET_ENCRYPTION_POLICY_EX, &arg) == 0 || errno == ENODATA ||
         errno == EOVERFLOW;
}

bool givesFileHandle(int dir) {
  alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ];
  auto* handle = reinterpret_cast<file_handle*>(buffer);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  return name_to_handle_at(dir, "", handle, &mountId, AT_EMPTY_PATH) == 0;
}

std::optional<bool> probeCaseSensitivity(int dir) {
  const int listing = dup(dir);
  if (listing < 0) return std::nullopt;
  DIR* stream = fdopendir(listing);
  if (!stream) {
    close(listing);
    return std::nullopt;
  }
  std::optional<bool> answer;
  int tries = 0;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    std::string swapped = name;
    for (char& c : swapped) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
      } else if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    if (swapped == name) continue;
    if (++tries > 16) break;
    struct stat original, other;
    if (fstatat(dir, name.c_str(), &original, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (fstatat(dir, swapped.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0) {
      answer = original.st_dev != other.st_dev || original.st_ino != other.st_ino;
      break;
    }
    if (errno == ENOENT) {
      answer = true;
      break;
    }
  }
  closedir(stream);
  return answer;
}

// The udev link in `folder` pointing at block device `id`, decoded; nullopt when none does.
std::optional<std::string> udevLinkTo(const char* folder, std::uint64_t id) {
  std::error_code ec;
  for (const auto& link : fs::directory_iterator(folder, ec)) {
    struct stat st;
    if (stat(link.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == id)
      return decodeUdevName(link.path().filename().string());
  }
  return std::nullopt;
}

#ifdef KORVANE_HAVE_BLKID
// Reads the superblock through libblkid (read-only); nullopt when the device cannot be opened
// or holds no file system it knows.
std::optional<FileSystemIdentity> probeWithBlkid(const std::string& node) {
  blkid_probe probe = blkid_new_probe_from_filename(node.c_str());
  if (!probe) return std::nullopt;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe,
                                    BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  std::optional<FileSystemIdentity> identity;
  if (blkid_do_safeprobe(probe) == 0) {
    identity.emplace();
    auto value = [&](const char* name) -> std::optional<std::string> {
      const char* data = nullptr;
      if (blkid_probe_lookup_value(probe, name, &data, nullptr) == 0 && data) return data;
      return std::nullopt;
    };
    identity->label = value("LABEL");
    identity->uuid = value("UUID");
    identity->type = value("TYPE");
  }
  blkid_free_probe(probe);
  return identity;
}
#endif

// What the mounted file system itself tells through ioctls on its root.
FileSystemIdentity askMountedFileSystem(const MountEntry& mount) {
  FileSystemIdentity identity;
  const FileDescriptor dir(openDirectory(mount.mountPoint));
  if (dir.get() < 0) return identity;
  char label[FSLABEL_MAX + 1] = {};
  if (ioctl(dir.get(), FS_IOC_GETFSLABEL, label) == 0) identity.label = std::string(label);

  const std::string& type = mount.fsType;
  if (type == "vfat" || type == "msdos") {
    __u32 id = 0;
    if (ioctl(dir.get(), FAT_IOCTL_GET_VOLUME_ID, &id) == 0) {
      char text[16];
      std::snprintf(text, sizeof text, "%04X-%04X", id >> 16, id & 0xFFFF);
      identity.uuid = text;
    }
  } else if (type != "exfat" && type != "ntfs" && type != "ntfs3" && type != "fuseblk") {
    // Their serials are volume ids, which this query does not give.
    fsuuid2 uuid{};
    if (ioctl(dir.get(), FS_IOC_GETFSUUID, &uuid) == 0 && uuid.len == 16) {
      bool nil = true;
      std::string text;
      for (int i = 0; i < 16; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", uuid.uuid[i]);
        text += hex;
        if (i == 3 || i == 5 || i == 7 || i == 9) text += '-';
        nil = nil && uuid.uuid[i] == 0;
      }
      if (!nil) identity.uuid = text;  // the nil UUID says "none"
    }
  }
  return identity;
}

class LinuxVolumeSystem : public MountTableSystem {
 public:
  std::optional<std::string> readMountTable() override {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
  }

  std::optional<BlockDevice> findBlockDevice(const MountEntry& mount) override {
    // Only paths under /dev are looked at, so that a mount's source never leads elsewhere.
    std::optional<dev_t> sourceDevice;
    if (mount.source.starts_with("/dev/")) {
      struct stat st;
      if (stat(mount.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) sourceDevice = st.st_rdev;
    }
    // The device number of the mount first: "/dev/root" and the like name no node. btrfs
    // reports an anonymous device there, so its source names the disk.
    for (const dev_t id : {makedev(mount.major, mount.minor), sourceDevice.value_or(0)}) {
      if (major(id) == 0) continue;
      const auto sysfs = readSysfsBlockDevice("/sys", major(id), minor(id));
      if (!sysfs) continue;
      BlockDevice device;
      device.id = id;
      device.node = sourceDevice == id ? mount.source : "/dev/" + sysfs->name;
      device.kind = sysfs->kind;
      return device;
    }
    return std::nullopt;
  }

  std::optional<std::uint32_t> queryNameLength(const std::string& mountPoint) override {
    struct statvfs st;
    if (statvfs(mountPoint.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(std::min<unsigned long>(st.f_namemax, UINT32_MAX));
  }

  FileSystemIdentity identify(const MountEntry& mount, const BlockDevice& device) override {
#ifdef KORVANE_HAVE_BLKID
    if (auto identity = probeWithBlkid(device.node)) return *identity;
#endif
    // udev names a device in by-uuid once it has seen a file system there; by-label then
    // holds its label, if it has one.
    if (auto uuid = udevLinkTo("/dev/disk/by-uuid", device.id)) {
      FileSystemIdentity identity;
      identity.uuid = std::move(uuid);
      identity.label = udevLinkTo("/dev/disk/by-label", device.id);
      return identity;
    }
    return askMountedFileSystem(mount);
  }

  FileSystemProbes probe(const std::string& mountPoint) override {
    FileSystemProbes probes;
    probes.posixAcl = answersAttribute(mountPoint, "system.posix_acl_access");
    probes.userXattr = answersAttribute(mountPoint, "user.korvane");
    const FileDescriptor dir(openDirectory(mountPoint));
    if (dir.get() >= 0) {
      probes.encryption = answersEncryptionQuery(dir.get());
      probes.fileHandles = givesFileHandle(dir.get());
      probes.caseSensitive = probeCaseSensitivity(dir.get());
    }
    return probes;
  }

  std::optional<SpaceInfo> querySpace(const std::string& mountPoint) override {
    struct statvfs st;
    if (statvfs(mountPoint.c_str(), &st) != 0) return std::nullopt;
    const std::uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    SpaceInfo space;
    space.totalBytes = st.f_blocks * unit;
    space.freeBytes = st.f_bfree * unit;
    space.availableBytes = st.f_bavail * unit;
    return space;
  }
};

}  // namespace

std::optional<SysfsBlockDevice> readSysfsBlockDevice(const fs::path& sysRoot, unsigned major,
                                                     unsigned minor) {
  std::error_code ec;
  const fs::path dir = fs::canonical(
      sysRoot / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)), ec);
  if (ec) return std::nullopt;
  return SysfsBlockDevice{deviceName(dir), diskKindAt(dir, 0)};
}

std::string decodeUdevName(std::string_view name) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
        hex(name[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3])));
      i += 3;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

std::unique_ptr<MountTableSystem> makeLinuxVolumeSystem() {
  return std::make_unique<LinuxVolumeSystem>();
}

}  // namespace korvane::volumes
