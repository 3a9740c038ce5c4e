// Helpers the program's windows share.
#pragma once

#include <QColor>

class QLabel;
class QWidget;

namespace korvane {

void setTextColor(QLabel* label, const QColor& color);
// Moves the window so that its frame stands at the centre of the desktop it is on.
void centerOnDesktop(QWidget& window);

}  // namespace korvane
