// The options dialog: shows the option values and edits them at once (the refresh period and the
// autostart entry follow as soon as a control changes). The values themselves live in the
// OptionsModel, loaded at start-up; the dialog is built the first time it is opened.
#pragma once

#include <QDialog>

#include "Alarm.h"
#include "OptionsModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace korvane {

namespace platform {
class SettingsStore;
}  // namespace platform

class OptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // The controls start from `options`, which must outlive the dialog, and write every change
  // into it.
  explicit OptionsDialog(OptionsModel& options, QWidget* parent = nullptr);
  ~OptionsDialog() override;

  // The store OK saves to and Cancel reloads from; null leaves both without a store to use.
  void setSettingsStore(platform::SettingsStore* store);

  // The widgets, for the tests.
  QCheckBox* runAtStartupBox() const { return runAtStartupBox_; }
  QSpinBox* refreshMinutesBox() const { return refreshMinutesBox_; }
  QSpinBox* criticalTemperatureBox() const { return criticalTemperatureBox_; }
  QComboBox* criticalActionBox() const { return criticalActionBox_; }
  QCheckBox* showBalloonBox() const { return showBalloonBox_; }
  QCheckBox* playSoundBox() const { return playSoundBox_; }
  QCheckBox* wakeDisksBox() const { return wakeDisksBox_; }
  QCheckBox* keepHistoryBox() const { return keepHistoryBox_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

  // Change of either spin edit: both numbers into the options, where the timer period becomes
  // the refresh time.
  void applyRefreshPeriod();
  // Change of runAtStartupBox, from the user or from code: the options write or delete the
  // autostart entry; a failure unticks the box.
  void applyAutoStart();
  // OK: stores the options.
  void storeOptions();
  // Cancel: reloads the stored values, which undoes the timer period and the autostart entry.
  void reloadOptions();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The controls show the options' values, without running their change handlers.
  void showOptions();

  QCheckBox* runAtStartupBox_ = nullptr;        // "Run at Startup"
  QSpinBox* refreshMinutesBox_ = nullptr;       // refresh period, minutes
  QSpinBox* criticalTemperatureBox_ = nullptr;  // critical temperature, degrees Celsius
  QComboBox* criticalActionBox_ = nullptr;      // 0 "Power ON", 1 "Power OFF"
  QCheckBox* showBalloonBox_ = nullptr;         // balloon warning
  QCheckBox* playSoundBox_ = nullptr;           // warning sound
  QCheckBox* wakeDisksBox_ = nullptr;           // read sleeping disks, waking them
  QCheckBox* keepHistoryBox_ = nullptr;         // temperature history recorded
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  OptionsModel& options_;
  platform::SettingsStore* store_ = nullptr;
};

}  // namespace korvane
