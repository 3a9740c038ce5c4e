#include "Artwork.h"

#include <QPainter>

namespace korvane::art {

namespace {

QPixmap Blank(int w, int h, QColor fill) {
  QPixmap p(w, h);
  p.fill(fill);
  return p;
}

}  // namespace

QIcon ImageList1(int index) {
  switch (index) {
    case 0: case 1: case 5: case 6: case 7: case 8: case 9: case 11: case 12: case 15:
      return QIcon(Blank(16, 16, QColor::fromHsv(index * 20, 160, 220)));
    default:
      return {};
  }
}

QPixmap MakerBadge(int index) {
  if (index < 0 || index > 6) return {};
  return Blank(78, 35, Qt::white);
}

QIcon ImageList3(int index) {
  if (index < 0 || index > 3) return {};
  return QIcon(Blank(16, 16, QColor::fromHsv(index * 60, 160, 220)));
}

QIcon ImageList4(int index) {
  if (index != 1) return {};
  return QIcon(Blank(16, 16, Qt::darkGray));
}

QPixmap DrivePicture() { return Blank(110, 110, Qt::lightGray); }

QIcon AppIcon() { return ImageList1(9); }

}  // namespace korvane::art
