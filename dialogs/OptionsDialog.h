// The options dialog: shows the option values and edits them at once (the refresh period and the
// autostart entry follow as soon as a control changes). The values themselves live in the
// OptionsModel, loaded at start-up; the dialog is built the first time it is opened.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

#include "Alarm.h"
#include "DriveLimitDialog.h"
#include "Options.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace korvane {

class OptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // The controls start from `options`, which must outlive the dialog, and write every change
  // into it.
  explicit OptionsDialog(desktop::OptionsModel& options, QWidget* parent = nullptr);
  ~OptionsDialog() override;

  // The store OK saves to and Cancel reloads from; null leaves both without a store to use.
  void setSettingsStore(settings::SettingsStorage* store);
  // The drives the per-drive list shows (those of the last refresh, then those with a value of
  // the user's own that are not connected), asked each time the list is filled.
  void setDrives(std::function<std::vector<desktop::DriveLimitRequest>()> drives);
  // How a drive's limit is asked for; by default the alarm temperature dialog.
  void setAskDriveLimit(
      std::function<std::optional<DriveLimitChoice>(const desktop::DriveLimitRequest&)> ask);

  // The widgets, for the tests.
  QCheckBox* runAtStartupBox() const { return runAtStartupBox_; }
  QSpinBox* refreshMinutesBox() const { return refreshMinutesBox_; }
  QSpinBox* criticalTemperatureBox() const { return criticalTemperatureBox_; }
  QComboBox* criticalActionBox() const { return criticalActionBox_; }
  QCheckBox* showBalloonBox() const { return showBalloonBox_; }
  QCheckBox* playSoundBox() const { return playSoundBox_; }
  QCheckBox* wakeDisksBox() const { return wakeDisksBox_; }
  QCheckBox* keepHistoryBox() const { return keepHistoryBox_; }
  QTreeWidget* driveLimitList() const { return driveLimitList_; }
  QPushButton* changeLimitButton() const { return changeLimitButton_; }
  QPushButton* automaticLimitButton() const { return automaticLimitButton_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

  // Change of either spin edit: both numbers into the options, where the timer period becomes
  // the refresh time.
  void applyRefreshPeriod();
  // Change of runAtStartupBox, from the user or from code: the options write or delete the
  // autostart entry; a failure unticks the box.
  void applyAutoStart();
  // "Change…" (or a double click) on the selected drive: its limit asked for and set.
  void changeSelectedLimit();
  // "Automatic": the selected drive's own value dropped.
  void clearSelectedLimit();
  // OK: stores the options.
  void storeOptions();
  // Cancel: reloads the stored values, which undoes the timer period and the autostart entry.
  void reloadOptions();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The steps of building the dialog.
  void buildOptionControls();
  void buildDriveLimitList();
  void placeControls();
  void connectControls();
  // The controls show the options' values, without running their change handlers.
  void showOptions();
  void showDriveLimits();
  std::optional<desktop::DriveLimitRequest> selectedDrive() const;

  QCheckBox* runAtStartupBox_ = nullptr;        // "Run at Startup"
  QSpinBox* refreshMinutesBox_ = nullptr;       // refresh period, minutes
  QSpinBox* criticalTemperatureBox_ = nullptr;  // critical temperature, degrees Celsius
  QComboBox* criticalActionBox_ = nullptr;      // 0 "Power ON", 1 "Power OFF"
  QCheckBox* showBalloonBox_ = nullptr;         // balloon warning
  QCheckBox* playSoundBox_ = nullptr;           // warning sound
  QCheckBox* wakeDisksBox_ = nullptr;           // read sleeping disks, waking them
  QCheckBox* keepHistoryBox_ = nullptr;         // temperature history recorded
  QTreeWidget* driveLimitList_ = nullptr;       // each drive's alarm temperature
  QPushButton* changeLimitButton_ = nullptr;
  QPushButton* automaticLimitButton_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  desktop::OptionsModel& options_;
  settings::SettingsStorage* store_ = nullptr;
  std::function<std::vector<desktop::DriveLimitRequest>()> drives_;
  std::vector<desktop::DriveLimitRequest> shownDrives_;  // the list's rows, in order
  std::function<std::optional<DriveLimitChoice>(const desktop::DriveLimitRequest&)> askDriveLimit_;
};

}  // namespace korvane
