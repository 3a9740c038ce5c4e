#include "Widgets.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QTreeWidget>
#include <algorithm>

namespace korvane {

namespace {

constexpr char kInfoLabel[] = "infoLabel";
constexpr char kKeptInfoLabel[] = "keptInfoLabel";

// A label the page kept at `place`, now taken; null when it kept none there.
QLabel* takeKeptLabel(QWidget& page, QPoint place) {
  for (auto* label : page.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    if (!label->property(kKeptInfoLabel).toBool() || label->pos() != place) continue;
    label->setProperty(kKeptInfoLabel, false);
    return label;
  }
  return nullptr;
}

}  // namespace

QLabel* addInfoLabel(QWidget* page, const decode::PlacedLabel& wanted) {
  QString text = QString::fromStdString(wanted.text);
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QPoint place(wanted.left, wanted.top);
  QLabel* label = takeKeptLabel(*page, place);
  if (!label) {
    label = new QLabel(page);
    label->setTextFormat(Qt::PlainText);
    label->setProperty(kInfoLabel, true);
    label->move(place);
  }
  label->setObjectName(QString());
  label->setText(text);  // the same text again lays out nothing
  QFont font = page->font();
  font.setBold(wanted.bold);
  if (wanted.pointSize > 0) font.setPointSize(wanted.pointSize);
  if (label->font() != font) label->setFont(font);
  setTextColor(label, QColor(wanted.color.r, wanted.color.g, wanted.color.b));
  label->adjustSize();
  label->show();
  return label;
}

void keepInfoLabels(QWidget& page) {
  for (auto* label : page.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    if (!label->property(kInfoLabel).toBool()) continue;
    label->setProperty(kKeptInfoLabel, true);
    label->hide();
  }
}

bool isKeptInfoLabel(const QObject& object) {
  return object.property(kKeptInfoLabel).toBool();
}

void dropKeptInfoLabels(QWidget& page) {
  for (auto* label : page.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (label->property(kKeptInfoLabel).toBool()) delete label;
}

namespace {

// A list's width in the window's first size.
constexpr int kFirstListWidth = 421;

// Gives a list's names the room they need whenever the list is resized, up to half of what the
// list gained, never below their first width.
class NameColumnFitter : public QObject {
 public:
  NameColumnFitter(QTreeWidget& list, int smallest) : QObject(&list), smallest_(smallest) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) fit(*static_cast<QTreeWidget*>(watched));
    return false;
  }
  void fit(QTreeWidget& list) const {
    const int wanted = static_cast<const QAbstractItemView&>(list).sizeHintForColumn(0) + 8;
    // Half of what the list gained over its first width (the window's first size).
    const int room = smallest_ + std::max(0, list.width() - kFirstListWidth) / 2;
    list.setColumnWidth(0, std::clamp(wanted, smallest_, room));
  }

 private:
  int smallest_;
};

}  // namespace

void fitNameColumn(QTreeWidget& list, int smallest) {
  list.setColumnWidth(0, smallest);
  list.installEventFilter(new NameColumnFitter(list, smallest));
}

QIcon rowIcon(const QIcon& smallImage, const QIcon& stateImage) {
  if (stateImage.isNull()) return smallImage;
  if (smallImage.isNull()) return stateImage;
  QPixmap both(32, 16);
  both.fill(Qt::transparent);
  QPainter p(&both);
  stateImage.paint(&p, QRect(0, 0, 16, 16));
  smallImage.paint(&p, QRect(16, 0, 16, 16));
  p.end();
  return QIcon(both);
}

}  // namespace korvane
