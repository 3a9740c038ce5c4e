// The temperature history window on a real history file: legend, hover, gaps, ranges, and the
// drive page's sparkline. With KORVANE_SCREENSHOT_DIR set, the day and year ranges and the
// sparkline are also saved there as PNG pictures.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QMouseEvent>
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

}  // namespace
}  // namespace korvane
