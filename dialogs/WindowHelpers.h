// Helpers the program's windows share.
#pragma once

#include <QColor>

class QLabel;
class QWidget;

namespace korvane {

// The contrast ratio of two colours as WCAG defines it: 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// A window colour of lightness below one half is dark.
bool isDark(const QColor& window);
// `wanted`, readable on `window`: on a light window always `wanted` itself, as the program's
// colours were chosen for one; on a dark one `wanted` where it already stands out (3:1), else a
// lighter colour of the same hue that does (4.5:1; black and greys become light greys).
QColor readableOn(const QColor& wanted, const QColor& window);
// The label's text colour: `color`, made readable on the label's window colour (readableOn).
void setTextColor(QLabel* label, const QColor& color);
// The application palette's link colours made readable on its window colour (readableOn): rich
// text takes its links' colour from the application's palette when it is parsed, never from the
// label's own.
void makeLinksReadable();
// Moves the window so that its frame stands at the centre of the desktop it is on.
void centerOnDesktop(QWidget& window);

}  // namespace korvane
