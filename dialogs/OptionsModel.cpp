#include "OptionsModel.h"

#include <QTimer>
#include <algorithm>

#include "AutoStart.h"
#include "DriveLimits.h"
#include "Settings.h"

namespace korvane {

namespace {

constexpr int kMillisecondsPerMinute = 60000;

}  // namespace

OptionsModel::OptionsModel(QTimer& refreshTimer, platform::AutoStart& autoStart)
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
  if (followingSelfTest_) period = std::min(period, kSelfTestRefreshMilliseconds);
  if (refreshTimer_.interval() != period) refreshTimer_.setInterval(period);
}

void OptionsModel::followSelfTest(bool testRunning) {
  if (testRunning == followingSelfTest_) return;
  followingSelfTest_ = testRunning;
  applyRefreshPeriod();
}

void OptionsModel::changed() {
  if (listener_) listener_();
}

void OptionsModel::limitsChanged() {
  changed();
  if (limitsListener_) limitsListener_();
}

void OptionsModel::setRefreshMinutes(int minutes) {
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
  const bool done = on ? autoStart_.write() : autoStart_.remove();
  // Not reported. Turning the switch off deletes the entry, as an unticked box does.
  if (!done && on) {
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
  if (celsius)
    celsius = std::clamp(*celsius, settings::kDriveLimits.lowest, settings::kDriveLimits.highest);
  if (celsius == driveLimit(drive)) return;
  if (celsius)
    driveLimits_[drive] = *celsius;
  else
    driveLimits_.erase(drive);
  limitsChanged();
}

void OptionsModel::setDriveLimits(std::map<DriveIdentity, int> limits) {
  for (auto& [drive, celsius] : limits)
    celsius = std::clamp(celsius, settings::kDriveLimits.lowest, settings::kDriveLimits.highest);
  if (limits == driveLimits_) return;
  driveLimits_ = std::move(limits);
  limitsChanged();
}

void loadSettings(platform::SettingsStore& store, OptionsModel& options) {
  using namespace settings;
  const SettingsFile& file = store.file();
  options.setRefreshMinutes(file.read(kRefreshMinutes));
  options.setCriticalTemperature(file.read(kCriticalTemperature));
  options.setShowBalloon(file.read(kShowBalloon));
  options.setPlaySound(file.read(kPlaySound));
  options.setCriticalAction(file.read(kCriticalAction));
  options.setRunAtStartup(file.read(kRunAtStartup));
  options.setWakeDisks(file.read(kWakeDisks));
  options.setKeepHistory(file.read(kKeepHistory));
  options.setDriveLimits(readLimitSettings(file).perDrive);
}

void saveSettings(platform::SettingsStore& store, const OptionsModel& options) {
  using namespace settings;
  SettingsFile& file = store.file();
  file.write(kRefreshMinutes, options.refreshMinutes());
  file.write(kCriticalTemperature, options.criticalTemperature());
  file.write(kShowBalloon, options.showBalloon());
  file.write(kPlaySound, options.playSound());
  file.write(kCriticalAction, static_cast<int>(options.criticalAction()));
  file.write(kRunAtStartup, options.runAtStartup());
  file.write(kWakeDisks, options.wakeDisks());
  file.write(kKeepHistory, options.keepHistory());
  writeDriveLimits(file, options.driveLimits());
  store.sync();
}

}  // namespace korvane
