// Recording stand-ins for the services the main window is given.
#pragma once

#include <QMenu>
#include <string>
#include <vector>

#include "Alarm.h"
#include "Presentation.h"
#include "TrayIcon.h"

namespace korvane {

// The one temperature colour of a heat, as the page, the tray and the chart show it.
inline QColor heatQColor(decode::Heat heat) {
  // Only the red, green and blue parts of decode::heatColor reach the QColor, so every view that
  // calls this shows the same colour for a heat.
  const decode::Rgb rgb = decode::heatColor(heat);
  return QColor(rgb.r, rgb.g, rgb.b);
}

}  // namespace korvane

namespace korvane::test {

// Each override stores what it was given in a public field, so a test reads back what the window
// set. The text starts as "X" to show whether the window ever set it.
struct FakeTray : platform::TrayPresence {
  QIcon background;
  QString text = "X";
  QColor color;
  QString toolTip;
  QMenu* menu = nullptr;
  bool visible = false;
  // Starts true, so the window finds a system tray unless a test clears this.
  bool available = true;
  bool failingMark = false;
  std::vector<std::string> balloons;
  void setBackground(const QIcon& icon) override { background = icon; }
  void setText(const QString& t) override { text = t; }
  void setTextColor(const QColor& c) override { color = c; }
  void setFailingMark(bool failing) override { failingMark = failing; }
  void setToolTip(const QString& t) override { toolTip = t; }
  void setContextMenu(QMenu* m) override { menu = m; }
  void setVisible(bool v) override { visible = v; }
  bool isVisible() const override { return visible; }
  bool isSystemTrayAvailable() const override { return available; }
  void showBalloon(const std::string& title, const std::string& t, BalloonIcon icon,
                   int ms) override {
    // One string per balloon, as title|text|icon number|milliseconds: an icon of 3 shown for 10000
    // ms ends "|3|10000".
    balloons.push_back(title + "|" + t + "|" + std::to_string(static_cast<int>(icon)) + "|" +
                       std::to_string(ms));
  }
};

struct FakePower : PowerService {
  // Each call adds one, and nothing shuts down.
  int requests = 0;
  void shutDownComputer() override { ++requests; }
};

struct FakeSound : SoundService {
  // Paths are kept in call order, and nothing is played.
  std::vector<std::string> played;
  void playAsync(const std::string& path) override { played.push_back(path); }
};

}  // namespace korvane::test
