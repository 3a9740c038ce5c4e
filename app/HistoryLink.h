// The main window's side of the temperature history: hands each refresh's temperatures to the
// recorder, puts a 24-hour sparkline on each drive page, opens the history window (built on first
// use) and says, once per session, when the history cannot be recorded.
//
// The recorder writes on its own thread and calls back from there; the call is passed on to this
// object's thread, where the window and the sparklines read the file through a connection of
// their own, opened again after each write (so a file set aside and started anew is followed).
// Nothing is read while nothing is on show.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "HistoryStore.h"
#include "Scan.h"

class QTabWidget;
class QWidget;

namespace korvane {

namespace history {
class HistoryRecorder;
}
class HistoryWindow;
namespace desktop {
class OptionsModel;
}
class TemperatureSparkline;

class HistoryLink : public QObject {
  Q_OBJECT

 public:
  // `window` parents the history window; `options` gives the refresh period and whether to
  // record; `clock` answers UTC seconds. All must outlive this object.
  HistoryLink(history::HistoryRecorder& recorder, QWidget& window,
              const desktop::OptionsModel& options, std::function<std::int64_t()> clock);
  ~HistoryLink() override;

  // After a scan: queues its samples, when the option says to keep the history and there are
  // any.
  void record(const ScanResult& scan);
  // A sparkline on the page of each drive of the scan whose temperature is recorded (an ATA disk
  // or an NVMe drive that reported one and can be told from another); the scan's pages, one per
  // ATA device and then one per NVMe drive, start at tab `firstPage`. Each reads its day when it
  // is first shown; one with no point yet says since when its drive is recorded (the first
  // refresh of this session that recorded it).
  void addSparklines(QTabWidget& pages, int firstPage, const ScanResult& scan);
  // Each drive's alarm temperature, for the chart's line (the window's; see MainWindow::limitOf).
  void setLimitOf(std::function<std::optional<TemperatureLimit>(const history::DriveIdentity&)> f) {
    limitOf_ = std::move(f);
  }
  // The limits changed: an open chart draws its line anew.
  void limitsChanged();
  // Shows the history window, built the first time, with `drive`'s line in front if given.
  void showWindow(const std::optional<history::DriveIdentity>& drive = std::nullopt);

  HistoryWindow* window() const;
  // The sparkline on `page`, or null.
  TemperatureSparkline* sparklineOn(const QWidget* page) const;
  const history::HistoryStore& reader();

  // Where a drive page's sparkline stands: on an ATA disk's page right of the geometry lines,
  // above the list; on an NVMe drive's page, whose serial number line is wider, right of its
  // size, between the model and the temperature.
  static constexpr int kSparklineLeft = 292;
  static constexpr int kSparklineTop = 112;
  static constexpr QPoint kNvmeSparklinePlace{292, 52};

 signals:
  // The history cannot be recorded: the reason, once per session; an empty text when recording
  // works again.
  void problemChanged(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void written();  // on this object's thread, after the writer wrote a refresh
  void fill(TemperatureSparkline& sparkline, const history::DriveIdentity& drive);
  void addSparkline(QWidget& page, QPoint place, const history::DriveIdentity& drive);
  // What a sparkline with no point says: since when its drive is recorded, or that it is not.
  QString emptyTextFor(const history::DriveIdentity& drive) const;
  void applyOptions();

  history::HistoryRecorder& recorder_;
  QWidget& parent_;
  const desktop::OptionsModel& options_;
  std::function<std::int64_t()> clock_;
  std::function<std::optional<TemperatureLimit>(const history::DriveIdentity&)> limitOf_;
  history::HistoryStore reader_;
  bool readerStale_ = true;
  QPointer<HistoryWindow> window_;
  std::vector<std::pair<QPointer<TemperatureSparkline>, history::DriveIdentity>> sparklines_;
  // When each drive was first recorded in this session (UTC seconds).
  std::map<history::DriveIdentity, std::int64_t> recordedSince_;
  bool problemShown_ = false;
};

}  // namespace korvane
