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

#include "DriveTable.h"
#include "Makers.h"
#include "ReportLog.h"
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
class SettingsStore;
}  // namespace platform
class OptionsModel;
class OptionsDialog;
class PagePictures;
class AboutDialog;
class HistoryLink;
class HistoryWindow;

class MainWindow : public QMainWindow, private ScanView {
  Q_OBJECT
 public:
  explicit MainWindow(Services services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Commands.
  void refresh();
  void createReport();
  // Exit, from the menus, and the end of the desktop session: save and go, never refuse.
  void exitProgram();
  void showMainWindow();
  void showAbout();
  void showOptions();
  // "Temperature history…": the history window, built the first time.
  void showHistory();
  void showActivePage();
  void showMakerBadge(const QString& caption);
  void openMakerSite();
  void openPublisherSite() const;
  // A drive page's "Change…": the drive's alarm temperature asked for, set and stored.
  void changeDriveLimit(int driveIndex);
  // A drive page's "Use 60 °C": the maker's recommended maximum becomes the drive's own value.
  void adoptMakerLimit(int driveIndex);

  // What the refresh and the tests look at.
  const DriveTable& drives() const { return driveTable_; }
  const TraySummary& lastSummary() const { return summary_; }
  const ScanResult& lastScan() const { return lastScan_; }
  ReportLog& report() { return reportLog_; }
  int refreshCount() const { return refreshCount_; }
  // The option values, loaded at start-up; the Options dialog shows and edits them.
  OptionsModel& options() { return *options_; }

  // The widgets, for the tests and the benchmarks.
  QTabWidget* pages() const { return pages_; }
  QTreeWidget* volumeList() const { return volumeList_; }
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
  // A drive's alarm temperature as the window knows it: the last scan's, with the user's own
  // values as they are now; for a drive not seen this session, the user's own value or, for an
  // ATA disk, the options' critical temperature; nothing for an NVMe drive not seen.
  std::optional<TemperatureLimit> limitOf(const DriveIdentity& drive) const;
  // The drives the options' per-drive list shows.
  std::vector<DriveLimitRequest> driveLimitRequests() const;
  // The maker whose badge is on show, or null before any.
  const Maker* maker() const { return maker_; }

 signals:
  void exitFinished();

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
  void buildSiteLink(QWidget& client);
  void showInTray();
  void loadOptionsAndRefresh();
  void saveAndClose();
  void buildMenus();
  void showHistoryProblem(const QString& text);
  // ScanView
  void showMessage(const std::string& text) override;
  int createPage() override;
  void showIdentifyData(int page, const decode::IdentifyData& identify) override;
  void showSmartAttributes(int page, const decode::AttributeTable& table, int drive) override;
  void showNvmeDrive(int page, const decode::NvmeDrive& drive) override;
  void showAsleep(int page, int drive, const decode::IdentifyData* identify) override;
  void showTemperatureLimit(int page, const std::optional<DriveIdentity>& identity,
                            const AlarmLimit& alarm) override;
  // The user's own values or the critical temperature changed: every page's line, the drive
  // table, the tray's colour and tooltip and an open chart follow, without reading a drive.
  void applyLimits();
  void storeDriveLimits();
  void showSummary();
  // After a scan: the readings of the disks that were awake, kept for the days they sleep.
  void keepAwakeReadings();
  QDateTime now() const;

  Services services_;
  std::unique_ptr<platform::SettingsStore> settings_;
  std::unique_ptr<platform::AutoStart> autoStart_;
  std::unique_ptr<OptionsModel> options_;
  std::unique_ptr<HistoryLink> history_;
  QLabel* historyNotice_ = nullptr;
  DriveTable driveTable_;
  ReportLog reportLog_;
  TraySummary summary_;
  ScanResult lastScan_;
  // A disk's last reading while awake, by identity (model and serial), and since when it sleeps.
  struct AwakeReading {
    decode::AttributeTable attributes;
    QDateTime time;
  };
  std::map<std::string, AwakeReading> lastAwake_;
  std::map<std::string, QDateTime> asleepSince_;
  // The identity last read at each device number this session, for a sleeping disk whose
  // identity cannot be had without waking it.
  std::map<int, decode::IdentifyData> lastIdentity_;
  // The alarm temperature of each drive page of the last scan.
  struct PageLimit {
    QPointer<QWidget> page;
    QPointer<QLabel> line;
    std::optional<DriveIdentity> identity;
    AlarmLimit alarm;
    QString caption;
  };
  std::vector<PageLimit> pageLimits_;
  QString limitLineText(const PageLimit& drive) const;
  DriveLimitRequest limitRequest(const PageLimit& drive) const;
  int firstScanPage_ = 1;  // tab index of the first drive page of the running scan
  bool refreshing_ = false;
  bool exitRequested_ = false;
  bool closed_ = false;
  int refreshCount_ = 0;
  const Maker* maker_ = nullptr;
};

}  // namespace korvane
