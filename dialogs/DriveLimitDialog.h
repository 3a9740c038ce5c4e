// The alarm temperature of one drive: the automatic one (with where it comes from) or a value of
// the user's own, 1 to 120 °C, and, where the kernel reports them, the maker's figures to adopt.
// Opened from the drive's page and from the drive list of the options.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "Options.h"

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace korvane {

// The answer: nothing to go back to the automatic limit, else the user's value.
using DriveLimitChoice = std::optional<int>;

class DriveLimitDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DriveLimitDialog(const desktop::DriveLimitRequest& request, QWidget* parent = nullptr);

  // What OK would answer with the controls as they are.
  DriveLimitChoice choice() const;

  QRadioButton* automaticButton() const { return automaticButton_; }
  QRadioButton* ownButton() const { return ownButton_; }
  QSpinBox* ownValueBox() const { return ownValueBox_; }
  // "Use 60 °C": null when the kernel reports no figure of the maker's.
  QPushButton* adoptButton() const { return adoptButton_; }
  QDialogButtonBox* buttons() const { return buttons_; }

 private:
  QRadioButton* automaticButton_ = nullptr;
  QRadioButton* ownButton_ = nullptr;
  QSpinBox* ownValueBox_ = nullptr;
  QPushButton* adoptButton_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
};

// Shows the dialog modally; nothing when it was cancelled.
std::optional<DriveLimitChoice> askDriveLimit(const desktop::DriveLimitRequest& request,
                                              QWidget* parent);

// "60 °C recommended at most, 70 °C the limit", the maker's figures in words; empty without any.
QString makerFiguresText(const MakerLimits& maker);

}  // namespace korvane
