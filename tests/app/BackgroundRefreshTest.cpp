// The refresh reads the drives on a thread of its own: while a slow drive or helper keeps the
// reading waiting, the window answers, starts no second reading, and shows the result once it
// comes; exit ends a reading under way at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include "EmulatedDriver.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "Sectors.h"
#include "TempDir.h"
#include "ThreadRunner.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// The emulated drives behind a gate: every command waits until the test opens it (or the scan's
// budget is spent), as a helper answering slowly makes it wait.
struct GatedDriver : smart::EmulatedDriver {
  using EmulatedDriver::EmulatedDriver;
  std::mutex mutex;
  std::condition_variable changed;
  bool gateOpen = false;
  std::atomic<int> waiting{0};

  bool deviceIoControl(smart::Handle handle, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* returned) override {
    if (code != smart::SMART_GET_VERSION) {
      std::unique_lock lock(mutex);
      ++waiting;
      while (!gateOpen && !(budget_ && budget_->spent())) changed.wait_for(lock, 10ms);
      --waiting;
    }
    return EmulatedDriver::deviceIoControl(handle, code, in, inSize, out, outSize, returned);
  }
  void open() {
    const std::lock_guard lock(mutex);
    gateOpen = true;
    changed.notify_all();
  }
};

// Runs the event loop until `done` holds; false when it did not within a minute (a generous
// bound: nothing here waits on time, only on the other thread).
bool processEventsUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

struct BackgroundRefreshTest : ::testing::Test {
  test::TempDir config;
  test::TempDir drives;
  test::TempDir out;
  GatedDriver driver{drives.path()};
  test::FakeTray tray;
  std::vector<QString> messages;
  QString reportPath;
  ThreadRunner runner;  // after the driver, before the window: it outlives the window

  void SetUp() override { test::writeDevice(drives.path(), 0, test::smartDisk("SLOW DISK", 40)); }

  Services makeServices() {
    Services s;
    s.driver = &driver;
    s.tray = &tray;
    s.readingRunner = &runner;
    s.settingsPath = QString::fromStdString((config.path() / "Korvane.conf").string());
    s.autostartDir = QString::fromStdString((config.path() / "autostart").string());
    s.executablePath = "/bin/true";
    s.showMessage = [this](const QString& m) { messages.push_back(m); };
    s.askReportPath = [this] { return reportPath; };
    return s;
  }
};

TEST_F(BackgroundRefreshTest, TheWindowAnswersWhileASlowDriveIsRead) {
  MainWindow window(makeServices());
  int finished = 0;
  QObject::connect(&window, &MainWindow::refreshFinished, [&finished] { ++finished; });
  // The first refresh's reading waits at the drive; the window is up, with its placeholder.
  ASSERT_TRUE(processEventsUntil([&] { return driver.waiting > 0; }));
  EXPECT_TRUE(window.refreshing());
  EXPECT_EQ(window.pages()->count(), 2);
  EXPECT_EQ(tray.text, "X");

  // The event loop runs: a queued call is served while the reading still waits.
  bool servedWhileReading = false;
  QTimer::singleShot(0, &window, [&] { servedWhileReading = window.refreshing(); });
  ASSERT_TRUE(processEventsUntil([&] { return servedWhileReading; }));
  // A tick or File | Refresh meanwhile starts no second reading.
  window.refreshTimer()->timeout({});
  window.refresh();
  EXPECT_EQ(window.refreshCount(), 1);

  driver.open();
  ASSERT_TRUE(processEventsUntil([&] { return finished == 1; }));
  EXPECT_FALSE(window.refreshing());
  ASSERT_EQ(window.pages()->count(), 3);
  EXPECT_EQ(window.pages()->tabText(2), "SLOW DISK");
  EXPECT_EQ(tray.text, "40");
  EXPECT_TRUE(messages.empty());
}

// A report asked for while a reading is under way is of a refresh started after the asking.
TEST_F(BackgroundRefreshTest, AReportAskedForMeanwhileWaitsForAFreshReading) {
  MainWindow window(makeServices());
  int finished = 0;
  QObject::connect(&window, &MainWindow::refreshFinished, [&finished] { ++finished; });
  ASSERT_TRUE(processEventsUntil([&] { return driver.waiting > 0; }));
  const auto report = out.path() / "DrivesRPT.txt";
  reportPath = QString::fromStdString(report.string());
  window.createReport();
  driver.open();
  ASSERT_TRUE(processEventsUntil([&] { return finished == 2; }));
  EXPECT_EQ(window.refreshCount(), 2);
  EXPECT_NE(test::readFile(report).find("Model number: SLOW DISK"), std::string::npos);
}

// Exit ends a reading under way at once (its budget is spent): the runner's thread ends, and no
// result reaches the window that is gone.
TEST_F(BackgroundRefreshTest, ExitEndsAReadingUnderWay) {
  {
    MainWindow window(makeServices());
    ASSERT_TRUE(processEventsUntil([&] { return driver.waiting > 0; }));
    window.exitProgram();
  }
  ASSERT_TRUE(processEventsUntil([&] { return driver.waiting == 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(tray.text, "X");
}

}  // namespace
}  // namespace korvane
