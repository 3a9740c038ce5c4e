// The kernel's mount table (/proc/self/mountinfo) read into entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::volumes {

// One line of the mount table. Text fields hold the decoded bytes (the kernel writes space, tab,
// newline and backslash as \ooo octal escapes); they may be any bytes, not only UTF-8.
struct MountEntry {
  unsigned id = 0;
  unsigned parentId = 0;
  unsigned major = 0;  // st_dev of the file system; 0 for file systems without a block device
  unsigned minor = 0;  // (btrfs also reports an anonymous 0:N device here)
  std::string root;    // the directory of the file system mounted here ("/" for all of it)
  std::string mountPoint;
  std::vector<std::string> mountOptions;  // per-mount options ("rw", "relatime", ...)
  std::string fsType;                     // "ext4", "fuse.sshfs", ...
  std::string source;                     // "/dev/sda1", "server:/export", "proc", ...
  std::vector<std::string> superOptions;  // file-system options ("compress=zstd:3", ...)
};

// Replaces each \ooo escape (three octal digits, at most \377) by its byte.
std::string decodeMountField(std::string_view field);

// The entries in table order; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// True when `name` is one of the entry's per-mount or file-system options, alone or as name=value.
bool hasMountOption(const MountEntry& entry, std::string_view name);

// The value of the first name=value option of the entry (per-mount options first).
std::optional<std::string> mountOptionValue(const MountEntry& entry, std::string_view name);

}  // namespace korvane::volumes
