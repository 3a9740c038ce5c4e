// The main window of korvane-desktop.exe on the Windows API: the menus, the tab control with the
// volume list, the Drives list and a page per drive, the publisher's link, and the notification-
// area icon through which the program mostly lives. It draws what desktop::DesktopSession leaves
// after each refresh and decides nothing of its own: which pages exist, their words and colours,
// the tray's digits, the alarm and the notices all come from the session.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Alarm.h"
#include "DesktopSession.h"
#include "Options.h"
#include "Presentation.h"

namespace korvane::win {

class OptionsWindow;
class AboutWindow;

// The pictures the window draws, loaded from the rendered artwork. Each returns a new handle the
// window owns (and destroys); an empty function or a null handle leaves that picture out.
struct WindowPictures {
  std::function<HICON(decode::Picture picture, int size)> icon;
  std::function<HICON(int image, int size)> volumeIcon;
  // The drive picture (110 x 110 at 96 DPI) and a maker's badge (78 x 35), for the window's DPI.
  std::function<HBITMAP(int dpi)> drivePicture;
  std::function<HBITMAP(std::string_view makerName, int dpi)> makerBadge;
  std::function<HICON(int size)> appIcon;
};

// The notification-area icon as the window uses it (NotifyIcon in the program).
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // The digits, their colour and the tooltip.
  virtual void show(const desktop::TrayState& state) = 0;
  // Any message of the window: the icon's callback message and the shell's "TaskbarCreated";
  // true when it was the icon's.
  virtual bool handleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void dpiChanged() = 0;
  // What the icon is asked for: its double click, its context menu at a screen point.
  virtual void setHandlers(std::function<void()> open, std::function<void(POINT)> menu) = 0;
  // The alarm's balloon and the health notices, shown by the icon; null: none.
  virtual BalloonService* balloons() = 0;
  virtual desktop::NotificationService* notices() = 0;
};

// Everything the window uses, built by the program's main (or a test) and handed in.
struct WindowServices {
  // The drives, volumes, settings, alarm actions and notice store. Where `balloon` or
  // `notifications` is null, the tray icon's are used.
  desktop::SessionServices session;
  // The autostart entry the options' switch writes and deletes; must be set.
  desktop::AutoStartEntry* autoStart = nullptr;
  // The notification-area icon, made once the window exists; empty: no icon.
  std::function<std::unique_ptr<TrayIcon>(HWND owner, UINT callbackMessage)> makeTray;
  WindowPictures pictures;
  // The report's path (UTF-8), asked of the user; nothing when the user cancelled.
  std::function<std::optional<std::string>(HWND owner)> askReportPath;
  std::function<void(HWND owner, const std::string& text)> showMessage;
  std::function<bool(HWND owner, const std::string& question)> askYesNo;
  // A drive's alarm temperature asked of the user: nothing when cancelled, else nothing more for
  // the automatic one or the user's value. Empty: the program's own dialog asks.
  std::function<std::optional<std::optional<int>>(HWND owner,
                                                  const desktop::DriveLimitRequest& request)>
      askDriveLimit;
  // Opens an https or mailto address of the program's own tables in the user's browser or mailer.
  std::function<void(const std::string& url)> openUrl;
  // A refresh's reading runs on a thread of its own; false: in the refresh's own call (tests).
  bool readOnThread = true;
};

class DesktopWindow {
 public:
  // The window's class, and the registered message that asks it to show itself: a second start
  // of the program finds the first one's window by the one and posts it the other
  // (Win32Services.h's kMainWindowClass and kShowWindowMessage).
  static constexpr const wchar_t* kClassName = L"KorvaneMainWindow";
  static constexpr const wchar_t* kShowWindowMessageName = L"Korvane.ShowWindow";
  // The callback message of the tray icon, and the message a finished reading posts.
  static constexpr UINT kTrayMessage = WM_APP + 1;
  static constexpr UINT kReadingDoneMessage = WM_APP + 2;

  // Creates the window (hidden), its tray icon, loads the options and starts the first refresh.
  DesktopWindow(HINSTANCE instance, WindowServices services);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // The window's own and its dialogs' keyboard handling for the program's message loop; true when
  // the message was handled.
  bool preTranslateMessage(MSG& message);

  // Commands of the menus and the tray.
  void refresh();
  void createReport();
  void showMainWindow();
  void showOptions();
  void showAbout();
  // Keeps the window's size and page, stops the reading under way and ends the message loop.
  void exitProgram();

  // What the tests and the program look at.
  HWND handle() const { return window_; }
  HWND tabs() const { return tabs_; }
  HWND volumeList() const { return volumeList_; }
  HWND driveList() const { return driveList_; }
  HWND statusBar() const { return statusBar_; }
  // The page shown for the tab at `index` (its controls are its children), or null.
  HWND pageWindow(int index) const;
  // The list of the drive page at tab `index`, or null.
  HWND pageList(int index) const;
  desktop::DesktopSession& session() { return *session_; }
  desktop::OptionsModel& options() { return *options_; }
  OptionsWindow* optionsWindow() const { return optionsWindow_.get(); }
  int dpi() const { return dpi_; }
  bool exited() const { return exited_; }
  int refreshesShown() const { return refreshesShown_; }

  // Values scaled from 96 dots per inch to the window's.
  int scaled(int value) const { return MulDiv(value, dpi_, 96); }
  // The window's font (bold, and at a point size; 0: the window's size) at its DPI.
  HFONT font(bool bold = false, int pointSize = 0);

 private:
  class RefreshTimer;
  struct PageView;
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK pageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handlePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
  void createControls();
  void buildMenus();
  HWND createPagePanel();
  void layOut();
  void layOutDrivePage(PageView& view);
  void dpiChanged(int dpi, const RECT* suggested);
  void runCommand(int command);
  void showTrayMenu(POINT where);

  void readingDone(int number);
  void show(desktop::Refreshed refreshed);
  void showVolumes(const std::vector<RefreshReading::VolumeRow>& rows);
  void showDriveRows(const std::vector<DriveRow>& rows);
  void removeDrivePages();
  void addDrivePage(const desktop::DrivePage& page);
  void addNoDrivePage(const std::string& reason);
  void fillDrivePage(PageView& view);
  void showPageWithKey(const std::string& key);
  void pageChanged();
  std::string pageKey(int index) const;
  void saveReport(const desktop::ReportDue& report);
  void showRelimited(const desktop::DesktopSession::Relimited& relimited);
  void startSelfTest(int scanPage, SelfTestRequest request);
  void adoptMakerLimit(int scanPage);
  void changeDriveLimit(int scanPage);
  std::optional<std::optional<int>> askDriveLimit(const desktop::DriveLimitRequest& request);
  void showMessage(const std::string& text);
  // The status line under the pages, made (and the window grown by its height) the first time.
  void showStatus(const std::string& text);
  bool askYesNo(const std::string& question);
  void keepWindowState();
  void stopReadingThread();
  int imageIndex(decode::Picture picture);
  int volumeImageIndex(int image);
  void rebuildImageLists();

  HINSTANCE instance_;
  WindowServices services_;
  HWND window_ = nullptr;
  HWND tabs_ = nullptr;
  HWND volumePage_ = nullptr, volumeList_ = nullptr;
  HWND drivesPage_ = nullptr, driveList_ = nullptr;
  HWND siteLink_ = nullptr;
  HWND statusBar_ = nullptr;  // made at the first status line
  HMENU menuBar_ = nullptr;
  UINT showWindowMessage_ = 0;
  int dpi_ = 96;
  std::map<std::pair<bool, int>, HFONT> fonts_;
  HBRUSH pageBrush_ = nullptr;
  // The list views' pictures: one list for the rows' pictures (by decode::Picture), one for the
  // volumes' (by their image number).
  HIMAGELIST rowImages_ = nullptr, volumeImages_ = nullptr;
  std::map<decode::Picture, int> rowImageOf_;
  std::map<int, int> volumeImageOf_;
  HICON bigIcon_ = nullptr, smallIcon_ = nullptr;

  std::unique_ptr<RefreshTimer> timer_;
  std::unique_ptr<desktop::OptionsModel> options_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<desktop::DesktopSession> session_;
  std::unique_ptr<OptionsWindow> optionsWindow_;
  std::unique_ptr<AboutWindow> aboutWindow_;

  // The drive pages (and the "No drive" page) after the Drives page, in tab order.
  std::vector<std::unique_ptr<PageView>> pageViews_;
  std::vector<DriveRow> driveRows_;
  std::vector<RefreshReading::VolumeRow> volumeRows_;  // on show, drawn again at a new DPI
  static constexpr int kFirstDrivePage = 2;

  std::thread reader_;
  std::shared_ptr<RefreshReading> reading_;  // the reading under way on reader_
  int refreshesShown_ = 0;
  bool exited_ = false;
};

}  // namespace korvane::win
