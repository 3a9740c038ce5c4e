/*
 * Builds the modal dialog that sets one drive's alarm temperature. Two exclusive radio buttons
 * choose between the automatic limit and a spin box value. When the maker's figures give one to
 * adopt, a button ticks the own choice and fills in that figure. The constructor sets the controls
 * from the request and choice() reads them back. askDriveLimit returns choice() only on OK, so an
 * outer nullopt means cancelled and an inner one means automatic.
 */
#include "DriveLimitDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace korvane {

// Picks the sentence by which figures are present: both, only the recommended maximum, or only the
// limit. With neither it returns an empty QString.
QString makerFiguresText(const MakerLimits& maker) {
  if (maker.recommended && maker.limit)
    return QObject::tr("The maker recommends at most %1 \u00B0C (limit %2 \u00B0C)")
        .arg(*maker.recommended)
        .arg(*maker.limit);
  if (maker.recommended)
    return QObject::tr("The maker recommends at most %1 \u00B0C").arg(*maker.recommended);
  if (maker.limit) return QObject::tr("The maker's limit is %1 \u00B0C").arg(*maker.limit);
  return {};
}

DriveLimitDialog::DriveLimitDialog(const desktop::DriveLimitRequest& request, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("Alarm temperature"));
  auto* layout = new QVBoxLayout(this);
  auto* drive = new QLabel(QString::fromStdString(request.caption), this);
  drive->setTextFormat(Qt::PlainText);  // the drive's own text
  QFont bold = drive->font();
  bold.setBold(true);
  drive->setFont(bold);
  layout->addWidget(drive);
  layout->addWidget(new QLabel(tr("Raise the alarm when the drive is hotter than:"), this));

  auto* grid = new QGridLayout;
  // With no automatic limit (the case the options list marks as not connected), the button names
  // the drive's own limit instead of a number.
  const QString automatic =
      request.automatic
          ? tr("%1 \u00B0C, %2")
                .arg(request.automatic->celsius)
                .arg(QString::fromStdString(limitSourceText(request.automatic->source)))
          : tr("the drive's own limit, when it is connected");
  automaticButton_ = new QRadioButton(tr("Automatic: %1").arg(automatic), this);
  grid->addWidget(automaticButton_, 0, 0, 1, 2);
  ownButton_ = new QRadioButton(tr("My own value:"), this);
  grid->addWidget(ownButton_, 1, 0);
  ownValueBox_ = new QSpinBox(this);
  ownValueBox_->setRange(settings::kDriveLimits.lowest, settings::kDriveLimits.highest);
  ownValueBox_->setSuffix(QStringLiteral(" \u00B0C"));
  // Starts from the user's value, then from the automatic limit, then from
  // kCriticalTemperature.missing. For example, no own value and an automatic 55 show 55, so
  // ticking the own button starts at the current alarm.
  ownValueBox_->setValue(request.own.value_or(
      request.automatic ? request.automatic->celsius : settings::kCriticalTemperature.missing));
  grid->addWidget(ownValueBox_, 1, 1);
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);
  (request.own ? ownButton_ : automaticButton_)->setChecked(true);
  // The radio buttons share a parent and so are exclusive. Through the toggled connection,
  // unticking own also disables the box.
  ownValueBox_->setEnabled(request.own.has_value());
  connect(ownButton_, &QRadioButton::toggled, ownValueBox_, &QSpinBox::setEnabled);

  // adoptable() yields the figure to offer. The row and adoptButton_ are made only then, so
  // adoptButton_ stays null otherwise.
  if (const auto adoptable = request.maker.adoptable()) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(makerFiguresText(request.maker) + QLatin1Char('.'), this));
    adoptButton_ = new QPushButton(tr("Use %1 \u00B0C").arg(*adoptable), this);
    // The figure is captured by value. A click ticks own first, which enables the box, and then
    // sets it.
    connect(adoptButton_, &QPushButton::clicked, this, [this, value = *adoptable] {
      ownButton_->setChecked(true);
      ownValueBox_->setValue(value);
    });
    row->addWidget(adoptButton_);
    row->addStretch(1);
    layout->addLayout(row);
  }

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons_);
  // Keeps the dialog at its layout's size hint, so it cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

DriveLimitChoice DriveLimitDialog::choice() const {
  // Only the own button decides: a value edited in the box is dropped once automatic is ticked
  // again.
  if (ownButton_->isChecked()) return ownValueBox_->value();
  return std::nullopt;
}

std::optional<DriveLimitChoice> askDriveLimit(const desktop::DriveLimitRequest& request,
                                              QWidget* parent) {
  DriveLimitDialog dialog(request, parent);
  // Cancel, Escape or the close button answer nullopt, which is distinct from an accepted
  // automatic choice (an engaged optional holding nullopt).
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.choice();
}

}  // namespace korvane
