#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTabWidget>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "EmulatedDriver.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "TempDir.h"

namespace korvane {
namespace {

std::filesystem::path fixtures() {
  return KORVANE_FIXTURES_DIR;
}

using test::readFile;

// The emulated drives, with a driver fault that throws at the control call numbered `throwAt`.
struct ThrowingDriver : smart::EmulatedDriver {
  using EmulatedDriver::EmulatedDriver;
  int throwAt = -1;
  int controls = 0;
  bool deviceIoControl(smart::Handle handle, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* returned) override {
    if (controls++ == throwAt) throw std::runtime_error("the driver broke down");
    return EmulatedDriver::deviceIoControl(handle, code, in, inSize, out, outSize, returned);
  }
};

struct ReportTest : ::testing::Test {
  test::TempDir config;
  test::TempDir out;
  ThrowingDriver driver{fixtures() / "drives/one-disk"};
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
    s.executablePath = "/bin/true";  // an entry is written only for a program that exists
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
  // A refresh of its own writes no report.
  std::filesystem::remove(out.path() / "DrivesRPT.txt");
  window.refresh();
  EXPECT_FALSE(std::filesystem::exists(out.path() / "DrivesRPT.txt"));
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
  for (const auto& entry : std::filesystem::directory_iterator(out.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".korvane-report", 0), std::string::npos);
}

TEST_F(ReportTest, ATargetThatIsNotARegularFileIsRefusedAndANonAsciiNameIsKept) {
  MainWindow window(makeServices());
  const auto fifo = out.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // Opening the FIFO for writing would wait for a reader for ever: the save refuses it.
  reportPath = QString::fromStdString(fifo.string());
  window.createReport();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], reportPath + ": Not a regular file");
  reportPath = QString::fromStdString(out.path().string());
  window.createReport();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], reportPath + ": Is a directory");

  // The path goes to the file system in its own encoding.
  reportPath =
      QString::fromStdString(out.path().string()) + QStringLiteral("/Bericht-\u00fc\u20ac.txt");
  window.createReport();
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(readFile(out.path() / "Bericht-\xc3\xbc\xe2\x82\xac.txt"),
            readFile(fixtures() / "one-disk-report.txt"));
}

TEST_F(ReportTest, ARefreshThatThrowsStillSavesTheLinesGatheredAndShowsTheError) {
  MainWindow window(makeServices());
  reportPath = QString::fromStdString((out.path() / "DrivesRPT.txt").string());
  // Version, the power question, enable and identify went through; the attribute read throws.
  driver.controls = 0;
  driver.throwAt = 4;
  window.createReport();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "the driver broke down");
  const std::string saved = readFile(out.path() / "DrivesRPT.txt");
  const std::string golden = readFile(fixtures() / "one-disk-report.txt");
  EXPECT_EQ(saved.substr(0, 30), "SMART Version 1 Rev 1\r\nSMART E");
  EXPECT_NE(saved.find("Serial number: WD-WCAT00000001"), std::string::npos) << saved;
  EXPECT_EQ(golden.rfind(saved, 0), 0u)
      << "the lines up to the failure, as a whole report has them";
  EXPECT_LT(saved.size(), golden.size());

  // The window is not left half-way: the next refresh runs.
  driver.throwAt = -1;
  const int refreshes = window.refreshCount();
  window.refresh();
  EXPECT_EQ(window.refreshCount(), refreshes + 1);
  EXPECT_TRUE(window.pages()->updatesEnabled());
  EXPECT_EQ(window.pages()->count(), 3);
}

}  // namespace
}  // namespace korvane
