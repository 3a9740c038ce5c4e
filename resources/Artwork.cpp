#include "Artwork.h"

#include <QConicalGradient>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <string_view>

namespace korvane::art {

namespace {

// One palette for every picture: slate outlines, brushed-metal greys and a few signal colours.
constexpr QColor kOutline{0x34, 0x3d, 0x47};
constexpr QColor kMetalLight{0xf6, 0xf7, 0xf9};
constexpr QColor kMetalMid{0xd3, 0xd8, 0xde};
constexpr QColor kMetalDark{0x9c, 0xa5, 0xaf};
constexpr QColor kGreen{0x3f, 0xb9, 0x52};
constexpr QColor kGreenDark{0x1d, 0x6b, 0x2b};
constexpr QColor kRed{0xe8, 0x45, 0x36};
constexpr QColor kRedDark{0x9a, 0x1f, 0x16};
constexpr QColor kBlue{0x2f, 0x6f, 0xd0};
constexpr QColor kBlueLight{0x7d, 0xb3, 0xf5};
constexpr QColor kBlueDark{0x1a, 0x46, 0x8c};
constexpr QColor kGreyText{0x2b, 0x35, 0x40};

using PaintFn = void (*)(QPainter&);

QPen stroke(const QColor& colour, qreal width) {
  return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QLinearGradient vertical(qreal top, qreal bottom, std::initializer_list<QGradientStop> stops) {
  QLinearGradient g(0, top, 0, bottom);
  g.setStops(QGradientStops(stops));
  return g;
}

// Paints a picture laid out on a square grid of `design` units into a transparent pixmap of
// `side` x `side` pixels.
template <typename Paint>
QPixmap render(int side, qreal design, Paint paint) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(side / design, side / design);
  paint(p);
  return pixmap;
}

// A small image laid out on a 16-unit grid, at 16 and 32 pixels so it stays sharp on screens
// with twice the pixel density.
QIcon smallIcon(PaintFn paint) {
  QIcon icon;
  icon.addPixmap(render(16, 16, paint));
  icon.addPixmap(render(32, 16, paint));
  return icon;
}

// --- Shared shapes (16-unit grid) -----------------------------------------------------------

// A hard disk seen from the front: a metal box with a lighter top face and a green activity
// light.
void driveBox(QPainter& p, const QRectF& box) {
  QPainterPath body;
  body.addRoundedRect(box, 1.5, 1.5);
  const qreal edge = box.top() + box.height() * 0.4;
  p.setPen(stroke(kOutline, 1));
  p.setBrush(vertical(box.top(), box.bottom(),
                      {{0, kMetalLight}, {0.39, kMetalMid}, {0.4, kMetalDark}, {1, kMetalMid}}));
  p.drawPath(body);
  p.setPen(stroke(QColor(255, 255, 255, 170), 1));
  p.drawLine(QPointF(box.left() + 1.5, edge + 0.5), QPointF(box.right() - 1.5, edge + 0.5));
  // Vents on the left of the front face.
  p.setPen(stroke(QColor(0x5b, 0x65, 0x70), 1));
  const qreal ventY = (edge + box.bottom()) / 2 + 0.25;
  for (qreal x = box.left() + 2; x < box.left() + 7; x += 2)
    p.drawLine(QPointF(x, ventY - 0.5), QPointF(x, ventY + 0.5));
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawEllipse(QPointF(box.right() - 2.5, ventY), 1.1, 1.1);
}

// A round blue badge with a white "i".
void infoBadge(QPainter& p, QPointF centre, qreal radius) {
  QRadialGradient fill(centre.x() - radius * 0.35, centre.y() - radius * 0.45, radius * 1.4);
  fill.setColorAt(0, kBlueLight);
  fill.setColorAt(1, kBlue);
  p.setPen(stroke(kBlueDark, 1));
  p.setBrush(fill);
  p.drawEllipse(centre, radius, radius);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  const qreal unit = radius / 6.5;
  p.drawEllipse(QPointF(centre.x(), centre.y() - 3.3 * unit), 1.2 * unit, 1.2 * unit);
  p.drawRoundedRect(
      QRectF(centre.x() - 1.05 * unit, centre.y() - 1.3 * unit, 2.1 * unit, 5.4 * unit), 0.4 * unit,
      0.4 * unit);
}

// A round push button carrying the power symbol.
void powerButton(QPainter& p, const QColor& light, const QColor& dark) {
  QRadialGradient fill(6.5, 5.5, 9);
  fill.setColorAt(0, light.lighter(135));
  fill.setColorAt(0.55, light);
  fill.setColorAt(1, dark);
  p.setPen(stroke(dark.darker(130), 1));
  p.setBrush(fill);
  p.drawEllipse(QPointF(8, 8), 7, 7);
  p.setPen(stroke(Qt::white, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(4.2, 4.6, 7.6, 7.6), 125 * 16, 290 * 16);
  p.drawLine(QPointF(8, 3.6), QPointF(8, 7.8));
}

// A mark drawn twice, wide and dark then narrow and bright, so it reads on any background.
void outlinedMark(QPainter& p, const QPainterPath& mark, const QColor& light, const QColor& dark) {
  p.setBrush(Qt::NoBrush);
  p.setPen(stroke(dark, 3.4));
  p.drawPath(mark);
  p.setPen(stroke(light, 1.8));
  p.drawPath(mark);
}

// --- icon -----------------------------------------------------------------------------

void paintDriveTab(QPainter& p) {
  driveBox(p, QRectF(1.5, 4.5, 13, 7));
}

void paintAttributeGauge(QPainter& p) {
  const QPointF c(8, 8.5);
  p.setPen(stroke(kOutline, 1));
  QRadialGradient face(6, 5, 9);
  face.setColorAt(0, Qt::white);
  face.setColorAt(1, kMetalMid);
  p.setBrush(face);
  p.drawEllipse(c, 6.5, 6.5);
  // The scale runs clockwise from green at the lower left over yellow to red at the lower right.
  QConicalGradient scale(c, -45);
  scale.setColorAt(0, kRed);
  scale.setColorAt(0.375, QColor(0xf2, 0xc1, 0x1d));
  scale.setColorAt(0.75, kGreen);
  p.setPen(QPen(QBrush(scale), 1.8, Qt::SolidLine, Qt::FlatCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(c.x() - 4.4, c.y() - 4.4, 8.8, 8.8), -45 * 16, 270 * 16);
  p.setPen(stroke(kOutline, 1.3));
  const qreal a = 50 * std::numbers::pi / 180;
  p.drawLine(c, c + QPointF(std::cos(a) * 4.3, -std::sin(a) * 4.3));
  p.setPen(Qt::NoPen);
  p.setBrush(kOutline);
  p.drawEllipse(c, 1.4, 1.4);
}

void paintVolumeInfo(QPainter& p) {
  driveBox(p, QRectF(0.5, 2.5, 13, 7));
  infoBadge(p, QPointF(11.5, 11.5), 4);
}

void paintRefresh(QPainter& p) {
  const QPointF c(8, 8.5);
  const qreal r = 5;
  // A clockwise arc from the top right round to the top left, ending in an arrow head.
  const qreal start = 60, sweep = -290;
  p.setPen(stroke(kGreenDark, 3.2));
  p.setBrush(Qt::NoBrush);
  const QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);
  p.drawArc(ring, int(start * 16), int(sweep * 16));
  p.setPen(stroke(kGreen, 1.6));
  p.drawArc(ring, int(start * 16), int(sweep * 16));
  const qreal end = (start + sweep) * std::numbers::pi / 180;
  const QPointF tip0(c.x() + r * std::cos(end), c.y() - r * std::sin(end));
  const QPointF dir(std::sin(end), std::cos(end));  // direction of clockwise travel
  const QPointF normal(-dir.y(), dir.x());
  const QPolygonF head{tip0 + dir * 3.0, tip0 - dir * 0.6 + normal * 3.2,
                       tip0 - dir * 0.6 - normal * 3.2};
  p.setPen(stroke(kGreenDark, 1));
  p.setBrush(kGreen);
  p.drawPolygon(head);
}

void paintReport(QPainter& p) {
  const QPolygonF page{{3.5, 1.5}, {10, 1.5}, {13.5, 5}, {13.5, 14.5}, {3.5, 14.5}};
  p.setPen(stroke(kOutline, 1));
  p.setBrush(vertical(1.5, 14.5, {{0, Qt::white}, {1, QColor(0xe4, 0xe9, 0xef)}}));
  p.drawPolygon(page);
  p.setBrush(kMetalMid);
  p.drawPolygon(QPolygonF{{10, 1.5}, {10, 5}, {13.5, 5}});
  p.setPen(stroke(kBlue, 1));
  for (qreal y : {7.5, 9.5, 11.5}) p.drawLine(QPointF(5.5, y), QPointF(11.5, y));
  p.drawLine(QPointF(5.5, 5.5), QPointF(8, 5.5));
  p.drawLine(QPointF(5.5, 13), QPointF(9, 13));
}

void paintExit(QPainter& p) {
  // A door standing open, and an arrow leading out of it.
  p.setPen(stroke(kOutline, 1));
  p.setBrush(vertical(1.5, 14.5, {{0, QColor(0x27, 0x30, 0x3a)}, {1, QColor(0x5a, 0x66, 0x73)}}));
  p.drawRect(QRectF(2.5, 1.5, 8, 13));
  p.setBrush(vertical(1.5, 15, {{0, QColor(0xd9, 0x9a, 0x5b)}, {1, QColor(0x9a, 0x62, 0x2f)}}));
  p.setPen(stroke(QColor(0x5c, 0x38, 0x17), 1));
  p.drawPolygon(QPolygonF{{2.5, 1.5}, {7, 3}, {7, 15.5}, {2.5, 14.5}});
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf5, 0xd7, 0x6a));
  p.drawEllipse(QPointF(6, 8.8), 0.8, 0.8);
  const QPainterPath arrow = [] {
    QPainterPath a;
    a.moveTo(8.5, 8.5);
    a.lineTo(14, 8.5);
    a.moveTo(11.8, 6);
    a.lineTo(14.3, 8.5);
    a.lineTo(11.8, 11);
    return a;
  }();
  outlinedMark(p, arrow, kRed, kRedDark);
}

// The tray background: a light, warm tile that leaves room for a temperature drawn over it.
QPixmap trayBackground(int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal radius = std::max(2.0, side * 0.18);
  const QRectF tile(0.5, 0.5, side - 1, side - 1);
  p.setPen(QPen(QColor(0xb3, 0x8f, 0x1c), 1));
  p.setBrush(vertical(0, side, {{0, QColor(0xff, 0xfd, 0xf0)}, {1, QColor(0xff, 0xef, 0xb0)}}));
  p.drawRoundedRect(tile, radius, radius);
  return pixmap;
}

QIcon trayIconBackground() {
  QIcon icon;
  for (int side : {16, 22, 24, 32, 48, 64}) icon.addPixmap(trayBackground(side));
  return icon;
}

void paintPowerOn(QPainter& p) {
  powerButton(p, kGreen, kGreenDark);
}
void paintPowerOff(QPainter& p) {
  powerButton(p, kRed, kRedDark);
}

void paintOptions(QPainter& p) {
  const QPointF c(8, 8);
  constexpr int kTeeth = 8;
  const qreal step = 2 * std::numbers::pi / kTeeth;
  QPolygonF outline;
  auto at = [&](qreal angle, qreal radius) {
    return c + QPointF(std::cos(angle) * radius, -std::sin(angle) * radius);
  };
  for (int i = 0; i < kTeeth; ++i) {
    const qreal a = i * step + step / 2;
    outline << at(a - 0.34 * step, 5.0) << at(a - 0.2 * step, 7.2) << at(a + 0.2 * step, 7.2)
            << at(a + 0.34 * step, 5.0);
  }
  QPainterPath gear;
  gear.addPolygon(outline);
  gear.closeSubpath();
  gear.addEllipse(c, 2.2, 2.2);
  gear.setFillRule(Qt::OddEvenFill);
  QRadialGradient fill(6, 5, 10);
  fill.setColorAt(0, kMetalLight);
  fill.setColorAt(1, QColor(0x84, 0x8e, 0x99));
  p.setPen(stroke(kOutline, 1));
  p.setBrush(fill);
  p.drawPath(gear);
}

// --- volumeIcon and volumeStateIcon --------------------------------------------------------------

void paintYes(QPainter& p) {
  QPainterPath check;
  check.moveTo(3, 8.5);
  check.lineTo(6.5, 12);
  check.lineTo(13, 4.5);
  outlinedMark(p, check, kGreen, kGreenDark);
}

void paintNo(QPainter& p) {
  QPainterPath cross;
  cross.moveTo(4, 4);
  cross.lineTo(12, 12);
  cross.moveTo(12, 4);
  cross.lineTo(4, 12);
  outlinedMark(p, cross, kRed, kRedDark);
}

void paintInformation(QPainter& p) {
  infoBadge(p, QPointF(8, 8), 6.5);
}

void paintNoMedium(QPainter& p) {
  // A greyed-out disc with its centre hole, struck through: nothing in the drive.
  QPainterPath disc;
  disc.addEllipse(QPointF(8, 8), 6.5, 6.5);
  disc.addEllipse(QPointF(8, 8), 1.8, 1.8);
  disc.setFillRule(Qt::OddEvenFill);
  p.setPen(stroke(QColor(0xa3, 0xab, 0xb4), 1));
  p.setBrush(QColor(0xec, 0xef, 0xf2));
  p.drawPath(disc);
  p.setPen(stroke(QColor(0x80, 0x89, 0x93), 1.6));
  p.drawLine(QPointF(3.6, 12.4), QPointF(12.4, 3.6));
}

void paintVolumeHeading(QPainter& p) {
  driveBox(p, QRectF(1.5, 4.5, 13, 7));
}

// --- Drive picture (110-unit grid) ----------------------------------------------------------

void screw(QPainter& p, QPointF c, qreal r) {
  p.setPen(stroke(QColor(0x6b, 0x75, 0x80), 0.8));
  p.setBrush(vertical(c.y() - r, c.y() + r, {{0, kMetalLight}, {1, kMetalDark}}));
  p.drawEllipse(c, r, r);
  p.drawLine(c + QPointF(-r * 0.55, 0), c + QPointF(r * 0.55, 0));
  p.drawLine(c + QPointF(0, -r * 0.55), c + QPointF(0, r * 0.55));
}

// The drive's casing: a shadow under it, brushed metal, the recess and the four cover screws.
void paintDriveCasing(QPainter& p, const QRectF& cover) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 40));
  p.drawRoundedRect(cover.translated(1.5, 1.5), 6, 6);
  QLinearGradient metal(cover.topLeft(), cover.bottomRight());
  metal.setColorAt(0, kMetalLight);
  metal.setColorAt(0.6, kMetalMid);
  metal.setColorAt(1, kMetalDark);
  p.setPen(stroke(kOutline, 1.2));
  p.setBrush(metal);
  p.drawRoundedRect(cover, 6, 6);
  // The recess that holds the platters and the head stack.
  p.setPen(stroke(QColor(0x86, 0x90, 0x9b), 0.8));
  p.setBrush(QColor(0xc4, 0xcb, 0xd2));
  p.drawRoundedRect(cover.adjusted(5, 5, -5, -5), 4, 4);
  for (QPointF c : {QPointF(24, 8), QPointF(86, 8), QPointF(24, 102), QPointF(86, 102)})
    screw(p, c, 2.6);
}

// The platter, with the sheen of a mirror-polished surface, and the spindle hub with its clamp
// screws.
void paintPlatter(QPainter& p, const QPointF& spindle) {
  QConicalGradient sheen(spindle, 30);
  sheen.setColorAt(0, QColor(0xf4, 0xf6, 0xf8));
  sheen.setColorAt(0.12, QColor(0xa9, 0xb2, 0xbc));
  sheen.setColorAt(0.25, QColor(0xe6, 0xea, 0xee));
  sheen.setColorAt(0.5, QColor(0xf4, 0xf6, 0xf8));
  sheen.setColorAt(0.62, QColor(0xa9, 0xb2, 0xbc));
  sheen.setColorAt(0.75, QColor(0xe6, 0xea, 0xee));
  sheen.setColorAt(1, QColor(0xf4, 0xf6, 0xf8));
  p.setPen(stroke(QColor(0x5f, 0x69, 0x74), 1));
  p.setBrush(sheen);
  p.drawEllipse(spindle, 33, 33);
  p.setPen(stroke(QColor(255, 255, 255, 120), 0.8));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(spindle, 30.5, 30.5);
  p.setPen(stroke(QColor(0x5f, 0x69, 0x74), 1));
  p.setBrush(vertical(spindle.y() - 9, spindle.y() + 9, {{0, kMetalLight}, {1, kMetalDark}}));
  p.drawEllipse(spindle, 9, 9);
  for (int i = 0; i < 6; ++i) {
    const qreal a = i * std::numbers::pi / 3;
    screw(p, spindle + QPointF(std::cos(a) * 5.5, std::sin(a) * 5.5), 1.3);
  }
  p.setBrush(QColor(0x5f, 0x69, 0x74));
  p.drawEllipse(spindle, 1.6, 1.6);
}

// The voice-coil magnet, the actuator arm reaching over the platter to its head, and the ribbon
// from the head stack to the connector.
void paintHeadStack(QPainter& p, const QPointF& pivot, const QPointF& head) {
  QPainterPath magnet;
  magnet.moveTo(64, 100);
  magnet.cubicTo(62, 86, 70, 74, 84, 72);
  magnet.lineTo(86, 100);
  magnet.closeSubpath();
  p.setPen(stroke(QColor(0x2a, 0x31, 0x39), 1));
  p.setBrush(vertical(72, 100, {{0, QColor(0x6a, 0x74, 0x80)}, {1, QColor(0x3b, 0x43, 0x4c)}}));
  p.drawPath(magnet);
  QPainterPath arm;
  const QPointF along = (head - pivot) / std::hypot(head.x() - pivot.x(), head.y() - pivot.y());
  const QPointF across(-along.y(), along.x());
  arm.moveTo(pivot + across * 6);
  arm.lineTo(head + across * 1.8);
  arm.lineTo(head - across * 1.8);
  arm.lineTo(pivot - across * 6);
  arm.closeSubpath();
  p.setPen(stroke(QColor(0x4c, 0x55, 0x5f), 1));
  p.setBrush(vertical(50, 92, {{0, QColor(0xe1, 0xe5, 0xea)}, {1, QColor(0x8d, 0x97, 0xa2)}}));
  p.drawPath(arm);
  p.setBrush(QColor(0x3b, 0x43, 0x4c));
  p.drawRoundedRect(QRectF(head.x() - 2.6, head.y() - 2.6, 5.2, 5.2), 1, 1);
  p.setBrush(vertical(pivot.y() - 7, pivot.y() + 7, {{0, kMetalLight}, {1, kMetalDark}}));
  p.drawEllipse(pivot, 7, 7);
  p.setBrush(QColor(0x5f, 0x69, 0x74));
  p.drawEllipse(pivot, 2.2, 2.2);
  p.setPen(stroke(QColor(0xc8, 0x8a, 0x1e), 2.2));
  p.setBrush(Qt::NoBrush);
  QPainterPath ribbon;
  ribbon.moveTo(70, 90);
  ribbon.cubicTo(52, 96, 40, 92, 34, 100);
  p.drawPath(ribbon);
}

// A 3.5-inch hard disk with its cover off, seen from above.
void paintDrive(QPainter& p) {
  paintDriveCasing(p, QRectF(18.5, 2.5, 73, 105));
  paintPlatter(p, QPointF(55, 42));
  paintHeadStack(p, QPointF(76, 86), QPointF(46, 52));
}

// --- Application picture (256-unit grid; resources/korvane.svg is the same drawing) ----------

// `pixel` is the size of one pixel in grid units: at small sizes the outlines are kept at least
// one pixel wide and the small details are left out.
void paintApp(QPainter& p, qreal pixel) {
  const bool detailed = pixel <= 8;
  // The casing.
  QLinearGradient metal(28, 12, 192, 244);
  metal.setColorAt(0, QColor(0xf4, 0xf6, 0xf8));
  metal.setColorAt(1, QColor(0xa9, 0xb2, 0xbc));
  p.setPen(stroke(kOutline, std::max(8.0, pixel)));
  p.setBrush(metal);
  p.drawRoundedRect(QRectF(28, 12, 164, 232), 20, 20);
  if (detailed) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8d, 0x96, 0xa0));
    for (QPointF c : {QPointF(50, 34), QPointF(170, 34), QPointF(50, 222), QPointF(170, 222)})
      p.drawEllipse(c, 8, 8);
  }
  // The platter and its hub.
  QRadialGradient platter(92, 80, 90);
  platter.setColorAt(0, Qt::white);
  platter.setColorAt(0.6, QColor(0xc9, 0xd0, 0xd8));
  platter.setColorAt(1, QColor(0x8e, 0x98, 0xa3));
  p.setPen(stroke(QColor(0x56, 0x60, 0x6b), std::max(5.0, pixel * 0.8)));
  p.setBrush(platter);
  p.drawEllipse(QPointF(110, 100), 70, 70);
  if (detailed) {
    p.setBrush(QColor(0xd9, 0xde, 0xe3));
    p.drawEllipse(QPointF(110, 100), 18, 18);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x56, 0x60, 0x6b));
  p.drawEllipse(QPointF(110, 100), std::max(6.0, pixel), std::max(6.0, pixel));
  // The head arm.
  p.setPen(stroke(QColor(0x56, 0x60, 0x6b), std::max(14.0, pixel * 1.2)));
  p.drawLine(QPointF(150, 204), QPointF(96, 140));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(150, 204), 16, 16);
  // The thermometer in front of the casing: tube, bulb, then the red column over both.
  p.setPen(stroke(kOutline, std::max(8.0, pixel)));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(182, 36, 36, 160), 18, 18);
  QRadialGradient bulb(190, 196, 40);
  bulb.setColorAt(0, QColor(0xff, 0x8a, 0x70));
  bulb.setColorAt(1, QColor(0xc8, 0x23, 0x1a));
  p.setBrush(bulb);
  p.drawEllipse(QPointF(200, 210), 34, 34);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xd9, 0x2e, 0x22));
  p.drawRoundedRect(QRectF(191, 96, 18, 116), 9, 9);
  if (detailed) {
    p.setPen(stroke(kOutline, 5));
    for (qreal y : {62.0, 90.0, 118.0, 146.0}) p.drawLine(QPointF(182, y), QPointF(170, y));
  }
}

// --- Drive maker badges ---------------------------------------------------------------------

// A badge `factor` times its own size: the same drawing on the same 78 x 35 grid.
QPixmap badge(std::string_view name, double factor = 1) {
  const int width = qRound(78 * factor), height = qRound(35 * factor);
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (factor != 1) p.scale(width / 78.0, height / 35.0);
  p.setPen(QPen(QColor(0xc5, 0xcc, 0xd3), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(0.5, 0.5, 77, 34), 4, 4);
  // The name in plain bold type, scaled to fill the badge inside a small margin.
  QFont font;
  font.setPixelSize(100);
  font.setBold(true);
  QPainterPath text;
  text.addText(0, 0, font, QString::fromLatin1(name.data(), qsizetype(name.size())));
  const QRectF bounds = text.boundingRect();
  const QRectF room(6, 9, 66, 17);
  const qreal scale = std::min(room.width() / bounds.width(), room.height() / bounds.height());
  p.translate(room.center());
  p.scale(scale, scale);
  p.translate(-bounds.center());
  p.setPen(Qt::NoPen);
  p.setBrush(kGreyText);
  p.drawPath(text);
  return pixmap;
}

// The pictures are painted once and kept: the refresh asks for them often. They are used from
// the user-interface thread only.
template <typename Key, typename T, typename Make>
const T& cached(std::map<Key, T, std::less<>>& cache, const Key& key, Make make) {
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, make()).first;
  return it->second;
}

// The painting of a small picture; null for the tray tile (painted by size) and for None.
PaintFn smallPicturePaint(decode::Picture picture) {
  using decode::Picture;
  PaintFn paint = nullptr;
  switch (picture) {
    case Picture::DriveTab:
      paint = paintDriveTab;
      break;
    case Picture::AttributeRow:
      paint = paintAttributeGauge;
      break;
    case Picture::Information:
      paint = paintVolumeInfo;
      break;
    case Picture::Refresh:
      paint = paintRefresh;
      break;
    case Picture::Report:
      paint = paintReport;
      break;
    case Picture::Exit:
      paint = paintExit;
      break;
    case Picture::PowerOn:
      paint = paintPowerOn;
      break;
    case Picture::PowerOff:
      paint = paintPowerOff;
      break;
    case Picture::Options:
      paint = paintOptions;
      break;
    case Picture::Passed:
      paint = paintYes;
      break;
    case Picture::Failed:
      paint = paintNo;
      break;
    case Picture::TrayBackground:
    case Picture::None:
      break;
  }
  return paint;
}

constexpr std::array<PaintFn, 4> kVolumePaint{paintYes, paintNo, paintInformation, paintNoMedium};

}  // namespace

QIcon icon(decode::Picture picture) {
  if (picture == decode::Picture::None) return {};
  const PaintFn paint = smallPicturePaint(picture);
  static auto* const cache = new std::map<int, QIcon, std::less<>>;
  return cached(*cache, static_cast<int>(picture),
                [&] { return paint ? smallIcon(paint) : trayIconBackground(); });
}

QPixmap makerBadge(std::string_view name) {
  if (name.empty()) return {};
  static auto* const cache = new std::map<std::string, QPixmap, std::less<>>;
  return cached(*cache, std::string(name), [&] { return badge(name); });
}

QIcon volumeIcon(int index) {
  if (index < 0 || index >= int(kVolumePaint.size())) return {};
  static auto* const cache = new std::map<int, QIcon, std::less<>>;
  return cached(*cache, index, [&] { return smallIcon(kVolumePaint[index]); });
}

QIcon volumeStateIcon(int index) {
  if (index != 1) return {};
  static const QIcon* const icon = new QIcon(smallIcon(paintVolumeHeading));
  return *icon;
}

QPixmap drivePicture() {
  static const QPixmap* const picture = new QPixmap(render(110, 110, paintDrive));
  return *picture;
}

QPixmap appPicture(int side) {
  if (side < 1) return {};
  static auto* const cache = new std::map<int, QPixmap, std::less<>>;
  return cached(*cache, side, [&] {
    return render(side, 256, [side](QPainter& p) { paintApp(p, 256.0 / side); });
  });
}

QIcon appIcon() {
  static const QIcon* const icon = [] {
    auto* made = new QIcon;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) made->addPixmap(appPicture(side));
    return made;
  }();
  return *icon;
}

QImage pictureImage(decode::Picture picture, int side) {
  if (side < 1 || picture == decode::Picture::None) return {};
  if (picture == decode::Picture::TrayBackground) return trayBackground(side).toImage();
  return render(side, 16, smallPicturePaint(picture)).toImage();
}

QImage volumeImage(int index, int side) {
  if (side < 1 || index < 0 || index >= int(kVolumePaint.size())) return {};
  return render(side, 16, kVolumePaint[index]).toImage();
}

QImage volumeStateImage(int index, int side) {
  if (side < 1 || index != 1) return {};
  return render(side, 16, paintVolumeHeading).toImage();
}

QImage drivePictureImage(int side) {
  if (side < 1) return {};
  return render(side, 110, paintDrive).toImage();
}

QImage makerBadgeImage(std::string_view name, double scale) {
  if (name.empty() || scale <= 0) return {};
  return badge(name, scale).toImage();
}

}  // namespace korvane::art
