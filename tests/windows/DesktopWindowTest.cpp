// korvane-desktop.exe's window under Wine on emulated drives written by each test: the tabs and
// lists read back from the controls, the report saved through the window, the alarm's three
// actions through recording services (nothing is ever switched off), and the Options dialog's
// changes kept in a scratch settings file.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DesktopWindow.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "OptionTable.h"
#include "OptionsWindow.h"
#include "Sectors.h"
#include "SettingsFile.h"
#include "WideText.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

class RecordingPower : public PowerService {
 public:
  void shutDownComputer() override { ++calls; }
  int calls = 0;
};

class RecordingSound : public SoundService {
 public:
  void playAsync(const std::string& path) override { played.push_back(path); }
  std::vector<std::string> played;
};

class RecordingBalloons : public BalloonService {
 public:
  void showBalloon(const std::string& title, const std::string&, BalloonIcon, int) override {
    titles.push_back(title);
  }
  std::vector<std::string> titles;
};

class RecordingAutoStart : public desktop::AutoStartEntry {
 public:
  bool write() override {
    ++writes;
    return true;
  }
  bool remove() override { return true; }
  int writes = 0;
};

// The tray as the window shows it: every state it was given.
class RecordingTray : public win::TrayIcon {
 public:
  explicit RecordingTray(std::vector<desktop::TrayState>& shown) : shown_(shown) {}
  void show(const desktop::TrayState& state) override { shown_.push_back(state); }
  bool handleWindowMessage(UINT, WPARAM, LPARAM) override { return false; }
  void dpiChanged() override {}
  void setHandlers(std::function<void()>, std::function<void(POINT)>) override {}
  BalloonService* balloons() override { return nullptr; }
  desktop::NotificationService* notices() override { return nullptr; }

 private:
  std::vector<desktop::TrayState>& shown_;
};

std::string tabText(HWND tabs, int index) {
  wchar_t text[256] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 256;
  ::SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return toUtf8(text);
}

std::string cellText(HWND list, int row, int column) {
  wchar_t text[512] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 512;
  ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return toUtf8(text);
}

// What a button's click tells its parent.
void click(HWND button) {
  ::SendMessageW(::GetParent(button), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

int rowCount(HWND list) {
  return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

std::string fileBytes(const fs::path& path) {
  std::string bytes;
  if (FILE* file = ::_wfopen(path.c_str(), L"rb")) {
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      bytes.append(buffer, read);
    std::fclose(file);
  }
  return bytes;
}

class DesktopWindowTest : public ::testing::Test {
 protected:
  DesktopWindowTest() {
    folder =
        fs::temp_directory_path() / (L"korvane-window-" + std::to_wstring(::GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder / "drives");
  }
  ~DesktopWindowTest() override {
    window.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // An emulated ATA disk of this model, serial number and temperature.
  void addDisk(int device, const std::string& model, const std::string& serial, int celsius) {
    test::IdentifyFields identify;
    identify.model = model;
    identify.serial = serial;
    const auto attributes = test::typicalAttributes(celsius);
    test::writeDevice(folder / "drives", device,
                      {test::makeIdentify(identify), test::makeAttributes(attributes),
                       test::makeThresholds(attributes)});
  }
  void writeSettings(const std::string& text) {
    FILE* file = ::_wfopen((folder / "Korvane.ini").c_str(), L"wb");
    ASSERT_TRUE(file);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }

  // The window on the emulated drives, each refresh read in its own call.
  void open() {
    driver = std::make_unique<smart::EmulatedDriver>(folder / "drives");
    nvme = std::make_unique<smart::EmulatedNvmeDriver>(folder / "drives");
    settings = std::make_unique<settings::SettingsFile>(folder / "Korvane.ini");
    win::WindowServices services;
    services.session.driver = driver.get();
    services.session.nvmeDriver = nvme.get();
    services.session.settings = settings.get();
    services.session.power = &power;
    services.session.sound = &sound;
    services.session.balloon = &balloons;
    services.session.soundFile = "Warning.wav";
    services.session.now = [] { return std::int64_t{1800000000}; };
    services.session.clockTime = [](std::int64_t) { return std::string("14:05"); };
    services.session.fileExists = [](const std::string&) { return false; };
    services.autoStart = &autoStart;
    services.makeTray = [this](HWND, UINT) { return std::make_unique<RecordingTray>(trayShown); };
    services.askReportPath = [this](HWND) { return toUtf8((folder / "DrivesRPT.txt").wstring()); };
    services.showMessage = [this](HWND, const std::string& text) { messages.push_back(text); };
    services.askYesNo = [](HWND, const std::string&) { return false; };
    services.openUrl = [this](const std::string& url) { opened.push_back(url); };
    services.askDriveLimit = [this](HWND, const desktop::DriveLimitRequest& request) {
      limitAsked.push_back(request.caption);
      return std::optional<std::optional<int>>(limitAnswer);
    };
    services.readOnThread = readOnThread;
    window = std::make_unique<win::DesktopWindow>(::GetModuleHandleW(nullptr), std::move(services));
    // Wine makes no window without a display: the suite runs these under Xvfb, and says so
    // (KORVANE_WINDOWS_NEED_DISPLAY), so that there a window not made is a failure.
    if (!window->handle() || !window->tabs()) {
      if (::GetEnvironmentVariableW(L"KORVANE_WINDOWS_NEED_DISPLAY", nullptr, 0) != 0)
        FAIL() << "the window could not be made on the suite's display";
      GTEST_SKIP() << "no window can be made here (Wine without a display)";
    }
  }

  fs::path folder;
  std::unique_ptr<smart::EmulatedDriver> driver;
  std::unique_ptr<smart::EmulatedNvmeDriver> nvme;
  std::unique_ptr<settings::SettingsFile> settings;
  RecordingPower power;
  RecordingSound sound;
  RecordingBalloons balloons;
  RecordingAutoStart autoStart;
  std::vector<desktop::TrayState> trayShown;
  std::vector<std::string> messages, opened, limitAsked;
  std::optional<int> limitAnswer;
  bool readOnThread = false;
  std::unique_ptr<win::DesktopWindow> window;
};

// The tabs are the volume page, the Drives page and the session's drive pages in its order; the
// Drives list and each page's list hold the session's rows; the tray shows "X" before the first
// refresh and the session's state after it.
TEST_F(DesktopWindowTest, TabsAndListsShowWhatTheSessionLeft) {
  addDisk(0, "WDC WD10EZEX-08WN4A0", "WD-0001", 38);
  addDisk(1, "Samsung SSD 860 EVO 500GB", "S3Z0002", 33);
  open();
  if (IsSkipped()) return;

  const auto& pages = window->session().pages();
  ASSERT_EQ(pages.size(), 2u);
  HWND tabs = window->tabs();
  ASSERT_EQ(TabCtrl_GetItemCount(tabs), 4);
  EXPECT_EQ(tabText(tabs, 0), "Volumes Info");
  EXPECT_EQ(tabText(tabs, 1), "Drives");
  for (int page = 0; page < 2; ++page) {
    const desktop::DrivePage& shown = pages[static_cast<std::size_t>(page)];
    EXPECT_EQ(tabText(tabs, 2 + page), shown.caption);
    HWND list = window->pageList(2 + page);
    ASSERT_TRUE(list);
    ASSERT_EQ(rowCount(list), static_cast<int>(shown.rows.size()));
    for (int row = 0; row < rowCount(list); ++row) {
      EXPECT_EQ(cellText(list, row, 0), shown.rows[static_cast<std::size_t>(row)].caption);
      EXPECT_EQ(cellText(list, row, 1), shown.rows[static_cast<std::size_t>(row)].value);
    }
  }

  HWND drives = window->driveList();
  ASSERT_EQ(rowCount(drives), 2);
  EXPECT_EQ(cellText(drives, 0, 1), "WDC WD10EZEX-08WN4A0");
  EXPECT_EQ(cellText(drives, 0, 2),
            "38 \xC2\xB0"
            "C");
  EXPECT_EQ(cellText(drives, 1, 1), "Samsung SSD 860 EVO 500GB");

  ASSERT_GE(trayShown.size(), 2u);
  EXPECT_EQ(trayShown.front().text, "X");
  EXPECT_EQ(trayShown.front().toolTip, "Korvane");
  EXPECT_EQ(trayShown.back(), window->session().tray());
  EXPECT_EQ(trayShown.back().text, "38");

  // A second refresh puts the same pages back, not a second set.
  window->refresh();
  EXPECT_EQ(TabCtrl_GetItemCount(tabs), 4);
  EXPECT_EQ(window->refreshesShown(), 2);
}

// The program's way: the reading runs on a thread of its own and its end, posted to the window, is
// put on show by the window's own thread.
TEST_F(DesktopWindowTest, ReadingOnItsOwnThreadIsShownWhenItsEndIsPosted) {
  addDisk(0, "WDC WD10EZEX-08WN4A0", "WD-0001", 38);
  readOnThread = true;
  open();
  if (IsSkipped()) return;
  // Messages are handled until the reading is on show; the deadline only stops a hang.
  const ULONGLONG deadline = ::GetTickCount64() + 120000;
  while (window->refreshesShown() == 0 && ::GetTickCount64() < deadline) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
  ASSERT_EQ(window->refreshesShown(), 1);
  EXPECT_EQ(TabCtrl_GetItemCount(window->tabs()), 3);
  EXPECT_EQ(rowCount(window->driveList()), 1);
}

// Without a drive the page after the Drives page says why.
TEST_F(DesktopWindowTest, NoDrivePageWhenNothingCanBeRead) {
  open();
  if (IsSkipped()) return;
  ASSERT_EQ(TabCtrl_GetItemCount(window->tabs()), 3);
  EXPECT_EQ(tabText(window->tabs(), 2), "No drive");
  EXPECT_EQ(rowCount(window->driveList()), 0);
}

// File | Create report saves the next refresh's report at the path asked for, with the bytes the
// session gives for the scan's report lines.
TEST_F(DesktopWindowTest, ReportIsSavedWhereAskedWithTheScansBytes) {
  addDisk(0, "WDC WD10EZEX-08WN4A0", "WD-0001", 38);
  open();
  if (IsSkipped()) return;
  window->createReport();

  const std::string saved = fileBytes(folder / "DrivesRPT.txt");
  RefreshSources sources;
  sources.driver = driver.get();
  sources.nvmeDriver = nvme.get();
  ScanOptions scanOptions;
  scanOptions.wakeDisks = window->options().wakeDisks();
  scanOptions.limits = window->options().limitSettings();
  const RefreshReading reading = readForRefresh(sources, DriveTable{}, scanOptions);
  EXPECT_FALSE(saved.empty());
  EXPECT_EQ(saved, desktop::reportBytes(reading.reportLines));
  EXPECT_TRUE(messages.empty());
}

// A drive above the critical temperature, with "Power OFF", the balloon and the sound chosen:
// each of the three actions is called once, through the recording services only.
TEST_F(DesktopWindowTest, AlarmOnAHotDriveCallsItsThreeActions) {
  addDisk(0, "WDC WD10EZEX-08WN4A0", "WD-0001", 61);
  writeSettings("[Main]\nWarnTemp=45\nShowWarn=1\nPlayWarn=1\nWhatToDo=1\n");
  open();
  if (IsSkipped()) return;
  EXPECT_EQ(power.calls, 1);
  EXPECT_EQ(sound.played, std::vector<std::string>{"Warning.wav"});
  EXPECT_EQ(balloons.titles.size(), 1u);
}

// A drive page's "Change…" asks for the drive's limit; the answer is the drive's own value at once:
// on the Drives list and kept in the settings.
TEST_F(DesktopWindowTest, ChangeOnAPageSetsTheDrivesOwnLimit) {
  addDisk(0, "WDC WD10EZEX-08WN4A0", "WD-0001", 38);
  open();
  if (IsSkipped()) return;
  HWND change = ::FindWindowExW(window->pageWindow(2), nullptr, L"Button", L"Change\u2026");
  ASSERT_TRUE(change);
  limitAnswer = 50;
  click(change);

  ASSERT_EQ(limitAsked.size(), 1u);
  EXPECT_EQ(cellText(window->driveList(), 0, 3),
            "50 \xC2\xB0"
            "C");
  const settings::SettingsFile kept(folder / "Korvane.ini");
  EXPECT_EQ(kept.names(settings::kDriveLimits.section).size(), 1u);
}

// Each change in the Options dialog goes into the options at once; OK keeps them in the settings.
TEST_F(DesktopWindowTest, OptionsDialogChangesAreKeptByOk) {
  open();
  if (IsSkipped()) return;
  window->showOptions();
  win::OptionsWindow* dialog = window->optionsWindow();
  ASSERT_TRUE(dialog);
  HWND dialogWindow = dialog->handle();
  ::SetDlgItemInt(dialogWindow, win::OptionsWindow::kCriticalTemperature, 52, FALSE);
  HWND action = dialog->item(win::OptionsWindow::kCriticalAction);
  ::SendMessageW(action, CB_SETCURSEL, 1, 0);
  ::SendMessageW(dialogWindow, WM_COMMAND,
                 MAKEWPARAM(win::OptionsWindow::kCriticalAction, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(action));
  HWND playSound = dialog->item(win::OptionsWindow::kPlaySound);
  const bool sound = !window->options().playSound();
  ::SendMessageW(playSound, BM_SETCHECK, sound ? BST_CHECKED : BST_UNCHECKED, 0);
  click(playSound);
  EXPECT_EQ(window->options().criticalTemperature(), 52);
  EXPECT_EQ(window->options().criticalAction(), CriticalAction::PowerOff);
  EXPECT_EQ(window->options().playSound(), sound);

  click(dialog->item(IDOK));
  const settings::SettingsFile kept(folder / "Korvane.ini");
  EXPECT_EQ(kept.value(settings::kMainSection, settings::kCriticalTemperature.name), "52");
  EXPECT_EQ(kept.value(settings::kMainSection, settings::kCriticalAction.name), "1");
  EXPECT_EQ(kept.value(settings::kMainSection, settings::kPlaySound.name), sound ? "1" : "0");
}

}  // namespace
}  // namespace korvane
