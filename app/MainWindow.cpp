#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <utility>

#include "AboutDialog.h"
#include "Artwork.h"
#include "AutoStart.h"
#include "DriveLimits.h"
#include "DrivePage.h"
#include "DrivesPage.h"
#include "DrivesUtils.h"
#include "Format.h"
#include "HistoryLink.h"
#include "HistoryRecorder.h"
#include "HistoryWindow.h"
#include "Makers.h"
#include "NoticeFileStore.h"
#include "Options.h"
#include "OptionsDialog.h"
#include "Publisher.h"
#include "QtRefreshTimer.h"
#include "ReportFile.h"
#include "Settings.h"
#include "TrayIcon.h"
#include "Widgets.h"
#include "WindowLayout.h"

namespace korvane {

namespace {

QString clockTime(const QDateTime& time) {
  return time.toString(QStringLiteral("HH:mm"));
}

using decode::Picture;

using desktop::kClientHeight;
using desktop::kClientWidth;
using desktop::kPagesHeight;
using desktop::kSiteLinkBottom;
using desktop::kSiteLinkLeft;
using desktop::kSiteLinkTop;
using desktop::kSiteLinkWidth;
std::int64_t utcNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

QColor toQColor(decode::Rgb c) {
  return QColor(c.r, c.g, c.b);
}

// A time as the window shows it ("14:05", the local time), for the pages and the session.
std::string clockText(std::int64_t time) {
  return clockTime(QDateTime::fromSecsSinceEpoch(time)).toStdString();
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
    // The flag captions are longer than their column; labels are the volumes' own text.
    item->setToolTip(0, platform::plainTextToolTip(item->text(0)));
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
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  QFont windowFont = font();
  windowFont.setPixelSize(11);
  setFont(windowFont);

  // The first size is the smallest: the pages take whatever the window gains, the link stays
  // under them.
  auto* client = new QWidget(this);
  client->setMinimumSize(kClientWidth, kClientHeight);
  setCentralWidget(client);
  auto* clientLayout = new QVBoxLayout(client);
  clientLayout->setContentsMargins(0, 0, 0, kClientHeight - kSiteLinkBottom);
  clientLayout->setSpacing(kSiteLinkTop - kPagesHeight);
  buildPages(*client);
  buildDrivesPage();
  makeLinksReadable();  // the drive pages' links, on a dark theme
  buildSiteLink(*client);
  clientLayout->addWidget(pages_, 1);
  // Where it stands at the first size, and as near the middle as that when the window grows.
  auto* linkRow = new QHBoxLayout;
  linkRow->addStretch(kSiteLinkLeft);
  linkRow->addWidget(siteLink_);
  linkRow->addStretch(kClientWidth - kSiteLinkLeft - kSiteLinkWidth);
  clientLayout->addLayout(linkRow);
  refreshTimer_ = new QTimer(this);
  refreshTimer_->setInterval(60000);
  connect(refreshTimer_, &QTimer::timeout, this, &MainWindow::refresh);
  buildMenus();
  showInTray();

  loadOptionsAndRefresh();
  refreshTimer_->start();

  setMinimumSize(minimumSizeHint());
  resize(minimumSize());
  restoreWindowSize();
  centerOnDesktop(*this);
}

// The page control: the volume page with its list, a page per drive added by each refresh, and
// the pictures lent to the page on show.
void MainWindow::buildPages(QWidget& client) {
  pages_ = new QTabWidget(&client);
  pages_->setMinimumSize(kClientWidth, kPagesHeight);
  pages_->setIconSize(QSize(16, 16));
  auto* volumePage = new QWidget;
  pages_->addTab(volumePage, art::icon(Picture::Information), QStringLiteral("Volumes Info"));
  auto* volumeLayout = new QVBoxLayout(volumePage);
  volumeLayout->setContentsMargins(0, 0, 0, 0);
  volumeList_ = new QTreeWidget(volumePage);
  volumeList_->setColumnCount(2);
  volumeList_->setHeaderLabels({QStringLiteral("Element"), QStringLiteral("Description")});
  fitNameColumn(*volumeList_, 175);
  volumeList_->setColumnWidth(1, 225);
  volumeList_->setRootIsDecorated(false);
  volumeList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  volumeList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  volumeList_->setUniformRowHeights(true);
  volumeLayout->addWidget(volumeList_);
  connect(pages_, &QTabWidget::currentChanged, this, [this] {
    if (!drawingRefresh_) showActivePage();
  });
  pictures_ = std::make_unique<PagePictures>(*this);
  pictures_->makerBadge()->installEventFilter(this);
}

// Every drive in one list, right after the volume page. With many drives the tabs no longer fit
// the window: the tab bar scrolls, so the window keeps its size, and each tab keeps its caption
// whole.
void MainWindow::buildDrivesPage() {
  drivesPage_ = new DrivesPage;
  pages_->insertTab(pages_->indexOf(volumeList_->parentWidget()) + 1, drivesPage_,
                    art::icon(Picture::DriveTab), QStringLiteral("Drives"));
  pages_->setUsesScrollButtons(true);
  pages_->setElideMode(Qt::ElideNone);
  firstScanPage_ = pages_->count();
  connect(drivesPage_, &DrivesPage::pageRequested, this, &MainWindow::showScanPage);
}

void MainWindow::showDriveList(std::vector<DriveRow> rows) {
  // Each row opens the page the scan made for its drive (DriveRow::page).
  driveRows_ = std::move(rows);
  drivesPage_->showDrives(driveRows_);
}

void MainWindow::showScanPage(int scanPage) {
  if (scanPage < 0 || scanPage >= static_cast<int>(builtPages_.size())) return;
  QWidget* page = builtPages_[static_cast<std::size_t>(scanPage)];
  if (page && pages_->indexOf(page) >= 0) pages_->setCurrentWidget(page);
}

// The link to the publisher's site under the pages.
void MainWindow::buildSiteLink(QWidget& client) {
  siteLink_ = new QLabel(QString::fromUtf8(publisher::kInvitationText), &client);
  siteLink_->setFixedSize(kSiteLinkWidth, kSiteLinkBottom - kSiteLinkTop);
  siteLink_->setAlignment(Qt::AlignCenter);
  siteLink_->setCursor(Qt::PointingHandCursor);
  QFont linkFont = siteLink_->font();
  linkFont.setBold(true);
  siteLink_->setFont(linkFont);
  setTextColor(siteLink_, Qt::blue);
  siteLink_->installEventFilter(this);
}

// The tray icon, shown before the first refresh with its menu and an "X": no drive read yet.
void MainWindow::showInTray() {
  if (!services_.tray) return;
  services_.tray->setContextMenu(trayMenu_);
  services_.tray->setText(QStringLiteral("X"));
  services_.tray->setToolTip(QStringLiteral("Korvane"));
  services_.tray->onActivated = [this] { showMainWindow(); };
  services_.tray->setVisible(true);
}

MainWindow::~MainWindow() {
  if (session_) session_->stopReading();
  if (services_.notifications) services_.notifications->onAnswer = nullptr;
  delete optionsDialog_;  // before the options it shows
  optionsDialog_ = nullptr;
  history_.reset();  // before the options it reads
}

HistoryWindow* MainWindow::historyWindow() const {
  return history_ ? history_->window() : nullptr;
}

QLabel* MainWindow::drivePicture() const {
  return pictures_->drivePicture();
}

QLabel* MainWindow::makerBadge() const {
  return pictures_->makerBadge();
}

void MainWindow::buildMenus() {
  auto add = [this](QMenu* menu, Picture image, const QString& text, void (MainWindow::*slot)()) {
    QAction* action = menu->addAction(art::icon(image), text);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  add(file, Picture::Refresh, QStringLiteral("Refresh"), &MainWindow::refresh);
  add(file, Picture::Report, QStringLiteral("Create report"), &MainWindow::createReport);
  QAction* history =
      file->addAction(QStringLiteral("Temperature history…"), this, &MainWindow::showHistory);
  file->addSeparator();
  add(file, Picture::Exit, QStringLiteral("Exit"), &MainWindow::exitProgram);
  QMenu* options = menuBar()->addMenu(QStringLiteral("Options"));
  add(options, Picture::Options, QStringLiteral("Options..."), &MainWindow::showOptions);
  QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
  add(help, Picture::Information, QStringLiteral("About..."), &MainWindow::showAbout);

  trayMenu_ = new QMenu(this);
  QAction* show =
      trayMenu_->addAction(QStringLiteral("Show Main Window"), this, &MainWindow::showMainWindow);
  QFont bold = show->font();
  bold.setBold(true);  // the default item, run by a double click
  show->setFont(bold);
  trayMenu_->setDefaultAction(show);
  QAction* trayHistory =
      trayMenu_->addAction(QStringLiteral("Temperature history…"), this, &MainWindow::showHistory);
  trayMenu_->addAction(art::icon(Picture::Options), QStringLiteral("Options..."), this,
                       &MainWindow::showOptions);
  trayMenu_->addSeparator();
  trayMenu_->addAction(art::icon(Picture::Exit), QStringLiteral("Exit"), this,
                       &MainWindow::exitProgram);
  for (QAction* action : {history, trayHistory}) action->setEnabled(services_.history != nullptr);
}

void MainWindow::loadOptionsAndRefresh() {
  settings_ = std::make_unique<platform::SettingsStore>(services_.settingsPath);
  autoStart_ =
      std::make_unique<platform::AutoStart>(services_.autostartDir, services_.executablePath);
  timerPeriod_ = std::make_unique<platform::QtRefreshTimer>(*refreshTimer_);
  options_ = std::make_unique<desktop::OptionsModel>(*timerPeriod_, *autoStart_);
  if (!services_.noticesPath.isEmpty())
    noticeStore_ = std::make_unique<desktop::NoticeFileStore>(
        QFile::encodeName(services_.noticesPath).toStdString());
  desktop::SessionServices session;
  session.driver = services_.driver;
  session.nvmeDriver = services_.nvmeDriver;
  session.volumes = services_.volumes;
  session.startSelfTest = services_.startSelfTest;
  session.settings = &settings_->file();
  session.notifications = services_.notifications;
  session.noticeStore = noticeStore_.get();
  session.power = services_.power;
  session.balloon = services_.tray;
  session.sound = services_.sound;
  session.soundFile = services_.soundFile.toStdString();
  session.now = [this] { return now().toSecsSinceEpoch(); };
  session.clockTime = clockText;
  session.helperPath = services_.helperPath.toStdString();
  session.fileExists = [](const std::string& path) {
    return QFileInfo::exists(QFile::decodeName(path.c_str()));
  };
  if (services_.virtualMachine)
    session.virtualMachine = [ask = services_.virtualMachine] { return ask().toStdString(); };
  session_ = std::make_unique<desktop::DesktopSession>(std::move(session), *options_);
  session_->load();
  options_->setLimitsListener([this] { applyLimits(); });
  if (services_.notifications)
    services_.notifications->onAnswer = [this](const std::string& key,
                                               desktop::NoticeAnswer answer) {
      if (const auto page = session_->answerNotice(key, answer)) showDrivePage(*page);
    };
  if (services_.history) {
    history_ = std::make_unique<HistoryLink>(*services_.history, *this, *options_, utcNow);
    history_->setLimitOf([this](const DriveIdentity& drive) { return limitOf(drive); });
    connect(history_.get(), &HistoryLink::problemChanged, this, &MainWindow::showHistoryProblem);
  }
  if (services_.tray) services_.tray->setBackground(art::icon(Picture::TrayBackground));
  refresh();
}

void MainWindow::restoreWindowSize() {
  if (!session_) return;
  if (const auto kept = session_->keptWindowSize())
    resize(QSize(kept->first, kept->second).expandedTo(minimumSize()));
}

void MainWindow::refresh() {
  // Nothing while a refresh is drawn or what it said is on show: a refresh inside one that is
  // building its pages would lose them. The session starts nothing while one is read.
  if (drawingRefresh_) return;
  auto job = session_->beginRefresh();
  if (!job) return;
  refreshCount_ = job->number;
  auto done = [window = QPointer<MainWindow>(this), reading = job->reading, number = job->number] {
    if (window) window->finishRefresh(*reading, number);
  };
  if (services_.readingRunner) {
    services_.readingRunner->run(std::move(job->read), std::move(done));
  } else {
    job->read();
    done();
  }
}

void MainWindow::finishRefresh(RefreshReading& reading, int refresh) {
  struct settle {  // whatever happens, the window can refresh and repaint again
    MainWindow& window;
    ~settle() {
      window.drawingRefresh_ = false;
      window.pages()->setUpdatesEnabled(true);
    }
  } settle{*this};
  drawingRefresh_ = true;

  // The page on show stays on show: the same drive's, wherever the scan puts it now (the session
  // says which, by its key).
  const int tabIndex = pages_->currentIndex();
  session_->pageShown(pageKey(tabIndex));
  desktop::Refreshed refreshed = session_->finishRefresh(reading, refresh);
  if (refreshed.volumes) showVolumes(*refreshed.volumes);

  // The session's pages, each drawn once, on the same drive's tab of the last refresh where it
  // has one (its list keeps its place).
  removeDrivePages();
  for (const desktop::DrivePage& page : refreshed.pages) {
    addScanPage(page.key);
    drawScanPage(page);
  }
  // Drives gone since the last refresh lose their pages.
  for (auto& [key, page] : std::exchange(formerPages_, {})) delete page;
  if (!refreshed.noDriveReason.empty())
    showNoDrivePage(QString::fromStdString(refreshed.noDriveReason));
  if (history_ && refreshed.scannedWhole) {
    history_->record(session_->lastScan());
    history_->addSparklines(*pages_, firstScanPage_, session_->lastScan());
  }
  showDriveList(std::move(refreshed.driveRows));
  pages_->setCurrentIndex(std::min(tabIndex, pages_->count() - 1));
  for (int i = 0; i < pages_->count() && !refreshed.pageToShow.empty(); ++i) {
    if (pageKey(i) != refreshed.pageToShow) continue;
    pages_->setCurrentIndex(i);
    break;
  }
  pages_->setUpdatesEnabled(true);
  showTray(refreshed.tray);
  if (pages_->count() >= 1) showActivePage();

  // Still drawing while a message box is open: a tick meanwhile starts nothing.
  const bool again = sayRefreshed(refreshed);
  drawingRefresh_ = false;
  if (refreshed.report) saveReport(*refreshed.report);
  emit refreshFinished();
  if (again || refreshed.refreshAgain) this->refresh();
}

void MainWindow::showVolumes(const std::vector<RefreshReading::VolumeRow>& rows) {
  VolumeListAdapter adapter(volumeList_);
  adapter.clear();
  for (const auto& row : rows) adapter.addItem(row.caption, row.image, row.subItem, row.stateImage);
}

// The pictures are parked on the window first: they are lent to the page on show.
void MainWindow::removeDrivePages() {
  pictures_->park();
  pages_->setUpdatesEnabled(false);
  // Each drive's page waits for the drive's new reading (see addScanPage); pages without a drive
  // to name them go. The volume page and the Drives page stay.
  const int first = pages_->indexOf(drivesPage_) + 1;
  while (pages_->count() > first) {
    const std::string key = pageKey(first);
    QWidget* page = pages_->widget(first);
    pages_->removeTab(first);
    if (key.rfind(desktop::kTabKeyPrefix, 0) == 0 || formerPages_.count(key) != 0) {
      delete page;
    } else {
      formerPages_[key] = page;
    }
  }
  pageLimits_.clear();
  selfTestPages_.clear();
  builtPages_.clear();
  builtKeys_.clear();
  pageBuilder_.reset();
  firstScanPage_ = pages_->count();
}

std::string MainWindow::pageKey(int tabIndex) const {
  if (tabIndex <= 0) return desktop::kVolumePageKey;
  if (pages_->widget(tabIndex) == drivesPage_) return desktop::kDrivesPageKey;
  const QWidget* page = pages_->widget(tabIndex);
  for (std::size_t i = 0; i < builtPages_.size() && i < builtKeys_.size(); ++i)
    if (builtPages_[i] == page && !builtKeys_[i].empty()) return builtKeys_[i];
  return desktop::kTabKeyPrefix + pages_->tabText(tabIndex).toStdString();
}

void MainWindow::showNoDrivePage(const QString& reason) {
  const int index = appendDrivePage(*pages_);
  pages_->setTabText(index, QString::fromUtf8(desktop::kNoDrivePageCaption));
  QWidget* page = pages_->widget(index);
  page->setObjectName(QStringLiteral("noDrivePage"));
  auto* heading = new QLabel(QStringLiteral("No drive could be read"), page);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  heading->setContentsMargins(12, 12, 12, 0);
  auto* text = new QLabel(reason, page);
  text->setObjectName(QStringLiteral("noDriveReason"));
  text->setTextFormat(Qt::PlainText);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the command can be copied
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  text->setContentsMargins(12, 0, 12, 12);
  delete page->layout();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(heading);
  layout->addWidget(text);
  layout->addStretch();
}

void MainWindow::showTray(const desktop::TrayState& tray) {
  if (!services_.tray) return;
  services_.tray->setTextColor(toQColor(tray.color));
  services_.tray->setToolTip(QString::fromStdString(tray.toolTip));
  services_.tray->setFailingMark(tray.failingMark);
  services_.tray->setText(QString::fromStdString(tray.text));
}

void MainWindow::addScanPage(const std::string& key) {
  const auto former = key.empty() ? formerPages_.end() : formerPages_.find(key);
  if (former == formerPages_.end()) {
    builtPages_.emplace_back(pages_->widget(appendDrivePage(*pages_)));
    return;
  }
  // The same drive's page of the last refresh, filled again: its list keeps its place.
  QWidget* page = former->second;
  formerPages_.erase(former);
  pages_->addTab(page, art::icon(Picture::DriveTab), QString());
  builtPages_.emplace_back(page);
}

void MainWindow::drawScanPage(const desktop::DrivePage& page) {
  const auto at = static_cast<std::size_t>(page.scanPage);
  if (page.scanPage < 0 || at >= builtPages_.size()) return;
  QWidget* sheet = builtPages_[at];
  const int tab = sheet ? pages_->indexOf(sheet) : -1;
  if (tab < 0) return;
  if (builtKeys_.size() <= at) builtKeys_.resize(at + 1);
  builtKeys_[at] = desktop::pageKey(page);
  // The pictures lent to the page on show are not the page's to clear.
  const bool lent = pictures_->drivePicture()->parentWidget() == sheet;
  if (lent) pictures_->park();
  clearForRefresh(*sheet);
  const DrivePageControls controls = showPage(*pages_, tab, page);
  // What a page of the last refresh kept but this reading did not use goes.
  dropKeptList(*sheet);
  if (page.limit) connectLimitLine(*sheet, page.scanPage, *page.limit, controls.limitLine);
  std::erase_if(selfTestPages_, [sheet](const SelfTestPage& p) { return p.page == sheet; });
  if (controls.selfTests.line) {
    selfTestPages_.push_back({sheet, page.scanPage});
    connectSelfTestButtons(*sheet, controls.selfTests);
  }
  if (lent) showActivePage();
}

void MainWindow::connectLimitLine(QWidget& sheet, int scanPage, const desktop::LimitLine& limit,
                                  QLabel* line) {
  PageLimit drive{&sheet,         scanPage,    line,
                  limit.identity, limit.alarm, QString::fromStdString(limit.caption)};
  // A page drawn again keeps its place in the list, which the links name it by.
  auto known = std::find_if(pageLimits_.begin(), pageLimits_.end(),
                            [&sheet](const PageLimit& p) { return p.page == &sheet; });
  const int index = known == pageLimits_.end() ? static_cast<int>(pageLimits_.size())
                                               : static_cast<int>(known - pageLimits_.begin());
  if (known == pageLimits_.end())
    pageLimits_.push_back(std::move(drive));
  else
    *known = std::move(drive);
  if (!line) return;
  // Acted on once the click is over: the line's text changes with the limit.
  connect(line, &QLabel::linkActivated, this, [this, index](const QString& link) {
    QMetaObject::invokeMethod(
        this,
        [this, index, link] {
          if (link == QLatin1String("change")) changeDriveLimit(index);
          if (link == QLatin1String("adopt")) adoptMakerLimit(index);
        },
        Qt::QueuedConnection);
  });
}

void MainWindow::connectSelfTestButtons(QWidget& sheet, const SelfTestControls& controls) {
  const std::pair<QPushButton*, SelfTestRequest> buttons[] = {
      {controls.shortTest, SelfTestRequest::Short},
      {controls.extendedTest, SelfTestRequest::Extended},
      {controls.conveyanceTest, SelfTestRequest::Conveyance},
      {controls.abortTest, SelfTestRequest::Abort}};
  // Acted on once the click is over: the start's refresh draws the page and its buttons again.
  for (const auto& [button, request] : buttons) {
    if (!button) continue;
    connect(
        button, &QPushButton::clicked, this,
        [this, page = QPointer<QWidget>(&sheet), request] { startSelfTest(page, request); },
        Qt::QueuedConnection);
  }
}

desktop::PageBuilder& MainWindow::pageBuilder() {
  if (!pageBuilder_) {
    pageBuilder_ = std::make_unique<desktop::PageBuilder>(session_->memory(),
                                                          now().toSecsSinceEpoch(), clockText);
    pageBuilder_->offerSelfTests(static_cast<bool>(services_.startSelfTest));
    pageBuilder_->continueFrom(session_->pages());
  }
  return *pageBuilder_;
}

void MainWindow::redrawScanPage(int page) {
  const auto& built = pageBuilder().pages();
  if (page >= 0 && static_cast<std::size_t>(page) < built.size())
    drawScanPage(built[static_cast<std::size_t>(page)]);
}

int MainWindow::createPage() {
  const int page = pageBuilder().createPage();
  addScanPage(pageBuilder_->pages().back().key);
  return page;
}

void MainWindow::showIdentifyData(int page, const decode::IdentifyData& identify) {
  pageBuilder().showIdentifyData(page, identify);
  redrawScanPage(page);
}

void MainWindow::showSmartAttributes(int page, const decode::AttributeTable& table, int drive) {
  pageBuilder().showSmartAttributes(page, table, drive);
  redrawScanPage(page);
}

void MainWindow::showNvmeDrive(int page, const decode::NvmeDrive& drive) {
  pageBuilder().showNvmeDrive(page, drive);
  redrawScanPage(page);
}

void MainWindow::showAsleep(int page, const DeviceRecord& device) {
  pageBuilder().showAsleep(page, device);
  redrawScanPage(page);
}

void MainWindow::showTemperatureLimit(int page, const std::optional<DriveIdentity>& identity,
                                      const AlarmLimit& alarm) {
  pageBuilder().showTemperatureLimit(page, identity, alarm);
  redrawScanPage(page);
}

void MainWindow::showReadFailure(int page, const DeviceRecord& device) {
  pageBuilder().showReadFailure(page, device);
  redrawScanPage(page);
}

void MainWindow::showHealth(int page, const Assessment& assessment) {
  pageBuilder().showHealth(page, assessment);
  redrawScanPage(page);
}

void MainWindow::showDriveLogs(int page, const DriveLogs& logs) {
  pageBuilder().showDriveLogs(page, logs);
  redrawScanPage(page);
}

QDateTime MainWindow::now() const {
  return services_.now ? services_.now() : QDateTime::currentDateTime();
}

void MainWindow::startSelfTest(QWidget* drivePage, SelfTestRequest request) {
  const auto known =
      std::find_if(selfTestPages_.begin(), selfTestPages_.end(),
                   [drivePage](const SelfTestPage& p) { return p.page == drivePage; });
  if (!drivePage || known == selfTestPages_.end()) return;
  const desktop::DesktopSession::SelfTestAsk ask =
      session_->requestSelfTest(known->scanPage, request);
  if (!ask.message.empty() && services_.showMessage)
    services_.showMessage(QString::fromStdString(ask.message));
  std::string status = ask.status;
  if (ask.toConfirm) {
    if (!askYesNo(QString::fromStdString(ask.question))) return;
    status = session_->confirmSelfTest(*ask.toConfirm);
  } else if (!ask.queued) {
    return;
  }
  showStatus(QString::fromStdString(status));
  // Now, or after the refresh under way.
  refresh();
}

bool MainWindow::sayRefreshed(const desktop::Refreshed& refreshed) {
  for (const std::string& message : refreshed.messages)
    if (services_.showMessage) services_.showMessage(QString::fromStdString(message));
  for (const std::string& status : refreshed.status) showStatus(QString::fromStdString(status));
  bool again = false;
  for (const SelfTestOrder& order : refreshed.askToWake) {
    // Never woken without the user saying so.
    if (!askYesNo(QStringLiteral("The disk is asleep. Wake it to run the test?"))) continue;
    session_->wakeForSelfTest(order);
    again = true;
  }
  return again;
}

void MainWindow::showStatus(const QString& text) {
  statusBar()->setSizeGripEnabled(false);  // the window's frame resizes it
  statusBar()->show();
  statusBar()->showMessage(text);
  // The window grows by the status line where it has to, and keeps the size it was given.
  setMinimumSize(minimumSizeHint());
  resize(size().expandedTo(minimumSize()));
}

bool MainWindow::askYesNo(const QString& question) {
  if (services_.askYesNo) return services_.askYesNo(question);
  // Plain text: the question names the drive by its model, as the drive reports it.
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), question,
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QLabel* MainWindow::limitLineOn(const QWidget* page) const {
  for (const PageLimit& drive : pageLimits_)
    if (drive.page == page) return drive.line;
  return nullptr;
}

desktop::DriveLimitRequest MainWindow::limitRequest(const PageLimit& drive) const {
  return {drive.identity.value_or(DriveIdentity{}), drive.caption.toStdString(),
          drive.alarm.automatic,
          drive.identity ? options_->driveLimit(*drive.identity) : std::nullopt, drive.alarm.maker};
}

void MainWindow::changeDriveLimit(int driveIndex) {
  if (driveIndex < 0 || driveIndex >= static_cast<int>(pageLimits_.size())) return;
  const PageLimit drive = pageLimits_[static_cast<std::size_t>(driveIndex)];
  if (!drive.identity) return;
  const desktop::DriveLimitRequest request = limitRequest(drive);
  const auto choice =
      services_.askDriveLimit ? services_.askDriveLimit(request) : askDriveLimit(request, this);
  if (!choice) return;
  // Kept at once; the options' listener draws the new limits.
  session_->setDriveLimit(drive.scanPage, *choice);
}

void MainWindow::adoptMakerLimit(int driveIndex) {
  if (driveIndex < 0 || driveIndex >= static_cast<int>(pageLimits_.size())) return;
  session_->adoptMakerLimit(pageLimits_[static_cast<std::size_t>(driveIndex)].scanPage);
}

void MainWindow::applyLimits() {
  // While a refresh is drawn its pages show the limits it was read with, and the session has
  // not taken it in yet.
  if (drawingRefresh_ || !session_) return;
  showLimits(session_->applyLimits());
}

void MainWindow::showLimits(const desktop::DesktopSession::Relimited& relimited) {
  for (PageLimit& drive : pageLimits_) {
    const auto line = relimited.lines.find(drive.scanPage);
    if (line == relimited.lines.end()) continue;
    drive.alarm = line->second.alarm;
    if (drive.line) drive.line->setText(limitLineText(line->second));
    if (drive.page) colourTemperature(*drive.page, drive.alarm.limit);
  }
  showTray(relimited.tray);
  driveRows_ = relimited.driveRows;
  drivesPage_->showDrives(driveRows_);
  if (history_) history_->limitsChanged();
}

std::optional<TemperatureLimit> MainWindow::limitOf(const DriveIdentity& drive) const {
  return session_->limitOf(drive);
}

std::vector<desktop::DriveLimitRequest> MainWindow::driveLimitRequests() const {
  return session_->driveLimitRequests();
}

void MainWindow::showActivePage() {
  const int index = pages_->currentIndex();
  if (index < 0) return;
  if (pages_->currentWidget()->objectName() == QLatin1String("noDrivePage")) {
    pictures_->park();  // no drive to picture
    return;
  }
  if (pages_->currentWidget() == drivesPage_) {
    pictures_->park();  // many drives: no one drive's picture, no maker's badge
    showMakerBadge(QString());
    return;
  }
  pictures_->placeOn(*pages_->currentWidget());
  showMakerBadge(pages_->tabText(index));
}

void MainWindow::showDrivePage(const std::string& driveKey) {
  showMainWindow();
  for (int i = firstScanPage_; i < pages_->count(); ++i) {
    if (pageKey(i) != driveKey) continue;
    pages_->setCurrentIndex(i);
    return;
  }
}

void MainWindow::showMakerBadge(const QString& caption) {
  // A page whose maker is not known shows no badge: never the badge of the page before.
  maker_ = findMaker(caption.toStdString());
  pictures_->showMaker(maker_);
}

void MainWindow::openMakerSite() {
  if (!pictures_->makerLink().isEmpty() && services_.openUrl)
    services_.openUrl(QUrl(pictures_->makerLink()));
}

void MainWindow::openPublisherSite() const {
  if (services_.openUrl) services_.openUrl(QUrl(QString::fromUtf8(publisher::kWebSite)));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pictures_->makerBadge() && event->type() == QEvent::MouseButtonRelease) {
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
  // The report is of a refresh started from now on: after the one under way, if there is one.
  session_->askReport(QFile::encodeName(path).toStdString());
  refresh();
}

// Whatever happened in the refresh, the lines gathered are saved; then the error is shown.
void MainWindow::saveReport(const desktop::ReportDue& report) {
  const QString path = QFile::decodeName(report.path.c_str());
  if (const int error = saveTextFile(desktop::reportBytes(report.lines), report.path);
      error != 0 && services_.showMessage)
    services_.showMessage(
        QStringLiteral("%1: %2").arg(path, QString::fromStdString(saveErrorMessage(error))));
  if (!report.failure.empty() && services_.showMessage)
    services_.showMessage(QString::fromLocal8Bit(report.failure.c_str()));
}

void MainWindow::exitProgram() {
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
  session_->stopReading();  // a reading under way ends at once
  session_->saveOptions();
  // A maximised window keeps the size it returns to.
  const QSize size = isMaximized() ? normalGeometry().size() : this->size();
  session_->pageShown(pageKey(pages_->currentIndex()));
  session_->keepWindow(size.width(), size.height());
  if (optionsDialog_) optionsDialog_->setSettingsStore(nullptr);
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
  if (!aboutDialog_) {
    AboutFacts facts{services_.settingsPath, QString(), services_.helperRights};
    if (services_.history)
      facts.historyPath = QString::fromStdString(services_.history->path().string());
    aboutDialog_ = new AboutDialog(services_.openUrl, std::move(facts), this);
  }
  aboutDialog_->show();
  aboutDialog_->raise();
  aboutDialog_->activateWindow();
}

void MainWindow::showHistory() {
  if (history_) history_->showWindow();
}

// Once per session, in the status area rather than a message box: the monitoring goes on.
void MainWindow::showHistoryProblem(const QString& text) {
  if (!historyNotice_) {
    historyNotice_ = new QLabel(this);
    historyNotice_->setTextFormat(Qt::PlainText);
    setTextColor(historyNotice_, QColor(176, 0, 0));
    statusBar()->setSizeGripEnabled(false);  // the window's frame resizes it
    statusBar()->addWidget(historyNotice_, 1);
  }
  const QString line =
      text.isEmpty() ? QString() : QStringLiteral("Temperature history not recorded: %1").arg(text);
  historyNotice_->setText(
      historyNotice_->fontMetrics().elidedText(line, Qt::ElideRight, width() - 16));
  historyNotice_->setToolTip(text);
  statusBar()->setVisible(!text.isEmpty());
  // The window grows by the status line where it has to, and keeps the size it was given.
  setMinimumSize(minimumSizeHint());
  resize(size().expandedTo(minimumSize()));
}

void MainWindow::showOptions() {
  if (!optionsDialog_) {
    optionsDialog_ = new OptionsDialog(*options_, this);
    optionsDialog_->setSettingsStore(&settings_->file());
    optionsDialog_->setDrives([this] { return driveLimitRequests(); });
    if (services_.askDriveLimit) optionsDialog_->setAskDriveLimit(services_.askDriveLimit);
  }
  optionsDialog_->exec();
}

}  // namespace korvane
