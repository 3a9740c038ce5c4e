#include "Widgets.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QTreeWidget>
#include <algorithm>

namespace korvane {

QLabel* addInfoLabel(QWidget* page, const decode::LabelSpec& wanted) {
  QString text = QString::fromStdString(wanted.text);
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  auto* label = new QLabel(text, page);
  label->setTextFormat(Qt::PlainText);
  QFont font = page->font();
  font.setBold(wanted.bold);
  if (wanted.pointSize > 0) font.setPointSize(wanted.pointSize);
  label->setFont(font);
  setTextColor(label, QColor(wanted.color.r, wanted.color.g, wanted.color.b));
  label->move(wanted.left, wanted.top);
  label->adjustSize();
  label->show();
  return label;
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
