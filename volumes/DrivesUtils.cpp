#include "DrivesUtils.h"

#include <set>
#include <unordered_map>

#include "ControlText.h"
#include "FileSystemTraits.h"
#include "Format.h"

namespace korvane::volumes {

const std::array<std::string, 7> driveTypeNames = {
    "UNKNOWN DRIVE", "NO_ROOT_DIR DRIVE", "REMOVABLE DRIVE", "FIXED DRIVE",
    "REMOTE DRIVE",  "CDROM DRIVE",       "RAMDISK DRIVE"};

const std::array<VolumeFlagRow, 12> volumeFlagRows = {{
    {kCasePreservedNames,
     "The file system preserves the case of file names when it places a name on disk"},
    {kCaseSensitiveSearch, "The file system supports case-sensitive file names"},
    {kUnicodeOnDisk, "The file system supports Unicode in file names as they appear on disk"},
    {kPersistentAcls, "The file system preserves and enforces ACLs"},
    {kFileCompression, "The file system supports file-based compression"},
    {kVolumeIsCompressed, "The specified volume is a compressed volume"},
    {kNamedStreams, "The file system supports named streams"},
    {kSupportsEncryption, "The file system supports the Encrypted File System (EFS)"},
    {kSupportsObjectIds, "The file system supports object identifiers"},
    {kSupportsReparsePoints, "The file system supports reparse points"},
    {kSupportsSparseFiles, "The file system supports sparse files"},
    {kVolumeQuotas, "The file system supports disk quotas"},
}};

namespace {

constexpr int kFixedDrive = 3;

bool isPathAncestor(const std::string& ancestor, const std::string& path) {
  if (ancestor == "/") return path != "/";
  return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
         path[ancestor.size()] == '/';
}

// True when a later mount on the same point, or on a directory above it, covers the entry, so
// that its path now leads into another file system.
bool isCovered(const std::vector<MountEntry>& entries, std::size_t index) {
  const MountEntry& entry = entries[index];
  std::unordered_map<unsigned, const MountEntry*> byId;
  for (const MountEntry& e : entries) byId.emplace(e.id, &e);
  auto isMountAncestor = [&](const MountEntry& candidate) {
    const MountEntry* current = &entry;
    for (std::size_t depth = 0; depth < entries.size(); ++depth) {
      const auto parent = byId.find(current->parentId);
      if (parent == byId.end() || parent->second == current) return false;
      current = parent->second;
      if (current == &candidate) return true;
    }
    return false;
  };
  for (std::size_t later = index + 1; later < entries.size(); ++later) {
    const MountEntry& other = entries[later];
    if ((other.mountPoint == entry.mountPoint ||
         isPathAncestor(other.mountPoint, entry.mountPoint)) &&
        !isMountAncestor(other))
      return true;
  }
  return false;
}

VolumeInfo queryVolume(MountTableSystem& system, const MountEntry& mount,
                       const BlockDevice& device) {
  VolumeInfo volume;
  volume.root = mount.mountPoint;
  volume.driveType = kFixedDrive;
  volume.device = device.node;
  const auto nameLength = system.queryNameLength(mount.mountPoint);
  if (!nameLength) return volume;
  volume.queried = true;
  volume.maxNameLength = *nameLength;

  const FileSystemIdentity identity = system.identify(mount, device);
  volume.label = identity.label.value_or("");
  volume.fileSystem = mount.fsType == "fuseblk" && identity.type ? *identity.type : mount.fsType;
  volume.uuid = identity.uuid.value_or("");
  volume.serial = volumeSerial(volume.fileSystem, volume.uuid).value_or(0);
  volume.flags = volumeFlags(mount, system.probe(mount.mountPoint));

  if (const auto space = system.querySpace(mount.mountPoint)) {
    volume.freeBytes = space->freeBytes;
    volume.totalBytes = space->totalBytes;
    volume.availableBytes = space->availableBytes;
  }
  return volume;
}

}  // namespace

void addVolumeRow(VolumeListView& view, const std::string& caption, int image,
                  const std::string& subItem, int stateImage) {
  view.addItem(caption, image, subItem, stateImage);
}

void testVolumeFlag(std::uint32_t flags, std::uint32_t mask, std::string& text, int& image) {
  const bool set = (flags & mask) == mask;
  text = set ? "Yes" : "No";
  image = set ? kImageYes : kImageNo;
}

std::vector<VolumeInfo> listVolumes(VolumeSystem& system) {
  return system.fixedVolumes();
}

std::vector<VolumeInfo> MountTableSystem::fixedVolumes() {
  MountTableSystem& system = *this;
  const auto table = system.readMountTable();
  if (!table) return {};
  const std::vector<MountEntry> entries = parseMountInfo(*table);
  std::vector<VolumeInfo> volumes;
  std::set<std::uint64_t> seenDevices;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MountEntry& mount = entries[i];
    // Network and RAM-backed file systems are never asked about: a dead server must not stall.
    if (isNetworkFileSystem(mount.fsType) || isRamFileSystem(mount.fsType)) continue;
    const auto device = system.findBlockDevice(mount);
    if (driveTypeOf(mount, device) != kFixedDrive) continue;
    if (isCovered(entries, i) || !seenDevices.insert(device->id).second) continue;
    volumes.push_back(queryVolume(system, mount, *device));
  }
  return volumes;
}

void fillVolumeList(VolumeListView& view, VolumeSystem& system) {
  view.clear();
  for (const VolumeInfo& volume : listVolumes(system)) {
    addVolumeRow(view, escapeControlCharacters(volume.root), kNoImage, "", volume.driveType - 2);
    addVolumeRow(view, "Volume Type", kImageInformation,
                 driveTypeNames[static_cast<std::size_t>(volume.driveType)], kNoImage);
    if (!volume.queried) {
      addVolumeRow(view, "No Disc", kImageNoMedium, "", kNoImage);
    } else {
      addVolumeRow(view, "Volume Name", kImageInformation, escapeControlCharacters(volume.label),
                   kNoImage);
      addVolumeRow(view, "File System", kImageInformation,
                   escapeControlCharacters(volume.fileSystem), kNoImage);
      addVolumeRow(view, "Serial Number", kImageInformation, format("%x", {volume.serial}),
                   kNoImage);
      addVolumeRow(view, "Max FileName Length", kImageInformation,
                   format("%d", {volume.maxNameLength}), kNoImage);
      for (const VolumeFlagRow& row : volumeFlagRows) {
        std::string text;
        int image = kNoImage;
        testVolumeFlag(volume.flags, row.mask, text, image);
        addVolumeRow(view, row.caption, image, text, kNoImage);
      }
      if (volume.freeBytes && volume.totalBytes) {
        addVolumeRow(view, "Free Space", kImageInformation, formatMegabytes(*volume.freeBytes),
                     kNoImage);
        addVolumeRow(view, "Total Space", kImageInformation, formatMegabytes(*volume.totalBytes),
                     kNoImage);
      }
    }
    addVolumeRow(view, "", kNoImage, "", kNoImage);
  }
}

std::string formatMegabytes(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = 1024 * 1024;
  const std::uint64_t megabytes = bytes / kMegabyte + (bytes % kMegabyte >= kMegabyte / 2 ? 1 : 0);
  const std::string digits = std::to_string(megabytes);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(' ');
    out.push_back(digits[i]);
  }
  return out + " MB";
}

}  // namespace korvane::volumes
