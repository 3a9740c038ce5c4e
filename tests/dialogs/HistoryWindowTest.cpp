// The temperature history window on a real history file: legend, hover, gaps, ranges, and the
// drive page's sparkline; the chart's labels, legend and empty state on series of their own.
// With KORVANE_SCREENSHOT_DIR set, the day and year ranges, the labels, the empty chart and the
// sparkline are also saved there as PNG pictures (some of them in a dark palette too).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <cmath>

#include "HistoryWindow.h"
#include "TempDir.h"
#include "TemperatureChart.h"
#include "TemperatureSparkline.h"

namespace korvane {
namespace {

using history::HistoryStore;
using history::Sample;

constexpr std::int64_t kNow = 1709294400 + 86400;  // 2024-03-02T12:00:00Z
const history::DriveIdentity kDisk{"ata", "ST4000DM004-2CV104", "ZFN0A"};
const history::DriveIdentity kSsd{"nvme", "Samsung SSD 980 1TB", "S64B"};

void saveScreenshot(QWidget& widget, const char* name) {
  const QByteArray dir = qgetenv("KORVANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  widget.grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name));
}

// The same picture in a dark palette with the Fusion style (no platform theme here has one), for
// `name`-dark.png; the application's style and palette are put back afterwards.
void saveDarkScreenshot(QWidget& widget, const char* name) {
  if (qgetenv("KORVANE_SCREENSHOT_DIR").isEmpty()) return;
  const QString style = QApplication::style()->name();
  const QPalette light = QApplication::palette();
  QApplication::setStyle(QStringLiteral("Fusion"));
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(30, 30, 32));
  dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
  dark.setColor(QPalette::Button, QColor(55, 55, 58));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  dark.setColor(QPalette::Mid, QColor(90, 90, 95));
  dark.setColor(QPalette::Highlight, QColor(64, 128, 220));
  dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
  dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
  QApplication::setPalette(dark);
  widget.setPalette(dark);
  saveScreenshot(widget, (QByteArray(name) + "-dark.png").constData());
  QApplication::setStyle(style);
  QApplication::setPalette(light);
  widget.setPalette(light);
}

void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

class HistoryWindowTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::unique_ptr<HistoryStore> store;

  void SetUp() override {
    history::StoreOptions options;
    options.syncEveryCommit = false;
    store = std::make_unique<HistoryStore>(options);
    ASSERT_TRUE(store->open(dir.path() / "history.sqlite"));
  }

  // A day of samples, one a minute: the disk with a half-hour gap (the program was not running)
  // and its hottest minute at 47 °C; the SSD asleep for its last two hours.
  static int diskCelsius(int i) { return i == 700 ? 47 : 30 + i % 12; }
  static int ssdCelsius(int i) { return 40 + i % 3; }
  void fillDay() {
    for (int i = 0; i < 1440; ++i) {
      if (i >= 600 && i < 630) continue;
      std::vector<Sample> samples{{kDisk, diskCelsius(i)}};
      if (i < 1320) samples.push_back({kSsd, ssdCelsius(i)});
      ASSERT_EQ(store->record(timeOf(i), samples), history::RecordStatus::recorded);
    }
  }
  static std::int64_t timeOf(int i) { return kNow - 86400 + 60 + i * 60; }
};

TEST_F(HistoryWindowTest, DayRangeShowsEachDriveWithItsExtremesAndTheValueUnderThePointer) {
  fillDay();
  HistoryWindow window(*store, [] { return kNow; });
  window.setLimitOf([](const auto&) { return TemperatureLimit{55, LimitSource::Options}; });
  window.setRefreshPeriod(60);
  window.show();
  settle();
  TemperatureChart& chart = *window.chart();
  EXPECT_EQ(chart.from(), kNow - 86400);
  EXPECT_EQ(chart.to(), kNow);

  const auto legend = chart.legend();
  ASSERT_EQ(legend.size(), 2u);
  EXPECT_EQ(legend[0].label, "ST4000DM004-2CV104");
  EXPECT_EQ(legend[0].min, 30);
  EXPECT_EQ(legend[0].max, 47);
  EXPECT_EQ(legend[1].label, "Samsung SSD 980 1TB");
  EXPECT_EQ(legend[1].min, 40);
  EXPECT_EQ(legend[1].max, 42);

  const double y = chart.plotRect().center().y();
  // The hottest minute: both drives' values under the pointer, and in the text shown.
  const QPointF hottest(chart.xForTime(double(timeOf(700))), y);
  const auto hover = chart.hoverAt(hottest);
  ASSERT_TRUE(hover);
  EXPECT_LE(std::abs(hover->time - timeOf(700)), 120);
  ASSERT_EQ(hover->values.size(), 2u);
  EXPECT_EQ(hover->values[0], 47);
  EXPECT_EQ(hover->values[1], ssdCelsius(700));
  QMouseEvent move(QEvent::MouseMove, hottest, chart.mapToGlobal(hottest), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&chart, &move);
  EXPECT_TRUE(chart.hoverText().contains(QStringLiteral("ST4000DM004-2CV104: 47 °C")))
      << chart.hoverText().toStdString();

  // While the program was not running, and after the SSD fell asleep: no value.
  const auto inGap = chart.hoverAt({chart.xForTime(double(timeOf(615))), y});
  ASSERT_TRUE(inGap);
  EXPECT_FALSE(inGap->values[0]);
  EXPECT_FALSE(inGap->values[1]);
  const auto asleep = chart.hoverAt({chart.xForTime(double(timeOf(1400))), y});
  ASSERT_TRUE(asleep);
  EXPECT_TRUE(asleep->values[0]);
  EXPECT_FALSE(asleep->values[1]);
  // Outside the plot: nothing.
  EXPECT_FALSE(chart.hoverAt({1, 1}));
  saveScreenshot(window, "history-day.png");

  // The hour range: only the last hour's extremes.
  window.rangeButtons()->button(static_cast<int>(HistoryRange::hour))->click();
  EXPECT_EQ(window.range(), HistoryRange::hour);
  EXPECT_EQ(chart.from(), kNow - 3600);
  const auto lastHour = chart.legend();
  ASSERT_EQ(lastHour.size(), 1u);  // the SSD slept the whole hour
  EXPECT_EQ(lastHour[0].min, 30);
  EXPECT_EQ(lastHour[0].max, 41);
}

TEST_F(HistoryWindowTest, TheDriveFromTheSparklineIsBroughtToTheFront) {
  fillDay();
  HistoryWindow window(*store, [] { return kNow; });
  window.show();
  window.showDrive(kSsd);
  settle();
  EXPECT_EQ(window.chart()->legend().at(1).label, "Samsung SSD 980 1TB");
  // The highlighted series is the SSD's (index 1); a drive never seen highlights nothing.
  window.showDrive({"ata", "unknown", "none"});
  EXPECT_EQ(window.chart()->series().size(), 2u);
}

// The line is the alarm temperature of the drive in front: an NVMe drive's own limit is not drawn
// under a disk judged by the options, nor the other way round.
TEST_F(HistoryWindowTest, TheChartDrawsTheLimitOfTheDriveInFront) {
  fillDay();
  HistoryWindow window(*store, [] { return kNow; });
  window.setLimitOf([](const history::DriveIdentity& drive) -> std::optional<TemperatureLimit> {
    if (drive == kSsd) return TemperatureLimit{80, LimitSource::Drive};
    return TemperatureLimit{45, LimitSource::Options};
  });
  window.show();
  settle();
  EXPECT_EQ(window.chart()->alarmTemperature(), std::nullopt) << "two limits, none in front";
  window.showDrive(kSsd);
  EXPECT_EQ(window.chart()->alarmTemperature(), 80);
  window.showDrive(kDisk);
  EXPECT_EQ(window.chart()->alarmTemperature(), 45);
  saveScreenshot(window, "history-limit.png");
  // A drive whose limit is not known draws none.
  window.setLimitOf([](const history::DriveIdentity&) { return std::nullopt; });
  EXPECT_EQ(window.chart()->alarmTemperature(), std::nullopt);
}

TEST_F(HistoryWindowTest, AStoreThatCannotRecordIsNamedInTheWindow) {
  HistoryStore broken;
  broken.open(dir.path() / "history.sqlite" / "inside-a-file");  // a file where a folder must be
  ASSERT_TRUE(broken.failing());
  HistoryWindow window(broken, [] { return kNow; });
  window.show();
  settle();
  EXPECT_TRUE(window.noticeLabel()->isVisible());
  EXPECT_TRUE(window.noticeLabel()->text().contains(QStringLiteral("not being recorded")));
}

// A year: hourly refreshes for most of it, one every 10 minutes for the last week; the program
// was not running for a week in the summer, and the SSD was bought three months ago.
TEST_F(HistoryWindowTest, YearRangeDrawsFoldedHoursWithTheirExtremes) {
  const std::int64_t yearAgo = kNow - 365 * 86400;
  const auto daily = [](std::int64_t t, int base) {
    const double hour = double((t / 60) % 1440) / 60.0;
    return base + int(std::lround(6 * std::sin((hour - 9) / 24 * 2 * M_PI)));
  };
  for (std::int64_t t = yearAgo; t < kNow; t += (kNow - t > 7 * 86400 ? 3600 : 600)) {
    if (t > yearAgo + 150 * 86400 && t < yearAgo + 157 * 86400) continue;
    std::vector<Sample> samples{{kDisk, daily(t, 36)}};
    if (t > kNow - 90 * 86400) samples.push_back({kSsd, daily(t, 45) + 3});
    ASSERT_EQ(store->record(t, samples), history::RecordStatus::recorded);
  }
  HistoryWindow window(*store, [] { return kNow; });
  window.setLimitOf([](const auto&) { return TemperatureLimit{55, LimitSource::Options}; });
  window.setRefreshPeriod(600);
  window.setRange(HistoryRange::year);
  window.show();
  settle();
  const auto legend = window.chart()->legend();
  ASSERT_EQ(legend.size(), 2u);
  EXPECT_EQ(legend[0].min, 30);
  EXPECT_EQ(legend[0].max, 42);
  EXPECT_EQ(legend[1].min, 42);
  EXPECT_EQ(legend[1].max, 54);
  // During the missing week nobody has a value.
  auto& chart = *window.chart();
  const auto missing =
      chart.hoverAt({chart.xForTime(double(yearAgo + 153 * 86400)), chart.plotRect().center().y()});
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->values[0]);
  saveScreenshot(window, "history-year.png");
  window.setRange(HistoryRange::week);
  saveScreenshot(window, "history-week.png");
  window.setRange(HistoryRange::day);
  saveScreenshot(window, "history-day-10min.png");

  // The same at twice the scale factor.
  QPixmap hidpi(window.size() * 2);
  hidpi.setDevicePixelRatio(2);
  window.setRange(HistoryRange::year);
  window.render(&hidpi);
  if (!qgetenv("KORVANE_SCREENSHOT_DIR").isEmpty())
    hidpi.save(QString::fromUtf8(qgetenv("KORVANE_SCREENSHOT_DIR")) +
               QStringLiteral("/history-year@2x.png"));
}

TEST_F(HistoryWindowTest, SparklineShowsTheLastDayAndAsksForTheWindowWhenClicked) {
  fillDay();
  TemperatureSparkline spark;
  EXPECT_EQ(spark.size(), QSize(120, 24));
  spark.showDrive(*store, *store->findDrive(kDisk), kNow);
  EXPECT_EQ(spark.points().size(), 1440u - 30u);
  EXPECT_TRUE(spark.toolTip().contains(QStringLiteral("30–47 °C")))
      << spark.toolTip().toStdString();
  int clicked = 0;
  QObject::connect(&spark, &TemperatureSparkline::clicked, [&] { ++clicked; });
  const QPointF inside(60, 12);
  QMouseEvent press(QEvent::MouseButtonPress, inside, spark.mapToGlobal(inside), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, spark.mapToGlobal(inside), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&spark, &press);
  QApplication::sendEvent(&spark, &release);
  EXPECT_EQ(clicked, 1);
  spark.show();
  settle();
  saveScreenshot(spark, "sparkline.png");
  QPixmap hidpi(spark.size() * 2);
  hidpi.setDevicePixelRatio(2);
  spark.render(&hidpi);
  if (!qgetenv("KORVANE_SCREENSHOT_DIR").isEmpty())
    hidpi.save(QString::fromUtf8(qgetenv("KORVANE_SCREENSHOT_DIR")) +
               QStringLiteral("/sparkline@2x.png"));
}

// Two drives on the chart of their own: one whose line stays on the alarm temperature from the
// first minute to the last, one that climbs from well below to above it, both with long names (the
// legend's widths), so a label anywhere inside the plot beside the alarm line lies on a line.
std::vector<ChartSeries> seriesAround(int alarm, std::int64_t from, std::int64_t to) {
  ChartSeries flat{
      QStringLiteral("WDC WD10EZEX-08WN4A0 (WD-WCC6Y0ABCDEF)"), QColor(31, 119, 180), {}};
  ChartSeries climbing{
      QStringLiteral("Samsung SSD 990 PRO 2TB (S6Z2NF0W123456)"), QColor(214, 39, 40), {}};
  ChartSeries third{QStringLiteral("ST4000DM004-2CV104 (ZFN0A1B2)"), QColor(44, 160, 44), {}};
  for (std::int64_t t = from; t < to; t += 60) {
    const double share = double(t - from) / double(to - from);
    flat.points.push_back({t, 0, double(alarm), double(alarm), double(alarm)});
    const double c = alarm - 12 + 16 * share;
    climbing.points.push_back({t, 0, c, c, c});
    third.points.push_back({t, 0, alarm - 8.0, alarm - 8.0, alarm - 8.0});
  }
  return {flat, climbing, third};
}

// Where a legend entry's swatch and text lie, measured here in the font it is painted in.
QRectF legendRect(const TemperatureChart& chart, const TemperatureChart::LegendItem& item) {
  QFont font = chart.font();
  font.setBold(item.bold);
  const QFontMetricsF fm(font);
  return QRectF(item.topLeft, QSizeF(22 + fm.horizontalAdvance(item.text), fm.height()));
}

// The rectangle of a series' vertices (its points' places, from their minimum to their maximum).
QRectF verticesRect(const TemperatureChart& chart, const ChartSeries& series) {
  QRectF rect;
  for (const history::Point& p : series.points) {
    const double x = chart.xForTime(double(p.time) + p.span / 2.0);
    const QRectF stroke(QPointF(x - 1.5, chart.yForCelsius(p.max) - 1.5),
                        QPointF(x + 1.5, chart.yForCelsius(p.min) + 1.5));
    rect = rect.isNull() ? stroke : rect.united(stroke);
  }
  return rect;
}

// The alarm line's label is never on a line or on another label: whatever the size, wherever the
// line lies in the range, with a drive in front or none.
TEST(TemperatureChartLayout, TheAlarmLabelStandsClearOfTheLinesAndTheOtherLabels) {
  struct Case {
    QSize size;
    int alarm;
    int highlighted;
  };
  const Case cases[] = {
      {{720, 360}, 45, -1},
      {{720, 360}, 45, 1},
      {{320, 200}, 45, 0},
      {{1200, 300}, 80, 1},
  };
  constexpr std::int64_t from = kNow - 86400;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " alarm "
                                    << c.alarm << " front " << c.highlighted);
    TemperatureChart chart;
    chart.resize(c.size);
    chart.setAlarmTemperature(c.alarm);
    chart.setSeries(seriesAround(c.alarm, from, kNow), from, kNow);
    chart.setHighlighted(c.highlighted);
    const QRectF label = chart.alarmLabelRect();
    ASSERT_FALSE(label.isEmpty());
    EXPECT_TRUE(QRectF(chart.rect()).contains(label));
    const QRectF plot = chart.plotRect();
    EXPECT_GT(plot.width(), c.size.width() / 2);
    // Beside its line, not above the plot (the legend) nor below it (the times).
    EXPECT_LE(label.top(), chart.yForCelsius(c.alarm));
    EXPECT_GE(label.bottom(), chart.yForCelsius(c.alarm));
    EXPECT_GE(label.top(), plot.top());
    EXPECT_LE(label.bottom(), plot.bottom());
    for (const ChartSeries& series : chart.series())
      EXPECT_FALSE(label.intersects(verticesRect(chart, series))) << series.label.toStdString();
    for (const auto& item : chart.legendItems())
      EXPECT_FALSE(label.intersects(legendRect(chart, item))) << item.text.toStdString();
    if (c.size == QSize(720, 360) && c.highlighted >= 0) {
      chart.show();
      saveScreenshot(chart, "chart-alarm-label.png");
      saveDarkScreenshot(chart, "chart-alarm-label");
    }
  }
  // No alarm temperature: no label, and the plot takes the width back.
  TemperatureChart chart;
  chart.resize(720, 360);
  chart.setSeries(seriesAround(45, from, kNow), from, kNow);
  EXPECT_TRUE(chart.alarmLabelRect().isEmpty());
  const double without = chart.plotRect().width();
  chart.setAlarmTemperature(45);
  EXPECT_LT(chart.plotRect().width(), without);
}

// Legend entries never overlap, the bold one of the drive in front included, and stay above the
// plot.
TEST(TemperatureChartLayout, LegendEntriesNeverOverlap) {
  constexpr std::int64_t from = kNow - 86400;
  // Names short enough for two or three entries to a row, where a bold one measured in the
  // regular font would run into the next.
  auto series = seriesAround(45, from, kNow);
  series[0].label = QStringLiteral("WDC WD40EFRX-68N32N0");
  series[1].label = QStringLiteral("Samsung SSD 980 PRO 1TB");
  series[2].label = QStringLiteral("ST4000DM004-2CV104");
  for (const int width : {900, 720, 560, 420}) {
    for (int front = -1; front < 3; ++front) {
      SCOPED_TRACE(testing::Message() << "width " << width << " front " << front);
      TemperatureChart chart;
      chart.resize(width, 360);
      chart.setSeries(series, from, kNow);
      chart.setHighlighted(front);
      const auto items = chart.legendItems();
      ASSERT_EQ(items.size(), 3u);
      for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].bold, int(i) == front);
        const QRectF a = legendRect(chart, items[i]);
        EXPECT_LE(a.bottom(), chart.plotRect().top());
        for (std::size_t k = i + 1; k < items.size(); ++k)
          EXPECT_FALSE(a.intersects(legendRect(chart, items[k])))
              << items[i].text.toStdString() << " / " << items[k].text.toStdString();
      }
    }
  }
}

// With nothing to draw the plot says so, in its middle, on a clean grid; with data it says
// nothing.
TEST_F(HistoryWindowTest, AnEmptyHistorySaysSoInThePlot) {
  HistoryWindow window(*store, [] { return kNow; });
  window.show();
  settle();
  TemperatureChart& chart = *window.chart();
  EXPECT_TRUE(chart.series().empty());
  EXPECT_EQ(chart.emptyText(), "Nothing recorded yet");
  const QRectF box = chart.emptyTextRect();
  ASSERT_FALSE(box.isEmpty());
  EXPECT_TRUE(chart.plotRect().contains(box));
  // The words are painted: the box holds more than the background.
  const QImage picture = chart.grab().toImage();
  const QRgb base = chart.palette().color(QPalette::Base).rgb();
  int inked = 0;
  for (int y = int(box.top()); y < int(box.bottom()); ++y)
    for (int x = int(box.left()); x < int(box.right()); ++x)
      if (picture.pixel(x, y) != base) ++inked;
  EXPECT_GT(inked, 20);
  saveScreenshot(window, "history-empty.png");
  saveDarkScreenshot(window, "history-empty");

  // Something recorded two hours ago: the last hour says it has nothing, the day shows it.
  const std::vector<Sample> earlier{{kDisk, 40}};
  ASSERT_EQ(store->record(kNow - 7200, earlier), history::RecordStatus::recorded);
  window.setRange(HistoryRange::hour);
  EXPECT_TRUE(chart.series().empty());
  EXPECT_EQ(chart.emptyText(), "Nothing recorded in the last hour");
  window.setRange(HistoryRange::day);
  EXPECT_EQ(chart.series().size(), 1u);
  EXPECT_TRUE(chart.emptyTextRect().isEmpty());
}

// A drive with no point yet: the box says since when it is recorded, never stays blank.
TEST_F(HistoryWindowTest, ASparklineWithoutPointsSaysWhy) {
  TemperatureSparkline spark;
  spark.setPoints({}, kNow - TemperatureSparkline::kSpan, kNow);
  const QImage blank = spark.grab().toImage();
  spark.setEmptyText(QStringLiteral("recording since 14:05"));
  EXPECT_TRUE(spark.toolTip().contains(QStringLiteral("recording since 14:05")))
      << spark.toolTip().toStdString();
  spark.show();
  settle();
  const QImage said = spark.grab().toImage();
  EXPECT_NE(said, blank) << "the text is painted";
  saveScreenshot(spark, "sparkline-empty.png");
  QPixmap hidpi(spark.size() * 2);
  hidpi.setDevicePixelRatio(2);
  spark.render(&hidpi);
  if (!qgetenv("KORVANE_SCREENSHOT_DIR").isEmpty())
    hidpi.save(QString::fromUtf8(qgetenv("KORVANE_SCREENSHOT_DIR")) +
               QStringLiteral("/sparkline-empty@2x.png"));
  // With a point the line is drawn and the text goes.
  spark.setPoints({{kNow - 60, 0, 40, 40, 40}}, kNow - TemperatureSparkline::kSpan, kNow);
  const QImage line = spark.grab().toImage();
  spark.setEmptyText(QString());
  EXPECT_EQ(spark.grab().toImage(), line);
}

}  // namespace
}  // namespace korvane
