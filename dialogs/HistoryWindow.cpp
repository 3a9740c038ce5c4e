/*
 * Shows a top-level window that charts each recorded drive's temperature over a chosen range,
 * under a row of checkable range buttons and a red notice label. Every change (the range, the
 * limit callback, the drive in front, or a show) goes through reload(). reload() reads nothing
 * while the window is hidden. Otherwise it queries the store from now minus the range up to now,
 * builds one labelled, coloured series per drive that has points, and picks the alarm line.
 * showNotice() runs after each reload and on setRecordingProblem, and puts the store's own error
 * ahead of the recorder's text.
 */
#include "HistoryWindow.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "TemperatureChart.h"

namespace korvane {
namespace {

// Colours that stay apart from each other, in light and dark themes alike.
const QColor kColors[] = {QColor(31, 119, 180),  QColor(214, 39, 40),   QColor(44, 160, 44),
                          QColor(255, 127, 14),  QColor(148, 103, 189), QColor(140, 86, 75),
                          QColor(227, 119, 194), QColor(23, 190, 207)};

// What the chart says when the store has drives but none of them has a point in the range.
QString nothingRecordedIn(HistoryRange range) {
  switch (range) {
    case HistoryRange::hour:
      return HistoryWindow::tr("Nothing recorded in the last hour");
    case HistoryRange::day:
      return HistoryWindow::tr("Nothing recorded in the last 24 hours");
    case HistoryRange::week:
      return HistoryWindow::tr("Nothing recorded in the last 7 days");
    case HistoryRange::month:
      return HistoryWindow::tr("Nothing recorded in the last 30 days");
    case HistoryRange::year:
      return HistoryWindow::tr("Nothing recorded in the last year");
  }
  // Reached only for a value outside the enumerators, which leaves the chart's empty text blank.
  return {};
}

}  // namespace

// A month counts as 30 days and a year as 365; a week is 7 * 86400 = 604800 seconds.
std::int64_t HistoryWindow::seconds(HistoryRange range) {
  switch (range) {
    case HistoryRange::hour:
      return 3600;
    case HistoryRange::day:
      return 86400;
    case HistoryRange::week:
      return 7 * 86400;
    case HistoryRange::month:
      return 30 * 86400;
    case HistoryRange::year:
      return 365 * 86400;
  }
  // A value outside the enumerators falls back to a day, the window's default range.
  return 86400;
}

HistoryWindow::HistoryWindow(const history::HistoryStore& store,
                             std::function<std::int64_t()> clock, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), clock_(std::move(clock)) {
  setWindowTitle(tr("Temperature history"));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  rangeButtons_ = new QButtonGroup(this);
  const std::pair<HistoryRange, QString> ranges[] = {{HistoryRange::hour, tr("Hour")},
                                                     {HistoryRange::day, tr("Day")},
                                                     {HistoryRange::week, tr("Week")},
                                                     {HistoryRange::month, tr("Month")},
                                                     {HistoryRange::year, tr("Year")}};
  for (const auto& [range, name] : ranges) {
    auto* button = new QToolButton(this);
    button->setText(name);
    button->setCheckable(true);
    button->setAutoRaise(false);
    // The id is the enum's value, so idClicked can cast it straight back to a HistoryRange.
    rangeButtons_->addButton(button, static_cast<int>(range));
    bar->addWidget(button);
  }
  // range_ starts at day, so the Day button is checked before any reload.
  rangeButtons_->button(static_cast<int>(range_))->setChecked(true);
  connect(rangeButtons_, &QButtonGroup::idClicked, this,
          [this](int id) { setRange(static_cast<HistoryRange>(id)); });
  bar->addStretch(1);
  layout->addLayout(bar);
  notice_ = new QLabel(this);
  notice_->setWordWrap(true);
  notice_->setStyleSheet(QStringLiteral("color: #b00000"));
  notice_->hide();
  layout->addWidget(notice_);
  chart_ = new TemperatureChart(this);
  layout->addWidget(chart_, 1);
  // Runs after chart_ exists because it passes the gap threshold on; the default of 60 seconds
  // gives 150.
  setRefreshPeriod(refreshPeriod_);
  resize(760, 420);
}

void HistoryWindow::setRange(HistoryRange range) {
  range_ = range;
  // Keeps the bar in step when the range is set from code. The group is exclusive, so the old
  // button unchecks, and setChecked emits no idClicked, so setRange does not recurse.
  if (auto* button = rangeButtons_->button(static_cast<int>(range))) button->setChecked(true);
  reload();
}

void HistoryWindow::setLimitOf(
    std::function<std::optional<TemperatureLimit>(const history::DriveIdentity&)> limitOf) {
  limitOf_ = std::move(limitOf);
  reload();
}

void HistoryWindow::setRefreshPeriod(std::int64_t seconds) {
  // Clamped to at least one second. The threshold uses integer arithmetic: 60 gives 150, and 1
  // gives 2 because 5/2 rounds down.
  refreshPeriod_ = std::max<std::int64_t>(1, seconds);
  chart_->setGapThreshold(refreshPeriod_ * 5 / 2);
}

void HistoryWindow::showDrive(const history::DriveIdentity& drive) {
  highlighted_ = drive;
  reload();
}

void HistoryWindow::showEvent(QShowEvent* event) {
  // Reads the store on each show, since reload() skips the read while the window is hidden.
  QWidget::showEvent(event);
  reload();
}

void HistoryWindow::reload() {
  if (!isVisible()) return;
  const std::int64_t now = clock_();
  const std::int64_t from = now - seconds(range_);
  // Long ranges are read as hours; an hour or a day as the samples themselves.
  const bool hourly = seconds(range_) > 2 * 86400;
  const auto drives = store_.drives();
  std::map<std::string, int> models;
  // Counts every drive in the store, including those with no points in range. A model with two
  // drives therefore gets distinguishing names even when only one of them is drawn.
  for (const auto& d : drives) ++models[d.identity.model];
  std::vector<ChartSeries> series;
  std::vector<std::optional<TemperatureLimit>> limits;  // of each series
  int highlighted = -1;
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const auto& d = drives[i];
    auto points =
        hourly ? store_.queryHourly(d.id, from, now + 1) : store_.query(d.id, from, now + 1);
    // Drives without points get no series, so positions in series and limits stay aligned with
    // each other but not with drives.
    if (points.empty()) continue;
    // Drives of the same model are told apart by their serial number (or port, or World Wide
    // Name: distinguishingName).
    QString label = QString::fromStdString(d.identity.model).trimmed();
    if (models[d.identity.model] > 1)
      label += QStringLiteral(" (%1)").arg(
          QString::fromStdString(distinguishingName(d.identity)).trimmed());
    // Taken before the push, so it is this drive's series index. It stays -1 when the drive in
    // front has no points in range.
    if (highlighted_ && d.identity == *highlighted_) highlighted = static_cast<int>(series.size());
    // The colour follows the store id, not the position, so a drive keeps its colour across
    // ranges; with 8 colours, ids 3 and 11 share one.
    series.push_back({label, kColors[d.id % std::size(kColors)], std::move(points)});
    // Without limitOf_ every entry is nullopt, so no alarm line is drawn.
    limits.push_back(limitOf_ ? limitOf_(d.identity) : std::nullopt);
  }
  // The line of the drive in front; with none in front, the one every shown drive shares.
  std::optional<TemperatureLimit> alarm;
  if (highlighted >= 0) {
    // The drive in front's limit is used as it is, even when it is empty.
    alarm = limits[static_cast<std::size_t>(highlighted)];
  } else if (!limits.empty() && limits.front() &&
             std::all_of(limits.begin(), limits.end(), [&](const auto& limit) {
               // Compares only the temperature, so the sources may still differ. For example, 55
               // automatic and 55 user give an alarm of 55, while 55 and 60 give none.
               return limit && limit->celsius == limits.front()->celsius;
             })) {
    alarm = limits.front();
  }
  // The warm and hot bands only where the drives share the whole limit, its source too.
  if (alarm && highlighted < 0 &&
      !std::all_of(limits.begin(), limits.end(), [&](const auto& limit) { return limit == alarm; }))
    chart_->setAlarmTemperature(alarm->celsius);
  else
    chart_->setAlarmLimit(alarm);
  chart_->setNow(now);
  chart_->setBucketSeconds(range_ == HistoryRange::year ? 86400 : 0);
  chart_->setSeries(std::move(series), from, now);
  // An index into the series just passed in; -1 when no drive is in front.
  chart_->setHighlighted(highlighted);
  // An empty store says nothing is recorded yet; a store with drives but no points in the range
  // gets the range's own text.
  chart_->setEmptyText(drives.empty() ? tr("Nothing recorded yet") : nothingRecordedIn(range_));
  showNotice();
}

void HistoryWindow::setRecordingProblem(const QString& text) {
  // Kept so that every later reload's showNotice still shows it. showNotice does not check
  // visibility, so the label changes even while the window is hidden.
  recordingProblem_ = text;
  showNotice();
}

void HistoryWindow::showNotice() {
  const QString problem =
      store_.failing() ? QString::fromStdString(store_.lastError()) : recordingProblem_;
  // An empty text hides the notice, and so does a failing store whose lastError is empty.
  if (problem.isEmpty()) {
    notice_->hide();
    return;
  }
  notice_->setText(tr("The temperature history is not being recorded: %1").arg(problem));
  notice_->show();
}

}  // namespace korvane
