#include "DrivePage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "Artwork.h"
#include "TrayIcon.h"
#include "Widgets.h"
#include "WindowLayout.h"

namespace korvane {

namespace {

// Where a drive page's list (or the lines above it) starts: below the identity labels and the
// pictures, which keep their places however large the window grows. At the window's first size
// the page is 310 high and the list takes the 150 below this line.
using desktop::kListTop;
// The list never gets smaller than a few rows; everything the window gains goes to it.
constexpr int kSmallestListHeight = 64;
// Marks the list a page keeps from one refresh to the next (see clearForRefresh).
constexpr char kKeptList[] = "keptFromLastRefresh";
// How many of a list's rows this reading filled: a kept list's rows past them are left from the
// last refresh and go once the reading is on show (dropKeptList).
constexpr char kRowsInUse[] = "rowsInUse";
// The two pictures' places, as the Windows window has them too.
QRect placeOf(const desktop::PicturePlace& place) {
  return {place.left, place.top, place.width, place.height};
}
const QRect kDrivePicturePlace = placeOf(desktop::kDrivePicturePlace);
const QRect kMakerBadgePlace = placeOf(desktop::kMakerBadgePlace);

}  // namespace

// A drive page's layout: the room of the labels, the lines and the list below it, and a stretch
// at the end that takes the rest of a page without a list.
void layOutDrivePage(QWidget& page) {
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addSpacing(kListTop);  // no spacing follows a spacer
  layout->addStretch();
}

namespace {

// Below what the page already holds, above the closing stretch.
void appendToPage(QWidget& page, QWidget* widget, int stretch = 0) {
  auto* layout = static_cast<QVBoxLayout*>(page.layout());
  layout->insertWidget(layout->count() - 1, widget, stretch);
}

// Just above the page's list, or last when there is none.
void putAboveList(QWidget& page, QWidget* line) {
  auto* layout = static_cast<QVBoxLayout*>(page.layout());
  const auto lists = page.findChildren<QTreeWidget*>(Qt::FindDirectChildrenOnly);
  if (lists.isEmpty() || layout->indexOf(lists.front()) < 0)
    appendToPage(page, line);
  else
    layout->insertWidget(layout->indexOf(lists.front()), line);
}

}  // namespace

void clearForRefresh(QWidget& page) {
  delete page.layout();
  keepInfoLabels(page);
  const QObjectList children = page.children();  // a copy: deleting changes the page's list
  for (QObject* child : children) {
    if (auto* list = qobject_cast<QTreeWidget*>(child)) {
      list->setProperty(kKeptList, true);
      list->hide();
    } else if (child->isWidgetType() && !isKeptInfoLabel(*child)) {
      delete child;
    }
  }
  layOutDrivePage(page);
}

void dropKeptList(QWidget& page) {
  for (auto* list : page.findChildren<QTreeWidget*>(Qt::FindDirectChildrenOnly)) {
    if (list->property(kKeptList).toBool()) {
      delete list;
      continue;
    }
    const QVariant inUse = list->property(kRowsInUse);
    if (!inUse.isValid()) continue;
    while (list->topLevelItemCount() > inUse.toInt())
      delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
  }
  dropKeptInfoLabels(page);
}

namespace {

// A drive page whose size does not depend on what it shows: the page control is given its size by
// the window, and would otherwise lay out every page's wrapped lines (rich text) to find its own
// size hint at every refresh, a cost that grows with each drive of a big machine.
class DrivePageWidget : public QWidget {
 public:
  QSize sizeHint() const override { return {kListTop, kListTop + kSmallestListHeight}; }
  QSize minimumSizeHint() const override { return sizeHint(); }
  bool hasHeightForWidth() const override { return false; }
};

}  // namespace

int appendDrivePage(QTabWidget& pages) {
  auto* page = new DrivePageWidget;
  layOutDrivePage(*page);
  return pages.addTab(page, art::icon(decode::Picture::DriveTab), QString());
}

namespace {

// Rows from `first` on show `rows`: the items there are given the new texts and pictures in
// place, so that the list's scroll position and selection stay; items are added where the list
// has too few. Rows past them stay until dropKeptList.
void fillRows(QTreeWidget& list, int first, const std::vector<decode::ListRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int at = first + static_cast<int>(i);
    QTreeWidgetItem* item = list.topLevelItem(at);
    if (!item) {
      item = new QTreeWidgetItem;
      list.addTopLevelItem(item);
    }
    item->setText(0, QString::fromStdString(rows[i].caption));
    item->setText(1, QString::fromStdString(rows[i].value));
    item->setToolTip(1, platform::plainTextToolTip(item->text(1)));
    item->setIcon(0, rowIcon(art::icon(rows[i].image), art::icon(rows[i].stateImage)));
  }
  list.setProperty(kRowsInUse, first + static_cast<int>(rows.size()));
}

// The list a reused page kept from the last refresh, rows updated in place so that its scroll
// position and selection stay; null when the page kept none.
QTreeWidget* updateKeptList(QWidget& page, const std::vector<decode::ListRow>& rows) {
  for (auto* list : page.findChildren<QTreeWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!list->property(kKeptList).toBool()) continue;
    list->setProperty(kKeptList, false);
    list->setEnabled(true);
    fillRows(*list, 0, rows);
    return list;
  }
  return nullptr;
}

// The "Parameter" / "Values" list along the bottom of a drive page.
QTreeWidget* addRowList(QWidget& page, const std::vector<decode::ListRow>& rows) {
  if (QTreeWidget* kept = updateKeptList(page, rows)) {
    appendToPage(page, kept, 1);
    kept->show();
    return kept;
  }
  auto* list = new QTreeWidget(&page);
  list->setColumnCount(2);
  list->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Values")});
  fitNameColumn(*list, 180);
  list->setColumnWidth(1, 200);
  list->setRootIsDecorated(false);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setUniformRowHeights(true);
  list->setMinimumHeight(kSmallestListHeight);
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
  list->setProperty(kRowsInUse, list->topLevelItemCount());
  appendToPage(page, list, 1);
  return list;
}

// A line of the page's own across it, above its list: where the list would stand on a page
// without this reading's rows (a sleeping or unread disk's notice, above its last reading), or just
// above this reading's list (a status, dark red). The list gives up the line's height, so the
// labels and pictures above keep their places.
void addPageLine(QWidget& page, const desktop::PageLine& wanted) {
  auto* line = new QLabel(QString::fromStdString(wanted.text), &page);
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  switch (wanted.tone) {
    case desktop::LineTone::Asleep:
      line->setObjectName(QStringLiteral("asleepNotice"));
      line->setContentsMargins(6, 0, 6, 2);
      setTextColor(line, QColor(0, 0, 128));
      break;
    case desktop::LineTone::NotRead:
      line->setObjectName(QStringLiteral("notReadNotice"));
      line->setContentsMargins(6, 0, 6, 2);
      setTextColor(line, Qt::darkRed);
      break;
    case desktop::LineTone::Problem:
      line->setContentsMargins(8, 0, 8, 0);
      setTextColor(line, Qt::darkRed);
      break;
  }
  putAboveList(page, line);
}

}  // namespace

QLabel* addLimitLine(QWidget& page, const QString& text) {
  auto* line = new QLabel(text, &page);
  line->setObjectName(QStringLiteral("limitLine"));
  line->setTextFormat(Qt::RichText);  // the window's own text and links, never a drive's
  line->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  line->setWordWrap(true);
  line->setContentsMargins(8, 0, 8, 0);
  putAboveList(page, line);
  return line;
}

namespace {

// A shade of `colour` that reads as body text on `window` (contrast 4.5:1): darker on a light
// window, lighter on a dark one, the hue kept. The heat colours themselves are made for large
// digits and pictures.
QColor textShade(const QColor& colour, const QColor& window) {
  const QColor hsl = colour.toHsl();
  const float step = isDark(window) ? 0.02f : -0.02f;
  for (float lightness = hsl.lightnessF(); lightness > 0.0f && lightness < 1.0f;
       lightness += step) {
    const QColor shade = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness);
    if (contrastRatio(shade, window) >= 4.5) return shade.toRgb();
  }
  return isDark(window) ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace

QColor verdictTextColor(Verdict verdict, const QColor& window) {
  const decode::Heat heat = verdict == Verdict::Failing   ? decode::Heat::Hot
                            : verdict == Verdict::Warning ? decode::Heat::Warm
                                                          : decode::Heat::Cool;
  const decode::Rgb colour = decode::heatColor(heat);
  return textShade(QColor(colour.r, colour.g, colour.b), window);
}

QLabel* addHealthLine(QWidget& page, const desktop::HealthLine& health) {
  const QString text = QStringLiteral("<b>%1</b>").arg(QString::fromStdString(health.title)) +
                       QString::fromStdString(health.detail).toHtmlEscaped();
  auto* line = new QLabel(text, &page);
  line->setObjectName(QStringLiteral("healthLine"));
  line->setTextFormat(Qt::RichText);  // the window's own words; the reasons are escaped
  line->setWordWrap(true);
  line->setContentsMargins(8, 0, 8, 2);
  QPalette palette = line->palette();
  const decode::Rgb colour = decode::heatColor(health.heat);
  palette.setColor(QPalette::WindowText, textShade(QColor(colour.r, colour.g, colour.b),
                                                   palette.color(QPalette::Window)));
  line->setPalette(palette);
  line->setToolTip(platform::plainTextToolTip(QString::fromStdString(health.tooltip)));
  // First of the lines: just below the spacer that keeps the identity labels' room.
  static_cast<QVBoxLayout*>(page.layout())->insertWidget(1, line);
  return line;
}

namespace {

// The temperature label, named so that the window can colour it against the drive's own limit.
QLabel* addTemperatureLabel(QWidget& page, const decode::PlacedLabel& wanted, int celsius) {
  QLabel* label = addInfoLabel(&page, wanted);
  label->setObjectName(QStringLiteral("temperatureLabel"));
  label->setProperty("celsius", celsius);
  return label;
}

}  // namespace

namespace {

SelfTestControls addSelfTestLine(QWidget& page, const desktop::SelfTestLine& tests) {
  SelfTestControls controls;
  controls.line = new QWidget(&page);
  controls.line->setObjectName(QStringLiteral("selfTestLine"));
  auto* row = new QHBoxLayout(controls.line);
  row->setContentsMargins(8, 0, 8, 2);
  auto* title = new QLabel(QStringLiteral("Self-test:"), controls.line);
  row->addWidget(title);
  auto button = [&](const QString& text, const QString& name, const std::string& tip) {
    auto* b = new QPushButton(text, controls.line);
    b->setObjectName(name);
    b->setToolTip(QString::fromStdString(tip));
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  if (tests.running) {
    controls.progress = new QProgressBar(controls.line);
    controls.progress->setObjectName(QStringLiteral("selfTestProgress"));
    controls.progress->setRange(0, 100);
    controls.progress->setValue(tests.donePercent);
    // The drive's own words for the test; no "%" sequence of the bar's own can come from them.
    controls.progress->setFormat(QString::fromStdString(tests.progressText));
    row->addWidget(controls.progress, 1);
    if (tests.abortTest)
      controls.abortTest = button(QStringLiteral("Abort test"), QStringLiteral("abortTestButton"),
                                  "Stops the test the drive is running.");
    return controls;
  }
  if (tests.shortTest)
    controls.shortTest =
        button(QStringLiteral("Short test"), QStringLiteral("shortTestButton"), tests.shortTip);
  if (tests.extendedTest)
    controls.extendedTest = button(QStringLiteral("Extended test"),
                                   QStringLiteral("extendedTestButton"), tests.extendedTip);
  if (tests.conveyanceTest)
    controls.conveyanceTest = button(QStringLiteral("Conveyance test"),
                                     QStringLiteral("conveyanceTestButton"), tests.conveyanceTip);
  row->addStretch(1);
  return controls;
}

}  // namespace

void colourTemperature(QWidget& page, const TemperatureLimit& limit) {
  for (QLabel* label : page.findChildren<QLabel*>(QStringLiteral("temperatureLabel"))) {
    if (!label->isEnabled()) continue;  // an older reading stays grey
    const decode::Rgb colour = temperatureColor(label->property("celsius").toInt(), limit);
    setTextColor(label, QColor(colour.r, colour.g, colour.b));
  }
}

QString limitLineText(const desktop::LimitLine& line) {
  QString text = QString::fromStdString(line.text).toHtmlEscaped();
  if (line.offersChange) text += QStringLiteral(" &nbsp;<a href=\"change\">Change\u2026</a>");
  if (line.makerText.empty()) return text;
  text += QStringLiteral("<br>") + QString::fromStdString(line.makerText).toHtmlEscaped();
  if (line.adoptable)
    text += QStringLiteral(" &nbsp;<a href=\"adopt\">Use %1 \u00B0C</a>").arg(*line.adoptable);
  return text;
}

DrivePageControls showPage(QTabWidget& pages, int tabIndex, const desktop::DrivePage& page) {
  QWidget* sheet = pages.widget(tabIndex);
  if (!sheet) return {};
  pages.setTabText(tabIndex, QString::fromStdString(page.caption));
  for (const decode::PlacedLabel& label : page.labels) addInfoLabel(sheet, label);
  // The list first, so that the lines go above it and the focus passes from it to the buttons.
  if (page.hasList) {
    QTreeWidget* list = addRowList(*sheet, page.rows);
    list->setEnabled(!page.listGreyed);
  }
  if (page.temperature) {
    const desktop::TemperatureLabel& wanted = *page.temperature;
    if (wanted.old) {
      // Not today's temperature: grey, whatever the drive's limit.
      QLabel* label = addInfoLabel(sheet, wanted.label);
      setTextColor(label, Qt::gray);
      label->setEnabled(false);
    } else {
      addTemperatureLabel(*sheet, wanted.label, wanted.celsius)->setEnabled(true);
    }
  }
  for (const desktop::PageLine& line : page.lines) addPageLine(*sheet, line);
  DrivePageControls controls;
  if (page.limit) controls.limitLine = addLimitLine(*sheet, limitLineText(*page.limit));
  if (page.selfTests) {
    controls.selfTests = addSelfTestLine(*sheet, *page.selfTests);
    putAboveList(*sheet, controls.selfTests.line);
  }
  if (page.health) addHealthLine(*sheet, *page.health);
  if (page.limit) colourTemperature(*sheet, page.limit->alarm.limit);
  return controls;
}

PagePictures::PagePictures(QWidget& window)
    : window_(window), drivePicture_(new QLabel(&window)), makerBadge_(new QLabel(&window)) {
  drivePicture_->setPixmap(art::drivePicture());
  drivePicture_->setAttribute(Qt::WA_TranslucentBackground);
  drivePicture_->setGeometry(kDrivePicturePlace);
  makerBadge_->setGeometry(kMakerBadgePlace);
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
  drivePicture_->move(kDrivePicturePlace.topLeft());
  makerBadge_->setParent(&page);
  makerBadge_->move(kMakerBadgePlace.topLeft());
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
