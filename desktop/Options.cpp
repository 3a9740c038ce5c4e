/*
 * Keeps the run's option values and carries out their effects. Each setter bounds its input and
 * returns early when nothing changes. Otherwise it may set the refresh timer or the autostart
 * entry, then tells the listeners. A limit change tells both the general listener and the limits
 * listener. loadSettings and saveSettings move every value between the storage and the model
 * through the same setters and getters, so a load fires listeners only for values that differ from
 * the model's.
 */
#include "Options.h"

#include <algorithm>

#include "DriveLimits.h"

namespace korvane::desktop {

namespace {

constexpr int kMillisecondsPerMinute = 60000;

}  // namespace

OptionsModel::OptionsModel(RefreshTimer& refreshTimer, AutoStartEntry& autoStart)
    : refreshTimer_(refreshTimer), autoStart_(autoStart) {}

AlarmOptions OptionsModel::alarmOptions() const {
  AlarmOptions options;
  options.criticalAction = criticalAction_;
  options.showBalloon = showBalloon_;
  options.playSound = playSound_;
  return options;
}

std::optional<int> OptionsModel::driveLimit(const DriveIdentity& drive) const {
  return settings::findDriveLimit(driveLimits_, drive);
}

LimitSettings OptionsModel::limitSettings() const {
  return {criticalTemperature_, driveLimits_};
}

void OptionsModel::applyRefreshPeriod() {
  // Setting a running timer's interval restarts its countdown, so only a new period is set: an
  // edit of the critical temperature must not put the next refresh off by a whole period.
  int period = refreshMinutes_ * kMillisecondsPerMinute;
  // During a self-test the shorter period wins: 5 minutes gives 300000 ms, cut to 10000; a refresh
  // time shorter than 10000 ms stays as it is.
  if (followingSelfTest_) period = std::min(period, kSelfTestRefreshMilliseconds);
  if (refreshTimer_.intervalMs() != period) refreshTimer_.setIntervalMs(period);
}

void OptionsModel::followSelfTest(bool testRunning) {
  // A repeated report of the same state returns here and never touches the timer.
  if (testRunning == followingSelfTest_) return;
  followingSelfTest_ = testRunning;
  applyRefreshPeriod();
}

void OptionsModel::changed() {
  if (listener_) listener_();
}

void OptionsModel::limitsChanged() {
  // The general listener runs first, then the limits listener.
  changed();
  if (limitsListener_) limitsListener_();
}

void OptionsModel::setRefreshMinutes(int minutes) {
  // The value is bounded before the comparison, so an out-of-range value equal to the current one
  // once bounded changes nothing.
  minutes = settings::kRefreshMinutes.bounded(minutes);
  if (minutes == refreshMinutes_) return;
  refreshMinutes_ = minutes;
  applyRefreshPeriod();
  changed();
}

void OptionsModel::setCriticalTemperature(int degrees) {
  degrees = settings::kCriticalTemperature.bounded(degrees);
  if (degrees == criticalTemperature_) return;
  criticalTemperature_ = degrees;
  // The temperature leaves the period as it was, so the timer is set only if its interval differs
  // from the refresh time's.
  applyRefreshPeriod();
  limitsChanged();
}

void OptionsModel::setShowBalloon(bool on) {
  if (on == showBalloon_) return;
  showBalloon_ = on;
  changed();
}

void OptionsModel::setPlaySound(bool on) {
  if (on == playSound_) return;
  playSound_ = on;
  changed();
}

void OptionsModel::setCriticalAction(int choice) {
  const auto action = static_cast<CriticalAction>(settings::kCriticalAction.chosen(choice));
  if (action == criticalAction_) return;
  criticalAction_ = action;
  changed();
}

void OptionsModel::setRunAtStartup(bool on) {
  if (on == runAtStartup_) return;
  runAtStartup_ = on;
  // The switch is updated before the entry is touched, so a failure below can turn it back.
  const bool done = on ? autoStart_.write() : autoStart_.remove();
  // Not reported. Turning the switch off deletes the entry, as an unticked box does.
  if (!done && on) {
    // A failed write leaves the switch off and deletes whatever the write left. changed() still
    // fires, even though the switch ends where it began. A failed remove keeps the switch off.
    runAtStartup_ = false;
    autoStart_.remove();
  }
  changed();
}

void OptionsModel::setWakeDisks(bool on) {
  if (on == wakeDisks_) return;
  wakeDisks_ = on;
  changed();
}

void OptionsModel::setKeepHistory(bool on) {
  if (on == keepHistory_) return;
  keepHistory_ = on;
  changed();
}

void OptionsModel::setDriveLimit(const DriveIdentity& drive, std::optional<int> celsius) {
  // An own value is clamped to the kDriveLimits range: with the 1..120 range, 150 is kept as 120.
  if (celsius)
    celsius = std::clamp(*celsius, settings::kDriveLimits.lowest, settings::kDriveLimits.highest);
  // driveLimit may find a value kept under the drive's former name; an equal value then returns
  // without storing it by identity.
  if (celsius == driveLimit(drive)) return;
  // A value is stored by identity; nothing erases only the identity's entry.
  if (celsius)
    driveLimits_[drive] = *celsius;
  else
    driveLimits_.erase(drive);
  limitsChanged();
}

void OptionsModel::setDriveLimits(std::map<DriveIdentity, int> limits) {
  // Each incoming value is clamped as setDriveLimit does, before the maps are compared.
  for (auto& [drive, celsius] : limits)
    celsius = std::clamp(celsius, settings::kDriveLimits.lowest, settings::kDriveLimits.highest);
  // The whole map must match, keys and values, for the call to do nothing.
  if (limits == driveLimits_) return;
  driveLimits_ = std::move(limits);
  limitsChanged();
}

void loadSettings(const settings::SettingsStorage& storage, OptionsModel& options) {
  using namespace settings;
  options.setRefreshMinutes(storage.read(kRefreshMinutes));
  options.setCriticalTemperature(storage.read(kCriticalTemperature));
  options.setShowBalloon(storage.read(kShowBalloon));
  options.setPlaySound(storage.read(kPlaySound));
  options.setCriticalAction(storage.read(kCriticalAction));
  // During a load the autostart entry is written or deleted only when the stored switch differs
  // from the model's.
  options.setRunAtStartup(storage.read(kRunAtStartup));
  options.setWakeDisks(storage.read(kWakeDisks));
  options.setKeepHistory(storage.read(kKeepHistory));
  options.setDriveLimits(readLimitSettings(storage).perDrive);
}

void saveSettings(settings::SettingsStorage& storage, const OptionsModel& options) {
  using namespace settings;
  storage.write(kRefreshMinutes, options.refreshMinutes());
  storage.write(kCriticalTemperature, options.criticalTemperature());
  storage.write(kShowBalloon, options.showBalloon());
  storage.write(kPlaySound, options.playSound());
  // The enum goes out as the int that setCriticalAction takes back on load.
  storage.write(kCriticalAction, static_cast<int>(options.criticalAction()));
  storage.write(kRunAtStartup, options.runAtStartup());
  storage.write(kWakeDisks, options.wakeDisks());
  storage.write(kKeepHistory, options.keepHistory());
  writeDriveLimits(storage, options.driveLimits());
  // sync runs once, after every value and limit has been written.
  storage.sync();
}

}  // namespace korvane::desktop
