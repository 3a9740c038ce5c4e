#include "TemperatureChart.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace korvane {
namespace {

constexpr double kMargin = 8;
constexpr double kStripHeight = 4;  // one drive's gap strip along the bottom

double center(const history::Point& p) {
  return static_cast<double>(p.time) + p.span / 2.0;
}

QString degrees(double value) {
  const double rounded = std::round(value * 10) / 10;
  return QString::number(rounded, 'f', rounded == std::round(rounded) ? 0 : 1);
}

// A coordinate moved onto the middle of a device pixel, for crisp lines one device pixel wide.
double crisp(double v, double dpr) {
  return (std::floor(v * dpr) + 0.5) / dpr;
}

struct Tick {
  std::int64_t time;
  QString label;
};

// The time axis: ticks and labels in local time, chosen by the length of the range.
std::vector<Tick> timeTicks(std::int64_t from, std::int64_t to) {
  std::vector<Tick> ticks;
  const std::int64_t span = to - from;
  const auto local = [](std::int64_t t) { return QDateTime::fromSecsSinceEpoch(t); };
  if (span > 45 * 86400) {
    QDate month = local(from).date();
    month = QDate(month.year(), month.month(), 1).addMonths(1);
    for (; month.startOfDay().toSecsSinceEpoch() < to; month = month.addMonths(1)) {
      const std::int64_t t = month.startOfDay().toSecsSinceEpoch();
      ticks.push_back({t, month.month() == 1 ? month.toString(QStringLiteral("MMM yyyy"))
                                             : month.toString(QStringLiteral("MMM"))});
    }
    return ticks;
  }
  std::int64_t step = 600;
  if (span > 10 * 86400)
    step = 5 * 86400;
  else if (span > 2 * 86400)
    step = 86400;
  else if (span > 3 * 3600)
    step = 3 * 3600;
  const std::int64_t offset = local(from).offsetFromUtc();
  std::int64_t t = ((from + offset + step - 1) / step) * step - offset;
  for (; t < to; t += step) {
    const QDateTime when = local(t);
    QString label;
    if (step >= 5 * 86400)
      label = when.toString(QStringLiteral("d MMM"));
    else if (step >= 86400 || when.time() == QTime(0, 0))
      label = when.toString(QStringLiteral("ddd d"));
    else
      label = when.toString(QStringLiteral("HH:mm"));
    ticks.push_back({t, label});
  }
  return ticks;
}

// Diagonal hatching over `rect`, lines one device pixel wide.
void hatch(QPainter& p, const QRectF& rect, const QColor& color, double spacing) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  p.save();
  p.setClipRect(rect, Qt::IntersectClip);
  p.setPen(QPen(color, 0));
  const double h = rect.height();
  const double start = std::floor((rect.left() - h) / spacing) * spacing;
  for (double x = start; x < rect.right(); x += spacing)
    p.drawLine(QPointF(x, rect.bottom()), QPointF(x + h, rect.top()));
  p.restore();
}

}  // namespace

TemperatureChart::TemperatureChart(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TemperatureChart::setSeries(std::vector<ChartSeries> series, std::int64_t from,
                                 std::int64_t to) {
  series_ = std::move(series);
  from_ = from;
  to_ = std::max(to, from + 1);
  rebuild();
}

void TemperatureChart::setNow(std::int64_t now) {
  now_ = now;
  update();
}

void TemperatureChart::setAlarmTemperature(std::optional<int> celsius) {
  alarm_ = celsius;
  heatLimit_.reset();
  rebuild();
}

void TemperatureChart::setAlarmLimit(std::optional<TemperatureLimit> limit) {
  heatLimit_ = limit;
  alarm_ = limit ? std::optional<int>(limit->celsius) : std::nullopt;
  rebuild();
}

QColor TemperatureChart::temperatureColour(int celsius) const {
  const decode::Rgb colour =
      heatLimit_ ? temperatureColor(celsius, *heatLimit_) : decode::heatColor(decode::Heat::Hot);
  return QColor(colour.r, colour.g, colour.b);
}

void TemperatureChart::setGapThreshold(std::int64_t seconds) {
  gapThreshold_ = std::max<std::int64_t>(1, seconds);
  rebuild();
}

void TemperatureChart::setBucketSeconds(std::int64_t seconds) {
  bucket_ = std::max<std::int64_t>(0, seconds);
  update();
}

void TemperatureChart::setHighlighted(int index) {
  highlighted_ = index;
  layOut();  // the entry in front is bold, and wider
  update();
}

void TemperatureChart::setEmptyText(const QString& text) {
  emptyText_ = text;
  update();
}

std::vector<TemperatureChart::run> TemperatureChart::runsOf(const ChartSeries& s) const {
  std::vector<run> runs;
  for (std::size_t i = 0; i < s.points.size(); ++i) {
    if (!runs.empty()) {
      const history::Point& prev = s.points[i - 1];
      const history::Point& next = s.points[i];
      // Hours follow each other without a hole; samples may be up to the threshold apart.
      const std::int64_t allowed =
          prev.span > 0 ? std::max<std::int64_t>(0, gapThreshold_ - prev.span) : gapThreshold_;
      if (next.time - (prev.time + prev.span) <= allowed) {
        runs.back().last = i;
        continue;
      }
    }
    runs.push_back({i, i});
  }
  return runs;
}

void TemperatureChart::rebuild() {
  runs_.clear();
  double low = 1e9, high = -1e9;
  for (const ChartSeries& s : series_) {
    runs_.push_back(runsOf(s));
    for (const history::Point& p : s.points) {
      if (p.time + p.span < from_ || p.time >= to_) continue;
      low = std::min(low, p.min);
      high = std::max(high, p.max);
    }
  }
  if (alarm_) {
    low = std::min(low, double(*alarm_));
    high = std::max(high, double(*alarm_));
  }
  if (low > high) {
    low = 20;
    high = 60;
  }
  yStep_ = (high - low) > 40 ? 10 : 5;
  yLow_ = std::floor((low - 2) / yStep_) * yStep_;
  yHigh_ = std::ceil((high + 2) / yStep_) * yStep_;
  legend_ = computeLegend();
  layOut();
  if (mouse_) {
    const auto hover = hoverAt(*mouse_);
    hoverText_ = hover ? formatHover(*hover) : QString();
  }
  update();
}

std::vector<TemperatureChart::LegendEntry> TemperatureChart::computeLegend() const {
  std::vector<LegendEntry> entries;
  for (const ChartSeries& s : series_) {
    LegendEntry e{s.label, std::nullopt, std::nullopt};
    for (const history::Point& p : s.points) {
      if (p.time + p.span <= from_ || p.time >= to_) continue;
      e.min = e.min ? std::min(*e.min, p.min) : p.min;
      e.max = e.max ? std::max(*e.max, p.max) : p.max;
    }
    entries.push_back(e);
  }
  return entries;
}

namespace {
QString legendText(const TemperatureChart::LegendEntry& e) {
  if (!e.min) return e.label + QStringLiteral("  no data");
  return e.label + QStringLiteral("  %1–%2 °C").arg(degrees(*e.min), degrees(*e.max));
}
}  // namespace

std::vector<TemperatureChart::LegendPlace> TemperatureChart::legendLayout() const {
  QFont boldFont = font();
  boldFont.setBold(true);
  const QFontMetricsF fm(font());
  const QFontMetricsF boldFm(boldFont);
  std::vector<LegendPlace> places;
  double x = kMargin;
  int row = 0;
  for (std::size_t i = 0; i < legend().size(); ++i) {
    QString text = legendText(legend()[i]);
    // Each entry measured in the font it is painted in: the one in front is bold.
    const bool bold = int(i) == highlighted_;
    const double w = 22 + (bold ? boldFm : fm).horizontalAdvance(text) + 16;
    if (x + w > width() - kMargin && x > kMargin) {
      ++row;
      x = kMargin;
    }
    places.push_back({std::move(text), x, row, bold});
    x += w;
  }
  return places;
}

std::vector<TemperatureChart::LegendItem> TemperatureChart::legendItems() const {
  const QFontMetricsF fm(font());
  std::vector<LegendItem> items;
  for (LegendPlace& place : legendLayout())
    items.push_back({std::move(place.text),
                     QPointF(place.x, kMargin + place.row * (fm.height() + 4)), place.bold});
  return items;
}

int TemperatureChart::legendHeight() const {
  const QFontMetricsF fm(font());
  const auto places = legendLayout();
  const double rows = series_.empty() || places.empty() ? 0 : places.back().row + 1;
  return static_cast<int>(std::ceil(rows * (fm.height() + 4) + kMargin));
}

void TemperatureChart::layOut() {
  const QFontMetricsF fm(font());
  const double left = kMargin + fm.horizontalAdvance(QStringLiteral("100 °C")) + 6;
  const double top = legendHeight() + fm.height() / 2;
  const double bottom = height() - fm.height() - kMargin - 2;
  // The alarm line's label stands right of the plot, so no drive's line is ever under it.
  const double right = width() - kMargin - (alarm_ ? alarmMarginWidth() : 4);
  plot_ = QRectF(QPointF(left, top), QPointF(right, bottom));
}

QStringList TemperatureChart::alarmLabelLines() const {
  if (!alarm_) return {};
  return {tr("Alarm"), QStringLiteral("%1 °C").arg(*alarm_)};
}

// The label's width and the gap before it.
double TemperatureChart::alarmMarginWidth() const {
  const QFontMetricsF fm(font());
  double widest = 0;
  for (const QString& line : alarmLabelLines())
    widest = std::max(widest, fm.horizontalAdvance(line));
  return std::ceil(widest) + 6;
}

QRectF TemperatureChart::alarmLabelRect() const {
  if (!alarm_) return {};
  const QFontMetricsF fm(font());
  const QStringList lines = alarmLabelLines();
  const QSizeF size(alarmMarginWidth() - 6, lines.size() * fm.height());
  // Beside its line, but never above the plot's top or below its bottom, where the legend and
  // the times are.
  const double top = std::clamp(yForCelsius(*alarm_) - size.height() / 2, plot_.top(),
                                std::max(plot_.top(), plot_.bottom() - size.height()));
  return QRectF(QPointF(plot_.right() + 6, top), size);
}

QRectF TemperatureChart::emptyTextRect() const {
  if (!series_.empty() || emptyText_.isEmpty()) return {};
  const QFontMetricsF fm(font());
  const QSizeF size(fm.horizontalAdvance(emptyText_) + 24, fm.height() + 12);
  return QRectF(plot_.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

double TemperatureChart::xForTime(double time) const {
  const QRectF& plot = plot_;
  return plot.left() + (time - from_) * plot.width() / double(to_ - from_);
}

double TemperatureChart::yForCelsius(double celsius) const {
  const QRectF& plot = plot_;
  return plot.bottom() - (celsius - yLow_) * plot.height() / (yHigh_ - yLow_);
}

std::optional<TemperatureChart::Hover> TemperatureChart::hoverAt(QPointF position) const {
  const QRectF& plot = plot_;
  if (!plot.contains(position) || plot.width() <= 0) return std::nullopt;
  const double t = from_ + (position.x() - plot.left()) * double(to_ - from_) / plot.width();
  const double pixel = double(to_ - from_) / plot.width();
  Hover hover;
  hover.time = static_cast<std::int64_t>(std::llround(t));
  for (const ChartSeries& s : series_) {
    std::optional<double> value;
    const auto it =
        std::lower_bound(s.points.begin(), s.points.end(), t,
                         [](const history::Point& p, double v) { return center(p) < v; });
    const history::Point* best = nullptr;
    for (auto c : {it, it == s.points.begin() ? s.points.end() : std::prev(it)}) {
      if (c == s.points.end()) continue;
      if (!best || std::abs(center(*c) - t) < std::abs(center(*best) - t)) best = &*c;
    }
    if (best) {
      const double reach = std::max({gapThreshold_ / 2.0, best->span / 2.0, 2 * pixel});
      if (std::abs(center(*best) - t) <= reach) value = best->celsius;
    }
    hover.values.push_back(value);
  }
  return hover;
}

QString TemperatureChart::formatHover(const Hover& hover) const {
  QStringList lines;
  const QString format = (to_ - from_) > 2 * 86400 ? QStringLiteral("ddd d MMM yyyy HH:mm")
                                                   : QStringLiteral("ddd d MMM HH:mm");
  lines << QDateTime::fromSecsSinceEpoch(hover.time).toString(format);
  for (std::size_t i = 0; i < series_.size(); ++i)
    lines << series_[i].label + QStringLiteral(": ") +
                 (hover.values[i] ? degrees(*hover.values[i]) + QStringLiteral(" °C")
                                  : QStringLiteral("–"));
  return lines.join(QLatin1Char('\n'));
}

void TemperatureChart::mouseMoveEvent(QMouseEvent* event) {
  mouse_ = event->position();
  const auto hover = hoverAt(*mouse_);
  hoverText_ = hover ? formatHover(*hover) : QString();
  update();
}

void TemperatureChart::leaveEvent(QEvent*) {
  mouse_.reset();
  hoverText_.clear();
  update();
}

void TemperatureChart::resizeEvent(QResizeEvent*) {
  update();
}

struct TemperatureChart::Paint {
  QPainter& p;
  double dpr;
  QPalette palette;
  QFontMetricsF fm;
  QRectF plot;
  QColor text;
};

void TemperatureChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Paint paint{p, devicePixelRatioF(), palette(), QFontMetricsF(font()), {}, {}};
  p.fillRect(rect(), paint.palette.color(QPalette::Base));
  layOut();
  paint.plot = plot_;
  if (paint.plot.width() < 10 || paint.plot.height() < 10) return;
  paint.text = paint.palette.color(QPalette::Text);

  paintLegend(paint);
  paintAxes(paint);
  paintAlarmLabel(paint);
  p.save();
  p.setClipRect(paint.plot);
  paintHeatBands(paint);
  if (!series_.empty()) paintGaps(paint);  // with no drive at all there is nothing to tell apart
  paintAlarmLine(paint);
  // The drives: the highlighted one last, on top.
  p.setRenderHint(QPainter::Antialiasing, true);
  for (std::size_t i = 0; i < series_.size(); ++i)
    if (int(i) != highlighted_) paintSeries(paint, i);
  if (highlighted_ >= 0 && highlighted_ < int(series_.size()))
    paintSeries(paint, std::size_t(highlighted_));
  p.restore();
  paintEmptyText(paint);
  paintPointer(paint);
}

void TemperatureChart::paintLegend(Paint& paint) const {
  QPainter& p = paint.p;
  const auto items = legendItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double x = items[i].topLeft.x();
    const double y = items[i].topLeft.y();
    const double mid = y + paint.fm.height() / 2;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(series_[i].color, int(i) == highlighted_ ? 3 : 2));
    p.drawLine(QPointF(x, mid), QPointF(x + 16, mid));
    p.setPen(paint.text);
    QFont f = font();
    f.setBold(items[i].bold);
    p.setFont(f);
    p.drawText(QPointF(x + 22, y + paint.fm.ascent()), items[i].text);
    p.setFont(font());
  }
}

// The degrees along the left with their grid lines, the times along the bottom, the frame.
void TemperatureChart::paintAxes(Paint& paint) const {
  QPainter& p = paint.p;
  const QRectF& plot = paint.plot;
  QColor grid = paint.text;
  grid.setAlpha(40);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (double c = yLow_; c <= yHigh_ + 1e-9; c += yStep_) {
    const double y = crisp(yForCelsius(c), paint.dpr);
    p.setPen(QPen(grid, 0));
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    p.setPen(paint.text);
    const QString label = degrees(c) + QStringLiteral(" °C");
    p.drawText(
        QPointF(plot.left() - 6 - paint.fm.horizontalAdvance(label), y + paint.fm.ascent() / 2 - 1),
        label);
  }
  double lastLabelRight = -1e9;
  for (const Tick& tick : timeTicks(from_, to_)) {
    const double x = crisp(xForTime(double(tick.time)), paint.dpr);
    p.setPen(QPen(grid, 0));
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    const double w = paint.fm.horizontalAdvance(tick.label);
    const double left = std::clamp(x - w / 2, 0.0, width() - w);
    if (left < lastLabelRight + 6) continue;
    p.setPen(paint.text);
    p.drawText(QPointF(left, plot.bottom() + 4 + paint.fm.ascent()), tick.label);
    lastLabelRight = left + w;
  }
  p.setPen(QPen(paint.palette.color(QPalette::Mid), 0));
  p.drawRect(QRectF(QPointF(crisp(plot.left(), paint.dpr), crisp(plot.top(), paint.dpr)),
                    QPointF(crisp(plot.right(), paint.dpr), crisp(plot.bottom(), paint.dpr))));
}

// Hatches the stretches of [from, now) between `top` and `bottom` that `have` leaves out for
// longer than the gap threshold; within `within` only, when given.
void TemperatureChart::hatchGaps(Paint& paint, const Stretches& have, double top, double bottom,
                                 const QColor& color, double spacing,
                                 const Stretches* within) const {
  const double end = now_ ? std::min<double>(double(to_), double(*now_)) : double(to_);
  double cursor = double(from_);
  const auto gapAt = [&](double a, double b) {
    if (b - a <= gapThreshold_) return;
    const auto draw = [&](double x0, double x1) {
      if (x1 <= x0) return;
      hatch(paint.p, QRectF(QPointF(xForTime(x0), top), QPointF(xForTime(x1), bottom)), color,
            spacing);
    };
    if (!within) return draw(a, b);
    for (const auto& w : *within) draw(std::max(a, w.first), std::min(b, w.second));
  };
  for (const auto& h : have) {
    if (h.first > cursor) gapAt(cursor, std::min(h.first, end));
    cursor = std::max(cursor, h.second);
  }
  if (end > cursor) gapAt(cursor, end);
}

// Where nothing was recorded (the complement of all drives' runs, up to now) across the whole
// height; one drive without data while others have some, a strip in its colour along the bottom.
void TemperatureChart::paintGaps(Paint& paint) const {
  const auto stretchesOf = [&](std::size_t i) {
    Stretches have;
    for (const run& r : runs_[i])
      have.push_back({double(series_[i].points[r.first].time),
                      double(series_[i].points[r.last].time + series_[i].points[r.last].span)});
    return have;
  };
  Stretches covered;
  for (std::size_t i = 0; i < series_.size(); ++i)
    for (const auto& stretch : stretchesOf(i)) covered.push_back(stretch);
  std::sort(covered.begin(), covered.end());
  Stretches merged;
  for (const auto& c : covered) {
    if (!merged.empty() && c.first <= merged.back().second + gapThreshold_)
      merged.back().second = std::max(merged.back().second, c.second);
    else
      merged.push_back(c);
  }
  QColor hatchColor = paint.text;
  hatchColor.setAlpha(70);
  paint.p.setRenderHint(QPainter::Antialiasing, true);
  hatchGaps(paint, merged, paint.plot.top(), paint.plot.bottom(), hatchColor, 7, nullptr);
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const double bottom = paint.plot.bottom() - i * kStripHeight;
    hatchGaps(paint, stretchesOf(i), bottom - kStripHeight, bottom, series_[i].color, 4, &merged);
  }
}

// The alarm temperature of the drive in front.
void TemperatureChart::paintAlarmLine(Paint& paint) const {
  if (!alarm_) return;
  QPainter& p = paint.p;
  const double y = crisp(yForCelsius(*alarm_), paint.dpr);
  p.setRenderHint(QPainter::Antialiasing, false);
  const decode::Rgb red = decode::heatColor(decode::Heat::Hot);  // the colour of a drive too hot
  const QColor hot(red.r, red.g, red.b);
  QPen pen(hot, 0, Qt::DashLine);
  p.setPen(pen);
  p.drawLine(QPointF(paint.plot.left(), y), QPointF(paint.plot.right(), y));
}

// The alarm line's label, in the margin right of the plot.
void TemperatureChart::paintAlarmLabel(Paint& paint) const {
  if (!alarm_) return;
  QPainter& p = paint.p;
  const QRectF r = alarmLabelRect();
  const decode::Rgb red = decode::heatColor(decode::Heat::Hot);
  p.setPen(QColor(red.r, red.g, red.b));
  const QStringList lines = alarmLabelLines();
  for (int k = 0; k < lines.size(); ++k)
    p.drawText(QPointF(r.left(), r.top() + k * paint.fm.height() + paint.fm.ascent()), lines[k]);
}

// With no series: the empty text in the middle of the plot.
void TemperatureChart::paintEmptyText(Paint& paint) const {
  const QRectF r = emptyTextRect();
  if (r.isEmpty()) return;
  QPainter& p = paint.p;
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(paint.palette.color(QPalette::Base));
  p.drawRoundedRect(r, 4, 4);
  p.setPen(paint.palette.color(QPalette::PlaceholderText));
  p.drawText(r, Qt::AlignCenter, emptyText_);
}

// Behind the lines, faintly: the degrees at which the drive in front is warm, and hot.
void TemperatureChart::paintHeatBands(Paint& paint) const {
  if (!heatLimit_) return;
  const int low = int(std::floor(yLow_)), high = int(std::ceil(yHigh_));
  for (int c = low; c < high;) {
    const Heat heat = heatOf(c, *heatLimit_);
    int end = c + 1;
    while (end < high && heatOf(end, *heatLimit_) == heat) ++end;
    if (heat != Heat::Cool) {
      QColor tint = temperatureColour(c);
      tint.setAlpha(heat == Heat::Hot ? 40 : 28);
      paint.p.fillRect(QRectF(QPointF(paint.plot.left(), yForCelsius(end)),
                              QPointF(paint.plot.right(), yForCelsius(c))),
                       tint);
    }
    c = end;
  }
}

// Points closer than a device pixel (or in the same bucket, for long ranges) drawn as one: their
// mean, and their lowest and highest value.
struct TemperatureChart::Vertex {
  double key, x, mean, min, max;
  int n;
  bool hours;
};

std::vector<TemperatureChart::Vertex> TemperatureChart::verticesOf(const ChartSeries& s,
                                                                   const run& r,
                                                                   const Paint& paint) const {
  const double pixel = 1.0 / paint.dpr;
  const double pixelTime = double(to_ - from_) / paint.plot.width() / paint.dpr;
  const bool bucketed = bucket_ > 0 && bucket_ > pixelTime;
  std::vector<Vertex> vs;
  for (std::size_t k = r.first; k <= r.last; ++k) {
    const history::Point& pt = s.points[k];
    const double c = center(pt);
    double x = xForTime(c);
    if (x < paint.plot.left() - 50 || x > paint.plot.right() + 50) continue;
    const double key = bucketed ? std::floor(c / bucket_) : std::floor(x / pixel);
    if (bucketed) x = xForTime(key * bucket_ + bucket_ / 2.0);
    if (!vs.empty() && vs.back().key == key) {
      Vertex& v = vs.back();
      v.mean = (v.mean * v.n + pt.celsius) / (v.n + 1);
      v.min = std::min(v.min, pt.min);
      v.max = std::max(v.max, pt.max);
      ++v.n;
    } else {
      vs.push_back({key, x, pt.celsius, pt.min, pt.max, 1, pt.span > 0});
    }
  }
  return vs;
}

void TemperatureChart::paintSeries(Paint& paint, std::size_t i) const {
  QPainter& p = paint.p;
  const ChartSeries& s = series_[i];
  const bool dim = highlighted_ >= 0 && int(i) != highlighted_;
  QColor color = s.color;
  if (dim) color.setAlpha(110);
  for (const run& r : runs_[i]) {
    const std::vector<Vertex> vs = verticesOf(s, r, paint);
    if (vs.empty()) continue;
    // Hours: a band from their minimum to their maximum. Samples drawn as one: a stroke from the
    // lowest to the highest, so a short peak is never averaged away.
    if (std::any_of(vs.begin(), vs.end(), [](const Vertex& v) { return v.hours; })) {
      QPolygonF band;
      for (const Vertex& v : vs) band << QPointF(v.x, yForCelsius(v.max));
      for (auto it = vs.rbegin(); it != vs.rend(); ++it)
        band << QPointF(it->x, yForCelsius(it->min));
      QColor fill = s.color;
      fill.setAlpha(dim ? 25 : 55);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawPolygon(band);
      p.setBrush(Qt::NoBrush);
    }
    QVector<QLineF> strokes;
    for (const Vertex& v : vs)
      if (!v.hours && v.n > 1 && v.max > v.min)
        strokes << QLineF(v.x, yForCelsius(v.min), v.x, yForCelsius(v.max));
    if (!strokes.isEmpty()) {
      p.setPen(QPen(color, 1.0 / paint.dpr));
      p.drawLines(strokes);
    }
    p.setPen(QPen(color, int(i) == highlighted_ ? 2.5 : 1.5, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    if (vs.size() == 1) {
      p.setBrush(color);
      p.drawEllipse(QPointF(vs[0].x, yForCelsius(vs[0].mean)), 2, 2);
      p.setBrush(Qt::NoBrush);
      continue;
    }
    QPolygonF line;
    line.reserve(int(vs.size()));
    for (const Vertex& v : vs) line << QPointF(v.x, yForCelsius(v.mean));
    p.drawPolyline(line);
  }
}

// The pointer: a vertical line, and the time and values beside it.
void TemperatureChart::paintPointer(Paint& paint) const {
  if (!mouse_ || hoverText_.isEmpty()) return;
  QPainter& p = paint.p;
  const QPalette& pal = paint.palette;
  const auto hover = hoverAt(*mouse_);
  const double x = crisp(mouse_->x(), paint.dpr);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(paint.text, 0, Qt::DotLine));
  p.drawLine(QPointF(x, paint.plot.top()), QPointF(x, paint.plot.bottom()));
  p.setRenderHint(QPainter::Antialiasing, true);
  if (hover)
    for (std::size_t i = 0; i < series_.size(); ++i)
      if (hover->values[i]) {
        p.setPen(QPen(series_[i].color, 2));
        p.setBrush(pal.color(QPalette::Base));
        p.drawEllipse(QPointF(mouse_->x(), yForCelsius(*hover->values[i])), 3, 3);
      }
  const QStringList lines = hoverText_.split(QLatin1Char('\n'));
  double w = 0;
  for (const QString& l : lines) w = std::max(w, paint.fm.horizontalAdvance(l));
  const QSizeF box(w + 16, lines.size() * paint.fm.height() + 8);
  QPointF at(mouse_->x() + 14, paint.plot.top() + 6);
  if (at.x() + box.width() > paint.plot.right()) at.setX(mouse_->x() - 14 - box.width());
  const QRectF r(at, box);
  QColor bg = pal.color(QPalette::ToolTipBase);
  bg.setAlpha(235);
  p.setPen(QPen(pal.color(QPalette::Mid), 1));
  p.setBrush(bg);
  p.drawRoundedRect(r, 4, 4);
  for (int k = 0; k < lines.size(); ++k) {
    p.setPen(k == 0 ? pal.color(QPalette::ToolTipText)
                    : series_[std::size_t(k - 1)].color.darker(120));
    p.drawText(QPointF(r.left() + 8, r.top() + 4 + k * paint.fm.height() + paint.fm.ascent()),
               lines[k]);
  }
}

}  // namespace korvane
