// Every setting of the options file, defined once: its name, its value when the file has none,
// the value a control shows before anything is loaded, and what it may hold. Loading, saving, the
// options' setters, the dialog's controls and the command line all read these definitions.
//
//   [Main]        the six original values, then WakeDisks and KeepHistory (decimal strings)
//   [DriveLimits] each drive's own alarm temperature (see DriveLimits.h)
//   [Window]      the main window's size and the page on show, kept from one run to the next
#pragma once

#include <algorithm>
#include <map>
#include <string_view>

#include "DriveIdentity.h"

namespace korvane::settings {

inline constexpr std::string_view kMainSection = "Main";
inline constexpr std::string_view kWindowSection = "Window";

// A number kept within [lowest, highest]: a stored value outside is taken at the nearer bound.
struct NumberSetting {
  std::string_view name;
  int missing;  // when the file has no value, or one that is not a decimal number
  int initial;  // before anything is loaded
  int lowest;
  int highest;
  std::string_view section = kMainSection;
  int bounded(int value) const { return std::clamp(value, lowest, highest); }
};

// A line of text (written by this program: no line breaks), empty when the file has none.
struct TextSetting {
  std::string_view name;
  std::string_view section;
};

// One of `count` choices numbered from 0: any other value is the first choice.
struct ChoiceSetting {
  std::string_view name;
  int missing;
  int initial;
  int count;
  int chosen(int value) const { return value >= 0 && value < count ? value : 0; }
};

// On or off, stored as 1 or 0; any non-zero number reads as on.
struct SwitchSetting {
  std::string_view name;
  bool missing;
  bool initial;
};

// A number per drive in a section of its own, named by the drive's identity; a value outside
// [lowest, highest] is no value.
struct PerDriveSetting {
  std::string_view section;
  int lowest;
  int highest;
  bool accepts(int value) const { return value >= lowest && value <= highest; }
};

// The six original values, in the order they are read and written.
inline constexpr NumberSetting kRefreshMinutes{"UpdateTime", 1, 1, 1, 120};
inline constexpr NumberSetting kCriticalTemperature{"WarnTemp", 45, 40, 1, 120};
inline constexpr SwitchSetting kShowBalloon{"ShowWarn", true, false};
inline constexpr SwitchSetting kPlaySound{"PlayWarn", true, false};
// 0 keeps the machine running ("Power ON"), 1 powers it off ("Power OFF").
inline constexpr ChoiceSetting kCriticalAction{"WhatToDo", 0, 0, 2};
inline constexpr SwitchSetting kRunAtStartup{"AutoRun", true, false};
// The later ones.
inline constexpr SwitchSetting kWakeDisks{"WakeDisks", false, false};
inline constexpr SwitchSetting kKeepHistory{"KeepHistory", true, true};
// The main window's size, 0 for its first size (which is also its smallest), and the page on
// show: "volumes", "drives" (the list of every drive), or the drive's key as [DriveLimits] names
// it (see DriveLimits.h).
inline constexpr NumberSetting kWindowWidth{"Width", 0, 0, 0, 16384, kWindowSection};
inline constexpr NumberSetting kWindowHeight{"Height", 0, 0, 0, 16384, kWindowSection};
inline constexpr TextSetting kPageOnShow{"Page", kWindowSection};
inline constexpr std::string_view kVolumePageName = "volumes";
inline constexpr std::string_view kDrivesPageName = "drives";
// Each drive's own alarm temperature, by the bounds of the critical temperature.
inline constexpr PerDriveSetting kDriveLimits{"DriveLimits", kCriticalTemperature.lowest,
                                              kCriticalTemperature.highest};

// What the alarm temperatures of the options are: the critical temperature (for the ATA disks)
// and the user's own value for some drives, by identity.
struct LimitSettings {
  int criticalTemperature = kCriticalTemperature.missing;
  std::map<DriveIdentity, int> perDrive;
};

}  // namespace korvane::settings
