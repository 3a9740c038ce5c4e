// What the desktop program sets up before its main window: the application's names and
// behaviour, and the services built from the platform's own pieces.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "HistoryPath.h"
#include "Services.h"

namespace korvane {

// Names, no quit when the window hides to the tray, and the user's decimal separator.
void setUpApplication();

// The services every desktop run shares: drives, volumes, power, sound, tray, the settings and
// autostart places of the current user, what the autostart entry starts (the `korvane` command
// beside `executable`, or `executable` itself when there is none) and the warning sound beside it.
// An `executable` the kernel marks " (deleted)" (replaced by an upgrade) stands for the file now
// at its path. The links, messages and report dialog are left to the caller.
Services desktopServices(smart::SmartDriver& driver, volumes::VolumeSystem& volumes,
                         PowerService& power, SoundService& sound, platform::TrayPresence& tray,
                         const std::filesystem::path& executable);

// The recorder of the temperature history at the user's place for it
// ($XDG_STATE_HOME/Quibrant/Korvane/history.sqlite); null when the environment names no place.
std::unique_ptr<history::HistoryRecorder> desktopHistory(const EnvironmentLookup& environment);

// Where what the health notices said is kept: notices.json beside the history, in
// $XDG_STATE_HOME/Quibrant/Korvane; empty when the environment names no place.
std::filesystem::path desktopNoticesPath(const EnvironmentLookup& environment);

// The maker of the virtual machine this runs in, from the firmware's own words in sysfs
// (`class/dmi/id/sys_vendor` and `product_name` under `sysRoot`): "QEMU", "VMware",
// "VirtualBox", "Hyper-V", "Xen", "Parallels", or empty on real hardware or when unknown.
std::string virtualMachineName(const std::filesystem::path& sysRoot);

}  // namespace korvane
