// The Options and About dialogs of korvane-desktop.exe, built in code on the Windows API. Each is
// made once and shown again; the program's message loop gives them the dialog keys
// (IsDialogMessage). The Options dialog puts every change into desktop::OptionsModel at once, as
// the Linux dialog does: OK keeps them, Cancel reads the kept values back.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Options.h"

namespace korvane::win {

// A top-level dialog window of the main window's, with its own controls.
class DialogWindow {
 public:
  virtual ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  HWND handle() const { return window_; }
  // Shows it beside its owner, in front.
  void show();
  void hide();
  // The control of a dialog item id, for the tests.
  HWND item(int id) const { return ::GetDlgItem(window_, id); }
  // Runs the dialog until it hides itself, its owner disabled meanwhile.
  void runModal();

 protected:
  DialogWindow(HINSTANCE instance, HWND owner, int dpi);
  // Creates the window with this client size at 96 DPI and this title, then `build`.
  void create(const wchar_t* title, int clientWidth, int clientHeight);
  virtual void build() = 0;
  virtual void command(int id, int code) = 0;
  // A control's WM_NOTIFY.
  virtual void notify(const NMHDR&) {}
  virtual LRESULT colorStatic(HDC context, HWND control);

  int scaled(int value) const { return MulDiv(value, dpi_, 96); }
  HFONT font(bool bold = false, int pointSize = 0);
  HWND addControl(const wchar_t* className, const std::wstring& text, DWORD style, int id, int left,
                  int top, int width, int height, DWORD extendedStyle = 0, bool bold = false,
                  int pointSize = 0);

  HINSTANCE instance_;
  HWND owner_;
  bool modal_ = false;
  HWND window_ = nullptr;
  int dpi_;

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HFONT fonts_[2][16] = {};
};

class OptionsWindow : public DialogWindow {
 public:
  // The dialog's item ids.
  enum Item : int {
    kRunAtStartup = 101,
    kRefreshMinutes,
    kRefreshMinutesSpin,
    kCriticalTemperature,
    kCriticalTemperatureSpin,
    kCriticalAction,
    kShowBalloon,
    kPlaySound,
    kWakeDisks,
    kDriveLimitList,
    kChangeLimit,
    kAutomaticLimit,
  };
  struct Actions {
    std::function<void()> keep;    // OK: save the options
    std::function<void()> reload;  // Cancel: read the kept options back
    // The drives of the per-drive list, and a drive's limit asked of the user.
    std::function<std::vector<desktop::DriveLimitRequest>()> drives;
    std::function<std::optional<std::optional<int>>(const desktop::DriveLimitRequest&)> askLimit;
  };
  OptionsWindow(HINSTANCE instance, HWND owner, desktop::OptionsModel& options, int dpi,
                Actions actions);
  ~OptionsWindow() override;

  // The controls show the options' values.
  void showOptions();
  void ok();
  void cancel();

 private:
  void build() override;
  void command(int id, int code) override;
  void notify(const NMHDR& header) override;
  void numberChanged(int id);
  void enableLimitButtons();
  void showDriveLimits();
  std::optional<desktop::DriveLimitRequest> selectedDrive() const;

  desktop::OptionsModel& options_;
  Actions actions_;
  std::vector<desktop::DriveLimitRequest> shownDrives_;
  bool showing_ = false;  // the controls are being set from the options: no change goes back
};

// One drive's alarm temperature: the automatic one or a value of the user's own, and the maker's
// figure to adopt where there is one.
class DriveLimitWindow : public DialogWindow {
 public:
  enum Item : int { kAutomatic = 301, kOwn, kOwnValue, kOwnValueSpin, kAdopt };
  DriveLimitWindow(HINSTANCE instance, HWND owner, int dpi, desktop::DriveLimitRequest request);
  // Nothing when cancelled; else nothing more for the automatic limit, or the user's value.
  std::optional<std::optional<int>> answer() const { return answer_; }
  // Shows it and waits for OK or Cancel.
  static std::optional<std::optional<int>> ask(HINSTANCE instance, HWND owner, int dpi,
                                               const desktop::DriveLimitRequest& request);

 private:
  void build() override;
  void command(int id, int code) override;
  desktop::DriveLimitRequest request_;
  std::optional<std::optional<int>> answer_;
};

class AboutWindow : public DialogWindow {
 public:
  enum Item : int { kWebSiteLink = 201, kMailLink };
  AboutWindow(HINSTANCE instance, HWND owner, int dpi,
              std::function<void(const std::string&)> openUrl);

 private:
  void build() override;
  void command(int id, int code) override;
  LRESULT colorStatic(HDC context, HWND control) override;
  std::function<void(const std::string&)> openUrl_;
};

}  // namespace korvane::win
