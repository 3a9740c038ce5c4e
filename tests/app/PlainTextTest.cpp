// A drive's model is the drive's own text: tooltips show it literally, never as markup.
#include <gtest/gtest.h>

#include <QTextDocument>

#include "EmulatedDriver.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "Sectors.h"
#include "TempDir.h"
#include "TrayIcon.h"

namespace korvane {
namespace {

// What a tooltip shows, decided as Qt's tooltip label decides it.
QString shown(const QString& toolTip) {
  if (!Qt::mightBeRichText(toolTip)) return toolTip;
  QTextDocument document;
  document.setHtml(toolTip);
  return document.toPlainText().replace(QChar::LineSeparator, u'\n');
}

TEST(PlainText, ToolTipsShowTheirTextLiterally) {
  struct Case {
    const char* what;
    QString text;
    bool keptAsIs;
  };
  const Case cases[] = {
      {"ordinary text is handed over unchanged", "WDC WD5000AAKS (500 GB), 41C", true},
      {"a comparison is no markup", "40 < 50", true},
      {"markup", "<b>X</b> (1 GB), 30C", false},
      {"markup after text on the first line", "Disk <i>fast</i>", false},
      {"an entity", "&lt;b&gt; and &amp;", false},
      {"markup with a second line", "<img src=x>\nsecond <b>line</b>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString tip = platform::plainTextToolTip(c.text);
    EXPECT_EQ(tip == c.text, c.keptAsIs) << tip.toStdString();
    EXPECT_EQ(shown(tip), c.text) << tip.toStdString();
  }
}

TEST(PlainText, TheTrayTooltipShowsAHostileModelLiterally) {
  test::TempDir drives;
  test::writeDevice(drives.path(), 0, test::smartDisk("<b>X</b>", 41));
  test::writeDevice(drives.path(), 1, test::smartDisk("PLAIN DISK", 35));
  test::TempDir config;
  smart::EmulatedDriver driver(drives.path());
  platform::QtTrayIcon tray;
  Services s;
  s.driver = &driver;
  s.tray = &tray;
  s.settingsPath = QString::fromStdString((config.path() / "Korvane.conf").string());
  s.autostartDir = QString::fromStdString((config.path() / "autostart").string());
  s.showMessage = [](const QString&) {};
  MainWindow window(s);
  const QString tip = shown(tray.toolTip());
  EXPECT_TRUE(tip.startsWith(QStringLiteral("<b>X</b>"))) << tip.toStdString();
  EXPECT_TRUE(tip.contains(QStringLiteral(", 41C\nPLAIN DISK"))) << tip.toStdString();
  EXPECT_TRUE(tip.endsWith(QStringLiteral(", 35C"))) << tip.toStdString();
}

}  // namespace
}  // namespace korvane
