/*
 * Implements the main window: the constructor builds the tab control with its volume page, the two
 * pictures, the site link, the refresh timer, the menus and the tray entry, then FormCreate loads
 * the settings and runs the first refresh. Each refresh, from the timer, a menu or a report,
 * refills the volume list, deletes the drive tabs and passes the window as the ScanView to
 * ScanDrives, which adds and fills new tabs through CreatePage and the Show methods. Once the scan
 * ends, the drive table is summarised into the tray's colour, text and tooltip, and an alarm may
 * be raised. The flag refreshing_ blocks a second refresh from starting inside a running one and
 * keeps tab changes from moving the pictures. Closing hides the window unless an exit was asked
 * for; FormClose then saves the settings once and emits ExitFinished.
 */
#include "TForm1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Artwork.h"
#include "AutoStart.h"
#include "DrivesUtils.h"
#include "Format.h"
#include "Makers.h"
#include "Publisher.h"
#include "ReportFile.h"
#include "Settings.h"
#include "TForm2.h"
#include "TForm3.h"
#include "TrayIcon.h"
#include "Widgets.h"

namespace korvane {

namespace {

// The client area has a fixed size; the tab control takes 340 pixels of its height, and the site
// link sits below at y 344.
constexpr int kClientWidth = 425;
constexpr int kClientHeight = 363;
constexpr int kAttributeListHeight = 150;
// ImageList1 indexes.
constexpr int kDrivePageImage = 0;
constexpr int kVolumePageImage = 5;
constexpr int kRefreshImage = 6;
constexpr int kReportImage = 7;
constexpr int kExitImage = 8;
constexpr int kTrayBackgroundImage = 9;
constexpr int kOptionsImage = 15;

QColor ToQColor(decode::Rgb c) {
  return QColor(c.r, c.g, c.b);
}

// Fills the volume page's list.
class VolumeListAdapter : public volumes::VolumeListView {
 public:
  // The view is not owned; the adapter exists only for the one FillVolumeList call in
  // Refresh1Click.
  explicit VolumeListAdapter(QTreeWidget* view) : view_(view) {}
  void Clear() override { view_->clear(); }
  void AddItem(const std::string& caption, int image, const std::string& subItem,
               int stateImage) override {
    auto* item = new QTreeWidgetItem(view_);
    item->setText(0, QString::fromStdString(caption));
    item->setText(1, QString::fromStdString(subItem));
    item->setToolTip(0, item->text(0));  // the flag captions are longer than their column
    // The row's icon is built by RowIcon from an ImageList3 image and an ImageList4 state image.
    item->setIcon(0, RowIcon(art::ImageList3(image), art::ImageList4(stateImage)));
  }

 private:
  QTreeWidget* view_;
};

}  // namespace

// The order matters: the tab control, the pictures and the timer must exist before FormCreate,
// whose first refresh fills them. The tray is handed PopupMenu1, so BuildMenus runs before it.
TForm1::TForm1(Services services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
  setWindowTitle(QStringLiteral("Korvane"));
  setWindowIcon(art::AppIcon());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  QFont windowFont = font();
  windowFont.setPixelSize(11);
  setFont(windowFont);

  auto* client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);

  PageControl1 = new QTabWidget(client);
  PageControl1->setGeometry(0, 0, kClientWidth, 340);
  PageControl1->setIconSize(QSize(16, 16));
  auto* tabSheet1 = new QWidget;
  PageControl1->addTab(tabSheet1, art::ImageList1(kVolumePageImage),
                       QStringLiteral("Volumes Info"));
  auto* volumeLayout = new QVBoxLayout(tabSheet1);
  volumeLayout->setContentsMargins(0, 0, 0, 0);
  ListView4 = new QTreeWidget(tabSheet1);
  ListView4->setColumnCount(2);
  ListView4->setHeaderLabels({QStringLiteral("Element"), QStringLiteral("Description")});
  ListView4->setColumnWidth(0, 175);
  ListView4->setColumnWidth(1, 225);
  ListView4->setRootIsDecorated(false);
  ListView4->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView4->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView4->setUniformRowHeights(true);
  volumeLayout->addWidget(ListView4);
  // currentChanged fires while Refresh1Click removes and adds tabs; the guard skips picture
  // placement then, and Refresh1Click calls PageControl1Change itself once the tabs are rebuilt.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
    if (!refreshing_) PageControl1Change();
  });

  Image1 = new QLabel(this);
  Image1->setPixmap(art::DrivePicture());
  Image1->setAttribute(Qt::WA_TranslucentBackground);
  Image1->setGeometry(16, 40, 110, 110);
  Image2 = new QLabel(this);
  Image2->setGeometry(16, 8, 78, 35);
  Image2->setCursor(Qt::PointingHandCursor);
  // The event filter turns a mouse release on the badge into Image2Click.
  Image2->installEventFilter(this);
  ParkPictures();

  Label3 = new QLabel(QString::fromUtf8(publisher::kInvitationText), client);
  Label3->setGeometry(64, 344, 258, 13);
  Label3->setAlignment(Qt::AlignCenter);
  Label3->setCursor(Qt::PointingHandCursor);
  QFont linkFont = Label3->font();
  linkFont.setBold(true);
  Label3->setFont(linkFont);
  SetTextColor(Label3, Qt::blue);
  Label3->installEventFilter(this);

  Timer1 = new QTimer(this);
  // A tick every 60000 ms, one minute, calls Refresh1Click, which returns at once if a refresh is
  // still running.
  Timer1->setInterval(60000);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Refresh1Click);

  BuildMenus();
  if (services_.tray) {
    services_.tray->SetContextMenu(PopupMenu1);
    services_.tray->SetText(QStringLiteral("X"));
    services_.tray->SetToolTip(QStringLiteral("Korvane"));
    services_.tray->onActivated = [this] { ShowMainWindow1Click(); };
    services_.tray->SetVisible(true);
  }

  // FormCreate's first refresh runs before the timer starts, so the first tick comes a full
  // interval later.
  FormCreate();
  Timer1->start();

  // The window is locked to its laid-out size, which includes the menu bar above the fixed client
  // area.
  adjustSize();
  setFixedSize(sizeHint());
  CenterOnDesktop(*this);
}

TForm1::~TForm1() = default;

void TForm1::BuildMenus() {
  // Each menu entry gets an ImageList1 icon and a TForm1 member as its handler.
  auto add = [this](QMenu* menu, int image, const QString& text, void (TForm1::*slot)()) {
    QAction* action = menu->addAction(art::ImageList1(image), text);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  add(file, kRefreshImage, QStringLiteral("Refresh"), &TForm1::Refresh1Click);
  add(file, kReportImage, QStringLiteral("Create report"), &TForm1::Createreport1Click);
  file->addSeparator();
  add(file, kExitImage, QStringLiteral("Exit"), &TForm1::Exit1Click);
  QMenu* options = menuBar()->addMenu(QStringLiteral("Options"));
  add(options, kOptionsImage, QStringLiteral("Options..."), &TForm1::Options2Click);
  QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
  add(help, kVolumePageImage, QStringLiteral("About..."), &TForm1::About1Click);

  // PopupMenu1 is the tray's context menu; its bold default entry shows the window.
  PopupMenu1 = new QMenu(this);
  QAction* show = PopupMenu1->addAction(QStringLiteral("Show Main Window"), this,
                                        &TForm1::ShowMainWindow1Click);
  QFont bold = show->font();
  bold.setBold(true);  // the default item, run by a double click
  show->setFont(bold);
  PopupMenu1->setDefaultAction(show);
  PopupMenu1->addAction(art::ImageList1(kOptionsImage), QStringLiteral("Options..."), this,
                        &TForm1::Options2Click);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(art::ImageList1(kExitImage), QStringLiteral("Exit"), this,
                        &TForm1::Exit1Click);
}

// The settings store must exist before Form2 is given it and LoadSettings fills Form2.
// Refresh1Click then reads Form2's warning temperature and alarm options, so Form2 is built first.
void TForm1::FormCreate() {
  settings_ = std::make_unique<platform::SettingsStore>(services_.settingsPath);
  autoStart_ =
      std::make_unique<platform::AutoStart>(services_.autostartDir, services_.executablePath);
  Form2 = new TForm2(*Timer1, *autoStart_, this);
  Form2->SetSettingsStore(settings_.get());
  LoadSettings(*settings_, *Form2);
  if (services_.tray) services_.tray->SetBackground(art::ImageList1(kTrayBackgroundImage));
  Refresh1Click();
  Form3 = new TForm3(services_.openUrl, this);
}

// Both pictures go back to the window and are hidden before drive tabs are deleted; a picture
// still parented to a deleted page would be deleted with it.
void TForm1::ParkPictures() {
  for (QLabel* picture : {Image1, Image2}) {
    picture->setParent(this);
    picture->hide();
  }
}

void TForm1::Refresh1Click() {
  // A tick or a command that arrives while a scan's message box is open must not start a scan
  // inside the running one: that one would lose the pages it is filling.
  if (refreshing_) return;
  refreshing_ = true;
  ++refreshCount_;

  // The current tab index is kept so that the same tab position is selected again after the drive
  // tabs are rebuilt.
  const int tabIndex = PageControl1->currentIndex();
  if (services_.volumes) {
    VolumeListAdapter adapter(ListView4);
    volumes::FillVolumeList(adapter, *services_.volumes);
  }
  ParkPictures();
  PageControl1->setUpdatesEnabled(false);
  // Every tab except index 0, the volume page, is removed; removeTab does not delete the page
  // widget, so it is deleted here.
  while (PageControl1->count() > 1) {
    QWidget* page = PageControl1->widget(1);
    PageControl1->removeTab(1);
    delete page;
  }
  // After the removal this is 1, the tab index CreatePage counts from.
  firstScanPage_ = PageControl1->count();
  // ScanDrives calls back into this window to build pages and updates driveTable_ and reportLog_;
  // without a driver, lastScan_ and driveTable_ keep their earlier values.
  if (services_.driver) lastScan_ = ScanDrives(*services_.driver, *this, driveTable_, reportLog_);
  PageControl1->setCurrentIndex(tabIndex);
  PageControl1->setUpdatesEnabled(true);

  summary_ = Summarize(driveTable_);
  if (services_.tray) services_.tray->SetTextColor(ToQColor(summary_.color));
  // Without Form2 the warning temperature is 45. The alarm is raised only when the tray, power and
  // sound services are all present.
  if (AlarmDue(Form2 ? Form2->WarnTemp() : 45, summary_.MaxTemperature) && services_.tray &&
      services_.power && services_.sound) {
    AlarmServices alarm{*services_.power, *services_.tray, *services_.sound,
                        services_.soundFile.toStdString()};
    RaiseTemperatureAlarm(Form2 ? Form2->CurrentAlarmOptions() : AlarmOptions{}, alarm, kAlarmTitle,
                          Format(kAlarmTextPattern, {summary_.MaxTemperature}), kAlarmIconKind);
  }
  if (services_.tray) {
    services_.tray->SetToolTip(QString::fromStdString(summary_.TemperatureHint));
    services_.tray->SetText(QString::number(summary_.MaxTemperature));
  }
  // The flag is cleared first, so PageControl1Change is not skipped by its guard and places the
  // pictures on the restored tab.
  refreshing_ = false;
  if (PageControl1->count() >= 1) PageControl1Change();
}

void TForm1::ShowMessage(const std::string& text) {
  if (services_.showMessage) services_.showMessage(QString::fromStdString(text));
}

int TForm1::CreatePage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
  // Returns the scan's own page number: with firstScanPage_ at 1, the first added tab is index 1
  // and yields 0, the second yields 1.
  const int index = PageControl1->addTab(page, art::ImageList1(kDrivePageImage), QString());
  return index - firstScanPage_;
}

// This maps a scan page number back to its tab; it gives null for a number past the last tab, and
// callers then draw nothing.
QWidget* TForm1::ScanPage(int page) const {
  return PageControl1->widget(firstScanPage_ + page);
}

void TForm1::ShowIdentifyData(int page, const decode::IdentifyData& identify) {
  QWidget* sheet = ScanPage(page);
  if (!sheet) return;
  PageControl1->setTabText(firstScanPage_ + page,
                           QString::fromStdString(decode::IdentifyCaption(identify)));
  for (const decode::LabelSpec& label : decode::IdentifyLabels(identify))
    AddInfoLabel(sheet, label);
}

void TForm1::ShowSmartAttributes(int page, const decode::AttributeTable& table, int) {
  QWidget* sheet = ScanPage(page);
  if (!sheet) return;
  auto* list = new QTreeWidget(sheet);
  list->setColumnCount(2);
  list->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Values")});
  list->setColumnWidth(0, 180);
  list->setColumnWidth(1, 200);
  list->setRootIsDecorated(false);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setUniformRowHeights(true);
  list->setFixedHeight(kAttributeListHeight);
  // The rows are collected first and added to the list in one call.
  QList<QTreeWidgetItem*> items;
  for (const decode::ListRow& row : decode::AttributeRows(table)) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(row.caption));
    item->setText(1, QString::fromStdString(row.value));
    item->setToolTip(1, item->text(1));
    item->setIcon(0, RowIcon(art::ImageList1(row.image), art::ImageList1(row.stateImage)));
    items.append(item);
  }
  list->addTopLevelItems(items);
  sheet->layout()->addWidget(list);
  // A temperature label goes below the list only when the table yields one.
  if (const auto label = decode::TemperatureLabel(table)) AddInfoLabel(sheet, *label);
}

void TForm1::PageControl1Change() {
  const int index = PageControl1->currentIndex();
  if (index < 0) return;
  QWidget* page = PageControl1->currentWidget();
  // Both pictures move onto whichever page is now current, at fixed positions.
  Image1->setParent(page);
  Image1->move(16, 40);
  Image2->setParent(page);
  Image2->move(16, 8);
  // The pictures sit beneath the page's other widgets, as pictures drawn on the page itself:
  // the volume list covers them, the drive pages leave their place free.
  for (QLabel* picture : {Image1, Image2}) {
    picture->show();
    picture->lower();
  }
  ShowVendorLogo(PageControl1->tabText(index));
}

void TForm1::ShowVendorLogo(const QString& caption) {
  // FindMaker gives a negative row when no known maker matches the caption.
  const int row = FindMaker(caption.toStdString());
  if (row < 0) return;  // an unknown maker keeps the badge and the link on show
  vendorRow_ = row;
  Image2->setPixmap(art::MakerBadge(row));
  // The badge's tooltip holds the maker's link, which Image2Click reads back to open.
  Image2->setToolTip(QString::fromUtf8(publisher::kMakerLinks[static_cast<std::size_t>(row)]));
}

void TForm1::Image2Click() {
  // Before any maker has been found the tooltip is empty, and a click opens nothing.
  if (!Image2->toolTip().isEmpty() && services_.openUrl) services_.openUrl(QUrl(Image2->toolTip()));
}

void TForm1::Label3Click() {
  if (services_.openUrl) services_.openUrl(QUrl(QString::fromUtf8(publisher::kWebSite)));
}

// A release on the badge or the link is consumed here; entering and leaving the link turn it red
// and back to blue.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image2 && event->type() == QEvent::MouseButtonRelease) {
    Image2Click();
    return true;
  }
  if (watched == Label3) {
    switch (event->type()) {
      case QEvent::MouseButtonRelease:
        Label3Click();
        return true;
      case QEvent::Enter:
        SetTextColor(Label3, Qt::red);
        break;
      case QEvent::Leave:
        SetTextColor(Label3, Qt::blue);
        break;
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::Createreport1Click() {
  const QString path = services_.askReportPath ? services_.askReportPath() : QString();
  if (path.isEmpty()) return;
  // Capture is switched on before the refresh, so ScanDrives collects the report's lines into
  // reportLog_. The Finish guard turns capture off and drops the lines when this method returns,
  // including by an exception.
  reportLog_.ReportMode = true;
  reportLog_.ReportLines.emplace();
  struct Finish {  // whatever happens in the refresh, capture ends and the lines are released
    ReportLog& log;
    ~Finish() {
      log.ReportMode = false;
      log.ReportLines.reset();
    }
  } finish{reportLog_};
  Refresh1Click();
  reportLog_.ReportMode = false;
  std::vector<std::string> lines;
  lines.reserve(reportLog_.ReportLines->size());
  for (const std::string& line : *reportLog_.ReportLines)
    lines.push_back(QString::fromStdString(line).toLocal8Bit().toStdString());
  // A nonzero error from saving is shown with the path and the system's text for that error.
  if (const int error = SaveReportFile(lines, path.toStdString());
      error != 0 && services_.showMessage)
    services_.showMessage(QStringLiteral("%1: %2").arg(
        path, QString::fromStdString(smart::SystemErrorMessage(error))));
}

// Setting exitRequested_ makes closeEvent accept the close rather than hide the window.
void TForm1::Exit1Click() {
  exitRequested_ = true;
  close();
}

// The same as Exit1Click: the window closes without going to the tray.
void TForm1::SessionEnding() {
  exitRequested_ = true;
  close();
}

// Without an exit request, closing only hides the window to the tray, or minimises it.
void TForm1::closeEvent(QCloseEvent* event) {
  if (exitRequested_) {
    event->accept();
    FormClose();
    return;
  }
  event->ignore();
  if (services_.tray && services_.tray->IsSystemTrayAvailable()) {
    hide();
    services_.tray->SetVisible(true);
  } else {
    // Without a notification area a hidden window could never be brought back.
    showMinimized();
  }
}

// closed_ makes a second call do nothing. Form2 is detached from the settings store before the
// store is destroyed, so it keeps no pointer to it.
void TForm1::FormClose() {
  if (closed_) return;
  closed_ = true;
  Timer1->stop();
  if (settings_ && Form2) {
    SaveSettings(*settings_, *Form2);
    settings_->Sync();
  }
  if (Form2) Form2->SetSettingsStore(nullptr);
  settings_.reset();
  if (services_.tray) services_.tray->SetVisible(false);
  emit ExitFinished();
}

void TForm1::ShowMainWindow1Click() {
  // This restores a window that closeEvent minimised because no tray was available.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TForm1::About1Click() {
  Form3->show();
  Form3->raise();
  Form3->activateWindow();
}

void TForm1::Options2Click() {
  // The options dialog runs modally; the call returns when the dialog is closed.
  Form2->exec();
}

}  // namespace korvane
