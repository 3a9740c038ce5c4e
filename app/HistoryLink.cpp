/*
 * Connects the main window to the temperature history. record queues each whole scan's samples
 * with the recorder, and addSparklines puts a sparkline on each recorded drive's page, noting when
 * that drive was first recorded this session. A sparkline is filled when its Show event reaches
 * eventFilter. The recorder's listener posts to written on this object's thread, which marks the
 * reader stale, reports a recording problem or its end, and refills the visible sparklines and an
 * open history window. reader reopens the store read-only only when it is stale or closed and the
 * file exists.
 */
#include "HistoryLink.h"

#include <QDateTime>
#include <QEvent>
#include <QMetaObject>
#include <QTabWidget>
#include <filesystem>

#include "HistoryRecorder.h"
#include "HistorySamples.h"
#include "HistoryWindow.h"
#include "Options.h"
#include "TemperatureSparkline.h"

namespace korvane {

HistoryLink::HistoryLink(history::HistoryRecorder& recorder, QWidget& window,
                         const desktop::OptionsModel& options, std::function<std::int64_t()> clock)
    : recorder_(recorder), parent_(window), options_(options), clock_(std::move(clock)) {
  // Called on the writer thread: only posts the news to this object's thread. The destructor
  // takes the listener away before this object goes, and waits for a call in progress.
  recorder_.setListener([this] {
    // Queued, so written always runs on this object's thread, never on the writer's.
    QMetaObject::invokeMethod(
        this, [this] { written(); }, Qt::QueuedConnection);
  });
}

HistoryLink::~HistoryLink() {
  recorder_.setListener(nullptr);
  // The window was built on reader_, so it is deleted here, before that member goes; a null
  // QPointer makes this a no-op.
  delete window_.data();
}

void HistoryLink::record(const ScanResult& scan) {
  if (!options_.keepHistory()) return;
  // A refresh that read no temperature (no disks, or no right to read them) has nothing to say.
  auto samples = historySamples(scan);
  if (!samples.empty()) recorder_.enqueue(clock_(), std::move(samples));
}

void HistoryLink::addSparklines(QTabWidget& pages, int firstPage, const ScanResult& scan) {
  // Drops entries whose sparkline was deleted with its page, so the list does not grow from
  // refresh to refresh.
  std::erase_if(sparklines_, [](const auto& entry) { return entry.first.isNull(); });
  // Since when: the first refresh that recorded the drive, while the history is kept.
  const bool recording = options_.keepHistory();
  // With the option off the since-when times are forgotten, so turning it on again starts from the
  // next refresh.
  if (!recording) recordedSince_.clear();
  const std::int64_t now = clock_();
  const auto add = [&](QWidget* page, QPoint place,
                       const std::optional<history::DriveIdentity>& drive) {
    if (!page || !drive) return;
    // try_emplace keeps the first time; later refreshes never move it.
    if (recording) recordedSince_.try_emplace(*drive, now);
    addSparkline(*page, place, *drive);
  };
  // Each drive's page is the one the scan made for it.
  const auto sheetOf = [&](int page) {
    // A negative page means the scan made no page for that drive.
    return page >= 0 ? pages.widget(firstPage + page) : nullptr;
  };
  for (const DeviceRecord& device : scan.devices) {
    if (device.identify && device.attributes && device.attributes->temperature)
      add(sheetOf(device.page), QPoint(kSparklineLeft, kSparklineTop), driveIdentity(device));
  }
  for (const NvmeRecord& drive : scan.nvme) {
    if (drive.temperature) add(sheetOf(drive.page), kNvmeSparklinePlace, driveIdentity(drive));
  }
}

void HistoryLink::addSparkline(QWidget& page, QPoint place, const history::DriveIdentity& drive) {
  auto* sparkline = new TemperatureSparkline(&page);
  sparkline->move(place);
  // The gap threshold is two and a half refresh periods in seconds: 5 minutes gives 5 * 60 * 5 / 2
  // = 750.
  sparkline->setGapThreshold(options_.refreshMinutes() * 60 * 5 / 2);
  // The filter sees the sparkline's Show event, which fills it.
  sparkline->installEventFilter(this);
  connect(sparkline, &TemperatureSparkline::clicked, this, [this, drive] { showWindow(drive); });
  sparkline->show();
  sparklines_.emplace_back(sparkline, drive);
}

HistoryWindow* HistoryLink::window() const {
  return window_.data();
}

TemperatureSparkline* HistoryLink::sparklineOn(const QWidget* page) const {
  for (const auto& [sparkline, drive] : sparklines_)
    if (sparkline && sparkline->parentWidget() == page) return sparkline;
  return nullptr;
}

const history::HistoryStore& HistoryLink::reader() {
  // No file yet (nothing recorded so far): nothing to read, and nothing has failed.
  std::error_code ec;
  // A failed open leaves the reader stale, so the next call tries again.
  if ((readerStale_ || !reader_.isOpen()) && std::filesystem::exists(recorder_.path(), ec)) {
    reader_.openReadOnly(recorder_.path());
    readerStale_ = !reader_.isOpen();
  }
  return reader_;
}

QString HistoryLink::emptyTextFor(const history::DriveIdentity& drive) const {
  const auto since = recordedSince_.find(drive);
  // "not recorded" when the option is off, the recorder is failing, or this drive was not recorded
  // this session.
  if (!options_.keepHistory() || recorder_.failing() || since == recordedSince_.end())
    return tr("not recorded");
  return tr("recording since %1")
      .arg(QDateTime::fromSecsSinceEpoch(since->second).toString(QStringLiteral("HH:mm")));
}

void HistoryLink::fill(TemperatureSparkline& sparkline, const history::DriveIdentity& drive) {
  const history::HistoryStore& store = reader();
  const std::int64_t now = clock_();
  sparkline.setEmptyText(emptyTextFor(drive));
  // A drive not yet in the store gets no points over the sparkline's span ending now, so its empty
  // text shows.
  if (const auto id = store.findDrive(drive))
    sparkline.showDrive(store, *id, now);
  else
    sparkline.setPoints({}, now - TemperatureSparkline::kSpan, now);
}

bool HistoryLink::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    for (auto& [sparkline, drive] : sparklines_)
      if (sparkline == watched) fill(*sparkline, drive);
  }
  // The event is always passed on, never consumed.
  return QObject::eventFilter(watched, event);
}

void HistoryLink::applyOptions() {
  // Needs window_ to exist; both callers ensure it first.
  window_->setLimitOf(limitOf_);
  window_->setRefreshPeriod(std::int64_t{options_.refreshMinutes()} * 60);
  QString problem;
  // The option being off is reported before any recorder error.
  if (!options_.keepHistory())
    problem = tr("\"Keep temperature history\" is off in the options.");
  else if (recorder_.failing())
    problem = QString::fromStdString(recorder_.lastError());
  window_->setRecordingProblem(problem);
}

void HistoryLink::limitsChanged() {
  // With no window yet there is nothing to redraw; applyOptions hands it the limits when it is
  // built.
  if (window_) window_->setLimitOf(limitOf_);
}

void HistoryLink::showWindow(const std::optional<history::DriveIdentity>& drive) {
  const history::HistoryStore& store = reader();
  if (!window_) window_ = new HistoryWindow(store, clock_, &parent_);
  applyOptions();
  if (drive) window_->showDrive(*drive);
  window_->show();  // reads the store when it is shown
  window_->raise();
  window_->activateWindow();
}

void HistoryLink::written() {
  readerStale_ = true;
  // A taken error notice is emitted; the empty text, clearing it, only once a shown problem has
  // ended because the recorder no longer fails.
  if (const auto notice = recorder_.takeErrorNotice()) {
    problemShown_ = true;
    emit problemChanged(QString::fromStdString(*notice));
  } else if (problemShown_ && !recorder_.failing()) {
    problemShown_ = false;
    emit problemChanged(QString());
  }
  // Only visible sparklines are read again; hidden ones wait for their next Show.
  for (auto& [sparkline, drive] : sparklines_)
    if (sparkline && sparkline->isVisible()) fill(*sparkline, drive);
  if (window_ && window_->isVisible()) {
    reader();  // the window holds the reader: opened again in place
    applyOptions();
    window_->reload();
  }
}

}  // namespace korvane
