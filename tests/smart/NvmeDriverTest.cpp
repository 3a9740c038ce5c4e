// The NVMe drivers: the emulated one's folders, the sysfs listing and unprivileged view, and the
// Linux driver's conversation with its helper and its fallback without the helper's rights.
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "EmulatedNvmeDriver.h"
#include "HelperProtocol.h"
#include "Hwmon.h"
#include "LinuxNvmeDriver.h"
#include "NvmeControllers.h"
#include "NvmeSysfs.h"
#include "TempDir.h"

namespace korvane::smart {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Kind = EmulatedNvmeCall::Kind;

void writeFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return b;
}

void writeBytes(const fs::path& file, const Bytes& bytes) {
  writeFile(file, std::string(bytes.begin(), bytes.end()));
}

TEST(EmulatedNvme, AnswersFromTheControllersFiles) {
  test::TempDir dir;
  const fs::path nvme0 = dir.path() / "nvme0", nvme2 = dir.path() / "nvme2";
  writeBytes(nvme0 / "identify-controller.bin", pattern(4096, 1));
  writeBytes(nvme0 / "identify-namespace.bin", pattern(4096, 2));
  writeBytes(nvme0 / "smart-log.bin", pattern(600, 3));  // longer than the log: cut to 512
  writeBytes(nvme2 / "identify-controller.bin", pattern(100, 4));  // short: answered as it is
  fs::create_directories(dir.path() / "nvme32");                   // past nvme31: not a controller
  fs::create_directories(dir.path() / "nvme01");                   // not a kernel name
  fs::create_directories(dir.path() / "nvmeX");
  fs::create_directories(dir.path() / "0");  // an ATA device folder

  EmulatedNvmeDriver driver(dir.path());
  EXPECT_EQ(driver.enumerateControllers(), (std::vector<std::string>{"nvme0", "nvme2"}));
  EXPECT_EQ(driver.identifyController("nvme0").bytes, pattern(4096, 1));
  EXPECT_EQ(driver.identifyNamespace("nvme0").bytes, pattern(4096, 2));
  const Bytes longLog = pattern(600, 3);
  EXPECT_EQ(driver.healthLog("nvme0").bytes, Bytes(longLog.begin(), longLog.begin() + 512));
  EXPECT_EQ(driver.identifyController("nvme2").bytes, pattern(100, 4));

  struct Missing {
    const char* what;
    NvmeReply reply;
    int error;
  };
  const Missing missing[] = {
      {"no namespace file", driver.identifyNamespace("nvme2"), EIO},
      {"no log file", driver.healthLog("nvme2"), EIO},
      {"no such folder", driver.identifyController("nvme1"), ENXIO},
      {"past nvme31", driver.identifyController("nvme32"), ENXIO},
      {"not a kernel name", driver.identifyController("nvme01"), ENXIO},
      {"a path, not a name", driver.identifyController("../nvme0"), ENXIO},
  };
  for (const Missing& m : missing) {
    EXPECT_EQ(m.reply.error, m.error) << m.what;
    EXPECT_TRUE(m.reply.bytes.empty()) << m.what;
  }
  EXPECT_EQ(driver.kernelView("nvme0"), std::nullopt);
}

TEST(EmulatedNvme, ReadsADriveAndRecordsWhichCommandsReachedWhichController) {
  test::TempDir dir;
  writeBytes(dir.path() / "nvme0" / "identify-controller.bin", pattern(4096, 1));
  writeBytes(dir.path() / "nvme0" / "identify-namespace.bin", pattern(4096, 2));
  writeBytes(dir.path() / "nvme0" / "smart-log.bin", pattern(512, 3));
  writeBytes(dir.path() / "nvme1" / "smart-log.bin", pattern(512, 4));

  EmulatedNvmeDriver driver(dir.path());
  for (const std::string& name : driver.enumerateControllers()) readNvmeDrive(driver, name);
  const std::vector<EmulatedNvmeCall> expected = {
      {Kind::Enumerate, "", 0},
      {Kind::IdentifyController, "nvme0", 0},
      {Kind::IdentifyNamespace, "nvme0", 0},
      {Kind::HealthLog, "nvme0", 0},
      // Identify failed (not for lack of rights): no namespace, the log still asked, then the
      // kernel's view.
      {Kind::IdentifyController, "nvme1", EIO},
      {Kind::HealthLog, "nvme1", 0},
      {Kind::KernelView, "nvme1", ENOENT},
  };
  EXPECT_EQ(driver.calls(), expected);

  driver.endSession();
  driver.healthLog("nvme0");
  EXPECT_EQ(driver.calls(), (std::vector<EmulatedNvmeCall>{{Kind::HealthLog, "nvme0", 0}}))
      << "a new session starts the record afresh";
}

// A driver whose every command is refused for lack of rights.
struct RefusingDriver : NvmeDriver {
  std::vector<std::string> asked;
  std::vector<std::string> enumerateControllers() override { return {"nvme0"}; }
  NvmeReply identifyController(const std::string&) override { return note("id-ctrl"); }
  NvmeReply identifyNamespace(const std::string&) override { return note("id-ns"); }
  NvmeReply healthLog(const std::string&) override { return note("log"); }
  std::optional<NvmeKernelView> kernelView(const std::string&) override {
    asked.push_back("kernel");
    return NvmeKernelView{"M", "S", "F", 1, 2};
  }
  NvmeReply note(const char* what) {
    asked.push_back(what);
    return {EPERM, {}};
  }
};

TEST(NvmeRead, WithoutRightsOnlyIdentifyIsTriedThenTheKernelsView) {
  RefusingDriver driver;
  const NvmeDriveRead read = readNvmeDrive(driver, "nvme0");
  EXPECT_EQ(driver.asked, (std::vector<std::string>{"id-ctrl", "kernel"}));
  EXPECT_EQ(read.healthLog.error, EPERM);
  ASSERT_TRUE(read.kernelView);
  EXPECT_EQ(read.kernelView->model, "M");
}

// A sysfs tree of NVMe controllers.
struct FakeSysfs {
  test::TempDir dir;
  fs::path controller(const std::string& name, const std::string& transport,
                      const std::string& dev) {
    const fs::path c = dir.path() / "class" / "nvme" / name;
    writeFile(c / "transport", transport + "\n");
    if (!dev.empty()) writeFile(c / "dev", dev + "\n");
    return c;
  }
};

TEST(NvmeSysfs, ListsLocalPcieControllersInNumberOrder) {
  FakeSysfs sys;
  sys.controller("nvme10", "pcie", "241:10");
  sys.controller("nvme2", "pcie", "241:2");
  sys.controller("nvme0", "pcie", "241:0");
  sys.controller("nvme1", "tcp", "241:1");    // fabrics: not this machine's drive
  sys.controller("nvme3", "pcie", "");        // no dev number
  sys.controller("nvme4", "pcie", "junk");    // unreadable dev number
  sys.controller("nvme05", "pcie", "241:5");  // not a kernel name
  sys.controller("nvme-fabrics", "pcie", "10:1");
  const auto list = listNvmeControllers(sys.dir.path());
  std::vector<std::string> names;
  for (const auto& c : list) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"nvme0", "nvme2", "nvme10"}));
  EXPECT_EQ(list[2].number, 10u);
  EXPECT_EQ(list[2].dev, makedev(241, 10));
  EXPECT_TRUE(listNvmeControllers(sys.dir.path() / "nothing").empty());
}

TEST(NvmeSysfs, KernelViewIdentitySizeAndHwmonTemperature) {
  FakeSysfs sys;
  const fs::path c = sys.controller("nvme0", "pcie", "241:0");
  writeFile(c / "model", "Samsung SSD 980 PRO 1TB                 \n");
  writeFile(c / "serial", "S5GXNF0R123456      \n");
  writeFile(c / "firmware_rev", "5B2QGXA7\n");
  writeFile(c / "nvme0n1" / "size", "1953525168\n");
  writeFile(c / "hwmon3" / "name", "nvme\n");
  writeFile(c / "hwmon3" / "temp1_input", "35850\n");
  const auto view = readNvmeKernelView(sys.dir.path(), "nvme0");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->model, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(view->serial, "S5GXNF0R123456");
  EXPECT_EQ(view->firmware, "5B2QGXA7");
  EXPECT_EQ(view->capacityBytes, 1953525168ull * 512);
  EXPECT_EQ(view->temperatureMilliCelsius, 35850);
}

TEST(NvmeSysfs, KernelViewVariants) {
  FakeSysfs sys;
  // Native multipath: the path device nvme0c0n1 sits in the controller's folder; the hwmon
  // device under the PCI device, in its class folder, beside another sensor of that device.
  const fs::path a = sys.controller("nvme0", "pcie", "241:0");
  writeFile(a / "nvme0c0n1" / "size", "1000\n");
  writeFile(a / "nvme0n2" / "size", "99\n");  // namespace 2: not the first
  writeFile(a / "device" / "hwmon" / "hwmon1" / "name", "other\n");
  writeFile(a / "device" / "hwmon" / "hwmon1" / "temp1_input", "99000\n");
  writeFile(a / "device" / "hwmon" / "hwmon2" / "name", "nvme\n");
  writeFile(a / "device" / "hwmon" / "hwmon2" / "temp1_input", "-5000\n");
  auto view = readNvmeKernelView(sys.dir.path(), "nvme0");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->capacityBytes, 512000u);
  EXPECT_EQ(view->temperatureMilliCelsius, -5000);
  EXPECT_EQ(view->model, "") << "an attribute that is missing reads empty";

  // Nothing beyond the folder: no size, no temperature; a garbled size is no size.
  const fs::path b = sys.controller("nvme1", "pcie", "241:1");
  writeFile(b / "nvme1n1" / "size", "12x\n");
  writeFile(b / "hwmon0" / "name", "nvme\n");
  writeFile(b / "hwmon0" / "temp1_input", "\n");
  view = readNvmeKernelView(sys.dir.path(), "nvme1");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->capacityBytes, std::nullopt);
  EXPECT_EQ(view->temperatureMilliCelsius, std::nullopt);

  EXPECT_EQ(readNvmeKernelView(sys.dir.path(), "nvme7"), std::nullopt) << "no such controller";
  EXPECT_EQ(readNvmeKernelView(sys.dir.path(), "../nvme0"), std::nullopt) << "not a name";
}

// The limits the kernel reports without any right: an NVMe controller's threshold (hwmon
// temp1_max of its "nvme" device) and an ATA disk's maker's figures (the "drivetemp" device under
// the disk's SCSI device). A name from elsewhere never leads the read out of the disk's folder.
TEST(Hwmon, TheKernelsTemperatureLimits) {
  FakeSysfs sys;
  const fs::path c = sys.controller("nvme0", "pcie", "241:0");
  writeFile(c / "hwmon4" / "name", "nvme\n");
  writeFile(c / "hwmon4" / "temp1_max", "84850\n");
  EXPECT_EQ(readNvmeTemperatureMax(sys.dir.path(), "nvme0"), 84850);
  EXPECT_EQ(readNvmeTemperatureMax(sys.dir.path(), "nvme1"), std::nullopt);

  const fs::path block = sys.dir.path() / "block";
  writeFile(block / "sda" / "device" / "hwmon" / "hwmon2" / "name", "drivetemp\n");
  writeFile(block / "sda" / "device" / "hwmon" / "hwmon2" / "temp1_max", "60000\n");
  writeFile(block / "sda" / "device" / "hwmon" / "hwmon2" / "temp1_crit", "70000\n");
  writeFile(block / "sdb" / "device" / "hwmon" / "hwmon5" / "name", "other\n");
  writeFile(block / "sdb" / "device" / "hwmon" / "hwmon5" / "temp1_max", "60000\n");
  const DiskTemperatureLimits sda = readDriveTempLimits(sys.dir.path(), "sda");
  EXPECT_EQ(sda.maxMilliCelsius, 60000);
  EXPECT_EQ(sda.critMilliCelsius, 70000);
  EXPECT_FALSE(readDriveTempLimits(sys.dir.path(), "sdb").maxMilliCelsius) << "not drivetemp";
  for (const char* name : {"../block/sda", "sda/..", "", ".", ".."})
    EXPECT_FALSE(readDriveTempLimits(sys.dir.path(), name).maxMilliCelsius) << name;
  EXPECT_EQ(readMilliCelsius(block / "sda" / "absent"), std::nullopt);
}

fs::path script(const fs::path& dir, const std::string& body) {
  const fs::path path = dir / "helper";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

std::string printfBytes(const Bytes& bytes) {
  std::string format = "/usr/bin/printf '";
  char octal[8];
  for (std::uint8_t b : bytes) {
    std::snprintf(octal, sizeof octal, "\\%03o", b);
    format += octal;
  }
  return format + "'";
}

// The longest greeting a helper sends, 64 ATA devices with the longest names: the NVMe side
// reads it whole too.
Bytes okGreeting() {
  const std::vector<GreetedDevice> devices(kMaxAtaDevices, {false, std::string(31, 'x')});
  GETVERSIONINPARAMS v{};
  v.bVersion = 1;
  v.bRevision = 1;
  v.bIDEDeviceMap = deviceMapOf(devices);
  const Bytes greeting = encodeGreeting(v, devices);
  EXPECT_EQ(greeting.size(), kMaxGreetingLength);
  return encodeAnswer(0, greeting);
}

bool noChildren() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(LinuxNvme, WithoutRightsTheKernelsViewStillShowsTheDrive) {
  test::TempDir dir;
  FakeSysfs sys;
  const fs::path c = sys.controller("nvme0", "pcie", "241:0");
  writeFile(c / "model", "WD Blue SN570\n");
  writeFile(c / "hwmon1" / "name", "nvme\n");
  writeFile(c / "hwmon1" / "temp1_input", "41850\n");
  // The helper without its capabilities: its greeting says EPERM and it ends.
  const fs::path helper = script(dir.path(), printfBytes(encodeAnswer(EPERM, {})));
  LinuxNvmeDriver driver(helper, sys.dir.path());
  EXPECT_EQ(driver.enumerateControllers(), (std::vector<std::string>{"nvme0"}));
  const NvmeDriveRead read = readNvmeDrive(driver, "nvme0");
  EXPECT_EQ(read.identifyController.error, EPERM);
  EXPECT_EQ(read.healthLog.error, EPERM);
  EXPECT_EQ(driver.selfTestLog("nvme0").error, EPERM) << "as the health log";
  EXPECT_EQ(driver.startSelfTest("nvme0", NvmeSelfTest::Short).error, EPERM);
  ASSERT_TRUE(read.kernelView);
  EXPECT_EQ(read.kernelView->model, "WD Blue SN570");
  EXPECT_EQ(read.kernelView->temperatureMilliCelsius, 41850);
  driver.endSession();
  EXPECT_TRUE(noChildren());
}

TEST(LinuxNvme, AMissingHelperFailsEveryCommandWithItsError) {
  FakeSysfs sys;
  LinuxNvmeDriver driver("/nonexistent/korvane-smart-helper", sys.dir.path());
  EXPECT_EQ(driver.healthLog("nvme0").error, ENOENT);
  LinuxNvmeDriver relative("korvane-smart-helper", sys.dir.path());
  EXPECT_EQ(relative.identifyController("nvme0").error, ENOENT);
  EXPECT_EQ(driver.identifyController("sda").error, ENXIO) << "not a controller's name";
}

TEST(LinuxNvme, SendsTheFrameAndTakesTheAnswer) {
  test::TempDir dir;
  FakeSysfs sys;
  const Bytes log = pattern(512, 9);
  // Greets, checks the one request it expects (nvme3, the health log), answers it, then
  // answers the next request with a length that does not fit the command.
  const Bytes expectedFrame =
      encodeNvmeRequest(3, static_cast<std::uint32_t>(NvmeCommand::HealthLog));
  writeBytes(dir.path() / "expected", expectedFrame);
  const fs::path helper = script(
      dir.path(), printfBytes(okGreeting()) + "\nhead -c 20 > " + (dir.path() / "got").string() +
                      "\ncmp -s " + (dir.path() / "got").string() + " " +
                      (dir.path() / "expected").string() + " || exit 1\n" +
                      printfBytes(encodeAnswer(0, log)) + "\nhead -c 20 > /dev/null\n" +
                      printfBytes(encodeAnswer(0, pattern(100, 1))) + "\ncat > /dev/null");
  LinuxNvmeDriver driver(helper, sys.dir.path());
  const NvmeReply reply = driver.healthLog("nvme3");
  EXPECT_EQ(reply.error, 0);
  EXPECT_EQ(reply.bytes, log);
  EXPECT_EQ(driver.identifyController("nvme3").error, EIO) << "100 bytes for a 4096-byte command";
  EXPECT_EQ(driver.healthLog("nvme3").error, EIO) << "out of step: the session stays failed";
  driver.endSession();
  EXPECT_TRUE(noChildren());
}

// The self-test log and a start travel in the helper's NVMe frames: the log answered with its 564
// bytes, a start with no bytes, and a start the helper refuses with EPERM and no bytes.
TEST(LinuxNvme, TheSelfTestLogAndAStartTravelInTheirFrames) {
  struct Case {
    const char* what;
    NvmeCommand command;
    int answerError;
    Bytes answerBytes;
    int error;  // the driver's reply
    std::size_t replySize;
  };
  const Case cases[] = {
      {"the self-test log", NvmeCommand::SelfTestLog, 0, pattern(564, 5), 0, 564},
      {"a short test started", NvmeCommand::StartShortSelfTest, 0, {}, 0, 0},
      {"an extended test started", NvmeCommand::StartExtendedSelfTest, 0, {}, 0, 0},
      {"an abort refused: the caller may not", NvmeCommand::AbortSelfTest, EPERM, {}, EPERM, 0},
      {"a short log is out of step", NvmeCommand::SelfTestLog, 0, pattern(512, 5), EIO, 0},
      {"bytes after a start are out of step", NvmeCommand::StartShortSelfTest, 0, pattern(4, 1),
       EIO, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    FakeSysfs sys;
    writeBytes(dir.path() / "expected",
               encodeNvmeRequest(2, static_cast<std::uint32_t>(c.command)));
    const fs::path got = dir.path() / "got";
    const fs::path helper =
        script(dir.path(),
               printfBytes(okGreeting()) + "\nhead -c 20 > " + got.string() + "\ncmp -s " +
                   got.string() + " " + (dir.path() / "expected").string() + " || exit 1\n" +
                   printfBytes(encodeAnswer(c.answerError, c.answerBytes)) + "\ncat > /dev/null");
    LinuxNvmeDriver driver(helper, sys.dir.path());
    NvmeReply reply;
    switch (c.command) {
      case NvmeCommand::SelfTestLog:
        reply = driver.selfTestLog("nvme2");
        break;
      case NvmeCommand::StartShortSelfTest:
        reply = driver.startSelfTest("nvme2", NvmeSelfTest::Short);
        break;
      case NvmeCommand::StartExtendedSelfTest:
        reply = driver.startSelfTest("nvme2", NvmeSelfTest::Extended);
        break;
      default:
        reply = driver.startSelfTest("nvme2", NvmeSelfTest::Abort);
        break;
    }
    EXPECT_EQ(reply.error, c.error);
    EXPECT_EQ(reply.bytes.size(), c.replySize);
    if (c.replySize != 0) {
      EXPECT_EQ(reply.bytes, c.answerBytes);
    }
    driver.endSession();
  }
  EXPECT_TRUE(noChildren());
}

}  // namespace
}  // namespace korvane::smart
