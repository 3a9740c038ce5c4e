#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "AboutDialog.h"
#include "Artwork.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "Options.h"
#include "OptionsDialog.h"
#include "Sectors.h"
#include "SettingsFile.h"
#include "TempDir.h"

namespace korvane {
namespace {

struct MainWindowTest : ::testing::Test {
  test::TempDir config;
  test::TempDir drives;
  smart::EmulatedDriver driver{drives.path()};
  test::FakeTray tray;
  test::FakePower power;
  test::FakeSound sound;
  std::vector<QString> messages;
  std::vector<QUrl> urls;
  QString reportPath;
  int reportAsks = 0;
  std::function<void()> duringMessage;

  Services makeServices(smart::SmartDriver* d = nullptr) {
    Services s;
    s.driver = d ? d : &driver;
    s.power = &power;
    s.sound = &sound;
    s.tray = &tray;
    s.settingsPath = QString::fromStdString((config.path() / "Quibrant/Korvane.conf").string());
    s.autostartDir = QString::fromStdString((config.path() / "autostart").string());
    s.executablePath = "/bin/true";  // an entry is written only for a program that exists
    s.soundFile = "/usr/lib/korvane/Warning.wav";
    s.openUrl = [this](const QUrl& u) { urls.push_back(u); };
    s.showMessage = [this](const QString& m) {
      messages.push_back(m);
      if (duringMessage) duringMessage();
    };
    s.askReportPath = [this] {
      ++reportAsks;
      return reportPath;
    };
    return s;
  }

  static QList<QLabel*> labels(QWidget* page) {
    return page->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  }
  static QLabel* labelWithText(QWidget* page, const QString& text) {
    for (QLabel* l : labels(page))
      if (l->text() == text) return l;
    return nullptr;
  }
};

TEST_F(MainWindowTest, TwoDisksGiveTraySummaryPagesLabelsAndLists) {
  test::writeDevice(drives.path(), 0, test::smartDisk("WDC WD2500JS-00NCB1", 38));
  // The second disk keeps its lowest and highest readings in raw bytes 2-5.
  auto hot = test::smartDisk("Maxtor 6Y080L0", 41);
  const auto attrs = test::typicalAttributes(41, {0x14, 0x00, 0x37, 0x00});
  hot.smart = test::makeAttributes(attrs);
  test::writeDevice(drives.path(), 1, hot);

  MainWindow window(makeServices());
  EXPECT_EQ(tray.text, "41");
  EXPECT_EQ(tray.color, heatQColor(decode::Heat::Warm));
  EXPECT_EQ(tray.toolTip, " WDC WD2500JS-00NCB1(128.00 GB), 38C\r Maxtor 6Y080L0(128.00 GB), 41C");
  EXPECT_TRUE(tray.balloons.empty());
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(window.pages()->count(), 4);
  EXPECT_EQ(window.pages()->tabText(0), "Volumes Info");
  EXPECT_EQ(window.pages()->tabText(2), "WDC WD2500JS-00NCB1");
  EXPECT_EQ(window.pages()->tabText(3), "Maxtor 6Y080L0");

  QWidget* page = window.pages()->widget(3);
  QLabel* temp = labelWithText(page, "Current Drive Temp: 41 C");
  ASSERT_NE(temp, nullptr);
  // 41 C against the options: warm, as in the tray.
  EXPECT_EQ(temp->palette().color(QPalette::WindowText), heatQColor(decode::Heat::Warm));
  EXPECT_EQ(temp->pos(), QPoint(152, 80));
  EXPECT_NE(labelWithText(page, "\nDisc size 128.00 GB"), nullptr);
  ASSERT_NE(labelWithText(page, "Maxtor 6Y080L0" + QString(26, ' ')), nullptr);
  const auto lists = page->findChildren<QTreeWidget*>();
  ASSERT_EQ(lists.size(), 1);
  EXPECT_EQ(lists[0]->topLevelItemCount(), 6);
  EXPECT_EQ(lists[0]->topLevelItem(0)->text(0), "SMART INFO");
  EXPECT_EQ(lists[0]->headerItem()->text(0), "Parameter");
  // The report's value column keeps the four raw bytes.
  EXPECT_EQ(lists[0]->topLevelItem(4)->text(1),
            QString::number(41 + 0x14 * 65536) + " (Value 80; WarrantyThreshold 0; WorstValue 40)");
}

TEST_F(MainWindowTest, AFailureThatRepeatsIsToldOnceAndThePageSaysWhy) {
  // No drive could be read at all: one message box in ten refreshes, naming what failed; a page
  // and the tooltip keep saying it; the tray keeps its number.
  smart::EmulatedDriver missing(drives.path() / "absent");
  Services services = makeServices(&missing);
  services.virtualMachine = [] { return QStringLiteral("QEMU"); };
  MainWindow window(services);
  for (int refresh = 0; refresh < 9; ++refresh) window.refresh();
  EXPECT_EQ(messages,
            std::vector<QString>{"The ATA disks could not be read (No such file or directory)"});
  ASSERT_EQ(window.pages()->count(), 3);
  EXPECT_EQ(window.pages()->tabText(2), "No drive");
  auto* reason = window.pages()->widget(2)->findChild<QLabel*>("noDriveReason");
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->text(), "The ATA disks could not be asked (No such file or directory).");
  EXPECT_EQ(tray.text, "0");
  EXPECT_EQ(tray.color, heatQColor(decode::Heat::Cool));
  EXPECT_EQ(tray.toolTip,
            "No drive could be read: The ATA disks could not be asked (No such file or "
            "directory).");

  // The cause goes, then comes back: said again.
  std::filesystem::create_directories(drives.path() / "absent");
  window.refresh();
  EXPECT_EQ(messages.size(), 1u);
  ASSERT_EQ(window.pages()->count(), 3);
  EXPECT_NE(window.pages()
                ->widget(2)
                ->findChild<QLabel*>("noDriveReason")
                ->text()
                .indexOf("This looks like a virtual machine (QEMU)"),
            -1);
  std::filesystem::remove_all(drives.path() / "absent");
  window.refresh();
  EXPECT_EQ(messages.size(), 2u);

  // A disk appears: its page, no longer the "No drive" one.
  std::filesystem::create_directories(drives.path() / "absent");
  test::writeDevice(drives.path() / "absent", 0, test::smartDisk("DISK", 30));
  window.refresh();
  ASSERT_EQ(window.pages()->count(), 3);
  EXPECT_EQ(window.pages()->tabText(2), "DISK");
  EXPECT_EQ(tray.toolTip, " DISK(128.00 GB), 30C");
}

TEST_F(MainWindowTest, WithoutItsRightsTheHelperIsNamedWithTheCommandThatGivesThem) {
  // As the helper answers when it lacks CAP_SYS_RAWIO.
  struct Refusing : smart::SmartDriver {
    smart::Handle open(std::uint8_t, std::uint32_t) override { return smart::kInvalidHandleValue; }
    bool deviceIoControl(smart::Handle, std::uint32_t, const void*, std::uint32_t, void*,
                         std::uint32_t, std::uint32_t*) override {
      return false;
    }
    bool closeHandle(smart::Handle) override { return true; }
    int lastError() const override { return EPERM; }
  } refusing;
  Services services = makeServices(&refusing);
  services.helperPath = "/usr/lib/korvane/korvane-smart-helper";
  MainWindow window(services);
  auto* reason = window.pages()->widget(2)->findChild<QLabel*>("noDriveReason");
  ASSERT_NE(reason, nullptr);
  EXPECT_NE(reason->text().indexOf("sudo setcap cap_sys_rawio,cap_sys_admin,cap_dac_read_search+ep "
                                   "/usr/lib/korvane/korvane-smart-helper"),
            -1)
      << reason->text().toStdString();
}

TEST_F(MainWindowTest, NoRefreshRunsInsideAnother) {
  test::writeDevice(drives.path(), 0, test::smartDisk("DISK", 30));
  MainWindow* running = nullptr;
  duringMessage = [&] {
    if (running) {
      running->refreshTimer()->timeout({});  // a tick arrives while the box is open
      running->refresh();                    // and File | Refresh
    }
  };
  MainWindow window(makeServices());
  running = &window;
  // The failing threshold read opens a message box before the refresh ends.
  std::filesystem::remove(drives.path() / "0" / "thresholds.bin");
  driver.clearCalls();
  const int before = window.refreshCount();
  window.refresh();
  EXPECT_EQ(window.refreshCount(), before + 1);
  int opens = 0;
  for (const auto& c : driver.calls()) opens += c.kind == smart::EmulatedCall::Kind::Open;
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(window.pages()->count(), 3);
}

TEST_F(MainWindowTest, AlarmRepeatsAtEveryRefreshAboveTheCriticalTemperature) {
  test::writeDevice(drives.path(), 0, test::smartDisk("HOT DISK", 46));
  MainWindow window(makeServices());
  ASSERT_EQ(window.options().criticalTemperature(), 45);
  const std::string balloon =
      "Warning, High HDD temperature|One of your's HDD have critical temperature - 46 C!\n"
      "HOT DISK (sda): 46 C, alarm above 45 C|2|10000";
  EXPECT_EQ(tray.balloons, std::vector<std::string>{balloon});
  window.refresh();
  EXPECT_EQ(tray.balloons.size(), 2u);
  EXPECT_EQ(sound.played, (std::vector<std::string>{"/usr/lib/korvane/Warning.wav",
                                                    "/usr/lib/korvane/Warning.wav"}));
  EXPECT_EQ(power.requests, 0);
  window.options().setCriticalTemperature(46);  // read live at the next refresh: 46 is not above 46
  window.refresh();
  EXPECT_EQ(tray.balloons.size(), 2u);
  EXPECT_EQ(tray.color, heatQColor(decode::Heat::Warm));
}

TEST_F(MainWindowTest, ASleepingDiskKeepsItsPageAndCountsForNothingInTheTray) {
  test::writeDevice(drives.path(), 0, test::smartDisk("WARM DISK", 38));
  test::writeDevice(drives.path(), 1, test::smartDisk("HOT SLEEPER", 55));
  const auto standby = drives.path() / "1" / "standby";
  QDateTime clock(QDate(2024, 5, 1), QTime(10, 0));
  Services services = makeServices();
  services.now = [&clock] { return clock; };
  MainWindow window(std::move(services));
  // Awake at 10:00: the hot disk leads the tray and raises the alarm (critical 45).
  EXPECT_EQ(tray.text, "55");
  EXPECT_EQ(tray.balloons.size(), 1u);

  // Asleep from 10:05: one command reached it, the power question.
  std::ofstream(standby).flush();
  clock = clock.addSecs(5 * 60);
  window.refresh();
  int commands = 0;
  for (const auto& c : driver.calls()) commands += c.reachedDevice && c.request.bDriveNumber == 1;
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(tray.text, "38");
  EXPECT_EQ(tray.color, heatQColor(decode::Heat::Warm));
  EXPECT_EQ(tray.toolTip, " WARM DISK(128.00 GB), 38C\r HOT SLEEPER(128.00 GB), asleep");
  EXPECT_EQ(tray.balloons.size(), 1u) << "an old reading raised the alarm";
  EXPECT_EQ(sound.played.size(), 1u);
  EXPECT_EQ(power.requests, 0);

  // The page keeps its identity, says why it was not read and shows the 10:00 reading greyed.
  auto checkSleepingPage = [&](const QString& since) {
    ASSERT_EQ(window.pages()->count(), 4);
    EXPECT_EQ(window.pages()->tabText(3), "HOT SLEEPER");
    QWidget* page = window.pages()->widget(3);
    EXPECT_NE(labelWithText(page, "\nDisc size 128.00 GB"), nullptr);
    EXPECT_NE(labelWithText(page, QStringLiteral("Asleep since %1 \u2014 SMART data not read, so "
                                                 "as not to wake the disk\nLast read while awake "
                                                 "at 10:00:")
                                      .arg(since)),
              nullptr);
    QLabel* temperature = labelWithText(page, "Last reading, 10:00: 55 C");
    ASSERT_NE(temperature, nullptr);
    EXPECT_FALSE(temperature->isEnabled());
    EXPECT_EQ(temperature->palette().color(QPalette::WindowText), QColor(Qt::gray));
    const auto lists = page->findChildren<QTreeWidget*>();
    ASSERT_EQ(lists.size(), 1);
    EXPECT_FALSE(lists[0]->isEnabled());
    EXPECT_EQ(lists[0]->topLevelItemCount(), 6);
  };
  checkSleepingPage("10:05");
  // Still asleep at 10:20: asleep since 10:05, reading of 10:00.
  clock = clock.addSecs(15 * 60);
  window.refresh();
  checkSleepingPage("10:05");

  // Woken by the user's own I/O: read normally at the next refresh.
  std::filesystem::remove(standby);
  clock = clock.addSecs(10 * 60);
  window.refresh();
  EXPECT_EQ(tray.text, "55");
  EXPECT_EQ(tray.balloons.size(), 2u);
  QWidget* page = window.pages()->widget(3);
  EXPECT_EQ(page->findChild<QLabel*>("asleepNotice"), nullptr);
  ASSERT_EQ(page->findChildren<QTreeWidget*>().size(), 1);
  EXPECT_TRUE(page->findChildren<QTreeWidget*>()[0]->isEnabled());

  // Asleep again, with "Wake sleeping disks" on: read in full.
  std::ofstream(standby).flush();
  window.options().setWakeDisks(true);
  window.refresh();
  EXPECT_EQ(tray.text, "55");
  EXPECT_EQ(tray.toolTip,
            " WARM DISK(128.00 GB), 38C\r HOT SLEEPER(128.00 GB), 55C, over its limit of 45C");
  EXPECT_EQ(window.pages()->widget(3)->findChild<QLabel*>("asleepNotice"), nullptr);
}

TEST_F(MainWindowTest, AFailingDiskThatSpinsDownKeepsItsVerdictAndTheTraysMark) {
  // Attribute 5 at its threshold of 36: a pre-fail attribute that has failed.
  auto attributes = test::typicalAttributes(40);
  attributes[1].current = attributes[1].worst = 36;
  test::IdentifyFields id;
  id.model = "FAILING DISK";
  test::writeDevice(drives.path(), 0,
                    {test::makeIdentify(id), test::makeAttributes(attributes),
                     test::makeThresholds(attributes), false});
  QDateTime clock(QDate(2024, 5, 1), QTime(10, 0));
  Services services = makeServices();
  services.now = [&clock] { return clock; };
  MainWindow window(std::move(services));
  const std::string reason =
      "Reallocated Sector Count (attribute 05) is at or below its threshold (value 36, worst 36, "
      "threshold 36)";
  EXPECT_TRUE(tray.failingMark);

  std::ofstream(drives.path() / "0" / "standby").flush();
  clock = clock.addSecs(5 * 60);
  window.refresh();
  EXPECT_TRUE(tray.failingMark) << "asleep, it is failing all the same";
  EXPECT_EQ(tray.toolTip.toStdString(), " FAILING DISK(128.00 GB), asleep, failing: " + reason);
  auto* verdict = window.pages()->widget(2)->findChild<QLabel*>("healthLine");
  ASSERT_NE(verdict, nullptr);
  EXPECT_EQ(verdict->text().toStdString(), "<b>Failing</b> (last reading, 10:00) \u2014 " + reason);
}

TEST_F(MainWindowTest, ADiskAsleepSinceTheStartShowsItsIdentityWithoutAReading) {
  test::writeDevice(drives.path(), 0, test::smartDisk("NEVER AWAKE", 33));
  std::ofstream(drives.path() / "0" / "standby").flush();
  Services services = makeServices();
  services.now = [] { return QDateTime(QDate(2024, 5, 1), QTime(23, 59)); };
  MainWindow window(std::move(services));
  EXPECT_EQ(tray.text, "0");
  EXPECT_EQ(tray.toolTip, " NEVER AWAKE(128.00 GB), asleep");
  ASSERT_EQ(window.pages()->count(), 3);
  EXPECT_EQ(window.pages()->tabText(2), "NEVER AWAKE");
  QWidget* page = window.pages()->widget(2);
  EXPECT_NE(labelWithText(page, QStringLiteral("Asleep since 23:59 \u2014 SMART data not read, so "
                                               "as not to wake the disk")),
            nullptr);
  EXPECT_TRUE(page->findChildren<QTreeWidget*>().empty());
  EXPECT_EQ(labelWithText(page, "Current Drive Temp: 33 C"), nullptr);
}

TEST_F(MainWindowTest, VendorBadgeFollowsTheActivePage) {
  test::writeDevice(drives.path(), 0, test::smartDisk("WDC WD2500JS", 30));
  test::writeDevice(drives.path(), 1, test::smartDisk("ST3500418AS", 30));
  test::writeDevice(drives.path(), 2, test::smartDisk("Maxtor 6Y080L0", 30));
  MainWindow window(makeServices());
  window.pages()->setCurrentIndex(2);
  EXPECT_EQ(window.maker()->name, "WD");
  EXPECT_EQ(window.makerBadge()->parentWidget(), window.pages()->widget(2));
  EXPECT_EQ(window.makerBadge()->pos(), QPoint(16, 8));
  EXPECT_EQ(window.drivePicture()->pos(), QPoint(16, 40));
  const QString wdLink = window.makerBadge()->toolTip();
  EXPECT_FALSE(wdLink.isEmpty());
  window.pages()->setCurrentIndex(3);  // a Seagate model number
  EXPECT_EQ(window.maker()->name, "SEAGATE");
  EXPECT_EQ(window.makerBadge()->toolTip(), "https://www.seagate.com");
  window.pages()->setCurrentIndex(4);
  EXPECT_EQ(window.maker()->name, "MAXTOR");
  window.openMakerSite();
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], QUrl("https://www.seagate.com"));  // Maxtor belongs to Seagate
  window.pages()->setCurrentIndex(0);                   // "Volumes Info" names no maker
  EXPECT_EQ(window.maker(), nullptr);
  EXPECT_TRUE(window.makerBadge()->isHidden());
  // The active page survives a refresh.
  window.pages()->setCurrentIndex(3);
  window.refresh();
  EXPECT_EQ(window.pages()->currentIndex(), 3);
  EXPECT_EQ(window.makerBadge()->parentWidget(), window.pages()->widget(3));
  EXPECT_EQ(window.maker()->name, "SEAGATE");
  EXPECT_FALSE(window.makerBadge()->isHidden());
}

TEST_F(MainWindowTest, AnUnknownMakersPageShowsNoBadgeNotThePreviousPagesOne) {
  test::writeDevice(drives.path(), 0, test::smartDisk("SAMSUNG HD103SJ", 30));
  test::writeDevice(drives.path(), 1, test::smartDisk("QEMU HARDDISK", 30));
  MainWindow window(makeServices());
  window.show();
  window.pages()->setCurrentIndex(2);
  ASSERT_NE(window.maker(), nullptr);
  EXPECT_EQ(window.maker()->name, "SAMSUNG");
  EXPECT_TRUE(window.makerBadge()->isVisible());
  EXPECT_FALSE(window.makerBadge()->pixmap().isNull());

  window.pages()->setCurrentIndex(3);  // a maker the table does not know
  EXPECT_EQ(window.maker(), nullptr);
  EXPECT_EQ(window.makerBadge()->parentWidget(), window.pages()->widget(3));
  EXPECT_FALSE(window.makerBadge()->isVisible());
  EXPECT_TRUE(window.makerBadge()->pixmap().isNull());
  EXPECT_TRUE(window.makerBadge()->toolTip().isEmpty());
  window.openMakerSite();  // no site to open
  EXPECT_TRUE(urls.empty());
  // The drive picture stays: it is no maker's.
  EXPECT_TRUE(window.drivePicture()->isVisible());

  // A refresh on the unknown maker's page keeps it without a badge.
  window.refresh();
  EXPECT_EQ(window.maker(), nullptr);
  EXPECT_FALSE(window.makerBadge()->isVisible());

  window.pages()->setCurrentIndex(2);  // back to Samsung: its badge again
  EXPECT_EQ(window.maker()->name, "SAMSUNG");
  EXPECT_TRUE(window.makerBadge()->isVisible());
  window.openMakerSite();
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], QUrl("https://www.samsung.com"));
}

TEST_F(MainWindowTest, CloseHidesToTrayAndExitSavesSettings) {
  test::writeDevice(drives.path(), 0, test::smartDisk("DISK", 30));
  const auto settingsFile = config.path() / "Quibrant/Korvane.conf";
  MainWindow window(makeServices());
  bool finished = false;
  QObject::connect(&window, &MainWindow::exitFinished, [&] { finished = true; });
  window.show();
  EXPECT_FALSE(window.close());  // the title-bar close is refused
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(tray.visible);
  EXPECT_FALSE(finished);
  EXPECT_FALSE(std::filesystem::exists(settingsFile));
  ASSERT_TRUE(tray.onActivated);
  tray.onActivated();  // a double click on the tray icon
  EXPECT_TRUE(window.isVisible());
  window.exitProgram();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(std::filesystem::exists(settingsFile));
}

TEST_F(MainWindowTest, WithoutATrayCloseMinimisesAndSessionEndSaves) {
  tray.available = false;
  MainWindow window(makeServices());
  bool finished = false;
  QObject::connect(&window, &MainWindow::exitFinished, [&] { finished = true; });
  window.show();
  window.close();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.isMinimized());
  window.exitProgram();  // as the end of the session asks
  EXPECT_TRUE(finished);
  EXPECT_TRUE(std::filesystem::exists(config.path() / "Quibrant/Korvane.conf"));
}

// The Options and About dialogs are built the first time they are opened, once; the options they
// show are loaded before, at start-up.
TEST_F(MainWindowTest, DialogsAreBuiltOnFirstUse) {
  MainWindow form(makeServices());
  EXPECT_EQ(form.optionsDialog(), nullptr);
  EXPECT_EQ(form.aboutDialog(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(config.path() / "autostart/korvane.desktop"));
  EXPECT_EQ(form.refreshTimer()->interval(), 60000);

  form.showAbout();
  ASSERT_NE(form.aboutDialog(), nullptr);
  EXPECT_TRUE(form.aboutDialog()->isVisible());
  AboutDialog* about = form.aboutDialog();
  form.showAbout();
  EXPECT_EQ(form.aboutDialog(), about);

  form.options().setCriticalTemperature(50);
  for (int opening = 0; opening < 2; ++opening) {
    QTimer::singleShot(0, &form, [&form] { form.optionsDialog()->okButton()->click(); });  // OK
    form.showOptions();
  }
  ASSERT_NE(form.optionsDialog(), nullptr);
  EXPECT_EQ(form.optionsDialog()->criticalTemperatureBox()->value(), 50);
  EXPECT_EQ(form.findChildren<OptionsDialog*>().size(), 1);
  form.optionsDialog()->refreshMinutesBox()->setValue(2);  // acts at once
  EXPECT_EQ(form.refreshTimer()->interval(), 120000);
}

TEST_F(MainWindowTest, MenusHoldEveryCommand) {
  MainWindow window(makeServices());
  QStringList tray_items;
  for (QAction* a : window.trayMenu()->actions())
    tray_items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(tray_items,
            (QStringList{"Show Main Window", "Temperature history…", "Options...", "-", "Exit"}));
  EXPECT_EQ(window.trayMenu()->defaultAction()->text(), "Show Main Window");
  EXPECT_EQ(tray.menu, window.trayMenu());
  window.openPublisherSite();
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0].host(), "www.example.org");
}

std::filesystem::path fixtures() {
  return KORVANE_FIXTURES_DIR;
}

QImage pictureOf(const QIcon& icon) {
  return icon.pixmap(QSize(16, 16)).toImage();
}

// The values and pictures of a list's rows, keyed by their caption.
struct Rows {
  std::map<QString, QString> values;
  std::map<QString, QImage> pictures;
  QStringList captions;
  explicit Rows(QTreeWidget* list) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list->topLevelItem(i);
      captions << item->text(0);
      values[item->text(0)] = item->text(1);
      pictures[item->text(0)] = pictureOf(item->icon(0));
    }
  }
};

// The nvme-and-ata fixture: two SMART disks at 38 and 41 C, a healthy NVMe drive at 36 C and a
// failing one at 58 C.
TEST_F(MainWindowTest, NvmeDrivesGetPagesAfterTheAtaDisksAndCountInTheTray) {
  const auto folder = fixtures() / "drives/nvme-and-ata";
  smart::EmulatedDriver ata(folder);
  smart::EmulatedNvmeDriver nvme(folder);
  Services services = makeServices(&ata);
  services.nvmeDriver = &nvme;
  MainWindow window(services);

  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(tray.text, "58");
  // The failing drive is at 58 C, far below its own limit (82 C): the disks' band gives the
  // colour and nothing raises the alarm, although 58 is above the options' 45.
  EXPECT_EQ(tray.color, heatQColor(decode::Heat::Warm));
  EXPECT_EQ(tray.toolTip,
            " WDC WD5000AAKS-00V1A0(465.76 GB), 38C\r SAMSUNG HD103SJ(931.51 GB), 41C\r"
            " Samsung SSD 980 PRO 1TB(931.51 GB), 36C\r WD Blue SN570 500GB(465.76 GB), 58C, "
            "failing: The drive raises a critical warning: available spare below threshold, "
            "read-only (0x09)");
  // A failing drive marks the tray's icon.
  EXPECT_TRUE(tray.failingMark);
  EXPECT_TRUE(tray.balloons.empty());
  EXPECT_TRUE(sound.played.empty());

  ASSERT_EQ(window.pages()->count(), 6);
  const QStringList captions = {"Volumes Info",
                                "Drives",
                                "WDC WD5000AAKS-00V1A0",
                                "SAMSUNG HD103SJ",
                                "Samsung SSD 980 PRO 1TB",
                                "WD Blue SN570 500GB"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(window.pages()->tabText(i), captions[i]);
  EXPECT_EQ(pictureOf(window.pages()->tabIcon(4)), pictureOf(window.pages()->tabIcon(2)))
      << "an NVMe drive's tab has the drive tab's picture";

  // The healthy drive's page: labels in the ATA page's places, fonts and colours.
  QWidget* page = window.pages()->widget(4);
  QLabel* model = labelWithText(page, "Samsung SSD 980 PRO 1TB");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->pos(), QPoint(152, 8));
  EXPECT_TRUE(model->font().bold());
  EXPECT_EQ(model->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  QLabel* size = labelWithText(page, "\nDisc size 931.51 GB");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->pos(), QPoint(152, 48));
  QLabel* identity = labelWithText(
      page, "\n\nNVMe controller: nvme0\n Serial number: S5GXNF0R100001\n Firmware rev: 5B2QGXA7");
  ASSERT_NE(identity, nullptr);
  EXPECT_EQ(identity->pos(), QPoint(152, 78));
  QLabel* temp = labelWithText(page, "Current Drive Temp: 36 C");
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->pos(), QPoint(152, 80));
  // 36 C, far below its own 82 C: cool, as the tray would say of it.
  EXPECT_EQ(temp->palette().color(QPalette::WindowText), heatQColor(decode::Heat::Cool));
  QLabel* limit = window.limitLineOn(page);
  ASSERT_NE(limit, nullptr);
  EXPECT_TRUE(limit->text().startsWith("Alarm above 82 \u00B0C: the drive's own limit"))
      << limit->text().toStdString();
  // The verdict heads the page's lines, above the limit, in the colour of its verdict.
  auto* verdict = page->findChild<QLabel*>("healthLine");
  ASSERT_NE(verdict, nullptr);
  EXPECT_EQ(verdict->text(), "<b>Good</b>");
  // The cool colour's hue in a shade that reads as text.
  EXPECT_NEAR(verdict->palette().color(QPalette::WindowText).hslHue(),
              heatQColor(decode::Heat::Cool).hslHue(), 2);
  EXPECT_LT(page->layout()->indexOf(verdict), page->layout()->indexOf(limit));
  EXPECT_EQ(labels(page).size(), 6) << "no status line: everything was read";
  // A good ATA disk also says that its own self-check passed, which an NVMe drive has not.
  EXPECT_EQ(window.pages()->widget(2)->findChild<QLabel*>("healthLine")->text(),
            "<b>Good</b> \u2014 its own self-check passed");

  const auto lists = page->findChildren<QTreeWidget*>();
  ASSERT_EQ(lists.size(), 1);
  EXPECT_EQ(lists[0]->headerItem()->text(0), "Parameter");
  EXPECT_EQ(lists[0]->headerItem()->text(1), "Values");
  EXPECT_EQ(lists[0]->height(),
            window.pages()->widget(2)->findChildren<QTreeWidget*>()[0]->height());
  const Rows healthy(lists[0]);
  EXPECT_EQ(healthy.captions.indexOf("SELF-TESTS"), 20)
      << "heading, 17 fields, 2 sensors, then the drive's self-tests";
  EXPECT_EQ(healthy.captions.front(), "NVMe HEALTH INFO");
  EXPECT_EQ(healthy.captions[19], "Temperature sensor 2");
  EXPECT_EQ(healthy.values.at("Critical warning"), "0x00");
  EXPECT_EQ(healthy.values.at("Data units read"), "40123456 (20.54 TB)");
  EXPECT_EQ(healthy.values.at("Power-on hours"), "8765 h");
  const QImage passed = pictureOf(art::icon(decode::Picture::Passed));
  const QImage failed = pictureOf(art::icon(decode::Picture::Failed));
  const QImage plain = pictureOf(art::icon(decode::Picture::AttributeRow));
  EXPECT_EQ(healthy.pictures.at("Critical warning"), passed);
  EXPECT_EQ(healthy.pictures.at("Available spare"), passed);
  EXPECT_EQ(healthy.pictures.at("Media and data integrity errors"), passed);
  EXPECT_EQ(healthy.pictures.at("Power cycles"), plain);

  // The failing drive: its bad rows in the failed state.
  const Rows failing(window.pages()->widget(5)->findChildren<QTreeWidget*>()[0]);
  EXPECT_EQ(failing.values.at("Critical warning"),
            "0x09 (available spare below threshold, read-only)");
  EXPECT_EQ(failing.values.at("Data units read"), "18446744073709563961 (9444732965739.30 TB)");
  for (const char* bad : {"Critical warning", "Available spare", "Media and data integrity errors"})
    EXPECT_EQ(failing.pictures.at(bad), failed) << bad;
  EXPECT_EQ(failing.pictures.at("Percentage used"), plain);
  EXPECT_NE(labelWithText(window.pages()->widget(5), "Current Drive Temp: 58 C"), nullptr);
  // Its verdict: failing, in red, with the gravest reason; every reason in the tooltip.
  auto* failingVerdict = window.pages()->widget(5)->findChild<QLabel*>("healthLine");
  ASSERT_NE(failingVerdict, nullptr);
  EXPECT_EQ(failingVerdict->text(),
            "<b>Failing</b> \u2014 The drive raises a critical warning: available spare below "
            "threshold, read-only (0x09)");
  EXPECT_NEAR(failingVerdict->palette().color(QPalette::WindowText).hslHue(),
              heatQColor(decode::Heat::Hot).hslHue(), 2);
  EXPECT_EQ(failingVerdict->toolTip().count('\n'), 3) << "four reasons";

  // The maker's badge is found from the caption as on an ATA page.
  window.pages()->setCurrentIndex(4);
  EXPECT_EQ(window.maker()->name, "SAMSUNG");
  EXPECT_EQ(window.makerBadge()->parentWidget(), page);
  EXPECT_EQ(window.drivePicture()->parentWidget(), page);
  window.pages()->setCurrentIndex(5);  // "WD Blue SN570 500GB"
  EXPECT_EQ(window.maker()->name, "WD");

  // A refresh rebuilds the same pages.
  window.refresh();
  EXPECT_EQ(window.pages()->count(), 6);
  EXPECT_EQ(window.pages()->currentIndex(), 5);
  EXPECT_EQ(window.lastScan().nvme.size(), 2u);
}

// The machine's NVMe driver without the helper's rights: identity and temperature from the
// kernel, and one line on the page saying why the health log is missing.
struct RightslessNvme : smart::NvmeDriver {
  std::vector<std::string> enumerateControllers() override { return {"nvme0"}; }
  smart::NvmeReply identifyController(const std::string&) override { return {EPERM, {}}; }
  smart::NvmeReply identifyNamespace(const std::string&) override { return {EPERM, {}}; }
  smart::NvmeReply healthLog(const std::string&) override { return {EPERM, {}}; }
  std::optional<smart::NvmeKernelView> kernelView(const std::string&) override {
    return smart::NvmeKernelView{"KINGSTON SNV2S500G", "50026B768", "SBM02103", 500107862016,
                                 44850};
  }
  std::optional<std::int64_t> kernelTemperatureLimit(const std::string&) override { return 84850; }
};

TEST_F(MainWindowTest, WithoutRightsAnNvmePageSaysWhatIsMissing) {
  smart::EmulatedDriver noDisks(drives.path());
  RightslessNvme nvme;
  Services services = makeServices(&noDisks);
  services.nvmeDriver = &nvme;
  MainWindow window(services);
  EXPECT_EQ(tray.text, "45");
  EXPECT_EQ(tray.toolTip, " KINGSTON SNV2S500G(465.76 GB), 45C");
  ASSERT_EQ(window.pages()->count(), 3);
  EXPECT_EQ(window.pages()->tabText(2), "KINGSTON SNV2S500G");
  QWidget* page = window.pages()->widget(2);
  const QString status = "The health log needs the helper's rights (Operation not permitted)";
  QLabel* line = labelWithText(page, status);
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->wordWrap());
  // Just above the list, which gives up the line's height: the labels and pictures above keep
  // the places they have on every drive page, and the list reaches the page's bottom.
  // Then the alarm temperature: the kernel's, as the controller could not be asked.
  QTreeWidget* list = page->findChildren<QTreeWidget*>()[0];
  QLabel* limit = window.limitLineOn(page);
  ASSERT_NE(limit, nullptr);
  EXPECT_TRUE(limit->text().startsWith("Alarm above 85 \u00B0C: the limit set on the controller"));
  EXPECT_EQ(page->layout()->indexOf(line) + 1, page->layout()->indexOf(limit));
  EXPECT_EQ(page->layout()->indexOf(limit) + 1, page->layout()->indexOf(list));
  page->resize(421, 310);  // the page at the window's first size
  page->layout()->activate();
  EXPECT_EQ(line->geometry().top(), 160);
  EXPECT_EQ(list->geometry().bottom(), page->height() - 1);
  EXPECT_NE(labelWithText(page, "Current Drive Temp: 45 C"), nullptr);
  const Rows rows(page->findChildren<QTreeWidget*>()[0]);
  EXPECT_EQ(rows.captions, (QStringList{"NVMe HEALTH INFO", "Health log"}));
  EXPECT_EQ(rows.values.at("Health log"), status);
  EXPECT_EQ(rows.pictures.at("Health log"), pictureOf(art::icon(decode::Picture::Failed)));
  EXPECT_TRUE(messages.empty()) << "the page says it; no message box";
}

// A disk with 20 attributes: a list longer than the page shows.
test::DeviceFiles longListDisk(const std::string& model, int celsius) {
  test::DeviceFiles disk = test::smartDisk(model, celsius);
  auto attributes = test::typicalAttributes(celsius);
  for (std::uint8_t id = 200; attributes.size() < 20; ++id) attributes.push_back({id});
  disk.smart = test::makeAttributes(attributes);
  disk.thresholds = test::makeThresholds(attributes);
  return disk;
}

TEST_F(MainWindowTest, ARefreshKeepsThePageOnShowItsScrollAndSelectionByDrive) {
  test::writeDevice(drives.path(), 1, longListDisk("FIRST DISK", 35));
  test::writeDevice(drives.path(), 2, longListDisk("SECOND DISK", 36));
  MainWindow window(makeServices());
  window.resize(window.minimumSize());
  window.show();
  ASSERT_EQ(window.pages()->count(), 4);
  window.pages()->setCurrentIndex(3);
  QWidget* page = window.pages()->currentWidget();
  QTreeWidget* list = page->findChildren<QTreeWidget*>()[0];
  QCoreApplication::processEvents();
  ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the list must scroll";
  list->setCurrentItem(list->topLevelItem(12));
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() - 2);
  const int scrolled = list->verticalScrollBar()->value();

  // The same drive, now read first (a disk added before it): its page stays on show, the same
  // page, its list scrolled and selected as it was, its rows up to date.
  test::writeDevice(drives.path(), 0, longListDisk("NEW DISK", 30));
  test::writeDevice(drives.path(), 2, longListDisk("SECOND DISK", 44));
  window.refresh();
  ASSERT_EQ(window.pages()->count(), 5);
  EXPECT_EQ(window.pages()->tabText(window.pages()->currentIndex()), "SECOND DISK");
  EXPECT_EQ(window.pages()->currentWidget(), page);
  EXPECT_EQ(page->findChildren<QTreeWidget*>().size(), 1u);
  EXPECT_EQ(page->findChildren<QTreeWidget*>()[0], list);
  EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
  EXPECT_EQ(list->currentItem(), list->topLevelItem(12));
  EXPECT_NE(labelWithText(page, "Current Drive Temp: 44 C"), nullptr);
  EXPECT_EQ(labelWithText(page, "Current Drive Temp: 36 C"), nullptr);

  // A drive that is gone takes its page with it; the window shows the page nearest its place.
  std::filesystem::remove_all(drives.path() / "2");
  window.refresh();
  ASSERT_EQ(window.pages()->count(), 4);
  EXPECT_EQ(window.pages()->tabText(window.pages()->currentIndex()), "FIRST DISK");
}

TEST_F(MainWindowTest, TheSizeAndThePageOnShowAreKeptForTheNextRun) {
  test::writeDevice(drives.path(), 0, test::smartDisk("FIRST DISK", 35));
  test::writeDevice(drives.path(), 1, test::smartDisk("SECOND DISK", 36));
  QSize smallest;
  {
    MainWindow window(makeServices());
    smallest = window.minimumSize();
    EXPECT_EQ(window.size(), smallest) << "the first size is the smallest";
    window.show();
    window.resize(900, 700);
    window.pages()->setCurrentIndex(3);
    window.exitProgram();
  }
  const settings::SettingsFile kept(config.path() / "Quibrant/Korvane.conf");
  EXPECT_EQ(kept.value("Window", "Width"), "900");
  EXPECT_EQ(kept.value("Window", "Height"), "700");
  EXPECT_EQ(kept.value("Window", "Page").value_or("").rfind("ata:SECOND%20DISK:", 0), 0u);

  // The next run opens at that size, on that drive's page, though it is now read first.
  std::filesystem::rename(drives.path() / "1", drives.path() / "2");
  std::filesystem::rename(drives.path() / "0", drives.path() / "1");
  test::writeDevice(drives.path(), 0, test::smartDisk("NEW DISK", 30));
  MainWindow again(makeServices());
  EXPECT_EQ(again.size(), QSize(900, 700));
  EXPECT_EQ(again.pages()->tabText(again.pages()->currentIndex()), "SECOND DISK");
  EXPECT_EQ(again.minimumSize(), smallest);
}

}  // namespace
}  // namespace korvane
