// The main window: the volume page and one page per drive, the menus, the drive picture and the
// maker's badge, and the tray icon through which the program mostly lives.
#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DesktopSession.h"
#include "DriveList.h"
#include "DriveTable.h"
#include "Health.h"
#include "Makers.h"
#include "RefreshReading.h"
#include "Scan.h"
#include "Services.h"
#include "Summary.h"

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class QTreeWidget;

namespace korvane {

namespace platform {
class AutoStart;
class QtRefreshTimer;
class SettingsStore;
}  // namespace platform
namespace desktop {
class NoticeFileStore;
class OptionsModel;
class PageBuilder;
}  // namespace desktop
class OptionsDialog;
class PagePictures;
class AboutDialog;
class DrivesPage;
class HistoryLink;
class HistoryWindow;
struct SelfTestControls;

class MainWindow : public QMainWindow, private ScanView {
  Q_OBJECT
 public:
  explicit MainWindow(Services services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Commands.
  // Starts a refresh: the volumes and drives are read away from the window (see RefreshReading.h)
  // and the session's decisions (DesktopSession.h) are drawn when the reading is done. Nothing
  // while one is under way.
  void refresh();
  // Asks where to save the report, then saves the report of a refresh started after that.
  void createReport();
  // Exit, from the menus, and the end of the desktop session: save and go, never refuse.
  void exitProgram();
  void showMainWindow();
  void showAbout();
  void showOptions();
  // "Temperature history…": the history window, built the first time.
  void showHistory();
  void showActivePage();
  // The window on show with the page of the drive of this key (settings::driveKey), if it has one.
  void showDrivePage(const std::string& driveKey);
  void showMakerBadge(const QString& caption);
  void openMakerSite();
  void openPublisherSite() const;
  // A drive page's self-test button: an extended test is confirmed with the drive's estimate
  // first; the test is then started by the next refresh's reading (now, or after the one under
  // way), and how it went is said in the status line or, when it did not start, a message.
  void startSelfTest(QWidget* drivePage, SelfTestRequest request);
  // A drive page's "Change…": the drive's alarm temperature asked for, set and stored.
  void changeDriveLimit(int driveIndex);
  // A drive page's "Use 60 °C": the maker's recommended maximum becomes the drive's own value.
  void adoptMakerLimit(int driveIndex);

  // What the refresh and the tests look at.
  const DriveTable& drives() const { return session_->driveTable(); }
  TraySummary lastSummary() const { return summarize(drives()); }
  const ScanResult& lastScan() const { return session_->lastScan(); }
  int refreshCount() const { return refreshCount_; }
  // A refresh's reading is under way.
  bool refreshing() const { return session_->refreshing(); }
  // What the window draws: the refreshes' order, the alarm, the notices, the report, the limits.
  desktop::DesktopSession& session() { return *session_; }
  // The option values, loaded at start-up; the Options dialog shows and edits them.
  desktop::OptionsModel& options() { return *options_; }

  // The window as a scan's view, for the tests: each call goes on from the pages on show (the
  // last refresh's, as the session built them) and draws the page it changed.
  ScanView& scanView() { return *this; }
  // The widgets, for the tests and the benchmarks.
  QTabWidget* pages() const { return pages_; }
  QTreeWidget* volumeList() const { return volumeList_; }
  // The "Drives" page, right after the volume page, and the tab of the first drive's own page.
  DrivesPage* drivesPage() const { return drivesPage_; }
  int firstDrivePage() const { return firstScanPage_; }
  QLabel* drivePicture() const;
  QLabel* makerBadge() const;
  QLabel* siteLink() const { return siteLink_; }
  QTimer* refreshTimer() const { return refreshTimer_; }
  QMenu* trayMenu() const { return trayMenu_; }
  // Built the first time Options or About is chosen: null until then.
  OptionsDialog* optionsDialog() const { return optionsDialog_; }
  AboutDialog* aboutDialog() const { return aboutDialog_; }
  // The temperature history's part of the window; null without a history.
  HistoryLink* history() const { return history_.get(); }
  // Null until "Temperature history…" is first chosen.
  HistoryWindow* historyWindow() const;
  // The line in the status area saying why the history is not recorded; null until it is needed.
  QLabel* historyNotice() const { return historyNotice_; }
  // The alarm-temperature line of a drive page, or null.
  QLabel* limitLineOn(const QWidget* page) const;
  // A drive's alarm temperature as the session knows it (DesktopSession::limitOf).
  std::optional<TemperatureLimit> limitOf(const DriveIdentity& drive) const;
  // The drives the options' per-drive list shows.
  std::vector<desktop::DriveLimitRequest> driveLimitRequests() const;
  // The maker whose badge is on show: null when the page on show names no known maker.
  const Maker* maker() const { return maker_; }

 signals:
  void exitFinished();
  // A refresh's reading is on show: pages, tray, alarm, history.
  void refreshFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTabWidget* pages_ = nullptr;
  QTreeWidget* volumeList_ = nullptr;
  std::unique_ptr<PagePictures> pictures_;
  QLabel* siteLink_ = nullptr;
  QTimer* refreshTimer_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  OptionsDialog* optionsDialog_ = nullptr;
  AboutDialog* aboutDialog_ = nullptr;
  void buildPages(QWidget& client);
  void buildDrivesPage();
  // The Drives page's rows for the scan whose pages are on show, each linked to its drive's page.
  void showDriveList(std::vector<DriveRow> rows);
  // The page of the drive the scan made its `scanPage`th page, on show (a row's double click).
  void showScanPage(int scanPage);
  void buildSiteLink(QWidget& client);
  void showInTray();
  void loadOptionsAndRefresh();
  void saveAndClose();
  void buildMenus();
  void showHistoryProblem(const QString& text);
  // ScanView (a refresh's messages are the session's, which says each once)
  void showMessage(const std::string&) override {}
  void showOpenFailure(int) override {}
  // With no drive to show: a page saying why.
  void showNoDrivePage(const QString& reason);
  int createPage() override;
  void showIdentifyData(int page, const decode::IdentifyData& identify) override;
  void showSmartAttributes(int page, const decode::AttributeTable& table, int drive) override;
  void showNvmeDrive(int page, const decode::NvmeDrive& drive) override;
  void showAsleep(int page, const DeviceRecord& device) override;
  void showTemperatureLimit(int page, const std::optional<DriveIdentity>& identity,
                            const AlarmLimit& alarm) override;
  void showReadFailure(int page, const DeviceRecord& device) override;
  void showHealth(int page, const Assessment& assessment) override;
  void showDriveLogs(int page, const DriveLogs& logs) override;
  // The pages of the scan view's calls: the pages on show, gone on from (made at the first call
  // after a refresh).
  desktop::PageBuilder& pageBuilder();
  // The page the builder numbered `page` drawn again.
  void redrawScanPage(int page);
  // The tab of the next page of a refresh: the page of the drive of `key` of the last refresh,
  // or a new one.
  void addScanPage(const std::string& key);
  // A drive's page, drawn on the tab addScanPage gave it, its links and buttons connected.
  void drawScanPage(const desktop::DrivePage& page);
  void connectLimitLine(QWidget& sheet, int scanPage, const desktop::LimitLine& limit,
                        QLabel* line);
  void connectSelfTestButtons(QWidget& sheet, const SelfTestControls& controls);
  // What the session said of a refresh: its messages, the self-tests' starts in the status line,
  // a sleeping disk asked to be woken (and the test asked for again after Yes). True when a
  // refresh is to follow.
  bool sayRefreshed(const desktop::Refreshed& refreshed);
  void showStatus(const QString& text);
  bool askYesNo(const QString& question);
  // A refresh's reading, on show; `refresh` is its number.
  void finishRefresh(RefreshReading& reading, int refresh);
  void showVolumes(const std::vector<RefreshReading::VolumeRow>& rows);
  // The drive pages leave the page control; each drive's page waits in formerPages_ for the
  // drive's new reading.
  void removeDrivePages();
  // What names a page from one refresh (and run) to the next: "volumes", "drives", the key of the
  // drive page drawn on it (desktop::pageKey: the drive's key as the settings name it, or "tab:"
  // and the caption for a page no drive names), or "tab:" and the tab's caption.
  std::string pageKey(int tabIndex) const;
  // The size the window was given at the last run.
  void restoreWindowSize();
  // Saves the report now due; says why when it cannot, then what the reading's failure says.
  void saveReport(const desktop::ReportDue& report);
  // The user's own values or the critical temperature changed: every page's line, the drive
  // table, the tray's colour and tooltip and an open chart follow, without reading a drive.
  void applyLimits();
  void showLimits(const desktop::DesktopSession::Relimited& relimited);
  void showTray(const desktop::TrayState& tray);
  QDateTime now() const;

  Services services_;
  std::unique_ptr<platform::SettingsStore> settings_;
  std::unique_ptr<platform::AutoStart> autoStart_;
  std::unique_ptr<platform::QtRefreshTimer> timerPeriod_;
  std::unique_ptr<desktop::OptionsModel> options_;
  std::unique_ptr<desktop::NoticeFileStore> noticeStore_;  // null: kept for this run only
  std::unique_ptr<desktop::DesktopSession> session_;
  std::unique_ptr<HistoryLink> history_;
  QLabel* historyNotice_ = nullptr;
  // The alarm temperature of each drive page of the last scan.
  struct PageLimit {
    QPointer<QWidget> page;
    int scanPage = -1;
    QPointer<QLabel> line;
    std::optional<DriveIdentity> identity;
    AlarmLimit alarm;
    QString caption;
  };
  std::vector<PageLimit> pageLimits_;
  // The drive pages with self-test buttons, each with its scan page number (DeviceRecord::page,
  // NvmeRecord::page), by which the session knows the drive.
  struct SelfTestPage {
    QPointer<QWidget> page;
    int scanPage = -1;
  };
  std::vector<SelfTestPage> selfTestPages_;
  desktop::DriveLimitRequest limitRequest(const PageLimit& drive) const;
  int firstScanPage_ = 2;  // tab index of the first drive page of the running scan
  DrivesPage* drivesPage_ = nullptr;
  // The Drives page's rows of the last scan put on show.
  std::vector<DriveRow> driveRows_;
  // The last refresh's drive pages by key, while a refresh's pages are put on show.
  std::map<std::string, QWidget*> formerPages_;
  // The tabs of the pages on show by their scan page numbers (a Drives row's DriveRow::page),
  // and each one's key (desktop::pageKey) as it was last drawn.
  std::vector<QPointer<QWidget>> builtPages_;
  std::vector<std::string> builtKeys_;
  // The scan view's pages (see pageBuilder); null until its first call after a refresh.
  std::unique_ptr<desktop::PageBuilder> pageBuilder_;
  // A refresh's reading is being drawn, or what it said is being shown in message boxes: a tick
  // meanwhile starts nothing, and a change of limits waits for the drawing's end.
  bool drawingRefresh_ = false;
  bool exitRequested_ = false;
  bool closed_ = false;
  int refreshCount_ = 0;
  const Maker* maker_ = nullptr;
};

}  // namespace korvane
