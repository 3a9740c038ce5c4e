// The Linux driver's life with its helper: started clean, ended without a trace, its failures
// reported with the system's text.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "HelperProtocol.h"
#include "LinuxDriver.h"
#include "Scan.h"
#include "TempDir.h"

namespace korvane::smart {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// No child left behind, running or zombie.
bool NoChildren() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

fs::path Script(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// A shell printf that writes these bytes.
std::string PrintfBytes(const std::vector<std::uint8_t>& bytes) {
  std::string format = "/usr/bin/printf '";
  char octal[8];
  for (std::uint8_t b : bytes) {
    std::snprintf(octal, sizeof octal, "\\%03o", b);
    format += octal;
  }
  return format + "'";
}

std::vector<std::uint8_t> Greeting(std::uint8_t map) {
  GETVERSIONINPARAMS v{};
  v.bVersion = 1;
  v.bRevision = 1;
  v.bIDEDeviceMap = map;
  return EncodeAnswer(0, std::span(reinterpret_cast<const std::uint8_t*>(&v), sizeof v));
}

// Opens the real helper; false when this machine does not let it ask its drives (an unprivileged
// user on a machine with disks, the helper without its capabilities).
bool OpenRealHelper(LinuxDriver& driver, Handle& handle) {
  handle = driver.Open(0, kGenericRead | kGenericWrite);
  if (handle != kInvalidHandleValue) return true;
  const int error = driver.LastError();
  EXPECT_TRUE(error == EPERM || error == EACCES) << SystemErrorMessage(error);
  return false;
}

TEST(LinuxDriver, StartsTheHelperCleanAndEndsItWithoutATrace) {
  test::TempDir dir;
  // Stands in for the helper: greets, then waits for its input to end. The process keeps the
  // script's pid across exec; the script's own environment is what the driver passed (the shell
  // adds to it for the programs it starts). The greeting comes from "sh -c", which, unlike the
  // script's shell, holds no descriptor of its own; cat then reads the input until it ends (and
  // would echo it: nothing is sent here).
  const fs::path helper =
      Script(dir.path(), "helper",
             "echo $$ > " + (dir.path() / "pid").string() + "\n/bin/cat /proc/$$/environ > " +
                 (dir.path() / "environ").string() + "\nexec /bin/sh -c \"" +
                 PrintfBytes(Greeting(0x0F)) + "; exec /bin/cat\"");
  // A descriptor the helper must not inherit.
  const int leak = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leak, 0);
  const std::set<std::string> fdsBefore = Entries("/proc/self/fd");

  {
    LinuxDriver driver(helper);
    const Handle h = OpenSmartDevice(driver, 0, kGenericRead | kGenericWrite);
    ASSERT_NE(h, kInvalidHandleValue) << SystemErrorMessage(driver.LastError());
    std::string pid;
    std::ifstream(dir.path() / "pid") >> pid;
    const fs::path proc = fs::path("/proc") / pid;
    EXPECT_EQ(Entries(proc / "fd"), (std::set<std::string>{"0", "1", "2"}));
    std::ifstream environ(dir.path() / "environ");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(environ), {}), "");

    GETVERSIONINPARAMS v{};
    ASSERT_TRUE(GetSmartVersion(driver, h, v));
    EXPECT_EQ(v.bIDEDeviceMap, 0x0F);
    ASSERT_TRUE(driver.CloseHandle(h));
    EXPECT_FALSE(fs::exists(proc));
    EXPECT_TRUE(NoChildren());
    EXPECT_FALSE(driver.CloseHandle(h));
    EXPECT_EQ(driver.LastError(), EBADF);

    // A handle left open is ended with the driver.
    ASSERT_NE(driver.Open(0, 0), kInvalidHandleValue);
  }
  EXPECT_TRUE(NoChildren());
  EXPECT_EQ(Entries("/proc/self/fd"), fdsBefore);
  ::close(leak);
}

TEST(LinuxDriver, RealHelperAnswersItsVersionAndEnds) {
  const std::set<std::string> fdsBefore = Entries("/proc/self/fd");
  {
    LinuxDriver driver(KORVANE_HELPER_PATH);
    Handle h = kInvalidHandleValue;
    if (!OpenRealHelper(driver, h)) GTEST_SKIP() << "no right to ask this machine's drives";
    GETVERSIONINPARAMS v{};
    ASSERT_TRUE(GetSmartVersion(driver, h, v));
    EXPECT_EQ(v.bVersion, 1);
    EXPECT_EQ(v.bRevision, 1);
    EXPECT_EQ(v.fCapabilities, 7u);
    // Devices 0 to n-1 present; an ATAPI bit only for a present device.
    const int present = v.bIDEDeviceMap & 0x0F;
    EXPECT_EQ(present & (present + 1), 0);
    EXPECT_EQ((v.bIDEDeviceMap >> 4) & ~present, 0);
    EXPECT_TRUE(driver.CloseHandle(h));
  }
  EXPECT_TRUE(NoChildren());
  EXPECT_EQ(Entries("/proc/self/fd"), fdsBefore);
}

TEST(LinuxDriver, OpenFailsWithTheHelpersError) {
  test::TempDir dir;
  const fs::path notExecutable = dir.path() / "plain";
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  const std::vector<std::uint8_t> noRights = EncodeAnswer(EPERM, {});
  const std::vector<std::uint8_t> denied = EncodeAnswer(EACCES, {});
  struct Case {
    const char* name;
    fs::path helper;
    int error;
  } cases[] = {
      {"missing", dir.path() / "nowhere", ENOENT},
      {"relative", "korvane-smart-helper", ENOENT},
      {"not executable", notExecutable, EACCES},
      {"dies without a word", Script(dir.path(), "mute", "exit 0"), EIO},
      {"not a greeting", Script(dir.path(), "chatty", "echo hello"), EIO},
      {"no rights", Script(dir.path(), "eperm", PrintfBytes(noRights)), EPERM},
      {"node denied", Script(dir.path(), "eacces", PrintfBytes(denied)), EACCES},
  };
  const std::set<std::string> fdsBefore = Entries("/proc/self/fd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxDriver driver(c.helper);
    EXPECT_EQ(driver.Open(0, kGenericRead | kGenericWrite), kInvalidHandleValue);
    EXPECT_EQ(driver.LastError(), c.error);
    EXPECT_TRUE(NoChildren());
    EXPECT_EQ(Entries("/proc/self/fd"), fdsBefore);
  }
}

struct RecordingView : ScanView {
  std::vector<std::string> messages;
  int pages = 0;
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  int CreatePage() override { return pages++; }
  void ShowIdentifyData(int, const decode::IdentifyData&) override {}
  void ShowSmartAttributes(int, const decode::AttributeTable&, int) override {}
};

TEST(LinuxDriver, ScanShowsTheSystemsTextWhenTheHelperHasNoRights) {
  test::TempDir dir;
  LinuxDriver driver(Script(dir.path(), "eperm", PrintfBytes(EncodeAnswer(EPERM, {}))));
  RecordingView view;
  DriveTable table;
  ReportLog log;
  const ScanResult result = ScanDrives(driver, view, table, log);
  EXPECT_FALSE(result.opened);
  EXPECT_EQ(view.messages, (std::vector<std::string>{"Operation not permitted"}));
  EXPECT_EQ(view.pages, 0);
  EXPECT_EQ(table.DriveCount, 0);
  EXPECT_TRUE(NoChildren());
}

TEST(LinuxDriver, ChecksRequestsBeforeSendingAndFailsWhenTheHelperIsGone) {
  test::TempDir dir;
  // Greets with four disks, then leaves: anything sent to it fails with EIO.
  LinuxDriver driver(Script(dir.path(), "gone", PrintfBytes(Greeting(0x0F))));
  const Handle h = driver.Open(0, 0);
  ASSERT_NE(h, kInvalidHandleValue) << SystemErrorMessage(driver.LastError());

  SENDCMDINPARAMS in{};
  in.cBufferSize = kSectorSize;
  in.irDriveRegs = {0, 1, 1, 0, 0, 0xA0, 0x30, 0};  // WRITE SECTOR(S)
  std::uint8_t out[kOutBufferSize] = {};
  std::uint32_t returned = 99;
  EXPECT_FALSE(
      driver.DeviceIoControl(h, SMART_RCV_DRIVE_DATA, &in, 32, out, sizeof out, &returned));
  EXPECT_EQ(driver.LastError(), EINVAL);  // refused here, not EIO from a helper that is gone
  EXPECT_EQ(returned, 0u);
  EXPECT_FALSE(driver.DeviceIoControl(h, 0x2D1400, &in, 32, out, sizeof out, &returned));
  EXPECT_EQ(driver.LastError(), EINVAL);
  GETVERSIONINPARAMS v{};
  EXPECT_FALSE(driver.DeviceIoControl(h, SMART_GET_VERSION, nullptr, 0, &v, 23, &returned));
  EXPECT_EQ(driver.LastError(), EINVAL);
  EXPECT_TRUE(GetSmartVersion(driver, h, v));
  EXPECT_EQ(v.bIDEDeviceMap, 0x0F);

  std::int32_t length = 0;
  std::array<std::uint8_t, kSectorSize> data{};
  EXPECT_FALSE(IdentifyDrive(driver, h, 0, IDE_ATA_IDENTIFY, length, data));
  EXPECT_EQ(driver.LastError(), EIO);
  EXPECT_FALSE(IdentifyDrive(driver, h, 1, IDE_ATA_IDENTIFY, length, data));
  EXPECT_EQ(driver.LastError(), EIO);
  EXPECT_TRUE(driver.CloseHandle(h));
  EXPECT_TRUE(NoChildren());
}

TEST(LinuxDriver, ForwardsCommandsToTheRealHelper) {
  LinuxDriver driver(KORVANE_HELPER_PATH);
  Handle h = kInvalidHandleValue;
  if (!OpenRealHelper(driver, h)) GTEST_SKIP() << "no right to ask this machine's drives";
  GETVERSIONINPARAMS v{};
  ASSERT_TRUE(GetSmartVersion(driver, h, v));
  std::uint8_t absent = 0;
  while (absent < 4 && (v.bIDEDeviceMap & (1 << absent))) ++absent;
  if (absent == 4) GTEST_SKIP() << "every device number is taken on this machine";
  // An IDENTIFY to a device the helper did not find is refused by it with ENXIO.
  std::int32_t length = 0;
  std::array<std::uint8_t, kSectorSize> data{};
  EXPECT_FALSE(IdentifyDrive(driver, h, absent, IDE_ATA_IDENTIFY, length, data));
  EXPECT_EQ(driver.LastError(), ENXIO);
  // The conversation goes on.
  EXPECT_FALSE(IdentifyDrive(driver, h, absent, IDE_ATA_IDENTIFY, length, data));
  EXPECT_EQ(driver.LastError(), ENXIO);
  EXPECT_TRUE(driver.CloseHandle(h));
  EXPECT_TRUE(NoChildren());
}

TEST(LinuxDriver, DefaultHelperPathIsBesideTheExecutable) {
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(DefaultHelperPath(), exe.parent_path() / "korvane-smart-helper");
}

}  // namespace
}  // namespace korvane::smart
