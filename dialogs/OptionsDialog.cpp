/*
 * Builds the options dialog with fixed pixel geometry and binds its controls directly to an
 * OptionsModel. Each control change writes into the model at once. The model's listener refills
 * all controls under signal blockers, so the two never feed each other in a loop. The constructor
 * builds, places, fills and only then connects. OK saves the model to the settings store, and
 * Cancel or Escape reload the model from it. The per-drive list is refilled from the drives_
 * callback on each show and each model change. Its buttons ask for a limit through askDriveLimit_
 * and write the answer into the model.
 */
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
#include <QTreeWidget>
#include <algorithm>

#include "Artwork.h"
#include "WindowHelpers.h"

namespace korvane {

namespace {

// Fixed left edge and top at the drawn size; placeControls later widens the box to fit its text.
QCheckBox* makeCheckBox(QWidget* parent, const QString& text, int top) {
  auto* box = new QCheckBox(text, parent);
  box->setGeometry(16, top, 255, 17);
  return box;
}

// Only the position is fixed; adjustSize fits the label to its text.
QLabel* makeLabel(QWidget* parent, const QString& text, int top) {
  auto* label = new QLabel(text, parent);
  label->move(16, top);
  label->adjustSize();
  return label;
}

// A number's control, within its definition's bounds.
QSpinBox* makeSpinEdit(QWidget* parent, int top, const settings::NumberSetting& setting) {
  // The bounds come from the setting's definition, so setValue clamps a stored value that lies
  // outside them.
  auto* spin = new QSpinBox(parent);
  spin->setGeometry(224, top, 50, 22);
  spin->setRange(setting.lowest, setting.highest);
  return spin;
}

}  // namespace

// The hints keep a title and a close button but no other title bar buttons.
OptionsDialog::OptionsDialog(desktop::OptionsModel& options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      options_(options) {
  setWindowTitle(QStringLiteral("Options"));
  QFont face = QApplication::font();
  face.setPixelSize(11);
  // An 11-pixel font matches the fixed geometry; placeControls widens the dialog for a wider face.
  setFont(face);
  // Created top to bottom, which is also the keyboard order.
  buildOptionControls();
  buildDriveLimitList();
  okButton_ =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
  // Enter presses OK, which saves.
  okButton_->setDefault(true);
  cancelButton_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                  QStringLiteral("Cancel"), this);
  // Runs once every control exists: it sizes the check boxes, then places the list and buttons by
  // the widest one.
  placeControls();
  // Connected after the controls show the options: from now on every change, from the user or
  // from code, goes into the options at once; a change of the options (a reload, an autostart
  // entry that could not be written) shows in the controls.
  showOptions();
  connectControls();
}

void OptionsDialog::buildOptionControls() {
  runAtStartupBox_ = makeCheckBox(this, QStringLiteral("Run at Startup"), 16);
  makeLabel(this, QStringLiteral("Refresh Time (min)"), 48);
  refreshMinutesBox_ = makeSpinEdit(this, 40, settings::kRefreshMinutes);
  makeLabel(this, QStringLiteral("Critical HDD Temperature:"), 80);
  criticalTemperatureBox_ = makeSpinEdit(this, 72, settings::kCriticalTemperature);
  makeLabel(this, QStringLiteral("At critical temperature"), 104);

  criticalActionBox_ = new QComboBox(this);
  criticalActionBox_->setIconSize(QSize(16, 16));
  criticalActionBox_->addItem(art::icon(decode::Picture::PowerOn), QStringLiteral("Power ON"));
  criticalActionBox_->addItem(art::icon(decode::Picture::PowerOff), QStringLiteral("Power OFF"));
  criticalActionBox_->setMaxVisibleItems(8);
  // The item index is the critical action's value (Power ON 0, Power OFF 1), and showOptions reads
  // it back by a cast.
  criticalActionBox_->setGeometry(16, 128, 145, criticalActionBox_->sizeHint().height());

  showBalloonBox_ =
      makeCheckBox(this, QStringLiteral("Show Warning Message when temp is high than"), 160);
  playSoundBox_ = makeCheckBox(this, QStringLiteral("Play a Sound warning"), 184);
  wakeDisksBox_ = makeCheckBox(this, QStringLiteral("Wake sleeping disks to read them"), 208);
  keepHistoryBox_ = makeCheckBox(this, QStringLiteral("Keep temperature history"), 232);
}

// Each drive's alarm temperature: the automatic one or the user's own.
void OptionsDialog::buildDriveLimitList() {
  makeLabel(this, QStringLiteral("Alarm temperature of each drive:"), 264);
  driveLimitList_ = new QTreeWidget(this);
  driveLimitList_->setColumnCount(2);
  driveLimitList_->setHeaderLabels({QStringLiteral("Drive"), QStringLiteral("Alarm above")});
  driveLimitList_->setRootIsDecorated(false);
  driveLimitList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  driveLimitList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  driveLimitList_->setUniformRowHeights(true);
  changeLimitButton_ = new QPushButton(QStringLiteral("Change\u2026"), this);
  automaticLimitButton_ = new QPushButton(QStringLiteral("Automatic"), this);
  // Passes this dialog as the parent so the limit dialog opens over it. setAskDriveLimit replaces
  // this default.
  askDriveLimit_ = [this](const desktop::DriveLimitRequest& request) {
    return askDriveLimit(request, this);
  };
}

// The layout was drawn for a narrow face; with a wider desktop font the check boxes grow to
// their text and the dialog with them, so no caption is cut off. The drive list takes the
// dialog's width.
void OptionsDialog::placeControls() {
  // Starts at 420 and grows to the widest box's right edge plus 11. A box at x 16 needing 450
  // pixels ends at 465, giving a width of 477.
  int width = 420;
  for (QCheckBox* box :
       {runAtStartupBox_, showBalloonBox_, playSoundBox_, wakeDisksBox_, keepHistoryBox_}) {
    const QSize hint = box->sizeHint();
    // Never smaller than the drawn 255 by 17.
    box->resize(std::max(255, hint.width()), std::max(17, hint.height()));
    width = std::max(width, box->geometry().right() + 1 + 11);
  }
  // The list spans the width less 16 pixels on each side, and its first column takes half of that.
  driveLimitList_->setGeometry(16, 282, width - 32, 104);
  driveLimitList_->setColumnWidth(0, (width - 32) / 2);
  changeLimitButton_->setGeometry(16, 392, 90, 25);
  automaticLimitButton_->setGeometry(112, 392, 90, 25);
  // OK and Cancel are anchored to the right edge, so they follow a widened dialog.
  okButton_->setGeometry(width - 170, 430, 75, 25);
  cancelButton_->setGeometry(width - 90, 430, 75, 25);
  // The geometry is absolute, so the dialog gets a fixed size rather than a resizable one.
  setFixedSize(width, 462);
}

void OptionsDialog::connectControls() {
  // valueChanged fires on every step or keystroke, so the model receives each intermediate value.
  connect(refreshMinutesBox_, &QSpinBox::valueChanged, this, [this] { applyRefreshPeriod(); });
  connect(criticalTemperatureBox_, &QSpinBox::valueChanged, this, [this] { applyRefreshPeriod(); });
  connect(showBalloonBox_, &QCheckBox::toggled, this,
          [this](bool on) { options_.setShowBalloon(on); });
  connect(playSoundBox_, &QCheckBox::toggled, this, [this](bool on) { options_.setPlaySound(on); });
  connect(wakeDisksBox_, &QCheckBox::toggled, this, [this](bool on) { options_.setWakeDisks(on); });
  connect(criticalActionBox_, &QComboBox::currentIndexChanged, this,
          [this](int index) { options_.setCriticalAction(index); });
  // If the model fails to write the entry, its listener unticks the box under a blocker, so this
  // handler does not run again.
  connect(runAtStartupBox_, &QCheckBox::toggled, this, [this] { applyAutoStart(); });
  connect(keepHistoryBox_, &QCheckBox::toggled, this,
          [this](bool on) { options_.setKeepHistory(on); });
  connect(changeLimitButton_, &QPushButton::clicked, this, [this] { changeSelectedLimit(); });
  connect(automaticLimitButton_, &QPushButton::clicked, this, [this] { clearSelectedLimit(); });
  connect(driveLimitList_, &QTreeWidget::itemDoubleClicked, this,
          [this] { changeSelectedLimit(); });
  // Change is enabled for any selected drive, Automatic only for one with a value of the user's
  // own.
  connect(driveLimitList_, &QTreeWidget::itemSelectionChanged, this, [this] {
    const auto drive = selectedDrive();
    changeLimitButton_->setEnabled(drive.has_value());
    automaticLimitButton_->setEnabled(drive && drive->own);
  });
  // Refills the controls on any model change, including the dialog's own. The destructor clears it
  // so the model never calls a destroyed dialog.
  options_.setListener([this] { showOptions(); });
  connect(okButton_, &QPushButton::clicked, this, [this] {
    storeOptions();
    accept();
  });
  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    // Reloading before closing undoes everything written into the model since the last save.
    reloadOptions();
    reject();
  });
}

OptionsDialog::~OptionsDialog() {
  options_.setListener(nullptr);
}

void OptionsDialog::setSettingsStore(settings::SettingsStorage* store) {
  store_ = store;
}

void OptionsDialog::setDrives(std::function<std::vector<desktop::DriveLimitRequest>()> drives) {
  drives_ = std::move(drives);
  // Refills at once so the new source shows without waiting for the next show.
  showDriveLimits();
}

void OptionsDialog::setAskDriveLimit(
    std::function<std::optional<DriveLimitChoice>(const desktop::DriveLimitRequest&)> ask) {
  askDriveLimit_ = std::move(ask);
}

void OptionsDialog::showDriveLimits() {
  // The selection is kept by identity and restored on the same drive's row, even if the rows
  // reorder.
  const auto selected = selectedDrive();
  shownDrives_ = drives_ ? drives_() : std::vector<desktop::DriveLimitRequest>{};
  // Blocks itemSelectionChanged while rebuilding; the buttons are set once after the loop instead.
  const QSignalBlocker block(driveLimitList_);
  driveLimitList_->clear();
  for (const desktop::DriveLimitRequest& drive : shownDrives_) {
    auto* item = new QTreeWidgetItem(driveLimitList_);
    item->setText(0, QString::fromStdString(drive.caption));
    // An own value shows as a user limit. Without one, the automatic limit is shown, or a default
    // TemperatureLimit when neither exists.
    const TemperatureLimit limit = drive.own ? TemperatureLimit{*drive.own, LimitSource::User}
                                             : drive.automatic.value_or(TemperatureLimit{});
    QString text = QStringLiteral("%1 °C, %2")
                       .arg(limit.celsius)
                       .arg(QString::fromStdString(limitSourceShortText(limit.source)));
    if (!drive.automatic) text += QStringLiteral(" (not connected)");
    item->setText(1, text);
    item->setToolTip(0, QString::fromStdString(drive.caption));
    item->setToolTip(1, QString::fromStdString(limitCaption(limit)));
    if (selected && selected->identity == drive.identity) item->setSelected(true);
  }
  const auto drive = selectedDrive();
  changeLimitButton_->setEnabled(drive.has_value());
  automaticLimitButton_->setEnabled(drive && drive->own);
}

std::optional<desktop::DriveLimitRequest> OptionsDialog::selectedDrive() const {
  const auto items = driveLimitList_->selectedItems();
  if (items.isEmpty()) return std::nullopt;
  const int row = driveLimitList_->indexOfTopLevelItem(items.front());
  // Row numbers equal positions in shownDrives_ because the rows are added in that order. The
  // check covers a list and vector that are out of step.
  if (row < 0 || row >= static_cast<int>(shownDrives_.size())) return std::nullopt;
  // Returns a copy, which stays valid when a model change refills shownDrives_.
  return shownDrives_[static_cast<std::size_t>(row)];
}

void OptionsDialog::changeSelectedLimit() {
  const auto drive = selectedDrive();
  if (!drive || !askDriveLimit_) return;
  // A cancelled dialog changes nothing, and an inner nullopt sets the drive back to automatic.
  // setDriveLimit triggers the listener, which refills shownDrives_ while drive is still in use,
  // which is why drive is a copy.
  if (const auto choice = askDriveLimit_(*drive)) options_.setDriveLimit(drive->identity, *choice);
}

void OptionsDialog::clearSelectedLimit() {
  // The listener's refill then disables Automatic for the row, which is still selected.
  if (const auto drive = selectedDrive()) options_.setDriveLimit(drive->identity, std::nullopt);
}

void OptionsDialog::showOptions() {
  // Blocks every option control so the fill writes nothing back; the drive list blocks itself in
  // showDriveLimits.
  const QSignalBlocker blocks[] = {
      QSignalBlocker(refreshMinutesBox_), QSignalBlocker(criticalTemperatureBox_),
      QSignalBlocker(showBalloonBox_),    QSignalBlocker(playSoundBox_),
      QSignalBlocker(criticalActionBox_), QSignalBlocker(runAtStartupBox_),
      QSignalBlocker(wakeDisksBox_),      QSignalBlocker(keepHistoryBox_)};
  refreshMinutesBox_->setValue(options_.refreshMinutes());
  criticalTemperatureBox_->setValue(options_.criticalTemperature());
  showBalloonBox_->setChecked(options_.showBalloon());
  playSoundBox_->setChecked(options_.playSound());
  criticalActionBox_->setCurrentIndex(static_cast<int>(options_.criticalAction()));
  runAtStartupBox_->setChecked(options_.runAtStartup());
  wakeDisksBox_->setChecked(options_.wakeDisks());
  keepHistoryBox_->setChecked(options_.keepHistory());
  showDriveLimits();
}

void OptionsDialog::applyRefreshPeriod() {
  options_.setRefreshMinutes(refreshMinutesBox_->value());
  options_.setCriticalTemperature(criticalTemperatureBox_->value());
}

void OptionsDialog::applyAutoStart() {
  options_.setRunAtStartup(runAtStartupBox_->isChecked());
}

void OptionsDialog::storeOptions() {
  // Without a store, OK still closes, and the changes stay only in the model.
  if (store_) saveSettings(*store_, options_);
}

void OptionsDialog::reloadOptions() {
  // Without a store, Cancel keeps the changes already written into the model.
  if (store_) loadSettings(*store_, options_);
}

void OptionsDialog::showEvent(QShowEvent* event) {
  // Centred on the desktop each time it opens, wherever the main window is (or whether it is
  // shown at all).
  if (!event->spontaneous()) {
    showDriveLimits();  // the drives of the latest refresh
    centerOnDesktop(*this);
  }
  QDialog::showEvent(event);
}

void OptionsDialog::keyPressEvent(QKeyEvent* event) {
  // Escape is the Cancel button, reload included; the title bar's close button is not.
  if (event->matches(QKeySequence::Cancel)) {
    // Clicking runs Cancel's handler, so Escape reloads before rejecting instead of only
    // rejecting.
    cancelButton_->click();
    return;
  }
  // Other keys keep QDialog's handling, such as Enter pressing the default OK button.
  QDialog::keyPressEvent(event);
}

}  // namespace korvane
