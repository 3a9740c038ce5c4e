// The temperature history window: the chart of every drive's temperature over the last hour,
// day, week, month or year, read from the history store; with nothing to draw, the chart says so
// ("Nothing recorded yet", or nothing in the range). The main window makes it on first use
// and calls reload() after each refresh; it reads only while shown.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "HistoryStore.h"
#include "TemperatureLimits.h"

class QButtonGroup;
class QLabel;

namespace korvane {

class TemperatureChart;

enum class HistoryRange { hour, day, week, month, year };

class HistoryWindow : public QWidget {
  Q_OBJECT

 public:
  // `clock` answers the current time in UTC seconds.
  HistoryWindow(const history::HistoryStore& store, std::function<std::int64_t()> clock,
                QWidget* parent = nullptr);

  void setRange(HistoryRange range);
  HistoryRange range() const { return range_; }
  // Each drive's alarm temperature, where known. The chart draws the one of the drive in front,
  // or, with none in front, the one all shown drives share.
  void setLimitOf(
      std::function<std::optional<TemperatureLimit>(const history::DriveIdentity&)> limitOf);
  // The refresh period in seconds: samples more than 2.5 periods apart have a gap between them.
  void setRefreshPeriod(std::int64_t seconds);
  // Why the history is not being recorded (the recorder's error), or empty while it is; shown
  // above the chart, as a store that cannot record is.
  void setRecordingProblem(const QString& text);
  // Brings the drive's line to the front (from the drive page's sparkline).
  void showDrive(const history::DriveIdentity& drive);
  // Reads the store again if the window is shown; otherwise at the next show.
  void reload();

  TemperatureChart* chart() const { return chart_; }
  QButtonGroup* rangeButtons() const { return rangeButtons_; }
  QLabel* noticeLabel() const { return notice_; }

  // The length of a range in seconds.
  static std::int64_t seconds(HistoryRange range);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showNotice();

  const history::HistoryStore& store_;
  std::function<std::int64_t()> clock_;
  TemperatureChart* chart_;
  QButtonGroup* rangeButtons_;
  QLabel* notice_;
  HistoryRange range_ = HistoryRange::day;
  std::int64_t refreshPeriod_ = 60;
  std::optional<history::DriveIdentity> highlighted_;
  std::function<std::optional<TemperatureLimit>(const history::DriveIdentity&)> limitOf_;
  QString recordingProblem_;
};

}  // namespace korvane
