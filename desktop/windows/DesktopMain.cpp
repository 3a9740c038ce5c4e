// korvane-desktop.exe: the desktop program on the Windows API. main builds every service (the
// system's SMART drivers or the emulated drives of KORVANE_DRIVES, the drive letters, the
// registry's options, the Run key, the sound, the power-off, the notification-area icon) and hands
// them to the window; one instance runs per user session.
#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DesktopWindow.h"
#include "DriverChoice.h"
#include "NotifyIcon.h"
#include "SelfTestControl.h"
#include "WideText.h"
#include "Win32Services.h"
#include "WindowsArtwork.h"
#include "WindowsVolumeSystem.h"

namespace {

using namespace korvane;

std::filesystem::path executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The notification-area icon with its balloons and the health notices it shows.
class NotifyIconTray : public win::TrayIcon {
 public:
  NotifyIconTray(HWND owner, UINT callbackMessage)
      : icon_(owner, callbackMessage), notices_(icon_) {}
  void show(const desktop::TrayState& state) override { icon_.show(state); }
  bool handleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    return icon_.handleWindowMessage(message, wParam, lParam);
  }
  void dpiChanged() override { icon_.dpiChanged(); }
  void setHandlers(std::function<void()> open, std::function<void(POINT)> menu) override {
    icon_.onOpen = std::move(open);
    icon_.onMenu = std::move(menu);
  }
  BalloonService* balloons() override { return &icon_; }
  desktop::NotificationService* notices() override { return &notices_; }

 private:
  win::NotifyIcon icon_;
  win::BalloonNotifications notices_;
};

// "DrivesRPT.txt" proposed among the text files; nothing when the user cancelled.
std::optional<std::string> askReportPath(HWND owner) {
  wchar_t path[4096] = L"DrivesRPT.txt";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = L"Text files (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
  dialog.lpstrFile = path;
  dialog.nMaxFile = static_cast<DWORD>(std::size(path));
  dialog.lpstrDefExt = L"txt";
  dialog.lpstrTitle = L"Create report";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (!::GetSaveFileNameW(&dialog)) return std::nullopt;
  return toUtf8(path);
}

// Only the program's own web and mail addresses are handed to the shell, never a file or program.
void openUrl(const std::string& url) {
  if (url.rfind("https://", 0) != 0 && url.rfind("mailto:", 0) != 0) return;
  ::ShellExecuteW(nullptr, L"open", toWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::string clockTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_s(&local, &time);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

// The window the second start looks for is this one.
static_assert(std::wstring_view(win::kMainWindowClass) == win::DesktopWindow::kClassName);
static_assert(std::wstring_view(win::kShowWindowMessage) ==
              win::DesktopWindow::kShowWindowMessageName);

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  // A second start shows the first one's window and ends.
  win::SingleInstance single;
  if (!single.first()) {
    single.showFirst();
    return 0;
  }

  const auto folder = smart::emulatedDrivesFolder();
  const std::unique_ptr<smart::SmartDriver> driver = smart::makeSmartDriver(folder);
  const std::unique_ptr<smart::NvmeDriver> nvme = smart::makeNvmeDriver(folder);
  const auto volumeSystem = volumes::makeWindowsVolumeSystem();
  const std::filesystem::path program = executablePath();
  win::RegistrySettings settings;
  win::RunKeyAutoStart autoStart(program.wstring());
  win::WindowsSound sound;
  // A power-off the system refused is said in a message box.
  win::WindowsPower power([](const std::string& problem) {
    ::MessageBoxW(nullptr, toWide(problem).c_str(), L"Korvane", MB_OK | MB_ICONWARNING);
  });
  win::RegistryNoticeStore noticeStore;

  win::WindowServices services;
  desktop::SessionServices& session = services.session;
  session.driver = driver.get();
  session.nvmeDriver = nvme.get();
  session.volumes = volumeSystem.get();
  // A self-test asked for on a drive's page, started by the next refresh's reading.
  session.startSelfTest = [&ata = *driver, &nvmeDriver = *nvme](const SelfTestOrder& order) {
    if (!order.nvme) return startAtaSelfTest(ata, order.drive, order.request, order.wakeIfAsleep);
    return startNvmeSelfTest(nvmeDriver, order.drive, order.request);
  };
  session.settings = &settings;
  session.noticeStore = &noticeStore;
  session.power = &power;
  session.sound = &sound;
  session.soundFile = toUtf8((program.parent_path() / L"Warning.wav").wstring());
  session.now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  session.clockTime = clockTime;
  session.fileExists = [](const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(toWide(path)), error);
  };
  services.autoStart = &autoStart;
  services.makeTray = [](HWND owner, UINT message) -> std::unique_ptr<win::TrayIcon> {
    return std::make_unique<NotifyIconTray>(owner, message);
  };
  services.pictures.icon = [](decode::Picture picture, int size) {
    return win::artIcon(picture, size);
  };
  services.pictures.volumeIcon = [](int image, int size) { return win::volumeIcon(image, size); };
  services.pictures.drivePicture = [](int dpi) { return win::drivePicture(dpi); };
  services.pictures.makerBadge = [](std::string_view maker, int dpi) {
    return win::makerBadge(maker, dpi);
  };
  services.pictures.appIcon = [](int size) { return win::appIcon(size); };
  services.askReportPath = askReportPath;
  services.showMessage = [](HWND owner, const std::string& text) {
    ::MessageBoxW(owner, toWide(text).c_str(), L"Korvane", MB_OK | MB_ICONWARNING);
  };
  services.askYesNo = [](HWND owner, const std::string& question) {
    return ::MessageBoxW(owner, toWide(question).c_str(), L"Korvane", MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
  };
  services.openUrl = openUrl;

  win::DesktopWindow window(instance, std::move(services));
  ::ShowWindow(window.handle(), showCommand == SW_HIDE ? SW_SHOWNORMAL : showCommand);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window.preTranslateMessage(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
