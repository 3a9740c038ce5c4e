// The smallest desktop program of the kind Korvane is: one window and one tray icon, doing
// nothing else. Its resident memory is the yardstick for Korvane's.
#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Minimal"));
  window.resize(425, 383);
  window.show();

  QPixmap picture(16, 16);
  picture.fill(Qt::blue);
  QSystemTrayIcon tray{QIcon(picture)};
  tray.setToolTip(QStringLiteral("Minimal"));
  tray.show();
  return app.exec();
}
