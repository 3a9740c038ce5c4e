#include "OptionsModel.h"

#include <QString>
#include <QTimer>
#include <algorithm>

#include "AutoStart.h"
#include "DriveLimits.h"
#include "Settings.h"

namespace korvane {

namespace {

constexpr int kMillisecondsPerMinute = 60000;

const QString kUpdateTime = QStringLiteral("UpdateTime");
const QString kWarnTemp = QStringLiteral("WarnTemp");
const QString kShowWarn = QStringLiteral("ShowWarn");
const QString kPlayWarn = QStringLiteral("PlayWarn");
const QString kWhatToDo = QStringLiteral("WhatToDo");
const QString kAutoRun = QStringLiteral("AutoRun");
const QString kWakeDisks = QStringLiteral("WakeDisks");
const QString kKeepHistory = QStringLiteral("KeepHistory");

int bounded(int value) {
  return std::clamp(value, OptionsModel::kMinimum, OptionsModel::kMaximum);
}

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

std::optional<int> OptionsModel::driveLimit(const decode::DriveIdentity& drive) const {
  const auto it = driveLimits_.find(drive);
  if (it == driveLimits_.end()) return std::nullopt;
  return it->second;
}

LimitSettings OptionsModel::limitSettings() const {
  return {criticalTemperature_, driveLimits_};
}

void OptionsModel::applyRefreshPeriod() {
  // Setting a running timer's interval restarts its countdown, so only a new period is set: an
  // edit of the critical temperature must not put the next refresh off by a whole period.
  const int period = refreshMinutes_ * kMillisecondsPerMinute;
  if (refreshTimer_.interval() != period) refreshTimer_.setInterval(period);
}

void OptionsModel::changed() {
  if (listener_) listener_();
}

void OptionsModel::limitsChanged() {
  changed();
  if (limitsListener_) limitsListener_();
}

void OptionsModel::setRefreshMinutes(int minutes) {
  minutes = bounded(minutes);
  if (minutes == refreshMinutes_) return;
  refreshMinutes_ = minutes;
  applyRefreshPeriod();
  changed();
}

void OptionsModel::setCriticalTemperature(int degrees) {
  degrees = bounded(degrees);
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
  choice = choice == 1 ? 1 : 0;
  if (choice == criticalAction_) return;
  criticalAction_ = choice;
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

void OptionsModel::setDriveLimit(const decode::DriveIdentity& drive, std::optional<int> celsius) {
  if (celsius) celsius = std::clamp(*celsius, kLowestLimit, kHighestLimit);
  if (celsius == driveLimit(drive)) return;
  if (celsius)
    driveLimits_[drive] = *celsius;
  else
    driveLimits_.erase(drive);
  limitsChanged();
}

void OptionsModel::setDriveLimits(std::map<decode::DriveIdentity, int> limits) {
  for (auto& [drive, celsius] : limits) celsius = std::clamp(celsius, kLowestLimit, kHighestLimit);
  if (limits == driveLimits_) return;
  driveLimits_ = std::move(limits);
  limitsChanged();
}

void loadSettings(platform::SettingsStore& store, OptionsModel& options) {
  const QString section = QString::fromLatin1(kSettingsSection);
  options.setRefreshMinutes(store.readInteger(section, kUpdateTime, 1));
  options.setCriticalTemperature(store.readInteger(section, kWarnTemp, 45));
  options.setShowBalloon(store.readBool(section, kShowWarn, true));
  options.setPlaySound(store.readBool(section, kPlayWarn, true));
  options.setCriticalAction(store.readInteger(section, kWhatToDo, 0));
  options.setRunAtStartup(store.readBool(section, kAutoRun, true));
  options.setWakeDisks(store.readBool(section, kWakeDisks, false));
  options.setKeepHistory(store.readBool(section, kKeepHistory, true));
  options.setDriveLimits(settings::readLimitSettings(store.file()).perDrive);
}

void saveSettings(platform::SettingsStore& store, const OptionsModel& options) {
  const QString section = QString::fromLatin1(kSettingsSection);
  store.writeInteger(section, kUpdateTime, options.refreshMinutes());
  store.writeInteger(section, kWarnTemp, options.criticalTemperature());
  store.writeBool(section, kShowWarn, options.showBalloon());
  store.writeBool(section, kPlayWarn, options.playSound());
  store.writeInteger(section, kWhatToDo, options.criticalAction());
  store.writeBool(section, kAutoRun, options.runAtStartup());
  store.writeBool(section, kWakeDisks, options.wakeDisks());
  store.writeBool(section, kKeepHistory, options.keepHistory());
  settings::writeDriveLimits(store.file(), options.driveLimits());
  store.sync();
}

}  // namespace korvane
