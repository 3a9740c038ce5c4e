#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "DrivesUtils.h"
#include "FileSystemTraits.h"
#include "Format.h"
#include "LinuxVolumeSystem.h"
#include "TempDir.h"

namespace korvane::volumes {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A small sysfs: whole disks, partitions and mappings, each reachable as /sys/dev/block/M:m.
class SysfsFixture {
 public:
  SysfsFixture() : root_(dir_.path()) {}

  fs::path disk(const std::string& bus, const std::string& name, const char* removable,
                const char* scsiType = nullptr) {
    const fs::path disk = root_ / "devices" / bus / "block" / name;
    fs::create_directories(disk);
    if (removable) writeFile(disk / "removable", std::string(removable) + "\n");
    if (scsiType) writeFile(disk / "device" / "type", std::string(scsiType) + "\n");
    writeFile(disk / "uevent", "MAJOR=0\nDEVNAME=" + name + "\nDEVTYPE=disk\n");
    return disk;
  }
  fs::path partition(const fs::path& disk, const std::string& name) {
    const fs::path part = disk / name;
    writeFile(part / "partition", "1\n");
    writeFile(part / "uevent", "DEVNAME=" + name + "\nDEVTYPE=partition\n");
    return part;
  }
  void slave(const fs::path& mapping, const fs::path& below) {
    fs::create_directories(mapping / "slaves");
    fs::create_directory_symlink(below, mapping / "slaves" / below.filename());
  }
  void number(const std::string& majorMinor, const fs::path& device) {
    fs::create_directories(root_ / "dev" / "block");
    fs::create_directory_symlink(device, root_ / "dev" / "block" / majorMinor);
  }
  const fs::path& root() const { return root_; }

 private:
  test::TempDir dir_;
  fs::path root_;
};

TEST(VolumeSysfs, DiskKindsOfDevices) {
  SysfsFixture sys;
  const fs::path sda = sys.disk("pci0", "sda", "0", "0");
  const fs::path sda1 = sys.partition(sda, "sda1");
  const fs::path sda2 = sys.partition(sda, "sda2");
  const fs::path vda = sys.disk("virtio1", "vda", "0");
  const fs::path sdb = sys.disk("usb1", "sdb", "1", "0");
  const fs::path sdb1 = sys.partition(sdb, "sdb1");
  const fs::path sr0 = sys.disk("ata2", "sr0", "1", "5");
  const fs::path nvme = sys.disk("pci1", "nvme0n1", nullptr);
  const fs::path loop0 = sys.disk("virtual", "loop0", "0");
  const fs::path zram0 = sys.disk("virtual", "zram0", "0");
  const fs::path ram0 = sys.disk("virtual", "ram0", "0");
  const fs::path dm0 = sys.disk("virtual", "dm-0", "0");  // LUKS on a fixed partition
  sys.slave(dm0, sda2);
  const fs::path dm1 = sys.disk("virtual", "dm-1", "0");  // LVM over a fixed and a USB disk
  sys.slave(dm1, sda1);
  sys.slave(dm1, sdb1);
  const fs::path md0 = sys.disk("virtual", "md0", "0");  // RAID over the mapping above sda2
  sys.slave(md0, dm0);
  const fs::path dm2 = sys.disk("virtual", "dm-2", "0");  // a mapping over an image file
  sys.slave(dm2, loop0);

  const struct {
    const char* number;
    fs::path device;
    const char* name;
    DiskKind kind;
  } cases[] = {
      {"8:1", sda1, "sda1", DiskKind::Fixed},      {"8:0", sda, "sda", DiskKind::Fixed},
      {"254:0", vda, "vda", DiskKind::Fixed},      {"8:17", sdb1, "sdb1", DiskKind::Removable},
      {"11:0", sr0, "sr0", DiskKind::Optical},     {"259:0", nvme, "nvme0n1", DiskKind::Unknown},
      {"7:0", loop0, "loop0", DiskKind::Loop},     {"252:0", zram0, "zram0", DiskKind::Ram},
      {"1:0", ram0, "ram0", DiskKind::Ram},        {"253:0", dm0, "dm-0", DiskKind::Fixed},
      {"253:1", dm1, "dm-1", DiskKind::Removable}, {"9:0", md0, "md0", DiskKind::Fixed},
      {"253:2", dm2, "dm-2", DiskKind::Loop},
  };
  for (const auto& c : cases) sys.number(c.number, c.device);
  for (const auto& c : cases) {
    unsigned major = 0, minor = 0;
    std::sscanf(c.number, "%u:%u", &major, &minor);
    const auto device = readSysfsBlockDevice(sys.root(), major, minor);
    ASSERT_TRUE(device.has_value()) << c.number;
    EXPECT_EQ(device->name, c.name) << c.number;
    EXPECT_EQ(device->kind, c.kind) << c.number;
  }
  EXPECT_FALSE(readSysfsBlockDevice(sys.root(), 8, 99).has_value());
}

TEST(VolumeUdev, LinkNamesDecode) {
  EXPECT_EQ(decodeUdevName("My\\x20Disk"), "My Disk");
  EXPECT_EQ(decodeUdevName("a\\x2fb\\x5c"), "a/b\\");
  EXPECT_EQ(decodeUdevName("caf\\xc3\\xa9"), "caf\xC3\xA9");
  EXPECT_EQ(decodeUdevName("odd\\xZZ\\x4"), "odd\\xZZ\\x4");
  EXPECT_EQ(decodeUdevName("1A2B-3C4D"), "1A2B-3C4D");
}

// --- The machine itself -------------------------------------------------------------------

std::optional<std::string> command(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

// The last non-empty line, trimmed.
std::string lastLine(const std::string& text) {
  std::istringstream in(text);
  std::string last;
  for (std::string line; std::getline(in, line);) {
    const auto begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos) continue;
    last = line.substr(begin, line.find_last_not_of(" \t") + 1 - begin);
  }
  return last;
}

std::map<std::string, std::string> rootRows(VolumeSystem& system) {
  struct Collect : VolumeListView {
    void clear() override {}
    void addItem(const std::string& caption, int, const std::string& subItem,
                 int stateImage) override {
      if (stateImage == 1) inRoot = caption == "/";
      if (caption.empty()) inRoot = false;
      if (inRoot) rows[caption] = subItem;
    }
    bool inRoot = false;
    std::map<std::string, std::string> rows;
  } view;
  fillVolumeList(view, system);
  return view.rows;
}

TEST(VolumesOnThisMachine, RootRowsAgreeWithFindmntDfAndStat) {
  const auto system = makeLinuxVolumeSystem();
  const auto volumes = listVolumes(*system);
  const auto root = std::find_if(volumes.begin(), volumes.end(),
                                 [](const VolumeInfo& v) { return v.root == "/"; });
  const auto fsType = command("findmnt -n -o FSTYPE --mountpoint /");
  if (root == volumes.end()) {
    GTEST_SKIP() << "the root file system is no fixed volume here: "
                 << command("findmnt -n -o SOURCE,FSTYPE --mountpoint /").value_or("?");
  }
  ASSERT_TRUE(fsType) << "findmnt is needed";
  std::map<std::string, std::string> rows = rootRows(*system);

  EXPECT_EQ(rows["Volume Type"], "FIXED DRIVE");
  if (lastLine(*fsType) != "fuseblk") {
    EXPECT_EQ(rows["File System"], lastLine(*fsType));
  }

  const std::string label = lastLine(command("findmnt -n -o LABEL --mountpoint /").value_or(""));
  if (!label.empty()) {
    EXPECT_EQ(rows["Volume Name"], label);
  }
  const std::string uuid = lastLine(command("findmnt -n -o UUID --mountpoint /").value_or(""));
  if (!uuid.empty()) {
    EXPECT_EQ(rows["Serial Number"],
              format("%x", {volumeSerial(rows["File System"], uuid).value_or(0)}));
  }

  const auto nameMax = command("stat -f -c %l /");
  ASSERT_TRUE(nameMax);
  EXPECT_EQ(rows["Max FileName Length"], lastLine(*nameMax));

  const auto dfSize = command("df -B1 --output=size /");
  ASSERT_TRUE(dfSize);
  const std::uint64_t total = std::stoull(lastLine(*dfSize));
  EXPECT_EQ(root->totalBytes, total);
  EXPECT_EQ(rows["Total Space"], formatMegabytes(total));
  struct statvfs st;
  ASSERT_EQ(statvfs("/", &st), 0);
  EXPECT_EQ(root->totalBytes, std::uint64_t{st.f_blocks} * st.f_frsize);

  // Free space moves while others write; compare against a reading that held still around ours.
  auto statFree = [] {
    std::istringstream in(command("stat -f -c '%f %S' /").value_or("0 0"));
    std::uint64_t blocks = 0, size = 0;
    in >> blocks >> size;
    return blocks * size;
  };
  bool compared = false;
  for (int attempt = 0; attempt < 10 && !compared; ++attempt) {
    const std::uint64_t before = statFree();
    const std::string shown = rootRows(*system)["Free Space"];
    if (statFree() != before) continue;
    EXPECT_EQ(shown, formatMegabytes(before));
    compared = true;
  }
  if (!compared) {
    const std::string digits = [&] {
      std::string s;
      // The rows are kept: a loop over a member of a temporary map would read freed memory.
      auto now = rootRows(*system);
      for (char c : now["Free Space"])
        if (c >= '0' && c <= '9') s += c;
      return s;
    }();
    const double shownMb = std::stod(digits);
    EXPECT_NEAR(shownMb, static_cast<double>(statFree()) / (1024 * 1024), 256.0);
  }

  // What the type settles for the common Linux file systems.
  for (const char* type : {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs"}) {
    if (rows["File System"] != type) continue;
    EXPECT_EQ(
        rows["The file system preserves the case of file names when it places a name on disk"],
        "Yes");
    EXPECT_EQ(rows["The file system supports case-sensitive file names"], "Yes");
    EXPECT_EQ(rows["The file system supports reparse points"], "Yes");
    EXPECT_EQ(rows["The file system supports sparse files"], "Yes");
  }
}

TEST(VolumesOnThisMachine, PseudoFileSystemsAnswerNoProbe) {
  const auto system = makeLinuxVolumeSystem();
  const FileSystemProbes proc = system->probe("/proc");
  EXPECT_FALSE(proc.posixAcl);
  EXPECT_FALSE(proc.userXattr);
  EXPECT_FALSE(proc.encryption);
  EXPECT_FALSE(system->queryNameLength("/no/such/mount/point").has_value());
  EXPECT_FALSE(system->querySpace("/no/such/mount/point").has_value());
}

}  // namespace
}  // namespace korvane::volumes
