#include "TForm2.h"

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
#include "WindowHelpers.h"
#include "AutoStart.h"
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

QCheckBox* MakeCheckBox(QWidget* parent, const QString& text, int top) {
  auto* box = new QCheckBox(text, parent);
  box->setGeometry(16, top, 255, 17);
  return box;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int top) {
  auto* label = new QLabel(text, parent);
  label->move(16, top);
  label->adjustSize();
  return label;
}

QSpinBox* MakeSpinEdit(QWidget* parent, int top, int initial) {
  auto* spin = new QSpinBox(parent);
  spin->setGeometry(224, top, 50, 22);
  spin->setRange(1, 120);
  spin->setValue(initial);
  return spin;
}

}  // namespace

TForm2::TForm2(QTimer& timer1, platform::AutoStart& autoStart, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      timer1_(timer1),
      autoStart_(autoStart) {
  setWindowTitle(QStringLiteral("Options"));
  QFont face = QApplication::font();
  face.setPixelSize(11);
  setFont(face);

  // Created top to bottom, which is also the keyboard order.
  CheckBox3 = MakeCheckBox(this, QStringLiteral("Run at Startup"), 16);
  Label1 = MakeLabel(this, QStringLiteral("Refresh Time (min)"), 48);
  SpinEdit1 = MakeSpinEdit(this, 40, 1);
  Label2 = MakeLabel(this, QStringLiteral("Critical HDD Temperature:"), 80);
  SpinEdit2 = MakeSpinEdit(this, 72, 40);
  Label3 = MakeLabel(this, QStringLiteral("At critical temperature"), 104);

  ComboBoxEx1 = new QComboBox(this);
  ComboBoxEx1->setIconSize(QSize(16, 16));
  ComboBoxEx1->addItem(art::ImageList1(11), QStringLiteral("Power ON"));
  ComboBoxEx1->addItem(art::ImageList1(12), QStringLiteral("Power OFF"));
  ComboBoxEx1->setMaxVisibleItems(8);
  ComboBoxEx1->setGeometry(16, 128, 145, ComboBoxEx1->sizeHint().height());

  CheckBox1 =
      MakeCheckBox(this, QStringLiteral("Show Warning Message when temp is high than"), 160);
  CheckBox2 = MakeCheckBox(this, QStringLiteral("Play a Sound warning"), 184);

  BitBtn1 =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
  BitBtn1->setGeometry(112, 216, 75, 25);
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                            QStringLiteral("Cancel"), this);
  BitBtn2->setGeometry(192, 216, 75, 25);

  // The layout was drawn for a narrow face; with a wider desktop font the check boxes grow to
  // their text and the dialog with them, so no caption is cut off.
  int width = 282;
  for (QCheckBox* box : {CheckBox3, CheckBox1, CheckBox2}) {
    const QSize hint = box->sizeHint();
    box->resize(std::max(255, hint.width()), std::max(17, hint.height()));
    width = std::max(width, box->geometry().right() + 1 + 11);
  }
  setFixedSize(width, 248);

  // Connected after the initial values are set: from now on every change, from the user or from
  // code, runs its handler.
  connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { SpinEdit1Change(); });
  connect(SpinEdit2, &QSpinBox::valueChanged, this, [this] { SpinEdit1Change(); });
  connect(CheckBox3, &QCheckBox::toggled, this, [this] { CheckBox3Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    BitBtn1Click();
    accept();
  });
  connect(BitBtn2, &QPushButton::clicked, this, [this] {
    BitBtn2Click();
    reject();
  });
}

void TForm2::SetSettingsStore(platform::SettingsStore* store) {
  store_ = store;
}

int TForm2::WarnTemp() const {
  return SpinEdit2->value();
}

AlarmOptions TForm2::CurrentAlarmOptions() const {
  AlarmOptions options;
  options.WhatToDo = ComboBoxEx1->currentIndex();
  options.ShowWarn = CheckBox1->isChecked();
  options.PlayWarn = CheckBox2->isChecked();
  return options;
}

void TForm2::SpinEdit1Change() {
  timer1_.setInterval(SpinEdit1->value() * kMillisecondsPerMinute);
}

void TForm2::CheckBox3Click() {
  const bool done = CheckBox3->isChecked() ? autoStart_.Write() : autoStart_.Remove();
  // Not reported. Unticking runs this handler again, which deletes the entry.
  if (!done) CheckBox3->setChecked(false);
}

void TForm2::BitBtn1Click() {
  if (store_) SaveSettings(*store_, *this);
}

void TForm2::BitBtn2Click() {
  if (store_) LoadSettings(*store_, *this);
}

void TForm2::showEvent(QShowEvent* event) {
  // Centred on the desktop each time it opens, wherever the main window is (or whether it is
  // shown at all).
  if (!event->spontaneous()) {
    CenterOnDesktop(*this);
  }
  QDialog::showEvent(event);
}

void TForm2::keyPressEvent(QKeyEvent* event) {
  // Escape is the Cancel button, reload included; the title bar's close button is not.
  if (event->matches(QKeySequence::Cancel)) {
    BitBtn2->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void LoadSettings(platform::SettingsStore& store, TForm2& form) {
  const QString section = QString::fromLatin1(kSettingsSection);
  // The spin edits keep a value outside 1 to 120 at the nearer bound.
  form.SpinEdit1->setValue(store.ReadInteger(section, kUpdateTime, 1));
  form.SpinEdit2->setValue(store.ReadInteger(section, kWarnTemp, 45));
  form.CheckBox1->setChecked(store.ReadBool(section, kShowWarn, true));
  form.CheckBox2->setChecked(store.ReadBool(section, kPlayWarn, true));
  // Only 1 chooses power-off; any other number keeps the machine running.
  form.ComboBoxEx1->setCurrentIndex(store.ReadInteger(section, kWhatToDo, 0) == 1 ? 1 : 0);
  form.CheckBox3->setChecked(store.ReadBool(section, kAutoRun, true));
}

void SaveSettings(platform::SettingsStore& store, TForm2& form) {
  const QString section = QString::fromLatin1(kSettingsSection);
  store.WriteInteger(section, kUpdateTime, form.SpinEdit1->value());
  store.WriteInteger(section, kWarnTemp, form.SpinEdit2->value());
  store.WriteBool(section, kShowWarn, form.CheckBox1->isChecked());
  store.WriteBool(section, kPlayWarn, form.CheckBox2->isChecked());
  store.WriteInteger(section, kWhatToDo, form.ComboBoxEx1->currentIndex());
  store.WriteBool(section, kAutoRun, form.CheckBox3->isChecked());
  store.Sync();
}

}  // namespace korvane
