// Each drive judged against its own temperature limit in the running window: a healthy NVMe drive
// far above the options' critical temperature raises nothing, one above its own limit powers the
// machine off through the login manager (a stand-in on a private bus: nothing is switched off),
// and a value of the user's own survives a restart and follows the drive to another device number.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "Fakes.h"
#include "LogindPower.h"
#include "MainWindow.h"
#include "Options.h"
#include "OptionsDialog.h"
#include "Sectors.h"
#include "StandInLogin1.h"
#include "TempDir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

fs::path fixtures() {
  return fs::path(KORVANE_FIXTURES_DIR) / "drives";
}

void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

struct TemperatureLimitTest : ::testing::Test {
  test::TempDir config;
  test::TempDir drives;
  test::FakeTray tray;
  test::FakePower fakePower;
  test::FakeSound sound;
  std::vector<desktop::DriveLimitRequest> asked;
  std::optional<DriveLimitChoice> answer;

  fs::path settingsPath() const { return config.path() / "Quibrant/Korvane.conf"; }
  void writeSettings(const std::string& text) {
    fs::create_directories(settingsPath().parent_path());
    std::ofstream(settingsPath()) << text;
  }
  Services makeServices(smart::SmartDriver& driver, smart::NvmeDriver* nvme, PowerService& power) {
    Services s;
    s.driver = &driver;
    s.nvmeDriver = nvme;
    s.power = &power;
    s.sound = &sound;
    s.tray = &tray;
    s.settingsPath = QString::fromStdString(settingsPath().string());
    s.autostartDir = QString::fromStdString((config.path() / "autostart").string());
    s.executablePath = "/bin/true";
    s.soundFile = "Warning.wav";
    s.askDriveLimit = [this](const desktop::DriveLimitRequest& request) {
      asked.push_back(request);
      return answer;
    };
    return s;
  }
};

TEST_F(TemperatureLimitTest, AnNvmeDriveIsJudgedByItsOwnLimitAndTheAlarmPowersOffThroughLogind) {
  test::PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  test::StandInLogin1 login1(bus.address(), "korvane-test-login1", {});
  ASSERT_TRUE(login1.registered());
  std::vector<std::string> boxes;
  platform::LogindPower power(QDBusConnection::connectToBus(bus.address(), "korvane-test-client"),
                              [&](const QString& text, const QString& caption) {
                                boxes.push_back((text + '|' + caption).toStdString());
                              });
  writeSettings("[Main]\nWarnTemp=45\nWhatToDo=1\nShowWarn=1\nPlayWarn=1\n");
  fs::copy(fixtures() / "nvme-limits", drives.path(), fs::copy_options::recursive);
  smart::EmulatedDriver ata(drives.path());
  smart::EmulatedNvmeDriver nvme(drives.path());

  {
    // An ATA disk at 40 C and an NVMe drive at 55 C whose own limit is 80 C: "Power OFF" is
    // chosen, and nothing happens.
    MainWindow window(makeServices(ata, &nvme, power));
    EXPECT_EQ(tray.text, "55");
    EXPECT_NE(tray.color, heatQColor(decode::Heat::Hot));
    EXPECT_TRUE(tray.balloons.empty());
    EXPECT_TRUE(sound.played.empty());
    EXPECT_TRUE(login1.calls().empty());

    // The drive heats up to 85 C: the power-off request, the balloon naming it, the sound.
    fs::copy_file(fixtures() / "nvme-over-limit/nvme0/smart-log.bin",
                  drives.path() / "nvme0/smart-log.bin", fs::copy_options::overwrite_existing);
    window.refresh();
    EXPECT_EQ(tray.text, "85");
    EXPECT_EQ(tray.color, heatQColor(decode::Heat::Hot));
    EXPECT_EQ(login1.calls(),
              (std::vector<std::string>{
                  "/org/freedesktop/login1 org.freedesktop.login1.Manager.CanPowerOff()",
                  "/org/freedesktop/login1 org.freedesktop.login1.Manager.PowerOff(b) false"}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(tray.balloons, std::vector<std::string>{
                                 "Warning, High HDD temperature|One of your's HDD have critical "
                                 "temperature - 85 C!\nSamsung SSD 980 PRO 1TB (nvme0): 85 C, "
                                 "alarm above 80 C|2|10000"});
    EXPECT_EQ(sound.played.size(), 1u);
    EXPECT_TRUE(tray.toolTip.endsWith(", 85C, over its limit of 80C"))
        << tray.toolTip.toStdString();
  }

  // An ATA disk at 47 C against the options' 45 C: the alarm, as it always was.
  tray.balloons.clear();
  smart::EmulatedDriver hotDisk(fixtures() / "ata-over-limit");
  smart::EmulatedNvmeDriver coolNvme(fixtures() / "ata-over-limit");
  MainWindow window(makeServices(hotDisk, &coolNvme, power));
  EXPECT_EQ(login1.calls().size(), 4u);
  EXPECT_EQ(tray.balloons, std::vector<std::string>{
                               "Warning, High HDD temperature|One of your's HDD have critical "
                               "temperature - 47 C!\nWDC WD5000AAKS-00V1A0 (sda): 47 C, alarm "
                               "above 45 C|2|10000"});
  QDBusConnection::disconnectFromBus("korvane-test-client");
}

TEST_F(TemperatureLimitTest, AUsersOwnValueSurvivesARestartAndFollowsTheDrive) {
  writeSettings("[Main]\nWarnTemp=45\nShowWarn=1\n");
  test::writeDevice(drives.path(), 0, test::smartDisk("MOVING DISK", 50));
  smart::EmulatedDriver driver(drives.path());
  {
    MainWindow window(makeServices(driver, nullptr, fakePower));
    ASSERT_EQ(tray.balloons.size(), 1u);  // 50 is above 45
    QLabel* line = window.limitLineOn(window.pages()->widget(2));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text().startsWith(
        "Alarm above 45 \u00B0C: the critical temperature in Options &nbsp;<a href=\"change\">"));

    // In the options' list of drives: "Change…" asks for the drive's value; OK stores it.
    answer = DriveLimitChoice{55};
    QTimer::singleShot(0, &window, [&window] {
      OptionsDialog& dialog = *window.optionsDialog();
      QTreeWidget& list = *dialog.driveLimitList();
      ASSERT_EQ(list.topLevelItemCount(), 1);
      EXPECT_EQ(list.topLevelItem(0)->text(0), "MOVING DISK (SN0001)");
      EXPECT_EQ(list.topLevelItem(0)->text(1), "45 \u00B0C, Options");
      list.topLevelItem(0)->setSelected(true);
      dialog.changeLimitButton()->click();
      EXPECT_EQ(list.topLevelItem(0)->text(1), "55 \u00B0C, your own");
      dialog.okButton()->click();
    });
    window.showOptions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].identity, (DriveIdentity{"ata", "MOVING DISK", "SN0001"}));
    EXPECT_EQ(asked[0].automatic, (TemperatureLimit{45, LimitSource::Options}));
    // The page and the tray follow at once, without a refresh.
    EXPECT_TRUE(line->text().startsWith("Alarm above 55 \u00B0C: your own value for this drive"));
    EXPECT_EQ(tray.color, heatQColor(decode::Heat::Warm));  // 50 is within 15 of 55
    EXPECT_EQ(tray.toolTip, " MOVING DISK(128.00 GB), 50C");
  }
  EXPECT_NE(test::readFile(settingsPath()).find("[DriveLimits]\nata:MOVING%20DISK:SN0001=55\n"),
            std::string::npos)
      << test::readFile(settingsPath());

  // Another boot: the disk now sits at device 2. Its value is found by what it is.
  fs::rename(drives.path() / "0", drives.path() / "2");
  std::ofstream(drives.path() / "2" / "temp1_max") << "60000\n";
  tray.balloons.clear();
  MainWindow window(makeServices(driver, nullptr, fakePower));
  EXPECT_TRUE(tray.balloons.empty());
  ASSERT_EQ(window.lastScan().devices.size(), 1u);
  EXPECT_EQ(window.lastScan().devices[0].device, 2);
  EXPECT_EQ(window.lastScan().devices[0].alarm->limit, (TemperatureLimit{55, LimitSource::User}));
  QLabel* line = window.limitLineOn(window.pages()->widget(2));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(),
            "Alarm above 55 \u00B0C: your own value for this drive &nbsp;<a href=\"change\">"
            "Change\u2026</a><br>The maker recommends at most 60 \u00B0C &nbsp;<a "
            "href=\"adopt\">Use 60 \u00B0C</a>");

  // The maker's figure, adopted with one click on the page.
  emit line->linkActivated(QStringLiteral("adopt"));
  settle();
  EXPECT_EQ(window.options().driveLimit({"ata", "MOVING DISK", "SN0001"}), 60);
  EXPECT_EQ(line->text().count(QStringLiteral("adopt")), 0) << "adopted: no link to adopt it again";
  EXPECT_NE(test::readFile(settingsPath()).find("ata:MOVING%20DISK:SN0001=60\n"),
            std::string::npos);

  // "Change…" on the page, back to the automatic limit: the alarm is due again at the refresh.
  answer = DriveLimitChoice{std::nullopt};
  emit line->linkActivated(QStringLiteral("change"));
  settle();
  EXPECT_EQ(asked.back().own, 60);
  EXPECT_EQ(asked.back().maker, (MakerLimits{60, std::nullopt}));
  EXPECT_EQ(window.options().driveLimit({"ata", "MOVING DISK", "SN0001"}), std::nullopt);
  EXPECT_EQ(test::readFile(settingsPath()).find("DriveLimits"), std::string::npos);
  window.refresh();
  EXPECT_EQ(tray.balloons.size(), 1u);

  // Cancelled: nothing changes. (The refresh built the page anew, with a line of its own.)
  answer.reset();
  line = window.limitLineOn(window.pages()->widget(2));
  ASSERT_NE(line, nullptr);
  emit line->linkActivated(QStringLiteral("change"));
  settle();
  EXPECT_EQ(window.options().driveLimit({"ata", "MOVING DISK", "SN0001"}), std::nullopt);
}

// A disk now known by its World Wide Name, whose value and page on show were kept by its former
// name (kind, model and serial): both are its own, and its value moves to its new name at once.
TEST_F(TemperatureLimitTest, AValueKeptByADrivesFormerNameIsItsOwnAndMovesToItsNewName) {
  writeSettings(
      "[DriveLimits]\nata:NAMED%20DISK:SN0001=48\n\n[Main]\nWarnTemp=45\nShowWarn=1\n\n"
      "[Window]\nPage=ata:NAMED%20DISK:SN0001\n");
  test::writeDevice(drives.path(), 0, test::smartDisk("OTHER DISK", 30));
  auto named = test::smartDisk("NAMED DISK", 47);
  test::putWorldWideName(named.identify, 0x5000C500A1B2C3D4);
  test::writeDevice(drives.path(), 1, named);
  smart::EmulatedDriver driver(drives.path());
  MainWindow window(makeServices(driver, nullptr, fakePower));
  EXPECT_TRUE(tray.balloons.empty()) << "47 is not above its own 48";
  ASSERT_EQ(window.lastScan().devices.size(), 2u);
  EXPECT_EQ(window.lastScan().devices[1].alarm->limit, (TemperatureLimit{48, LimitSource::User}));
  EXPECT_EQ(window.pages()->currentIndex(), window.firstDrivePage() + 1)
      << "its page on show, found by its former name";
  const std::string written = test::readFile(settingsPath());
  EXPECT_NE(written.find("[DriveLimits]\nata:NAMED%20DISK:SN0001:naa.5000c500a1b2c3d4=48\n\n"),
            std::string::npos)
      << written;

  // Back to the automatic limit: nothing of the former name brings the value back.
  const DriveIdentity identity{"ata", "NAMED DISK", "SN0001", "naa.5000c500a1b2c3d4"};
  answer = DriveLimitChoice{std::nullopt};
  QLabel* line = window.limitLineOn(window.pages()->widget(window.firstDrivePage() + 1));
  ASSERT_NE(line, nullptr);
  emit line->linkActivated(QStringLiteral("change"));
  settle();
  EXPECT_EQ(window.options().driveLimit(identity), std::nullopt);
  EXPECT_EQ(test::readFile(settingsPath()).find("DriveLimits"), std::string::npos);
  window.refresh();
  EXPECT_EQ(tray.balloons.size(), 1u) << "47 is above the options' 45";
}

}  // namespace
}  // namespace korvane
