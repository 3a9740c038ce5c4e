#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <sstream>

#include "CommandLine.h"
#include "EmulatedDriver.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "TempDir.h"

namespace korvane {
namespace {

std::filesystem::path fixtures() {
  return KORVANE_FIXTURES_DIR;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ReportTest : ::testing::Test {
  test::TempDir config;
  test::TempDir out;
  smart::EmulatedDriver driver{fixtures() / "drives/one-disk"};
  test::FakeTray tray;
  std::vector<QString> messages;
  QString reportPath;
  int asks = 0;

  Services makeServices() {
    Services s;
    s.driver = &driver;
    s.tray = &tray;
    s.settingsPath = QString::fromStdString((config.path() / "Korvane.conf").string());
    s.autostartDir = QString::fromStdString((config.path() / "autostart").string());
    s.executablePath = "/usr/lib/korvane/korvane";
    s.showMessage = [this](const QString& m) { messages.push_back(m); };
    s.askReportPath = [this] {
      ++asks;
      return reportPath;
    };
    return s;
  }
};

TEST_F(ReportTest, CreateReportWritesTheGoldenFile) {
  MainWindow window(makeServices());
  const int refreshes = window.refreshCount();
  // Cancelling the save dialog writes nothing and scans nothing.
  window.createReport();
  EXPECT_EQ(asks, 1);
  EXPECT_EQ(window.refreshCount(), refreshes);

  reportPath = QString::fromStdString((out.path() / "DrivesRPT.txt").string());
  window.createReport();
  EXPECT_EQ(window.refreshCount(), refreshes + 1);
  EXPECT_EQ(readFile(out.path() / "DrivesRPT.txt"), readFile(fixtures() / "one-disk-report.txt"));
  EXPECT_FALSE(window.report().capturing);
  EXPECT_FALSE(window.report().lines);
  // Lines of refreshes outside a capture never reach a report.
  window.refresh();
  EXPECT_FALSE(window.report().lines);
  EXPECT_TRUE(messages.empty());
}

TEST_F(ReportTest, FailedSaveShowsTheErrorAndKeepsTheOldReport) {
  MainWindow window(makeServices());
  reportPath = QString::fromStdString((out.path() / "missing/DrivesRPT.txt").string());
  window.createReport();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], reportPath + ": No such file or directory");

  const auto old = out.path() / "old.txt";
  std::ofstream(old) << "earlier report\r\n";
  ::chmod(old.c_str(), 0444);
  reportPath = QString::fromStdString(old.string());
  window.createReport();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], reportPath + ": Permission denied");
  EXPECT_EQ(readFile(old), "earlier report\r\n");
  EXPECT_FALSE(window.report().capturing);
  for (const auto& entry : std::filesystem::directory_iterator(out.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".korvane-report", 0), std::string::npos);
}

struct CommandLineCase {
  QStringList args;
  std::string drives;  // fixture folder, or empty for one that does not exist
  int status;
  std::string errContains;
};

TEST(CommandLine, StatusesAndMessages) {
  test::TempDir out;
  const CommandLineCase cases[] = {
      {{"--help"}, "one-disk", 0, ""},
      {{"--version"}, "one-disk", 0, ""},
      {{"--bogus"}, "one-disk", 2, "unknown"},
      {{"--report"}, "one-disk", 2, "unknown"},
      {{"--report", "-"}, "", 1, "No such file or directory"},
      {{"--json", "-"}, "", 1, "No such file or directory"},
      {{"--report", QString::fromStdString((out.path() / "no/dir/r.txt").string())},
       "one-disk",
       1,
       "No such file or directory"},
      {{"--report", QString::fromStdString((out.path() / "r.txt").string())}, "one-disk", 0, ""},
  };
  for (const auto& c : cases) {
    smart::EmulatedDriver driver(c.drives.empty() ? out.path() / "absent"
                                                  : fixtures() / "drives" / c.drives);
    std::ostringstream o, e;
    const auto status = runCommandLine(c.args, driver, nullptr, o, e);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, c.status) << c.args.join(' ').toStdString();
    EXPECT_NE(e.str().find(c.errContains), std::string::npos) << e.str();
  }
  EXPECT_EQ(readFile(out.path() / "r.txt"), readFile(fixtures() / "one-disk-report.txt"));
  smart::EmulatedDriver driver(fixtures() / "drives/one-disk");
  std::ostringstream o, e;
  EXPECT_FALSE(runCommandLine({}, driver, nullptr, o, e));
}

TEST(CommandLine, JsonAgreesWithTheReport) {
  smart::EmulatedDriver driver(fixtures() / "drives/mixed");
  std::ostringstream report, json, err;
  ASSERT_EQ(runCommandLine({"--report", "-"}, driver, nullptr, report, err), 0);
  ASSERT_EQ(runCommandLine({"--json", "-"}, driver, nullptr, json, err), 0);
  QJsonParseError parseError;
  const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.str()), &parseError);
  ASSERT_EQ(parseError.error, QJsonParseError::NoError);
  const QJsonArray drives = doc.object()["drives"].toArray();
  ASSERT_EQ(drives.size(), 3);
  const QJsonObject disk = drives[0].toObject();
  EXPECT_EQ(disk["device"].toInt(), 0);
  EXPECT_TRUE(disk["smartEnabled"].toBool());
  EXPECT_EQ(disk["model"].toString(), "ST3500418AS");
  EXPECT_EQ(disk["temperature"].toInt(), 33);
  EXPECT_EQ(disk["sectors"].toInteger(), 976773168);
  const QJsonArray attributes = disk["attributes"].toArray();
  // Every attribute line of the report has its JSON entry.
  const std::string text = report.str();
  for (const auto& a : attributes) {
    const QJsonObject o = a.toObject();
    const std::string name = o["name"].toString().toStdString();
    EXPECT_NE(text.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(attributes.size(), 9);
  EXPECT_EQ(attributes[6].toObject()["id"].toInt(), 194);
  EXPECT_EQ(attributes[6].toObject()["raw"].toInteger(), 33);
  const QJsonObject cd = drives[1].toObject();
  EXPECT_TRUE(cd["atapi"].toBool());
  EXPECT_FALSE(cd["smartEnabled"].toBool());
  EXPECT_TRUE(cd["temperature"].isNull());
  EXPECT_EQ(cd["model"].toString(), "TSSTcorp DVD+-RW TS-H653G");
  EXPECT_FALSE(drives[2].toObject()["smartEnabled"].toBool());
  EXPECT_NE(text.find("SMART Enable Command Failed, Drive: 2.\r\n"
                      "DriverStatus: bDriverError=0x1, bIDEStatus=0x51\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace korvane
