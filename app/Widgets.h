// Small helpers the main window builds its pages with.
#pragma once

#include <QColor>
#include <QIcon>

#include "Presentation.h"
#include "WindowHelpers.h"

class QLabel;
class QObject;
class QTreeWidget;
class QWidget;

namespace korvane {

// A label owned by the page at the given place, with its own copy of the font; carriage returns
// in the text start new lines and the label sizes itself to the text. A label the page kept from
// the last refresh at the same place is used again (see keepInfoLabels), so that a refresh whose
// texts did not change lays out no text.
QLabel* addInfoLabel(QWidget* page, const decode::PlacedLabel& wanted);
// The page's labels made by addInfoLabel are hidden and kept for the page's next labels; the ones
// not used again go with dropKeptInfoLabels.
void keepInfoLabels(QWidget& page);
bool isKeptInfoLabel(const QObject& object);
void dropKeptInfoLabels(QWidget& page);
// The first column of `list` at `smallest` wide (its width at the window's first size), wider
// whenever the list grows and its names need it (up to half of what it gained). The user may still
// widen it by its heading.
void fitNameColumn(QTreeWidget& list, int smallest);
// A list row's picture: the state image, then the small image, either of which may be absent.
QIcon rowIcon(const QIcon& smallImage, const QIcon& stateImage);

}  // namespace korvane
