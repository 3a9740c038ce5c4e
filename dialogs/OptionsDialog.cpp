#include "OptionsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <algorithm>

#include "Artwork.h"
#include "Settings.h"
#include "WindowHelpers.h"

namespace korvane {

namespace {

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

QSpinBox* makeSpinEdit(QWidget* parent, int top) {
  auto* spin = new QSpinBox(parent);
  spin->setGeometry(224, top, 50, 22);
  spin->setRange(OptionsModel::kMinimum, OptionsModel::kMaximum);
  return spin;
}

}  // namespace

OptionsDialog::OptionsDialog(OptionsModel& options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      options_(options) {
  setWindowTitle(QStringLiteral("Options"));
  QFont face = QApplication::font();
  face.setPixelSize(11);
  setFont(face);

  // Created top to bottom, which is also the keyboard order.
  runAtStartupBox_ = makeCheckBox(this, QStringLiteral("Run at Startup"), 16);
  makeLabel(this, QStringLiteral("Refresh Time (min)"), 48);
  refreshMinutesBox_ = makeSpinEdit(this, 40);
  makeLabel(this, QStringLiteral("Critical HDD Temperature:"), 80);
  criticalTemperatureBox_ = makeSpinEdit(this, 72);
  makeLabel(this, QStringLiteral("At critical temperature"), 104);

  criticalActionBox_ = new QComboBox(this);
  criticalActionBox_->setIconSize(QSize(16, 16));
  criticalActionBox_->addItem(art::icon(decode::Picture::PowerOn), QStringLiteral("Power ON"));
  criticalActionBox_->addItem(art::icon(decode::Picture::PowerOff), QStringLiteral("Power OFF"));
  criticalActionBox_->setMaxVisibleItems(8);
  criticalActionBox_->setGeometry(16, 128, 145, criticalActionBox_->sizeHint().height());

  showBalloonBox_ =
      makeCheckBox(this, QStringLiteral("Show Warning Message when temp is high than"), 160);
  playSoundBox_ = makeCheckBox(this, QStringLiteral("Play a Sound warning"), 184);
  wakeDisksBox_ = makeCheckBox(this, QStringLiteral("Wake sleeping disks to read them"), 208);
  keepHistoryBox_ = makeCheckBox(this, QStringLiteral("Keep temperature history"), 232);

  okButton_ =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
  okButton_->setGeometry(112, 264, 75, 25);
  okButton_->setDefault(true);
  cancelButton_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                  QStringLiteral("Cancel"), this);
  cancelButton_->setGeometry(192, 264, 75, 25);

  // The layout was drawn for a narrow face; with a wider desktop font the check boxes grow to
  // their text and the dialog with them, so no caption is cut off.
  int width = 282;
  for (QCheckBox* box : {runAtStartupBox_, showBalloonBox_, playSoundBox_, wakeDisksBox_,
                          keepHistoryBox_}) {
    const QSize hint = box->sizeHint();
    box->resize(std::max(255, hint.width()), std::max(17, hint.height()));
    width = std::max(width, box->geometry().right() + 1 + 11);
  }
  setFixedSize(width, 296);

  // Connected after the controls show the options: from now on every change, from the user or
  // from code, goes into the options at once; a change of the options (a reload, an autostart
  // entry that could not be written) shows in the controls.
  showOptions();
  connect(refreshMinutesBox_, &QSpinBox::valueChanged, this, [this] { applyRefreshPeriod(); });
  connect(criticalTemperatureBox_, &QSpinBox::valueChanged, this, [this] { applyRefreshPeriod(); });
  connect(showBalloonBox_, &QCheckBox::toggled, this,
          [this](bool on) { options_.setShowBalloon(on); });
  connect(playSoundBox_, &QCheckBox::toggled, this, [this](bool on) { options_.setPlaySound(on); });
  connect(wakeDisksBox_, &QCheckBox::toggled, this, [this](bool on) { options_.setWakeDisks(on); });
  connect(criticalActionBox_, &QComboBox::currentIndexChanged, this,
          [this](int index) { options_.setCriticalAction(index); });
  connect(runAtStartupBox_, &QCheckBox::toggled, this, [this] { applyAutoStart(); });
  connect(keepHistoryBox_, &QCheckBox::toggled, this,
          [this](bool on) { options_.setKeepHistory(on); });
  options_.setListener([this] { showOptions(); });
  connect(okButton_, &QPushButton::clicked, this, [this] {
    storeOptions();
    accept();
  });
  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    reloadOptions();
    reject();
  });
}

OptionsDialog::~OptionsDialog() {
  options_.setListener(nullptr);
}

void OptionsDialog::setSettingsStore(platform::SettingsStore* store) {
  store_ = store;
}

void OptionsDialog::showOptions() {
  const QSignalBlocker blocks[] = {
      QSignalBlocker(refreshMinutesBox_), QSignalBlocker(criticalTemperatureBox_),
      QSignalBlocker(showBalloonBox_),    QSignalBlocker(playSoundBox_),
      QSignalBlocker(criticalActionBox_), QSignalBlocker(runAtStartupBox_),
      QSignalBlocker(wakeDisksBox_), QSignalBlocker(keepHistoryBox_)};
  refreshMinutesBox_->setValue(options_.refreshMinutes());
  criticalTemperatureBox_->setValue(options_.criticalTemperature());
  showBalloonBox_->setChecked(options_.showBalloon());
  playSoundBox_->setChecked(options_.playSound());
  criticalActionBox_->setCurrentIndex(options_.criticalAction());
  runAtStartupBox_->setChecked(options_.runAtStartup());
  wakeDisksBox_->setChecked(options_.wakeDisks());
  keepHistoryBox_->setChecked(options_.keepHistory());
}

void OptionsDialog::applyRefreshPeriod() {
  options_.setRefreshMinutes(refreshMinutesBox_->value());
  options_.setCriticalTemperature(criticalTemperatureBox_->value());
}

void OptionsDialog::applyAutoStart() {
  options_.setRunAtStartup(runAtStartupBox_->isChecked());
}

void OptionsDialog::storeOptions() {
  if (store_) saveSettings(*store_, options_);
}

void OptionsDialog::reloadOptions() {
  if (store_) loadSettings(*store_, options_);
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

}  // namespace korvane
