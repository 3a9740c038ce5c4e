// Emulated drives that run self-tests: what a start or an abort does to a disk's or controller's
// files, read back through the same commands and decoders the scan uses.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "EmulatedSelfTest.h"
#include "NvmeSelfTest.h"
#include "SelfTestDrives.h"
#include "SelfTests.h"
#include "TempDir.h"

namespace korvane::smart {
namespace {

namespace fs = std::filesystem;
using Markers = std::vector<std::pair<std::string, std::string>>;  // file name, its text

int errorOf(std::errc e) {
  return systemErrorCode(e);
}

std::vector<std::uint8_t> bytesOf(const fs::path& file) {
  const std::string text = test::readFile(file);
  return {text.begin(), text.end()};
}

// What an ATA log entry shows: the subcommand, the status byte and the failing block.
struct Logged {
  std::uint8_t subcommand;
  std::uint8_t status;
  std::optional<std::uint32_t> failingLba;
  friend bool operator==(const Logged&, const Logged&) = default;
};

TEST(EmulatedSelfTest, AnAtaDiskRunsItsTestsInItsFiles) {
  using T = AtaSelfTest;
  struct Case {
    const char* shows;
    std::uint8_t offered;
    Markers markers;
    std::vector<T> commands;
    int lastError;  // 0: the last command was taken
    std::uint8_t executionStatus;
    std::vector<Logged> log;  // newest first
  };
  const Case cases[] = {
      {"a test ends at once, logged as passed",
       test::kOffersAllTests,
       {},
       {T::Short},
       0,
       0x00,
       {{0x01, 0x00, {}}}},
      {"two tests are logged newest first",
       test::kOffersAllTests,
       {},
       {T::Short, T::Extended},
       0,
       0x00,
       {{0x02, 0x00, {}}, {0x01, 0x00, {}}}},
      {"a test not offered is aborted by the disk",
       test::kOffersShortAndExtended,
       {},
       {T::Conveyance},
       errorOf(std::errc::io_error),
       0x00,
       {}},
      {"a disk offering no tests aborts the abort too",
       test::kOffersNoTests,
       {},
       {T::Abort},
       errorOf(std::errc::io_error),
       0x00,
       {}},
      {"a running test says 90% remaining and is not logged yet",
       test::kOffersAllTests,
       {{"self-test-runs", ""}},
       {T::Extended},
       0,
       0xF9,
       {}},
      {"the abort logs it as aborted by the host",
       test::kOffersAllTests,
       {{"self-test-runs", ""}},
       {T::Extended, T::Abort},
       0,
       0x10,
       {{0x02, 0x19, {}}}},
      {"a new start ends the running test as aborted and runs",
       test::kOffersAllTests,
       {{"self-test-runs", ""}},
       {T::Conveyance, T::Short},
       0,
       0xF9,
       {{0x03, 0x19, {}}}},
      {"an abort with no test running is taken and changes nothing",
       test::kOffersAllTests,
       {},
       {T::Abort},
       0,
       0x00,
       {}},
      {"a failing test logs a read failure at the block named",
       test::kOffersAllTests,
       {{"self-test-fails", "123456\n"}},
       {T::Short},
       0,
       0x79,
       {{0x01, 0x79, 123456u}}},
      {"a block past 28 bits is not named",
       test::kOffersAllTests,
       {{"self-test-fails", "268435456"}},
       {T::Short},
       0,
       0x79,
       {{0x01, 0x79, {}}}},
      {"asleep, the disk takes the command as a disk does",
       test::kOffersAllTests,
       {{"standby", ""}},
       {T::Short},
       0,
       0x00,
       {{0x01, 0x00, {}}}},
      {"not permitted: refused before the disk",
       test::kOffersAllTests,
       {{"not-permitted", ""}},
       {T::Short},
       errorOf(std::errc::operation_not_permitted),
       0x00,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    test::TempDir dir;
    test::writeSelfTestingDisk(dir.path(), 0, c.offered);
    for (const auto& [name, text] : c.markers) test::writeText(dir.path() / "0" / name, text);
    const auto smartBefore = bytesOf(dir.path() / "0" / "smart.bin");

    EmulatedDriver driver(dir.path());
    const Handle h = openSmartDevice(driver, 0, kGenericRead | kGenericWrite);
    bool ok = true;
    for (const T command : c.commands) {
      OutHeader status{};
      ok = executeSelfTest(driver, h, 0, command, status);
    }
    EXPECT_EQ(ok ? 0 : driver.lastError(), c.lastError);
    if (c.lastError == errorOf(std::errc::operation_not_permitted)) {
      EXPECT_FALSE(driver.calls().back().reachedDevice);
    }

    std::array<std::uint8_t, kOutBufferSize> smartData{};
    ASSERT_TRUE(readSmartAttributes(driver, h, SENDCMDINPARAMS{}, smartData, 0));
    const auto sector = std::span(smartData).subspan(kOutHeaderSize);
    const auto capabilities = decode::decodeSelfTestCapabilities(sector);
    EXPECT_EQ(sector[363], c.executionStatus);
    EXPECT_TRUE(capabilities.checksumValid);
    if (c.lastError != 0) {
      EXPECT_EQ(bytesOf(dir.path() / "0" / "smart.bin"), smartBefore);
    }

    std::array<std::uint8_t, kOutBufferSize> logData{};
    std::uint32_t returned = 0;
    const bool hasLog = readSmartLog(driver, h, 0, SmartLog::SelfTest, logData, returned);
    EXPECT_EQ(hasLog, !c.log.empty());
    if (hasLog) {
      const auto log = decode::decodeAtaSelfTestLog(std::span(logData).subspan(kOutHeaderSize));
      ASSERT_EQ(log.integrity, decode::LogIntegrity::Good);
      EXPECT_EQ(log.revision, 1);
      std::vector<Logged> logged;
      for (const auto& e : log.entries) {
        logged.push_back({e.subcommand,
                          static_cast<std::uint8_t>(e.status << 4 | e.remainingTenths),
                          e.failingLba});
        EXPECT_EQ(e.lifetimeHours, 10000);  // attribute 9 of the disk
      }
      EXPECT_EQ(logged, c.log);
    }
    driver.closeHandle(h);
  }
}

TEST(EmulatedSelfTest, TheLogIndexGoesRoundTheTwentyOneDescriptors) {
  struct Case {
    const char* shows;
    std::uint8_t indexBefore;
    std::uint8_t indexAfter;
  };
  const Case cases[] = {
      {"an empty log starts at descriptor 1", 0, 1},
      {"the next descriptor follows the newest", 5, 6},
      {"after descriptor 21 comes descriptor 1", 21, 1},
      {"an index naming no descriptor starts again at 1", 40, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    std::vector<std::uint8_t> sector(512, 0);
    sector[0] = 1;
    for (std::size_t d = 0; d < 21; ++d) sector[2 + 24 * d] = 0x02;  // every descriptor used
    sector[508] = c.indexBefore;
    emulated::logAtaSelfTest(sector, 0x01, 0x00, 77, std::nullopt);
    EXPECT_EQ(sector[508], c.indexAfter);
    const std::size_t at = 2 + 24 * static_cast<std::size_t>(c.indexAfter - 1);
    EXPECT_EQ(sector[at], 0x01);
    EXPECT_EQ(sector[at + 2], 77);
    EXPECT_TRUE(decode::sectorChecksumValid(sector));
  }
}

TEST(EmulatedSelfTest, AFileThatCannotBeReplacedFailsTheCommandWithItsError) {
  test::TempDir dir;
  test::writeSelfTestingDisk(dir.path(), 0);
  fs::create_directory(dir.path() / "0" / "self-test-log.bin");
  EmulatedDriver driver(dir.path());
  const Handle h = openSmartDevice(driver, 0, kGenericRead | kGenericWrite);
  OutHeader status{};
  EXPECT_FALSE(executeSelfTest(driver, h, 0, AtaSelfTest::Short, status));
  EXPECT_EQ(driver.lastError(), errorOf(std::errc::is_a_directory));
  driver.closeHandle(h);
}

// What an NVMe result shows: its test code, result, failing segment and block.
struct NvmeLogged {
  std::uint8_t code;
  std::uint8_t result;
  std::optional<std::uint64_t> failingLba;
  friend bool operator==(const NvmeLogged&, const NvmeLogged&) = default;
};

TEST(EmulatedSelfTest, AnNvmeControllerRunsItsTestsInItsFiles) {
  using T = NvmeSelfTest;
  struct Case {
    const char* shows;
    bool offered;
    Markers markers;
    std::vector<T> commands;
    int lastError;
    std::uint8_t currentOperation, completion;
    std::vector<NvmeLogged> log;  // newest first
  };
  const Case cases[] = {
      {"a test ends at once, logged as passed", true, {}, {T::Short}, 0, 0, 0, {{1, 0, {}}}},
      {"two tests are logged newest first",
       true,
       {},
       {T::Short, T::Extended},
       0,
       0,
       0,
       {{2, 0, {}}, {1, 0, {}}}},
      {"a controller without Device Self-test refuses it",
       false,
       {},
       {T::Short},
       errorOf(std::errc::io_error),
       0,
       0,
       {}},
      {"a running test is the current operation, 10% done",
       true,
       {{"self-test-runs", ""}},
       {T::Extended},
       0,
       2,
       10,
       {}},
      {"a second start while one runs is refused",
       true,
       {{"self-test-runs", ""}},
       {T::Extended, T::Short},
       errorOf(std::errc::device_or_resource_busy),
       2,
       10,
       {}},
      {"the abort logs it with result 1h",
       true,
       {{"self-test-runs", ""}},
       {T::Extended, T::Abort},
       0,
       0,
       0,
       {{2, 1, {}}}},
      {"an abort with no test running changes nothing", true, {}, {T::Abort}, 0, 0, 0, {}},
      {"a failing test names the block",
       true,
       {{"self-test-fails", "777"}},
       {T::Short},
       0,
       0,
       0,
       {{1, 7, 777u}}},
      {"not permitted: refused before the controller",
       true,
       {{"not-permitted", ""}},
       {T::Short},
       errorOf(std::errc::operation_not_permitted),
       0,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    test::TempDir dir;
    test::writeSelfTestingNvme(dir.path(), "nvme0", c.offered);
    for (const auto& [name, text] : c.markers) test::writeText(dir.path() / "nvme0" / name, text);
    EmulatedNvmeDriver driver(dir.path());
    int error = 0;
    for (const T command : c.commands) error = driver.startSelfTest("nvme0", command).error;
    EXPECT_EQ(error, c.lastError);
    EXPECT_EQ(driver.calls().back().kind, EmulatedNvmeCall::Kind::StartSelfTest);

    const NvmeReply reply = driver.selfTestLog("nvme0");
    ASSERT_TRUE(reply.ok());
    const auto log = decode::decodeNvmeSelfTestLog(reply.bytes);
    ASSERT_EQ(log.integrity, decode::LogIntegrity::Good);
    EXPECT_EQ(log.currentOperation, c.currentOperation);
    EXPECT_EQ(log.completionPercent, c.completion);
    std::vector<NvmeLogged> logged;
    for (const auto& r : log.results) {
      logged.push_back({r.code, r.result, r.failingLba});
      EXPECT_EQ(r.powerOnHours, 1234u);  // the health log's
      if (r.result == 7) {
        EXPECT_EQ(r.segment, 7);
        EXPECT_EQ(r.namespaceId, 1u);
      }
    }
    EXPECT_EQ(logged, c.log);
  }
}

TEST(EmulatedSelfTest, AnNvmeLogKeepsTheTwentyNewestResults) {
  test::TempDir dir;
  test::writeSelfTestingNvme(dir.path(), "nvme0");
  EmulatedNvmeDriver driver(dir.path());
  // 21 tests: an extended one first, then twenty short ones push it out.
  ASSERT_EQ(driver.startSelfTest("nvme0", NvmeSelfTest::Extended).error, 0);
  for (int k = 0; k < 20; ++k)
    ASSERT_EQ(driver.startSelfTest("nvme0", NvmeSelfTest::Short).error, 0);
  const auto log = decode::decodeNvmeSelfTestLog(driver.selfTestLog("nvme0").bytes);
  ASSERT_EQ(log.results.size(), 20u);
  for (const auto& r : log.results) EXPECT_EQ(r.code, 1);
}

}  // namespace
}  // namespace korvane::smart
