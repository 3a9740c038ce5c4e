// A drive page's self-tests and logs: the section's rows, the buttons each drive offers, a start
// carried out by the refresh's reading (a sleeping disk woken only after Yes, an extended test
// confirmed first), and the refresh timer following a running test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "Artwork.h"
#include "DrivePage.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "ErrorLog.h"
#include "Fakes.h"
#include "LogRecords.h"
#include "MainWindow.h"
#include "Options.h"
#include "Sectors.h"
#include "SelfTests.h"
#include "TempDir.h"
#include "Widgets.h"

namespace korvane {
namespace {

using decode::Picture;

// An ATA disk offering the short (2 minutes), extended (90 minutes, in the word at 375) and
// conveyance (5 minutes) tests; its log holds a short test that passed at 100 hours and, newest,
// an extended one that failed reading at 120 hours at LBA 1234; its error log one error of two
// counted. `running`: byte 363 says a short test runs, 70% left.
DriveLogs ataLogs(bool running = false) {
  const auto data = test::smartData({.executionStatus = std::uint8_t(running ? 0xF7 : 0x00),
                                     .offlineCapability = 0x31,
                                     .errorLogging = 0x01,
                                     .shortPoll = 2,
                                     .extendedPoll = 0xFF,
                                     .conveyancePoll = 5,
                                     .extendedPollWord = 90});
  const auto log = test::ataSelfTestLog({{1, 0x01, 0x00, 100}, {2, 0x02, 0x73, 120, 1234}}, 2);
  const auto errors = test::ataErrorLog(
      {{.number = 1, .commands = {{.command = 0xC8}}, .error = 0x40, .hours = 118}}, 1, 2);
  DriveLogs logs;
  logs.selfTests = decode::summarizeAtaSelfTests(decode::decodeSelfTestCapabilities(data),
                                                 decode::decodeAtaSelfTestLog(log));
  logs.errorLog = decode::decodeAtaErrorLog(errors);
  return logs;
}

// An NVMe drive offering short and extended (30 minutes), 7 error information log entries.
DriveLogs nvmeLogs() {
  DriveLogs logs;
  logs.selfTests.supported = {"short", "extended", "abort"};
  logs.selfTests.shortMinutes = 2;
  logs.selfTests.extendedMinutes = 30;
  logs.nvmeErrorEntries = 7;
  return logs;
}

// A list's captions and values, row by row.
struct Rows {
  QStringList captions, texts;
  explicit Rows(const QTreeWidget* list) {
    for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
      captions << list->topLevelItem(i)->text(0);
      texts << list->topLevelItem(i)->text(1);
    }
  }
};

QStringList captions(const std::vector<decode::ListRow>& rows) {
  QStringList out;
  for (const auto& row : rows) out << QString::fromStdString(row.caption);
  return out;
}

TEST(DriveLogRows, EachKindOfDriveGetsItsSectionInOrder) {
  struct Case {
    const char* shows;
    DriveLogs logs;
    QStringList captions;
    std::string offered;
  };
  const Case cases[] = {
      {"ATA: offered tests with the drive's estimates, the log newest first, the error log",
       ataLogs(),
       {"SELF-TESTS", "Tests offered", "Last self-test", "Extended", "Short", "ERROR LOG",
        "Errors counted", ""},
       "short, about 2 minutes; extended, about 1 hour 30 minutes; conveyance, about 5 minutes"},
      {"NVMe: no error log of its own (its health list counts the entries)",
       nvmeLogs(),
       {"SELF-TESTS", "Tests offered"},
       "short, about 2 minutes; extended, about 30 minutes"},
      {"a drive that offers nothing says so", DriveLogs{}, {"SELF-TESTS", "Tests offered"}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    const auto rows = driveLogRows(c.logs);
    QStringList got = captions(rows);
    // An error's caption is the decoder's; only where it stands is checked here.
    QStringList want = c.captions;
    if (!want.isEmpty() && want.back().isEmpty()) {
      want.removeLast();
      ASSERT_EQ(got.size(), want.size() + 1);
      got.removeLast();
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(rows[1].value, c.offered);
  }
  // The failed test carries the failed picture, the passed one the passed picture.
  const auto rows = driveLogRows(ataLogs());
  EXPECT_EQ(rows[3].image, Picture::Failed);
  EXPECT_EQ(rows[4].image, Picture::Passed);
}

struct Outcome {
  SelfTestStart::Outcome outcome;
  const char* message;
};

struct SelfTestPageTest : ::testing::Test {
  test::TempDir config;
  test::TempDir drives;
  smart::EmulatedDriver driver{drives.path()};
  test::FakeTray tray;
  test::FakePower power;
  test::FakeSound sound;
  std::vector<QString> messages;
  std::vector<QString> questions;
  std::vector<bool> answers;  // the user's answers, in order; No when none is left
  std::vector<SelfTestOrder> orders;
  // What the drive answers a start: asleep unless it may be woken, or `outcome`.
  Outcome outcome{SelfTestStart::Outcome::Started, "Short self-test started."};
  bool asleep = false;

  void SetUp() override { test::writeDevice(drives.path(), 0, test::smartDisk("TEST DISK", 35)); }

  // The page's disk with the self-test bytes of ataLogs(running) in its SMART data: the tests it
  // offers with its estimates, and a short test running, 70% left, when `running`. The reading
  // then carries them, so the session words its questions and follows the test from them.
  void writeOfferingDisk(bool running = false) {
    test::DeviceFiles files = test::smartDisk("TEST DISK", 35);
    test::Sector& s = files.smart;
    s[363] = running ? 0xF7 : 0x00;
    s[367] = 0x31;
    s[370] = 0x01;
    s[372] = 2;
    s[373] = 0xFF;
    s[374] = 5;
    s[375] = 90;
    s[376] = 0;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + s[i]);
    s[511] = static_cast<std::uint8_t>(0x100 - sum);
    test::writeDevice(drives.path(), 0, files);
  }

  Services makeServices(smart::SmartDriver* ata = nullptr) {
    Services s;
    s.driver = ata ? ata : &driver;
    s.power = &power;
    s.sound = &sound;
    s.tray = &tray;
    s.settingsPath = QString::fromStdString((config.path() / "Quibrant/Korvane.conf").string());
    s.autostartDir = QString::fromStdString((config.path() / "autostart").string());
    s.executablePath = "/bin/true";
    s.showMessage = [this](const QString& m) { messages.push_back(m); };
    s.askYesNo = [this](const QString& q) {
      questions.push_back(q);
      if (answers.empty()) return false;
      const bool yes = answers.front();
      answers.erase(answers.begin());
      return yes;
    };
    s.startSelfTest = [this](const SelfTestOrder& order) {
      orders.push_back(order);
      SelfTestStart start;
      if (asleep && !order.wakeIfAsleep) {
        start.outcome = SelfTestStart::Outcome::Asleep;
        start.message = "The disk is asleep; nothing was sent.";
      } else {
        start.outcome = outcome.outcome;
        start.message = outcome.message;
      }
      return start;
    };
    return s;
  }

  static QWidget* firstPage(MainWindow& window) {
    return window.pages()->widget(window.firstDrivePage());
  }
  template <typename T>
  static T* find(QWidget* page, const char* name) {
    return page->findChild<T*>(QString::fromLatin1(name));
  }
};

TEST_F(SelfTestPageTest, TheButtonsAreTheTestsTheDriveOffersWithItsEstimates) {
  MainWindow window(makeServices());
  QWidget* page = firstPage(window);
  const int attributeRows = page->findChild<QTreeWidget*>()->topLevelItemCount();
  window.scanView().showDriveLogs(0, ataLogs());

  // The section follows the attributes in the same list; the failed test shows the failed picture.
  auto* list = page->findChild<QTreeWidget*>();
  ASSERT_EQ(page->findChildren<QTreeWidget*>().size(), 1u);
  ASSERT_GT(list->topLevelItemCount(), attributeRows + 4);
  EXPECT_EQ(list->topLevelItem(attributeRows)->text(0), "SELF-TESTS");
  EXPECT_EQ(list->topLevelItem(attributeRows + 3)->icon(0).pixmap(16, 16).toImage(),
            rowIcon(art::icon(Picture::Failed), art::icon(Picture::None)).pixmap(16, 16).toImage());

  const std::pair<const char*, const char*> offered[] = {
      {"shortTestButton", "about 2 minutes"},
      {"extendedTestButton", "about 1 hour 30 minutes"},
      {"conveyanceTestButton", "about 5 minutes"}};
  for (const auto& [name, estimate] : offered) {
    SCOPED_TRACE(name);
    auto* button = find<QPushButton>(page, name);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->toolTip().contains(QString::fromLatin1(estimate)));
  }
  EXPECT_EQ(find<QPushButton>(page, "abortTestButton"), nullptr) << "no test runs";
  EXPECT_EQ(find<QProgressBar>(page, "selfTestProgress"), nullptr);

  // A drive that offers no test gets its rows but no buttons.
  test::writeDevice(drives.path(), 0, test::smartDisk("TEST DISK", 35));
  window.refresh();
  window.scanView().showDriveLogs(0, DriveLogs{});
  EXPECT_EQ(find<QWidget>(page, "selfTestLine"), nullptr);
}

TEST_F(SelfTestPageTest, AClickStartsTheTestThroughTheNextReadingAndSaysHowItWent) {
  struct Case {
    const char* shows;
    const char* button;
    std::vector<bool> answers;
    SelfTestStart::Outcome outcome;
    bool asleep;
    std::vector<std::pair<SelfTestRequest, bool>> orders;  // request, wake
    std::size_t questions;
    const char* question;  // what each question says
    bool messageBox;
  };
  using O = SelfTestStart::Outcome;
  const Case cases[] = {
      {"a short test starts at once, asking nothing",
       "shortTestButton",
       {},
       O::Started,
       false,
       {{SelfTestRequest::Short, false}},
       0,
       "",
       false},
      {"an extended test not confirmed is not started",
       "extendedTestButton",
       {false},
       O::Started,
       false,
       {},
       1,
       "estimate of its length: about 1 hour 30 minutes",
       false},
      {"an extended test confirmed is started",
       "extendedTestButton",
       {true},
       O::Started,
       false,
       {{SelfTestRequest::Extended, false}},
       1,
       "Start an extended self-test on TEST DISK?",
       false},
      {"a sleeping disk stays asleep after No",
       "conveyanceTestButton",
       {false},
       O::Started,
       true,
       {{SelfTestRequest::Conveyance, false}},
       1,
       "The disk is asleep. Wake it to run the test?",
       false},
      {"a sleeping disk is woken for the test after Yes",
       "shortTestButton",
       {true},
       O::Started,
       true,
       {{SelfTestRequest::Short, false}, {SelfTestRequest::Short, true}},
       1,
       "The disk is asleep. Wake it to run the test?",
       false},
      {"a refusal is said in a message",
       "shortTestButton",
       {},
       O::NotPermitted,
       false,
       {{SelfTestRequest::Short, false}},
       0,
       "",
       true},
      {"a failure is said in a message",
       "shortTestButton",
       {},
       O::Failed,
       false,
       {{SelfTestRequest::Short, false}},
       0,
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    orders.clear();
    questions.clear();
    messages.clear();
    answers = c.answers;
    asleep = c.asleep;
    outcome = {c.outcome, "What the drive said."};
    writeOfferingDisk();
    MainWindow window(makeServices());
    QWidget* page = firstPage(window);
    const int readings = window.refreshCount();
    find<QPushButton>(page, c.button)->click();
    QCoreApplication::processEvents();  // the click is acted on once it is over

    ASSERT_EQ(orders.size(), c.orders.size());
    for (std::size_t i = 0; i < orders.size(); ++i) {
      EXPECT_FALSE(orders[i].nvme);
      EXPECT_EQ(orders[i].drive, "sda");
      EXPECT_EQ(orders[i].caption, "TEST DISK");
      EXPECT_EQ(orders[i].request, c.orders[i].first);
      EXPECT_EQ(orders[i].wakeIfAsleep, c.orders[i].second);
    }
    // Each start was carried out by a reading of its own, which then showed the drive.
    EXPECT_EQ(window.refreshCount(), readings + static_cast<int>(c.orders.size()));
    EXPECT_EQ(questions.size(), c.questions);
    for (const QString& question : questions)
      EXPECT_TRUE(question.contains(QString::fromLatin1(c.question))) << question.toStdString();
    EXPECT_EQ(messages.size(), c.messageBox ? 1u : 0u);
    if (!c.orders.empty()) {
      // The last thing the drive said: a disk left asleep said so.
      const bool leftAsleep = c.asleep && orders.size() == 1;
      EXPECT_EQ(window.statusBar()->currentMessage(),
                leftAsleep ? "The disk is asleep; nothing was sent." : "What the drive said.");
    }
  }
}

TEST_F(SelfTestPageTest, AnNvmeDriveIsAskedByItsControllersName) {
  const auto folder = std::filesystem::path(KORVANE_FIXTURES_DIR) / "drives/nvme-and-ata";
  smart::EmulatedDriver ata(folder);
  smart::EmulatedNvmeDriver nvme(folder);
  Services services = makeServices(&ata);
  services.nvmeDriver = &nvme;
  MainWindow window(services);
  // Pages 0 and 1 are the ATA disks, 2 the first NVMe drive.
  window.scanView().showDriveLogs(2, nvmeLogs());
  QWidget* page = window.pages()->widget(window.firstDrivePage() + 2);
  EXPECT_EQ(find<QPushButton>(page, "conveyanceTestButton"), nullptr);
  find<QPushButton>(page, "shortTestButton")->click();
  QCoreApplication::processEvents();  // the click is acted on once it is over
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_TRUE(orders[0].nvme);
  EXPECT_EQ(orders[0].drive, "nvme0");
}

TEST_F(SelfTestPageTest, WhileATestRunsThePageShowsItAndTheTimerFollowsIt) {
  writeOfferingDisk(/*running=*/true);
  MainWindow window(makeServices());
  QWidget* page = firstPage(window);

  auto* progress = find<QProgressBar>(page, "selfTestProgress");
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->value(), 30);
  // The execution status byte does not say which test runs.
  EXPECT_EQ(progress->text(), "70% remaining");
  EXPECT_NE(find<QPushButton>(page, "abortTestButton"), nullptr);
  EXPECT_EQ(find<QPushButton>(page, "shortTestButton"), nullptr) << "no start while one runs";
  EXPECT_EQ(window.refreshTimer()->interval(), desktop::OptionsModel::kSelfTestRefreshMilliseconds);
  // A new refresh time meanwhile does not put the next look at the test off.
  window.options().setRefreshMinutes(window.options().refreshMinutes() + 4);
  EXPECT_EQ(window.refreshTimer()->interval(), desktop::OptionsModel::kSelfTestRefreshMilliseconds);

  // Abort, then the next reading finds no test running: the refresh time again.
  writeOfferingDisk();
  find<QPushButton>(page, "abortTestButton")->click();
  QCoreApplication::processEvents();  // the click is acted on once it is over
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].request, SelfTestRequest::Abort);
  EXPECT_EQ(window.refreshTimer()->interval(), window.options().refreshMinutes() * 60000);
  EXPECT_EQ(find<QProgressBar>(page, "selfTestProgress"), nullptr);
}

TEST_F(SelfTestPageTest, TheRecordedReadingPutsTheSectionOnItsPage) {
  MainWindow window(makeServices());
  RecordedScanView recorded;
  const int page = recorded.createPage();
  recorded.showDriveLogs(page, nvmeLogs());
  const int pagesBefore = window.pages()->count();
  recorded.replay(window.scanView());
  ASSERT_EQ(window.pages()->count(), pagesBefore + 1);
  QWidget* made = window.pages()->widget(pagesBefore);
  auto* list = made->findChild<QTreeWidget*>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->topLevelItemCount(), static_cast<int>(driveLogRows(nvmeLogs()).size()));
  EXPECT_NE(find<QPushButton>(made, "extendedTestButton"), nullptr);
}

TEST_F(SelfTestPageTest, TheNextReadingKeepsTheListAndDropsTheRowsItDidNotReadAgain) {
  MainWindow window(makeServices());
  QWidget* page = firstPage(window);
  auto* list = page->findChild<QTreeWidget*>();
  const int attributeRows = list->topLevelItemCount();
  window.scanView().showDriveLogs(0, ataLogs());
  EXPECT_EQ(list->topLevelItemCount(),
            attributeRows + static_cast<int>(driveLogRows(ataLogs()).size()));

  window.refresh();
  EXPECT_EQ(firstPage(window), page);
  EXPECT_EQ(page->findChild<QTreeWidget*>(), list);
  EXPECT_EQ(list->topLevelItemCount(), attributeRows);
  EXPECT_EQ(find<QPushButton>(page, "shortTestButton"), nullptr);
}

// The whole path on an emulated disk that keeps a started test running (`self-test-runs`), with
// the program's own starter: the click starts the test in the disk's files, the next reading shows
// it running and the timer follows it; the abort is logged by the disk and the timer returns.
TEST_F(SelfTestPageTest, AnEmulatedDiskRunsTheTestTheButtonStartsAndTheAbortEndsIt) {
  const auto folder = drives.path() / "running";
  std::filesystem::copy(std::filesystem::path(KORVANE_FIXTURES_DIR) / "drives/ata-self-test-failed",
                        folder, std::filesystem::copy_options::recursive);
  std::ofstream(folder / "0/self-test-runs").flush();
  smart::EmulatedDriver disk(folder);
  Services services = makeServices(&disk);
  services.startSelfTest = [&disk](const SelfTestOrder& order) {
    return startAtaSelfTest(disk, order.drive, order.request, order.wakeIfAsleep);
  };
  MainWindow window(services);
  const int userPeriod = window.options().refreshMinutes() * 60000;
  QWidget* page = firstPage(window);
  ASSERT_NE(find<QPushButton>(page, "shortTestButton"), nullptr);
  EXPECT_EQ(find<QProgressBar>(page, "selfTestProgress"), nullptr);

  find<QPushButton>(page, "shortTestButton")->click();
  QCoreApplication::processEvents();
  auto* progress = find<QProgressBar>(page, "selfTestProgress");
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->text(), "90% remaining");
  EXPECT_EQ(window.refreshTimer()->interval(), desktop::OptionsModel::kSelfTestRefreshMilliseconds);
  EXPECT_TRUE(messages.empty());

  find<QPushButton>(page, "abortTestButton")->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(find<QProgressBar>(page, "selfTestProgress"), nullptr);
  EXPECT_NE(find<QPushButton>(page, "shortTestButton"), nullptr);
  EXPECT_EQ(window.refreshTimer()->interval(), userPeriod);
  // The newest logged test is the short one the abort ended.
  const Rows rows(page->findChild<QTreeWidget*>());
  const int heading = rows.captions.indexOf("SELF-TESTS");
  ASSERT_GE(heading, 0);
  EXPECT_EQ(rows.captions.value(heading + 3), "Short");
  EXPECT_TRUE(rows.texts.value(heading + 3).startsWith("aborted by the host, 90% remaining"))
      << rows.texts.value(heading + 3).toStdString();
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace korvane
