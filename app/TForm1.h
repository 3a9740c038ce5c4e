// The main window: the volume page and one page per drive, the menus, the drive picture and the
// maker's badge, and the tray icon through which the program mostly lives.
#pragma once

#include <QMainWindow>
#include <memory>

#include "DriveTable.h"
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
class TForm2;
class TForm3;

class TForm1 : public QMainWindow, private ScanView {
  Q_OBJECT
 public:
  explicit TForm1(Services services, QWidget* parent = nullptr);
  ~TForm1() override;

  // Commands.
  void Refresh1Click();
  void Createreport1Click();
  void Exit1Click();
  void ShowMainWindow1Click();
  void About1Click();
  void Options2Click();
  void PageControl1Change();
  void ShowVendorLogo(const QString& caption);
  void Image2Click();
  void Label3Click();
  // The desktop session is ending: save and go, never refuse.
  void SessionEnding();

  // What the refresh and the tests look at.
  const DriveTable& Drives() const { return driveTable_; }
  const TraySummary& LastSummary() const { return summary_; }
  const ScanResult& LastScan() const { return lastScan_; }
  ReportLog& Report() { return reportLog_; }
  int RefreshCount() const { return refreshCount_; }
  bool ExitRequested() const { return exitRequested_; }

  QTabWidget* PageControl1 = nullptr;
  QTreeWidget* ListView4 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* Label3 = nullptr;
  QTimer* Timer1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  TForm2* Form2 = nullptr;
  TForm3* Form3 = nullptr;
  int VendorRow() const { return vendorRow_; }

 signals:
  void ExitFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormClose();
  void BuildMenus();
  void ParkPictures();
  // ScanView
  void ShowMessage(const std::string& text) override;
  int CreatePage() override;
  void ShowIdentifyData(int page, const decode::IdentifyData& identify) override;
  void ShowSmartAttributes(int page, const decode::AttributeTable& table, int drive) override;
  QWidget* ScanPage(int page) const;

  Services services_;
  std::unique_ptr<platform::SettingsStore> settings_;
  std::unique_ptr<platform::AutoStart> autoStart_;
  DriveTable driveTable_;
  ReportLog reportLog_;
  TraySummary summary_;
  ScanResult lastScan_;
  int firstScanPage_ = 1;  // tab index of the first drive page of the running scan
  bool refreshing_ = false;
  bool exitRequested_ = false;
  bool closed_ = false;
  int refreshCount_ = 0;
  int vendorRow_ = -1;
};

}  // namespace korvane
