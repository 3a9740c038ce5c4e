// The option values for the whole run, without a window: the refresh reads the critical
// temperature and whether sleeping disks are woken, the alarm reads the three action switches, the
// refresh records the history when asked, and the refresh period and the autostart entry follow
// their values as soon as they change. The options dialog (Qt's or Windows') shows and edits
// these values.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Alarm.h"
#include "DriveIdentity.h"
#include "OptionTable.h"
#include "SettingsStorage.h"
#include "TemperatureLimits.h"

namespace korvane::desktop {

// The view's refresh timer: the Qt window's QTimer, the Windows window's SetTimer.
class RefreshTimer {
 public:
  virtual ~RefreshTimer() = default;
  virtual int intervalMs() const = 0;
  // Sets the period and restarts the countdown.
  virtual void setIntervalMs(int milliseconds) = 0;
};

// Starting with the user's session: an XDG autostart entry on Linux, the current user's Run key
// on Windows.
class AutoStartEntry {
 public:
  virtual ~AutoStartEntry() = default;
  // Writes (or rewrites) the entry for the running program; false on any failure.
  virtual bool write() = 0;
  // Deletes it; a missing entry is no failure.
  virtual bool remove() = 0;
};

// What the per-drive limit dialog is about.
struct DriveLimitRequest {
  DriveIdentity identity;
  std::string caption;  // the drive as the user knows it: its model (and serial)
  // The limit without a value of the user's own; nothing for a drive not connected now.
  std::optional<TemperatureLimit> automatic;
  std::optional<int> own;  // the user's value, if one is set
  MakerLimits maker;       // an ATA disk's, from the kernel's drivetemp driver
};

class OptionsModel {
 public:
  // `refreshTimer`'s period follows the refresh time; `autoStart` is the entry the autostart
  // switch writes and deletes. Both must outlive the model.
  OptionsModel(RefreshTimer& refreshTimer, AutoStartEntry& autoStart);

  // The same members, meanings and behaviour as before its move out of the Qt dialogs:
  // refreshMinutes, kSelfTestRefreshMilliseconds, followSelfTest, followingSelfTest,
  // criticalTemperature, showBalloon, playSound, criticalAction, runAtStartup, wakeDisks,
  // keepHistory, alarmOptions, driveLimits, driveLimit, limitSettings, the setters,
  // setListener, setLimitsListener.
  // (Moved whole from dialogs/OptionsModel.h; see there until the move.)
};

// Reads every setting of settings/OptionTable.h in its order, each as its definition says, through
// the setters; then the per-drive limits of [DriveLimits].
void loadSettings(const settings::SettingsStorage& storage, OptionsModel& options);
// Writes them in the same order, then the per-drive limits, and syncs.
void saveSettings(settings::SettingsStorage& storage, const OptionsModel& options);

}  // namespace korvane::desktop
