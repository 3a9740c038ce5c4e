// Korvane in the Windows notification area: the icon with the hottest drive's temperature drawn
// into it, its tooltip, its balloons, and what the user does with it (a double click opens the
// window, a right click asks for the menu, a click on a balloon answers it). The shell is called
// through `TrayCalls`, so tests record the calls instead of showing anything.
#pragma once

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Alarm.h"
#include "NotificationService.h"
#include "Presentation.h"
#include "TrayPicture.h"
#include "WindowsArtwork.h"

namespace korvane::desktop {
struct TrayState;
}

namespace korvane::win {

// The shell and system calls the icon makes.
struct TrayCalls {
  std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)> notifyIcon;  // Shell_NotifyIconW
  std::function<UINT(HWND window)> dpiForWindow;                         // GetDpiForWindow
  std::function<int(int metric, UINT dpi)> systemMetricForDpi;           // GetSystemMetricsForDpi
  std::function<UINT(const wchar_t* name)> registerWindowMessage;        // RegisterWindowMessageW
  std::function<ArtImage(int size)> trayTile;                            // the embedded tile
};
TrayCalls realTrayCalls();

// The notification area keeps 128 UTF-16 units of a tooltip, 64 of a balloon's title and 256 of
// its text, each with its terminating zero.
inline constexpr std::size_t kToolTipUnits = 127;
inline constexpr std::size_t kBalloonTitleUnits = 63;
inline constexpr std::size_t kBalloonTextUnits = 255;
// Copies at most `capacity - 1` units of `text` and a zero into `target`, never ending between
// the two halves of a surrogate pair.
void copyClipped(wchar_t* target, std::size_t capacity, std::wstring_view text);

class NotifyIcon : public BalloonService {
 public:
  // The icon belongs to `owner`, which receives `callbackMessage` for it (routed to
  // handleMessage) and "TaskbarCreated" (routed to handleWindowMessage). It is shown by the
  // first show() and removed when the object goes.
  NotifyIcon(HWND owner, UINT callbackMessage, TrayCalls calls = realTrayCalls());
  ~NotifyIcon() override;
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  // The tray as the last refresh leaves it: its digits drawn at the system's small-icon size for
  // the owner's DPI, the tooltip clipped to what the notification area keeps.
  void show(const desktop::TrayState& state);
  // The same with its parts; `toolTip` is shown as given, cut to kToolTipUnits.
  void show(std::string_view text, decode::Rgb color, bool failingMark, std::string_view toolTip);
  // Balloon titles and texts are cut to what the notification area keeps. Each balloon gets the
  // next number (lastBalloon()); a click on it reaches onBalloonClick with its number.
  void showBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                   int timeoutMs) override;
  std::uint64_t lastBalloon() const { return balloons_; }

  // The owner's window procedure hands the callback message here; true when it was the icon's.
  bool handleMessage(WPARAM wParam, LPARAM lParam);
  // Any message of the owner: the callback message, and "TaskbarCreated" (the shell restarted,
  // the icon is added again); true when it was one of them.
  bool handleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The owner moved to a screen of another DPI (WM_DPICHANGED): the picture is drawn again.
  void dpiChanged();

  // The icon's side in pixels now (the system's small-icon size for the owner's DPI).
  int iconSize() const;
  // The pixels of the icon on show, size x size (see trayIconPixels).
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }

  std::function<void()> onOpen;                   // double click, or Enter on the icon
  std::function<void(POINT screenPoint)> onMenu;  // right click, or the menu key
  std::function<void(std::uint64_t balloon)> onBalloonClick;

 private:
  NOTIFYICONDATAW data(UINT flags) const;
  void redraw();
  // Adds the icon (and asks for the shell's newer callback format); false when the shell refused.
  bool add();

  HWND owner_;
  UINT callbackMessage_;
  TrayCalls calls_;
  UINT taskbarCreated_ = 0;
  bool added_ = false;
  bool newCallbacks_ = false;  // NOTIFYICON_VERSION_4 accepted
  std::string text_ = "X";
  decode::Rgb color_ = decode::kNavy;
  bool failingMark_ = false;
  std::wstring toolTip_ = L"Korvane";
  std::vector<std::uint32_t> pixels_;
  HICON icon_ = nullptr;
  std::uint64_t balloons_ = 0;
};

// Health notices as the icon's balloons (the notification area's own notices): the summary as the
// title, the body as the text, a critical notice with the error sign, a normal one with the
// warning sign. A click on a notice's balloon answers Open with the notice's tag; a balloon
// offers no other answer, so a notice is said again when its reminder comes. The service takes
// the icon's onBalloonClick and passes a click on any other balloon to the handler it held.
class BalloonNotifications : public desktop::NotificationService {
 public:
  explicit BalloonNotifications(NotifyIcon& icon);
  void notify(const desktop::DesktopNotice& notice) override;

 private:
  NotifyIcon& icon_;
  std::function<void(std::uint64_t)> formerClick_;
  std::uint64_t balloon_ = 0;  // the balloon of the last notice, 0 when none
  std::string tag_;
};

}  // namespace korvane::win
