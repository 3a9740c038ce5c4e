// The option values for the whole run, without a window: the refresh reads the critical
// temperature and whether sleeping disks are woken, the alarm reads the three action switches, the
// refresh records the history when asked, and the refresh period and the autostart entry follow
// their values as soon as they change. The options dialog, built the first time it is opened,
// shows and edits these values.
#pragma once

#include <functional>
#include <map>
#include <optional>

#include "Alarm.h"
#include "DriveIdentity.h"
#include "TemperatureLimits.h"

class QTimer;

namespace korvane {

namespace platform {
class AutoStart;
class SettingsStore;
}  // namespace platform

class OptionsModel {
 public:
  // The values a control would hold before anything is loaded.
  static constexpr int kInitialRefreshMinutes = 1;
  static constexpr int kInitialCriticalTemperature = 40;
  static constexpr int kMinimum = 1;    // both numbers keep to 1..120, a value outside at the
  static constexpr int kMaximum = 120;  // nearer bound

  // `refreshTimer`'s period follows the refresh time; `autoStart` is the entry the autostart
  // switch writes and deletes. Both must outlive the model.
  OptionsModel(QTimer& refreshTimer, platform::AutoStart& autoStart);

  int refreshMinutes() const { return refreshMinutes_; }            // minutes
  int criticalTemperature() const { return criticalTemperature_; }  // degrees Celsius
  bool showBalloon() const { return showBalloon_; }
  bool playSound() const { return playSound_; }
  int criticalAction() const { return criticalAction_; }  // 0 "Power ON", 1 "Power OFF"
  bool runAtStartup() const { return runAtStartup_; }
  // Read disks found asleep all the same (waking them); off, a sleeping disk is only asked its
  // power mode.
  bool wakeDisks() const { return wakeDisks_; }
  // Every refresh records the drives' temperatures in the history (on unless turned off).
  bool keepHistory() const { return keepHistory_; }
  AlarmOptions alarmOptions() const;
  // The user's own alarm temperature for some drives, by identity.
  const std::map<decode::DriveIdentity, int>& driveLimits() const { return driveLimits_; }
  std::optional<int> driveLimit(const decode::DriveIdentity& drive) const;
  // The critical temperature and the per-drive values, as the scan takes them.
  LimitSettings limitSettings() const;

  // Each setter acts only when the value changes, as a control's change handler does. A change
  // of either number sets the timer's period to the refresh time; the countdown restarts only
  // when that period differs from the timer's.
  void setRefreshMinutes(int minutes);
  void setCriticalTemperature(int degrees);
  void setShowBalloon(bool on);
  void setPlaySound(bool on);
  void setCriticalAction(int choice);  // any choice but 1 keeps the machine running
  // Writes or deletes the autostart entry. A failure turns the switch off again, which deletes
  // the entry once more; nothing is reported.
  void setRunAtStartup(bool on);
  void setWakeDisks(bool on);
  // Off stops recording; what is recorded stays.
  void setKeepHistory(bool on);
  // The drive's own alarm temperature (kept to 1..120), or nothing to go back to the automatic
  // one.
  void setDriveLimit(const decode::DriveIdentity& drive, std::optional<int> celsius);
  void setDriveLimits(std::map<decode::DriveIdentity, int> limits);

  // Called after any value changed, from a setter or a load (the dialog shows the new values).
  void setListener(std::function<void()> listener) { listener_ = std::move(listener); }
  // Called after the critical temperature or a drive's own limit changed (the window shows the
  // drives' limits anew).
  void setLimitsListener(std::function<void()> listener) { limitsListener_ = std::move(listener); }

 private:
  void applyRefreshPeriod();
  void changed();
  void limitsChanged();

  QTimer& refreshTimer_;
  platform::AutoStart& autoStart_;
  int refreshMinutes_ = kInitialRefreshMinutes;
  int criticalTemperature_ = kInitialCriticalTemperature;
  bool showBalloon_ = false;
  bool playSound_ = false;
  int criticalAction_ = 0;
  bool runAtStartup_ = false;
  bool wakeDisks_ = false;
  bool keepHistory_ = true;
  std::map<decode::DriveIdentity, int> driveLimits_;
  std::function<void()> listener_;
  std::function<void()> limitsListener_;
};

// Section of the options in the settings store.
inline constexpr const char* kSettingsSection = "Main";

// Reads the six values in order (UpdateTime, criticalTemperature, showBalloon, playSound,
// criticalAction, AutoRun), each with its default, through the setters: a value that differs sets
// the timer period or writes or deletes the autostart entry. Then the later keys: WakeDisks
// (default 0) and KeepHistory (default 1), and the per-drive limits of [DriveLimits].
void loadSettings(platform::SettingsStore& store, OptionsModel& options);
// Writes the six values in the same order, then the later keys (decimal 0 or 1) and the
// per-drive limits.
void saveSettings(platform::SettingsStore& store, const OptionsModel& options);

}  // namespace korvane
