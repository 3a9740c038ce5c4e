#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "EmulatedDriver.h"
#include "PowerMode.h"
#include "Request.h"
#include "Sectors.h"
#include "SelfCheck.h"
#include "TempDir.h"

namespace korvane::smart {
namespace {

// A driver that records what it is given and answers with a chosen reply length.
struct ProbeDriver : SmartDriver {
  SENDCMDINPARAMS lastIn{};
  std::uint32_t lastCode = 0, lastInSize = 0, lastOutSize = 0, replyBytes = 0;
  bool succeed = true;
  Handle open(std::uint8_t, std::uint32_t) override { return 7; }
  bool deviceIoControl(Handle, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                       std::uint32_t outSize, std::uint32_t* returned) override {
    lastCode = code;
    lastInSize = inSize;
    lastOutSize = outSize;
    if (in) std::memcpy(&lastIn, in, inSize);
    if (outSize > 16) std::memset(static_cast<std::uint8_t*>(out) + 16, 0xAB, outSize - 16);
    *returned = replyBytes;
    return succeed;
  }
  bool closeHandle(Handle) override { return true; }
  int lastError() const override { return 0; }
};

TEST(Channel, RegistersPerOperationAndDrive) {
  ProbeDriver d;
  for (std::uint8_t drive = 0; drive < 4; ++drive) {
    const std::uint8_t dh = (drive % 2) ? 0xB0 : 0xA0;
    OutHeader status{};
    std::uint32_t returned = 0;
    enableSmart(d, 7, drive, status, returned);
    EXPECT_EQ(d.lastCode, SMART_SEND_DRIVE_COMMAND);
    EXPECT_EQ(d.lastInSize, 32u);
    EXPECT_EQ(d.lastOutSize, 16u);
    EXPECT_EQ(d.lastIn.cBufferSize, 0u);
    const IDEREGS want{0xD8, 1, 1, 0x4F, 0xC2, dh, 0xB0, 0};
    EXPECT_EQ(std::memcmp(&d.lastIn.irDriveRegs, &want, 8), 0);
    EXPECT_EQ(d.lastIn.bDriveNumber, drive);

    std::array<std::uint8_t, 512> data{};
    std::int32_t length = 0;
    identifyDrive(d, 7, drive, 0xA1, length, data);
    const IDEREGS wantId{0, 1, 1, 0, 0, dh, 0xA1, 0};
    EXPECT_EQ(std::memcmp(&d.lastIn.irDriveRegs, &wantId, 8), 0);
    EXPECT_EQ(d.lastIn.cBufferSize, 512u);
    EXPECT_EQ(d.lastOutSize, 528u);

    SENDCMDINPARAMS tmpl{};
    std::array<std::uint8_t, 528> out{};
    readSmartAttributes(d, 7, tmpl, out, drive);
    EXPECT_EQ(d.lastIn.irDriveRegs.bFeaturesReg, 0xD0);
    EXPECT_EQ(d.lastIn.irDriveRegs.bDriveHeadReg, dh);
    readSmartThresholds(d, 7, tmpl, out, drive);
    EXPECT_EQ(d.lastIn.irDriveRegs.bFeaturesReg, 0xD1);
    EXPECT_EQ(d.lastCode, SMART_RCV_DRIVE_DATA);
    EXPECT_EQ(d.lastIn.bDriveNumber, drive);
  }
}

TEST(Channel, IdentifyReplyLength) {
  struct Case {
    std::uint32_t returned;
    bool succeed;
    std::int32_t length;
    bool copied;
  };
  const Case cases[] = {{528, true, 512, true},
                        {16, true, 0, false},
                        {10, true, 0, false},
                        {100, true, 84, true},
                        {528, false, 0, false}};
  for (const Case& c : cases) {
    ProbeDriver d;
    d.replyBytes = c.returned;
    d.succeed = c.succeed;
    std::array<std::uint8_t, 512> data;
    data.fill(0x11);
    std::int32_t length = -1;
    EXPECT_EQ(identifyDrive(d, 7, 0, 0xEC, length, data), c.succeed);
    EXPECT_EQ(length, c.length) << c.returned;
    EXPECT_EQ(data[0], c.copied ? 0xAB : 0x11) << c.returned;
    if (c.copied && c.length < 512) {
      EXPECT_EQ(data[static_cast<std::size_t>(c.length)], 0x11);
    }
  }
}

TEST(Request, RefusesAnythingButTheCommandsOfTheChannel) {
  auto make = [](std::uint8_t features, std::uint8_t cmd, std::uint8_t lo, std::uint8_t hi,
                 std::uint8_t drive, std::uint32_t size) {
    SENDCMDINPARAMS in{};
    in.cBufferSize = size;
    in.irDriveRegs = {features, 1, 1, lo, hi, driveHeadFor(drive), cmd, 0};
    in.bDriveNumber = drive;
    return in;
  };
  // SMART EXECUTE OFF-LINE IMMEDIATE and SMART READ LOG with their selector in LBA low.
  auto selecting = [&](std::uint8_t features, std::uint8_t lbaLow, std::uint32_t size) {
    SENDCMDINPARAMS in = make(features, 0xB0, 0x4F, 0xC2, 0, size);
    in.irDriveRegs.bSectorNumberReg = lbaLow;
    return in;
  };
  struct Case {
    std::uint32_t code;
    SENDCMDINPARAMS in;
    std::uint32_t inSize, outSize;
    bool accepted;
  };
  const Case cases[] = {
      {SMART_SEND_DRIVE_COMMAND, make(0xD8, 0xB0, 0x4F, 0xC2, 1, 0), 32, 16, true},
      {SMART_RCV_DRIVE_DATA, make(0, 0xEC, 0, 0, 3, 512), 32, 528, true},
      {SMART_RCV_DRIVE_DATA, make(0, 0xA1, 0, 0, 2, 512), 32, 528, true},
      {SMART_RCV_DRIVE_DATA, make(0xD0, 0xB0, 0x4F, 0xC2, 0, 512), 32, 528, true},
      {SMART_RCV_DRIVE_DATA, make(0xD1, 0xB0, 0x4F, 0xC2, 0, 512), 32, 528, true},
      // SMART subcommands that write: WRITE LOG, DISABLE OPERATIONS.
      {SMART_SEND_DRIVE_COMMAND, make(0xD6, 0xB0, 0x4F, 0xC2, 0, 0), 32, 16, false},
      {SMART_SEND_DRIVE_COMMAND, make(0xD9, 0xB0, 0x4F, 0xC2, 0, 0), 32, 16, false},
      // EXECUTE OFF-LINE IMMEDIATE: the short, extended and conveyance tests in off-line mode
      // and the abort; never off-line data collection, a selective or a captive test, never as a
      // data read or with a buffer.
      {SMART_SEND_DRIVE_COMMAND, selecting(0xD4, 0x01, 0), 32, 16, true},
      {SMART_SEND_DRIVE_COMMAND, selecting(0xD4, 0x02, 0), 32, 16, true},
      {SMART_SEND_DRIVE_COMMAND, selecting(0xD4, 0x03, 0), 32, 16, true},
      {SMART_SEND_DRIVE_COMMAND, selecting(0xD4, 0x7F, 0), 32, 16, true},
      {SMART_SEND_DRIVE_COMMAND, selecting(0xD4, 0x00, 0), 32, 16, false},
      {SMART_SEND_DRIVE_COMMAND, selecting(0xD4, 0x04, 0), 32, 16, false},
      {SMART_SEND_DRIVE_COMMAND, selecting(0xD4, 0x81, 0), 32, 16, false},
      {SMART_SEND_DRIVE_COMMAND, selecting(0xD4, 0x01, 512), 32, 16, false},
      {SMART_RCV_DRIVE_DATA, selecting(0xD4, 0x01, 512), 32, 528, false},
      // READ LOG of the summary error log and the self-test log alone, one sector, as a read.
      {SMART_RCV_DRIVE_DATA, selecting(0xD5, 0x01, 512), 32, 528, true},
      {SMART_RCV_DRIVE_DATA, selecting(0xD5, 0x06, 512), 32, 528, true},
      {SMART_RCV_DRIVE_DATA, selecting(0xD5, 0x09, 512), 32, 528, false},
      {SMART_RCV_DRIVE_DATA, selecting(0xD5, 0x80, 512), 32, 528, false},
      {SMART_RCV_DRIVE_DATA, selecting(0xD5, 0x06, 1024), 32, 528, false},
      {SMART_SEND_DRIVE_COMMAND, selecting(0xD5, 0x06, 0), 32, 16, false},
      // Other ATA commands: WRITE SECTORS, SECURITY ERASE UNIT, READ SECTORS.
      {SMART_RCV_DRIVE_DATA, make(0, 0x30, 0, 0, 0, 512), 32, 528, false},
      {SMART_SEND_DRIVE_COMMAND, make(0, 0xF4, 0, 0, 0, 0), 32, 16, false},
      {SMART_RCV_DRIVE_DATA, make(0, 0x20, 0, 0, 0, 512), 32, 528, false},
      // Wrong key, wrong device, wrong sizes, wrong control code.
      {SMART_RCV_DRIVE_DATA, make(0xD0, 0xB0, 0x00, 0xC2, 0, 512), 32, 528, false},
      // Device numbers run to 63: the last one is asked, the one past it refused.
      {SMART_RCV_DRIVE_DATA, make(0, 0xEC, 0, 0, 4, 512), 32, 528, true},
      {SMART_RCV_DRIVE_DATA, make(0xD0, 0xB0, 0x4F, 0xC2, 63, 512), 32, 528, true},
      {SMART_RCV_DRIVE_DATA, make(0, 0xEC, 0, 0, 64, 512), 32, 528, false},
      {SMART_SEND_DRIVE_COMMAND, make(0, 0xE5, 0, 0, 255, 0), 32, 24, false},
      {SMART_RCV_DRIVE_DATA, make(0, 0xEC, 0, 0, 0, 512), 31, 528, false},
      {SMART_RCV_DRIVE_DATA, make(0, 0xEC, 0, 0, 0, 512), 32, 600, false},
      {SMART_RCV_DRIVE_DATA, make(0, 0xEC, 0, 0, 0, 1024), 32, 528, false},
      {SMART_SEND_DRIVE_COMMAND, make(0xD8, 0xB0, 0x4F, 0xC2, 0, 0), 32, 528, false},
      {0x70000, make(0, 0xEC, 0, 0, 0, 512), 32, 528, false},
      // CHECK POWER MODE: without data, answered with the 8 returned registers, nothing else set;
      // never as a data read, never with a SMART key, never with a 16-byte answer.
      {SMART_SEND_DRIVE_COMMAND, make(0, 0xE5, 0, 0, 2, 0), 32, 24, true},
      {SMART_SEND_DRIVE_COMMAND, make(0, 0xE5, 0, 0, 2, 0), 32, 16, false},
      {SMART_SEND_DRIVE_COMMAND, make(0, 0xE5, 0x4F, 0xC2, 0, 0), 32, 24, false},
      {SMART_SEND_DRIVE_COMMAND, make(1, 0xE5, 0, 0, 0, 0), 32, 24, false},
      {SMART_SEND_DRIVE_COMMAND, make(0, 0xE5, 0, 0, 0, 512), 32, 24, false},
      {SMART_RCV_DRIVE_DATA, make(0, 0xE5, 0, 0, 0, 512), 32, 528, false},
      // Other power commands a disk must never get from us: STANDBY IMMEDIATE, SLEEP, IDLE.
      {SMART_SEND_DRIVE_COMMAND, make(0, 0xE0, 0, 0, 0, 0), 32, 24, false},
      {SMART_SEND_DRIVE_COMMAND, make(0, 0xE6, 0, 0, 0, 0), 32, 24, false},
      {SMART_SEND_DRIVE_COMMAND, make(0, 0xE3, 0, 0, 0, 0), 32, 16, false},
      // SMART RETURN STATUS: without data, answered with the 8 returned registers, the SMART key
      // in LBA mid/high; never with a 16-byte or a sector's answer, a buffer, another key, or as
      // a data read.
      {SMART_SEND_DRIVE_COMMAND, make(0xDA, 0xB0, 0x4F, 0xC2, 3, 0), 32, 24, true},
      {SMART_SEND_DRIVE_COMMAND, make(0xDA, 0xB0, 0x4F, 0xC2, 3, 0), 32, 16, false},
      {SMART_SEND_DRIVE_COMMAND, make(0xDA, 0xB0, 0x4F, 0xC2, 0, 0), 32, 528, false},
      {SMART_SEND_DRIVE_COMMAND, make(0xDA, 0xB0, 0x4F, 0xC2, 0, 512), 32, 24, false},
      {SMART_SEND_DRIVE_COMMAND, make(0xDA, 0xB0, 0x00, 0x00, 0, 0), 32, 24, false},
      {SMART_SEND_DRIVE_COMMAND, make(0xDA, 0xB0, 0xF4, 0x2C, 0, 0), 32, 24, false},
      {SMART_SEND_DRIVE_COMMAND, make(0xDA, 0xB0, 0x4F, 0x00, 0, 0), 32, 24, false},
      {SMART_RCV_DRIVE_DATA, make(0xDA, 0xB0, 0x4F, 0xC2, 0, 512), 32, 528, false},
      // Its answer size is its own: no other SMART subcommand gets the registers back (ENABLE
      // OPERATIONS, EXECUTE OFF-LINE, DISABLE OPERATIONS, AUTOSAVE).
      {SMART_SEND_DRIVE_COMMAND, make(0xD8, 0xB0, 0x4F, 0xC2, 0, 0), 32, 24, false},
      {SMART_SEND_DRIVE_COMMAND, make(0xD4, 0xB0, 0x4F, 0xC2, 0, 0), 32, 24, false},
      {SMART_SEND_DRIVE_COMMAND, make(0xD9, 0xB0, 0x4F, 0xC2, 0, 0), 32, 24, false},
      {SMART_SEND_DRIVE_COMMAND, make(0xD2, 0xB0, 0x4F, 0xC2, 0, 0), 32, 24, false},
      // DAh as any other command's feature is no RETURN STATUS.
      {SMART_SEND_DRIVE_COMMAND, make(0xDA, 0xE5, 0, 0, 0, 0), 32, 24, false},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto r = classifyRequest(c.code, &c.in, c.inSize, c.outSize, &why);
    EXPECT_EQ(r.has_value(), c.accepted) << std::hex << int(c.in.irDriveRegs.bCommandReg) << "/"
                                         << int(c.in.irDriveRegs.bFeaturesReg);
    if (!c.accepted) {
      EXPECT_FALSE(why.empty());
    }
  }
  // A wrong drive/head register for the device number.
  auto in = make(0, 0xEC, 0, 0, 1, 512);
  in.irDriveRegs.bDriveHeadReg = 0xA0;
  EXPECT_FALSE(classifyRequest(SMART_RCV_DRIVE_DATA, &in, 32, 528, nullptr));

  // RETURN STATUS is classified as itself, for the device it names; its count and number
  // registers are 1 like every command's of the channel, its drive/head matches the device.
  auto status = make(RETURN_SMART_STATUS, SMART_CMD, SMART_CYL_LOW, SMART_CYL_HI, 3, 0);
  const auto classified = classifyRequest(SMART_SEND_DRIVE_COMMAND, &status, 32, 24, nullptr);
  ASSERT_TRUE(classified);
  EXPECT_EQ(classified->command, AtaCommand::SmartReturnStatus);
  EXPECT_EQ(classified->device, 3);
  EXPECT_TRUE(returnsRegisters(classified->command));
  for (std::uint8_t* reg :
       {&status.irDriveRegs.bSectorCountReg, &status.irDriveRegs.bSectorNumberReg,
        &status.irDriveRegs.bDriveHeadReg}) {
    const std::uint8_t kept = *reg;
    *reg = static_cast<std::uint8_t>(kept ^ 0x10);
    std::string why;
    EXPECT_FALSE(classifyRequest(SMART_SEND_DRIVE_COMMAND, &status, 32, 24, &why));
    EXPECT_FALSE(why.empty());
    *reg = kept;
  }
}

TEST(EmulatedDriver, AnswersFromFilesAndShortReplies) {
  test::TempDir dir;
  auto disk = test::smartDisk("SHORT", 30);
  disk.identify.resize(100);
  test::writeDevice(dir.path(), 1, disk);
  test::writeDevice(dir.path(), 3, {test::makeIdentify({}), {}, {}, true});
  EmulatedDriver d(dir.path());
  const Handle h = openSmartDevice(d, 0, kGenericRead | kGenericWrite);
  ASSERT_NE(h, kInvalidHandleValue);
  GETVERSIONINPARAMS v{};
  ASSERT_TRUE(getSmartVersion(d, h, v));
  EXPECT_EQ(v.bIDEDeviceMap, 0x02 | 0x08 | 0x80);
  std::array<std::uint8_t, 512> data{};
  std::int32_t length = 0;
  EXPECT_TRUE(identifyDrive(d, h, 1, 0xEC, length, data));
  EXPECT_EQ(length, 100);
  EXPECT_FALSE(identifyDrive(d, h, 1, 0xA1, length, data));  // not ATAPI
  EXPECT_TRUE(identifyDrive(d, h, 3, 0xA1, length, data));
  EXPECT_FALSE(identifyDrive(d, h, 0, 0xEC, length, data));  // absent
  EXPECT_TRUE(d.closeHandle(h));
  EXPECT_FALSE(d.closeHandle(h));
}

TEST(EmulatedDriver, RecordsOnlyTheLatestSession) {
  test::TempDir dir;
  test::writeDevice(dir.path(), 0, test::smartDisk("DISK", 30));
  EmulatedDriver d(dir.path());
  for (int round = 0; round < 3; ++round) {
    const Handle h = openSmartDevice(d, 0, kGenericRead | kGenericWrite);
    GETVERSIONINPARAMS v{};
    ASSERT_TRUE(getSmartVersion(d, h, v));
    ASSERT_TRUE(d.closeHandle(h));
  }
  ASSERT_EQ(d.calls().size(), 3u);  // open, version, close: a long run does not pile them up
  EXPECT_EQ(d.calls().front().kind, EmulatedCall::Kind::Open);
  // An Open while a handle is open belongs to the same session.
  const Handle first = d.open(0, kGenericRead);
  const Handle second = d.open(0, kGenericRead);
  EXPECT_EQ(d.calls().size(), 2u);
  EXPECT_TRUE(d.closeHandle(second));
  EXPECT_TRUE(d.closeHandle(first));
}

TEST(PowerMode, CountRegisterValuesName) {
  struct Case {
    std::uint8_t count;
    PowerMode mode;
    const char* what;
  };
  const Case cases[] = {
      {0x00, PowerMode::Standby, "standby"},
      {0x01, PowerMode::Standby, "standby_y"},
      {0x40, PowerMode::Standby, "NV cache power mode, spindle down"},
      {0x41, PowerMode::Idle, "NV cache power mode, spindle up"},
      {0x80, PowerMode::Idle, "idle"},
      {0x83, PowerMode::Idle, "idle_c"},
      {0xFF, PowerMode::Active, "active or idle"},
      {0x02, PowerMode::Unknown, "a value no standard names"},
      {0x84, PowerMode::Unknown, "a value no standard names"},
  };
  for (const Case& c : cases) EXPECT_EQ(powerModeFromCount(c.count), c.mode) << c.what;
  EXPECT_EQ(powerModeName(PowerMode::Active), "active");
  EXPECT_EQ(powerModeName(PowerMode::Idle), "idle");
  EXPECT_EQ(powerModeName(PowerMode::Standby), "standby");
  EXPECT_EQ(powerModeName(PowerMode::Sleep), "sleep");
  EXPECT_EQ(powerModeName(PowerMode::Unknown), "unknown");
}

TEST(PowerMode, TheQuestionsRecordAndItsAnswer) {
  ProbeDriver d;
  d.replyBytes = 24;
  PowerAnswer answer;
  ASSERT_TRUE(checkPowerMode(d, 7, 3, answer));
  EXPECT_EQ(d.lastCode, SMART_SEND_DRIVE_COMMAND);
  EXPECT_EQ(d.lastInSize, 32u);
  EXPECT_EQ(d.lastOutSize, 24u);
  EXPECT_EQ(d.lastIn.cBufferSize, 0u);
  EXPECT_EQ(d.lastIn.bDriveNumber, 3);
  const IDEREGS want{0, 1, 1, 0, 0, 0xB0, 0xE5, 0};
  EXPECT_EQ(std::memcmp(&d.lastIn.irDriveRegs, &want, sizeof want), 0);
  // The probe driver fills the registers with 0xAB: a count no standard names, but bits 0 and 1
  // of bReserved, the driver's own: identity without the disk, held suspended by the kernel.
  EXPECT_EQ(answer.returned.bSectorCountReg, 0xAB);
  EXPECT_EQ(answer.mode, PowerMode::Sleep);
  EXPECT_TRUE(answer.identityWithoutMedium);
  // The kernel holds the disk suspended: the driver answered without asking it.
  std::memset(&d.lastIn, 0, sizeof d.lastIn);
  struct SuspendedDriver : ProbeDriver {
    bool deviceIoControl(Handle h, std::uint32_t code, const void* in, std::uint32_t inSize,
                         void* out, std::uint32_t outSize, std::uint32_t* returned) override {
      ProbeDriver::deviceIoControl(h, code, in, inSize, out, outSize, returned);
      IDEREGS regs{0, kPowerStandby, 0, 0, 0, 0, 0, kSuspendedByKernel};
      std::memcpy(static_cast<std::uint8_t*>(out) + kOutHeaderSize, &regs, sizeof regs);
      return true;
    }
  } suspended;
  suspended.replyBytes = 24;
  ASSERT_TRUE(checkPowerMode(suspended, 7, 0, answer));
  EXPECT_EQ(answer.mode, PowerMode::Sleep);
  EXPECT_FALSE(answer.identityWithoutMedium);
  // An answer without the registers, or a failure, leaves the mode unknown.
  d.replyBytes = 16;
  EXPECT_FALSE(checkPowerMode(d, 7, 3, answer));
  EXPECT_EQ(answer.mode, PowerMode::Unknown);
  d.replyBytes = 24;
  d.succeed = false;
  EXPECT_FALSE(checkPowerMode(d, 7, 3, answer));
}

TEST(EmulatedDriver, AnswersThePowerQuestionFromTheStandbyMarker) {
  test::TempDir dir;
  test::writeDevice(dir.path(), 0, test::smartDisk("AWAKE", 30));
  test::writeDevice(dir.path(), 1, test::smartDisk("ASLEEP", 30));
  std::ofstream(dir.path() / "1" / "standby");
  test::writeDevice(dir.path(), 2, test::smartDisk("BEHIND A BRIDGE", 30));
  std::ofstream(dir.path() / "2" / "standby");
  std::ofstream(dir.path() / "2" / "bridge");
  test::writeDevice(dir.path(), 3, {test::makeIdentify({}), {}, {}, true});
  EmulatedDriver d(dir.path());
  const Handle h = openSmartDevice(d, 0, kGenericRead | kGenericWrite);
  PowerAnswer answer;
  ASSERT_TRUE(checkPowerMode(d, h, 0, answer));
  EXPECT_EQ(answer.mode, PowerMode::Active);
  EXPECT_EQ(answer.returned.bSectorCountReg, 0xFF);
  EXPECT_TRUE(answer.identityWithoutMedium);
  ASSERT_TRUE(checkPowerMode(d, h, 1, answer));
  EXPECT_EQ(answer.mode, PowerMode::Standby);
  EXPECT_EQ(answer.returned.bSectorCountReg, 0x00);
  ASSERT_TRUE(checkPowerMode(d, h, 2, answer));
  EXPECT_EQ(answer.mode, PowerMode::Standby);
  EXPECT_FALSE(answer.identityWithoutMedium);
  EXPECT_FALSE(checkPowerMode(d, h, 3, answer));  // an ATAPI drive aborts it

  // Which calls reached a device: the power questions and the ATAPI abort; IDENTIFY of a disk
  // answered from the kernel's copy did not, the bridged disk's did.
  std::array<std::uint8_t, 512> data{};
  std::int32_t length = 0;
  ASSERT_TRUE(identifyDrive(d, h, 1, IDE_ATA_IDENTIFY, length, data));
  ASSERT_TRUE(identifyDrive(d, h, 2, IDE_ATA_IDENTIFY, length, data));
  std::vector<std::pair<int, bool>> reached;
  for (const EmulatedCall& c : d.calls())
    if (c.kind == EmulatedCall::Kind::Control)
      reached.emplace_back(c.request.bDriveNumber, c.reachedDevice);
  EXPECT_EQ(reached, (std::vector<std::pair<int, bool>>{
                         {0, true}, {1, true}, {2, true}, {3, true}, {1, false}, {2, true}}));
  d.closeHandle(h);
}

// The verdict in the returned registers, the full key or (kSelfCheckMidOnly) its mid byte alone.
TEST(SelfCheck, TheReturnedRegistersSay) {
  struct Case {
    const char* what;
    std::uint8_t mid, high, reserved;
    SelfCheck check;
  };
  const Case cases[] = {
      {"the key unchanged: passed", 0x4F, 0xC2, 0, SelfCheck::Passed},
      {"F4h/2Ch: failed", 0xF4, 0x2C, 0, SelfCheck::Failed},
      {"the power question's bits of bReserved change nothing", 0xF4, 0x2C, 0x03,
       SelfCheck::Failed},
      {"a high byte that does not go with the mid byte", 0x4F, 0x2C, 0, SelfCheck::Unknown},
      {"the high byte lost, all of it judged", 0x4F, 0x00, 0, SelfCheck::Unknown},
      {"no registers at all", 0x00, 0x00, 0, SelfCheck::Unknown},
      {"the bytes swapped", 0xC2, 0x4F, 0, SelfCheck::Unknown},
      {"the high byte lost, the mid byte judged", 0x4F, 0x00, kSelfCheckMidOnly, SelfCheck::Passed},
      {"failed by the mid byte alone", 0xF4, 0x00, kSelfCheckMidOnly, SelfCheck::Failed},
      {"the mid byte wins over a stray high byte", 0xF4, 0xC2, kSelfCheckMidOnly,
       SelfCheck::Failed},
      {"another mid byte is no verdict", 0x00, 0xC2, kSelfCheckMidOnly, SelfCheck::Unknown},
  };
  for (const Case& c : cases) {
    IDEREGS returned{};
    returned.bCylLowReg = c.mid;
    returned.bCylHighReg = c.high;
    returned.bReserved = c.reserved;
    EXPECT_EQ(selfCheckFromRegisters(returned), c.check) << c.what;
  }
  EXPECT_EQ(selfCheckName(SelfCheck::Passed), "passed");
  EXPECT_EQ(selfCheckName(SelfCheck::Failed), "failed");
  EXPECT_EQ(selfCheckName(SelfCheck::Unknown), "unknown");
}

TEST(SelfCheck, TheRequestsRecordAndItsAnswer) {
  // A driver that returns chosen registers after the header.
  struct RegistersDriver : ProbeDriver {
    IDEREGS answer{};
    bool deviceIoControl(Handle h, std::uint32_t code, const void* in, std::uint32_t inSize,
                         void* out, std::uint32_t outSize, std::uint32_t* returned) override {
      ProbeDriver::deviceIoControl(h, code, in, inSize, out, outSize, returned);
      std::memcpy(static_cast<std::uint8_t*>(out) + kOutHeaderSize, &answer, sizeof answer);
      return succeed;
    }
  } d;
  d.replyBytes = 24;
  d.answer.bCylLowReg = 0xF4;
  d.answer.bCylHighReg = 0x2C;
  SelfCheck check = SelfCheck::Unknown;
  ASSERT_TRUE(returnSmartStatus(d, 7, 1, check));
  EXPECT_EQ(check, SelfCheck::Failed);
  EXPECT_EQ(d.lastCode, SMART_SEND_DRIVE_COMMAND);
  EXPECT_EQ(d.lastInSize, 32u);
  EXPECT_EQ(d.lastOutSize, 24u);
  EXPECT_EQ(d.lastIn.cBufferSize, 0u);
  EXPECT_EQ(d.lastIn.bDriveNumber, 1);
  const IDEREGS want{0xDA, 1, 1, 0x4F, 0xC2, 0xB0, 0xB0, 0};
  EXPECT_EQ(std::memcmp(&d.lastIn.irDriveRegs, &want, sizeof want), 0);
  // The record is one the channel accepts.
  EXPECT_TRUE(classifyRequest(d.lastCode, &d.lastIn, d.lastInSize, d.lastOutSize, nullptr));

  d.answer.bCylLowReg = 0x4F;
  d.answer.bCylHighReg = 0xC2;
  ASSERT_TRUE(returnSmartStatus(d, 7, 0, check));
  EXPECT_EQ(check, SelfCheck::Passed);
  // Registers no standard names: answered, with no verdict.
  d.answer.bCylLowReg = 0x12;
  ASSERT_TRUE(returnSmartStatus(d, 7, 0, check));
  EXPECT_EQ(check, SelfCheck::Unknown);
  // No registers came back, or the command failed: no verdict either.
  d.answer.bCylLowReg = 0xF4;
  d.replyBytes = 16;
  EXPECT_FALSE(returnSmartStatus(d, 7, 0, check));
  EXPECT_EQ(check, SelfCheck::Unknown);
  d.replyBytes = 24;
  d.succeed = false;
  EXPECT_FALSE(returnSmartStatus(d, 7, 0, check));
  EXPECT_EQ(check, SelfCheck::Unknown);
}

// The emulated drive's verdict comes from its smart-status file; the disk aborts the command
// when the file says nothing it knows, when it has no SMART and when it is an optical drive.
TEST(EmulatedDriver, AnswersTheSelfCheckFromTheSmartStatusFile) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // smart-status, absent when empty
    bool answered;
    SelfCheck check;
  };
  const Case cases[] = {
      {"no file: passed", std::nullopt, true, SelfCheck::Passed},
      {"passed", "passed", true, SelfCheck::Passed},
      {"failed, with its line end", "failed\n", true, SelfCheck::Failed},
      {"blanks around the word", "  \tfailed \r\n", true, SelfCheck::Failed},
      {"not the lower-case word", "FAILED\n", false, SelfCheck::Unknown},
      {"two words", "passed failed\n", false, SelfCheck::Unknown},
      {"two lines", "passed\nfailed\n", false, SelfCheck::Unknown},
      {"an empty file", "", false, SelfCheck::Unknown},
      {"another word", "failing\n", false, SelfCheck::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::writeDevice(dir.path(), 2, test::smartDisk("SELF CHECKING", 30));
    if (c.file) std::ofstream(dir.path() / "2" / "smart-status", std::ios::binary) << *c.file;
    EmulatedDriver d(dir.path());
    const Handle h = openSmartDevice(d, 0, kGenericRead | kGenericWrite);
    SelfCheck check = SelfCheck::Passed;
    EXPECT_EQ(returnSmartStatus(d, h, 2, check), c.answered);
    EXPECT_EQ(check, c.check);
    if (!c.answered) {
      EXPECT_EQ(d.lastError(), EIO);
    }
    ASSERT_EQ(d.calls().size(), 2u);
    EXPECT_TRUE(d.calls()[1].reachedDevice);
    d.closeHandle(h);
  }

  // A disk without SMART, an optical drive, and a disk whose every command fails.
  test::TempDir dir;
  test::writeDevice(dir.path(), 0, {test::makeIdentify({}), {}, {}, false});
  test::writeDevice(dir.path(), 1, {test::makeIdentify({}), {}, {}, true});
  test::writeDevice(dir.path(), 2, test::smartDisk("BUSY", 30));
  std::ofstream(dir.path() / "2" / "fails-with") << "EBUSY\n";
  EmulatedDriver d(dir.path());
  const Handle h = openSmartDevice(d, 0, kGenericRead | kGenericWrite);
  SelfCheck check = SelfCheck::Passed;
  EXPECT_FALSE(returnSmartStatus(d, h, 0, check));
  EXPECT_EQ(d.lastError(), EIO);
  EXPECT_FALSE(returnSmartStatus(d, h, 1, check));
  EXPECT_EQ(d.lastError(), EIO);
  EXPECT_FALSE(returnSmartStatus(d, h, 2, check));
  EXPECT_EQ(d.lastError(), EBUSY);
  EXPECT_FALSE(returnSmartStatus(d, h, 3, check));  // absent
  EXPECT_EQ(check, SelfCheck::Unknown);
  d.closeHandle(h);
}

}  // namespace
}  // namespace korvane::smart
