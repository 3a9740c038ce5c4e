// One set of temperature colours for the drive page, the tray and the history chart, and text
// that stays readable under a dark palette.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <filesystem>

#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "Sectors.h"
#include "TempDir.h"
#include "TemperatureChart.h"
#include "WindowHelpers.h"

namespace korvane {
namespace {

std::filesystem::path fixture(const char* name) {
  return std::filesystem::path(KORVANE_FIXTURES_DIR) / "drives" / name;
}

struct ThemeColourTest : ::testing::Test {
  test::TempDir config;
  test::TempDir drives;
  test::FakeTray tray;
  test::FakePower power;
  test::FakeSound sound;

  Services makeServices(smart::SmartDriver* ata, smart::NvmeDriver* nvme = nullptr) {
    Services s;
    s.driver = ata;
    s.nvmeDriver = nvme;
    s.power = &power;
    s.sound = &sound;
    s.tray = &tray;
    s.settingsPath = QString::fromStdString((config.path() / "Quibrant/Korvane.conf").string());
    s.autostartDir = QString::fromStdString((config.path() / "autostart").string());
    s.executablePath = "/bin/true";
    s.openUrl = [](const QUrl&) {};
    s.showMessage = [](const QString&) {};
    return s;
  }

  static QLabel* temperatureLabel(QWidget* page) {
    return page->findChild<QLabel*>(QStringLiteral("temperatureLabel"));
  }
};

QColor chartColour(int celsius, const TemperatureLimit& limit) {
  TemperatureChart chart;
  chart.setAlarmLimit(limit);
  return chart.temperatureColour(celsius);
}

// A single drive: its page's label, the tray's digits and the chart give the temperature the
// same colour, judged against the drive's own limit.
TEST_F(ThemeColourTest, OneTemperatureOneColourOnThePageInTheTrayAndInTheChart) {
  struct Case {
    const char* what;
    int celsius;
    TemperatureLimit limit;
    QColor expected;
  };
  // An ATA disk judged by the options' 45 C: the fixed bands.
  for (const Case& c :
       {Case{"cool disk", 30, {45, LimitSource::Options}, heatQColor(decode::Heat::Cool)},
        Case{"warm disk", 37, {45, LimitSource::Options}, heatQColor(decode::Heat::Warm)},
        Case{"hot disk", 52, {45, LimitSource::Options}, heatQColor(decode::Heat::Hot)}}) {
    test::TempDir folder;
    test::writeDevice(folder.path(), 0, test::smartDisk("SAMSUNG HD103SJ", c.celsius));
    smart::EmulatedDriver driver(folder.path());
    MainWindow window(makeServices(&driver));
    ASSERT_EQ(window.pages()->count(), 3) << c.what;
    QLabel* label = temperatureLabel(window.pages()->widget(2));
    ASSERT_NE(label, nullptr) << c.what;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), c.expected) << c.what;
    EXPECT_EQ(tray.color, c.expected) << c.what;
    EXPECT_EQ(chartColour(c.celsius, c.limit), c.expected) << c.what;
  }

  // An NVMe drive at 36 C with its own limit of 82 C: cool everywhere, although 36 C is in the
  // disks' warm band (the page once said magenta where the tray said blue).
  const auto nvmeOnly = drives.path() / "nvme0";
  std::filesystem::copy(fixture("nvme-and-ata") / "nvme0", nvmeOnly);
  smart::EmulatedDriver none(drives.path());
  smart::EmulatedNvmeDriver nvme(drives.path());
  MainWindow window(makeServices(&none, &nvme));
  ASSERT_EQ(window.pages()->count(), 3);
  QLabel* label = temperatureLabel(window.pages()->widget(2));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Current Drive Temp: 36 C");
  const QColor cool = heatQColor(decode::Heat::Cool);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), cool);
  EXPECT_EQ(tray.color, cool);
  EXPECT_EQ(chartColour(36, {82, LimitSource::Drive}), cool);
  EXPECT_EQ(chartColour(67, {82, LimitSource::Drive}), heatQColor(decode::Heat::Warm));
  EXPECT_EQ(chartColour(82, {82, LimitSource::Drive}), heatQColor(decode::Heat::Hot));
}

// The dark palette many desktops give Fusion.
QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(53, 53, 53));
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Base, QColor(42, 42, 42));
  p.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::Button, QColor(53, 53, 53));
  p.setColor(QPalette::ButtonText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(53, 53, 53));
  p.setColor(QPalette::ToolTipText, Qt::white);
  p.setColor(QPalette::Highlight, QColor(42, 130, 218));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
  return p;  // the links keep the light palette's blue, as some themes leave them
}

// Every label of every drive page, the site link and the pages' links stand out from the window.
void expectReadable(MainWindow& window, const char* theme) {
  const auto check = [&](QLabel* label, const QColor& window) {
    const QColor text = label->palette().color(
        label->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    const double least = label->objectName() == "temperatureLabel" ? 3.0 : 4.5;
    EXPECT_GE(contrastRatio(text, window), least)
        << theme << ": \"" << label->text().toStdString() << "\" in " << text.name().toStdString()
        << " on " << window.name().toStdString();
    // Rich text takes its links' colour from the application's palette.
    if (label->textFormat() == Qt::RichText) {
      EXPECT_GE(contrastRatio(QApplication::palette().color(QPalette::Link), window), 3.0)
          << theme << ": the links of \"" << label->text().toStdString() << "\"";
    }
  };
  for (int i = window.firstDrivePage(); i < window.pages()->count(); ++i) {
    QWidget* page = window.pages()->widget(i);
    const QColor background = page->palette().color(QPalette::Window);
    const auto labels = page->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_GE(labels.size(), 4) << theme << " page " << i;
    for (QLabel* label : labels)
      if (!label->text().isEmpty()) check(label, background);
  }
  bool siteLink = false;
  for (QLabel* label : window.findChildren<QLabel*>())
    if (label->text().startsWith("Visit")) {
      siteLink = true;
      check(label, label->parentWidget()->palette().color(QPalette::Window));
    }
  EXPECT_TRUE(siteLink) << theme;
}

TEST_F(ThemeColourTest, TextIsReadableUnderADarkPaletteAndKeepsItsColoursUnderALightOne) {
  const QPalette before = QApplication::palette();
  QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
  ASSERT_NE(fusion, nullptr);
  QApplication::setStyle(fusion);
  const auto folder = fixture("nvme-and-ata");
  smart::EmulatedDriver ata(folder);
  smart::EmulatedNvmeDriver nvme(folder);
  {
    QApplication::setPalette(fusion->standardPalette());
    MainWindow window(makeServices(&ata, &nvme));
    expectReadable(window, "light");
    // On a light window the program's own colours stay: the model in navy.
    QWidget* page = window.pages()->widget(2);
    bool navy = false;
    for (QLabel* label : page->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
      navy |= label->palette().color(QPalette::WindowText) == QColor(0, 0, 128);
    EXPECT_TRUE(navy);
  }
  {
    QApplication::setPalette(darkPalette());
    MainWindow window(makeServices(&ata, &nvme));
    expectReadable(window, "dark");
    // The temperature keeps the one colour the tray and the chart give it.
    QLabel* label = temperatureLabel(window.pages()->widget(2));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), heatQColor(decode::Heat::Warm));
  }
  QApplication::setPalette(before);
}

TEST(ReadableColours, KeptOnLightWindowsLightenedOnDarkOnes) {
  const QColor light(239, 239, 239), dark(53, 53, 53);
  for (QColor c : {QColor(0, 0, 128), QColor(Qt::black), QColor(Qt::blue), QColor(Qt::darkRed),
                   QColor(176, 0, 0), QColor(0, 128, 0)}) {
    EXPECT_EQ(readableOn(c, light), c) << c.name().toStdString();
    const QColor readable = readableOn(c, dark);
    EXPECT_GE(contrastRatio(readable, dark), 4.5) << c.name().toStdString();
    if (c.hslSaturation() > 0) {
      EXPECT_NEAR(readable.hslHue(), c.hslHue(), 2) << c.name().toStdString();
    }
  }
  // A colour that already stands out is kept, on either window.
  for (decode::Heat heat : {decode::Heat::Cool, decode::Heat::Warm, decode::Heat::Hot}) {
    EXPECT_EQ(readableOn(heatQColor(heat), dark), heatQColor(heat));
    EXPECT_GE(contrastRatio(heatQColor(heat), dark), 3.0);
    EXPECT_GE(contrastRatio(heatQColor(heat), light), 3.0);
    EXPECT_GE(contrastRatio(heatQColor(heat), Qt::white), 3.0);
  }
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
}

}  // namespace
}  // namespace korvane
