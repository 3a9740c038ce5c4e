// The main window and the temperature history, with a real recorder on a temporary file: each
// refresh records, the option turns it off, a failing file is named once while monitoring goes
// on, the menus open the history window and the drive page carries its sparkline.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <fstream>

#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "Fakes.h"
#include "HistoryLink.h"
#include "HistoryRecorder.h"
#include "HistoryWindow.h"
#include "MainWindow.h"
#include "NvmeRecords.h"
#include "Options.h"
#include "Sectors.h"
#include "TempDir.h"
#include "TemperatureChart.h"
#include "TemperatureSparkline.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

test::DeviceFiles disk(const std::string& model, const std::string& serial, int celsius) {
  test::DeviceFiles files = test::smartDisk(model, celsius);
  test::IdentifyFields identity;
  identity.model = model;
  identity.serial = serial;
  files.identify = test::makeIdentify(identity);
  return files;
}

struct HistoryWiringTest : ::testing::Test {
  test::TempDir config;
  test::TempDir drives;
  test::TempDir state;
  fs::path file = state.path() / "Quibrant/Korvane/history.sqlite";
  smart::EmulatedDriver driver{drives.path()};
  test::FakeTray tray;
  test::FakePower power;
  test::FakeSound sound;
  std::vector<QString> messages;
  std::unique_ptr<history::HistoryRecorder> recorder;

  void SetUp() override {
    test::writeDevice(drives.path(), 0, disk("WDC WD2500JS-00NCB1", "WD-WCANK1234567", 38));
    test::writeDevice(drives.path(), 1, disk("Maxtor 6Y080L0", "Y2ABCDEF", 44));
  }

  Services makeServices() {
    if (!recorder) recorder = std::make_unique<history::HistoryRecorder>(file);
    Services s;
    s.driver = &driver;
    s.power = &power;
    s.sound = &sound;
    s.tray = &tray;
    s.history = recorder.get();
    s.settingsPath = QString::fromStdString((config.path() / "Quibrant/Korvane.conf").string());
    s.autostartDir = QString::fromStdString((config.path() / "autostart").string());
    s.executablePath = "/usr/lib/korvane/korvane";
    s.openUrl = [](const QUrl&) {};
    s.showMessage = [this](const QString& m) { messages.push_back(m); };
    s.askReportPath = [] { return QString(); };
    return s;
  }

  void writeSettings(const std::string& text) {
    fs::create_directories(config.path() / "Quibrant");
    std::ofstream(config.path() / "Quibrant/Korvane.conf") << text;
  }

  // Everything queued is written and the window has heard of it.
  void settle() {
    recorder->flush();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  // What the file holds: per drive identity, its samples' temperatures, oldest first.
  std::map<std::string, std::vector<double>> recorded() {
    std::map<std::string, std::vector<double>> result;
    history::HistoryStore store;
    if (!store.openReadOnly(file)) return result;
    for (const auto& d : store.drives()) {
      auto& values = result[d.identity.kind + "|" + d.identity.model + "|" + d.identity.serial];
      for (const auto& p : store.query(d.id, 0, std::int64_t{1} << 40)) values.push_back(p.celsius);
    }
    return result;
  }

  static QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
};

// A click inside a sparkline, as the mouse makes it.
void clickOn(TemperatureSparkline& spark) {
  const QPointF inside(60, 12);
  QMouseEvent press(QEvent::MouseButtonPress, inside, spark.mapToGlobal(inside), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, spark.mapToGlobal(inside), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&spark, &press);
  QApplication::sendEvent(&spark, &release);
}

TEST_F(HistoryWiringTest, EveryRefreshRecordsEachDriveByItsIdentity) {
  MainWindow window(makeServices());  // the first refresh
  settle();
  // The next refresh one second on, so it is a sample of its own; the Maxtor moved from device 1
  // to device 3 meanwhile (it keeps its history) and is hotter.
  QThread::msleep(1100);
  fs::remove_all(drives.path() / "1");
  test::writeDevice(drives.path(), 3, disk("Maxtor 6Y080L0", "Y2ABCDEF", 46));
  window.refresh();
  settle();
  const std::map<std::string, std::vector<double>> expected{
      {"ata|WDC WD2500JS-00NCB1|WD-WCANK1234567", {38, 38}},
      {"ata|Maxtor 6Y080L0|Y2ABCDEF", {44, 46}},
  };
  EXPECT_EQ(recorded(), expected);
  EXPECT_EQ(recorder->recorded(), 2u);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(window.historyNotice(), nullptr);
}

TEST_F(HistoryWiringTest, KeepHistoryOffStopsRecordingAndKeepsTheFile) {
  writeSettings("[Main]\nKeepHistory=0\n");
  MainWindow window(makeServices());
  settle();
  EXPECT_FALSE(window.options().keepHistory());
  EXPECT_FALSE(fs::exists(file));  // nothing recorded, nothing created

  window.options().setKeepHistory(true);
  window.refresh();
  settle();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(recorder->recorded(), 1u);

  window.options().setKeepHistory(false);
  QThread::msleep(1100);
  window.refresh();
  settle();
  EXPECT_EQ(recorder->recorded(), 1u);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(recorded().size(), 2u);
  for (const auto& [drive, values] : recorded()) EXPECT_EQ(values.size(), 1u) << drive;
}

TEST_F(HistoryWiringTest, ARefreshWithoutTemperaturesWritesNothing) {
  fs::remove_all(drives.path() / "0");
  fs::remove_all(drives.path() / "1");
  MainWindow window(makeServices());
  window.refresh();
  settle();
  EXPECT_EQ(window.refreshCount(), 2);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(recorder->recorded(), 0u);
}

// A file that cannot be written (its folder is a plain file: refused even to root): one line in
// the status area, no message box, and the monitoring goes on at every refresh.
TEST_F(HistoryWiringTest, AFailingHistoryIsNamedOnceAndMonitoringGoesOn) {
  fs::create_directories(state.path() / "Quibrant");
  std::ofstream(state.path() / "Quibrant/Korvane") << "a file where the folder belongs";
  MainWindow window(makeServices());
  int changes = 0;
  QObject::connect(window.history(), &HistoryLink::problemChanged, [&] { ++changes; });
  settle();
  ASSERT_NE(window.historyNotice(), nullptr);
  EXPECT_TRUE(window.historyNotice()->isVisibleTo(&window));
  EXPECT_TRUE(window.historyNotice()->toolTip().contains(
      QString::fromStdString((state.path() / "Quibrant/Korvane").string())))
      << window.historyNotice()->toolTip().toStdString();
  EXPECT_TRUE(window.historyNotice()->text().startsWith("Temperature history not recorded"));
  EXPECT_EQ(changes, 1);

  test::writeDevice(drives.path(), 1, disk("Maxtor 6Y080L0", "Y2ABCDEF", 47));
  for (int i = 0; i < 3; ++i) {
    window.refresh();
    settle();
  }
  EXPECT_EQ(changes, 1);  // once per session
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(tray.text, "47");  // the monitoring went on
  EXPECT_EQ(window.pages()->count(), 4);
  EXPECT_TRUE(recorder->failing());

  window.showHistory();  // the history window says why too
  ASSERT_NE(window.historyWindow(), nullptr);
  EXPECT_TRUE(window.historyWindow()->noticeLabel()->isVisible());
}

TEST_F(HistoryWiringTest, TheMenusOpenTheHistoryWindowBuiltOnFirstUse) {
  writeSettings("[Main]\nUpdateTime=5\nWarnTemp=52\n");
  MainWindow window(makeServices());
  settle();
  EXPECT_EQ(window.historyWindow(), nullptr);

  QMenu* file = window.menuBar()->actions().at(0)->menu();
  QStringList items;
  for (QAction* a : file->actions()) items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items, (QStringList{"Refresh", "Create report", "Temperature history…", "-", "Exit"}));
  action(file, "Temperature history…")->trigger();
  HistoryWindow* shown = window.historyWindow();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->chart()->alarmTemperature(), 52);
  EXPECT_EQ(shown->chart()->gapThreshold(), 5 * 60 * 5 / 2);
  ASSERT_EQ(shown->chart()->series().size(), 2u);
  EXPECT_EQ(shown->chart()->series()[0].label, "WDC WD2500JS-00NCB1");

  shown->close();
  action(window.trayMenu(), "Temperature history…")->trigger();
  EXPECT_EQ(window.historyWindow(), shown);  // built once
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(window.findChildren<HistoryWindow*>().size(), 1);

  // Shown, it follows the refreshes: a new critical temperature and the new samples.
  window.options().setCriticalTemperature(48);
  QThread::msleep(1100);
  window.refresh();
  settle();
  EXPECT_EQ(shown->chart()->alarmTemperature(), 48);
  EXPECT_EQ(shown->chart()->series()[0].points.size(), 2u);
}

TEST_F(HistoryWiringTest, WithoutAHistoryTheMenuItemsAreDisabled) {
  Services s = makeServices();
  s.history = nullptr;
  MainWindow window(s);
  EXPECT_EQ(window.history(), nullptr);
  EXPECT_FALSE(action(window.trayMenu(), "Temperature history…")->isEnabled());
  window.showHistory();
  EXPECT_EQ(window.historyWindow(), nullptr);
  EXPECT_EQ(window.pages()->widget(2)->findChildren<TemperatureSparkline*>().size(), 0);
}

// The sparkline stands where nothing of the page is: no label, list or picture is moved or
// covered, with the longest texts the page shows. A click opens the window on that drive.
TEST_F(HistoryWiringTest, TheDrivePageSparklineFitsBesideThePageAndOpensItsDrive) {
  test::IdentifyFields wide;
  wide.model = "WDC WD10EZEX-08WN4A0 WITH A FORTY CHARS";
  wide.serial = "WD-WCC6Y0ABCDEF";
  wide.cylinders = 65535;
  wide.heads = 255;
  wide.sectorsPerTrack = 255;
  wide.lba48 = 1953525168;
  test::DeviceFiles big = test::smartDisk(wide.model, 100);
  big.identify = test::makeIdentify(wide);
  test::writeDevice(drives.path(), 2, big);
  MainWindow window(makeServices());
  window.show();
  settle();
  for (int tab = window.firstDrivePage(); tab < window.pages()->count(); ++tab) {
    SCOPED_TRACE(window.pages()->tabText(tab).toStdString());
    window.pages()->setCurrentIndex(tab);
    QWidget* page = window.pages()->widget(tab);
    TemperatureSparkline* spark = window.history()->sparklineOn(page);
    ASSERT_NE(spark, nullptr);
    EXPECT_TRUE(spark->isVisible());
    EXPECT_EQ(spark->pos(), QPoint(HistoryLink::kSparklineLeft, HistoryLink::kSparklineTop));
    EXPECT_TRUE(page->rect().contains(spark->geometry())) << page->width() << "x" << page->height();
    for (QWidget* other : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (other == spark || !other->isVisible()) continue;
      const QRect used = other->geometry();
      EXPECT_FALSE(used.intersects(spark->geometry()))
          << other->metaObject()->className() << " "
          << (qobject_cast<QLabel*>(other) ? qobject_cast<QLabel*>(other)->text().toStdString()
                                           : std::string())
          << " at " << used.x() << "," << used.y() << " " << used.width() << "x" << used.height();
    }
    EXPECT_EQ(spark->points().size(), 1u);  // the one refresh so far
  }

  window.pages()->setCurrentIndex(3);
  TemperatureSparkline* spark = window.history()->sparklineOn(window.pages()->widget(3));
  clickOn(*spark);
  ASSERT_NE(window.historyWindow(), nullptr);
  EXPECT_TRUE(window.historyWindow()->isVisible());
  const int front = window.historyWindow()->chart()->highlighted();
  ASSERT_GE(front, 0);
  EXPECT_EQ(window.historyWindow()->chart()->series()[front].label, "Maxtor 6Y080L0");
}

// The sparkline is free of every visible widget of its page.
void expectSparklineClear(QWidget& page, TemperatureSparkline& spark) {
  EXPECT_TRUE(page.rect().contains(spark.geometry())) << page.width() << "x" << page.height();
  for (QWidget* other : page.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (other == &spark || !other->isVisible()) continue;
    const QRect used = other->geometry();
    EXPECT_FALSE(used.intersects(spark.geometry()))
        << other->metaObject()->className() << " "
        << (qobject_cast<QLabel*>(other) ? qobject_cast<QLabel*>(other)->text().toStdString()
                                         : std::string())
        << " at " << used.x() << "," << used.y() << " " << used.width() << "x" << used.height();
  }
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every recorded drive's page has its sparkline, an NVMe drive's too (placed where its longer
// serial number line leaves room), and each on its own drive's page although a device before them
// could not be read (its page comes first and has none). A drive new to the history says since
// when it is recorded.
TEST_F(HistoryWiringTest, EveryRecordedDrivePageHasItsSparklineNvmeIncluded) {
  fs::remove_all(drives.path() / "0");
  fs::create_directories(drives.path() / "0");
  std::ofstream(drives.path() / "0/fails-with") << "EIO\n";
  const fs::path nvme0 = drives.path() / "nvme0";
  writeFile(nvme0 / "identify-controller.bin",
            test::identifyController("Samsung SSD 990 PRO with Heatsink 4TB",
                                     "S7DSNJ0W123456789012", "4B2QJXD7", 355, 358));
  writeFile(nvme0 / "identify-namespace.bin", test::identifyNamespace(7814037168, 0, 0, {9}));
  writeFile(nvme0 / "smart-log.bin", test::fullLog());
  smart::EmulatedNvmeDriver nvme(drives.path());
  Services services = makeServices();
  services.nvmeDriver = &nvme;
  const std::int64_t before = QDateTime::currentSecsSinceEpoch();
  MainWindow window(services);
  const std::int64_t after = QDateTime::currentSecsSinceEpoch();
  window.show();
  QApplication::processEvents();
  ASSERT_EQ(window.pages()->count(),
            5);  // the volumes, the drives, the unread device, the Maxtor, the NVMe
  EXPECT_EQ(window.history()->sparklineOn(window.pages()->widget(2)), nullptr);

  // Not written yet or written already: the text for an empty box is since the first refresh.
  QStringList since;
  for (std::int64_t t = before; t <= after + 60; t += 60)
    since << QStringLiteral("recording since %1")
                 .arg(QDateTime::fromSecsSinceEpoch(std::min(t, after)).toString("HH:mm"));
  for (int tab : {3, 4}) {
    SCOPED_TRACE(window.pages()->tabText(tab).toStdString());
    window.pages()->setCurrentIndex(tab);
    QWidget* page = window.pages()->widget(tab);
    TemperatureSparkline* spark = window.history()->sparklineOn(page);
    ASSERT_NE(spark, nullptr);
    EXPECT_TRUE(spark->isVisible());
    EXPECT_TRUE(since.contains(spark->emptyText())) << spark->emptyText().toStdString();
    expectSparklineClear(*page, *spark);
  }
  EXPECT_EQ(window.history()->sparklineOn(window.pages()->widget(4))->pos(),
            HistoryLink::kNvmeSparklinePlace);
  settle();
  for (int tab : {3, 4}) {  // each reads its day when shown
    window.pages()->setCurrentIndex(tab);
    QApplication::processEvents();
    EXPECT_EQ(window.history()->sparklineOn(window.pages()->widget(tab))->points().size(), 1u);
  }

  // Clicked, it opens the history on the NVMe drive.
  TemperatureSparkline* spark = window.history()->sparklineOn(window.pages()->widget(4));
  clickOn(*spark);
  ASSERT_NE(window.historyWindow(), nullptr);
  const int front = window.historyWindow()->chart()->highlighted();
  ASSERT_GE(front, 0);
  EXPECT_EQ(window.historyWindow()->chart()->series()[front].label,
            "Samsung SSD 990 PRO with Heatsink 4TB");
  window.historyWindow()->close();

  // With the history off, an empty box says the drive is not recorded.
  window.options().setKeepHistory(false);
  window.refresh();
  window.pages()->setCurrentIndex(4);
  QApplication::processEvents();
  EXPECT_EQ(window.history()->sparklineOn(window.pages()->widget(4))->emptyText(), "not recorded");
}

// Each drive's sparkline sits on the page the scan made for that drive. A sleeping disk behind a
// USB bridge has no identity and no reading: its page has none, and the awake disk after it keeps
// its own (once drawn on the sleeping disk's page, leaving its own bare); when the sleeping disk
// wakes, each page has its own drive's.
TEST_F(HistoryWiringTest, EachSparklineIsOnItsOwnDrivesPageBesideASleepingBridgedDisk) {
  std::ofstream(drives.path() / "0/standby").flush();
  std::ofstream(drives.path() / "0/bridge").flush();
  MainWindow window(makeServices());
  window.show();
  QApplication::processEvents();
  // The volumes, the Drives page, the sleeping disk, the Maxtor.
  const int first = window.firstDrivePage();
  ASSERT_EQ(window.pages()->count(), first + 2);
  const auto sparklineCaption = [&](int tab) {
    window.pages()->setCurrentIndex(tab);
    QApplication::processEvents();
    TemperatureSparkline* spark = window.history()->sparklineOn(window.pages()->widget(tab));
    if (!spark) return std::string("none");
    clickOn(*spark);
    const auto& chart = *window.historyWindow()->chart();
    const int front = chart.highlighted();
    window.historyWindow()->close();
    return front >= 0 ? chart.series()[static_cast<std::size_t>(front)].label.toStdString()
                      : std::string("no series");
  };
  settle();
  EXPECT_EQ(window.pages()->tabText(first).toStdString(), "Drive 0");
  EXPECT_EQ(sparklineCaption(first), "none");
  EXPECT_EQ(sparklineCaption(first + 1), "Maxtor 6Y080L0");

  fs::remove(drives.path() / "0/standby");
  window.refresh();
  settle();
  EXPECT_EQ(sparklineCaption(first), "WDC WD2500JS-00NCB1");
  EXPECT_EQ(sparklineCaption(first + 1), "Maxtor 6Y080L0");
}

}  // namespace
}  // namespace korvane
