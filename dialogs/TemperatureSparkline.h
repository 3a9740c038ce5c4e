// A drive's temperature over the last 24 hours as a small line (120 x 24 by default), for the
// drive page; breaks where nothing was recorded. With no point yet it says why in a line of small
// text ("recording since 14:05"), never an empty box. A click asks for the history window.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "HistoryStore.h"

class QPainter;

namespace korvane {

class TemperatureSparkline : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::int64_t kSpan = 24 * 3600;

  explicit TemperatureSparkline(QWidget* parent = nullptr);

  void setPoints(std::vector<history::Point> points, std::int64_t from, std::int64_t to);
  // The last 24 hours of `drive` up to `now`, read from the store.
  void showDrive(const history::HistoryStore& store, std::int64_t drive, std::int64_t now);
  // Samples further apart than this (seconds) have a gap between them.
  void setGapThreshold(std::int64_t seconds);
  // Said in the box while there is no point, and in the tooltip.
  void setEmptyText(const QString& text);
  QString emptyText() const { return emptyText_; }
  const std::vector<history::Point>& points() const { return points_; }

  QSize sizeHint() const override { return {120, 24}; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void updateToolTip();
  void paintEmptyText(QPainter& p) const;

  std::vector<history::Point> points_;
  std::int64_t from_ = 0;
  std::int64_t to_ = kSpan;
  std::int64_t gapThreshold_ = 150;
  QString emptyText_;
};

}  // namespace korvane
