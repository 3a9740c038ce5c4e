#include <gtest/gtest.h>

#include <map>
#include <set>

#include "DrivesUtils.h"

namespace korvane::volumes {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

struct Row {
  std::string caption;
  int image;
  std::string subItem;
  int stateImage;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << '{' << r.caption << " | " << r.image << " | " << r.subItem << " | " << r.stateImage
             << '}';
}

class RecordingView : public VolumeListView {
 public:
  void clear() override {
    ++clears;
    rows.clear();
  }
  void addItem(const std::string& caption, int image, const std::string& subItem,
               int stateImage) override {
    rows.push_back({caption, image, subItem, stateImage});
  }
  int clears = 0;
  std::vector<Row> rows;
};

// Answers from tables; a mount point not in `names` cannot be queried, one not in `space` fails
// the space query.
class FakeVolumeSystem : public MountTableSystem {
 public:
  std::optional<std::string> readMountTable() override { return table; }
  std::optional<BlockDevice> findBlockDevice(const MountEntry& mount) override {
    askedDevices.insert(mount.source);
    const auto it = devices.find(mount.source);
    if (it == devices.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::uint32_t> queryNameLength(const std::string& mountPoint) override {
    const auto it = names.find(mountPoint);
    if (it == names.end()) return std::nullopt;
    return it->second;
  }
  FileSystemIdentity identify(const MountEntry&, const BlockDevice& device) override {
    return identities[device.node];
  }
  FileSystemProbes probe(const std::string& mountPoint) override { return probes[mountPoint]; }
  std::optional<SpaceInfo> querySpace(const std::string& mountPoint) override {
    const auto it = space.find(mountPoint);
    if (it == space.end()) return std::nullopt;
    return it->second;
  }

  std::optional<std::string> table;
  std::map<std::string, BlockDevice> devices;  // by mount source
  std::map<std::string, std::uint32_t> names;
  std::map<std::string, FileSystemIdentity> identities;  // by device node
  std::map<std::string, FileSystemProbes> probes;
  std::map<std::string, SpaceInfo> space;
  std::set<std::string> askedDevices;

  void addDisk(const std::string& node, std::uint64_t id, DiskKind kind) {
    devices[node] = BlockDevice{id, node, kind};
  }
};

FileSystemProbes linuxProbes() {
  FileSystemProbes p;
  p.posixAcl = p.userXattr = p.fileHandles = true;
  p.caseSensitive = true;
  return p;
}

// The rows of one volume block; `answers` holds Y or N for the twelve flag rows in order.
std::vector<Row> block(const std::string& caption, const std::string& label,
                       const std::string& fileSystem, const std::string& serial,
                       const std::string& nameLength, const std::string& answers,
                       std::optional<std::pair<std::string, std::string>> space) {
  static const char* const kFlagCaptions[12] = {
      "The file system preserves the case of file names when it places a name on disk",
      "The file system supports case-sensitive file names",
      "The file system supports Unicode in file names as they appear on disk",
      "The file system preserves and enforces ACLs",
      "The file system supports file-based compression",
      "The specified volume is a compressed volume",
      "The file system supports named streams",
      "The file system supports the Encrypted File System (EFS)",
      "The file system supports object identifiers",
      "The file system supports reparse points",
      "The file system supports sparse files",
      "The file system supports disk quotas",
  };
  std::vector<Row> rows = {
      {caption, -1, "", 1},
      {"Volume Type", 2, "FIXED DRIVE", -1},
      {"Volume Name", 2, label, -1},
      {"File System", 2, fileSystem, -1},
      {"Serial Number", 2, serial, -1},
      {"Max FileName Length", 2, nameLength, -1},
  };
  for (int i = 0; i < 12; ++i) {
    const bool yes = answers.at(static_cast<std::size_t>(i)) == 'Y';
    rows.push_back({kFlagCaptions[i], yes ? 0 : 1, yes ? "Yes" : "No", -1});
  }
  if (space) {
    rows.push_back({"Free Space", 2, space->first, -1});
    rows.push_back({"Total Space", 2, space->second, -1});
  }
  rows.push_back({"", -1, "", -1});
  return rows;
}

std::vector<Row> noDiscBlock(const std::string& caption) {
  return {{caption, -1, "", 1},
          {"Volume Type", 2, "FIXED DRIVE", -1},
          {"No Disc", 3, "", -1},
          {"", -1, "", -1}};
}

std::vector<Row> concat(std::initializer_list<std::vector<Row>> blocks) {
  std::vector<Row> all;
  for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
  return all;
}

void expectRows(const std::vector<Row>& actual, const std::vector<Row>& expected) {
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual[i], expected[i]) << "row " << i;
  EXPECT_EQ(actual.size(), expected.size());
}

// A desktop: ext4 root, btrfs home with compression and a second subvolume, the EFI partition,
// a bind mount of part of the root, an external disk whose mount point holds a space, and
// mounts that are no fixed volumes (pseudo, RAM, network, removable, optical).
constexpr const char* kDesktopTable =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n"
    "25 22 0:5 / /dev rw,nosuid,relatime shared:3 - devtmpfs udev rw,size=8093436k,mode=755\n"
    "26 25 0:24 / /dev/pts rw,nosuid,noexec,relatime shared:4 - devpts devpts rw,mode=620\n"
    "27 24 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw\n"
    "28 22 0:25 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1624012k\n"
    "29 22 0:35 /@home /home rw,relatime shared:30 - btrfs /dev/nvme0n1p3 "
    "rw,compress=zstd:3,ssd,space_cache=v2,subvolid=257,subvol=/@home\n"
    "30 22 8:1 / /boot/efi rw,relatime shared:31 - vfat /dev/sda1 "
    "rw,fmask=0077,dmask=0077,codepage=437,iocharset=ascii,shortname=mixed,utf8\n"
    "31 22 0:44 / /mnt/share rw,relatime shared:40 - nfs4 server:/export "
    "rw,vers=4.2,rsize=1048576,addr=192.168.1.2\n"
    "32 22 0:36 /@data /srv/data rw,relatime shared:41 - btrfs /dev/nvme0n1p3 "
    "rw,compress=zstd:3,ssd,space_cache=v2,subvolid=258,subvol=/@data\n"
    "33 22 8:2 /var/lib/export /export rw,relatime shared:1 - ext4 /dev/sda2 "
    "rw,errors=remount-ro\n"
    "34 22 8:17 / /media/My\\040Disk rw,nosuid,nodev,relatime shared:50 - ext4 /dev/sdb1 "
    "rw,usrquota,grpquota\n"
    "35 22 8:33 / /media/usb rw,nosuid,nodev,relatime shared:51 - vfat /dev/sdc1 rw\n"
    "36 22 11:0 / /media/cdrom ro,nosuid,nodev,relatime shared:52 - iso9660 /dev/sr0 ro\n"
    "37 22 0:50 / /home/me/remote rw,nosuid,nodev,relatime shared:53 - fuse.sshfs "
    "me@host:/ rw,user_id=1000\n"
    "38 22 0:51 / /tmp rw,nosuid,nodev shared:54 - tmpfs tmpfs rw\n";

FakeVolumeSystem desktop() {
  FakeVolumeSystem sys;
  sys.table = kDesktopTable;
  sys.addDisk("/dev/sda2", 0x802, DiskKind::Fixed);
  sys.addDisk("/dev/sda1", 0x801, DiskKind::Fixed);
  sys.addDisk("/dev/nvme0n1p3", 0x10303, DiskKind::Fixed);
  sys.addDisk("/dev/sdb1", 0x811, DiskKind::Fixed);
  sys.addDisk("/dev/sdc1", 0x821, DiskKind::Removable);
  sys.addDisk("/dev/sr0", 0xB00, DiskKind::Optical);
  sys.identities["/dev/sda2"] = {"system", "3f2a9c4e-1b2d-4e5f-8a9b-0c1d2e3f4a5b", "ext4"};
  sys.identities["/dev/nvme0n1p3"] = {"home", "0000abcd-5555-4e5f-8a9b-0c1d2e3f4a5b", "btrfs"};
  sys.identities["/dev/sda1"] = {std::nullopt, "1A2B-3C4D", "vfat"};
  sys.identities["/dev/sdb1"] = {"Backup \xE2\x82\xAC", std::nullopt, "ext4"};
  for (const char* mp : {"/", "/home", "/media/My Disk"}) sys.probes[mp] = linuxProbes();
  FileSystemProbes fat;
  fat.fileHandles = true;
  fat.caseSensitive = false;
  sys.probes["/boot/efi"] = fat;
  for (const char* mp : {"/", "/home", "/media/My Disk", "/export", "/srv/data"})
    sys.names[mp] = 255;
  sys.names["/boot/efi"] = 1530;
  sys.space["/"] = {500107862016ULL, 1536 * MiB, 1000 * MiB};
  sys.space["/home"] = {1000204886016ULL, 123456789012ULL, 0};
  sys.space["/boot/efi"] = {536870912, 530579456, 530579456};
  sys.space["/media/My Disk"] = {0, 0, 0};
  return sys;
}

TEST(fillVolumeList, DesktopMountTable) {
  FakeVolumeSystem sys = desktop();
  RecordingView view;
  view.rows.push_back({"stale", 0, "", -1});
  fillVolumeList(view, sys);
  EXPECT_EQ(view.clears, 1);
  expectRows(view.rows, concat({
                            block("/", "system", "ext4", "3F2A9C4E", "255", "YYYYNNYNYYYN",
                                  std::pair{"1 536 MB", "476 940 MB"}),
                            block("/home", "home", "btrfs", "ABCD", "255", "YYYYYYYNYYYN",
                                  std::pair{"117 738 MB", "953 870 MB"}),
                            block("/boot/efi", "", "vfat", "1A2B3C4D", "1530", "YNYNNNNNYNNN",
                                  std::pair{"506 MB", "512 MB"}),
                            block("/media/My Disk", "Backup \xE2\x82\xAC", "ext4", "0", "255",
                                  "YYYYNNYNYYYY", std::pair{"0 MB", "0 MB"}),
                        }));
  // Network and RAM-backed mounts are never followed to a device.
  EXPECT_EQ(sys.askedDevices.count("server:/export"), 0u);
  EXPECT_EQ(sys.askedDevices.count("me@host:/"), 0u);
  EXPECT_EQ(sys.askedDevices.count("tmpfs"), 0u);
}

TEST(listVolumes, DesktopMountTable) {
  FakeVolumeSystem sys = desktop();
  const auto volumes = listVolumes(sys);
  ASSERT_EQ(volumes.size(), 4u);
  EXPECT_EQ(volumes[0].root, "/");
  EXPECT_EQ(volumes[0].device, "/dev/sda2");
  EXPECT_EQ(volumes[0].uuid, "3f2a9c4e-1b2d-4e5f-8a9b-0c1d2e3f4a5b");
  EXPECT_EQ(volumes[0].serial, 0x3F2A9C4Eu);
  EXPECT_EQ(volumes[0].freeBytes, 1536 * MiB);
  EXPECT_EQ(volumes[0].availableBytes, 1000 * MiB);
  EXPECT_EQ(volumes[0].totalBytes, 500107862016ULL);
  EXPECT_EQ(volumes[1].root, "/home");
  EXPECT_EQ(volumes[1].flags & 0x8000u, 0x8000u);
  EXPECT_EQ(volumes[3].root, "/media/My Disk");
  EXPECT_EQ(volumes[3].flags & 0x20u, 0x20u);
  for (const auto& v : volumes) EXPECT_EQ(v.driveType, 3);
}

TEST(fillVolumeList, FailuresCoversAndOddNames) {
  FakeVolumeSystem sys;
  sys.table =
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      // Not UTF-8 (Latin-1), and the volume cannot be queried.
      "2 1 8:2 / /mnt/caf\xE9 rw - ext4 /dev/sda2 rw\n"
      // A tab in the name, and the space query fails.
      "3 1 8:3 / /mnt/a\\011b rw - xfs /dev/sda3 rw\n"
      // Mounted twice on the same point: one block.
      "4 1 8:4 / /mnt/twice rw - ext4 /dev/sda4 rw\n"
      "5 4 8:4 / /mnt/twice rw - ext4 /dev/sda4 rw\n"
      // Covered by a later tmpfs on the same point, and by one on a directory above.
      "6 1 8:5 / /mnt/hidden rw - ext4 /dev/sda5 rw\n"
      "7 6 0:40 / /mnt/hidden rw - tmpfs tmpfs rw\n"
      "8 1 8:6 / /srv/a/b rw - ext4 /dev/sda6 rw\n"
      "9 1 0:41 / /srv/a rw - tmpfs tmpfs rw\n"
      // Mounted on top of that tmpfs later: visible.
      "10 9 8:7 / /srv/a/c rw - ext4 /dev/sda7 rw\n"
      // Listed before the mount it sits on (as after a move): visible.
      "11 12 8:8 / /opt/x/y rw - ext4 /dev/sda8 rw\n"
      "12 1 0:42 / /opt/x rw - tmpfs tmpfs rw\n";
  for (int i = 1; i <= 8; ++i)
    sys.addDisk("/dev/sda" + std::to_string(i), 0x800u + static_cast<unsigned>(i), DiskKind::Fixed);
  for (const char* mp :
       {"/", "/mnt/a\tb", "/mnt/twice", "/mnt/hidden", "/srv/a/b", "/srv/a/c", "/opt/x/y"})
    sys.names[mp] = 255;
  for (const char* mp : {"/", "/mnt/twice", "/mnt/hidden", "/srv/a/b", "/srv/a/c", "/opt/x/y"})
    sys.space[mp] = {4096 * MiB, 2048 * MiB, 2048 * MiB};
  const std::pair<std::string, std::string> space{"2 048 MB", "4 096 MB"};

  RecordingView view;
  fillVolumeList(view, sys);
  expectRows(view.rows, concat({
                            block("/", "", "ext4", "0", "255", "YYYNNNNNNYYN", space),
                            noDiscBlock("/mnt/caf\\xE9"),
                            block("/mnt/a\\x09b", "", "xfs", "0", "255", "YYYNNNNNNYYN", {}),
                            block("/mnt/twice", "", "ext4", "0", "255", "YYYNNNNNNYYN", space),
                            block("/srv/a/c", "", "ext4", "0", "255", "YYYNNNNNNYYN", space),
                            block("/opt/x/y", "", "ext4", "0", "255", "YYYNNNNNNYYN", space),
                        }));
  // The raw bytes stay in the volume record.
  const auto volumes = listVolumes(sys);
  ASSERT_EQ(volumes.size(), 6u);
  EXPECT_EQ(volumes[1].root, "/mnt/caf\xE9");
  EXPECT_FALSE(volumes[1].queried);
  EXPECT_EQ(volumes[2].root, "/mnt/a\tb");
  EXPECT_FALSE(volumes[2].freeBytes.has_value());
}

TEST(fillVolumeList, NoMountTableLeavesTheViewEmpty) {
  for (const std::optional<std::string>& table :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("22 1 0:21 / /proc rw - proc proc rw\n")}) {
    FakeVolumeSystem sys;
    sys.table = table;
    RecordingView view;
    view.rows.push_back({"stale", 0, "", -1});
    fillVolumeList(view, sys);
    EXPECT_EQ(view.clears, 1);
    EXPECT_TRUE(view.rows.empty());
  }
}

TEST(fillVolumeList, FuseblkShowsTheOnDiskType) {
  FakeVolumeSystem sys;
  sys.table = "1 0 0:50 / /mnt/win rw - fuseblk /dev/sdb2 rw,user_id=0,allow_other\n";
  sys.addDisk("/dev/sdb2", 0x812, DiskKind::Fixed);
  sys.identities["/dev/sdb2"] = {"Windows", "0123456789ABCDEF", "ntfs"};
  sys.names["/mnt/win"] = 255;
  const auto volumes = listVolumes(sys);
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].fileSystem, "ntfs");
  EXPECT_EQ(volumes[0].serial, 0x89ABCDEFu);
}

}  // namespace
}  // namespace korvane::volumes
