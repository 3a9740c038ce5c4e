#include "OptionsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "Artwork.h"
#include "AutoStart.h"
#include "Settings.h"
#include "WindowHelpers.h"

namespace korvane {

namespace {

constexpr int kMillisecondsPerMinute = 60000;

const QString kUpdateTime = QStringLiteral("UpdateTime");
const QString kWarnTemp = QStringLiteral("WarnTemp");
const QString kShowWarn = QStringLiteral("ShowWarn");
const QString kPlayWarn = QStringLiteral("PlayWarn");
const QString kWhatToDo = QStringLiteral("WhatToDo");
const QString kAutoRun = QStringLiteral("AutoRun");

QCheckBox* makeCheckBox(QWidget* parent, const QString& text, int top) {
  auto* box = new QCheckBox(text, parent);
  box->setGeometry(16, top, 255, 17);
  return box;
}

QLabel* makeLabel(QWidget* parent, const QString& text, int top) {
  auto* label = new QLabel(text, parent);
  label->move(16, top);
  label->adjustSize();
  return label;
}

QSpinBox* makeSpinEdit(QWidget* parent, int top, int initial) {
  auto* spin = new QSpinBox(parent);
  spin->setGeometry(224, top, 50, 22);
  spin->setRange(1, 120);
  spin->setValue(initial);
  return spin;
}

}  // namespace

OptionsDialog::OptionsDialog(QTimer& refreshTimer, platform::AutoStart& autoStart, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      refreshTimer_(refreshTimer),
      autoStart_(autoStart) {
  setWindowTitle(QStringLiteral("Options"));
  QFont face = QApplication::font();
  face.setPixelSize(11);
  setFont(face);

  // Created top to bottom, which is also the keyboard order.
  runAtStartupBox_ = makeCheckBox(this, QStringLiteral("Run at Startup"), 16);
  refreshLabel_ = makeLabel(this, QStringLiteral("Refresh Time (min)"), 48);
  refreshMinutesBox_ = makeSpinEdit(this, 40, 1);
  criticalLabel_ = makeLabel(this, QStringLiteral("Critical HDD Temperature:"), 80);
  criticalTemperatureBox_ = makeSpinEdit(this, 72, 40);
  actionLabel_ = makeLabel(this, QStringLiteral("At critical temperature"), 104);

  criticalActionBox_ = new QComboBox(this);
  criticalActionBox_->setIconSize(QSize(16, 16));
  criticalActionBox_->addItem(art::icon(decode::Picture::PowerOn), QStringLiteral("Power ON"));
  criticalActionBox_->addItem(art::icon(decode::Picture::PowerOff), QStringLiteral("Power OFF"));
  criticalActionBox_->setMaxVisibleItems(8);
  criticalActionBox_->setGeometry(16, 128, 145, criticalActionBox_->sizeHint().height());

  showBalloonBox_ =
      makeCheckBox(this, QStringLiteral("Show Warning Message when temp is high than"), 160);
  playSoundBox_ = makeCheckBox(this, QStringLiteral("Play a Sound warning"), 184);

  okButton_ =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
  okButton_->setGeometry(112, 216, 75, 25);
  okButton_->setDefault(true);
  cancelButton_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                  QStringLiteral("Cancel"), this);
  cancelButton_->setGeometry(192, 216, 75, 25);

  // The layout was drawn for a narrow face; with a wider desktop font the check boxes grow to
  // their text and the dialog with them, so no caption is cut off.
  int width = 282;
  for (QCheckBox* box : {runAtStartupBox_, showBalloonBox_, playSoundBox_}) {
    const QSize hint = box->sizeHint();
    box->resize(std::max(255, hint.width()), std::max(17, hint.height()));
    width = std::max(width, box->geometry().right() + 1 + 11);
  }
  setFixedSize(width, 248);

  // Connected after the initial values are set: from now on every change, from the user or from
  // code, runs its handler.
  connect(refreshMinutesBox_, &QSpinBox::valueChanged, this, [this] { applyRefreshPeriod(); });
  connect(criticalTemperatureBox_, &QSpinBox::valueChanged, this, [this] { applyRefreshPeriod(); });
  connect(runAtStartupBox_, &QCheckBox::toggled, this, [this] { applyAutoStart(); });
  connect(okButton_, &QPushButton::clicked, this, [this] {
    storeOptions();
    accept();
  });
  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    reloadOptions();
    reject();
  });
}

void OptionsDialog::setSettingsStore(platform::SettingsStore* store) {
  store_ = store;
}

int OptionsDialog::criticalTemperature() const {
  return criticalTemperatureBox_->value();
}

AlarmOptions OptionsDialog::alarmOptions() const {
  AlarmOptions options;
  options.criticalAction = criticalActionBox_->currentIndex();
  options.showBalloon = showBalloonBox_->isChecked();
  options.playSound = playSoundBox_->isChecked();
  return options;
}

void OptionsDialog::applyRefreshPeriod() {
  refreshTimer_.setInterval(refreshMinutesBox_->value() * kMillisecondsPerMinute);
}

void OptionsDialog::applyAutoStart() {
  const bool done = runAtStartupBox_->isChecked() ? autoStart_.write() : autoStart_.remove();
  // Not reported. Unticking runs this handler again, which deletes the entry.
  if (!done) runAtStartupBox_->setChecked(false);
}

void OptionsDialog::storeOptions() {
  if (store_) saveSettings(*store_, *this);
}

void OptionsDialog::reloadOptions() {
  if (store_) loadSettings(*store_, *this);
}

void OptionsDialog::showEvent(QShowEvent* event) {
  // Centred on the desktop each time it opens, wherever the main window is (or whether it is
  // shown at all).
  if (!event->spontaneous()) {
    centerOnDesktop(*this);
  }
  QDialog::showEvent(event);
}

void OptionsDialog::keyPressEvent(QKeyEvent* event) {
  // Escape is the Cancel button, reload included; the title bar's close button is not.
  if (event->matches(QKeySequence::Cancel)) {
    cancelButton_->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void loadSettings(platform::SettingsStore& store, OptionsDialog& dialog) {
  const QString section = QString::fromLatin1(kSettingsSection);
  // The spin edits keep a value outside 1 to 120 at the nearer bound.
  dialog.refreshMinutesBox()->setValue(store.readInteger(section, kUpdateTime, 1));
  dialog.criticalTemperatureBox()->setValue(store.readInteger(section, kWarnTemp, 45));
  dialog.showBalloonBox()->setChecked(store.readBool(section, kShowWarn, true));
  dialog.playSoundBox()->setChecked(store.readBool(section, kPlayWarn, true));
  // Only 1 chooses power-off; any other number keeps the machine running.
  dialog.criticalActionBox()->setCurrentIndex(store.readInteger(section, kWhatToDo, 0) == 1 ? 1
                                                                                            : 0);
  dialog.runAtStartupBox()->setChecked(store.readBool(section, kAutoRun, true));
}

void saveSettings(platform::SettingsStore& store, OptionsDialog& dialog) {
  const QString section = QString::fromLatin1(kSettingsSection);
  store.writeInteger(section, kUpdateTime, dialog.refreshMinutesBox()->value());
  store.writeInteger(section, kWarnTemp, dialog.criticalTemperatureBox()->value());
  store.writeBool(section, kShowWarn, dialog.showBalloonBox()->isChecked());
  store.writeBool(section, kPlayWarn, dialog.playSoundBox()->isChecked());
  store.writeInteger(section, kWhatToDo, dialog.criticalActionBox()->currentIndex());
  store.writeBool(section, kAutoRun, dialog.runAtStartupBox()->isChecked());
  store.sync();
}

}  // namespace korvane
