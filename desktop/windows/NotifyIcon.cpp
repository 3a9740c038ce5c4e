/*
 * Keeps one shell notification icon for an owner window and the balloons shown from it. The
 * temperature picture is drawn into an HICON by redraw(). The icon is added on the first show() or
 * balloon, and after that the shell is sent a modify request only when the picture or the tooltip
 * changed. Callback messages are decoded in the format the shell accepted and passed to the
 * onOpen, onMenu and onBalloonClick handlers. A shell restart re-adds the icon. Every shell and
 * system call goes through calls_, and BalloonNotifications chains itself in front of the icon's
 * existing balloon-click handler.
 */
#include "NotifyIcon.h"

#include <windowsx.h>

#include <algorithm>

#include "WideText.h"

namespace korvane::win {

namespace {

// The single id the shell knows the icon by; every request built by data() carries it, and
// handleMessage ignores callbacks for any other id.
constexpr UINT kIconId = 1;

}  // namespace

// Binds each TrayCalls member to the real system function; a caller can pass its own TrayCalls to
// the constructor instead.
TrayCalls realTrayCalls() {
  TrayCalls calls;
  calls.notifyIcon = [](DWORD message, NOTIFYICONDATAW* data) {
    return Shell_NotifyIconW(message, data);
  };
  calls.dpiForWindow = [](HWND window) { return GetDpiForWindow(window); };
  calls.systemMetricForDpi = [](int metric, UINT dpi) {
    return GetSystemMetricsForDpi(metric, dpi);
  };
  calls.registerWindowMessage = [](const wchar_t* name) { return RegisterWindowMessageW(name); };
  calls.trayTile = [](int size) { return trayTile(size); };
  return calls;
}

void copyClipped(wchar_t* target, std::size_t capacity, std::wstring_view text) {
  if (capacity == 0) return;
  // One unit is kept back for the terminating zero; for example, capacity 128 and a 200-unit text
  // keep 127 units.
  std::size_t length = std::min(text.size(), capacity - 1);
  // A high surrogate whose low half would not fit goes too.
  if (length > 0 && length < text.size() && text[length - 1] >= 0xD800 &&
      text[length - 1] <= 0xDBFF)
    --length;
  std::copy_n(text.data(), length, target);
  target[length] = L'\0';
}

NotifyIcon::NotifyIcon(HWND owner, UINT callbackMessage, TrayCalls calls)
    : owner_(owner), callbackMessage_(callbackMessage), calls_(std::move(calls)) {
  // RegisterWindowMessageW gives 0 on failure, and handleWindowMessage checks for that value so it
  // never treats message 0 as a shell restart.
  taskbarCreated_ = calls_.registerWindowMessage(L"TaskbarCreated");
}

NotifyIcon::~NotifyIcon() {
  if (added_) {
    // The shell finds the icon by window and id alone, so the delete request needs no flags.
    NOTIFYICONDATAW removed = data(0);
    calls_.notifyIcon(NIM_DELETE, &removed);
  }
  if (icon_) DestroyIcon(icon_);
}

NOTIFYICONDATAW NotifyIcon::data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner_;
  data.uID = kIconId;
  data.uFlags = flags;
  return data;
}

int NotifyIcon::iconSize() const {
  const UINT dpi = calls_.dpiForWindow(owner_);
  // A DPI of 0 falls back to the default screen DPI, and a metric that is not positive falls back
  // to 16 pixels.
  const int size = calls_.systemMetricForDpi(SM_CXSMICON, dpi ? dpi : USER_DEFAULT_SCREEN_DPI);
  return size > 0 ? size : 16;
}

void NotifyIcon::redraw() {
  const int size = iconSize();
  const ArtImage tile = calls_.trayTile(size);
  // The embedded tile goes to trayIconPixels only when it is exactly size x size; otherwise
  // trayIconPixels gets an empty span.
  pixels_ = trayIconPixels(text_, color_, failingMark_, size,
                           tile.width == size && tile.height == size
                               ? std::span<const std::uint32_t>(tile.pixels)
                               : std::span<const std::uint32_t>());
  HICON drawn = iconFromArt(ArtImage{size, size, pixels_});
  if (!drawn) return;  // the former picture stays
  // The old handle is destroyed only once a new one exists, so icon_ never holds a destroyed
  // handle.
  if (icon_) DestroyIcon(icon_);
  icon_ = drawn;
}

bool NotifyIcon::add() {
  NOTIFYICONDATAW added = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  added.uCallbackMessage = callbackMessage_;
  added.hIcon = icon_;
  copyClipped(added.szTip, std::size(added.szTip), toolTip_);
  // On refusal added_ stays false, so the next show() or balloon tries to add the icon again.
  if (!calls_.notifyIcon(NIM_ADD, &added)) return false;
  added_ = true;
  NOTIFYICONDATAW version = data(0);
  version.uVersion = NOTIFYICON_VERSION_4;
  // The version request is sent only after a successful add, and its result decides how
  // handleMessage reads wParam and lParam.
  newCallbacks_ = calls_.notifyIcon(NIM_SETVERSION, &version);
  return true;
}

void NotifyIcon::show(std::string_view text, decode::Rgb color, bool failingMark,
                      std::string_view toolTip) {
  // The new values are compared with the stored ones before those are overwritten; a missing icon
  // always counts as a change, so the first call draws.
  const bool pictureChanged =
      !icon_ || text != text_ || !(color == color_) || failingMark != failingMark_;
  std::wstring tip = toWide(toolTip);
  const bool tipChanged = tip != toolTip_;
  text_ = text;
  color_ = color;
  failingMark_ = failingMark;
  toolTip_ = std::move(tip);
  if (pictureChanged) redraw();
  // The add request already carries the current picture and tooltip, so no modify request follows
  // it.
  if (!added_) {
    add();
    return;
  }
  if (!pictureChanged && !tipChanged) return;
  // Only the icon and the tooltip are resent; the callback message set by add() stays with the
  // shell.
  NOTIFYICONDATAW changed = data(NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  changed.hIcon = icon_;
  copyClipped(changed.szTip, std::size(changed.szTip), toolTip_);
  calls_.notifyIcon(NIM_MODIFY, &changed);
}

void NotifyIcon::showBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                             int timeoutMs) {
  // A balloon needs the icon on show, so the icon is drawn and added first if needed, and the
  // balloon is dropped when the shell refuses the add.
  if (!icon_) redraw();
  if (!added_ && !add()) return;
  NOTIFYICONDATAW balloon = data(NIF_INFO);
  copyClipped(balloon.szInfoTitle, kBalloonTitleUnits + 1, toWide(title));
  copyClipped(balloon.szInfo, kBalloonTextUnits + 1, toWide(text));
  // Negative timeouts become 0.
  balloon.uTimeout = static_cast<UINT>(std::max(timeoutMs, 0));
  switch (icon) {
    case BalloonIcon::None:
      balloon.dwInfoFlags = NIIF_NONE;
      break;
    case BalloonIcon::Information:
      balloon.dwInfoFlags = NIIF_INFO;
      break;
    case BalloonIcon::Warning:
      balloon.dwInfoFlags = NIIF_WARNING;
      break;
    case BalloonIcon::Error:
      balloon.dwInfoFlags = NIIF_ERROR;
      break;
  }
  // The counter is raised before the request, so lastBalloon() already names this balloon; the
  // first balloon is numbered 1.
  ++balloons_;
  calls_.notifyIcon(NIM_MODIFY, &balloon);
}

bool NotifyIcon::handleMessage(WPARAM wParam, LPARAM lParam) {
  // The newer format: the event in the low word of lParam, the icon's id in its high word, the
  // place in wParam. The older: the event in lParam, the id in wParam, the place where the
  // cursor is.
  const UINT event = newCallbacks_ ? LOWORD(lParam) : static_cast<UINT>(lParam);
  const UINT id = newCallbacks_ ? HIWORD(lParam) : static_cast<UINT>(wParam);
  // Any event carrying this id returns true, even when no handler matches it.
  if (id != kIconId) return false;
  // The newer format says WM_CONTEXTMENU for a right click or the menu key (and WM_RBUTTONUP as
  // well, left alone); the older only WM_RBUTTONUP.
  const UINT menuEvent = newCallbacks_ ? WM_CONTEXTMENU : WM_RBUTTONUP;
  if (event == WM_LBUTTONDBLCLK || event == NIN_KEYSELECT) {
    if (onOpen) onOpen();
  } else if (event == menuEvent) {
    // In the newer format the screen point comes from wParam; in the older one the cursor position
    // is read when the message is handled.
    POINT point{};
    if (newCallbacks_) {
      point.x = GET_X_LPARAM(wParam);
      point.y = GET_Y_LPARAM(wParam);
    } else {
      GetCursorPos(&point);
    }
    if (onMenu) onMenu(point);
  } else if (event == NIN_BALLOONUSERCLICK) {
    // A click reports balloons_ as it is at that moment, the number of the newest balloon.
    if (onBalloonClick) onBalloonClick(balloons_);
  }
  return true;
}

bool NotifyIcon::handleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == callbackMessage_) return handleMessage(wParam, lParam);
  if (taskbarCreated_ == 0 || message != taskbarCreated_) return false;
  // The shell started again and knows no icon: added afresh, as it was.
  added_ = false;
  // The shell's callback format is unknown again until add() asks for version 4.
  newCallbacks_ = false;
  if (!icon_) redraw();
  add();
  return true;
}

void NotifyIcon::dpiChanged() {
  // Without a picture there is nothing to redraw; the first picture comes from show() or a
  // balloon.
  if (!icon_) return;
  redraw();
  if (!added_) return;
  NOTIFYICONDATAW changed = data(NIF_ICON);
  changed.hIcon = icon_;
  calls_.notifyIcon(NIM_MODIFY, &changed);
}

BalloonNotifications::BalloonNotifications(NotifyIcon& icon)
    : icon_(icon), formerClick_(std::move(icon.onBalloonClick)) {
  icon_.onBalloonClick = [this](std::uint64_t balloon) {
    // Balloon numbers start at 1, so 0 never matches; balloon_ is cleared after the first answer,
    // so a later click on the same balloon goes to the former handler.
    if (balloon_ != 0 && balloon == balloon_) {
      balloon_ = 0;
      if (onAnswer) onAnswer(tag_, desktop::NoticeAnswer::Open);
    } else if (formerClick_) {
      formerClick_(balloon);
    }
  };
}

void BalloonNotifications::notify(const desktop::DesktopNotice& notice) {
  // Normal urgency, and any urgency other than Critical or Low, keeps the warning sign.
  BalloonIcon sign = BalloonIcon::Warning;
  if (notice.urgency == desktop::NoticeUrgency::Critical) sign = BalloonIcon::Error;
  if (notice.urgency == desktop::NoticeUrgency::Low) sign = BalloonIcon::Information;
  icon_.showBalloon(notice.summary, notice.body, sign, kBalloonTimeoutMs);
  // Read after showBalloon so that it names the balloon just shown.
  balloon_ = icon_.lastBalloon();
  tag_ = notice.tag;
}

}  // namespace korvane::win
