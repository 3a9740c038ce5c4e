/*
 * Builds the program's dialogs on a small base class. The base creates a popup window at the
 * owner's DPI, places controls given in unscaled units, caches fonts, and passes WM_COMMAND,
 * WM_NOTIFY, WM_CLOSE and static-control colouring to the derived class's handlers. OptionsWindow
 * mirrors an OptionsModel: showOptions writes the model into the controls, each user change is
 * written straight back by command, and OK or Cancel then calls keep or reload. DriveLimitWindow
 * runs modally and answers with an own value, automatic, or nothing. AboutWindow shows fixed texts
 * with two clickable addresses.
 */
#include "OptionsWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "OptionTable.h"
#include "Publisher.h"
#include "TemperatureLimits.h"
#include "Version.h"
#include "WideText.h"

namespace korvane::win {

namespace {

// One window class serves every dialog; the window procedure finds the object for each window
// through GWLP_USERDATA.
constexpr wchar_t kDialogClassName[] = L"KorvaneDesktopDialog";

}  // namespace

// The DPI given here scales every control position, size and font for the whole life of the
// dialog.
DialogWindow::DialogWindow(HINSTANCE instance, HWND owner, int dpi)
    : instance_(instance), owner_(owner), dpi_(dpi) {}

DialogWindow::~DialogWindow() {
  // The user data is cleared before the window is destroyed, so the messages sent while it is
  // destroyed reach DefWindowProcW and not this partly destroyed object.
  if (window_) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  // Only fonts that font() actually created are deleted; unused cache slots stay null.
  for (auto& sizes : fonts_)
    for (HFONT made : sizes)
      if (made) ::DeleteObject(made);
}

// Each derived constructor calls this from its own body, so the build() called at the end lays out
// that class's controls.
void DialogWindow::create(const wchar_t* title, int clientWidth, int clientHeight) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &DialogWindow::windowProc;
  windowClass.hInstance = instance_;
  windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = kDialogClassName;
  ::RegisterClassExW(&windowClass);  // fails harmlessly when registered before
  constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  constexpr DWORD extended = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  // The requested size is for the client area; AdjustWindowRectExForDpi adds the caption and frame
  // for this DPI to give the outer size.
  RECT frame{0, 0, scaled(clientWidth), scaled(clientHeight)};
  ::AdjustWindowRectExForDpi(&frame, style, FALSE, extended, static_cast<UINT>(dpi_));
  // The object is passed as the creation parameter so windowProc can bind it at WM_NCCREATE, which
  // means window_ is already set when CreateWindowExW returns.
  window_ = ::CreateWindowExW(extended, kDialogClassName, title, style, CW_USEDEFAULT,
                              CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                              owner_, nullptr, instance_, this);
  // build() runs while the window is still hidden; show() or runModal() displays it.
  build();
}

void DialogWindow::show() {
  RECT owner{}, own{};
  ::GetWindowRect(owner_, &owner);
  ::GetWindowRect(window_, &own);
  const int width = own.right - own.left, height = own.bottom - own.top;
  ::SetWindowPos(window_, HWND_TOP, owner.left + (owner.right - owner.left - width) / 2,
                 std::max(0L, owner.top + (owner.bottom - owner.top - height) / 2), 0, 0,
                 SWP_NOSIZE);
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
}

// Safe to call more than once: the owner is enabled again only if runModal disabled it.
void DialogWindow::hide() {
  if (!window_) return;
  if (modal_) {
    ::EnableWindow(owner_, TRUE);
    modal_ = false;
  }
  ::ShowWindow(window_, SW_HIDE);
}

void DialogWindow::runModal() {
  show();
  ::EnableWindow(owner_, FALSE);
  modal_ = true;
  MSG message;
  // The loop ends when hide() clears modal_ or when the window is no longer visible.
  while (modal_ && ::IsWindowVisible(window_)) {
    // GetMessageW gives 0 for WM_QUIT and -1 on error; in both cases the quit is posted again with
    // the wParam received.
    if (::GetMessageW(&message, nullptr, 0, 0) <= 0) {
      // The program is ending: the quit is left for its own message loop.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    // IsDialogMessageW handles Tab, arrow keys, Enter and Escape for the dialog's controls.
    if (::IsDialogMessageW(window_, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // Reached when the loop ended some other way than through hide(), so the owner is enabled again
  // here.
  if (modal_) hide();
}

HFONT DialogWindow::font(bool bold, int pointSize) {
  // The cache holds one font per weight and point size from 0 to 15, and sizes outside that range
  // are clamped; size 0 stands for 8 points.
  const int size = std::clamp(pointSize, 0, 15);
  HFONT& made = fonts_[bold ? 1 : 0][size];
  if (!made)
    made =
        ::CreateFontW(-MulDiv(size > 0 ? size : 8, dpi_, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL,
                      FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg 2");
  return made;
}

HWND DialogWindow::addControl(const wchar_t* className, const std::wstring& text, DWORD style,
                              int id, int left, int top, int width, int height, DWORD extendedStyle,
                              bool bold, int pointSize) {
  // Every child is visible, and its id goes in the menu parameter, so WM_COMMAND and WM_NOTIFY
  // report it as the control id.
  HWND control =
      ::CreateWindowExW(extendedStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                        scaled(left), scaled(top), scaled(width), scaled(height), window_,
                        reinterpret_cast<HMENU>(INT_PTR{id}), instance_, nullptr);
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font(bold, pointSize)), FALSE);
  return control;
}

// Static text is drawn without its own background on the dialog's button-face brush, so labels
// match the window behind them.
LRESULT DialogWindow::colorStatic(HDC context, HWND) {
  ::SetBkMode(context, TRANSPARENT);
  return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT CALLBACK DialogWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE is the first message that carries the creation parameter; messages before it find
  // no object and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<DialogWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<DialogWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self) {
    switch (message) {
      case WM_COMMAND:
        // The low word of wParam is the control id and the high word is the notification code.
        self->command(LOWORD(wParam), HIWORD(wParam));
        return 0;
      case WM_CLOSE:
        // Closing the window counts as a Cancel click, so every dialog handles closing in one
        // place.
        self->command(IDCANCEL, BN_CLICKED);
        return 0;
      case WM_NOTIFY:
        self->notify(*reinterpret_cast<const NMHDR*>(lParam));
        return 0;
      case WM_CTLCOLORSTATIC:
        return self->colorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
      default:
        break;
    }
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

OptionsWindow::OptionsWindow(HINSTANCE instance, HWND owner, desktop::OptionsModel& options,
                             int dpi, Actions actions)
    : DialogWindow(instance, owner, dpi), options_(options), actions_(std::move(actions)) {
  create(L"Options", 420, 436);
  // The listener refreshes the controls whenever the model changes; the destructor removes it
  // because it captures this.
  options_.setListener([this] { showOptions(); });
}

OptionsWindow::~OptionsWindow() {
  options_.setListener(nullptr);
}

// The same controls at the same places as the Linux dialog; the temperature history is not kept
// on Windows, so its switch is left out.
void OptionsWindow::build() {
  // The number lambda pairs each edit box with an up-down control that has no size of its own;
  // UDS_ALIGNRIGHT places it against its buddy, and the setting's lowest and highest values bound
  // the arrows.
  constexpr DWORD checkBox = BS_AUTOCHECKBOX | WS_TABSTOP;
  addControl(WC_BUTTONW, L"Run at Startup", checkBox, kRunAtStartup, 16, 16, 388, 17);
  addControl(WC_STATICW, L"Refresh Time (min)", 0, 0, 16, 48, 200, 14);
  const auto number = [&](int edit, int spin, int top, const settings::NumberSetting& setting) {
    HWND box = addControl(WC_EDITW, L"", ES_NUMBER | ES_RIGHT | WS_TABSTOP, edit, 224, top, 50, 22,
                          WS_EX_CLIENTEDGE);
    HWND arrows = addControl(UPDOWN_CLASSW, L"",
                             UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                             spin, 0, 0, 0, 0);
    ::SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(box), 0);
    ::SendMessageW(arrows, UDM_SETRANGE32, static_cast<WPARAM>(setting.lowest),
                   static_cast<LPARAM>(setting.highest));
  };
  number(kRefreshMinutes, kRefreshMinutesSpin, 40, settings::kRefreshMinutes);
  addControl(WC_STATICW, L"Critical HDD Temperature:", 0, 0, 16, 80, 200, 14);
  number(kCriticalTemperature, kCriticalTemperatureSpin, 72, settings::kCriticalTemperature);
  addControl(WC_STATICW, L"At critical temperature", 0, 0, 16, 104, 200, 14);
  // The combo box height of 120 is the height of its dropped-down list. Its entries' order
  // matters: the model's critical action is used directly as the index, 0 for the first entry and
  // 1 for the second.
  HWND action = addControl(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL,
                           kCriticalAction, 16, 128, 145, 120);
  ::SendMessageW(action, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Power ON"));
  ::SendMessageW(action, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Power OFF"));
  addControl(WC_BUTTONW, L"Show Warning Message when temp is high than", checkBox, kShowBalloon, 16,
             160, 388, 17);
  addControl(WC_BUTTONW, L"Play a Sound warning", checkBox, kPlaySound, 16, 184, 388, 17);
  addControl(WC_BUTTONW, L"Wake sleeping disks to read them", checkBox, kWakeDisks, 16, 208, 388,
             17);
  // Each drive's alarm temperature: the automatic one or the user's own.
  addControl(WC_STATICW, L"Alarm temperature of each drive:", 0, 0, 16, 240, 388, 14);
  HWND list =
      addControl(WC_LISTVIEWW, L"", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP,
                 kDriveLimitList, 16, 258, 388, 104, WS_EX_CLIENTEDGE);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  // The two column widths add up to 384 so they fit inside the 388-unit list.
  column.cx = scaled(194);
  column.pszText = const_cast<wchar_t*>(L"Drive");
  ::SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  column.cx = scaled(190);
  column.pszText = const_cast<wchar_t*>(L"Alarm above");
  ::SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  addControl(WC_BUTTONW, L"Change\u2026", BS_PUSHBUTTON | WS_TABSTOP, kChangeLimit, 16, 368, 90,
             25);
  addControl(WC_BUTTONW, L"Automatic", BS_PUSHBUTTON | WS_TABSTOP, kAutomaticLimit, 112, 368, 90,
             25);
  addControl(WC_BUTTONW, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 250, 404, 75, 25);
  addControl(WC_BUTTONW, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 330, 404, 75, 25);
  // The controls are filled from the model only after all of them exist.
  showOptions();
}

void OptionsWindow::showOptions() {
  // While showing_ is set, command() ignores the notifications the setters below cause, such as
  // EN_CHANGE from SetDlgItemInt, so they are not written back to the model.
  showing_ = true;
  const auto check = [&](int id, bool on) {
    ::SendMessageW(item(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  };
  ::SetDlgItemInt(window_, kRefreshMinutes, static_cast<UINT>(options_.refreshMinutes()), FALSE);
  ::SetDlgItemInt(window_, kCriticalTemperature, static_cast<UINT>(options_.criticalTemperature()),
                  FALSE);
  ::SendMessageW(item(kCriticalAction), CB_SETCURSEL,
                 static_cast<WPARAM>(options_.criticalAction()), 0);
  check(kRunAtStartup, options_.runAtStartup());
  check(kShowBalloon, options_.showBalloon());
  check(kPlaySound, options_.playSound());
  check(kWakeDisks, options_.wakeDisks());
  showDriveLimits();
  showing_ = false;
}

void OptionsWindow::showDriveLimits() {
  // The selection is read before the list is rebuilt and restored by drive identity afterwards.
  const auto selected = selectedDrive();
  // shownDrives_ matches the list row for row, and selectedDrive relies on that; without a drives
  // action the list is empty.
  shownDrives_ = actions_.drives ? actions_.drives() : std::vector<desktop::DriveLimitRequest>{};
  HWND list = item(kDriveLimitList);
  ListView_DeleteAllItems(list);
  int row = 0;
  for (const desktop::DriveLimitRequest& drive : shownDrives_) {
    // The user's own value is shown with the User source; otherwise the automatic limit is shown,
    // or a default TemperatureLimit when the drive reports none, with "(not connected)" added.
    const TemperatureLimit limit = drive.own ? TemperatureLimit{*drive.own, LimitSource::User}
                                             : drive.automatic.value_or(TemperatureLimit{});
    std::string text = std::to_string(limit.celsius) +
                       " \xC2\xB0"
                       "C, " +
                       limitSourceShortText(limit.source);
    if (!drive.automatic) text += " (not connected)";
    std::wstring caption = toWide(drive.caption), value = toWide(text);
    LVITEMW entry{};
    entry.mask = LVIF_TEXT;
    entry.iItem = row;
    // The caption and value strings live until after both sends, and the list view copies the
    // text.
    entry.pszText = caption.data();
    ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&entry));
    // The first column is inserted with the row and the second column is set as subitem 1 of the
    // same row.
    entry.iSubItem = 1;
    entry.pszText = value.data();
    ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&entry));
    if (selected && selected->identity == drive.identity)
      ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ++row;
  }
  enableLimitButtons();
}

void OptionsWindow::enableLimitButtons() {
  // Change needs any selected drive; Automatic needs a drive that has its own value.
  const auto drive = selectedDrive();
  ::EnableWindow(item(kChangeLimit), drive.has_value());
  ::EnableWindow(item(kAutomaticLimit), drive && drive->own);
}

void OptionsWindow::notify(const NMHDR& header) {
  if (header.idFrom != kDriveLimitList) return;
  if (header.code == LVN_ITEMCHANGED) enableLimitButtons();
  // A double click in the list acts as a click on Change.
  if (header.code == NM_DBLCLK) command(kChangeLimit, BN_CLICKED);
}

std::optional<desktop::DriveLimitRequest> OptionsWindow::selectedDrive() const {
  const int row = ListView_GetNextItem(item(kDriveLimitList), -1, LVNI_SELECTED);
  // Returns a copy, and nothing when no row is selected or the row is outside shownDrives_.
  if (row < 0 || row >= static_cast<int>(shownDrives_.size())) return std::nullopt;
  return shownDrives_[static_cast<std::size_t>(row)];
}

// A number within its bounds goes into the options; one outside them waits for the next key.
void OptionsWindow::numberChanged(int id) {
  // GetDlgItemInt reads an unsigned number and sets read to FALSE when the box is empty or holds
  // no number.
  BOOL read = FALSE;
  const int value = static_cast<int>(::GetDlgItemInt(window_, id, &read, FALSE));
  if (!read) return;
  // Any id other than the refresh box is checked against the critical temperature setting.
  const settings::NumberSetting& setting =
      id == kRefreshMinutes ? settings::kRefreshMinutes : settings::kCriticalTemperature;
  // Partial entries that fall outside the range while a number is being typed are skipped here,
  // and the model keeps its last valid value.
  if (value < setting.lowest || value > setting.highest) return;
  if (id == kRefreshMinutes)
    options_.setRefreshMinutes(value);
  else
    options_.setCriticalTemperature(value);
}

void OptionsWindow::command(int id, int code) {
  // OK acts only on a click, while Cancel acts on any notification, including the one sent for
  // WM_CLOSE.
  if (id == IDOK && code == BN_CLICKED) return ok();
  if (id == IDCANCEL) return cancel();
  if (showing_) return;
  const auto checked = [&] { return ::SendMessageW(item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; };
  switch (id) {
    case kRefreshMinutes:
    case kCriticalTemperature:
      if (code == EN_CHANGE) numberChanged(id);
      break;
    case kCriticalAction:
      if (code == CBN_SELCHANGE)
        options_.setCriticalAction(static_cast<int>(::SendMessageW(item(id), CB_GETCURSEL, 0, 0)));
      break;
    case kRunAtStartup:
      if (code == BN_CLICKED) options_.setRunAtStartup(checked());
      break;
    case kShowBalloon:
      if (code == BN_CLICKED) options_.setShowBalloon(checked());
      break;
    case kPlaySound:
      if (code == BN_CLICKED) options_.setPlaySound(checked());
      break;
    case kWakeDisks:
      if (code == BN_CLICKED) options_.setWakeDisks(checked());
      break;
    case kChangeLimit:
      // askLimit answers with nothing on cancel, an empty value for automatic, or the user's own
      // temperature; only the last two reach the model.
      if (const auto drive = selectedDrive(); drive && actions_.askLimit)
        if (const auto choice = actions_.askLimit(*drive))
          options_.setDriveLimit(drive->identity, *choice);
      break;
    case kAutomaticLimit:
      // An empty value returns the drive to its automatic limit.
      if (const auto drive = selectedDrive()) options_.setDriveLimit(drive->identity, std::nullopt);
      break;
    default:
      break;
  }
}

void OptionsWindow::ok() {
  // The dialog is hidden before keep or reload runs.
  hide();
  if (actions_.keep) actions_.keep();
}

void OptionsWindow::cancel() {
  hide();
  if (actions_.reload) actions_.reload();
}

DriveLimitWindow::DriveLimitWindow(HINSTANCE instance, HWND owner, int dpi,
                                   desktop::DriveLimitRequest request)
    : DialogWindow(instance, owner, dpi), request_(std::move(request)) {
  // The extra 28 units of height make room for the maker's row, matching the shift of buttonsTop
  // in build().
  create(L"Alarm temperature", 420, request_.maker.adoptable() ? 172 : 144);
}

void DriveLimitWindow::build() {
  // The caption is bold, and SS_NOPREFIX shows any ampersand in it literally.
  addControl(WC_STATICW, toWide(request_.caption), SS_NOPREFIX, 0, 12, 12, 396, 14, 0, true);
  addControl(WC_STATICW, L"Raise the alarm when the drive is hotter than:", 0, 0, 12, 32, 396, 14);
  const std::string automatic = request_.automatic ? std::to_string(request_.automatic->celsius) +
                                                         " \xC2\xB0"
                                                         "C, " +
                                                         limitSourceText(request_.automatic->source)
                                                   : "the drive's own limit, when it is connected";
  addControl(WC_BUTTONW, toWide("Automatic: " + automatic),
             BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, kAutomatic, 12, 52, 396, 17);
  addControl(WC_BUTTONW, L"My own value:", BS_AUTORADIOBUTTON, kOwn, 12, 76, 110, 17);
  HWND box = addControl(WC_EDITW, L"", ES_NUMBER | ES_RIGHT | WS_TABSTOP | WS_GROUP, kOwnValue, 126,
                        74, 50, 22, WS_EX_CLIENTEDGE);
  HWND arrows = addControl(UPDOWN_CLASSW, L"",
                           UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                           kOwnValueSpin, 0, 0, 0, 0);
  ::SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(box), 0);
  ::SendMessageW(arrows, UDM_SETRANGE32, static_cast<WPARAM>(settings::kDriveLimits.lowest),
                 static_cast<LPARAM>(settings::kDriveLimits.highest));
  addControl(WC_STATICW, L"\u00B0C", 0, 0, 180, 78, 30, 14);
  // The box starts with the own value, else the automatic temperature, else the critical
  // temperature setting's missing value.
  const int value = request_.own.value_or(
      request_.automatic ? request_.automatic->celsius : settings::kCriticalTemperature.missing);
  ::SetDlgItemInt(window_, kOwnValue, static_cast<UINT>(value), FALSE);
  ::CheckRadioButton(window_, kAutomatic, kOwn, request_.own ? kOwn : kAutomatic);
  ::EnableWindow(box, request_.own.has_value());
  int buttonsTop = 112;
  // The maker's row appears only when the maker offers a value that can be adopted; its text names
  // the recommendation and the limit when both are known, otherwise whichever one applies.
  if (const auto adoptable = request_.maker.adoptable()) {
    std::string figures;
    if (request_.maker.recommended && request_.maker.limit)
      figures = "The maker recommends at most " + std::to_string(*request_.maker.recommended) +
                " \xC2\xB0"
                "C (limit " +
                std::to_string(*request_.maker.limit) +
                " \xC2\xB0"
                "C).";
    else if (request_.maker.recommended)
      figures = "The maker recommends at most " + std::to_string(*request_.maker.recommended) +
                " \xC2\xB0"
                "C.";
    else
      figures = "The maker's limit is " + std::to_string(*request_.maker.limit) +
                " \xC2\xB0"
                "C.";
    addControl(WC_STATICW, toWide(figures), SS_NOPREFIX, 0, 12, 106, 310, 28);
    addControl(WC_BUTTONW,
               toWide("Use " + std::to_string(*adoptable) +
                      " \xC2\xB0"
                      "C"),
               BS_PUSHBUTTON | WS_TABSTOP, kAdopt, 328, 104, 80, 23);
    // Moves OK and Cancel below the maker's row.
    buttonsTop += 28;
  }
  addControl(WC_BUTTONW, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 252, buttonsTop, 75, 25);
  addControl(WC_BUTTONW, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 333, buttonsTop, 75, 25);
}

void DriveLimitWindow::command(int id, int code) {
  // Only clicks matter here; the edit box's own notifications are ignored.
  if (code != BN_CLICKED) return;
  switch (id) {
    case kAutomatic:
    case kOwn:
      ::EnableWindow(item(kOwnValue), id == kOwn);
      break;
    case kAdopt:
      ::CheckRadioButton(window_, kAutomatic, kOwn, kOwn);
      ::EnableWindow(item(kOwnValue), TRUE);
      ::SetDlgItemInt(window_, kOwnValue, static_cast<UINT>(*request_.maker.adoptable()), FALSE);
      break;
    case IDOK: {
      if (::IsDlgButtonChecked(window_, kOwn) != BST_CHECKED) {
        // An engaged answer with no value means automatic.
        answer_ = std::optional<int>();
      } else {
        BOOL read = FALSE;
        const int value = static_cast<int>(::GetDlgItemInt(window_, kOwnValue, &read, FALSE));
        // An empty or out-of-range value beeps and keeps the dialog open.
        if (!read || !settings::kDriveLimits.accepts(value)) {
          ::MessageBeep(MB_ICONWARNING);
          return;
        }
        answer_ = std::optional<int>(value);
      }
      hide();
      break;
    }
    case IDCANCEL:
      // An empty answer means the dialog was cancelled.
      answer_.reset();
      hide();
      break;
    default:
      break;
  }
}

// Returns nothing when cancelled, an empty inner value for automatic, or the user's own
// temperature.
std::optional<std::optional<int>> DriveLimitWindow::ask(HINSTANCE instance, HWND owner, int dpi,
                                                        const desktop::DriveLimitRequest& request) {
  DriveLimitWindow dialog(instance, owner, dpi, request);
  dialog.runModal();
  return dialog.answer();
}

AboutWindow::AboutWindow(HINSTANCE instance, HWND owner, int dpi,
                         std::function<void(const std::string&)> openUrl)
    : DialogWindow(instance, owner, dpi), openUrl_(std::move(openUrl)) {
  create(L"About", 320, 226);
}

// The Linux dialog's words at its sizes (its 13-pixel faces are 10 points at 96 DPI).
void AboutWindow::build() {
  // The title and the description are drawn at 10 points, with the title bold.
  addControl(WC_STATICW, toWide(std::string("KORVANE v") + kVersion), SS_NOPREFIX, 0, 16, 16, 288,
             20, 0, true, 10);
  addControl(WC_STATICW,
             L"This utility uses SMART to determine\r\nthe information of your hard disks.",
             SS_NOPREFIX, 0, 16, 40, 288, 36, 0, false, 10);
  addControl(WC_STATICW, toWide(publisher::kLicence), SS_NOPREFIX, 0, 16, 84, 288, 28);
  addControl(WC_STATICW, L"Contact information:", 0, 0, 16, 122, 288, 14, 0, true);
  addControl(WC_STATICW, L"Web Site:", 0, 0, 24, 140, 60, 14);
  // SS_NOTIFY makes the static control send STN_CLICKED, which command() turns into opening the
  // address.
  addControl(WC_STATICW, toWide(publisher::kWebSite), SS_NOTIFY | SS_NOPREFIX, kWebSiteLink, 88,
             140, 216, 14, 0, true);
  addControl(WC_STATICW, L"E-Mail:", 0, 0, 24, 158, 60, 14);
  addControl(WC_STATICW, toWide(publisher::kEMail), SS_NOTIFY | SS_NOPREFIX, kMailLink, 88, 158,
             216, 14, 0, true);
  // The Close button uses IDOK, and Escape or the close box send IDCANCEL; both hide the dialog.
  addControl(WC_BUTTONW, L"Close", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 229, 188, 75, 25);
}

void AboutWindow::command(int id, int code) {
  if (id == IDOK || id == IDCANCEL) return hide();
  if (code != STN_CLICKED || !openUrl_) return;
  // Only the publisher's own addresses are ever opened.
  if (id == kWebSiteLink) openUrl_(std::string(publisher::kWebSite));
  // The mail address is opened as a mailto address with a subject added.
  if (id == kMailLink) openUrl_("mailto:" + std::string(publisher::kEMail) + "?Subject=Korvane");
}

LRESULT AboutWindow::colorStatic(HDC context, HWND control) {
  const int id = ::GetDlgCtrlID(control);
  // Both addresses are drawn in blue, and the base class still supplies the transparent background
  // and the brush.
  if (id == kWebSiteLink || id == kMailLink) ::SetTextColor(context, RGB(0, 0, 255));
  return DialogWindow::colorStatic(context, control);
}

}  // namespace korvane::win
