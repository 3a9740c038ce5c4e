#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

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

}  // namespace
}  // namespace korvane
