// One drive's page of the main window: the page itself, drawn from what the desktop model decided
// it shows (desktop::DrivePage), and the two pictures (the drive and its maker's badge) that travel
// to whichever page is on show.
#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "DrivePages.h"
#include "Health.h"
#include "Makers.h"
#include "TemperatureLimits.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QWidget;

namespace korvane {

// Appends an empty drive page with the drive tab's picture and returns its tab index.
int appendDrivePage(QTabWidget& pages);
// Gives an empty page a drive page's layout: the identity labels keep their places at the top,
// the list below them takes whatever the window gains.
void layOutDrivePage(QWidget& page);
// A page of the last refresh made ready for the same drive's new reading: its lines go, its list
// is kept (hidden) for the new reading's rows, which keeps its scroll position and selection, and
// its labels are kept (hidden) for the new reading's labels at the same places.
void clearForRefresh(QWidget& page);
// The list and labels a cleared page kept but the new reading did not use.
void dropKeptList(QWidget& page);
// The line of a drive page's self-test buttons (desktop::SelfTestLine): each start button the
// drive offers, with the drive's estimate in its tooltip; while a test runs, its progress (its
// text "short self-test, 70% remaining") and "Abort test" instead.
struct SelfTestControls {
  QWidget* line = nullptr;  // null when the page has no self-test line
  QPushButton* shortTest = nullptr;
  QPushButton* extendedTest = nullptr;
  QPushButton* conveyanceTest = nullptr;
  QPushButton* abortTest = nullptr;
  QProgressBar* progress = nullptr;
};

// What the window connects on a drawn drive page.
struct DrivePageControls {
  QLabel* limitLine = nullptr;  // null when the page has no limit line
  SelfTestControls selfTests;
};

// Draws a drive's page (desktop::DrivePage, decided by desktop::PageBuilder) on the tab
// `tabIndex`: a page made by appendDrivePage, or one of the last refresh cleared by
// clearForRefresh, whose kept list and labels take this reading's rows and labels in place. The
// caption on the tab, the identity and temperature labels at their places, then in one column
// below them the health line, the page's lines, the limit line, the self-test line and the list.
DrivePageControls showPage(QTabWidget& pages, int tabIndex, const desktop::DrivePage& page);

// The limit line's rich text: the limit, "Change…" where the drive can keep a value of its own,
// the maker's figures and "Use 60 °C" where offered.
QString limitLineText(const desktop::LimitLine& line);

// The drive's self-tests and logs as rows (the section at the end of its list).
using desktop::driveLogRows;

// The page's temperature label (not an older, greyed one) in the colour of its temperature against
// the drive's own limit (temperatureColor): the tray and the history chart use the same.
void colourTemperature(QWidget& page, const TemperatureLimit& limit);

// The line with the drive's alarm temperature, across the page just above its list (or at the
// bottom of a page without one); the list gives up its height, so the labels above keep their
// places. `text` is the window's own rich text with its links (limitLineText).
QLabel* addLimitLine(QWidget& page, const QString& text);

// The drive's health verdict in one line at the top of the page's lines, just below its identity:
// the verdict in bold, in its colour (green, amber, red), the rest of the line plain; every
// reason in the line's tooltip.
QLabel* addHealthLine(QWidget& page, const desktop::HealthLine& health);
// A verdict's colour (green, amber, red) in a shade that reads as body text on `background`: the
// verdict line's, and the Drives page's.
QColor verdictTextColor(Verdict verdict, const QColor& background);

// The drive picture and the maker's badge. They belong to the window and are lent to the page on
// show, so deleting the drive pages at a refresh never deletes them.
class PagePictures {
 public:
  explicit PagePictures(QWidget& window);

  // Back onto the window, hidden: done before the drive pages are deleted.
  void park();
  // Onto the page, beneath the page's own widgets, as pictures drawn on the page itself: the
  // volume list covers them, a drive page leaves their place free.
  void placeOn(QWidget& page);
  // The maker's badge, and the site it opens; none (no badge, no link) for a null maker.
  void showMaker(const Maker* maker);

  QLabel* drivePicture() const { return drivePicture_; }
  QLabel* makerBadge() const { return makerBadge_; }
  // The maker's web address the badge opens, or empty when the page on show has no known maker.
  QString makerLink() const { return makerLink_; }

 private:
  QWidget& window_;
  QLabel* drivePicture_;
  QLabel* makerBadge_;
  QString makerLink_;
};

}  // namespace korvane
