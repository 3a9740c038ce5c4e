/*
 * Draws one drive's recorded temperatures as a small line inside a framed box, and emits clicked
 * when a left click is released over it. setPoints or showDrive fill the points and the time
 * range; paintEvent scales them to the box, and updateToolTip summarises the same points as a
 * rounded minimum–maximum. Without points the box shows the empty text instead.
 */
#include "TemperatureSparkline.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace korvane {

TemperatureSparkline::TemperatureSparkline(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  updateToolTip();
}

void TemperatureSparkline::setPoints(std::vector<history::Point> points, std::int64_t from,
                                     std::int64_t to) {
  points_ = std::move(points);
  from_ = from;
  // Keeps the range at least one second wide so the x scale in paintEvent has a positive divisor,
  // e.g. from = to = 100 gives to_ = 101.
  to_ = std::max(to, from + 1);
  updateToolTip();
  update();
}

void TemperatureSparkline::showDrive(const history::HistoryStore& store, std::int64_t drive,
                                     std::int64_t now) {
  setPoints(store.query(drive, now - kSpan, now + 1), now - kSpan, now);
}

void TemperatureSparkline::setGapThreshold(std::int64_t seconds) {
  gapThreshold_ = std::max<std::int64_t>(1, seconds);
  update();
}

void TemperatureSparkline::setEmptyText(const QString& text) {
  emptyText_ = text;
  updateToolTip();
  update();
}

void TemperatureSparkline::updateToolTip() {
  if (points_.empty()) {
    // A set empty text gets its own line between the two fixed sentences.
    const QString why = emptyText_.isEmpty() ? QString() : emptyText_ + QLatin1Char('\n');
    setToolTip(
        tr("No temperature recorded in the last 24 hours.\n%1Click for the history.").arg(why));
    return;
  }
  // Uses each point's min and max, not its celsius, so the extremes inside a sample count.
  double low = points_.front().min, high = points_.front().max;
  for (const auto& p : points_) {
    low = std::min(low, p.min);
    high = std::max(high, p.max);
  }
  setToolTip(tr("Last 24 hours: %1–%2 °C\nClick for the history.")
                 .arg(std::round(low))
                 .arg(std::round(high)));
}

void TemperatureSparkline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette pal = palette();
  const QRectF r = QRectF(rect()).adjusted(1.5, 2.5, -1.5, -2.5);
  p.setPen(QPen(pal.color(QPalette::Mid), 0));
  p.setBrush(pal.color(QPalette::Base));
  const double dpr = devicePixelRatioF();
  // Moves a coordinate to the centre of a device pixel so the one-pixel frame is crisp: with dpr
  // 1.5, v = 3 gives (floor(4.5) + 0.5) / 1.5 = 3.
  const auto crisp = [dpr](double v) { return (std::floor(v * dpr) + 0.5) / dpr; };
  p.drawRect(QRectF(QPointF(crisp(0), crisp(0)), QPointF(crisp(width() - 1), crisp(height() - 1))));
  if (points_.empty()) {
    paintEmptyText(p);
    return;
  }
  double low = points_.front().min, high = points_.front().max;
  for (const auto& pt : points_) {
    low = std::min(low, pt.min);
    high = std::max(high, pt.max);
  }
  // A range under 4 °C is widened to 4 around its middle, e.g. 40–41 becomes 38.5–42.5, so small
  // wobbles are not stretched to full height.
  if (high - low < 4) {
    const double mid = (high + low) / 2;
    low = mid - 2;
    high = mid + 2;
  }
  const auto x = [&](double t) { return r.left() + (t - from_) * r.width() / double(to_ - from_); };
  const auto y = [&](double c) { return r.bottom() - (c - low) * r.height() / (high - low); };
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(pal.color(QPalette::Highlight), 1.2));
  QPolygonF line;
  // A run of one sample is drawn as a dot.
  const auto flush = [&] {
    if (line.size() == 1) p.drawPoint(line.front());
    if (line.size() > 1) p.drawPolyline(line);
    line.clear();
  };
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const auto& pt = points_[i];
    if (i > 0) {
      const auto& prev = points_[i - 1];
      // Measured from the end of the previous sample: prev at 0 with span 60, next at 300,
      // threshold 150 gives 240 > 150, so the line breaks.
      if (pt.time - (prev.time + prev.span) > gapThreshold_) flush();
    }
    line << QPointF(x(pt.time + pt.span / 2.0), y(pt.celsius));
  }
  flush();
}

// The empty text in a font small enough for the box, shortened only if even that is too wide.
void TemperatureSparkline::paintEmptyText(QPainter& p) const {
  if (emptyText_.isEmpty()) return;
  const QRectF box = QRectF(rect()).adjusted(4, 1, -4, -1);
  QFont small = font();
  const auto shrink = [&small](double factor) {
    if (small.pointSizeF() > 0)
      small.setPointSizeF(std::max(6.0, small.pointSizeF() * factor));
    else
      small.setPixelSize(std::max(8, int(small.pixelSize() * factor)));
  };
  shrink(0.85);
  const double wide = QFontMetricsF(small).horizontalAdvance(emptyText_);
  // Scales by box width over text width, floored at 6 pt or 8 px; elision only cuts what those
  // floors still leave too wide.
  if (wide > box.width()) shrink(box.width() / wide);
  const QFontMetricsF fm(small);
  p.setFont(small);
  p.setPen(palette().color(QPalette::PlaceholderText));
  p.drawText(box, Qt::AlignCenter, fm.elidedText(emptyText_, Qt::ElideRight, box.width()));
}

void TemperatureSparkline::mouseReleaseEvent(QMouseEvent* event) {
  // Only a release inside the widget counts, so dragging off cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

}  // namespace korvane
