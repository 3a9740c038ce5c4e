#include "DrivesPage.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "Artwork.h"
#include "DrivePage.h"
#include "TrayIcon.h"
#include "WindowHelpers.h"

namespace korvane {

namespace {

// What an item sorts by in each column (a number, or a text for the texts), and, in its first
// column, the row's key and the scan's page of its drive.
constexpr int kSortRole = Qt::UserRole;
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kPageRole = Qt::UserRole + 2;
// A value a drive does not have sorts below every value of the others.
constexpr double kNoValue = -std::numeric_limits<double>::infinity();
// A column fitted to its texts never takes more than this.
constexpr int kWidestColumn = 320;

const QString kDegrees = QStringLiteral("\u00B0C");
constexpr DrivesPage::Column kFigureColumns[] = {
    DrivesPage::TemperatureColumn, DrivesPage::LimitColumn, DrivesPage::CapacityColumn,
    DrivesPage::HoursColumn};

QString fromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Compares by the sort column's values: numbers as numbers, texts as the user's locale orders
// them; drives of equal value keep their scan order in either direction.
class DriveItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;

  bool operator<(const QTreeWidgetItem& other) const override {
    const QTreeWidget* list = treeWidget();
    const int column = list ? list->sortColumn() : 0;
    const QVariant mine = data(column, kSortRole);
    const QVariant theirs = other.data(column, kSortRole);
    int order = 0;
    if (mine.typeId() == QMetaType::QString && theirs.typeId() == QMetaType::QString) {
      order = QString::localeAwareCompare(mine.toString(), theirs.toString());
    } else {
      const double a = mine.isValid() ? mine.toDouble() : kNoValue;
      const double b = theirs.isValid() ? theirs.toDouble() : kNoValue;
      order = a < b ? -1 : b < a ? 1 : 0;
    }
    if (order != 0) return order < 0;
    const bool descending = list && list->header()->sortIndicatorOrder() == Qt::DescendingOrder;
    const int myPage = data(0, kPageRole).toInt();
    const int theirPage = other.data(0, kPageRole).toInt();
    return descending ? myPage > theirPage : myPage < theirPage;
  }
};

// A failing drive's row: the list's background with a quarter of the red of the heat colours,
// which keeps the list's own text readable on a light theme and a dark one alike.
QColor failingBackground(const QColor& base) {
  constexpr double kShare = 0.25;
  const decode::Rgb hot = decode::kHotColor;
  const auto mix = [&](double own, int red) { return own * (1 - kShare) + red / 255.0 * kShare; };
  return QColor::fromRgbF(static_cast<float>(mix(base.redF(), hot.r)),
                          static_cast<float>(mix(base.greenF(), hot.g)),
                          static_cast<float>(mix(base.blueF(), hot.b)));
}

// Gravest first when sorted from the top down; an optical drive is not judged at all.
double gravity(const DriveRow& row) {
  if (row.bus == DriveBus::Atapi) return kNoValue;
  switch (row.verdict) {
    case Verdict::Failing:
      return 3;
    case Verdict::Warning:
      return 2;
    case Verdict::Good:
      return 1;
    case Verdict::Unknown:
      return 0;
  }
  return 0;
}

QString degrees(int celsius) {
  return QStringLiteral("%1 %2").arg(celsius).arg(kDegrees);
}

}  // namespace

DrivesPage::DrivesPage(QWidget* parent) : QWidget(parent), list_(new QTreeWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  list_->setObjectName(QStringLiteral("driveList"));
  list_->setColumnCount(ColumnCount);
  QStringList headings(ColumnCount);
  headings[DeviceColumn] = QStringLiteral("Device");
  headings[ModelColumn] = QStringLiteral("Model");
  headings[TemperatureColumn] = QStringLiteral("Temperature");
  headings[LimitColumn] = QStringLiteral("Limit");
  headings[HealthColumn] = QStringLiteral("Health");
  headings[PowerColumn] = QStringLiteral("Power");
  headings[CapacityColumn] = QStringLiteral("Capacity");
  headings[InterfaceColumn] = QStringLiteral("Interface");
  headings[HoursColumn] = QStringLiteral("Power-on hours");
  list_->setHeaderLabels(headings);
  // Figures stand right-aligned, so that their digits line up.
  for (const Column column : kFigureColumns)
    list_->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
  list_->setRootIsDecorated(false);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  // The figures of the last column stay beside the others on a wide window.
  list_->header()->setStretchLastSection(false);
  // Scan order until the user sorts by another column.
  list_->header()->setSortIndicator(DeviceColumn, Qt::AscendingOrder);
  list_->setSortingEnabled(true);
  // A double click or Enter, as the platform activates an item.
  connect(list_, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { emit pageRequested(pageOf(*item)); });
}

std::string DrivesPage::keyOf(const QTreeWidgetItem& item) {
  return item.data(0, kKeyRole).toString().toStdString();
}

int DrivesPage::pageOf(const QTreeWidgetItem& item) {
  return item.data(0, kPageRole).toInt();
}

void DrivesPage::showDrives(const std::vector<DriveRow>& rows) {
  const int across = list_->horizontalScrollBar()->value();
  const int down = list_->verticalScrollBar()->value();
  // Sorted once, when every row is filled in.
  list_->setSortingEnabled(false);
  std::map<std::string, std::vector<QTreeWidgetItem*>> former;
  for (int i = list_->topLevelItemCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    former[keyOf(*item)].push_back(item);
  }
  int hottest = std::numeric_limits<int>::min();
  for (const DriveRow& row : rows)
    if (row.temperature && row.temperatureReadAt.empty())
      hottest = std::max(hottest, *row.temperature);
  bool newDrive = false;
  for (const DriveRow& row : rows) {
    QTreeWidgetItem* item = nullptr;
    auto& kept = former[row.key];
    if (!kept.empty()) {
      item = kept.back();
      kept.pop_back();
    } else {
      item = new DriveItem(list_);
      newDrive = true;
    }
    fill(*item, row, hottest);
  }
  for (auto& [key, items] : former) qDeleteAll(items);
  list_->setSortingEnabled(true);
  if (newDrive) fitColumns();
  list_->horizontalScrollBar()->setValue(across);
  list_->verticalScrollBar()->setValue(down);
}

void DrivesPage::fill(QTreeWidgetItem& item, const DriveRow& row, int hottest) const {
  const QColor base = list_->palette().color(QPalette::Base);
  const bool failing = row.verdict == Verdict::Failing;
  const QColor background = failing ? failingBackground(base) : base;
  QFont bold = list_->font();
  bold.setBold(true);
  // An item kept from the last refresh loses what it said then.
  for (int column = 0; column < ColumnCount; ++column) {
    for (const int role : {int(Qt::BackgroundRole), int(Qt::ForegroundRole), int(Qt::FontRole),
                           int(Qt::DecorationRole), int(Qt::ToolTipRole)})
      item.setData(column, role, QVariant());
    if (failing) {
      item.setBackground(column, background);
      item.setFont(column, bold);
    }
  }
  for (const Column column : kFigureColumns)
    item.setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
  item.setData(0, kKeyRole, QString::fromStdString(row.key));
  item.setData(0, kPageRole, row.page);
  const auto put = [&](Column column, const QString& text, const QVariant& sortValue) {
    item.setText(column, text);
    item.setData(column, kSortRole, sortValue);
  };

  put(DeviceColumn, QString::fromStdString(row.device), row.page);
  const QString model = QString::fromStdString(row.model);
  put(ModelColumn, model, model);
  item.setToolTip(ModelColumn, platform::plainTextToolTip(model));
  put(CapacityColumn, row.sizeGb ? QStringLiteral("%1 GB").arg(*row.sizeGb, 0, 'f', 2) : QString(),
      row.sizeGb ? *row.sizeGb : kNoValue);
  put(InterfaceColumn, fromView(busName(row.bus)), fromView(busName(row.bus)));

  if (row.temperature) {
    const int celsius = *row.temperature;
    if (!row.temperatureReadAt.empty()) {
      // An earlier reading: grey, with its time, never taken for this refresh's.
      const QString time = QString::fromStdString(row.temperatureReadAt);
      put(TemperatureColumn, QStringLiteral("%1 at %2").arg(degrees(celsius), time), celsius);
      item.setForeground(TemperatureColumn,
                         list_->palette().color(QPalette::Disabled, QPalette::Text));
      item.setToolTip(TemperatureColumn,
                      QStringLiteral("Not read now: the last reading, at %1").arg(time));
    } else {
      put(TemperatureColumn, degrees(celsius), celsius);
      if (row.alarm) {
        const decode::Rgb colour = temperatureColor(celsius, row.alarm->limit);
        item.setForeground(TemperatureColumn,
                           readableOn(QColor(colour.r, colour.g, colour.b), background));
      }
      if (row.overLimit() || celsius == hottest) item.setFont(TemperatureColumn, bold);
      if (row.overLimit())
        item.setToolTip(TemperatureColumn, QStringLiteral("Above its alarm temperature of %1")
                                               .arg(degrees(row.alarm->limit.celsius)));
    }
  } else {
    put(TemperatureColumn, QString(), kNoValue);
  }
  put(LimitColumn, row.alarm ? degrees(row.alarm->limit.celsius) : QString(),
      row.alarm ? row.alarm->limit.celsius : kNoValue);

  if (row.bus == DriveBus::Atapi) {
    put(HealthColumn, QString(), kNoValue);
  } else {
    put(HealthColumn, fromView(verdictTitle(row.verdict)), gravity(row));
    if (row.verdict != Verdict::Unknown)
      item.setForeground(HealthColumn, verdictTextColor(row.verdict, background));
    if (row.verdict == Verdict::Warning || failing) item.setFont(HealthColumn, bold);
    if (row.verdict == Verdict::Good)
      item.setIcon(HealthColumn, art::icon(decode::Picture::Passed));
    if (failing) item.setIcon(HealthColumn, art::icon(decode::Picture::Failed));
    QString why = QString::fromStdString(row.healthReason);
    if (why.isEmpty() && row.verdict == Verdict::Good)
      why = QStringLiteral("Nothing the drive reports points to a fault.");
    const bool asleep = row.power == PowerState::Standby || row.power == PowerState::Sleeping;
    if (asleep && row.verdict != Verdict::Unknown)
      why = QStringLiteral("On its last reading while awake. ") + why;
    if (!why.isEmpty()) item.setToolTip(HealthColumn, platform::plainTextToolTip(why));
  }
  QString power = fromView(powerStateName(row.power));
  if (!power.isEmpty()) power[0] = power[0].toUpper();
  put(PowerColumn, power, power);
  put(HoursColumn, row.powerOnHours ? QString::number(*row.powerOnHours) : QString(),
      row.powerOnHours ? static_cast<double>(*row.powerOnHours) : kNoValue);
}

// Each column as wide as its heading and its widest text (in bold, which some cells are), with
// room for a picture and the sort mark; a column the user made wider stays so.
void DrivesPage::fitColumns() {
  QFont bold = list_->font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  const int padding = 2 * list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
  const int picture = list_->iconSize().isValid() ? list_->iconSize().width() : 16;
  for (int column = 0; column < ColumnCount; ++column) {
    int wanted = metrics.horizontalAdvance(list_->headerItem()->text(column)) + padding + 16;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list_->topLevelItem(i);
      const int icon = item->icon(column).isNull() ? 0 : picture + 6;
      wanted = std::max(wanted, metrics.horizontalAdvance(item->text(column)) + icon + padding);
    }
    const int kept = fitted_ ? list_->columnWidth(column) : 0;
    list_->setColumnWidth(column, std::max(kept, std::min(wanted, kWidestColumn)));
  }
  fitted_ = true;
}

}  // namespace korvane
