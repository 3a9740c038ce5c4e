// The kernel's mount table as a hostile or unusual system might present it (names with any
// bytes, escapes, odd field counts), read into entries and then through the whole volume list
// with a stand-in system that answers every question from the entries themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ControlText.h"
#include "DrivesUtils.h"
#include "MountTable.h"
#include "VolumeSystem.h"

namespace {

using namespace korvane::volumes;

class EchoSystem : public MountTableSystem {
 public:
  explicit EchoSystem(std::string table) : table_(std::move(table)) {}
  std::optional<std::string> readMountTable() override { return table_; }
  std::optional<BlockDevice> findBlockDevice(const MountEntry& mount) override {
    if (mount.source.rfind("/dev/", 0) != 0) return std::nullopt;
    const auto kind = static_cast<DiskKind>(mount.minor % 6);
    return BlockDevice{(std::uint64_t{mount.major} << 32) | mount.minor, mount.source, kind};
  }
  std::optional<std::uint32_t> queryNameLength(const std::string& mountPoint) override {
    if (mountPoint.size() % 3 == 0) return std::nullopt;
    return static_cast<std::uint32_t>(mountPoint.size());
  }
  FileSystemIdentity identify(const MountEntry& mount, const BlockDevice&) override {
    // The label, UUID and type come back as the hostile strings of the table.
    return {mount.root,
            mount.superOptions.empty() ? std::nullopt : std::optional(mount.superOptions.front()),
            mount.fsType};
  }
  FileSystemProbes probe(const std::string& mountPoint) override {
    const std::size_t h = std::hash<std::string>{}(mountPoint);
    FileSystemProbes p;
    p.posixAcl = h & 1;
    p.userXattr = h & 2;
    p.encryption = h & 4;
    p.fileHandles = h & 8;
    if (h & 16) p.caseSensitive = (h & 32) != 0;
    return p;
  }
  std::optional<SpaceInfo> querySpace(const std::string& mountPoint) override {
    if (mountPoint.size() % 5 == 0) return std::nullopt;
    const std::uint64_t total = std::hash<std::string>{}(mountPoint);
    return SpaceInfo{total, total / 3, total / 4};
  }

 private:
  std::string table_;
};

class NullView : public VolumeListView {
 public:
  void clear() override {}
  void addItem(const std::string&, int, const std::string& subItem, int) override {
    (void)subItem.size();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const MountEntry& entry : parseMountInfo(text)) {
    if (entry.mountPoint.empty() || entry.fsType.empty()) __builtin_trap();
    (void)hasMountOption(entry, "ro");
    (void)mountOptionValue(entry, "subvol");
    (void)korvane::escapeControlCharacters(entry.mountPoint);
  }
  (void)decodeMountField(text);
  EchoSystem system{std::string(text)};
  NullView view;
  fillVolumeList(view, system);
  return 0;
}
