#include "Widgets.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>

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
