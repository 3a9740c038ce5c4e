// A drive page drawn from its plain values (desktop::DrivePage): every part in its place and
// tone, the drive's own words never taken for the window's markup, and a page drawn again over
// the last refresh's keeping its list.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "DrivePage.h"
#include "WindowHelpers.h"

namespace korvane {
namespace {

desktop::DrivePage fullPage() {
  desktop::DrivePage page;
  page.caption = "WDC <b>WD40EFRX</b>";
  page.labels = {{0, decode::kInfoLabelLeft, "Model: WDC", decode::kBlack, false, 0}};
  page.temperature = desktop::TemperatureLabel{
      {40, decode::kInfoLabelLeft, "Temperature: 41 C", decode::kBlack, true, 0}, 41, false};
  page.health =
      desktop::HealthLine{Verdict::Warning,           "Warning",          "",
                          " \u2014 <i>8</i> sectors", "<i>8</i> sectors", decode::Heat::Warm};
  page.lines = {{"Not read at 14:20 \u2014 <b>timed out</b>", desktop::LineTone::Problem}};
  page.limit =
      desktop::LimitLine{DriveIdentity{"ata", "WDC", "WD-1"},
                         {{45, LimitSource::Options}, {45, LimitSource::Options}, {55, 60}},
                         "WDC (WD-1)",
                         "Alarm above 45 \u00B0C: the options' critical temperature",
                         true,
                         "The maker recommends at most 55 \u00B0C (limit 60 \u00B0C)",
                         55};
  page.selfTests = desktop::SelfTestLine{
      true, false, false, "The drive's own estimate: 2 min.", "", "", false, 0, "", false};
  page.rows = {{"Temperature", decode::Picture::AttributeRow, decode::Picture::None, "41"},
               {"Power-on hours", decode::Picture::AttributeRow, decode::Picture::None, "900"}};
  page.hasList = true;
  return page;
}

// `colour` as a label shows it on the window's background (setTextColor).
QColor shown(const QColor& colour) {
  QLabel probe;
  setTextColor(&probe, colour);
  return probe.palette().color(QPalette::WindowText);
}

// The page's column below the labels, top to bottom, by what each widget is.
QStringList column(QWidget& page) {
  QStringList parts;
  QLayout* layout = page.layout();
  for (int i = 0; i < layout->count(); ++i) {
    QWidget* widget = layout->itemAt(i)->widget();
    if (!widget) continue;
    if (qobject_cast<QTreeWidget*>(widget))
      parts << "list";
    else if (!widget->objectName().isEmpty())
      parts << widget->objectName();
    else
      parts << "line";
  }
  return parts;
}

TEST(DrivePageTest, EveryPartStandsInItsPlaceBelowTheLabels) {
  QTabWidget pages;
  const int tab = appendDrivePage(pages);
  QWidget& sheet = *pages.widget(tab);
  const desktop::DrivePage page = fullPage();
  const DrivePageControls controls = showPage(pages, tab, page);

  EXPECT_EQ(column(sheet),
            (QStringList{"healthLine", "line", "limitLine", "selfTestLine", "list"}));
  EXPECT_EQ(pages.tabText(tab), QString::fromStdString(page.caption));
  ASSERT_NE(controls.limitLine, nullptr);
  EXPECT_EQ(controls.limitLine->objectName(), "limitLine");
  ASSERT_NE(controls.selfTests.shortTest, nullptr);
  EXPECT_EQ(controls.selfTests.shortTest->toolTip(), "The drive's own estimate: 2 min.");
  EXPECT_EQ(controls.selfTests.extendedTest, nullptr);
  auto* list = sheet.findChild<QTreeWidget*>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->topLevelItemCount(), 2);
  EXPECT_TRUE(list->isEnabled());
  EXPECT_EQ(list->topLevelItem(1)->text(1), "900");
}

TEST(DrivePageTest, WordsFromTheDriveAreShownAsTheyAreNeverAsMarkup) {
  QTabWidget pages;
  const int tab = appendDrivePage(pages);
  QWidget& sheet = *pages.widget(tab);
  const DrivePageControls controls = showPage(pages, tab, fullPage());
  auto* health = sheet.findChild<QLabel*>("healthLine");
  ASSERT_NE(health, nullptr);
  EXPECT_EQ(health->textFormat(), Qt::RichText);
  EXPECT_EQ(health->text(), "<b>Warning</b> \u2014 &lt;i&gt;8&lt;/i&gt; sectors");
  // The limit line's own links, the rest escaped.
  EXPECT_EQ(controls.limitLine->text(),
            "Alarm above 45 \u00B0C: the options' critical temperature &nbsp;<a "
            "href=\"change\">Change\u2026</a><br>The maker recommends at most 55 \u00B0C (limit "
            "60 \u00B0C) &nbsp;<a href=\"adopt\">Use 55 \u00B0C</a>");
  int statusLines = 0;
  for (QLabel* label : sheet.findChildren<QLabel*>()) {
    if (!label->text().contains("timed out")) continue;
    ++statusLines;
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_EQ(statusLines, 1);
}

TEST(DrivePageTest, LinesTakeTheirTonesAndAnOlderReadingStaysGrey) {
  struct Case {
    desktop::LineTone tone;
    const char* name;  // the line's object name, empty for a status line
    QColor colour;
    const char* shows;
  };
  const Case cases[] = {
      {desktop::LineTone::Asleep, "asleepNotice", QColor(0, 0, 128), "a sleeping disk: navy"},
      {desktop::LineTone::NotRead, "notReadNotice", QColor(Qt::darkRed),
       "a disk not read: dark red in the list's place"},
      {desktop::LineTone::Problem, "", QColor(Qt::darkRed), "a status above the list: dark red"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    QTabWidget pages;
    const int tab = appendDrivePage(pages);
    QWidget& sheet = *pages.widget(tab);
    desktop::DrivePage page;
    page.caption = "Drive 0";
    page.lines = {{"Asleep since 14:20", c.tone}};
    page.rows = fullPage().rows;
    page.hasList = true;
    page.listGreyed = true;
    page.temperature = desktop::TemperatureLabel{
        {40, decode::kInfoLabelLeft, "Last reading, 13:05: 41 C", decode::kBlack, true, 0},
        41,
        true};
    page.limit = fullPage().limit;
    page.limit->alarm.limit = {30, LimitSource::User};  // 41 °C would be hot
    showPage(pages, tab, page);
    QLabel* line = nullptr;
    for (QLabel* label : sheet.findChildren<QLabel*>())
      if (label->text() == "Asleep since 14:20") line = label;
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->objectName(), c.name);
    EXPECT_EQ(line->palette().color(QPalette::WindowText), shown(c.colour));
    EXPECT_FALSE(sheet.findChild<QTreeWidget*>()->isEnabled());
    QLabel* temperature = nullptr;
    for (QLabel* label : sheet.findChildren<QLabel*>())
      if (label->text() == "Last reading, 13:05: 41 C") temperature = label;
    ASSERT_NE(temperature, nullptr);
    EXPECT_FALSE(temperature->isEnabled());
    EXPECT_EQ(temperature->palette().color(QPalette::WindowText), shown(Qt::gray));
  }
}

TEST(DrivePageTest, APageDrawnAgainKeepsItsListAndDropsTheRowsNotShownAgain) {
  QTabWidget pages;
  const int tab = appendDrivePage(pages);
  QWidget& sheet = *pages.widget(tab);
  showPage(pages, tab, fullPage());
  QTreeWidget* list = sheet.findChild<QTreeWidget*>();
  list->setCurrentItem(list->topLevelItem(0));

  clearForRefresh(sheet);
  desktop::DrivePage again = fullPage();
  again.rows.pop_back();
  again.selfTests.reset();
  showPage(pages, tab, again);
  dropKeptList(sheet);
  ASSERT_EQ(sheet.findChildren<QTreeWidget*>().size(), 1u);
  EXPECT_EQ(sheet.findChild<QTreeWidget*>(), list);
  EXPECT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
  EXPECT_EQ(sheet.findChild<QWidget*>("selfTestLine"), nullptr);
  EXPECT_EQ(column(sheet), (QStringList{"healthLine", "line", "limitLine", "list"}));
}

}  // namespace
}  // namespace korvane
