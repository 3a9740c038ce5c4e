#include "WindowHelpers.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

double luminance(const QColor& colour) {
  const auto linear = [](double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDark(const QColor& window) {
  return window.lightnessF() < 0.5;
}

QColor readableOn(const QColor& wanted, const QColor& window) {
  if (!isDark(window) || contrastRatio(wanted, window) >= 3.0) return wanted;
  const QColor hsl = wanted.toHsl();
  // An achromatic colour (black, a grey) has no hue: it becomes a grey.
  const float hue = std::max(hsl.hslHueF(), 0.0f), saturation = hsl.hslSaturationF();
  // A grey is taken near the light text of a dark theme; a colour keeps as much of itself as it
  // can.
  const float from = saturation > 0 ? std::max(hsl.lightnessF(), 0.5f) : 0.85f;
  for (float lightness = from; lightness < 1.0f; lightness += 0.02f) {
    const QColor lighter = QColor::fromHslF(hue, saturation, lightness, wanted.alphaF());
    if (contrastRatio(lighter, window) >= 4.5) return lighter.toRgb();
  }
  return QColor(Qt::white);
}

void setTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, readableOn(color, palette.color(QPalette::Window)));
  label->setPalette(palette);
}

void makeLinksReadable() {
  QPalette palette = QGuiApplication::palette();
  const QColor window = palette.color(QPalette::Window);
  bool changed = false;
  for (QPalette::ColorRole role : {QPalette::Link, QPalette::LinkVisited}) {
    const QColor readable = readableOn(palette.color(role), window);
    if (readable == palette.color(role)) continue;
    palette.setColor(role, readable);
    changed = true;
  }
  if (changed) QGuiApplication::setPalette(palette);
}

void centerOnDesktop(QWidget& window) {
  if (const QScreen* desktop = window.screen()) {
    QRect frame = window.frameGeometry();
    frame.moveCenter(desktop->availableGeometry().center());
    window.move(frame.topLeft());
  }
}

}  // namespace korvane
