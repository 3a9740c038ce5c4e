// How the `korvane` command and the desktop program find each other and their drives. Both live
// in the same private folder: `korvane`, the small command that answers the command-line modes
// itself, and `korvane-desktop`, the Qt program it starts for everything else.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>

#include "NvmeDriver.h"
#include "SmartDriver.h"

namespace korvane::cli {

inline constexpr const char* kFrontName = "korvane";
inline constexpr const char* kDesktopName = "korvane-desktop";

// The running executable, from /proc/self/exe (links resolved); empty when the kernel does not
// say. After an upgrade replaced the file while the program runs the kernel shows the old file's
// path followed by " (deleted)": the path without that mark is given, where the new file is.
std::filesystem::path runningExecutable();
// `path` without the kernel's " (deleted)" mark at its end, unless a file of exactly that name
// exists.
std::filesystem::path withoutDeletedMark(const std::filesystem::path& path);

// The folder of the running executable; empty when the kernel does not say.
std::filesystem::path executableFolder();

// The driver a run uses: the emulated drives of `emulatedFolder` (KORVANE_DRIVES) when it is set
// and not empty, otherwise the machine's disks through the helper beside the executable.
std::unique_ptr<smart::SmartDriver> makeDriver(const char* emulatedFolder);
// The same for the NVMe drives: the folder's nvme0-nvme7, or the machine's NVMe controllers
// through the same helper (with sysfs and hwmon when the helper has no rights).
std::unique_ptr<smart::NvmeDriver> makeNvmeDriver(const char* emulatedFolder);

// Replaces this process with the desktop program beside the running executable, with the same
// arguments (argv[0] included, so the desktop keeps the name it was started by) and the same
// environment. Never looks at PATH. Returns only when that fails, after writing the system's text
// to `err`; the value is then the exit status to end with.
int startDesktop(char* const argv[], std::ostream& err);

// Exit status when the desktop program cannot be started.
inline constexpr int kStartFailed = 127;

}  // namespace korvane::cli
