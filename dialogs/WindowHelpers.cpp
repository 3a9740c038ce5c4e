#include "WindowHelpers.h"

#include <QLabel>
#include <QPalette>
#include <QScreen>

namespace korvane {

void setTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

void centerOnDesktop(QWidget& window) {
  if (const QScreen* desktop = window.screen()) {
    QRect frame = window.frameGeometry();
    frame.moveCenter(desktop->availableGeometry().center());
    window.move(frame.topLeft());
  }
}

}  // namespace korvane
