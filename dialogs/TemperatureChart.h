// A chart of drive temperatures over time, painted by itself (no chart library is loaded for a
// window that opens rarely). One line per drive; hours with a band from their minimum to their
// maximum; a legend with each drive's minimum and maximum in the shown range; the alarm
// temperature of the drive in front as a horizontal line, labelled in the margin right of the plot
// where no line or other label can be under it; hatched stretches where nothing was
// recorded (the program was not running: the whole height; one drive asleep or gone: a strip in its
// colour along the bottom); the time and each drive's value under the mouse pointer; a line of text
// in the plot when there is no data at all. Lines of one device pixel are placed on device pixels,
// so the chart is crisp at any scale factor.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "HistoryStore.h"
#include "TemperatureLimits.h"

namespace korvane {

struct ChartSeries {
  QString label;
  QColor color;
  std::vector<history::Point> points;  // oldest first
};

class TemperatureChart : public QWidget {
  Q_OBJECT

 public:
  struct LegendEntry {
    QString label;
    std::optional<double> min;  // nothing: no data in the range
    std::optional<double> max;
  };
  // Where a legend entry is painted: its swatch starts at `topLeft`, its text is in the bold font
  // for the drive in front.
  struct LegendItem {
    QString text;
    QPointF topLeft;
    bool bold = false;
  };
  // What lies under a point of the chart.
  struct Hover {
    std::int64_t time = 0;
    std::vector<std::optional<double>> values;  // per series; nothing where it has no data
  };

  explicit TemperatureChart(QWidget* parent = nullptr);

  void setSeries(std::vector<ChartSeries> series, std::int64_t from, std::int64_t to);
  // The time up to which data could exist; later parts of the range are not hatched.
  void setNow(std::int64_t now);
  void setAlarmTemperature(std::optional<int> celsius);
  // The alarm temperature and its source: the line, and behind the lines the bands where the
  // drive in front would be warm and hot, in the page's and the tray's colours (temperatureColor).
  void setAlarmLimit(std::optional<TemperatureLimit> limit);
  // Samples further apart than this (seconds) have a gap between them.
  void setGapThreshold(std::int64_t seconds);
  // For long ranges: points in the same bucket of this many seconds (a day for a year) are drawn
  // as one, their mean with a band to their extremes; 0 for none.
  void setBucketSeconds(std::int64_t seconds);
  // The series drawn over the others, thicker; -1 for none.
  void setHighlighted(int index);
  // Said in the plot while there is no series ("Nothing recorded yet").
  void setEmptyText(const QString& text);

  const std::vector<ChartSeries>& series() const { return series_; }
  std::optional<int> alarmTemperature() const { return alarm_; }
  // The colour a temperature is shown in: the one the drive page and the tray give it against the
  // same limit (temperatureColor); the hot colour, the alarm line's, with no limit.
  QColor temperatureColour(int celsius) const;
  std::int64_t gapThreshold() const { return gapThreshold_; }
  int highlighted() const { return highlighted_; }
  std::int64_t from() const { return from_; }
  std::int64_t to() const { return to_; }
  const std::vector<LegendEntry>& legend() const { return legend_; }
  // The legend as it is painted, entry by entry.
  std::vector<LegendItem> legendItems() const;
  // Where the alarm line's label is painted; empty when there is no line.
  QRectF alarmLabelRect() const;
  QString emptyText() const { return emptyText_; }
  // Where the empty text is painted; empty while there are series or no text.
  QRectF emptyTextRect() const;
  std::optional<Hover> hoverAt(QPointF position) const;
  // The text shown for the mouse pointer's place; empty when it is outside the plot.
  QString hoverText() const { return hoverText_; }
  QRectF plotRect() const { return plot_; }
  double xForTime(double time) const;
  double yForCelsius(double celsius) const;

  QSize sizeHint() const override { return {720, 360}; }
  QSize minimumSizeHint() const override { return {320, 200}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A stretch of one series without gaps: indices [first, last] of its points.
  struct run {
    std::size_t first;
    std::size_t last;
  };
  // Where a legend entry stands: its row and its left edge.
  struct LegendPlace {
    QString text;
    double x;
    int row;
    bool bold;
  };
  // What every step of a paint shares.
  struct Paint;
  using Stretches = std::vector<std::pair<double, double>>;  // [start, end) in seconds
  void rebuild();
  std::vector<LegendEntry> computeLegend() const;
  void layOut();  // the plot's rectangle from the size, the font and the legend
  std::vector<run> runsOf(const ChartSeries& s) const;
  // The one legend layout, for the height it takes and for painting it.
  std::vector<LegendPlace> legendLayout() const;
  int legendHeight() const;
  void paintLegend(Paint& paint) const;
  void paintAxes(Paint& paint) const;
  void paintGaps(Paint& paint) const;
  void hatchGaps(Paint& paint, const Stretches& have, double top, double bottom,
                 const QColor& color, double spacing, const Stretches* within) const;
  void paintAlarmLine(Paint& paint) const;
  void paintAlarmLabel(Paint& paint) const;
  void paintEmptyText(Paint& paint) const;
  QStringList alarmLabelLines() const;
  double alarmMarginWidth() const;
  void paintHeatBands(Paint& paint) const;
  struct Vertex;
  std::vector<Vertex> verticesOf(const ChartSeries& s, const run& r, const Paint& paint) const;
  void paintSeries(Paint& paint, std::size_t index) const;
  void paintPointer(Paint& paint) const;
  QString formatHover(const Hover& hover) const;

  std::vector<ChartSeries> series_;
  std::vector<std::vector<run>> runs_;
  std::int64_t from_ = 0;
  std::int64_t to_ = 3600;
  std::optional<std::int64_t> now_;
  std::optional<int> alarm_;
  std::optional<TemperatureLimit> heatLimit_;  // the bands' limit, with its source
  std::int64_t gapThreshold_ = 150;
  int highlighted_ = -1;
  std::int64_t bucket_ = 0;
  double yLow_ = 20;
  double yHigh_ = 60;
  double yStep_ = 10;
  std::vector<LegendEntry> legend_;
  QRectF plot_;
  std::optional<QPointF> mouse_;
  QString hoverText_;
  QString emptyText_;
};

}  // namespace korvane
