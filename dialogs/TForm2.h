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

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  // timer1 is the refresh timer, whose period follows SpinEdit1; autoStart is the entry that
  // CheckBox3 writes and deletes. Both must outlive the dialog.
  TForm2(QTimer& timer1, platform::AutoStart& autoStart, QWidget* parent = nullptr);

  // The store OK saves to and Cancel reloads from; null leaves both without a store to use.
  void SetSettingsStore(platform::SettingsStore* store);

  QCheckBox* CheckBox3;  // "Run at startup"
  QLabel* Label1;
  QSpinBox* SpinEdit1;  // refresh period, minutes
  QLabel* Label2;
  QSpinBox* SpinEdit2;  // critical temperature, degrees Celsius
  QLabel* Label3;
  QComboBox* ComboBoxEx1;  // 0 "Power ON", 1 "Power OFF"
  QCheckBox* CheckBox1;    // balloon warning
  QCheckBox* CheckBox2;    // warning sound
  QPushButton* BitBtn1;    // OK
  QPushButton* BitBtn2;    // Cancel

  int WarnTemp() const;
  AlarmOptions CurrentAlarmOptions() const;

  // Change of either spin edit: the timer period becomes SpinEdit1 minutes.
  void SpinEdit1Change();
  // Change of CheckBox3, from the user or from code: writes or deletes the autostart entry. A
  // failure unticks the box, which deletes the entry through this handler once more.
  void CheckBox3Click();
  // OK: stores the controls.
  void BitBtn1Click();
  // Cancel: reloads the stored values, whose change handlers undo the timer period and the
  // autostart entry.
  void BitBtn2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QTimer& timer1_;
  platform::AutoStart& autoStart_;
  platform::SettingsStore* store_ = nullptr;
};

// Section and value names of the options in the settings store.
inline constexpr const char* kSettingsSection = "Main";

// Reads the six values in order (UpdateTime, WarnTemp, ShowWarn, PlayWarn, WhatToDo, AutoRun),
// each with its default, into the controls. A control set to a different value fires its change
// handler, so this also sets the timer period and writes or deletes the autostart entry.
void LoadSettings(platform::SettingsStore& store, TForm2& form);
// Writes the six controls' values in the same order.
void SaveSettings(platform::SettingsStore& store, TForm2& form);

}  // namespace korvane
