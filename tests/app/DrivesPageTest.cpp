#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "DrivesPage.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "NvmeRecords.h"
#include "Options.h"
#include "Sectors.h"
#include "TempDir.h"
#include "WindowHelpers.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

struct DrivesPageTest : ::testing::Test {
  test::TempDir config;
  test::TempDir drives;
  smart::EmulatedDriver driver{drives.path()};
  smart::EmulatedNvmeDriver nvme{drives.path()};
  test::FakeTray tray;

  Services makeServices() {
    Services s;
    s.driver = &driver;
    s.nvmeDriver = &nvme;
    s.tray = &tray;
    s.settingsPath = QString::fromStdString((config.path() / "Quibrant/Korvane.conf").string());
    s.autostartDir = QString::fromStdString((config.path() / "autostart").string());
    s.executablePath = "/bin/true";
    s.showMessage = [](const QString&) {};
    return s;
  }

  // A cool disk, a disk above the options' 45 C, a disk whose own self-check fails, a disk asleep
  // behind a bridge (no identity to be had without waking it), and two NVMe drives.
  void writeMachine() {
    test::writeDevice(drives.path(), 0, test::smartDisk("COOL DISK", 31));
    test::writeDevice(drives.path(), 1, test::smartDisk("HOT DISK", 47));
    test::writeDevice(drives.path(), 2, test::smartDisk("FAILING DISK", 35));
    std::ofstream(drives.path() / "2" / "smart-status") << "failed\n";
    test::writeDevice(drives.path(), 3, test::smartDisk("BRIDGED SLEEPER", 30));
    std::ofstream(drives.path() / "3" / "bridge").flush();
    std::ofstream(drives.path() / "3" / "standby").flush();
    test::writeEmulatedNvme(drives.path(), "nvme0", "NVME WARM", 40, 1234);
    test::writeEmulatedNvme(drives.path(), "nvme1", "NVME COOL", 29, 99);
  }

  static QTreeWidget* list(const MainWindow& window) { return window.drivesPage()->list(); }
  // The list's column, top to bottom.
  static QStringList column(const MainWindow& window, int column) {
    QStringList texts;
    for (int i = 0; i < list(window)->topLevelItemCount(); ++i)
      texts << list(window)->topLevelItem(i)->text(column);
    return texts;
  }
  static QTreeWidgetItem* rowOf(const MainWindow& window, const QString& device) {
    for (int i = 0; i < list(window)->topLevelItemCount(); ++i)
      if (list(window)->topLevelItem(i)->text(DrivesPage::DeviceColumn) == device)
        return list(window)->topLevelItem(i);
    return nullptr;
  }
};

// A home server's twelve ATA disks and three NVMe drives (tests/fixtures/drives/twelve-and-three):
// fifteen pages and fifteen rows, the tray's number and the alarm for the hottest disk although it
// sits tenth, and a tooltip of the nine hottest and how many more.
TEST_F(DrivesPageTest, ATwelveDiskServerHasFifteenPagesFifteenRowsAndItsHottestRaisesTheAlarm) {
  const fs::path server = fs::path(KORVANE_FIXTURES_DIR) / "drives/twelve-and-three";
  smart::EmulatedDriver ata(server);
  smart::EmulatedNvmeDriver nvmeDrives(server);
  test::FakePower power;
  test::FakeSound sound;
  Services services = makeServices();
  services.driver = &ata;
  services.nvmeDriver = &nvmeDrives;
  services.power = &power;
  services.sound = &sound;
  MainWindow window(services);
  EXPECT_EQ(window.pages()->count() - window.firstDrivePage(), 15);
  EXPECT_EQ(list(window)->topLevelItemCount(), 15);
  EXPECT_EQ(window.pages()->tabText(window.firstDrivePage() + 14), "Samsung SSD 980 PRO 1TB");
  ASSERT_NE(rowOf(window, "sdj"), nullptr);
  EXPECT_EQ(rowOf(window, "sdj")->text(DrivesPage::TemperatureColumn).toStdString().rfind("49", 0),
            0u);
  EXPECT_EQ(tray.text, "49");
  ASSERT_EQ(tray.balloons.size(), 1u);
  EXPECT_NE(tray.balloons[0].find("(sdj): 49 C, alarm above 45 C"), std::string::npos)
      << tray.balloons[0];
  EXPECT_EQ(tray.balloons[0].find("(sdi)"), std::string::npos) << "only the disk above its limit";
  EXPECT_EQ(power.requests, 0);
  // Nine drive lines, the hottest first, then how many more.
  const QString tip = tray.toolTip;
  EXPECT_TRUE(tip.endsWith(QStringLiteral("and 6 more"))) << tip.toStdString();
  EXPECT_EQ(tip.count(QStringLiteral("GB), ")), 9) << tip.toStdString();
  EXPECT_LT(tip.indexOf(QStringLiteral(", 49C")), tip.indexOf(QStringLiteral(", 45C")));
}

// One row per drive, sleeping ones too, right after the volume page; numbers sort as numbers and
// a drive without a value sorts below every value.
TEST_F(DrivesPageTest, EveryDriveHasARowSortableByEachColumn) {
  writeMachine();
  MainWindow window(makeServices());
  ASSERT_EQ(window.pages()->tabText(1), "Drives");
  EXPECT_EQ(window.pages()->widget(1), window.drivesPage());
  EXPECT_EQ(window.firstDrivePage(), 2);
  ASSERT_EQ(window.pages()->count(), 2 + 6);
  EXPECT_TRUE(window.pages()->usesScrollButtons());

  // Scan order at first.
  EXPECT_EQ(column(window, DrivesPage::DeviceColumn),
            (QStringList{"sda", "sdb", "sdc", "sdd", "nvme0", "nvme1"}));
  EXPECT_EQ(column(window, DrivesPage::ModelColumn),
            (QStringList{"COOL DISK", "HOT DISK", "FAILING DISK", "", "NVME WARM", "NVME COOL"}));
  EXPECT_EQ(column(window, DrivesPage::InterfaceColumn),
            (QStringList{"ATA", "ATA", "ATA", "USB bridge", "NVMe", "NVMe"}));
  EXPECT_EQ(
      column(window, DrivesPage::TemperatureColumn),
      (QStringList{"31 \u00B0C", "47 \u00B0C", "35 \u00B0C", "", "40 \u00B0C", "29 \u00B0C"}));
  EXPECT_EQ(column(window, DrivesPage::LimitColumn),
            (QStringList{"45 \u00B0C", "45 \u00B0C", "45 \u00B0C", "45 \u00B0C", "70 \u00B0C",
                         "70 \u00B0C"}));
  EXPECT_EQ(column(window, DrivesPage::HealthColumn),
            (QStringList{"Good", "Good", "Failing", "Unknown", "Good", "Good"}));
  EXPECT_EQ(column(window, DrivesPage::PowerColumn),
            (QStringList{"Awake", "Awake", "Awake", "Standby", "Active", "Active"}));
  EXPECT_EQ(column(window, DrivesPage::CapacityColumn)[4], "465.76 GB");

  struct Case {
    const char* what;
    int column;
    Qt::SortOrder order;
    QStringList devices;
  };
  const std::vector<Case> cases = {
      {"the hottest first, the sleeping disk last",
       DrivesPage::TemperatureColumn,
       Qt::DescendingOrder,
       {"sdb", "nvme0", "sdc", "sda", "nvme1", "sdd"}},
      {"the coolest first: no temperature is below every temperature",
       DrivesPage::TemperatureColumn,
       Qt::AscendingOrder,
       {"sdd", "nvme1", "sda", "sdc", "nvme0", "sdb"}},
      {"hours as numbers (99 < 1234 < 10000), not as text; equal ones in scan order",
       DrivesPage::HoursColumn,
       Qt::AscendingOrder,
       {"sdd", "nvme1", "nvme0", "sda", "sdb", "sdc"}},
      {"the gravest verdict first",
       DrivesPage::HealthColumn,
       Qt::DescendingOrder,
       {"sdc", "sda", "sdb", "nvme0", "nvme1", "sdd"}},
      {"back to scan order",
       DrivesPage::DeviceColumn,
       Qt::AscendingOrder,
       {"sda", "sdb", "sdc", "sdd", "nvme0", "nvme1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list(window)->sortByColumn(c.column, c.order);
    EXPECT_EQ(column(window, DrivesPage::DeviceColumn), c.devices);
  }
}

// The hottest and the failing stand out, on a light theme and a dark one: the temperature in its
// heat colour made readable, the failing row tinted red and bold, its text still readable.
TEST_F(DrivesPageTest, TheHottestAndTheFailingStandOutInAnyTheme) {
  writeMachine();
  const QPalette original = QApplication::palette();
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QPalette palette = original;
    if (dark) {
      for (const auto role : {QPalette::Window, QPalette::Base}) palette.setColor(role, "#2b2b2b");
      for (const auto role : {QPalette::WindowText, QPalette::Text})
        palette.setColor(role, "#e8e8e8");
    } else {
      palette.setColor(QPalette::Base, Qt::white);
      palette.setColor(QPalette::Text, Qt::black);
    }
    QApplication::setPalette(palette);
    MainWindow window(makeServices());
    const QColor base = list(window)->palette().color(QPalette::Base);
    const QColor text = list(window)->palette().color(QPalette::Text);

    QTreeWidgetItem* hot = rowOf(window, "sdb");
    const QColor hotColour = hot->foreground(DrivesPage::TemperatureColumn).color();
    // 47 C against the options' 45: above the limit, in the warm band, as on its page.
    EXPECT_NEAR(hotColour.hslHue(), heatQColor(decode::Heat::Warm).hslHue(), 2);
    EXPECT_FALSE(hot->toolTip(DrivesPage::TemperatureColumn).isEmpty()) << "says it is over";
    EXPECT_GE(contrastRatio(hotColour, base), 3.0);
    EXPECT_TRUE(hot->font(DrivesPage::TemperatureColumn).bold()) << "the hottest";
    EXPECT_FALSE(rowOf(window, "sda")->font(DrivesPage::TemperatureColumn).bold());
    EXPECT_EQ(rowOf(window, "sda")->background(DrivesPage::ModelColumn).style(), Qt::NoBrush);

    QTreeWidgetItem* failing = rowOf(window, "sdc");
    for (int column = 0; column < DrivesPage::ColumnCount; ++column) {
      const QColor tint = failing->background(column).color();
      EXPECT_NE(tint, base) << column;
      EXPECT_GT(tint.red(), tint.green()) << column;
      EXPECT_GE(contrastRatio(text, tint), 4.5) << column;
      EXPECT_TRUE(failing->font(column).bold()) << column;
    }
    const QColor verdictColour = failing->foreground(DrivesPage::HealthColumn).color();
    EXPECT_GE(contrastRatio(verdictColour, failing->background(DrivesPage::HealthColumn).color()),
              4.5);
    EXPECT_FALSE(failing->icon(DrivesPage::HealthColumn).isNull());
  }
  QApplication::setPalette(original);
}

void doubleClick(QTreeWidget& list, QTreeWidgetItem& item) {
  list.scrollToItem(&item);
  const QPoint at = list.visualItemRect(&item).center();
  QWidget* viewport = list.viewport();
  for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                          QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  }
}

void pressEnter(QTreeWidget& list, QTreeWidgetItem& item) {
  list.setCurrentItem(&item);
  QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&list, &event);
}

// A double click or Enter on a row opens the drive's own page, also one of a drive that cannot
// be told from another (the sleeping disk behind a bridge), whatever the list's order.
TEST_F(DrivesPageTest, ADoubleClickOrEnterOpensTheDrivesPage) {
  writeMachine();
  MainWindow window(makeServices());
  window.show();
  list(window)->sortByColumn(DrivesPage::TemperatureColumn, Qt::DescendingOrder);
  struct Case {
    const char* what;
    bool enter;
    QString device;
    QString tab;
  };
  const std::vector<Case> cases = {
      {"a double click on an ATA disk", false, "sdb", "HOT DISK"},
      {"Enter on an NVMe drive", true, "nvme1", "NVME COOL"},
      {"a double click on the disk with no identity", false, "sdd", "Drive 3"},
      {"Enter on the failing disk", true, "sdc", "FAILING DISK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.pages()->setCurrentIndex(1);
    QApplication::processEvents();
    QTreeWidgetItem* row = rowOf(window, c.device);
    ASSERT_NE(row, nullptr);
    if (c.enter)
      pressEnter(*list(window), *row);
    else
      doubleClick(*list(window), *row);
    EXPECT_EQ(window.pages()->tabText(window.pages()->currentIndex()), c.tab);
  }
  // The Drives page shows no one drive's picture or badge.
  window.pages()->setCurrentIndex(1);
  EXPECT_EQ(window.maker(), nullptr);
  EXPECT_FALSE(window.drivePicture()->isVisible());
}

// A refresh is calm: the sort, the selection and the scroll position stay, by drive; a changed
// limit shows at once; a drive gone loses its row.
TEST_F(DrivesPageTest, ARefreshKeepsTheSortTheSelectionAndTheScroll) {
  writeMachine();
  for (int n = 2; n < 22; ++n)  // more drives than the list shows at once
    test::writeEmulatedNvme(drives.path(), "nvme" + std::to_string(n), "NVME " + std::to_string(n),
                            10 + n, n);
  MainWindow window(makeServices());
  window.show();
  window.pages()->setCurrentIndex(1);
  QApplication::processEvents();
  QTreeWidget* drivesList = list(window);
  drivesList->sortByColumn(DrivesPage::TemperatureColumn, Qt::DescendingOrder);
  ASSERT_EQ(column(window, DrivesPage::DeviceColumn).first(), "sdb");
  drivesList->setCurrentItem(rowOf(window, "nvme1"));
  QScrollBar* down = drivesList->verticalScrollBar();
  QScrollBar* across = drivesList->horizontalScrollBar();
  ASSERT_GT(down->maximum(), 2);
  ASSERT_GT(across->maximum(), 2);
  down->setValue(down->maximum() / 2);
  across->setValue(across->maximum() / 2);
  const int downAt = down->value();
  const int acrossAt = across->value();

  // The hot disk cools below the NVMe drive; the cool disk goes (the others keep their names).
  test::writeDevice(drives.path(), 1, test::smartDisk("HOT DISK", 32));
  fs::remove_all(drives.path() / "nvme21");
  window.refresh();
  QApplication::processEvents();
  EXPECT_EQ(window.pages()->currentIndex(), 1);
  EXPECT_EQ(drivesList->sortColumn(), DrivesPage::TemperatureColumn);
  EXPECT_EQ(drivesList->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(drivesList->topLevelItemCount(), 6 + 19);
  EXPECT_EQ(rowOf(window, "nvme21"), nullptr);
  const QStringList order = column(window, DrivesPage::DeviceColumn);
  EXPECT_EQ(order.first(), "nvme0");
  // Sorted again by the new temperatures, the cooled disk among them.
  EXPECT_EQ(rowOf(window, "sdb")->text(DrivesPage::TemperatureColumn), "32 \u00B0C");
  int previous = 1000;
  for (const QString& text : column(window, DrivesPage::TemperatureColumn)) {
    const int celsius = text.isEmpty() ? -1000 : text.section(' ', 0, 0).toInt();
    EXPECT_LE(celsius, previous) << text.toStdString();
    previous = celsius;
  }
  ASSERT_EQ(drivesList->selectedItems().size(), 1);
  EXPECT_EQ(drivesList->selectedItems().first(), rowOf(window, "nvme1"));
  EXPECT_EQ(drivesList->currentItem(), rowOf(window, "nvme1"));
  EXPECT_EQ(down->value(), downAt);
  EXPECT_EQ(across->value(), acrossAt);

  // The user's own value for a drive: its row follows without a refresh.
  window.options().setDriveLimit(DriveIdentity{"nvme", "NVME COOL", "Snvme1"}, 50);
  EXPECT_EQ(rowOf(window, "nvme1")->text(DrivesPage::LimitColumn), "50 \u00B0C");
}

// The Drives page is a page of its own for the next start.
TEST_F(DrivesPageTest, TheDrivesPageIsRestoredAtTheNextStart) {
  writeMachine();
  {
    MainWindow window(makeServices());
    window.show();
    window.pages()->setCurrentIndex(1);
    window.exitProgram();
  }
  MainWindow again(makeServices());
  EXPECT_EQ(again.pages()->currentWidget(), again.drivesPage());
}

}  // namespace
}  // namespace korvane
