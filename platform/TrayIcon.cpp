#include "TrayIcon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <QTextDocument>

namespace korvane::platform {

QString plainTextToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

namespace {

// The failing mark: a red disc with a white ring and a white exclamation mark, in the top right
// corner, half the icon across. The ring sets it off from a dark panel and from the digits'
// outline alike.
void paintFailingMark(QPainter& p, int size) {
  const qreal diameter = size / 2.0;
  const QRectF disc(size - diameter, 0, diameter, diameter);
  p.setPen(QPen(Qt::white, std::max(1.0, size / 16.0)));
  p.setBrush(QColor(0xD0, 0x10, 0x10));
  p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
  const qreal stroke = std::max(1.5, size / 9.0);
  const qreal x = disc.center().x();
  p.setPen(QPen(Qt::white, stroke, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(x, disc.top() + diameter * 0.2), QPointF(x, disc.top() + diameter * 0.58));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(x, disc.top() + diameter * 0.77), stroke * 0.55, stroke * 0.55);
}

}  // namespace

QIcon paintTrayIcon(const QIcon& background, const QString& text, const QColor& color,
                    bool failingMark) {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    background.paint(&p, QRect(0, 0, size, size));
    // The text is 10 pixels high on a 16-pixel icon, and grows with the icon. The digits stand on
    // the background's light tile, their backing on a light or a dark panel, and a thin dark
    // outline sets them off from it in any of the temperature colours.
    QFont font;
    font.setFamily(QStringLiteral("sans-serif"));
    // Beside the mark the digits are a little smaller, to leave it its corner.
    font.setPixelSize(failingMark ? std::max(8, size * 9 / 16) : std::max(9, size * 10 / 16));
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text);
    if (width > size) font.setStretch(std::max(50, 100 * size / std::max(width, 1)));
    QPainterPath path;
    const QFontMetrics fitted(font);
    // Beside the mark the digits stand at the bottom left, below its lower half.
    const int x = failingMark ? 0 : std::max(0, (size - fitted.horizontalAdvance(text)) / 2);
    const int y =
        failingMark ? size - fitted.descent() : (size + fitted.ascent() - fitted.descent()) / 2;
    path.addText(x, y, font, text);
    p.setPen(QPen(QColor(0, 0, 0, 200), std::max(0.8, size / 24.0), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(color);
    p.drawPath(path);
    if (failingMark) paintFailingMark(p, size);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QtTrayIcon::QtTrayIcon() : icon_(std::make_unique<QSystemTrayIcon>()) {
  icon_->setToolTip(QStringLiteral("Korvane"));
  connect(icon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Desktops differ: some report only a single click (Trigger) for the left button.
            if ((reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) &&
                onActivated)
              onActivated();
          });
}

QtTrayIcon::~QtTrayIcon() = default;

void QtTrayIcon::setBackground(const QIcon& icon) {
  background_ = icon;
  painted_.clear();
  repaint();
}

void QtTrayIcon::setText(const QString& text) {
  text_ = text;
  repaint();
}

void QtTrayIcon::setTextColor(const QColor& color) {
  color_ = color;
  repaint();
}

void QtTrayIcon::setFailingMark(bool failing) {
  failingMark_ = failing;
  repaint();
}

void QtTrayIcon::repaint() {
  const QString key = text_ + QLatin1Char('|') + color_.name() + (failingMark_ ? "|!" : "");
  if (key == painted_) return;
  painted_ = key;
  icon_->setIcon(paintTrayIcon(background_, text_, color_, failingMark_));
}

void QtTrayIcon::setToolTip(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // The drives' models are the drives' own text: never markup.
  shown = plainTextToolTip(shown);
  if (icon_->toolTip() != shown) icon_->setToolTip(shown);
}

QString QtTrayIcon::toolTip() const {
  return icon_->toolTip();
}

void QtTrayIcon::setContextMenu(QMenu* menu) {
  icon_->setContextMenu(menu);
}
void QtTrayIcon::setVisible(bool visible) {
  icon_->setVisible(visible);
}
bool QtTrayIcon::isVisible() const {
  return icon_->isVisible();
}
bool QtTrayIcon::isSystemTrayAvailable() const {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::showBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                             int timeoutMs) {
  QSystemTrayIcon::MessageIcon kind = QSystemTrayIcon::NoIcon;
  switch (icon) {
    case BalloonIcon::None:
      break;
    case BalloonIcon::Information:
      kind = QSystemTrayIcon::Information;
      break;
    case BalloonIcon::Warning:
      kind = QSystemTrayIcon::Warning;
      break;
    case BalloonIcon::Error:
      kind = QSystemTrayIcon::Critical;
      break;
  }
  icon_->showMessage(QString::fromStdString(title), QString::fromStdString(text), kind, timeoutMs);
}

}  // namespace korvane::platform
