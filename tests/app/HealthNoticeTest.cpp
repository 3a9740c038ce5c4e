// The health notices from the running window to a stand-in notification service on a private
// dbus-daemon, with emulated disks whose sectors change between refreshes and a clock of the
// test's own: a drive that starts failing is said once across refreshes, a restart and a new
// device number; a growing count once more; the notice's click opens the drive's page; "Not until
// it gets worse" holds back the reminders but not a growth; without a service, one balloon.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <filesystem>
#include <numeric>

#include "DesktopNotifications.h"
#include "EmulatedDriver.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "Sectors.h"
#include "StandInLogin1.h"
#include "StandInNotifications.h"
#include "TempDir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::processEventsUntil;

// The sector's last byte makes its bytes sum to zero, as a drive's does.
test::Sector withChecksum(test::Sector sector) {
  const unsigned sum = std::accumulate(sector.begin(), sector.end() - 1, 0u);
  sector[511] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  return sector;
}

std::array<std::uint8_t, 6> rawCount(std::uint64_t count) {
  std::array<std::uint8_t, 6> raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(count >> (8 * i));
  return raw;
}

// A disk at 35 C. Reallocated sectors (5, pre-fail, threshold 36) at `reallocatedValue`: 30 is
// past the threshold, so the drive is failing; `pending` sectors wait to be remapped (197).
void writeDisk(const fs::path& folder, int device, const std::string& model,
               std::uint8_t reallocatedValue, std::uint64_t pending) {
  const std::vector<test::AttributeFields> attributes{
      {1, 100, 100, {}, 6},
      {5, reallocatedValue, reallocatedValue, rawCount(reallocatedValue < 36 ? 900 : 0), 36},
      {9, 98, 98, {0x10, 0x27, 0, 0, 0, 0}, 0},
      {194, 83, 40, {35, 0, 0, 0, 0, 0}, 0},
      {197, 100, 100, rawCount(pending), 0},
  };
  test::IdentifyFields identity;
  identity.model = model;
  identity.serial = "SN-" + model.substr(0, model.find(' '));
  test::writeDevice(folder, device,
                    {test::makeIdentify(identity), withChecksum(test::makeAttributes(attributes)),
                     withChecksum(test::makeThresholds(attributes)), false});
}

constexpr std::uint8_t kHealthy = 100;
constexpr std::uint8_t kPastThreshold = 30;

struct HealthNoticeTest : ::testing::Test {
  test::PrivateBus bus;
  test::TempDir config;
  test::TempDir drives;
  test::TempDir state;
  fs::path noticesFile = state.path() / "Quibrant/Korvane/notices.json";
  smart::EmulatedDriver driver{drives.path()};
  test::FakeTray tray;
  test::FakePower power;
  test::FakeSound sound;
  QDateTime clock = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  int clients = 0;

  void SetUp() override { ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start"; }
  void TearDown() override {
    for (int i = 1; i <= clients; ++i)
      QDBusConnection::disconnectFromBus(QStringLiteral("korvane-test-client-%1").arg(i));
  }

  // A program's connection to the bus: a new one for each run.
  std::function<QDBusConnection()> client() {
    return
        [address = bus.address(), name = QStringLiteral("korvane-test-client-%1").arg(++clients)] {
          return QDBusConnection::connectToBus(address, name);
        };
  }
  Services makeServices(desktop::NotificationService& notifications) {
    Services s;
    s.driver = &driver;
    s.power = &power;
    s.sound = &sound;
    s.tray = &tray;
    s.notifications = &notifications;
    s.noticesPath = QString::fromStdString(noticesFile.string());
    s.settingsPath = QString::fromStdString((config.path() / "Quibrant/Korvane.conf").string());
    s.autostartDir = QString::fromStdString((config.path() / "autostart").string());
    s.executablePath = "/usr/lib/korvane/korvane";
    s.showMessage = [](const QString&) {};
    s.now = [this] { return clock; };
    return s;
  }
  // A refresh as the timer makes it, an hour on, once every call it made was answered.
  void refresh(MainWindow& window, platform::DesktopNotifications& notifications,
               std::int64_t seconds = 3600) {
    clock = clock.addSecs(seconds);
    window.refresh();
    ASSERT_TRUE(processEventsUntil([&] { return notifications.pendingCalls() == 0; }));
  }
};

TEST_F(HealthNoticeTest, AFailingDriveIsSaidOnceAcrossRefreshesARestartAndANewDeviceNumber) {
  test::StandInNotifications service(bus.address(), "korvane-test-notifications", {});
  ASSERT_TRUE(service.registered());
  writeDisk(drives.path(), 0, "GOOD DISK", kHealthy, 0);
  writeDisk(drives.path(), 1, "TIRING DISK", kHealthy, 0);
  {
    platform::DesktopNotifications notifications(client(), &tray);
    MainWindow window(makeServices(notifications));
    refresh(window, notifications);
    EXPECT_TRUE(service.calls().empty());  // good drives first seen: nothing

    writeDisk(drives.path(), 1, "TIRING DISK", kPastThreshold, 0);
    for (int i = 0; i < 10; ++i) refresh(window, notifications);
    ASSERT_EQ(service.calls().size(), 1u);
    const test::NotifyCall call = service.calls()[0];
    EXPECT_EQ(call.summary, "Drive failing");
    EXPECT_EQ(call.body.substr(0, call.body.find('\n')), "sdb (TIRING DISK)");
    EXPECT_EQ(call.hints, (std::vector<std::string>{"category=device.error (s)",
                                                    "desktop-entry=korvane (s)", "urgency=2 (y)"}));
    EXPECT_EQ(call.actions.size(), 6u);
  }

  // A restart, with the disk now at another device number: nothing new.
  fs::rename(drives.path() / "1", drives.path() / "2");
  {
    platform::DesktopNotifications notifications(client(), &tray);
    MainWindow window(makeServices(notifications));
    ASSERT_TRUE(processEventsUntil([&] { return notifications.pendingCalls() == 0; }));
    for (int i = 0; i < 3; ++i) refresh(window, notifications);
    EXPECT_EQ(service.calls().size(), 1u);

    // Four sectors now wait to be remapped: said once more, and only once.
    writeDisk(drives.path(), 2, "TIRING DISK", kPastThreshold, 4);
    for (int i = 0; i < 3; ++i) refresh(window, notifications);
    ASSERT_EQ(service.calls().size(), 2u);
    const test::NotifyCall grown = service.calls()[1];
    EXPECT_EQ(grown.summary, "Drive getting worse");
    EXPECT_NE(grown.body.find("Sectors waiting to be remapped: 4 (was 0)"), std::string::npos)
        << grown.body;
    EXPECT_EQ(grown.hints.back(), "urgency=2 (y)");
  }
  EXPECT_TRUE(tray.balloons.empty());
}

TEST_F(HealthNoticeTest, TheNoticesClickShowsTheWindowOnThatDrivesPage) {
  test::StandInNotifications service(bus.address(), "korvane-test-notifications", {});
  ASSERT_TRUE(service.registered());
  writeDisk(drives.path(), 0, "GOOD DISK", kHealthy, 0);
  writeDisk(drives.path(), 1, "FAILING DISK", kPastThreshold, 0);
  platform::DesktopNotifications notifications(client(), &tray);
  MainWindow window(makeServices(notifications));
  ASSERT_TRUE(processEventsUntil([&] { return notifications.pendingCalls() == 0; }));
  ASSERT_EQ(service.calls().size(), 1u);
  window.pages()->setCurrentIndex(0);
  EXPECT_FALSE(window.isVisible());

  service.invokeAction(service.calls()[0].id, "default");
  ASSERT_TRUE(processEventsUntil(
      [&] { return window.pages()->tabText(window.pages()->currentIndex()) == "FAILING DISK"; }));
  EXPECT_TRUE(window.isVisible());
}

TEST_F(HealthNoticeTest, NotUntilItGetsWorseHoldsBackTheRemindersButNotAGrowth) {
  test::StandInNotifications service(bus.address(), "korvane-test-notifications", {});
  ASSERT_TRUE(service.registered());
  writeDisk(drives.path(), 0, "FAILING DISK", kPastThreshold, 0);
  platform::DesktopNotifications notifications(client(), &tray);
  MainWindow window(makeServices(notifications));
  ASSERT_TRUE(processEventsUntil([&] { return notifications.pendingCalls() == 0; }));
  ASSERT_EQ(service.calls().size(), 1u);

  service.invokeAction(service.calls()[0].id, "quiet");
  ASSERT_TRUE(processEventsUntil([&] {
    const NoticeStates& states = window.session().noticeStates();
    return !states.empty() && states.begin()->second.quietUntilWorse;
  }));
  // Forty days of refreshes, a day apart: no reminder.
  for (int day = 0; day < 40; ++day) refresh(window, notifications, kSecondsPerDay);
  EXPECT_EQ(service.calls().size(), 1u);

  // A growth is said; the reminders start again from there, a day later.
  writeDisk(drives.path(), 0, "FAILING DISK", kPastThreshold, 2);
  refresh(window, notifications);
  ASSERT_EQ(service.calls().size(), 2u);
  EXPECT_EQ(service.calls()[1].summary, "Drive getting worse");
  refresh(window, notifications, kSecondsPerDay);
  ASSERT_EQ(service.calls().size(), 3u);
  EXPECT_EQ(service.calls()[2].summary, "Drive still failing");
  // It takes the place of the notice before it on screen.
  EXPECT_EQ(service.calls()[2].replacesId, service.calls()[1].id);
  // Kept, for the next run.
  EXPECT_FALSE(test::readFile(noticesFile).empty());
  EXPECT_EQ(window.session().noticeProblem(), "");
}

TEST_F(HealthNoticeTest, WithoutANotificationServiceOneBalloonSaysIt) {
  writeDisk(drives.path(), 0, "FAILING DISK", kPastThreshold, 0);
  platform::DesktopNotifications notifications(client(), &tray);
  MainWindow window(makeServices(notifications));
  for (int i = 0; i < 10; ++i) refresh(window, notifications, 60);
  ASSERT_EQ(tray.balloons.size(), 1u);
  EXPECT_EQ(tray.balloons[0].substr(0, tray.balloons[0].find('\n')),
            "Drive failing|sda (FAILING DISK)");
  EXPECT_TRUE(tray.balloons[0].ends_with("|3|10000")) << tray.balloons[0];
}

}  // namespace
}  // namespace korvane
