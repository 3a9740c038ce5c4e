// The options dialog. Its controls hold the six option values for the whole run: the refresh
// reads the critical temperature, the alarm reads the three action switches, and the refresh
// period and the autostart entry follow their controls as soon as they change.
#pragma once

#include <QDialog>

#include "Alarm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace korvane {

namespace platform {
class AutoStart;
class SettingsStore;
}  // namespace platform

class OptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // refreshTimer is the refresh timer, whose period follows refreshMinutesBox; autoStart is the
  // entry that runAtStartupBox writes and deletes. Both must outlive the dialog.
  OptionsDialog(QTimer& refreshTimer, platform::AutoStart& autoStart, QWidget* parent = nullptr);

  // The store OK saves to and Cancel reloads from; null leaves both without a store to use.
  void setSettingsStore(platform::SettingsStore* store);

  // The widgets, for the tests and the benchmarks.
  QCheckBox* runAtStartupBox() const { return runAtStartupBox_; }  // "Run at Startup"
  QLabel* refreshLabel() const { return refreshLabel_; }
  QSpinBox* refreshMinutesBox() const { return refreshMinutesBox_; }  // refresh period, minutes
  QLabel* criticalLabel() const { return criticalLabel_; }
  QSpinBox* criticalTemperatureBox() const {
    return criticalTemperatureBox_;
  }  // critical temperature, degrees Celsius
  QLabel* actionLabel() const { return actionLabel_; }
  QComboBox* criticalActionBox() const {
    return criticalActionBox_;
  }                                                              // 0 "Power ON", 1 "Power OFF"
  QCheckBox* showBalloonBox() const { return showBalloonBox_; }  // balloon warning
  QCheckBox* playSoundBox() const { return playSoundBox_; }      // warning sound
  QPushButton* okButton() const { return okButton_; }            // OK
  QPushButton* cancelButton() const { return cancelButton_; }    // Cancel

  int criticalTemperature() const;
  AlarmOptions alarmOptions() const;

  // Change of either spin edit: the timer period becomes refreshMinutesBox minutes.
  void applyRefreshPeriod();
  // Change of runAtStartupBox, from the user or from code: writes or deletes the autostart entry. A
  // failure unticks the box, which deletes the entry through this handler once more.
  void applyAutoStart();
  // OK: stores the controls.
  void storeOptions();
  // Cancel: reloads the stored values, whose change handlers undo the timer period and the
  // autostart entry.
  void reloadOptions();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QCheckBox* runAtStartupBox_ = nullptr;
  QLabel* refreshLabel_ = nullptr;
  QSpinBox* refreshMinutesBox_ = nullptr;
  QLabel* criticalLabel_ = nullptr;
  QSpinBox* criticalTemperatureBox_ = nullptr;
  QLabel* actionLabel_ = nullptr;
  QComboBox* criticalActionBox_ = nullptr;
  QCheckBox* showBalloonBox_ = nullptr;
  QCheckBox* playSoundBox_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QTimer& refreshTimer_;
  platform::AutoStart& autoStart_;
  platform::SettingsStore* store_ = nullptr;
};

// Section and value names of the options in the settings store.
inline constexpr const char* kSettingsSection = "Main";

// Reads the six values in order (UpdateTime, criticalTemperature, showBalloon, playSound,
// criticalAction, AutoRun), each with its default, into the controls. A control set to a different
// value fires its change handler, so this also sets the timer period and writes or deletes the
// autostart entry.
void loadSettings(platform::SettingsStore& store, OptionsDialog& dialog);
// Writes the six controls' values in the same order.
void saveSettings(platform::SettingsStore& store, OptionsDialog& dialog);

}  // namespace korvane
