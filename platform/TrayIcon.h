// The tray presence: a short text drawn in a chosen colour over a background icon, a tooltip, a
// menu, balloons, and a double click that runs the menu's default item.
#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "Alarm.h"

class QMenu;
class QSystemTrayIcon;

namespace korvane::platform {

class TrayPresence : public BalloonService {
 public:
  virtual void setBackground(const QIcon& icon) = 0;
  virtual void setText(const QString& text) = 0;
  virtual void setTextColor(const QColor& color) = 0;
  // Whether a drive is failing: the icon then carries a mark beside the temperature.
  virtual void setFailingMark(bool failing) = 0;
  // Lines are separated by carriage returns, as the drive summary builds them.
  virtual void setToolTip(const QString& text) = 0;
  virtual void setContextMenu(QMenu* menu) = 0;
  virtual void setVisible(bool visible) = 0;
  virtual bool isVisible() const = 0;
  // Whether the desktop has a notification area to show the icon in.
  virtual bool isSystemTrayAvailable() const = 0;
  // Runs on a double click (or a single click where the desktop sends only that).
  std::function<void()> onActivated;
};

// A tooltip that shows `text` literally. Qt shows a tooltip as rich text when its first line looks
// like markup ("<b>", "&lt;"): such a text is escaped and wrapped in a paragraph, with its line
// breaks kept; any other text is returned as it is, since it already shows as plain text.
QString plainTextToolTip(const QString& text);

// Paints the tray picture: the background with the text over it, at the usual tray sizes. With
// `failingMark`, a white-ringed red disc with an exclamation mark sits in the top right corner
// and the digits make room for it below and to its left.
QIcon paintTrayIcon(const QIcon& background, const QString& text, const QColor& color,
                    bool failingMark = false);

class QtTrayIcon : public QObject, public TrayPresence {
  Q_OBJECT
 public:
  QtTrayIcon();
  ~QtTrayIcon() override;

  void setBackground(const QIcon& icon) override;
  void setText(const QString& text) override;
  void setTextColor(const QColor& color) override;
  void setFailingMark(bool failing) override;
  void setToolTip(const QString& text) override;
  // The tooltip as handed to Qt.
  QString toolTip() const;
  void setContextMenu(QMenu* menu) override;
  void setVisible(bool visible) override;
  bool isVisible() const override;
  bool isSystemTrayAvailable() const override;
  void showBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                   int timeoutMs) override;

 private:
  void repaint();

  std::unique_ptr<QSystemTrayIcon> icon_;
  QIcon background_;
  QString text_ = QStringLiteral("X");
  QColor color_ = QColor(0, 0, 128);
  bool failingMark_ = false;
  QString painted_;  // text, colour and mark of the picture on show, to skip needless repaints
};

}  // namespace korvane::platform
