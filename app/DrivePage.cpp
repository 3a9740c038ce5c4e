#include "DrivePage.h"

#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "Artwork.h"
#include "TrayIcon.h"
#include "Widgets.h"

namespace korvane {

namespace {

constexpr int kAttributeListHeight = 150;
constexpr int kPageWidth = 421;  // the page inside the window's tab widget
constexpr QPoint kDrivePicturePlace{16, 40};
constexpr QPoint kMakerBadgePlace{16, 8};

}  // namespace

int appendDrivePage(QTabWidget& pages) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
  return pages.addTab(page, art::icon(decode::Picture::DriveTab), QString());
}

void showIdentity(QTabWidget& pages, int tabIndex, const decode::IdentifyData& identify) {
  QWidget* page = pages.widget(tabIndex);
  if (!page) return;
  pages.setTabText(tabIndex, QString::fromStdString(decode::identifyCaption(identify)));
  for (const decode::LabelSpec& label : decode::identifyLabels(identify)) addInfoLabel(page, label);
}

namespace {

// The "Parameter" / "Values" list along the bottom of a drive page.
QTreeWidget* addRowList(QWidget& page, const std::vector<decode::ListRow>& rows) {
  auto* list = new QTreeWidget(&page);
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
  for (const decode::ListRow& row : rows) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(row.caption));
    item->setText(1, QString::fromStdString(row.value));
    item->setToolTip(1, platform::plainTextToolTip(item->text(1)));
    item->setIcon(0, rowIcon(art::icon(row.image), art::icon(row.stateImage)));
    items.append(item);
  }
  list->addTopLevelItems(items);
  page.layout()->addWidget(list);
  return list;
}

// A line across the page just above its list, in dark red. The list gives up the line's height,
// so the two take the place the list takes on every other page and the labels and pictures above
// keep theirs.
void addStatusLine(QWidget& page, int width, QTreeWidget& list, const QString& text) {
  auto* line = new QLabel(text, &page);
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  line->setContentsMargins(8, 0, 8, 0);
  setTextColor(line, Qt::darkRed);
  auto* layout = static_cast<QVBoxLayout*>(page.layout());
  layout->insertWidget(layout->indexOf(&list), line);
  list.setFixedHeight(kAttributeListHeight - line->heightForWidth(width) - layout->spacing());
}

}  // namespace

QLabel* addLimitLine(QWidget& page, int width, const QString& text) {
  auto* line = new QLabel(text, &page);
  line->setObjectName(QStringLiteral("limitLine"));
  line->setTextFormat(Qt::RichText);  // the window's own text and links, never a drive's
  line->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  line->setWordWrap(true);
  line->setContentsMargins(8, 0, 8, 0);
  auto* layout = static_cast<QVBoxLayout*>(page.layout());
  const auto lists = page.findChildren<QTreeWidget*>(Qt::FindDirectChildrenOnly);
  if (lists.isEmpty()) {
    layout->addWidget(line);
    return line;
  }
  QTreeWidget* list = lists.front();
  layout->insertWidget(layout->indexOf(list), line);
  list->setFixedHeight(list->height() - line->heightForWidth(std::max(width, kPageWidth)) -
                       layout->spacing());
  return line;
}

namespace {

// The temperature label, named so that the window can colour it against the drive's own limit.
QLabel* addTemperatureLabel(QWidget& page, const decode::LabelSpec& spec, int celsius) {
  QLabel* label = addInfoLabel(&page, spec);
  label->setObjectName(QStringLiteral("temperatureLabel"));
  label->setProperty("celsius", celsius);
  return label;
}

}  // namespace

QLabel* showAttributes(QWidget& page, const decode::AttributeTable& table) {
  addRowList(page, decode::attributeRows(table));
  if (const auto label = decode::temperatureLabel(table))
    return addTemperatureLabel(page, *label, *table.temperature);
  return nullptr;
}

void colourTemperature(QWidget& page, const TemperatureLimit& limit) {
  for (QLabel* label : page.findChildren<QLabel*>(QStringLiteral("temperatureLabel"))) {
    if (!label->isEnabled()) continue;  // an older reading stays grey
    const decode::Rgb colour = temperatureColor(label->property("celsius").toInt(), limit);
    setTextColor(label, QColor(colour.r, colour.g, colour.b));
  }
}

namespace {

// A notice in a line above the attribute list's place and, when there is one, an older reading,
// greyed, so that it is never taken for today's. The list gives the notice its room, so that the
// notice sits where the list starts on a read disk's page, below the identity labels.
void showOldReading(QWidget& page, const QString& notice, const char* name, const QColor& colour,
                    const decode::AttributeTable* lastReading) {
  auto* line = new QLabel(notice, &page);
  line->setObjectName(QString::fromLatin1(name));
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  line->setContentsMargins(6, 0, 6, 2);
  setTextColor(line, colour);
  page.layout()->addWidget(line);
  if (!lastReading) return;
  QLabel* temperature = showAttributes(page, *lastReading);
  if (temperature) {
    setTextColor(temperature, Qt::gray);
    temperature->setEnabled(false);
  }
  const int noticeHeight =
      line->heightForWidth(std::max(page.width(), kPageWidth)) + page.layout()->spacing();
  for (QTreeWidget* list : page.findChildren<QTreeWidget*>(Qt::FindDirectChildrenOnly)) {
    list->setEnabled(false);
    list->setFixedHeight(std::max(kAttributeListHeight - noticeHeight, kAttributeListHeight / 2));
  }
}

}  // namespace

void showAsleep(QWidget& page, const QString& notice, const decode::AttributeTable* lastReading) {
  showOldReading(page, notice, "asleepNotice", QColor(0, 0, 128), lastReading);
}

void showNotRead(QWidget& page, int width, const QString& notice,
                 const decode::AttributeTable* lastReading) {
  const auto lists = page.findChildren<QTreeWidget*>(Qt::FindDirectChildrenOnly);
  if (!lists.isEmpty()) {
    addStatusLine(page, width, *lists.front(), notice);
    return;
  }
  showOldReading(page, notice, "notReadNotice", Qt::darkRed, lastReading);
}

void showNvmeDrivePage(QTabWidget& pages, int tabIndex, const decode::NvmeDrive& drive) {
  QWidget* page = pages.widget(tabIndex);
  if (!page) return;
  pages.setTabText(tabIndex, QString::fromStdString(decode::nvmeCaption(drive)));
  for (const decode::LabelSpec& label : decode::nvmeLabels(drive)) addInfoLabel(page, label);
  QTreeWidget* list = addRowList(*page, decode::nvmeHealthRows(drive));
  if (const auto label = decode::nvmeTemperatureLabel(drive))
    addTemperatureLabel(*page, *label, *drive.temperature);
  if (!drive.status.empty())
    addStatusLine(*page, pages.width(), *list, QString::fromStdString(drive.status));
}

PagePictures::PagePictures(QWidget& window)
    : window_(window), drivePicture_(new QLabel(&window)), makerBadge_(new QLabel(&window)) {
  drivePicture_->setPixmap(art::drivePicture());
  drivePicture_->setAttribute(Qt::WA_TranslucentBackground);
  drivePicture_->setGeometry(QRect(kDrivePicturePlace, QSize(110, 110)));
  makerBadge_->setGeometry(QRect(kMakerBadgePlace, QSize(78, 35)));
  makerBadge_->setCursor(Qt::PointingHandCursor);
  park();
}

void PagePictures::park() {
  for (QLabel* picture : {drivePicture_, makerBadge_}) {
    picture->setParent(&window_);
    picture->hide();
  }
}

void PagePictures::placeOn(QWidget& page) {
  drivePicture_->setParent(&page);
  drivePicture_->move(kDrivePicturePlace);
  makerBadge_->setParent(&page);
  makerBadge_->move(kMakerBadgePlace);
  for (QLabel* picture : {drivePicture_, makerBadge_}) {
    picture->show();
    picture->lower();
  }
}

void PagePictures::showMaker(const Maker* maker) {
  if (!maker) {
    makerLink_.clear();
    makerBadge_->clear();
    makerBadge_->setToolTip(QString());
    makerBadge_->hide();
    return;
  }
  makerLink_ = QString::fromUtf8(maker->site.data(), static_cast<qsizetype>(maker->site.size()));
  makerBadge_->setPixmap(art::makerBadge(maker->name));
  makerBadge_->setToolTip(makerLink_);  // where a click leads
  if (makerBadge_->parentWidget() != &window_) makerBadge_->show();
}

}  // namespace korvane
