// The scan's reads of the drives' own logs: which disks are asked for which log, what a refusal
// and a timeout leave, and what the fixture folders with logs read as.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "Health.h"
#include "Scan.h"
#include "ScanRecording.h"
#include "Sectors.h"
#include "TempDir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using smart::EmulatedCall;

fs::path fixtures() {
  return KORVANE_FIXTURES_DIR;
}

// What the scan tells the window of each page's logs and health, in order.
struct LogsView : ScanView {
  std::vector<std::string> events;
  std::vector<DriveLogs> logs;
  int pages = 0;
  void showMessage(const std::string& text) override { events.push_back("message " + text); }
  int createPage() override { return pages++; }
  void showIdentifyData(int, const decode::IdentifyData&) override {}
  void showSmartAttributes(int, const decode::AttributeTable&, int) override {}
  void showDriveLogs(int page, const DriveLogs& l) override {
    events.push_back("logs " + std::to_string(page));
    logs.push_back(l);
  }
  void showHealth(int page, const Assessment& a) override {
    events.push_back("health " + std::to_string(page) + " " + std::string(verdictName(a.verdict)));
  }
};

// The SMART commands each device received, SMART READ LOG by its log address: "selfcheck",
// "log 06h", "log 01h".
std::vector<std::string> smartCommands(const std::vector<EmulatedCall>& calls, int device) {
  std::vector<std::string> out;
  for (const EmulatedCall& c : calls) {
    const auto& r = c.request.irDriveRegs;
    if (c.kind != EmulatedCall::Kind::Control || !c.reachedDevice ||
        c.request.bDriveNumber != device || r.bCommandReg != smart::SMART_CMD)
      continue;
    std::string s = "other";
    if (r.bFeaturesReg == smart::RETURN_SMART_STATUS) s = "selfcheck";
    if (r.bFeaturesReg == smart::SMART_READ_LOG)
      s = r.bSectorNumberReg == 0x06 ? "log 06h" : "log 01h";
    if (s != "other") out.push_back(s + (c.ok ? "" : " failed"));
  }
  return out;
}

std::vector<std::string> lines(ReportLog& log) {
  return log.lines ? *log.lines : std::vector<std::string>{};
}

// The first line at or after `from` that starts with `prefix`; the lines' end when none does.
std::size_t lineStarting(const std::vector<std::string>& lines, const std::string& prefix,
                         std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return lines.size();
}

TEST(ScanLogs, TheAtaFolderWithAFailedTestReadsAsItsReadmeSays) {
  smart::EmulatedDriver driver(fixtures() / "drives/ata-self-test-failed");
  LogsView view;
  DriveTable table;
  ReportLog log;
  log.capturing = true;
  log.lines.emplace();
  const ScanResult r = scanDrives(driver, view, table, log);
  ASSERT_EQ(r.devices.size(), 1u);
  const DeviceRecord& disk = r.devices[0];
  EXPECT_TRUE(r.complete());
  // Both logs, after the self-check.
  EXPECT_EQ(smartCommands(driver.calls(), 0),
            (std::vector<std::string>{"selfcheck", "log 06h", "log 01h"}));
  ASSERT_TRUE(disk.logs);
  const decode::SelfTestSummary& tests = disk.logs->selfTests;
  EXPECT_EQ(tests.supported,
            (std::vector<std::string>{"short", "extended", "conveyance", "abort"}));
  EXPECT_EQ(tests.shortMinutes, 2);
  EXPECT_EQ(tests.extendedMinutes, 754);
  EXPECT_EQ(tests.conveyanceMinutes, 5);
  EXPECT_EQ(tests.lastStatus, "aborted by the host");
  ASSERT_EQ(tests.entries.size(), 3u);
  EXPECT_EQ(tests.entries[0].outcome, decode::SelfTestOutcome::Aborted);
  EXPECT_EQ(tests.entries[1].failingLba, 1234567u);
  EXPECT_TRUE(tests.lastFailed) << "the host's abort does not hide the failure before it";
  ASSERT_TRUE(disk.logs->errorLog);
  EXPECT_EQ(disk.logs->errorLog->errorCount, 41);
  ASSERT_EQ(disk.logs->errorLog->errors.size(), 3u);
  EXPECT_EQ(disk.logs->errorLog->errors[0].number, 41u);
  EXPECT_EQ(disk.logs->errorLog->errors[0].lba(), 1234583u);

  // The page gets the logs before its verdict, which the failed test makes failing.
  EXPECT_EQ(view.events, (std::vector<std::string>{"logs 0", "health 0 failing"}));
  const Assessment a = assessDrive(disk);
  ASSERT_FALSE(a.reasons.empty());
  EXPECT_EQ(a.reasons.front(),
            "The last self-test failed (extended: the read element failed at LBA 1234567)");
  EXPECT_EQ(table.slot.at(0).verdict, Verdict::Failing);

  // The report: every line it had, then the self-tests and the error log after the health line.
  const auto report = lines(log);
  const std::size_t health = lineStarting(report, "Health: Failing");
  ASSERT_LT(health, report.size());
  EXPECT_EQ(report.at(health + 1), "Self-tests");
  const std::size_t errors = lineStarting(report, "Error log", health);
  ASSERT_LT(errors, report.size());
  EXPECT_EQ(report.at(errors + 1), "Errors counted by the drive: 41 errors");
  EXPECT_EQ(report.back(), "");
}

TEST(ScanLogs, TheAtaFolderWhoseLastTestPassedReadsAsItsReadmeSays) {
  smart::EmulatedDriver driver(fixtures() / "drives/ata-self-test-passed-again");
  LogsView view;
  DriveTable table;
  ReportLog log;
  const ScanResult r = scanDrives(driver, view, table, log);
  ASSERT_EQ(r.devices.size(), 1u);
  // A disk that keeps no error log is not asked for one.
  EXPECT_EQ(smartCommands(driver.calls(), 0), (std::vector<std::string>{"selfcheck", "log 06h"}));
  ASSERT_TRUE(r.devices[0].logs);
  const DriveLogs& logs = *r.devices[0].logs;
  EXPECT_EQ(logs.selfTests.supported, (std::vector<std::string>{"short", "extended", "abort"}));
  EXPECT_FALSE(logs.errorLog);
  ASSERT_EQ(logs.selfTests.entries.size(), 3u);
  EXPECT_EQ(logs.selfTests.entries[2].outcome, decode::SelfTestOutcome::Failed);
  EXPECT_FALSE(logs.selfTests.lastFailed);
  const Assessment a = assessDrive(r.devices[0]);
  EXPECT_EQ(a.verdict, Verdict::Good);
  EXPECT_EQ(a.damage.at(std::string(kSelfTestFailures)), 0u);
}

TEST(ScanLogs, TheNvmeFolderReadsAsItsReadmeSays) {
  test::TempDir none;
  smart::EmulatedDriver ata(none.path());  // no ATA device
  smart::EmulatedNvmeDriver nvme(fixtures() / "drives/nvme-self-tests");
  LogsView view;
  DriveTable table;
  ReportLog log;
  log.capturing = true;
  log.lines.emplace();
  const ScanResult r = scanDrives(ata, view, table, log, &nvme);
  ASSERT_EQ(r.nvme.size(), 2u);
  ASSERT_TRUE(r.nvme[0].logs);
  const DriveLogs& first = *r.nvme[0].logs;
  EXPECT_EQ(first.selfTests.supported, (std::vector<std::string>{"short", "extended", "abort"}));
  EXPECT_EQ(first.selfTests.extendedMinutes, 30);
  EXPECT_EQ(first.selfTests.running, (decode::SelfTestProgress{"short", 60}));
  ASSERT_EQ(first.selfTests.entries.size(), 2u);
  EXPECT_FALSE(first.selfTests.lastFailed);
  EXPECT_EQ(first.nvmeErrorEntries, 7u);
  EXPECT_EQ(assessDrive(r.nvme[0]).verdict, Verdict::Good);

  ASSERT_TRUE(r.nvme[1].logs);
  EXPECT_TRUE(r.nvme[1].logs->selfTests.lastFailed);
  const Assessment failing = assessDrive(r.nvme[1]);
  EXPECT_EQ(failing.verdict, Verdict::Failing);
  EXPECT_EQ(failing.reasons,
            std::vector<std::string>{
                "The last self-test failed (extended: one or more segments failed, segment 3)"});
  EXPECT_EQ(table.nvme.at(1).verdict, Verdict::Failing);
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(view.events,
            (std::vector<std::string>{"logs 0", "health 0 good", "logs 1", "health 1 failing"}));
  // Each section ends with its self-tests.
  const auto report = lines(log);
  const std::size_t second = lineStarting(report, "Data for NVMe Drive nvme1");
  ASSERT_LT(second, report.size());
  EXPECT_LT(lineStarting(report, "In progress: short self-test, 60% remaining"), second);
  EXPECT_LT(lineStarting(report, "The last completed self-test failed", second), report.size());

  // The controllers without OACS bit 4 are not asked for the log, and their logs carry the
  // health log's count alone.
  smart::EmulatedNvmeDriver plain(fixtures() / "drives/nvme-and-ata");
  const ScanResult p = scanDrives(ata, view, table, log, &plain);
  for (const auto& call : plain.calls())
    EXPECT_NE(call.kind, smart::EmulatedNvmeCall::Kind::SelfTestLog) << call.controller;
  ASSERT_FALSE(p.nvme.empty());
  ASSERT_TRUE(p.nvme[0].logs);
  EXPECT_TRUE(p.nvme[0].logs->selfTests.supported.empty());
  EXPECT_FALSE(p.nvme[0].logs->selfTests.logRead);
  EXPECT_TRUE(driveLogReportLines(*p.nvme[0].logs).empty()) << "nothing to say of self-tests";
}

// A disk that says it keeps logs but refuses to give them (or one of them) was read all the same:
// the log is only absent. A disk that says nothing of either log is not asked for one.
TEST(ScanLogs, ALogTheDiskRefusesIsAbsentAndTheDiskStillRead) {
  struct Case {
    const char* shows;
    std::vector<const char*> removed;  // files of the fixture disk taken away
    std::vector<std::string> commands;
    bool logRead, errorLog;
  };
  const Case cases[] = {
      {"both logs refused",
       {"self-test-log.bin", "error-log.bin"},
       {"selfcheck", "log 06h failed", "log 01h failed"},
       false,
       false},
      {"the error log refused",
       {"error-log.bin"},
       {"selfcheck", "log 06h", "log 01h failed"},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    test::TempDir dir;
    fs::copy(fixtures() / "drives/ata-self-test-failed/0", dir.path() / "0");
    for (const char* file : c.removed) fs::remove(dir.path() / "0" / file);
    smart::EmulatedDriver driver(dir.path());
    LogsView view;
    DriveTable table;
    ReportLog log;
    const ScanResult r = scanDrives(driver, view, table, log);
    ASSERT_EQ(r.devices.size(), 1u);
    EXPECT_EQ(smartCommands(driver.calls(), 0), c.commands);
    EXPECT_FALSE(r.devices[0].readFailure);
    EXPECT_TRUE(r.complete());
    ASSERT_TRUE(r.devices[0].logs);
    EXPECT_EQ(r.devices[0].logs->selfTests.logRead, c.logRead);
    EXPECT_EQ(r.devices[0].logs->errorLog.has_value(), c.errorLog);
    // What the SMART data says of the tests stays.
    EXPECT_EQ(r.devices[0].logs->selfTests.shortMinutes, 2);
  }

  {
    // IDENTIFY fails, the SMART data comes: it alone says which logs the disk keeps.
    test::TempDir unidentified;
    fs::copy(fixtures() / "drives/ata-self-test-failed/0", unidentified.path() / "0");
    fs::remove(unidentified.path() / "0" / "identify.bin");
    smart::EmulatedDriver driver(unidentified.path());
    LogsView view;
    DriveTable table;
    ReportLog log;
    const ScanResult r = scanDrives(driver, view, table, log);
    ASSERT_EQ(r.devices.size(), 1u);
    EXPECT_FALSE(r.devices[0].identify);
    EXPECT_EQ(smartCommands(driver.calls(), 0),
              (std::vector<std::string>{"selfcheck", "log 06h", "log 01h"}));
    ASSERT_TRUE(r.devices[0].logs);
    EXPECT_TRUE(r.devices[0].logs->selfTests.lastFailed);
  }

  test::TempDir dir;
  test::writeDevice(dir.path(), 0, test::smartDisk("NO LOGS", 30));
  smart::EmulatedDriver driver(dir.path());
  LogsView view;
  DriveTable table;
  ReportLog log;
  const ScanResult r = scanDrives(driver, view, table, log);
  EXPECT_EQ(smartCommands(driver.calls(), 0), std::vector<std::string>{"selfcheck"});
  EXPECT_FALSE(r.devices.at(0).logs);
  EXPECT_TRUE(view.logs.empty());
}

// The emulated drives, with SMART READ LOG of device 0 never answered: the helper gave up on it.
struct LogReadTimingOut : smart::EmulatedDriver {
  using EmulatedDriver::EmulatedDriver;
  bool timedOut = false;
  bool deviceIoControl(smart::Handle handle, std::uint32_t code, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* returned) override {
    smart::SENDCMDINPARAMS request{};
    if (in && inSize >= smart::kInParamsPassedSize)
      std::memcpy(&request, in, smart::kInParamsPassedSize);
    timedOut = code == smart::SMART_RCV_DRIVE_DATA && request.bDriveNumber == 0 &&
               request.irDriveRegs.bFeaturesReg == smart::SMART_READ_LOG;
    if (timedOut) return false;
    return EmulatedDriver::deviceIoControl(handle, code, in, inSize, out, outSize, returned);
  }
  int lastError() const override { return timedOut ? ETIMEDOUT : EmulatedDriver::lastError(); }
};

TEST(ScanLogs, ALogReadNotAnsweredInTimeEndsTheScansQuestions) {
  test::TempDir dir;
  fs::copy(fixtures() / "drives/ata-self-test-failed/0", dir.path() / "0");
  test::writeDevice(dir.path(), 1, test::smartDisk("NEVER ASKED", 31));
  LogReadTimingOut driver(dir.path());
  LogsView view;
  DriveTable table;
  ReportLog log;
  const ScanResult r = scanDrives(driver, view, table, log);
  EXPECT_TRUE(r.timedOut);
  ASSERT_EQ(r.devices.size(), 2u);
  EXPECT_EQ(r.devices[0].readFailure, (ReadFailure{"SMART READ LOG", ETIMEDOUT}));
  EXPECT_TRUE(r.devices[0].attributes) << "what was read of the disk stays";
  ASSERT_TRUE(r.devices[0].logs);
  EXPECT_FALSE(r.devices[0].logs->selfTests.logRead);
  EXPECT_FALSE(r.devices[0].logs->errorLog) << "the error log is not asked after the timeout";
  EXPECT_EQ(r.devices[1].readFailure, (ReadFailure{"", ETIMEDOUT}));
}

// An NVMe self-test log that does not come is left out, the drive still read; one that timed out
// leaves the drive not read whole, with the reason on its status line.
TEST(ScanLogs, AnNvmeSelfTestLogThatDoesNotComeIsLeftOut) {
  struct FailingSelfTestLog : smart::EmulatedNvmeDriver {
    using EmulatedNvmeDriver::EmulatedNvmeDriver;
    int error = 0;
    smart::NvmeReply selfTestLog(const std::string&) override { return {error, {}}; }
  };
  struct Case {
    const char* shows;
    int error;
    std::string status;
  } cases[] = {
      {"refused", EIO, ""},
      {"timed out", ETIMEDOUT, "The self-test log could not be read (Connection timed out)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    test::TempDir none;
    smart::EmulatedDriver ata(none.path());
    FailingSelfTestLog nvme(fixtures() / "drives/nvme-self-tests");
    nvme.error = c.error;
    LogsView view;
    DriveTable table;
    ReportLog log;
    const ScanResult r = scanDrives(ata, view, table, log, &nvme);
    ASSERT_EQ(r.nvme.size(), 2u);
    EXPECT_EQ(r.nvme[1].status, c.status);
    EXPECT_EQ(r.complete(), c.status.empty());
    ASSERT_TRUE(r.nvme[1].logs);
    EXPECT_FALSE(r.nvme[1].logs->selfTests.logRead);
    EXPECT_EQ(r.nvme[1].logs->selfTests.supported,
              (std::vector<std::string>{"short", "extended", "abort"}));
    EXPECT_EQ(assessDrive(r.nvme[1]).verdict, Verdict::Good) << "no log, no failed test";
  }
}

// The window gets the logs through the recording the reading thread makes: played back, the calls
// are the scan's own.
TEST(ScanLogs, TheRecordedScanPlaysTheLogsBack) {
  smart::EmulatedDriver driver(fixtures() / "drives/ata-self-test-failed");
  smart::EmulatedNvmeDriver nvme(fixtures() / "drives/nvme-self-tests");
  RecordedScanView recording;
  DriveTable table;
  ReportLog log;
  const ScanResult r = scanDrives(driver, recording, table, log, &nvme);
  LogsView played;
  recording.replay(played);
  EXPECT_EQ(played.events,
            (std::vector<std::string>{"logs 0", "health 0 failing", "logs 1", "health 1 good",
                                      "logs 2", "health 2 failing"}));
  ASSERT_EQ(played.logs.size(), 3u);
  EXPECT_EQ(played.logs[0].selfTests, r.devices[0].logs->selfTests);
  EXPECT_EQ(played.logs[2].selfTests, r.nvme[1].logs->selfTests);
}

}  // namespace
}  // namespace korvane
