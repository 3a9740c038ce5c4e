// The desktop program without a toolkit: what a refresh reads and in what order its results are
// taken in, the pages and the tray it leaves, the alarm and the health notices it raises, the
// report it saves, the drives' own limits and the self-tests asked for on their pages. The Qt
// window and the Windows window are views of one session: they start its refreshes on their
// timers, run its readings off their GUI threads and draw what each refresh leaves.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Alarm.h"
#include "DiskMemory.h"
#include "DriveList.h"
#include "DrivePages.h"
#include "DriveTable.h"
#include "HealthNotices.h"
#include "NotificationService.h"
#include "Options.h"
#include "RefreshReading.h"
#include "SettingsStorage.h"
#include "Summary.h"

namespace korvane::desktop {

// Where what was said of each drive's health is kept between runs (Linux: the notices file in the
// state folder; Windows: a value under the program's registry key).
class NoticeStore {
 public:
  virtual ~NoticeStore() = default;
  // What was said; a `problem` (naming what could not be used) leaves the states empty.
  virtual NoticeStates load(std::string& problem) = 0;
  // 0 or the system's error number.
  virtual int save(const NoticeStates& states) = 0;
};

// Everything the session uses, built by the program's main (or a test) and handed in; each may be
// null or empty, and what it serves is then left out.
struct SessionServices {
  smart::SmartDriver* driver = nullptr;
  smart::NvmeDriver* nvmeDriver = nullptr;
  volumes::VolumeSystem* volumes = nullptr;
  SelfTestStarter startSelfTest;                  // empty: no self-test buttons
  settings::SettingsStorage* settings = nullptr;  // null: the options live for this run only
  NotificationService* notifications = nullptr;   // null: no health notices
  NoticeStore* noticeStore = nullptr;             // null: what was said is kept for this run only
  PowerService* power = nullptr;                  // the alarm's three actions; any null: no alarm
  BalloonService* balloon = nullptr;
  SoundService* sound = nullptr;
  std::string soundFile;                               // "Warning.wav" beside the program
  std::function<std::int64_t()> now;                   // seconds since the epoch
  std::function<std::string(std::int64_t)> clockTime;  // "14:05", local time
  // For the words of a machine where no drive could be read: the helper's path (Linux; empty on
  // Windows), whether a file exists, the virtual machine's maker ("QEMU") or empty.
  std::string helperPath;
  std::function<bool(const std::string&)> fileExists;
  std::function<std::string()> virtualMachine;
};

// The tray icon as the last refresh leaves it.
struct TrayState {
  std::string text;  // the hottest drive's temperature, digits
  decode::Rgb color;
  std::string toolTip;  // plain text, a line per drive (or why no drive could be read)
  bool failingMark = false;
  friend bool operator==(const TrayState&, const TrayState&) = default;
};
// The tooltip cut to at most `units` UTF-16 code units (Windows keeps 127 of a notification
// icon's tip): whole lines first, then "…" within the last line; never a split character.
std::string clipToolTip(const std::string& text, std::size_t units);

// A report asked for and now due: its bytes are saved at `path`.
struct ReportDue {
  std::string path;
  std::vector<std::string> lines;  // the scan's report lines, drive text escaped
  std::string failure;             // what the reading said when it failed, shown after saving
};
// The report file's bytes exactly as `korvane --report` writes them.
std::string reportBytes(const std::vector<std::string>& lines);

// What a refresh leaves for the view to draw.
struct Refreshed {
  std::optional<std::vector<RefreshReading::VolumeRow>> volumes;  // nothing: the list stays
  std::vector<DrivePage> pages;     // the drive pages, in the scan's order
  std::string noDriveReason;        // not empty: a "No drive" page saying this instead
  std::vector<DriveRow> driveRows;  // the Drives page
  std::string pageToShow;           // the key of the page on show after it (see pageKey)
  TrayState tray;
  std::vector<std::string> messages;  // new ones: each in a message box, once
  std::vector<std::string> status;    // for the status line, in order (self-test starts)
  // A self-test start found the disk asleep: the view asks this question and, on Yes, calls
  // wakeForSelfTest(order).
  std::vector<SelfTestOrder> askToWake;
  std::optional<ReportDue> report;  // a report asked for before this refresh, now due
  bool refreshAgain = false;        // start another refresh now (one was asked for meanwhile)
  // The drives were read whole: lastScan() is this refresh's (the history records it).
  bool scannedWhole = false;
};

// The page keys kept in the window's settings: the volume page, the Drives page, else a drive's
// settings::driveKey.
inline constexpr const char* kVolumePageKey = "volumes";
inline constexpr const char* kDrivesPageKey = "drives";
// A drive page's key: its drive's, or "tab:" and its caption for a page no drive names (known
// only within the run, never kept).
std::string pageKey(const DrivePage& page);
inline constexpr const char* kTabKeyPrefix = "tab:";
// The page saying why no drive could be read.
inline constexpr const char* kNoDrivePageCaption = "No drive";

class DesktopSession {
 public:
  DesktopSession(SessionServices services, OptionsModel& options);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Loads the options and the per-drive limits from the settings, what was said of the drives
  // from the notice store and the page to show first.
  void load();

  // A refresh to read: `read` runs off the GUI thread (or in the call, in tests) and fills
  // `reading`; then the view calls finishRefresh with it on its own thread. Nothing when a refresh
  // is under way: a tick meanwhile starts nothing.
  struct Job {
    int number = 0;
    std::shared_ptr<RefreshReading> reading;
    std::function<void()> read;
  };
  std::optional<Job> beginRefresh();
  Refreshed finishRefresh(RefreshReading& reading, int number);
  bool refreshing() const { return refreshing_; }
  // Ends the reading under way at its next command (exit).
  void stopReading();

  // The page on show changed (its key), and the window's state to keep at exit.
  void pageShown(const std::string& key) { pageOnShow_ = key; }

  // File | Create report: the report of the next refresh is saved at `path` (the view then starts
  // a refresh, or, when one is under way, finishRefresh asks for another).
  void askReport(const std::string& path);

  // A page's "Change…" and "Use N °C": the drive's own value (nothing: back to the automatic
  // one), kept at once. Returns the pages' new limit lines (by scan page) and the tray.
  struct Relimited {
    std::map<int, LimitLine> lines;
    std::map<int, std::optional<TemperatureLabel>> temperatures;
    std::vector<DriveRow> driveRows;
    TrayState tray;
  };
  Relimited setDriveLimit(int scanPage, std::optional<int> celsius);
  Relimited adoptMakerLimit(int scanPage);
  // After the options dialog changed the critical temperature.
  Relimited applyLimits();

  // A self-test asked for on a page: queued for the next reading. An extended test is confirmed
  // first: `question` holds the words and the view calls confirmSelfTest(order) on Yes.
  struct SelfTestAsk {
    std::optional<SelfTestOrder> queued;  // queued: the view starts a refresh
    std::string question;                 // not empty: ask first
    std::optional<SelfTestOrder> toConfirm;
    std::string message;  // not empty: show it (the system does not name the drive)
    std::string status;   // "Asking Samsung SSD for a short self-test…"
  };
  SelfTestAsk requestSelfTest(int scanPage, SelfTestRequest request);
  // Each queues the order (the view then starts a refresh); the first returns the status line.
  std::string confirmSelfTest(SelfTestOrder order);
  void wakeForSelfTest(SelfTestOrder order);

  // The health notices' answers (the view routes the service's onAnswer here): Open returns the
  // drive's page key to show.
  std::optional<std::string> answerNotice(const std::string& driveKey, NoticeAnswer answer);

  OptionsModel& options() { return options_; }
  // What was said of each drive's health, by drive key.
  const NoticeStates& noticeStates() const;
  // What the session remembers of its disks (a view that builds its pages from the scan's calls
  // itself reads it, before finishRefresh takes the reading in).
  DiskMemory& memory() { return memory_; }
  // Why what was said of the drives could not be read or kept at the last try; empty when it could.
  const std::string& noticeProblem() const;
  // A drive's alarm temperature as the session knows it: the last scan's, with the user's own
  // values as they are now; for a drive not seen this run, the user's own value or, for an ATA
  // disk, the options' critical temperature; nothing for an NVMe drive not seen.
  std::optional<TemperatureLimit> limitOf(const DriveIdentity& drive) const;
  const DriveTable& driveTable() const { return driveTable_; }
  const ScanResult& lastScan() const { return lastScan_; }
  const std::vector<DrivePage>& pages() const { return pages_; }
  const TrayState& tray() const { return tray_; }
  // The requests of the options dialog's per-drive limit list: every drive known now, then the
  // values kept for drives not connected.
  std::vector<DriveLimitRequest> driveLimitRequests() const;
  // Saves the options (OK of the options dialog) and the per-drive limits.
  void saveOptions();
  // The window's size and page on show, kept at exit.
  void keepWindow(int width, int height);
  std::optional<std::pair<int, int>> keptWindowSize() const;

 private:
  struct State;
  // The alarm's three actions as the options say, when a drive is above its limit.
  void raiseAlarmIfDue(const TraySummary& summary);
  TrayState trayState(const TraySummary& summary) const;
  // After a whole scan: what of the drives' health is news goes to the notification service.
  void reviewHealth();
  // Keeps what was said when it changed.
  void keepNotices(NoticeStates states);
  const DrivePage* pageOf(int scanPage) const;
  void storeDriveLimits();

  SessionServices services_;
  OptionsModel& options_;
  bool refreshing_ = false;
  DriveTable driveTable_;
  ScanResult lastScan_;
  DiskMemory memory_;
  std::vector<DrivePage> pages_;
  TrayState tray_;
  std::string pageOnShow_;
  std::unique_ptr<State> state_;
};

}  // namespace korvane::desktop
