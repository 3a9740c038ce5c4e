#include "WindowsVolumeSystem.h"

#include <windows.h>

#include "DrivesUtils.h"
#include "FileSystemTraits.h"
#include "WideText.h"

namespace korvane::volumes {

namespace {

constexpr int kFixedDrive = 3;  // DRIVE_FIXED, the index of "FIXED DRIVE"
static_assert(DRIVE_FIXED == kFixedDrive);

// The flag values of FileSystemTraits.h are the system's own.
static_assert(kCaseSensitiveSearch == FILE_CASE_SENSITIVE_SEARCH);
static_assert(kCasePreservedNames == FILE_CASE_PRESERVED_NAMES);
static_assert(kUnicodeOnDisk == FILE_UNICODE_ON_DISK);
static_assert(kPersistentAcls == FILE_PERSISTENT_ACLS);
static_assert(kFileCompression == FILE_FILE_COMPRESSION);
static_assert(kVolumeQuotas == FILE_VOLUME_QUOTAS);
static_assert(kSupportsSparseFiles == FILE_SUPPORTS_SPARSE_FILES);
static_assert(kSupportsReparsePoints == FILE_SUPPORTS_REPARSE_POINTS);
static_assert(kVolumeIsCompressed == FILE_VOLUME_IS_COMPRESSED);
static_assert(kSupportsObjectIds == FILE_SUPPORTS_OBJECT_IDS);
static_assert(kSupportsEncryption == FILE_SUPPORTS_ENCRYPTION);
static_assert(kNamedStreams == FILE_NAMED_STREAMS);

std::vector<std::wstring> logicalDriveRoots() {
  // The list can grow between the two calls (a drive mounted meanwhile): asked again then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD needed = ::GetLogicalDriveStringsW(0, nullptr);
    if (needed == 0) return {};
    std::wstring buffer(needed, L'\0');
    const DWORD length = ::GetLogicalDriveStringsW(needed, buffer.data());
    if (length == 0) return {};
    if (length < needed) return splitDriveStrings(std::wstring_view(buffer.data(), length + 1));
  }
  return {};
}

VolumeInfo queryVolume(const std::wstring& root) {
  VolumeInfo volume;
  volume.root = toUtf8(root);
  volume.driveType = kFixedDrive;

  wchar_t label[MAX_PATH + 1] = {};
  wchar_t fileSystem[MAX_PATH + 1] = {};
  DWORD serial = 0, maxNameLength = 0, flags = 0;
  if (!::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, &serial, &maxNameLength, &flags,
                               fileSystem, MAX_PATH + 1))
    return volume;
  volume.queried = true;
  volume.label = toUtf8(label);
  volume.fileSystem = toUtf8(fileSystem);
  volume.serial = serial;
  volume.maxNameLength = maxNameLength;
  volume.flags = pageFlags(flags);

  ULARGE_INTEGER available{}, total{}, free{};
  if (::GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) {
    volume.freeBytes = free.QuadPart;
    volume.totalBytes = total.QuadPart;
    volume.availableBytes = available.QuadPart;
  }
  return volume;
}

class WindowsVolumeSystem : public VolumeSystem {
 public:
  std::vector<VolumeInfo> fixedVolumes() override {
    std::vector<VolumeInfo> volumes;
    for (const std::wstring& root : logicalDriveRoots()) {
      // Removable, optical, network and RAM drives are never queried: an empty drive or a dead
      // server must not stall the list.
      if (::GetDriveTypeW(root.c_str()) != DRIVE_FIXED) continue;
      volumes.push_back(queryVolume(root));
    }
    return volumes;
  }
};

}  // namespace

std::unique_ptr<VolumeSystem> makeWindowsVolumeSystem() {
  return std::make_unique<WindowsVolumeSystem>();
}

std::vector<std::wstring> splitDriveStrings(std::wstring_view buffer) {
  std::vector<std::wstring> roots;
  std::size_t start = 0;
  while (start < buffer.size()) {
    const std::size_t end = buffer.find(L'\0', start);
    if (end == start || end == std::wstring_view::npos) break;
    roots.emplace_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  return roots;
}

std::uint32_t pageFlags(std::uint32_t fileSystemFlags) {
  std::uint32_t mask = 0;
  for (const VolumeFlagRow& row : volumeFlagRows) mask |= row.mask;
  return fileSystemFlags & mask;
}

}  // namespace korvane::volumes
