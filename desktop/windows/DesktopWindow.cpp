/*
 * Builds the program's main Win32 window: a tab control whose first two pages list volumes and
 * drives and whose later pages each show one drive, a publisher link under it, a menu bar, a
 * status bar made on first use and an optional tray icon. The constructor registers the window
 * classes, makes the controls and a session, and starts a timer whose ticks call refresh; refresh
 * has the session read either inline or on a worker thread that posts kReadingDoneMessage back,
 * and show rebuilds the lists and drive pages from the session's result. Buttons on drive pages
 * carry ids that encode their tab and control, so handlePage can route a click to the session by
 * scan page. Fonts and image lists are cached for the current DPI and rebuilt when it changes.
 * Closing only hides the window; exitProgram stops the timer and the thread and posts the quit
 * message.
 */
#include "DesktopWindow.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "DriveList.h"
#include "Makers.h"
#include "OptionsWindow.h"
#include "Publisher.h"
#include "TemperatureLimits.h"
#include "TextFile.h"
#include "Verdict.h"
#include "WideText.h"
#include "WindowLayout.h"

namespace korvane::win {

namespace {

using desktop::kClientHeight;
using desktop::kClientWidth;
using desktop::kListTop;
using desktop::kSiteLinkBottom;
using desktop::kSiteLinkLeft;
using desktop::kSiteLinkTop;
using desktop::kSiteLinkWidth;
// Room left under the tab control for the link, in unscaled units that layOut scales: the client
// height below the link's top, plus four.
constexpr int kPagesBottomGap = kClientHeight - kSiteLinkTop + 4;

// Registered with pageProc, so messages for the panels' child controls reach handlePage.
constexpr wchar_t kPageClassName[] = L"KorvaneDesktopPage";
// The id passed to SetTimer and KillTimer and checked on WM_TIMER.
constexpr UINT_PTR kRefreshTimerId = 1;

// Menu and tray command ids, read from WM_COMMAND's low word by runCommand; they start at 100 and
// follow on, below kSiteLinkControl and kPageControlBase.
enum Command : int {
  kRefreshCommand = 100,
  kReportCommand,
  kExitCommand,
  kOptionsCommand,
  kAboutCommand,
  kShowWindowCommand,
  // Drive page controls: the command is the base plus the page's tab position times 16.
  kPageControlBase = 1000,
};
// Values 1 to 7, all under 16, so a page id splits back with / 16 and % 16. Example: tab 3's Abort
// button gets 1000 + 3 * 16 + 4 = 1052; (1052 - 1000) / 16 = 3 and (1052 - 1000) % 16 = 4.
enum PageControl : int {
  kShortTestControl = 1,
  kExtendedTestControl,
  kConveyanceTestControl,
  kAbortTestControl,
  kAdoptLimitControl,
  kChangeLimitControl,
  kMakerBadgeControl,
};
// The link's click reaches the main window as WM_COMMAND with this id in the low word, and
// runCommand handles it like a menu command.
constexpr int kSiteLinkControl = 900;

COLORREF colorOf(decode::Rgb color) {
  return RGB(color.r, color.g, color.b);
}

// A label's text with each line ended as a static control shows it.
std::wstring controlText(const std::string& text) {
  // A CRLF pair counts as one break and a lone CR or LF becomes CRLF; "a\r\nb" and "a\nb" both
  // give "a\r\nb".
  std::wstring wide = toWide(text);
  std::wstring shown;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i];
    if (c == L'\r' || c == L'\n') {
      if (c == L'\r' && i + 1 < wide.size() && wide[i + 1] == L'\n') ++i;
      shown += L"\r\n";
    } else if (c == L'&') {
      shown += L"&&";  // a static control would take it for an accelerator
    } else {
      shown += c;
    }
  }
  return shown;
}

// The whole degrees, a space and a fixed unit suffix; callers pass the result through toWide
// before it is shown.
std::string degrees(int celsius) {
  return std::to_string(celsius) +
         " \xC2\xB0"
         "C";
}

// Inserts a report column at `index`, right-aligned when `right` is set; the list view copies the
// heading during the call, so the const_cast is only for the struct's type.
void addColumn(HWND list, int index, const wchar_t* heading, int width, bool right = false) {
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
  column.fmt = right ? LVCFMT_RIGHT : LVCFMT_LEFT;
  column.cx = width;
  column.pszText = const_cast<wchar_t*>(heading);
  column.iSubItem = index;
  ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&column));
}

// Appends at the end (iItem is the current count) and returns the index the list view gave, or -1
// when the insert failed. An image of -1 leaves LVIF_IMAGE out, so the row has no picture.
int addRow(HWND list, const std::string& caption, int image) {
  std::wstring text = toWide(caption);
  LVITEMW item{};
  item.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
  item.iItem = ListView_GetItemCount(list);
  // `text` only has to live through the SendMessage below, since the list view copies item text.
  item.pszText = text.data();
  item.iImage = image;
  return static_cast<int>(
      ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

// Sets the text of subitem `column` of `row`; column 0 would replace the row's caption.
void setCell(HWND list, int row, int column, const std::string& value) {
  std::wstring text = toWide(value);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text.data();
  ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// A single-selection report list, sized later by layOut or layOutDrivePage. LVS_SHAREIMAGELISTS
// keeps the list from destroying the image lists set on it, which matters because rowImages_ is
// shared by the drive list, the tabs and every drive page's list and is destroyed by this window
// itself.
HWND createList(HWND parent, HINSTANCE instance, int id) {
  HWND list = ::CreateWindowExW(0, WC_LISTVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                    LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS,
                                0, 0, 10, 10, parent, reinterpret_cast<HMENU>(INT_PTR{id}),
                                instance, nullptr);
  // LVS_EX_SUBITEMIMAGES lets fillDrivePage put a state picture in a row's second column.
  ListView_SetExtendedListViewStyle(
      list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_SUBITEMIMAGES | LVS_EX_LABELTIP);
  return list;
}

// How much room a text takes in a font, in pixels.
struct TextSize {
  // Width and height in pixels.
  int cx = 0, cy = 0;
};

// Text as wide as a control needs for it in `font`: its lines' widest and their height.
TextSize measureText(HWND window, HFONT font, const std::wstring& text, int wrapWidth = 0) {
  // DT_CALCRECT only measures. Without a wrap width the box is 10000 pixels wide, so lines do not
  // wrap and cx is the widest line; with one, DT_WORDBREAK wraps to it and cy grows with the line
  // count. Empty text is measured as one space so it still gets a line's height.
  HDC context = ::GetDC(window);
  HGDIOBJ old = ::SelectObject(context, font);
  RECT box{0, 0, wrapWidth > 0 ? wrapWidth : 10000, 0};
  ::DrawTextW(context, text.empty() ? L" " : text.c_str(), -1, &box,
              DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : 0));
  ::SelectObject(context, old);
  ::ReleaseDC(window, context);
  return TextSize{static_cast<int>(box.right - box.left), static_cast<int>(box.bottom - box.top)};
}

}  // namespace

// The view's refresh timer: a SetTimer tick on the window, restarted with each period.
class DesktopWindow::RefreshTimer : public desktop::RefreshTimer {
 public:
  // The period the options read back; setIntervalMs stores it already clamped.
  int intervalMs() const override { return interval_; }
  void setIntervalMs(int milliseconds) override {
    // At least one second: 200 becomes 1000. SetTimer with the same id replaces the running timer,
    // so a new period restarts the count; before start there is no window and the value is only
    // stored.
    interval_ = std::max(milliseconds, 1000);
    if (window_) ::SetTimer(window_, kRefreshTimerId, static_cast<UINT>(interval_), nullptr);
  }
  // Records the window and arms the timer with whatever period was stored, including one the
  // options set before the window existed.
  void start(HWND window) {
    window_ = window;
    setIntervalMs(interval_);
  }
  // After stop the window is forgotten, so a later setIntervalMs only stores the value.
  void stop() {
    if (window_) ::KillTimer(window_, kRefreshTimerId);
    window_ = nullptr;
  }

 private:
  HWND window_ = nullptr;
  // One minute until the options set another period.
  int interval_ = 60000;
};

// One page after the Drives page: a drive's page or the "No drive" page, and its controls.
struct DesktopWindow::PageView {
  // The child panel holding the page's controls; destroyed with the view.
  HWND panel = nullptr;
  desktop::DrivePage page;
  std::string noDriveReason;  // the "No drive" page's words (then `page` is unused)
  bool noDrive = false;
  std::vector<HWND> labels;
  // Text colour per static control, read by handlePage on WM_CTLCOLORSTATIC; controls missing from
  // it keep the default colour.
  std::map<HWND, COLORREF> colors;
  HWND healthTitle = nullptr, healthDetail = nullptr;
  std::vector<HWND> lines;
  HWND limitText = nullptr, changeButton = nullptr, adoptButton = nullptr;
  std::vector<HWND> testButtons;
  HWND progress = nullptr, progressText = nullptr;
  HWND list = nullptr;
  HWND drivePicture = nullptr, makerBadge = nullptr;
  // Owned by the view and deleted by releasePictures; the picture controls only display them.
  HBITMAP drivePictureBitmap = nullptr, makerBadgeBitmap = nullptr;
  // The table entry findMaker matched from the caption, or null when none matched; its site is
  // what the badge opens.
  const Maker* maker = nullptr;

  // Called after the picture controls are gone, so no control still shows a deleted bitmap.
  void releasePictures() {
    if (drivePictureBitmap) ::DeleteObject(drivePictureBitmap);
    if (makerBadgeBitmap) ::DeleteObject(makerBadgeBitmap);
    drivePictureBitmap = makerBadgeBitmap = nullptr;
  }
  // The panel, and with it every child control, goes first, then the bitmaps those controls
  // showed.
  ~PageView() {
    if (panel) ::DestroyWindow(panel);
    releasePictures();
  }
};

// Order matters here: controls need the common-control classes, the options need the timer, the
// session needs the tray's channels and the options, and the kept window size is only known after
// the session loads.
DesktopWindow::DesktopWindow(HINSTANCE instance, WindowServices services)
    : instance_(instance), services_(std::move(services)) {
  // Registers the tab, list view, progress, up-down and standard classes before any of those
  // controls is created.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                                      ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS |
                                                      ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &DesktopWindow::windowProc;
  windowClass.hInstance = instance_;
  windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = kClassName;
  ::RegisterClassExW(&windowClass);
  // The page class copies the main class but routes to pageProc and paints with the window colour,
  // matching pageBrush_.
  WNDCLASSEXW pageClass = windowClass;
  pageClass.lpfnWndProc = &DesktopWindow::pageProc;
  pageClass.hbrBackground = ::GetSysColorBrush(COLOR_WINDOW);
  pageClass.lpszClassName = kPageClassName;
  ::RegisterClassExW(&pageClass);
  // System colour brushes are not deleted, so this one needs no cleanup.
  pageBrush_ = ::GetSysColorBrush(COLOR_WINDOW);
  // Every process registering the same name gets the same id; handle shows the window when it
  // arrives. A failed registration leaves 0, which handle ignores.
  showWindowMessage_ = ::RegisterWindowMessageW(kShowWindowMessageName);

  // Made before options_, which keeps references to the timer and to the auto-start service.
  timer_ = std::make_unique<RefreshTimer>();
  options_ = std::make_unique<desktop::OptionsModel>(*timer_, *services_.autoStart);

  // `this` goes in lpParam so windowProc's WM_NCCREATE stores it and sets window_ before
  // CreateWindowExW returns; the unscaled size is replaced by SetWindowPos further down.
  window_ = ::CreateWindowExW(0, kClassName, L"Korvane", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr,
                              nullptr, instance_, this);
  dpi_ = static_cast<int>(::GetDpiForWindow(window_));
  // 96 is the base DPI that scaled works from.
  if (dpi_ <= 0) dpi_ = 96;
  buildMenus();
  createControls();

  // The tray's first handler runs on a click that should show the window, the second gets the
  // screen point for the context menu.
  if (services_.makeTray) {
    tray_ = services_.makeTray(window_, kTrayMessage);
    if (tray_) {
      tray_->setHandlers([this] { showMainWindow(); }, [this](POINT at) { showTrayMenu(at); });
      // The tray fills the session's balloon and notice channels only when the services left them
      // empty, and this has to happen before session_ is built from services_.session.
      if (!services_.session.balloon) services_.session.balloon = tray_->balloons();
      if (!services_.session.notifications) services_.session.notifications = tray_->notices();
      // A placeholder icon state shown until the first refresh supplies the real tray state.
      desktop::TrayState before;
      before.text = "X";
      before.toolTip = "Korvane";
      tray_->show(before);
    }
  }
  session_ = std::make_unique<desktop::DesktopSession>(services_.session, *options_);
  if (services_.session.notifications) {
    // When the session turns an answer into a page key, the window is brought up on that page; no
    // key means the answer needs no window.
    services_.session.notifications->onAnswer = [this](const std::string& tag,
                                                       desktop::NoticeAnswer answer) {
      if (const auto key = session_->answerNotice(tag, answer)) {
        showMainWindow();
        showPageWithKey(*key);
      }
    };
  }
  // Loaded before the size is worked out, since keptWindowSize is asked below.
  session_->load();

  // The first size is the smallest; the kept size when it is larger.
  RECT frame{0, 0, scaled(kClientWidth), scaled(kClientHeight)};
  ::AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, TRUE, 0, static_cast<UINT>(dpi_));
  // The minimum frame at this DPI; a kept size only wins where it is larger. Example: minimum 900
  // by 700 and kept 1200 by 650 give 1200 by 700.
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  if (const auto kept = session_->keptWindowSize()) {
    width = std::max(width, kept->first);
    height = std::max(height, kept->second);
  }
  // The window is centred in the work area; the max with 0 puts its corner at the work area's
  // corner when it is larger than the area.
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ::SetWindowPos(window_, nullptr, work.left + std::max(0L, (work.right - work.left - width) / 2),
                 work.top + std::max(0L, (work.bottom - work.top - height) / 2), width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // Laid out, then the timer armed, then a first refresh right away instead of after a full
  // period.
  layOut();
  timer_->start(window_);
  refresh();
}

DesktopWindow::~DesktopWindow() {
  // The reading thread is stopped and joined first, because it posts to window_ and reads through
  // the session.
  stopReadingThread();
  // A notice answer after this point would call back into a destroyed object, so the callback is
  // cleared.
  if (services_.session.notifications) services_.session.notifications->onAnswer = nullptr;
  optionsWindow_.reset();
  aboutWindow_.reset();
  pageViews_.clear();
  tray_.reset();
  if (timer_) timer_->stop();
  if (window_) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  // Fonts and image lists go after the window, since its controls used them until then.
  for (auto& [key, font] : fonts_) ::DeleteObject(font);
  if (rowImages_) ImageList_Destroy(rowImages_);
  if (volumeImages_) ImageList_Destroy(volumeImages_);
  if (bigIcon_) ::DestroyIcon(bigIcon_);
  if (smallIcon_) ::DestroyIcon(smallIcon_);
}

// Fonts are cached per (bold, point size); a size of 0 or less means 8 points. The negative height
// asks for that character height in pixels: 8 points is MulDiv(8, 96, 72) = 11 pixels at 96 DPI
// and 16 at 144 DPI. rebuildImageLists empties the cache when the DPI changes.
HFONT DesktopWindow::font(bool bold, int pointSize) {
  const auto key = std::make_pair(bold, pointSize);
  if (const auto found = fonts_.find(key); found != fonts_.end()) return found->second;
  HFONT made = ::CreateFontW(-MulDiv(pointSize > 0 ? pointSize : 8, dpi_, 72), 0, 0, 0,
                             bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg 2");
  fonts_[key] = made;
  return made;
}

// The ids added here are the ones runCommand switches on; SetMenu attaches the bar, and a menu
// attached to a window is destroyed with it.
void DesktopWindow::buildMenus() {
  menuBar_ = ::CreateMenu();
  HMENU file = ::CreatePopupMenu();
  ::AppendMenuW(file, MF_STRING, kRefreshCommand, L"Refresh");
  ::AppendMenuW(file, MF_STRING, kReportCommand, L"Create report");
  ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(file, MF_STRING, kExitCommand, L"Exit");
  HMENU options = ::CreatePopupMenu();
  ::AppendMenuW(options, MF_STRING, kOptionsCommand, L"Options...");
  HMENU help = ::CreatePopupMenu();
  ::AppendMenuW(help, MF_STRING, kAboutCommand, L"About...");
  ::AppendMenuW(menuBar_, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"File");
  ::AppendMenuW(menuBar_, MF_POPUP, reinterpret_cast<UINT_PTR>(options), L"Options");
  ::AppendMenuW(menuBar_, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"Help");
  ::SetMenu(window_, menuBar_);
}

// Panels start hidden and pageChanged shows one. WS_EX_CONTROLPARENT lets dialog navigation step
// into the panel's buttons, and `this` in lpParam is what pageProc stores.
HWND DesktopWindow::createPagePanel() {
  return ::CreateWindowExW(WS_EX_CONTROLPARENT, kPageClassName, L"",
                           WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 10, 10, window_,
                           nullptr, instance_, this);
}

void DesktopWindow::createControls() {
  // Tab positions 0 and 1 are the two pages made here, matching pageWindow and pageKey; drive
  // pages follow from kFirstDrivePage.
  tabs_ = ::CreateWindowExW(0, WC_TABCONTROLW, L"",
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0, 10, 10,
                            window_, nullptr, instance_, nullptr);
  volumePage_ = createPagePanel();
  volumeList_ = createList(volumePage_, instance_, 1);
  drivesPage_ = createPagePanel();
  driveList_ = createList(drivesPage_, instance_, 2);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<wchar_t*>(L"Volumes Info");
  ::SendMessageW(tabs_, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  item.pszText = const_cast<wchar_t*>(L"Drives");
  ::SendMessageW(tabs_, TCM_INSERTITEMW, 1, reinterpret_cast<LPARAM>(&item));

  // Widths are in 96-DPI units and scaled to the window's DPI.
  addColumn(volumeList_, 0, L"Element", scaled(175));
  addColumn(volumeList_, 1, L"Description", scaled(225));
  // One entry per drive-list column, in the order showDriveRows fills cells 0 to 8.
  const struct {
    const wchar_t* heading;
    int width;
    bool right;
  } driveColumns[] = {
      {L"Device", 60, false},  {L"Model", 150, false},    {L"Temperature", 80, true},
      {L"Limit", 50, true},    {L"Health", 70, false},    {L"Power", 60, false},
      {L"Capacity", 80, true}, {L"Interface", 70, false}, {L"Power-on hours", 90, true}};
  int index = 0;
  for (const auto& column : driveColumns)
    addColumn(driveList_, index++, column.heading, scaled(column.width), column.right);

  // SS_NOTIFY makes the static send its click as WM_COMMAND with kSiteLinkControl.
  siteLink_ =
      ::CreateWindowExW(0, WC_STATICW, toWide(publisher::kInvitationText).c_str(),
                        WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOTIFY, 0, 0, 10, 10, window_,
                        reinterpret_cast<HMENU>(INT_PTR{kSiteLinkControl}), instance_, nullptr);
  // Also sets the fonts, so it runs after every control it fonts has been made; statusBar_ is
  // still null and is skipped.
  rebuildImageLists();
  ::ShowWindow(volumePage_, SW_SHOW);
}

// The fonts, pictures and icons at the window's DPI.
void DesktopWindow::rebuildImageLists() {
  // Fonts made at the old DPI are deleted and the cache emptied, so font() below makes them again
  // at dpi_.
  for (auto& [key, made] : fonts_) ::DeleteObject(made);
  fonts_.clear();
  for (HWND control : {tabs_, volumeList_, driveList_, statusBar_})
    if (control) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font()), TRUE);
  ::SendMessageW(siteLink_, WM_SETFONT, reinterpret_cast<WPARAM>(font(true)), TRUE);

  // Small-icon size at the window's DPI, used for both image lists.
  const int size = ::GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(dpi_));
  if (rowImages_) ImageList_Destroy(rowImages_);
  if (volumeImages_) ImageList_Destroy(volumeImages_);
  rowImages_ = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 8, 8);
  volumeImages_ = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 8, 8);
  // Cached indexes pointed into the destroyed lists; imageIndex and volumeImageIndex fill the
  // caches again as pictures are asked for.
  rowImageOf_.clear();
  volumeImageOf_.clear();
  ListView_SetImageList(volumeList_, volumeImages_, LVSIL_SMALL);
  ListView_SetImageList(driveList_, rowImages_, LVSIL_SMALL);
  // The tabs share rowImages_ with the drive list, so tab pictures come from imageIndex too.
  TabCtrl_SetImageList(tabs_, rowImages_);

  // Without an icon service the window keeps its class icons.
  if (services_.pictures.appIcon) {
    if (bigIcon_) ::DestroyIcon(bigIcon_);
    if (smallIcon_) ::DestroyIcon(smallIcon_);
    bigIcon_ = services_.pictures.appIcon(::GetSystemMetricsForDpi(SM_CXICON, dpi_));
    smallIcon_ = services_.pictures.appIcon(size);
    ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  }
  // The tabs' pictures.
  const int tabCount = TabCtrl_GetItemCount(tabs_);
  // Tab 0 gets the information picture, every other tab, drive pages included, the drive picture.
  for (int tab = 0; tab < tabCount; ++tab) {
    TCITEMW item{};
    item.mask = TCIF_IMAGE;
    item.iImage = imageIndex(tab == 0 ? decode::Picture::Information : decode::Picture::DriveTab);
    ::SendMessageW(tabs_, TCM_SETITEMW, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&item));
  }
}

// Returns -1 for no picture or no icon service. Failures are cached as -1 too, so a picture whose
// icon could not be made is not asked for again until the next rebuild. The image list keeps its
// own copy, so the icon is destroyed right after adding.
int DesktopWindow::imageIndex(decode::Picture picture) {
  if (picture == decode::Picture::None || !services_.pictures.icon) return -1;
  if (const auto found = rowImageOf_.find(picture); found != rowImageOf_.end())
    return found->second;
  int index = -1;
  if (HICON icon = services_.pictures.icon(
          picture, ::GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(dpi_)))) {
    index = ImageList_AddIcon(rowImages_, icon);
    ::DestroyIcon(icon);
  }
  rowImageOf_[picture] = index;
  return index;
}

// The same cache as imageIndex, keyed by the volume service's image number and filling
// volumeImages_.
int DesktopWindow::volumeImageIndex(int image) {
  if (!services_.pictures.volumeIcon) return -1;
  if (const auto found = volumeImageOf_.find(image); found != volumeImageOf_.end())
    return found->second;
  int index = -1;
  if (HICON icon = services_.pictures.volumeIcon(
          image, ::GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(dpi_)))) {
    index = ImageList_AddIcon(volumeImages_, icon);
    ::DestroyIcon(icon);
  }
  volumeImageOf_[image] = index;
  return index;
}

// The tab control takes the client but the publisher's link under it; each page fills the tab's
// display area.
void DesktopWindow::layOut() {
  // The client rect starts at 0,0, so right and bottom are the width and height.
  RECT client{};
  ::GetClientRect(window_, &client);
  const int width = client.right;
  int statusHeight = 0;
  if (statusBar_) {
    ::SendMessageW(statusBar_, WM_SIZE, 0, 0);
    RECT bar{};
    ::GetWindowRect(statusBar_, &bar);
    statusHeight = bar.bottom - bar.top;
  }
  const int height = static_cast<int>(client.bottom) - statusHeight;
  // Example at 96 DPI: a client 600 high less a gap of 40 gives 560; the floor of 100 scaled
  // pixels keeps the tabs usable in a very small window.
  const int pagesHeight = std::max(scaled(100), height - scaled(kPagesBottomGap));
  ::MoveWindow(tabs_, 0, 0, width, pagesHeight, TRUE);
  // The link where it stands at the first size, and as near the middle when the window grows.
  const int linkLeft = scaled(kSiteLinkLeft) + (width - scaled(kClientWidth)) / 2;
  ::MoveWindow(siteLink_, std::max(0, linkLeft), height - scaled(kClientHeight - kSiteLinkTop),
               scaled(kSiteLinkWidth), scaled(kSiteLinkBottom - kSiteLinkTop) + 2, TRUE);
  // With FALSE, TabCtrl_AdjustRect turns the control's rectangle into its display area, where the
  // panels go.
  RECT display{0, 0, width, pagesHeight};
  TabCtrl_AdjustRect(tabs_, FALSE, &display);
  // HWND_TOP keeps the panels above the tab control, which is their sibling.
  const auto place = [&](HWND panel) {
    ::SetWindowPos(panel, HWND_TOP, display.left, display.top, display.right - display.left,
                   display.bottom - display.top, SWP_NOACTIVATE);
  };
  place(volumePage_);
  place(drivesPage_);
  ::MoveWindow(volumeList_, 0, 0, display.right - display.left, display.bottom - display.top, TRUE);
  ::MoveWindow(driveList_, 0, 0, display.right - display.left, display.bottom - display.top, TRUE);
  // Drive panels are placed, then their controls laid out to the new panel size.
  for (auto& view : pageViews_) {
    place(view->panel);
    layOutDrivePage(*view);
  }
}

// Fonts and image lists are rebuilt first, because refilling the pages and rows below asks font()
// and imageIndex for the new ones.
void DesktopWindow::dpiChanged(int dpi, const RECT* suggested) {
  dpi_ = dpi;
  rebuildImageLists();
  // Every page's pictures and fonts anew, at the new size.
  for (auto& view : pageViews_) fillDrivePage(*view);
  // The kept rows are shown again so their picture indexes point into the new image lists.
  showDriveRows(std::vector<DriveRow>(driveRows_));
  showVolumes(std::vector<RefreshReading::VolumeRow>(volumeRows_));
  // The rectangle WM_DPICHANGED suggests for the new DPI; without one the window keeps its size.
  if (suggested)
    ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  // Also lays out the drive pages just refilled.
  layOut();
  if (tray_) tray_->dpiChanged();
}

// Tab position to panel: 0 volumes, 1 drives, later positions a drive page; null past the last
// tab.
HWND DesktopWindow::pageWindow(int index) const {
  if (index == 0) return volumePage_;
  if (index == 1) return drivesPage_;
  const int view = index - kFirstDrivePage;
  if (view < 0 || view >= static_cast<int>(pageViews_.size())) return nullptr;
  return pageViews_[static_cast<std::size_t>(view)]->panel;
}

// A drive page's list, or null for the first two tabs, a position past the end, or a page made
// without a list.
HWND DesktopWindow::pageList(int index) const {
  const int view = index - kFirstDrivePage;
  if (view < 0 || view >= static_cast<int>(pageViews_.size())) return nullptr;
  return pageViews_[static_cast<std::size_t>(view)]->list;
}

LRESULT CALLBACK DesktopWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  // WM_NCCREATE is not the first message a window gets: messages before it find no user data and
  // go to DefWindowProc.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* self = static_cast<DesktopWindow*>(create->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<DesktopWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Forwarded only while the stored object names this window; after the destructor clears the user
  // data, messages take the default path.
  if (self && self->window_ == window) return self->handle(message, wParam, lParam);
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// Every panel stores the same DesktopWindow; handlePage tells panels apart by their handle.
LRESULT CALLBACK DesktopWindow::pageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<DesktopWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self) return self->handlePage(window, message, wParam, lParam);
  return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT DesktopWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  // The tray gets the first look, and a message it takes is not handled again.
  if (tray_ && tray_->handleWindowMessage(message, wParam, lParam)) return 0;
  // The id is checked for non-zero because a failed registration leaves 0, the value of WM_NULL,
  // which showTrayMenu posts.
  if (message == showWindowMessage_ && showWindowMessage_) {
    showMainWindow();
    return 0;
  }
  switch (message) {
    case WM_SIZE:
      // A minimized window has an empty client area, so the layout is kept as it was.
      if (wParam != SIZE_MINIMIZED) layOut();
      return 0;
    case WM_GETMINMAXINFO: {
      // The smallest frame is the first client size at this DPI plus the status bar when there is
      // one.
      RECT frame{0, 0, scaled(kClientWidth), scaled(kClientHeight)};
      if (statusBar_) {
        RECT bar{};
        ::GetWindowRect(statusBar_, &bar);
        frame.bottom += bar.bottom - bar.top;
      }
      ::AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, TRUE, 0, static_cast<UINT>(dpi_));
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = POINT{frame.right - frame.left, frame.bottom - frame.top};
      return 0;
    }
    case WM_DPICHANGED:
      // The high word is the new DPI; lParam points at the suggested window rectangle.
      dpiChanged(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_COMMAND:
      // Menu items, tray menu choices the system sends and the link's click all arrive here.
      runCommand(LOWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC:
      // The link is drawn in blue on the button-face background of the main window.
      if (reinterpret_cast<HWND>(lParam) == siteLink_) {
        HDC context = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(context, RGB(0, 0, 255));
        ::SetBkMode(context, TRANSPARENT);
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_SETCURSOR:
      // wParam is the window under the cursor; a hand is shown over the link, and TRUE stops the
      // default cursor from replacing it.
      if (reinterpret_cast<HWND>(wParam) == siteLink_) {
        ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
        return TRUE;
      }
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->hwndFrom == tabs_ && header->code == TCN_SELCHANGE) pageChanged();
      return 0;
    }
    case WM_TIMER:
      if (wParam == kRefreshTimerId) refresh();
      return 0;
    case kReadingDoneMessage:
      // wParam carries the number of the refresh whose reading ended.
      readingDone(static_cast<int>(wParam));
      return 0;
    case WM_CLOSE:
      // Closing keeps the program in the notification area; Exit ends it.
      keepWindowState();
      ::ShowWindow(window_, SW_HIDE);
      return 0;
    // Ending the session is allowed; WM_ENDSESSION with TRUE then exits as Exit would, keeping the
    // window size.
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) exitProgram();
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT DesktopWindow::handlePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Every static on a page is drawn transparent on the page brush; its colour comes from the
    // view owning this panel, found by panel handle.
    case WM_CTLCOLORSTATIC: {
      HDC context = reinterpret_cast<HDC>(wParam);
      const HWND control = reinterpret_cast<HWND>(lParam);
      ::SetBkMode(context, TRANSPARENT);
      for (const auto& view : pageViews_) {
        if (view->panel != page) continue;
        if (const auto found = view->colors.find(control); found != view->colors.end())
          ::SetTextColor(context, found->second);
      }
      return reinterpret_cast<LRESULT>(pageBrush_);
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // A button's click, or a picture's (STN_CLICKED is the same code).
      if (id < kPageControlBase || HIWORD(wParam) != BN_CLICKED) break;
      // Example: id 1052 gives tab 3 and control 4, the abort button; the view index is the tab
      // less kFirstDrivePage.
      const int tab = (id - kPageControlBase) / 16;
      const int control = (id - kPageControlBase) % 16;
      const int view = tab - kFirstDrivePage;
      // A click from a tab that no longer has a view is dropped.
      if (view < 0 || view >= static_cast<int>(pageViews_.size())) return 0;
      PageView& shown = *pageViews_[static_cast<std::size_t>(view)];
      // The scan page is how the session names the drive behind this page.
      const int scanPage = shown.page.scanPage;
      switch (control) {
        case kShortTestControl:
          startSelfTest(scanPage, SelfTestRequest::Short);
          break;
        case kExtendedTestControl:
          startSelfTest(scanPage, SelfTestRequest::Extended);
          break;
        case kConveyanceTestControl:
          startSelfTest(scanPage, SelfTestRequest::Conveyance);
          break;
        case kAbortTestControl:
          startSelfTest(scanPage, SelfTestRequest::Abort);
          break;
        case kAdoptLimitControl:
          adoptMakerLimit(scanPage);
          break;
        case kChangeLimitControl:
          changeDriveLimit(scanPage);
          break;
        case kMakerBadgeControl:
          // Only a site of the program's own maker table is ever opened.
          if (shown.maker && services_.openUrl) services_.openUrl(std::string(shown.maker->site));
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // The drive list is a child of the Drives panel, so its double-click arrives here rather
      // than at the main window.
      if (header->hwndFrom == driveList_ && header->code == NM_DBLCLK) {
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        // iItem is -1 for a double-click below the last row.
        if (activate->iItem < 0 || activate->iItem >= static_cast<int>(driveRows_.size())) return 0;
        const int scanPage = driveRows_[static_cast<std::size_t>(activate->iItem)].page;
        for (std::size_t view = 0; view < pageViews_.size(); ++view) {
          // The "No drive" view is skipped since its `page` is unused. The loop does not stop at a
          // match, so with two views on one scan page the later one is shown.
          if (!pageViews_[view]->noDrive && pageViews_[view]->page.scanPage == scanPage) {
            TabCtrl_SetCurSel(tabs_, kFirstDrivePage + static_cast<int>(view));
            pageChanged();
          }
        }
      }
      return 0;
    }
    default:
      break;
  }
  return ::DefWindowProcW(page, message, wParam, lParam);
}

// Commands come from the menu bar, the tray menu and the link.
void DesktopWindow::runCommand(int command) {
  switch (command) {
    case kRefreshCommand:
      refresh();
      break;
    case kReportCommand:
      createReport();
      break;
    case kExitCommand:
      exitProgram();
      break;
    case kOptionsCommand:
      showOptions();
      break;
    case kAboutCommand:
      showAbout();
      break;
    case kShowWindowCommand:
      showMainWindow();
      break;
    case kSiteLinkControl:
      if (services_.openUrl) services_.openUrl(std::string(publisher::kWebSite));
      break;
    default:
      break;
  }
}

void DesktopWindow::showTrayMenu(POINT where) {
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_STRING, kShowWindowCommand, L"Show Main Window");
  ::AppendMenuW(menu, MF_STRING, kOptionsCommand, L"Options...");
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING, kExitCommand, L"Exit");
  ::SetMenuDefaultItem(menu, kShowWindowCommand, FALSE);
  // The menu closes when the user clicks elsewhere only while the window is in the foreground.
  ::SetForegroundWindow(window_);
  // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND, and 0 when
  // the menu is dismissed; the WM_NULL posted after it is the usual step that lets a tray menu
  // close and reopen properly.
  const int chosen = static_cast<int>(::TrackPopupMenuEx(
      menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, where.x, where.y, window_, nullptr));
  ::PostMessageW(window_, WM_NULL, 0, 0);
  ::DestroyMenu(menu);
  if (chosen) runCommand(chosen);
}

// Gives a visible Options or About window its dialog keyboard handling; true means IsDialogMessage
// took the message.
bool DesktopWindow::preTranslateMessage(MSG& message) {
  if (optionsWindow_ && optionsWindow_->handle() && ::IsWindowVisible(optionsWindow_->handle()) &&
      ::IsDialogMessageW(optionsWindow_->handle(), &message))
    return true;
  if (aboutWindow_ && aboutWindow_->handle() && ::IsWindowVisible(aboutWindow_->handle()) &&
      ::IsDialogMessageW(aboutWindow_->handle(), &message))
    return true;
  return false;
}

void DesktopWindow::refresh() {
  // After exit no new reading starts, even from a queued timer tick.
  if (exited_) return;
  auto job = session_->beginRefresh();
  // The session gives no job when no reading should start.
  if (!job) return;
  // Without a reading thread the job runs inline and its result is shown at once.
  if (!services_.readOnThread) {
    job->read();
    show(session_->finishRefresh(*job->reading, job->number));
    return;
  }
  // The last reading's thread has posted its end and finished: joined, never stopped.
  if (reader_.joinable()) reader_.join();
  // reading_ holds the result object the thread fills; readingDone takes it once the thread has
  // posted.
  reading_ = job->reading;
  // The thread captures the window handle and the number by value, not `this`, and reports back
  // only by posting.
  reader_ = std::thread([read = std::move(job->read), window = window_, number = job->number] {
    read();
    ::PostMessageW(window, kReadingDoneMessage, static_cast<WPARAM>(number), 0);
  });
}

void DesktopWindow::readingDone(int number) {
  // The thread posted just before it ended, so the join returns promptly.
  if (reader_.joinable()) reader_.join();
  // A message after exit, or a second one for a reading already taken, finds nothing to show.
  if (!reading_ || exited_) return;
  // Moving the reading out leaves reading_ empty, so a repeated message shows nothing twice.
  const auto reading = std::move(reading_);
  show(session_->finishRefresh(*reading, number));
}

void DesktopWindow::stopReadingThread() {
  // With no thread started or already joined there is nothing to stop.
  if (!reader_.joinable()) return;
  // The session is asked to stop first so the join does not wait for the whole reading.
  session_->stopReading();
  reader_.join();
}

// Order matters: the pages are rebuilt and laid out before a page is chosen, so the chosen panel
// is shown at its size; questions and the report come after the window is up to date.
void DesktopWindow::show(desktop::Refreshed refreshed) {
  // Counts every result shown, whether read inline or on the thread.
  ++refreshesShown_;
  if (refreshed.volumes) showVolumes(*refreshed.volumes);
  // Drive pages are made anew from each result rather than updated in place.
  removeDrivePages();
  // A reason from the session replaces every drive page with the single "No drive" page.
  if (!refreshed.noDriveReason.empty())
    addNoDrivePage(refreshed.noDriveReason);
  else
    for (const desktop::DrivePage& page : refreshed.pages) addDrivePage(page);
  showDriveRows(refreshed.driveRows);
  layOut();
  showPageWithKey(refreshed.pageToShow);
  if (tray_) tray_->show(refreshed.tray);
  for (const std::string& text : refreshed.status) showStatus(text);
  for (const std::string& text : refreshed.messages) showMessage(text);
  // Each sleeping disk that a test was asked for is woken only if the user says yes.
  for (const SelfTestOrder& order : refreshed.askToWake)
    if (askYesNo("The disk is asleep. Wake it to run the test?")) session_->wakeForSelfTest(order);
  if (refreshed.report) saveReport(*refreshed.report);
  // Refreshing again lets a woken disk be read for its test, or lets the session run a reading it
  // asked for.
  if (refreshed.refreshAgain || !refreshed.askToWake.empty()) refresh();
}

void DesktopWindow::showVolumes(const std::vector<RefreshReading::VolumeRow>& rows) {
  // Kept so dpiChanged can show the same rows with new pictures; redraw is off while the list is
  // rebuilt.
  volumeRows_ = rows;
  ::SendMessageW(volumeList_, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(volumeList_);
  for (const auto& row : rows) {
    const int index = addRow(volumeList_, row.caption, volumeImageIndex(row.image));
    setCell(volumeList_, index, 1, row.subItem);
  }
  ::SendMessageW(volumeList_, WM_SETREDRAW, TRUE, 0);
}

void DesktopWindow::showDriveRows(const std::vector<DriveRow>& rows) {
  // Kept for dpiChanged and for mapping a double-clicked row to its scan page in handlePage.
  driveRows_ = rows;
  ::SendMessageW(driveList_, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(driveList_);
  for (const DriveRow& row : rows) {
    const int index = addRow(driveList_, row.device, imageIndex(decode::Picture::DriveTab));
    setCell(driveList_, index, 1, row.model);
    // Column 2: the temperature, followed by " at " and the reading's time when one is given.
    if (row.temperature)
      setCell(driveList_, index, 2,
              row.temperatureReadAt.empty()
                  ? degrees(*row.temperature)
                  : degrees(*row.temperature) + " at " + row.temperatureReadAt);
    if (row.alarm) setCell(driveList_, index, 3, degrees(row.alarm->limit.celsius));
    // The health column is left blank for ATAPI drives.
    if (row.bus != DriveBus::Atapi)
      setCell(driveList_, index, 4, std::string(verdictTitle(row.verdict)));
    std::string power(powerStateName(row.power));
    // The first letter is raised by the 'a' to 'A' offset, so "standby" is shown as "Standby".
    if (!power.empty()) power[0] = static_cast<char>(power[0] - 'a' + 'A');
    setCell(driveList_, index, 5, power);
    if (row.sizeGb) {
      char size[32];
      // Two decimals: 931.512 shows as "931.51 GB".
      std::snprintf(size, sizeof size, "%.2f GB", *row.sizeGb);
      setCell(driveList_, index, 6, size);
    }
    setCell(driveList_, index, 7, std::string(busName(row.bus)));
    if (row.powerOnHours) setCell(driveList_, index, 8, std::to_string(*row.powerOnHours));
  }
  ::SendMessageW(driveList_, WM_SETREDRAW, TRUE, 0);
}

// Tabs from kFirstDrivePage on are deleted from the end, then the views' destructors destroy their
// panels and bitmaps. Tab kFirstDrivePage + i and pageViews_[i] stay paired.
void DesktopWindow::removeDrivePages() {
  while (TabCtrl_GetItemCount(tabs_) > kFirstDrivePage)
    TabCtrl_DeleteItem(tabs_, TabCtrl_GetItemCount(tabs_) - 1);
  pageViews_.clear();
}

// The tab is appended at the end, so its position matches the view's index plus kFirstDrivePage.
void DesktopWindow::addNoDrivePage(const std::string& reason) {
  auto view = std::make_unique<PageView>();
  view->noDrive = true;
  view->noDriveReason = reason;
  view->panel = createPagePanel();
  TCITEMW item{};
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  const std::wstring caption = toWide(desktop::kNoDrivePageCaption);
  item.pszText = const_cast<wchar_t*>(caption.c_str());
  item.iImage = imageIndex(decode::Picture::DriveTab);
  ::SendMessageW(tabs_, TCM_INSERTITEMW, static_cast<WPARAM>(TabCtrl_GetItemCount(tabs_)),
                 reinterpret_cast<LPARAM>(&item));
  // The view is stored before it is filled, because fillDrivePage finds its tab by searching
  // pageViews_ for it.
  pageViews_.push_back(std::move(view));
  fillDrivePage(*pageViews_.back());
}

// Same pairing of tab and view as addNoDrivePage, with the page's caption on the tab.
void DesktopWindow::addDrivePage(const desktop::DrivePage& page) {
  auto view = std::make_unique<PageView>();
  view->page = page;
  view->panel = createPagePanel();
  std::wstring caption = toWide(page.caption);
  TCITEMW item{};
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  item.pszText = caption.data();
  item.iImage = imageIndex(decode::Picture::DriveTab);
  ::SendMessageW(tabs_, TCM_INSERTITEMW, static_cast<WPARAM>(TabCtrl_GetItemCount(tabs_)),
                 reinterpret_cast<LPARAM>(&item));
  // Pushed before filling so fillDrivePage can find this view's tab and so its control ids encode
  // it.
  pageViews_.push_back(std::move(view));
  fillDrivePage(*pageViews_.back());
}

// Makes a drive page's controls anew (at a refresh, and at a DPI change for its fonts and
// pictures).
void DesktopWindow::fillDrivePage(PageView& view) {
  HWND panel = view.panel;
  // Each pass takes the panel's first child again, since destroying a child removes it from the
  // list.
  for (HWND child = ::GetWindow(panel, GW_CHILD); child; child = ::GetWindow(panel, GW_CHILD))
    ::DestroyWindow(child);
  view.labels.clear();
  view.colors.clear();
  view.lines.clear();
  view.testButtons.clear();
  // Handles of destroyed controls are cleared so layOutDrivePage skips what this fill does not
  // make again.
  view.healthTitle = view.healthDetail = view.limitText = view.changeButton = view.adoptButton =
      nullptr;
  view.progress = view.progressText = view.list = nullptr;
  view.drivePicture = view.makerBadge = nullptr;
  // Bitmaps are deleted only after the controls showing them are gone.
  view.releasePictures();
  // The view's position gives its tab, and the button ids depend on it.
  int tab = kFirstDrivePage;
  for (std::size_t i = 0; i < pageViews_.size(); ++i)
    if (pageViews_[i].get() == &view) tab = kFirstDrivePage + static_cast<int>(i);
  // Example: tab 2, change button: 1000 + 32 + 6 = 1038.
  const auto controlId = [tab](int control) {
    return reinterpret_cast<HMENU>(INT_PTR{kPageControlBase + tab * 16 + control});
  };
  // A static on the panel with its colour recorded for WM_CTLCOLORSTATIC; SS_NOTIFY only when it
  // has an id, so it sends clicks. FALSE skips a redraw, since layout comes later.
  const auto staticText = [&](const std::wstring& text, HFONT face, COLORREF color,
                              HMENU id = nullptr) {
    HWND label = ::CreateWindowExW(0, WC_STATICW, text.c_str(),
                                   WS_CHILD | WS_VISIBLE | SS_NOPREFIX | (id ? SS_NOTIFY : 0), 0, 0,
                                   10, 10, panel, id, instance_, nullptr);
    ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(face), FALSE);
    view.colors[label] = color;
    return label;
  };

  // A title and one wrapped reason line; layOutDrivePage reads labels[0] and lines[0] for this
  // page.
  if (view.noDrive) {
    view.labels.push_back(
        staticText(L"No drive could be read", font(true, 10), ::GetSysColor(COLOR_WINDOWTEXT)));
    view.lines.push_back(
        staticText(controlText(view.noDriveReason), font(), ::GetSysColor(COLOR_WINDOWTEXT)));
    return;
  }
  const desktop::DrivePage& page = view.page;
  // Labels are made in page.labels order, with the temperature label last; layOutDrivePage builds
  // its list of places in the same order and pairs them by index.
  for (const decode::PlacedLabel& label : page.labels)
    view.labels.push_back(staticText(controlText(label.text), font(label.bold, label.pointSize),
                                     colorOf(label.color)));
  if (page.temperature) {
    const decode::PlacedLabel& label = page.temperature->label;
    COLORREF color = colorOf(label.color);
    // A stale reading is grey; otherwise the colour comes from the reading against the alarm
    // limit, and without a limit the label keeps its own colour.
    if (page.temperature->old)
      color = ::GetSysColor(COLOR_GRAYTEXT);
    else if (page.limit)
      color = colorOf(temperatureColor(page.temperature->celsius, page.limit->alarm.limit));
    view.labels.push_back(
        staticText(controlText(label.text), font(label.bold, label.pointSize), color));
  }
  if (page.health) {
    // Title and detail share the colour of the health's heat.
    const COLORREF color = colorOf(decode::heatColor(page.health->heat));
    view.healthTitle = staticText(toWide(page.health->title), font(true), color);
    view.healthDetail = staticText(controlText(page.health->detail), font(), color);
  }
  // Lines for a sleeping drive are dark blue, other lines dark red.
  for (const desktop::PageLine& line : page.lines)
    view.lines.push_back(
        staticText(controlText(line.text), font(),
                   line.tone == desktop::LineTone::Asleep ? RGB(0, 0, 128) : RGB(128, 0, 0)));
  // The limit text, with the maker's text on a second line, and the change and adopt buttons when
  // the page offers them.
  if (page.limit) {
    std::string text = page.limit->text;
    if (!page.limit->makerText.empty()) text += "\n" + page.limit->makerText;
    view.limitText = staticText(controlText(text), font(), ::GetSysColor(COLOR_WINDOWTEXT));
    const auto button = [&](const std::string& words, int control) {
      HWND made = ::CreateWindowExW(0, WC_BUTTONW, toWide(words).c_str(),
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10,
                                    10, panel, controlId(control), instance_, nullptr);
      ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
      return made;
    };
    if (page.limit->offersChange)
      view.changeButton = button("Change\xE2\x80\xA6", kChangeLimitControl);
    if (page.limit->adoptable)
      view.adoptButton = button("Use " + degrees(*page.limit->adoptable), kAdoptLimitControl);
  }
  // While a test runs, a progress bar from 0 to 100 with its text and an abort button if offered;
  // otherwise a button for each test the drive offers.
  if (page.selfTests) {
    const desktop::SelfTestLine& tests = *page.selfTests;
    const auto button = [&](const wchar_t* words, int control) {
      HWND made = ::CreateWindowExW(0, WC_BUTTONW, words,
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10,
                                    10, panel, controlId(control), instance_, nullptr);
      ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
      view.testButtons.push_back(made);
    };
    if (tests.running) {
      view.progress = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 10,
                                        10, panel, nullptr, instance_, nullptr);
      ::SendMessageW(view.progress, PBM_SETRANGE32, 0, 100);
      ::SendMessageW(view.progress, PBM_SETPOS, static_cast<WPARAM>(tests.donePercent), 0);
      view.progressText =
          staticText(controlText(tests.progressText), font(), ::GetSysColor(COLOR_WINDOWTEXT));
      if (tests.abortTest) button(L"Abort test", kAbortTestControl);
    } else {
      if (tests.shortTest) button(L"Short test", kShortTestControl);
      if (tests.extendedTest) button(L"Extended test", kExtendedTestControl);
      if (tests.conveyanceTest) button(L"Conveyance test", kConveyanceTestControl);
    }
  }
  // A list is made when the page asks for one even with no rows, so an empty table still shows.
  if (page.hasList || !page.rows.empty()) {
    view.list = createList(panel, instance_, 3);
    ::SendMessageW(view.list, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
    ListView_SetImageList(view.list, rowImages_, LVSIL_SMALL);
    addColumn(view.list, 0, L"Parameter", scaled(250));
    addColumn(view.list, 1, L"Values", scaled(150));
    for (const decode::ListRow& row : page.rows) {
      const int index = addRow(view.list, row.caption, imageIndex(row.image));
      setCell(view.list, index, 1, row.value);
      // A state picture goes in the second column.
      if (row.stateImage != decode::Picture::None) {
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = index;
        item.iSubItem = 1;
        item.iImage = imageIndex(row.stateImage);
        ::SendMessageW(view.list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      }
    }
    // A greyed page shows the whole list in grey text.
    if (page.listGreyed) ListView_SetTextColor(view.list, ::GetSysColor(COLOR_GRAYTEXT));
  }
  // The drive's picture, and the maker's badge when the caption names a known maker.
  if (services_.pictures.drivePicture)
    view.drivePictureBitmap = services_.pictures.drivePicture(dpi_);
  // The picture control is made only when the service returned a bitmap.
  if (view.drivePictureBitmap) {
    view.drivePicture = ::CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE | SS_BITMAP, 0,
                                          0, 10, 10, panel, nullptr, instance_, nullptr);
    ::SendMessageW(view.drivePicture, STM_SETIMAGE, IMAGE_BITMAP,
                   reinterpret_cast<LPARAM>(view.drivePictureBitmap));
  }
  // The maker is looked up on every fill, so the badge follows the caption.
  view.maker = findMaker(page.caption);
  if (view.maker && services_.pictures.makerBadge)
    view.makerBadgeBitmap = services_.pictures.makerBadge(view.maker->name, dpi_);
  // SS_NOTIFY and the badge id make a click reach handlePage, which opens the maker's site.
  if (view.makerBadgeBitmap) {
    view.makerBadge =
        ::CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_NOTIFY, 0, 0,
                          10, 10, panel, controlId(kMakerBadgeControl), instance_, nullptr);
    ::SendMessageW(view.makerBadge, STM_SETIMAGE, IMAGE_BITMAP,
                   reinterpret_cast<LPARAM>(view.makerBadgeBitmap));
  }
}

// The labels at their places, then from kListTop down: the health line, the lines, the limit
// line, the self-test line and the list taking the rest.
void DesktopWindow::layOutDrivePage(PageView& view) {
  // Client coordinates of the panel; right is its width.
  RECT area{};
  ::GetClientRect(view.panel, &area);
  const int width = area.right;
  const int margin = scaled(8);
  // Measures a control's current text in the control's own font, reading at most 2047 characters.
  const auto textSize = [&](HWND control, int wrap = 0) {
    wchar_t buffer[2048];
    ::GetWindowTextW(control, buffer, 2048);
    const auto face = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    return measureText(control, face, buffer, wrap);
  };
  // Title at the margin, the reason wrapped to the width inside the margins at a fixed scaled 40.
  if (view.noDrive) {
    if (!view.labels.empty()) {
      const TextSize size = textSize(view.labels[0]);
      ::MoveWindow(view.labels[0], margin, margin, size.cx + 2, size.cy, TRUE);
    }
    if (!view.lines.empty()) {
      const TextSize size = textSize(view.lines[0], width - 2 * margin);
      ::MoveWindow(view.lines[0], margin, scaled(40), width - 2 * margin, size.cy, TRUE);
    }
    return;
  }
  const desktop::DrivePage& page = view.page;
  // Places in the same order fillDrivePage made the labels: the page's labels, then the
  // temperature; the loop stops at the shorter of the two.
  std::vector<decode::PlacedLabel> placed = page.labels;
  if (page.temperature) placed.push_back(page.temperature->label);
  int labelsBottom = 0;
  for (std::size_t i = 0; i < view.labels.size() && i < placed.size(); ++i) {
    const TextSize size = textSize(view.labels[i]);
    // Label places are in 96-DPI units and scaled; each label is as wide as its text plus 2.
    const int top = scaled(placed[i].top);
    ::MoveWindow(view.labels[i], scaled(placed[i].left), top, size.cx + 2, size.cy, TRUE);
    labelsBottom = std::max(labelsBottom, top + size.cy);
  }
  if (view.drivePicture) {
    const desktop::PicturePlace& picture = desktop::kDrivePicturePlace;
    ::MoveWindow(view.drivePicture, scaled(picture.left), scaled(picture.top),
                 scaled(picture.width), scaled(picture.height), TRUE);
  }
  if (view.makerBadge) {
    const desktop::PicturePlace& badge = desktop::kMakerBadgePlace;
    ::MoveWindow(view.makerBadge, scaled(badge.left), scaled(badge.top), scaled(badge.width),
                 scaled(badge.height), TRUE);
  }

  // The stacked rows start at kListTop, or just under the lowest label when labels reach further
  // down.
  int top = std::max(scaled(kListTop), labelsBottom + scaled(2));
  const int lineWidth = width - 2 * margin;
  if (view.healthTitle) {
    const TextSize title = textSize(view.healthTitle);
    ::MoveWindow(view.healthTitle, margin, top, title.cx + 2, title.cy, TRUE);
    // The detail starts right after the title and wraps in the width left, at least 10 pixels.
    const int detailLeft = margin + title.cx + 2;
    const TextSize detail = textSize(view.healthDetail, std::max(10, width - detailLeft - margin));
    ::MoveWindow(view.healthDetail, detailLeft, top, std::max(10, width - detailLeft - margin),
                 detail.cy, TRUE);
    // The row is as tall as the taller of title and detail.
    top += std::max(title.cy, detail.cy) + scaled(2);
  }
  for (HWND line : view.lines) {
    const TextSize size = textSize(line, lineWidth);
    ::MoveWindow(line, margin, top, lineWidth, size.cy, TRUE);
    top += size.cy + scaled(2);
  }
  const int buttonHeight = scaled(22);
  if (view.limitText) {
    // The buttons at the line's right end, the text wrapping before them.
    int buttonsWidth = 0;
    // Each present button takes 70 plus a 4-pixel gap. Example at 96 DPI with both buttons and a
    // 500-pixel line: 148 for buttons, 352 for the text.
    for (HWND button : {view.changeButton, view.adoptButton})
      if (button) buttonsWidth += scaled(70) + scaled(4);
    const int textWidth = std::max(scaled(40), lineWidth - buttonsWidth);
    const TextSize size = textSize(view.limitText, textWidth);
    ::MoveWindow(view.limitText, margin, top, textWidth, size.cy, TRUE);
    int left = margin + textWidth + scaled(4);
    for (HWND button : {view.changeButton, view.adoptButton}) {
      if (!button) continue;
      ::MoveWindow(button, left, top, scaled(70), buttonHeight, TRUE);
      left += scaled(70) + scaled(4);
    }
    // The row is as tall as the wrapped text, or the button height when there are buttons and it
    // is taller.
    top += std::max(size.cy, buttonsWidth ? buttonHeight : 0) + scaled(2);
  }
  // The self-test row: progress bar and its text when a test runs, then the buttons.
  if (!view.testButtons.empty() || view.progress) {
    int left = margin;
    if (view.progress) {
      ::MoveWindow(view.progress, left, top + scaled(3), scaled(100), scaled(16), TRUE);
      left += scaled(100) + margin;
      const TextSize size = textSize(view.progressText);
      ::MoveWindow(view.progressText, left, top + scaled(4), size.cx + 2, size.cy, TRUE);
      left += size.cx + margin;
    }
    for (HWND button : view.testButtons) {
      ::MoveWindow(button, left, top, scaled(95), buttonHeight, TRUE);
      left += scaled(95) + scaled(4);
    }
    top += buttonHeight + scaled(2);
  }
  // The list takes the rest of the panel, at least 64 scaled pixels even when that runs past the
  // bottom.
  if (view.list)
    ::MoveWindow(view.list, 0, top, width,
                 std::max(scaled(64), static_cast<int>(area.bottom) - top), TRUE);
}

// Keys for tab positions; a position past the end gives an empty key, and the "No drive" page's
// key is the tab prefix and its caption.
std::string DesktopWindow::pageKey(int index) const {
  if (index == 0) return desktop::kVolumePageKey;
  if (index == 1) return desktop::kDrivesPageKey;
  const int view = index - kFirstDrivePage;
  if (view < 0 || view >= static_cast<int>(pageViews_.size())) return {};
  const PageView& shown = *pageViews_[static_cast<std::size_t>(view)];
  if (shown.noDrive) return std::string(desktop::kTabKeyPrefix) + desktop::kNoDrivePageCaption;
  return desktop::pageKey(shown.page);
}

void DesktopWindow::showPageWithKey(const std::string& key) {
  // Starts at 0; the last tab whose key matches wins.
  int index = 0;
  const int count = TabCtrl_GetItemCount(tabs_);
  for (int tab = 0; tab < count; ++tab)
    if (!key.empty() && pageKey(tab) == key) index = tab;
  // With no key, or no match, or a match on tab 0, the current tab is kept unless the key names
  // the volumes page or the current selection is out of range. Example: the key of a drive no
  // longer present, with Drives selected, leaves Drives selected.
  if (key.empty() || index == 0) {
    const int current = TabCtrl_GetCurSel(tabs_);
    index = key == desktop::kVolumePageKey || current < 0 || current >= count ? 0 : current;
  }
  TabCtrl_SetCurSel(tabs_, index);
  pageChanged();
}

// Shows only the selected panel and tells the session which page is shown; a selection of -1 hides
// every panel.
void DesktopWindow::pageChanged() {
  const int current = TabCtrl_GetCurSel(tabs_);
  const int count = TabCtrl_GetItemCount(tabs_);
  for (int tab = 0; tab < count; ++tab)
    if (HWND panel = pageWindow(tab)) ::ShowWindow(panel, tab == current ? SW_SHOW : SW_HIDE);
  session_->pageShown(pageKey(current));
}

// Without a path service, or when the user cancels, nothing happens. Otherwise the session records
// the request and the refresh's result carries the report that show saves.
void DesktopWindow::createReport() {
  if (!services_.askReportPath) return;
  const auto path = services_.askReportPath(window_);
  if (!path) return;
  session_->askReport(*path);
  refresh();
}

// A non-zero error is shown with the path; a failure text from the session is shown as well.
void DesktopWindow::saveReport(const desktop::ReportDue& report) {
  const int error = saveTextFile(desktop::reportBytes(report.lines), report.path);
  if (error) showMessage(report.path + ": " + saveErrorMessage(error));
  if (!report.failure.empty()) showMessage(report.failure);
}

// Each drive page whose scan page has a new limit line or temperature label takes it, and every
// drive page is rebuilt and laid out again; the drive rows and tray follow.
void DesktopWindow::showRelimited(const desktop::DesktopSession::Relimited& relimited) {
  for (auto& view : pageViews_) {
    if (view->noDrive) continue;
    const int scanPage = view->page.scanPage;
    if (const auto line = relimited.lines.find(scanPage); line != relimited.lines.end())
      view->page.limit = line->second;
    if (const auto label = relimited.temperatures.find(scanPage);
        label != relimited.temperatures.end())
      view->page.temperature = label->second;
    fillDrivePage(*view);
    layOutDrivePage(*view);
  }
  showDriveRows(relimited.driveRows);
  if (tray_) tray_->show(relimited.tray);
}

void DesktopWindow::adoptMakerLimit(int scanPage) {
  showRelimited(session_->adoptMakerLimit(scanPage));
}

// A page's "Change…": the drive's request among the session's, asked of the user.
void DesktopWindow::changeDriveLimit(int scanPage) {
  for (const auto& view : pageViews_) {
    // Only a page for this drive whose limit names a drive identity can be changed.
    if (view->noDrive || view->page.scanPage != scanPage || !view->page.limit ||
        !view->page.limit->identity)
      continue;
    for (const desktop::DriveLimitRequest& request : session_->driveLimitRequests()) {
      // The first request with the same identity is asked; the method returns after it whether or
      // not the user chose anything.
      if (!(request.identity == *view->page.limit->identity)) continue;
      // An empty outer value leaves the limit as it is.
      if (const auto choice = askDriveLimit(request))
        showRelimited(session_->setDriveLimit(scanPage, *choice));
      return;
    }
  }
}

// The service's dialog when one is given, the built-in DriveLimitWindow otherwise.
std::optional<std::optional<int>> DesktopWindow::askDriveLimit(
    const desktop::DriveLimitRequest& request) {
  if (services_.askDriveLimit) return services_.askDriveLimit(window_, request);
  return DriveLimitWindow::ask(instance_, window_, dpi_, request);
}

// The session's answer may carry a message, a status, and a question to confirm.
void DesktopWindow::startSelfTest(int scanPage, SelfTestRequest request) {
  auto ask = session_->requestSelfTest(scanPage, request);
  if (!ask.message.empty()) showMessage(ask.message);
  if (!ask.status.empty()) showStatus(ask.status);
  // A question needs a yes before the test is confirmed; the refresh then shows the test's state.
  if (!ask.question.empty() && ask.toConfirm) {
    if (!askYesNo(ask.question)) return;
    showStatus(session_->confirmSelfTest(*ask.toConfirm));
    refresh();
    return;
  }
  // A test the session queued without a question shows after a refresh.
  if (ask.queued) refresh();
}

void DesktopWindow::showMessage(const std::string& text) {
  // Without a message service the text is dropped.
  if (services_.showMessage) services_.showMessage(window_, text);
}

void DesktopWindow::showStatus(const std::string& text) {
  // Empty text is ignored, so the bar keeps its last text.
  if (text.empty()) return;
  // Made on the first non-empty status; the window grows by the bar's height so the pages keep
  // their size, then everything is laid out again.
  if (!statusBar_) {
    statusBar_ = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                   window_, nullptr, instance_, nullptr);
    ::SendMessageW(statusBar_, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
    ::SendMessageW(statusBar_, WM_SIZE, 0, 0);
    RECT bar{}, frame{};
    ::GetWindowRect(statusBar_, &bar);
    ::GetWindowRect(window_, &frame);
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left,
                   frame.bottom - frame.top + (bar.bottom - bar.top), SWP_NOMOVE | SWP_NOZORDER);
    layOut();
  }
  ::SendMessageW(statusBar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(toWide(text).c_str()));
}

bool DesktopWindow::askYesNo(const std::string& question) {
  // Without a question service the answer is no.
  return services_.askYesNo && services_.askYesNo(window_, question);
}

void DesktopWindow::showMainWindow() {
  ::ShowWindow(window_, ::IsIconic(window_) ? SW_RESTORE : SW_SHOW);
  ::SetForegroundWindow(window_);
}

void DesktopWindow::showOptions() {
  // The Options window is made once and kept; its actions call back into the session.
  if (!optionsWindow_) {
    OptionsWindow::Actions actions;
    // Keeping saves the options and reapplies limits to the pages.
    actions.keep = [this] {
      session_->saveOptions();
      showRelimited(session_->applyLimits());
    };
    // Reloading reads the stored settings back into options_, when there is a settings store.
    actions.reload = [this] {
      if (services_.session.settings) desktop::loadSettings(*services_.session.settings, *options_);
    };
    actions.drives = [this] { return session_->driveLimitRequests(); };
    actions.askLimit = [this](const desktop::DriveLimitRequest& request) {
      return askDriveLimit(request);
    };
    optionsWindow_ =
        std::make_unique<OptionsWindow>(instance_, window_, *options_, dpi_, std::move(actions));
  }
  optionsWindow_->showOptions();  // the drives of the last refresh in its list
  optionsWindow_->show();
}

void DesktopWindow::showAbout() {
  if (!aboutWindow_)
    aboutWindow_ = std::make_unique<AboutWindow>(instance_, window_, dpi_, services_.openUrl);
  aboutWindow_->show();
}

void DesktopWindow::keepWindowState() {
  // A minimized or hidden window has no normal size worth keeping.
  if (::IsIconic(window_) || !::IsWindowVisible(window_)) return;
  RECT frame{};
  ::GetWindowRect(window_, &frame);
  session_->keepWindow(frame.right - frame.left, frame.bottom - frame.top);
}

// A second call does nothing. The size is kept before the window is hidden, since keepWindowState
// skips hidden windows; exited_ is set before the timer and thread stop, so a late tick or reading
// message is ignored.
void DesktopWindow::exitProgram() {
  if (exited_) return;
  keepWindowState();
  exited_ = true;
  timer_->stop();
  stopReadingThread();
  // Dropping the pending reading makes a late kReadingDoneMessage show nothing.
  reading_.reset();
  if (optionsWindow_) optionsWindow_->hide();
  ::ShowWindow(window_, SW_HIDE);
  // The tray icon goes now so it does not stay while the message loop winds down.
  tray_.reset();
  ::PostQuitMessage(0);
}

}  // namespace korvane::win
