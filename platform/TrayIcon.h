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
  virtual void SetBackground(const QIcon& icon) = 0;
  virtual void SetText(const QString& text) = 0;
  virtual void SetTextColor(const QColor& color) = 0;
  // Lines are separated by carriage returns, as the drive summary builds them.
  virtual void SetToolTip(const QString& text) = 0;
  virtual void SetContextMenu(QMenu* menu) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool IsVisible() const = 0;
  // Whether the desktop has a notification area to show the icon in.
  virtual bool IsSystemTrayAvailable() const = 0;
  // Runs on a double click (or a single click where the desktop sends only that).
  std::function<void()> onActivated;
};

// Paints the tray picture: the background with the text over it, at the usual tray sizes.
QIcon PaintTrayIcon(const QIcon& background, const QString& text, const QColor& color);

class QtTrayIcon : public QObject, public TrayPresence {
  Q_OBJECT
 public:
  QtTrayIcon();
  ~QtTrayIcon() override;

  void SetBackground(const QIcon& icon) override;
  void SetText(const QString& text) override;
  void SetTextColor(const QColor& color) override;
  void SetToolTip(const QString& text) override;
  void SetContextMenu(QMenu* menu) override;
  void SetVisible(bool visible) override;
  bool IsVisible() const override;
  bool IsSystemTrayAvailable() const override;
  void ShowBalloon(const std::string& title, const std::string& text, int iconKind,
                   int timeoutMs) override;

 private:
  void Repaint();

  std::unique_ptr<QSystemTrayIcon> icon_;
  QIcon background_;
  QString text_ = QStringLiteral("X");
  QColor color_ = QColor(0, 0, 128);
  QString painted_;  // text and colour of the picture on show, to skip needless repaints
};

}  // namespace korvane::platform
