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

  int refreshMinutes() const { return refreshMinutes_; }  // minutes
  // While a drive runs a self-test the timer ticks every kSelfTestRefreshMilliseconds (or at the
  // refresh time when that is shorter), so the page follows the test; then the refresh time again.
  static constexpr int kSelfTestRefreshMilliseconds = 10000;
  void followSelfTest(bool testRunning);
  bool followingSelfTest() const { return followingSelfTest_; }
  int criticalTemperature() const { return criticalTemperature_; }  // degrees Celsius
  bool showBalloon() const { return showBalloon_; }
  bool playSound() const { return playSound_; }
  CriticalAction criticalAction() const { return criticalAction_; }
  bool runAtStartup() const { return runAtStartup_; }
  // Read disks found asleep all the same (waking them); off, a sleeping disk is only asked its
  // power mode.
  bool wakeDisks() const { return wakeDisks_; }
  // Every refresh records the drives' temperatures in the history (on unless turned off).
  bool keepHistory() const { return keepHistory_; }
  AlarmOptions alarmOptions() const;
  // The user's own alarm temperature for some drives, by identity.
  const std::map<DriveIdentity, int>& driveLimits() const { return driveLimits_; }
  // The drive's value, kept by its identity or still by its former name
  // (settings::findDriveLimit).
  std::optional<int> driveLimit(const DriveIdentity& drive) const;
  // The critical temperature and the per-drive values, as the scan takes them.
  LimitSettings limitSettings() const;

  // Each setter acts only when the value changes, as a control's change handler does. A change
  // of either number sets the timer's period to the refresh time; the countdown restarts only
  // when that period differs from the timer's.
  void setRefreshMinutes(int minutes);
  void setCriticalTemperature(int degrees);
  void setShowBalloon(bool on);
  void setPlaySound(bool on);
  // The list's number (settings::kCriticalAction): any but PowerOff's keeps the machine running.
  void setCriticalAction(int choice);
  // Writes or deletes the autostart entry. A failure turns the switch off again, which deletes
  // the entry once more; nothing is reported.
  void setRunAtStartup(bool on);
  void setWakeDisks(bool on);
  // Off stops recording; what is recorded stays.
  void setKeepHistory(bool on);
  // The drive's own alarm temperature (kept to 1..120), or nothing to go back to the automatic
  // one.
  void setDriveLimit(const DriveIdentity& drive, std::optional<int> celsius);
  void setDriveLimits(std::map<DriveIdentity, int> limits);

  // Called after any value changed, from a setter or a load (the dialog shows the new values).
  void setListener(std::function<void()> listener) { listener_ = std::move(listener); }
  // Called after the critical temperature or a drive's own limit changed (the window shows the
  // drives' limits anew).
  void setLimitsListener(std::function<void()> listener) { limitsListener_ = std::move(listener); }

 private:
  void applyRefreshPeriod();
  void changed();
  void limitsChanged();

  RefreshTimer& refreshTimer_;
  AutoStartEntry& autoStart_;
  // Before anything is loaded: the values the definitions give a control.
  int refreshMinutes_ = settings::kRefreshMinutes.initial;
  int criticalTemperature_ = settings::kCriticalTemperature.initial;
  bool showBalloon_ = settings::kShowBalloon.initial;
  bool playSound_ = settings::kPlaySound.initial;
  CriticalAction criticalAction_ = static_cast<CriticalAction>(settings::kCriticalAction.initial);
  bool runAtStartup_ = settings::kRunAtStartup.initial;
  bool wakeDisks_ = settings::kWakeDisks.initial;
  bool keepHistory_ = settings::kKeepHistory.initial;
  bool followingSelfTest_ = false;
  std::map<DriveIdentity, int> driveLimits_;
  std::function<void()> listener_;
  std::function<void()> limitsListener_;
};

// Reads every setting of settings/OptionTable.h in its order, each as its definition says, through
// the setters; then the per-drive limits of [DriveLimits].
void loadSettings(const settings::SettingsStorage& storage, OptionsModel& options);
// Writes them in the same order, then the per-drive limits, and syncs.
void saveSettings(settings::SettingsStorage& storage, const OptionsModel& options);

}  // namespace korvane::desktop
