// Starting and aborting self-tests on emulated drives: every outcome, its message, and what
// reached the drive.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "NvmeSelfTest.h"
#include "SelfTestControl.h"
#include "SelfTestDrives.h"
#include "SelfTests.h"
#include "TempDir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Outcome = SelfTestStart::Outcome;
using MakeDrives = std::function<void(const fs::path&)>;

int errorOf(std::errc e) {
  return systemErrorCode(e);
}

// A self-testing disk as device 0 (sda), with marker files of `markers` in its folder.
MakeDrives disk(std::vector<std::pair<std::string, std::string>> markers = {},
                std::uint8_t offered = test::kOffersAllTests) {
  return [=](const fs::path& dir) {
    test::writeSelfTestingDisk(dir, 0, offered);
    for (const auto& [name, text] : markers) test::writeText(dir / "0" / name, text);
  };
}

constexpr const char* kNotPermitted =
    "Starting or aborting a self-test needs root or an active local session.";

TEST(SelfTestControl, AtaOutcomes) {
  using R = SelfTestRequest;
  struct Case {
    const char* shows;
    MakeDrives setup;
    R request;
    bool wake;
    std::string device;
    Outcome outcome;
    int error;
    std::string message;
    bool logged;  // the self-test log was written
  };
  const Case cases[] = {
      {"a short test starts, with the drive's own estimate", disk(), R::Short, false, "sda",
       Outcome::Started, 0, "Short self-test started on sda; the drive estimates about 2 minutes.",
       true},
      {"the extended one, with its estimate", disk(), R::Extended, false, "sda", Outcome::Started,
       0, "Extended self-test started on sda; the drive estimates about 1 hour 30 minutes.", true},
      {"a conveyance test the disk offers", disk(), R::Conveyance, false, "sda", Outcome::Started,
       0, "Conveyance self-test started on sda; the drive estimates about 5 minutes.", true},
      {"a conveyance test the disk does not offer is not sent",
       disk({}, test::kOffersShortAndExtended), R::Conveyance, false, "sda", Outcome::NotOffered, 0,
       "sda does not offer the conveyance self-test.", false},
      {"a disk without tests offers none", disk({}, test::kOffersNoTests), R::Short, false, "sda",
       Outcome::NotOffered, 0, "sda does not offer the short self-test.", false},
      {"an abort with no test running is not sent", disk(), R::Abort, false, "sda",
       Outcome::NotOffered, 0, "No self-test is running on sda.", false},
      {"not permitted: one sentence, nothing logged", disk({{"not-permitted", ""}}), R::Short,
       false, "sda", Outcome::NotPermitted, errorOf(std::errc::operation_not_permitted),
       kNotPermitted, false},
      {"a sleeping disk is not woken", disk({{"standby", ""}}), R::Short, false, "sda",
       Outcome::Asleep, 0, "sda is asleep (standby), so it was not woken for a self-test.", false},
      {"unless the user says so", disk({{"standby", ""}}), R::Short, true, "sda", Outcome::Started,
       0, "Short self-test started on sda; the drive estimates about 2 minutes.", true},
      {"a disk that does not answer is sent nothing more", disk({{"fails-with", "EIO"}}), R::Short,
       false, "sda", Outcome::Asleep, 0,
       "sda did not say whether it is asleep, so it was not woken for a self-test.", false},
      {"woken on purpose, its failure is named", disk({{"fails-with", "EIO"}}), R::Short, true,
       "sda", Outcome::Failed, errorOf(std::errc::io_error),
       "sda: SMART READ DATA failed: " + systemErrorMessage(errorOf(std::errc::io_error)), false},
      {"a drive of another name is no such drive", disk(), R::Short, false, "sdz",
       Outcome::NoSuchDrive, 0, "There is no disk named sdz.", false},
      {"an optical drive has no self-tests",
       [](const fs::path& dir) {
         test::writeDevice(dir, 0, {test::makeIdentify({}), {}, {}, true});
       },
       R::Short, false, "sda", Outcome::NotOffered, 0,
       "sda is an optical drive, which has no self-tests.", false},
      {"drives that cannot be opened", [](const fs::path& dir) { fs::remove(dir); }, R::Short,
       false, "sda", Outcome::Failed, errorOf(std::errc::no_such_file_or_directory),
       "sda: opening the disks failed: " +
           systemErrorMessage(errorOf(std::errc::no_such_file_or_directory)),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    test::TempDir scratch;
    const fs::path dir = scratch.path() / "drives";
    fs::create_directory(dir);
    c.setup(dir);
    smart::EmulatedDriver driver(dir);
    const SelfTestStart start = startAtaSelfTest(driver, c.device, c.request, c.wake);
    EXPECT_EQ(start.outcome, c.outcome);
    EXPECT_EQ(start.error, c.error);
    EXPECT_EQ(start.message, c.message);
    EXPECT_EQ(fs::exists(dir / "0" / "self-test-log.bin"), c.logged);
    EXPECT_EQ(driver.openHandles(), 0);
    // A disk left asleep received the power question and nothing else.
    if (c.outcome == Outcome::Asleep) {
      int reached = 0;
      for (const auto& call : driver.calls()) reached += call.reachedDevice ? 1 : 0;
      EXPECT_LE(reached, 1);
    }
  }
}

TEST(SelfTestControl, AnAtaTestThatRunsIsAbortedAndLogged) {
  test::TempDir dir;
  disk({{"self-test-runs", ""}})(dir.path());
  smart::EmulatedDriver driver(dir.path());
  EXPECT_EQ(startAtaSelfTest(driver, "sda", SelfTestRequest::Extended, false).outcome,
            Outcome::Started);
  const SelfTestStart abort = startAtaSelfTest(driver, "sda", SelfTestRequest::Abort, false);
  EXPECT_EQ(abort.outcome, Outcome::Started);
  EXPECT_EQ(abort.message, "The self-test running on sda was aborted.");
  const std::string log = test::readFile(dir.path() / "0" / "self-test-log.bin");
  const auto decoded = decode::decodeAtaSelfTestLog(
      std::span(reinterpret_cast<const std::uint8_t*>(log.data()), log.size()));
  ASSERT_EQ(decoded.entries.size(), 1u);
  EXPECT_EQ(decode::ataSelfTestOutcome(decoded.entries[0].status),
            decode::SelfTestOutcome::Aborted);
}

TEST(SelfTestControl, AFailedWriteOfTheDriveIsNamed) {
  test::TempDir dir;
  disk()(dir.path());
  fs::create_directory(dir.path() / "0" / "self-test-log.bin");
  smart::EmulatedDriver driver(dir.path());
  const SelfTestStart start = startAtaSelfTest(driver, "sda", SelfTestRequest::Short, false);
  EXPECT_EQ(start.outcome, Outcome::Failed);
  EXPECT_EQ(start.error, errorOf(std::errc::is_a_directory));
}

// A self-testing controller nvme0, with marker files of `markers` in its folder.
MakeDrives controller(std::vector<std::pair<std::string, std::string>> markers = {},
                      bool offered = true, std::uint16_t extendedMinutes = 30) {
  return [=](const fs::path& dir) {
    test::writeSelfTestingNvme(dir, "nvme0", offered, extendedMinutes);
    for (const auto& [name, text] : markers) test::writeText(dir / "nvme0" / name, text);
  };
}

TEST(SelfTestControl, NvmeOutcomes) {
  using R = SelfTestRequest;
  struct Case {
    const char* shows;
    MakeDrives setup;
    std::vector<R> before;  // started first, taken
    R request;
    std::string device;
    Outcome outcome;
    int error;
    std::string message;
  };
  const Case cases[] = {
      {"a short test, with the standard's bound",
       controller(),
       {},
       R::Short,
       "nvme0",
       Outcome::Started,
       0,
       "Short self-test started on nvme0; it should end within 2 minutes."},
      {"an extended test, with the controller's estimate",
       controller(),
       {},
       R::Extended,
       "nvme0",
       Outcome::Started,
       0,
       "Extended self-test started on nvme0; the drive estimates about 30 minutes."},
      {"a controller that gives no estimate",
       controller({}, true, 0),
       {},
       R::Extended,
       "nvme0",
       Outcome::Started,
       0,
       "Extended self-test started on nvme0."},
      {"NVMe has no conveyance test",
       controller(),
       {},
       R::Conveyance,
       "nvme0",
       Outcome::NotOffered,
       0,
       "nvme0: NVMe drives have no conveyance self-test."},
      {"a controller without Device Self-test",
       controller({}, false),
       {},
       R::Short,
       "nvme0",
       Outcome::NotOffered,
       0,
       "nvme0 does not offer self-tests."},
      {"not permitted",
       controller({{"not-permitted", ""}}),
       {},
       R::Short,
       "nvme0",
       Outcome::NotPermitted,
       errorOf(std::errc::operation_not_permitted),
       kNotPermitted},
      {"no such controller",
       controller(),
       {},
       R::Short,
       "nvme3",
       Outcome::NoSuchDrive,
       0,
       "There is no NVMe drive named nvme3."},
      {"an abort with no test running is not sent",
       controller(),
       {},
       R::Abort,
       "nvme0",
       Outcome::NotOffered,
       0,
       "No self-test is running on nvme0."},
      {"the running test is aborted",
       controller({{"self-test-runs", ""}}),
       {R::Extended},
       R::Abort,
       "nvme0",
       Outcome::Started,
       0,
       "The self-test running on nvme0 was aborted."},
      {"a second test while one runs is refused by the controller",
       controller({{"self-test-runs", ""}}),
       {R::Extended},
       R::Short,
       "nvme0",
       Outcome::Failed,
       errorOf(std::errc::device_or_resource_busy),
       "nvme0: Device Self-test failed: " +
           systemErrorMessage(errorOf(std::errc::device_or_resource_busy))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    test::TempDir dir;
    c.setup(dir.path());
    smart::EmulatedNvmeDriver driver(dir.path());
    for (const R request : c.before)
      ASSERT_EQ(startNvmeSelfTest(driver, "nvme0", request).outcome, Outcome::Started);
    const SelfTestStart start = startNvmeSelfTest(driver, c.device, c.request);
    EXPECT_EQ(start.outcome, c.outcome);
    EXPECT_EQ(start.error, c.error);
    EXPECT_EQ(start.message, c.message);
    // Only a start that was taken, or refused by the controller itself, reached it.
    bool sent = false;
    for (const auto& call : driver.calls())
      sent |= call.kind == smart::EmulatedNvmeCall::Kind::StartSelfTest && call.error == 0;
    EXPECT_EQ(sent, c.outcome == Outcome::Started || !c.before.empty());
  }
}

}  // namespace
}  // namespace korvane
