#include "MainWindow.h"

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

#include "AboutDialog.h"
#include "Artwork.h"
#include "AutoStart.h"
#include "DrivesUtils.h"
#include "Format.h"
#include "Makers.h"
#include "OptionsDialog.h"
#include "Publisher.h"
#include "ReportFile.h"
#include "Settings.h"
#include "TrayIcon.h"
#include "Widgets.h"

namespace korvane {

namespace {

constexpr int kClientWidth = 425;
constexpr int kClientHeight = 363;
constexpr int kAttributeListHeight = 150;
// icon indexes.
constexpr int kDrivePageImage = 0;
constexpr int kVolumePageImage = 5;
constexpr int kRefreshImage = 6;
constexpr int kReportImage = 7;
constexpr int kExitImage = 8;
constexpr int kTrayBackgroundImage = 9;
constexpr int kOptionsImage = 15;

QColor toQColor(decode::Rgb c) {
  return QColor(c.r, c.g, c.b);
}

// Fills the volume page's list.
class VolumeListAdapter : public volumes::VolumeListView {
 public:
  explicit VolumeListAdapter(QTreeWidget* view) : view_(view) {}
  void clear() override { view_->clear(); }
  void addItem(const std::string& caption, int image, const std::string& subItem,
               int stateImage) override {
    auto* item = new QTreeWidgetItem(view_);
    item->setText(0, QString::fromStdString(caption));
    item->setText(1, QString::fromStdString(subItem));
    item->setToolTip(0, item->text(0));  // the flag captions are longer than their column
    item->setIcon(0, rowIcon(art::volumeIcon(image), art::volumeStateIcon(stateImage)));
  }

 private:
  QTreeWidget* view_;
};

}  // namespace

MainWindow::MainWindow(Services services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
  setWindowTitle(QStringLiteral("Korvane"));
  setWindowIcon(art::appIcon());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  QFont windowFont = font();
  windowFont.setPixelSize(11);
  setFont(windowFont);

  auto* client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);

  pages_ = new QTabWidget(client);
  pages_->setGeometry(0, 0, kClientWidth, 340);
  pages_->setIconSize(QSize(16, 16));
  auto* volumePage = new QWidget;
  pages_->addTab(volumePage, art::icon(kVolumePageImage), QStringLiteral("Volumes Info"));
  auto* volumeLayout = new QVBoxLayout(volumePage);
  volumeLayout->setContentsMargins(0, 0, 0, 0);
  volumeList_ = new QTreeWidget(volumePage);
  volumeList_->setColumnCount(2);
  volumeList_->setHeaderLabels({QStringLiteral("Element"), QStringLiteral("Description")});
  volumeList_->setColumnWidth(0, 175);
  volumeList_->setColumnWidth(1, 225);
  volumeList_->setRootIsDecorated(false);
  volumeList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  volumeList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  volumeList_->setUniformRowHeights(true);
  volumeLayout->addWidget(volumeList_);
  connect(pages_, &QTabWidget::currentChanged, this, [this] {
    if (!refreshing_) showActivePage();
  });

  drivePicture_ = new QLabel(this);
  drivePicture_->setPixmap(art::drivePicture());
  drivePicture_->setAttribute(Qt::WA_TranslucentBackground);
  drivePicture_->setGeometry(16, 40, 110, 110);
  makerBadge_ = new QLabel(this);
  makerBadge_->setGeometry(16, 8, 78, 35);
  makerBadge_->setCursor(Qt::PointingHandCursor);
  makerBadge_->installEventFilter(this);
  parkPictures();

  siteLink_ = new QLabel(QString::fromUtf8(publisher::kInvitationText), client);
  siteLink_->setGeometry(64, 344, 258, 13);
  siteLink_->setAlignment(Qt::AlignCenter);
  siteLink_->setCursor(Qt::PointingHandCursor);
  QFont linkFont = siteLink_->font();
  linkFont.setBold(true);
  siteLink_->setFont(linkFont);
  setTextColor(siteLink_, Qt::blue);
  siteLink_->installEventFilter(this);

  refreshTimer_ = new QTimer(this);
  refreshTimer_->setInterval(60000);
  connect(refreshTimer_, &QTimer::timeout, this, &MainWindow::refresh);

  buildMenus();
  if (services_.tray) {
    services_.tray->setContextMenu(trayMenu_);
    services_.tray->setText(QStringLiteral("X"));
    services_.tray->setToolTip(QStringLiteral("Korvane"));
    services_.tray->onActivated = [this] { showMainWindow(); };
    services_.tray->setVisible(true);
  }

  loadOptionsAndRefresh();
  refreshTimer_->start();

  adjustSize();
  setFixedSize(sizeHint());
  centerOnDesktop(*this);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus() {
  auto add = [this](QMenu* menu, int image, const QString& text, void (MainWindow::*slot)()) {
    QAction* action = menu->addAction(art::icon(image), text);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  add(file, kRefreshImage, QStringLiteral("Refresh"), &MainWindow::refresh);
  add(file, kReportImage, QStringLiteral("Create report"), &MainWindow::createReport);
  file->addSeparator();
  add(file, kExitImage, QStringLiteral("Exit"), &MainWindow::exitProgram);
  QMenu* options = menuBar()->addMenu(QStringLiteral("Options"));
  add(options, kOptionsImage, QStringLiteral("Options..."), &MainWindow::showOptions);
  QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
  add(help, kVolumePageImage, QStringLiteral("About..."), &MainWindow::showAbout);

  trayMenu_ = new QMenu(this);
  QAction* show =
      trayMenu_->addAction(QStringLiteral("Show Main Window"), this, &MainWindow::showMainWindow);
  QFont bold = show->font();
  bold.setBold(true);  // the default item, run by a double click
  show->setFont(bold);
  trayMenu_->setDefaultAction(show);
  trayMenu_->addAction(art::icon(kOptionsImage), QStringLiteral("Options..."), this,
                       &MainWindow::showOptions);
  trayMenu_->addSeparator();
  trayMenu_->addAction(art::icon(kExitImage), QStringLiteral("Exit"), this,
                       &MainWindow::exitProgram);
}

void MainWindow::loadOptionsAndRefresh() {
  settings_ = std::make_unique<platform::SettingsStore>(services_.settingsPath);
  autoStart_ =
      std::make_unique<platform::AutoStart>(services_.autostartDir, services_.executablePath);
  optionsDialog_ = new OptionsDialog(*refreshTimer_, *autoStart_, this);
  optionsDialog_->setSettingsStore(settings_.get());
  loadSettings(*settings_, *optionsDialog_);
  if (services_.tray) services_.tray->setBackground(art::icon(kTrayBackgroundImage));
  refresh();
  aboutDialog_ = new AboutDialog(services_.openUrl, this);
}

void MainWindow::parkPictures() {
  for (QLabel* picture : {drivePicture_, makerBadge_}) {
    picture->setParent(this);
    picture->hide();
  }
}

void MainWindow::refresh() {
  // A tick or a command that arrives while a scan's message box is open must not start a scan
  // inside the running one: that one would lose the pages it is filling.
  if (refreshing_) return;
  refreshing_ = true;
  ++refreshCount_;

  const int tabIndex = pages_->currentIndex();
  if (services_.volumes) {
    VolumeListAdapter adapter(volumeList_);
    volumes::fillVolumeList(adapter, *services_.volumes);
  }
  parkPictures();
  pages_->setUpdatesEnabled(false);
  while (pages_->count() > 1) {
    QWidget* page = pages_->widget(1);
    pages_->removeTab(1);
    delete page;
  }
  firstScanPage_ = pages_->count();
  if (services_.driver) lastScan_ = scanDrives(*services_.driver, *this, driveTable_, reportLog_);
  pages_->setCurrentIndex(tabIndex);
  pages_->setUpdatesEnabled(true);

  summary_ = summarize(driveTable_);
  if (services_.tray) services_.tray->setTextColor(toQColor(summary_.color));
  if (alarmDue(optionsDialog_ ? optionsDialog_->criticalTemperature() : 45,
               summary_.maxTemperature) &&
      services_.tray && services_.power && services_.sound) {
    AlarmServices alarm{*services_.power, *services_.tray, *services_.sound,
                        services_.soundFile.toStdString()};
    raiseTemperatureAlarm(optionsDialog_ ? optionsDialog_->alarmOptions() : AlarmOptions{}, alarm,
                          kAlarmTitle, format(kAlarmTextPattern, {summary_.maxTemperature}),
                          kAlarmIconKind);
  }
  if (services_.tray) {
    services_.tray->setToolTip(QString::fromStdString(summary_.temperatureHint));
    services_.tray->setText(QString::number(summary_.maxTemperature));
  }
  refreshing_ = false;
  if (pages_->count() >= 1) showActivePage();
}

void MainWindow::showMessage(const std::string& text) {
  if (services_.showMessage) services_.showMessage(QString::fromStdString(text));
}

int MainWindow::createPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
  const int index = pages_->addTab(page, art::icon(kDrivePageImage), QString());
  return index - firstScanPage_;
}

QWidget* MainWindow::scanPage(int page) const {
  return pages_->widget(firstScanPage_ + page);
}

void MainWindow::showIdentifyData(int page, const decode::IdentifyData& identify) {
  QWidget* sheet = scanPage(page);
  if (!sheet) return;
  pages_->setTabText(firstScanPage_ + page,
                     QString::fromStdString(decode::identifyCaption(identify)));
  for (const decode::LabelSpec& label : decode::identifyLabels(identify))
    addInfoLabel(sheet, label);
}

void MainWindow::showSmartAttributes(int page, const decode::AttributeTable& table, int) {
  QWidget* sheet = scanPage(page);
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
  QList<QTreeWidgetItem*> items;
  for (const decode::ListRow& row : decode::attributeRows(table)) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(row.caption));
    item->setText(1, QString::fromStdString(row.value));
    item->setToolTip(1, item->text(1));
    item->setIcon(0, rowIcon(art::icon(row.image), art::icon(row.stateImage)));
    items.append(item);
  }
  list->addTopLevelItems(items);
  sheet->layout()->addWidget(list);
  if (const auto label = decode::temperatureLabel(table)) addInfoLabel(sheet, *label);
}

void MainWindow::showActivePage() {
  const int index = pages_->currentIndex();
  if (index < 0) return;
  QWidget* page = pages_->currentWidget();
  drivePicture_->setParent(page);
  drivePicture_->move(16, 40);
  makerBadge_->setParent(page);
  makerBadge_->move(16, 8);
  // The pictures sit beneath the page's other widgets, as pictures drawn on the page itself:
  // the volume list covers them, the drive pages leave their place free.
  for (QLabel* picture : {drivePicture_, makerBadge_}) {
    picture->show();
    picture->lower();
  }
  showMakerBadge(pages_->tabText(index));
}

void MainWindow::showMakerBadge(const QString& caption) {
  const int row = findMaker(caption.toStdString());
  if (row < 0) return;  // an unknown maker keeps the badge and the link on show
  makerRow_ = row;
  makerBadge_->setPixmap(art::makerBadge(row));
  makerBadge_->setToolTip(QString::fromUtf8(publisher::kMakerLinks[static_cast<std::size_t>(row)]));
}

void MainWindow::openMakerSite() {
  if (!makerBadge_->toolTip().isEmpty() && services_.openUrl)
    services_.openUrl(QUrl(makerBadge_->toolTip()));
}

void MainWindow::openPublisherSite() {
  if (services_.openUrl) services_.openUrl(QUrl(QString::fromUtf8(publisher::kWebSite)));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == makerBadge_ && event->type() == QEvent::MouseButtonRelease) {
    openMakerSite();
    return true;
  }
  if (watched == siteLink_) {
    switch (event->type()) {
      case QEvent::MouseButtonRelease:
        openPublisherSite();
        return true;
      case QEvent::Enter:
        setTextColor(siteLink_, Qt::red);
        break;
      case QEvent::Leave:
        setTextColor(siteLink_, Qt::blue);
        break;
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::createReport() {
  const QString path = services_.askReportPath ? services_.askReportPath() : QString();
  if (path.isEmpty()) return;
  reportLog_.capturing = true;
  reportLog_.lines.emplace();
  struct Finish {  // whatever happens in the refresh, capture ends and the lines are released
    ReportLog& log;
    ~Finish() {
      log.capturing = false;
      log.lines.reset();
    }
  } finish{reportLog_};
  refresh();
  reportLog_.capturing = false;
  std::vector<std::string> lines;
  lines.reserve(reportLog_.lines->size());
  for (const std::string& line : *reportLog_.lines)
    lines.push_back(QString::fromStdString(line).toLocal8Bit().toStdString());
  if (const int error = saveReportFile(lines, path.toStdString());
      error != 0 && services_.showMessage)
    services_.showMessage(QStringLiteral("%1: %2").arg(
        path, QString::fromStdString(smart::systemErrorMessage(error))));
}

void MainWindow::exitProgram() {
  exitRequested_ = true;
  close();
}

void MainWindow::endSession() {
  exitRequested_ = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (exitRequested_) {
    event->accept();
    saveAndClose();
    return;
  }
  event->ignore();
  if (services_.tray && services_.tray->isSystemTrayAvailable()) {
    hide();
    services_.tray->setVisible(true);
  } else {
    // Without a notification area a hidden window could never be brought back.
    showMinimized();
  }
}

void MainWindow::saveAndClose() {
  if (closed_) return;
  closed_ = true;
  refreshTimer_->stop();
  if (settings_ && optionsDialog_) {
    saveSettings(*settings_, *optionsDialog_);
    settings_->sync();
  }
  if (optionsDialog_) optionsDialog_->setSettingsStore(nullptr);
  settings_.reset();
  if (services_.tray) services_.tray->setVisible(false);
  emit exitFinished();
}

void MainWindow::showMainWindow() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void MainWindow::showAbout() {
  aboutDialog_->show();
  aboutDialog_->raise();
  aboutDialog_->activateWindow();
}

void MainWindow::showOptions() {
  optionsDialog_->exec();
}

}  // namespace korvane
