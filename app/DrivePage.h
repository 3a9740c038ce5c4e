// One drive's page of the main window: the page itself, the identity labels and the attribute
// list the scan puts on it, and the two pictures (the drive and its maker's badge) that travel to
// whichever page is on show.
#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "Attributes.h"
#include "Health.h"
#include "Identify.h"
#include "Makers.h"
#include "Nvme.h"
#include "Scan.h"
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
// The page's caption and the model, size and geometry labels.
void showIdentity(QTabWidget& pages, int tabIndex, const decode::IdentifyData& identify);
// The attribute list along the bottom of the page and the temperature label, if there is one
// (returned, else null).
QLabel* showAttributes(QWidget& page, const decode::AttributeTable& table);
// A reading of an earlier refresh, and when it was taken ("14:05").
struct OldReading {
  const decode::AttributeTable* attributes = nullptr;  // none: nothing read this session
  QString time;
};
// A sleeping disk's page: `notice` in a line above the attribute list's place and, when there is
// one, the reading of the last refresh in which the disk was awake, greyed, its temperature
// captioned "Last reading, HH:MM".
void showAsleep(QWidget& page, const QString& notice, const OldReading& lastReading);
// A drive that could not be read whole: on a page with this scan's attributes, `notice` in a line
// above them; on one without, as a sleeping disk's page, in dark red, with the last reading.
void showNotRead(QWidget& page, const QString& notice, const OldReading& lastReading);
// An NVMe drive's page, built like an ATA disk's: the caption (its model), the model, size and
// serial labels, the health list along the bottom, the temperature label when one is known, and
// a line saying what could not be read (the health log without the helper's rights).
void showNvmeDrivePage(QTabWidget& pages, int tabIndex, const decode::NvmeDrive& drive);

// The rows of a drive's self-test and error-log section: a "SELF-TESTS" heading, the tests the
// drive offers with its own estimate of each, the test running or the last status and the
// self-test log (decode::selfTestRows), then for an ATA disk its error log (decode::errorLogRows).
// An NVMe drive's count of error information log entries is already a row of its health list.
std::vector<decode::ListRow> driveLogRows(const DriveLogs& logs);
// The line of a drive page's self-test buttons: each start button only where the drive offers its
// test, with the drive's estimate in its tooltip, and none while a test runs; then the test's
// progress (its text "short self-test, 70% remaining") and "Abort test" instead.
struct SelfTestControls {
  QWidget* line = nullptr;  // null when the drive offers no test and runs none
  QPushButton* shortTest = nullptr;
  QPushButton* extendedTest = nullptr;
  QPushButton* conveyanceTest = nullptr;
  QPushButton* abortTest = nullptr;
  QProgressBar* progress = nullptr;
};
// The drive's self-tests and logs on its page: driveLogRows at the end of the page's list (made
// when the page has none), and with `offerTests` the line of buttons just above the list.
SelfTestControls showDriveLogs(QWidget& page, const DriveLogs& logs, bool offerTests);

// The page's temperature label (not an older, greyed one) in the colour of its temperature against
// the drive's own limit (temperatureColor): the tray and the history chart use the same.
void colourTemperature(QWidget& page, const TemperatureLimit& limit);

// The line with the drive's alarm temperature, across the page just above its list (or at the
// bottom of a page without one); the list gives up its height, so the labels above keep their
// places. `text` is the window's own rich text with its links; the window keeps it up to date.
QLabel* addLimitLine(QWidget& page, const QString& text);

// The drive's health verdict in one line at the top of the page's lines, just below its identity:
// the verdict in bold, in its colour (green, amber, red), and its gravest reason; every reason in
// the line's tooltip. Not shown for a drive whose health could not be judged. `readAt` ("14:05"):
// the verdict is on a reading of that time, not this refresh's (a disk asleep since).
QLabel* addHealthLine(QWidget& page, const Assessment& assessment, const QString& readAt = {});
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
