// The Linux driver's life with its helper: started clean, ended without a trace, its failures
// reported with the system's text.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "HelperProtocol.h"
#include "LinuxDriver.h"
#include "Scan.h"
#include "Server.h"
#include "TempDir.h"

namespace korvane::smart {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// No child left behind, running or zombie.
bool noChildren() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// A shell printf that writes these bytes.
std::string printfBytes(const std::vector<std::uint8_t>& bytes) {
  std::string format = "/usr/bin/printf '";
  char octal[8];
  for (std::uint8_t b : bytes) {
    std::snprintf(octal, sizeof octal, "\\%03o", b);
    format += octal;
  }
  return format + "'";
}

// The greeting of a helper that found these devices.
std::vector<std::uint8_t> greeting(const std::vector<GreetedDevice>& devices) {
  GETVERSIONINPARAMS v{};
  v.bVersion = 1;
  v.bRevision = 1;
  v.bIDEDeviceMap = deviceMapOf(devices);
  return encodeAnswer(0, encodeGreeting(v, devices));
}

// Disks sda, sdb...
std::vector<GreetedDevice> disks(std::size_t count) {
  std::vector<GreetedDevice> devices;
  for (std::size_t i = 0; i < count; ++i)
    devices.push_back({false, std::string("sd") + static_cast<char>('a' + i)});
  return devices;
}

// Opens the real helper; false when this machine does not let it ask its drives (an unprivileged
// user on a machine with disks, the helper without its capabilities).
bool openRealHelper(LinuxDriver& driver, Handle& handle) {
  handle = driver.open(0, kGenericRead | kGenericWrite);
  if (handle != kInvalidHandleValue) return true;
  const int error = driver.lastError();
  EXPECT_TRUE(error == EPERM || error == EACCES) << systemErrorMessage(error);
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
      script(dir.path(), "helper",
             "echo $$ > " + (dir.path() / "pid").string() + "\n/bin/cat /proc/$$/environ > " +
                 (dir.path() / "environ").string() + "\nexec /bin/sh -c \"" +
                 printfBytes(greeting(disks(4))) + "; exec /bin/cat\"");
  // A descriptor the helper must not inherit.
  const int leak = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leak, 0);
  const std::set<std::string> fdsBefore = entries("/proc/self/fd");

  {
    LinuxDriver driver(helper);
    const Handle h = openSmartDevice(driver, 0, kGenericRead | kGenericWrite);
    ASSERT_NE(h, kInvalidHandleValue) << systemErrorMessage(driver.lastError());
    std::string pid;
    std::ifstream(dir.path() / "pid") >> pid;
    const fs::path proc = fs::path("/proc") / pid;
    EXPECT_EQ(entries(proc / "fd"), (std::set<std::string>{"0", "1", "2"}));
    std::ifstream environ(dir.path() / "environ");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(environ), {}), "");

    GETVERSIONINPARAMS v{};
    ASSERT_TRUE(getSmartVersion(driver, h, v));
    EXPECT_EQ(v.bIDEDeviceMap, 0x0F);
    ASSERT_TRUE(driver.closeHandle(h));
    EXPECT_FALSE(fs::exists(proc));
    EXPECT_TRUE(noChildren());
    EXPECT_FALSE(driver.closeHandle(h));
    EXPECT_EQ(driver.lastError(), EBADF);

    // A handle left open is ended with the driver.
    ASSERT_NE(driver.open(0, 0), kInvalidHandleValue);
  }
  EXPECT_TRUE(noChildren());
  EXPECT_EQ(entries("/proc/self/fd"), fdsBefore);
  ::close(leak);
}

TEST(LinuxDriver, RealHelperAnswersItsVersionAndEnds) {
  const std::set<std::string> fdsBefore = entries("/proc/self/fd");
  {
    LinuxDriver driver(KORVANE_HELPER_PATH);
    Handle h = kInvalidHandleValue;
    if (!openRealHelper(driver, h)) GTEST_SKIP() << "no right to ask this machine's drives";
    GETVERSIONINPARAMS v{};
    ASSERT_TRUE(getSmartVersion(driver, h, v));
    EXPECT_EQ(v.bVersion, 1);
    EXPECT_EQ(v.bRevision, 1);
    EXPECT_EQ(v.fCapabilities, 7u);
    // Devices 0 to n-1, each with its kernel name; the map describes the first four.
    const std::vector<AtaDevice> devices = driver.listDevices(h, v);
    std::vector<GreetedDevice> greeted;
    for (std::size_t d = 0; d < devices.size(); ++d) {
      EXPECT_EQ(devices[d].number, d);
      const std::string name = driver.deviceName(h, devices[d].number);
      EXPECT_TRUE(name.starts_with(devices[d].atapi ? "sr" : "sd")) << name;
      greeted.push_back({devices[d].atapi, name});
    }
    EXPECT_EQ(v.bIDEDeviceMap, deviceMapOf(greeted));
    EXPECT_EQ(driver.deviceName(h, static_cast<std::uint8_t>(devices.size())), "");
    EXPECT_TRUE(driver.closeHandle(h));
  }
  EXPECT_TRUE(noChildren());
  EXPECT_EQ(entries("/proc/self/fd"), fdsBefore);
}

TEST(LinuxDriver, OpenFailsWithTheHelpersError) {
  test::TempDir dir;
  const fs::path notExecutable = dir.path() / "plain";
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  const std::vector<std::uint8_t> noRights = encodeAnswer(EPERM, {});
  const std::vector<std::uint8_t> denied = encodeAnswer(EACCES, {});
  struct Case {
    const char* name;
    fs::path helper;
    int error;
  } cases[] = {
      {"missing", dir.path() / "nowhere", ENOENT},
      {"relative", "korvane-smart-helper", ENOENT},
      {"not executable", notExecutable, EACCES},
      {"dies without a word", script(dir.path(), "mute", "exit 0"), EIO},
      {"not a greeting", script(dir.path(), "chatty", "echo hello"), EIO},
      {"no rights", script(dir.path(), "eperm", printfBytes(noRights)), EPERM},
      {"node denied", script(dir.path(), "eacces", printfBytes(denied)), EACCES},
  };
  const std::set<std::string> fdsBefore = entries("/proc/self/fd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxDriver driver(c.helper);
    EXPECT_EQ(driver.open(0, kGenericRead | kGenericWrite), kInvalidHandleValue);
    EXPECT_EQ(driver.lastError(), c.error);
    EXPECT_TRUE(noChildren());
    EXPECT_EQ(entries("/proc/self/fd"), fdsBefore);
  }
}

struct RecordingView : ScanView {
  std::vector<std::string> messages;
  int pages = 0;
  void showMessage(const std::string& text) override { messages.push_back(text); }
  int createPage() override { return pages++; }
  void showIdentifyData(int, const decode::IdentifyData&) override {}
  void showSmartAttributes(int, const decode::AttributeTable&, int) override {}
};

TEST(LinuxDriver, ScanShowsTheSystemsTextWhenTheHelperHasNoRights) {
  test::TempDir dir;
  LinuxDriver driver(script(dir.path(), "eperm", printfBytes(encodeAnswer(EPERM, {}))));
  RecordingView view;
  DriveTable table;
  ReportLog log;
  const ScanResult result = scanDrives(driver, view, table, log);
  EXPECT_FALSE(result.opened);
  EXPECT_EQ(view.messages, (std::vector<std::string>{"Operation not permitted"}));
  EXPECT_EQ(view.pages, 0);
  EXPECT_EQ(table.driveCount(), 0);
  EXPECT_TRUE(noChildren());
}

// A helper that stops answering (a disk stuck in a command, a helper stopped by a debugger) must
// not hang the window: the driver gives up at its deadline, kills and reaps the helper, the scan
// says so once, and the next scan starts a new helper.
TEST(LinuxDriver, StalledHelperIsKilledAndTheScanReportsATimeout) {
  test::TempDir dir;
  const fs::path starts = dir.path() / "starts";
  // Greets with two disks, then reads its input for ever without answering.
  LinuxDriver driver(script(dir.path(), "stalls",
                            "echo started >> " + starts.string() + "\nexec /bin/sh -c \"" +
                                printfBytes(greeting(disks(2))) + "; exec /bin/cat > /dev/null\""),
                     // Room for a loaded machine to start the stand-in and let it greet (the
                     // greeting gets a fifth more); the default would wait 25 s.
                     std::chrono::seconds(3));
  for (int scan = 1; scan <= 2; ++scan) {
    RecordingView view;
    DriveTable table;
    ReportLog log;
    const auto before = std::chrono::steady_clock::now();
    const ScanResult result = scanDrives(driver, view, table, log);
    // Ended by this driver's deadline, not the default's.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(view.messages, (std::vector<std::string>{"Connection timed out"}));
    EXPECT_EQ(table.driveCount(), 0);
    // The second disk is not asked, but listed with why.
    ASSERT_EQ(result.devices.size(), 2u);
    EXPECT_EQ(result.devices[0].readFailure, (ReadFailure{"CHECK POWER MODE", ETIMEDOUT}));
    EXPECT_EQ(result.devices[1].readFailure, (ReadFailure{"", ETIMEDOUT}));
    EXPECT_EQ(table.unread.size(), 2u);
    EXPECT_TRUE(noChildren());
    std::ifstream lines(starts);
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(lines), {}, '\n'), scan);
  }
}

// The helper's greeting names every device it found, past the four of the version record's map:
// the driver lists them all with their kernel names, and finds where each is plugged in from
// sysfs. A greeting whose devices do not fit its record is no greeting.
TEST(LinuxDriver, EveryDeviceComesWithTheGreeting) {
  test::TempDir dir;
  // Six devices, the sixth an optical drive: sdb and sdc on libata ports, sr1 behind USB.
  const std::vector<GreetedDevice> six = {{false, "sdb"}, {false, "sdc"}, {false, "sdd"},
                                          {false, "sde"}, {false, "sdf"}, {true, "sr1"}};
  const fs::path sys = dir.path() / "sys";
  const auto plug = [&](const std::string& name, const fs::path& device) {
    fs::create_directories(sys / "devices" / device);
    fs::create_directories(sys / "class/block" / name);
    fs::create_symlink(sys / "devices" / device, sys / "class/block" / name / "device");
  };
  fs::create_directories(sys / "bus/pci");
  fs::create_directories(sys / "bus/usb");
  fs::create_directories(sys / "devices/pci0000:00/0000:00:17.0");
  fs::create_symlink(sys / "bus/pci", sys / "devices/pci0000:00/0000:00:17.0/subsystem");
  fs::create_directories(sys / "class/ata_port/ata3");
  std::ofstream(sys / "class/ata_port/ata3/port_no") << "3\n";
  plug("sdb", "pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0");
  const fs::path usb = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0";
  plug("sr1", usb / "host7/target7:0:0/7:0:0:0");
  fs::create_symlink(sys / "bus/pci", sys / "devices/pci0000:00/0000:00:14.0/subsystem");
  for (const char* part : {"usb2", "usb2/2-1", "usb2/2-1/2-1:1.0"})
    fs::create_symlink(sys / "bus/usb",
                       sys / "devices/pci0000:00/0000:00:14.0" / part / "subsystem");

  LinuxDriver driver(
      script(dir.path(), "six",
             "exec /bin/sh -c \"" + printfBytes(greeting(six)) + "; exec /bin/cat\""),
      kDefaultAnswerTimeout, sys);
  const Handle h = driver.open(0, 0);
  ASSERT_NE(h, kInvalidHandleValue) << systemErrorMessage(driver.lastError());
  GETVERSIONINPARAMS v{};
  ASSERT_TRUE(getSmartVersion(driver, h, v));
  EXPECT_EQ(v.bIDEDeviceMap, 0x0F) << "the record keeps its four";
  EXPECT_EQ(driver.listDevices(h, v),
            (std::vector<AtaDevice>{
                {0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {5, true}}));
  EXPECT_EQ(driver.deviceName(h, 0), "sdb");
  EXPECT_EQ(driver.deviceName(h, 4), "sdf");
  EXPECT_EQ(driver.deviceName(h, 5), "sr1");
  EXPECT_EQ(driver.deviceName(h, 6), "") << "absent";
  EXPECT_EQ(driver.deviceName(h + 1, 0), "") << "not an open handle";
  EXPECT_EQ(driver.devicePlace(h, 0), (DevicePlace{false, "pci-0000:00:17.0-ata-3.0"}));
  EXPECT_EQ(driver.devicePlace(h, 5),
            (DevicePlace{true, "pci-0000:00:14.0-usb-0:1:1.0-scsi-0:0:0:0"}));
  EXPECT_EQ(driver.devicePlace(h, 1), DevicePlace{}) << "sysfs does not show it";
  EXPECT_EQ(driver.devicePlace(h, 6), DevicePlace{}) << "absent";
  EXPECT_TRUE(driver.closeHandle(h));
  EXPECT_EQ(driver.deviceName(h, 0), "") << "closed";
  EXPECT_TRUE(driver.listDevices(h, v).empty()) << "closed";

  // The largest greeting a helper sends: 64 devices with the longest names.
  std::vector<GreetedDevice> most(64, {false, std::string(31, 'x')});
  LinuxDriver big(script(dir.path(), "big",
                         "exec /bin/sh -c \"" + printfBytes(greeting(most)) + "; exec /bin/cat\""));
  const Handle b = big.open(0, 0);
  ASSERT_NE(b, kInvalidHandleValue) << systemErrorMessage(big.lastError());
  EXPECT_EQ(big.listDevices(b, v).size(), 64u);
  EXPECT_EQ(big.deviceName(b, 63), std::string(31, 'x'));
  big.closeHandle(b);

  // Not greetings: the record alone, and devices the record's map does not describe.
  GETVERSIONINPARAMS wrongMap{};
  wrongMap.bIDEDeviceMap = 0x01;
  const std::vector<std::uint8_t> recordAlone =
      encodeAnswer(0, std::span(reinterpret_cast<const std::uint8_t*>(&wrongMap), sizeof wrongMap));
  for (const auto& bytes : {recordAlone, encodeAnswer(0, encodeGreeting(wrongMap, disks(2)))}) {
    LinuxDriver wrong(script(dir.path(), "wrong", printfBytes(bytes)));
    EXPECT_EQ(wrong.open(0, 0), kInvalidHandleValue);
    EXPECT_EQ(wrong.lastError(), EIO);
  }
  EXPECT_TRUE(noChildren());
}

// A helper that never even greets is given up on the same way.
TEST(LinuxDriver, HelperThatNeverGreetsTimesOut) {
  test::TempDir dir;
  LinuxDriver driver(script(dir.path(), "mute", "exec /bin/cat > /dev/null"),
                     std::chrono::milliseconds(200));
  EXPECT_EQ(driver.open(0, 0), kInvalidHandleValue);
  EXPECT_EQ(driver.lastError(), ETIMEDOUT);
  EXPECT_TRUE(noChildren());
}

TEST(LinuxDriver, ChecksRequestsBeforeSendingAndFailsWhenTheHelperIsGone) {
  test::TempDir dir;
  // Greets with four disks, then leaves: anything sent to it fails with EIO.
  LinuxDriver driver(script(dir.path(), "gone", printfBytes(greeting(disks(4)))));
  const Handle h = driver.open(0, 0);
  ASSERT_NE(h, kInvalidHandleValue) << systemErrorMessage(driver.lastError());

  SENDCMDINPARAMS in{};
  in.cBufferSize = kSectorSize;
  in.irDriveRegs = {0, 1, 1, 0, 0, 0xA0, 0x30, 0};  // WRITE SECTOR(S)
  std::uint8_t out[kOutBufferSize] = {};
  std::uint32_t returned = 99;
  EXPECT_FALSE(
      driver.deviceIoControl(h, SMART_RCV_DRIVE_DATA, &in, 32, out, sizeof out, &returned));
  EXPECT_EQ(driver.lastError(), EINVAL);  // refused here, not EIO from a helper that is gone
  EXPECT_EQ(returned, 0u);
  EXPECT_FALSE(driver.deviceIoControl(h, 0x2D1400, &in, 32, out, sizeof out, &returned));
  EXPECT_EQ(driver.lastError(), EINVAL);
  GETVERSIONINPARAMS v{};
  EXPECT_FALSE(driver.deviceIoControl(h, SMART_GET_VERSION, nullptr, 0, &v, 23, &returned));
  EXPECT_EQ(driver.lastError(), EINVAL);
  EXPECT_TRUE(getSmartVersion(driver, h, v));
  EXPECT_EQ(v.bIDEDeviceMap, 0x0F);

  std::int32_t length = 0;
  std::array<std::uint8_t, kSectorSize> data{};
  EXPECT_FALSE(identifyDrive(driver, h, 0, IDE_ATA_IDENTIFY, length, data));
  EXPECT_EQ(driver.lastError(), EIO);
  EXPECT_FALSE(identifyDrive(driver, h, 1, IDE_ATA_IDENTIFY, length, data));
  EXPECT_EQ(driver.lastError(), EIO);
  EXPECT_TRUE(driver.closeHandle(h));
  EXPECT_TRUE(noChildren());
}

TEST(LinuxDriver, ForwardsCommandsToTheRealHelper) {
  LinuxDriver driver(KORVANE_HELPER_PATH);
  Handle h = kInvalidHandleValue;
  if (!openRealHelper(driver, h)) GTEST_SKIP() << "no right to ask this machine's drives";
  GETVERSIONINPARAMS v{};
  ASSERT_TRUE(getSmartVersion(driver, h, v));
  const auto absent = static_cast<std::uint8_t>(driver.listDevices(h, v).size());
  if (absent == kMaxAtaDevices) GTEST_SKIP() << "every device number is taken on this machine";
  // An IDENTIFY to a device the helper did not find is refused by it with ENXIO.
  std::int32_t length = 0;
  std::array<std::uint8_t, kSectorSize> data{};
  EXPECT_FALSE(identifyDrive(driver, h, absent, IDE_ATA_IDENTIFY, length, data));
  EXPECT_EQ(driver.lastError(), ENXIO);
  // The conversation goes on.
  EXPECT_FALSE(identifyDrive(driver, h, absent, IDE_ATA_IDENTIFY, length, data));
  EXPECT_EQ(driver.lastError(), ENXIO);
  EXPECT_TRUE(driver.closeHandle(h));
  EXPECT_TRUE(noChildren());
}

// The request the helper reads from `file`, as it checks it.
helper::ReadOutcome requestIn(const fs::path& file, std::size_t devices) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const helper::ReadOutcome read = helper::readRequest(fd, devices);
  ::close(fd);
  return read;
}

// A log read and a self-test start go through as every request does: the frame the helper
// checks, the sector it answers, and its refusal as the call's error.
TEST(LinuxDriver, PassesTheLogReadsAndTheSelfTestStartsThrough) {
  test::TempDir dir;
  std::vector<std::uint8_t> answer(kOutBufferSize, 0);
  OutHeader header{};
  header.cBufferSize = kSectorSize;
  std::memcpy(answer.data(), &header, sizeof header);
  for (std::size_t i = kOutHeaderSize; i < answer.size(); ++i)
    answer[i] = static_cast<std::uint8_t>(i * 7);
  const fs::path got = dir.path() / "got";
  LinuxDriver driver(script(dir.path(), "helper",
                            printfBytes(greeting(disks(2))) + "\nhead -c 52 > " + got.string() +
                                "1\n" + printfBytes(encodeAnswer(0, answer)) + "\nhead -c 52 > " +
                                got.string() + "2\n" + printfBytes(encodeAnswer(EPERM, {})) +
                                "\nexec /bin/cat > /dev/null"));
  const Handle h = driver.open(0, 0);
  ASSERT_NE(h, kInvalidHandleValue) << systemErrorMessage(driver.lastError());

  std::array<std::uint8_t, kOutBufferSize> out{};
  std::uint32_t returned = 0;
  ASSERT_TRUE(readSmartLog(driver, h, 1, SmartLog::SelfTest, out, returned))
      << systemErrorMessage(driver.lastError());
  EXPECT_EQ(returned, kOutBufferSize);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), answer.begin()));
  OutHeader status{};
  EXPECT_FALSE(executeSelfTest(driver, h, 0, AtaSelfTest::Short, status));
  EXPECT_EQ(driver.lastError(), EPERM);
  EXPECT_EQ(systemErrorMessage(driver.lastError()), "Operation not permitted");
  EXPECT_TRUE(driver.closeHandle(h));

  const auto logRead = requestIn(dir.path() / "got1", 2);
  ASSERT_TRUE(std::holds_alternative<helper::CheckedRequest>(logRead));
  EXPECT_EQ(std::get<helper::CheckedRequest>(logRead).command, AtaCommand::SmartReadSelfTestLog);
  EXPECT_EQ(std::get<helper::CheckedRequest>(logRead).device, 1);
  const auto start = requestIn(dir.path() / "got2", 2);
  ASSERT_TRUE(std::holds_alternative<helper::CheckedRequest>(start));
  EXPECT_EQ(std::get<helper::CheckedRequest>(start).command, AtaCommand::StartShortSelfTest);
  EXPECT_EQ(std::get<helper::CheckedRequest>(start).device, 0);
  EXPECT_TRUE(noChildren());
}

TEST(LinuxDriver, DefaultHelperPathIsBesideTheExecutable) {
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(defaultHelperPath(), exe.parent_path() / "korvane-smart-helper");
}

}  // namespace
}  // namespace korvane::smart
