// The Windows SMART driver against a stand-in for the system's disk driver: what reaches
// CreateFile, DeviceIoControl and CloseHandle, and what comes back to the channel. The stand-in
// answers as a disk driver does after the records of Ioctl.h; Wine has no SMART interface of its
// own, and no real Windows disk driver is involved here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AtaPassThrough.h"
#include "DiskBus.h"
#include "Ioctl.h"
#include "NvmeDriver.h"
#include "PowerMode.h"
#include "Scan.h"
#include "Sectors.h"
#include "SelfCheck.h"
#include "WindowsDriver.h"

namespace korvane::smart {
namespace {

struct CreateCall {
  std::wstring path;
  DWORD access = 0, share = 0, disposition = 0, flags = 0;
  bool security = false, templateFile = false;
};

struct ControlCall {
  HANDLE handle = nullptr;
  int disk = -1;  // the disk the handle is on
  DWORD code = 0, inSize = 0, outSize = 0;
  std::vector<std::uint8_t> in;
  bool overlapped = false;
};

// Buses as the system numbers them (winioctl.h's STORAGE_BUS_TYPE, which this file cannot include
// beside the channel's records).
constexpr DWORD kBusAta = 0x03, kBusUsb = 0x07, kBusSas = 0x0A, kBusSata = 0x0B, kBusNvme = 0x11;

// One physical disk of the stand-in machine.
struct Disk {
  DWORD bus = kBusSata;  // what its device descriptor says
  std::vector<std::uint8_t> identify, attributes, thresholds;
  std::vector<std::uint8_t> selfTestLog, errorLog;  // SMART READ LOG 06h and 01h, one sector
};

// The system's storage drivers with some physical disks, and every call recorded. The power
// question reaches the handle's disk through ATA pass-through, or GetDevicePowerState; RETURN
// SMART STATUS is answered with the registers in bBuffer, as the system's disk driver does. Each
// disk answers on its own handles, whatever the record's device number.
struct StandIn {
  std::map<int, Disk> disks;
  std::vector<CreateCall> creates;
  std::map<HANDLE, int> open;  // the disk of each open handle
  int opens = 0;
  std::vector<ControlCall> controls;  // every call but the descriptor queries
  int descriptorQueries = 0;
  std::vector<HANDLE> closes;
  DWORD openError = 0;              // CreateFile with access rights fails with this when not 0
  int openErrorDisk = -1;           // ... for this disk alone when not -1
  DWORD controlError = 0;           // DeviceIoControl fails with this when not 0
  DWORD failedReturned = 0;         // the byte count a failing call reports
  DWORD closeError = 0;             // CloseHandle fails with this when not 0
  bool passThrough = true;          // the disk's driver takes IOCTL_ATA_PASS_THROUGH
  std::uint8_t powerCount = 0xFF;   // the count register CHECK POWER MODE returns
  std::uint8_t powerStatus = 0x50;  // the status register it returns
  BOOL deviceOn = TRUE;             // what GetDevicePowerState answers
  DWORD powerStateError = 0;        // GetDevicePowerState fails with this when not 0
  int powerStateCalls = 0;
  // What RETURN SMART STATUS leaves in the IDEREGS record: LBA mid/high as the disk returns them,
  // and a bReserved byte the system does not define; and the byte count the call reports.
  std::uint8_t statusMid = 0x4F, statusHigh = 0xC2, statusReserved = 0xFF;
  DWORD statusReturned = static_cast<DWORD>(kRegistersOutSize);
};
StandIn* standIn = nullptr;

HANDLE WINAPI fakeCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                             DWORD disposition, DWORD flags, HANDLE templateFile) {
  standIn->creates.push_back(
      {path, access, share, disposition, flags, sa != nullptr, templateFile != nullptr});
  const std::wstring name(path);
  const std::wstring prefix = L"\\\\.\\PhysicalDrive";
  EXPECT_EQ(name.rfind(prefix, 0), 0u);
  const int number = std::stoi(name.substr(prefix.size()));
  EXPECT_LT(number, 64) << "no disk past PhysicalDrive63 is asked";
  if (!standIn->disks.contains(number)) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (access != 0 && standIn->openError &&
      (standIn->openErrorDisk < 0 || standIn->openErrorDisk == number)) {
    ::SetLastError(standIn->openError);
    return INVALID_HANDLE_VALUE;
  }
  const auto handle =
      reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1000 + ++standIn->opens));
  standIn->open[handle] = number;
  return handle;
}

BOOL WINAPI fakeDeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped) {
  const auto opened = standIn->open.find(handle);
  EXPECT_NE(opened, standIn->open.end()) << "a call on a handle that is not open";
  if (opened == standIn->open.end()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const Disk& disk = standIn->disks.at(opened->second);
  if (code == kIoctlStorageQueryProperty) {
    ++standIn->descriptorQueries;
    // The device descriptor up to its bus type.
    std::vector<std::uint8_t> descriptor(kDescriptorBusTypeOffset + sizeof(DWORD));
    std::memcpy(descriptor.data() + kDescriptorBusTypeOffset, &disk.bus, sizeof disk.bus);
    std::memcpy(out, descriptor.data(), std::min<std::size_t>(outSize, descriptor.size()));
    *returned = std::min<DWORD>(outSize, static_cast<DWORD>(descriptor.size()));
    return TRUE;
  }
  ControlCall call{handle, opened->second, code, inSize, outSize, {}, overlapped != nullptr};
  if (in) call.in.assign(static_cast<std::uint8_t*>(in), static_cast<std::uint8_t*>(in) + inSize);
  standIn->controls.push_back(call);
  if (standIn->controlError) {
    // A device that aborted the command: the driver's status in the header.
    if (standIn->failedReturned >= kOutHeaderSize) {
      OutHeader header{};
      header.DriverStatus.bDriverError = 1;
      header.DriverStatus.bIDEStatus = 0x51;
      std::memcpy(out, &header, sizeof header);
    }
    *returned = standIn->failedReturned;
    ::SetLastError(standIn->controlError);
    return FALSE;
  }
  if (code == kIoctlAtaPassThrough) {
    if (!standIn->passThrough) {
      ::SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    // The record comes back with the task file the device left.
    std::memmove(out, in, std::min<DWORD>(inSize, outSize));
    auto* task = static_cast<std::uint8_t*>(out) + kCurrentTaskFileOffset;
    task[1] = standIn->powerCount;
    task[6] = standIn->powerStatus;
    *returned = static_cast<DWORD>(kAtaPassThroughSize);
    return TRUE;
  }
  if (code == SMART_GET_VERSION) {
    GETVERSIONINPARAMS v{};
    v.bVersion = 1;
    v.bRevision = 1;
    v.bIDEDeviceMap = 0x1;
    v.fCapabilities = 0x7;
    std::memcpy(out, &v, sizeof v);
    *returned = sizeof v;
    return TRUE;
  }
  SENDCMDINPARAMS request{};
  std::memcpy(&request, in, std::min<std::size_t>(inSize, sizeof request));
  if (code == SMART_SEND_DRIVE_COMMAND && request.irDriveRegs.bFeaturesReg == RETURN_SMART_STATUS) {
    // The header, then the task file the device left: status 50h, the verdict in LBA mid/high.
    OutHeader header{};
    header.cBufferSize = sizeof(IDEREGS);
    const IDEREGS registers{0,
                            0,
                            0,
                            standIn->statusMid,
                            standIn->statusHigh,
                            request.irDriveRegs.bDriveHeadReg,
                            0x50,
                            standIn->statusReserved};
    std::memcpy(out, &header, sizeof header);
    std::memcpy(static_cast<std::uint8_t*>(out) + kOutHeaderSize, &registers, sizeof registers);
    *returned = standIn->statusReturned;
    return TRUE;
  }
  const std::vector<std::uint8_t>* data = nullptr;
  if (request.irDriveRegs.bCommandReg == IDE_ATA_IDENTIFY) data = &disk.identify;
  if (request.irDriveRegs.bFeaturesReg == READ_ATTRIBUTES) data = &disk.attributes;
  if (request.irDriveRegs.bFeaturesReg == READ_THRESHOLDS) data = &disk.thresholds;
  if (request.irDriveRegs.bFeaturesReg == SMART_READ_LOG) {
    const auto log = static_cast<SmartLog>(request.irDriveRegs.bSectorNumberReg);
    data = log == SmartLog::SelfTest       ? &disk.selfTestLog
           : log == SmartLog::SummaryError ? &disk.errorLog
                                           : nullptr;
  }
  OutHeader header{};  // copied whole: the buffer is bytes, with no alignment of its own
  if (data) {
    header.cBufferSize = static_cast<std::uint32_t>(data->size());
    std::memcpy(static_cast<std::uint8_t*>(out) + kOutHeaderSize, data->data(), data->size());
  }
  std::memcpy(out, &header, sizeof header);
  *returned = static_cast<DWORD>(kOutHeaderSize + (data ? data->size() : 0));
  return TRUE;
}

BOOL WINAPI fakeCloseHandle(HANDLE handle) {
  standIn->closes.push_back(handle);
  EXPECT_EQ(standIn->open.erase(handle), 1u) << "closed twice, or never opened";
  if (standIn->closeError) {
    ::SetLastError(standIn->closeError);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI fakeGetDevicePowerState(HANDLE, BOOL* on) {
  ++standIn->powerStateCalls;
  if (standIn->powerStateError) {
    ::SetLastError(standIn->powerStateError);
    return FALSE;
  }
  *on = standIn->deviceOn;
  return TRUE;
}

// A sector of bytes that tells where it came from.
std::vector<std::uint8_t> sector(std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(kSectorSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 3);
  return bytes;
}

// A SATA disk with its model, temperature and readings.
Disk sataDisk(const char* model, int temperature, DWORD bus = kBusSata) {
  Disk d;
  d.bus = bus;
  test::IdentifyFields fields;
  fields.model = model;
  d.identify = test::makeIdentify(fields);
  const auto entries = test::typicalAttributes(temperature);
  d.attributes = test::makeAttributes(entries);
  d.thresholds = test::makeThresholds(entries);
  d.selfTestLog = sector(static_cast<std::uint8_t>(temperature));
  d.errorLog = sector(static_cast<std::uint8_t>(temperature + 100));
  return d;
}

class WindowsDriverTest : public ::testing::Test {
 protected:
  WindowsDriverTest() {
    standIn = &machine;
    machine.disks[0] = sataDisk("WINDOWS DISK ZERO", 38);
    machine.disks[1] = sataDisk("WINDOWS DISK ONE", 44);
  }
  ~WindowsDriverTest() override {
    owned.reset();  // closes the sessions a test left open
    EXPECT_TRUE(machine.open.empty()) << "every handle closed";
    standIn = nullptr;
  }

  StandIn machine;
  std::unique_ptr<WindowsDriver> owned = std::make_unique<WindowsDriver>(Win32DriveCalls{
      &fakeCreateFile, &fakeDeviceIoControl, &fakeCloseHandle, &fakeGetDevicePowerState});
  WindowsDriver& driver = *owned;
};

TEST_F(WindowsDriverTest, OpensThePhysicalDriveByNumberForReadAndWriteSharedExisting) {
  for (std::uint8_t number : {0, 1, 3, 12, 63}) {
    machine.disks[number] = sataDisk("ANY", 30);
    machine.creates.clear();
    const Handle h = openSmartDevice(driver, number, kGenericRead | kGenericWrite);
    ASSERT_NE(h, kInvalidHandleValue);
    ASSERT_EQ(machine.creates.size(), 1u);
    const CreateCall& c = machine.creates[0];
    EXPECT_EQ(c.path, L"\\\\.\\PhysicalDrive" + std::to_wstring(number));
    EXPECT_EQ(c.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(c.share, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_EQ(c.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(c.flags, 0u) << "synchronous, no attributes";
    EXPECT_FALSE(c.security);
    EXPECT_FALSE(c.templateFile);
    EXPECT_TRUE(driver.closeHandle(h));
  }
  // The scan's own access rights are the system's GENERIC_READ | GENERIC_WRITE.
  EXPECT_EQ(kGenericRead, static_cast<std::uint32_t>(GENERIC_READ));
  EXPECT_EQ(kGenericWrite, static_cast<std::uint32_t>(GENERIC_WRITE));
}

TEST_F(WindowsDriverTest, AFailedOpenKeepsTheSystemsErrorAndItsText) {
  machine.openError = ERROR_ACCESS_DENIED;
  EXPECT_EQ(driver.open(0, kGenericRead | kGenericWrite), kInvalidHandleValue);
  EXPECT_EQ(driver.lastError(), ERROR_ACCESS_DENIED);
  const std::string text = systemErrorMessage(driver.lastError());
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "no line break: " << text;
  EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
}

struct NoView : ScanView {
  void showMessage(const std::string& text) override { ADD_FAILURE() << text; }
  int createPage() override { return pages++; }
  void showIdentifyData(int, const decode::IdentifyData&) override {}
  void showSmartAttributes(int, const decode::AttributeTable&, int) override {}
  int pages = 0;
};

// One scan through the driver on a big machine: every disk whose bus carries ATA commands, up to
// PhysicalDrive63, is a device of its own number; each gets the calls in order with the records'
// sizes and control codes on its own handle, as that disk's own record, and the returned bytes
// arrive in the decoded results.
TEST_F(WindowsDriverTest, AScanReadsEveryAtaDiskOnItsOwnHandle) {
  machine.disks[2] = sataDisk("AN NVME DRIVE", 30, kBusNvme);
  machine.disks[5] = sataDisk("A DISK BEHIND USB", 33, kBusUsb);
  machine.disks[7] = sataDisk("A SAS DISK", 31, kBusSas);
  machine.disks[40] = sataDisk("WINDOWS DISK FORTY", 41);
  machine.disks[63] = sataDisk("WINDOWS DISK SIXTY-THREE", 47, kBusAta);
  NoView view;
  DriveTable table;
  ReportLog log;
  const ScanResult scan = scanDrives(driver, view, table, log);
  ASSERT_TRUE(scan.opened);
  struct Expected {
    int number;
    const char* model;
    int temperature;
    bool usb;
  } const devices[] = {{0, "WINDOWS DISK ZERO", 38, false},
                       {1, "WINDOWS DISK ONE", 44, false},
                       {5, "A DISK BEHIND USB", 33, true},
                       {40, "WINDOWS DISK FORTY", 41, false},
                       {63, "WINDOWS DISK SIXTY-THREE", 47, false}};
  ASSERT_EQ(scan.devices.size(), std::size(devices));
  for (std::size_t i = 0; i < std::size(devices); ++i) {
    SCOPED_TRACE(devices[i].model);
    const DeviceRecord& d = scan.devices[i];
    EXPECT_EQ(d.device, devices[i].number);
    EXPECT_EQ(d.name, "PhysicalDrive" + std::to_string(devices[i].number));
    EXPECT_FALSE(d.atapi);
    EXPECT_EQ(d.place, (DevicePlace{devices[i].usb, ""}));
    ASSERT_TRUE(d.identify);
    EXPECT_EQ(decode::trim(d.identify->model), devices[i].model);
    ASSERT_TRUE(d.attributes);
    EXPECT_EQ(d.attributes->temperature, devices[i].temperature);
    EXPECT_EQ(d.selfCheck, SelfCheck::Passed);
  }
  EXPECT_EQ(table.driveCount(), 5);
  // Each disk was found by its descriptor, asked with no access right.
  EXPECT_GE(machine.descriptorQueries, 7);

  struct Call {
    DWORD code, inSize, outSize;
    std::uint8_t command, features;
  };
  // The version on the session's handle, then per disk: the power question (ATA pass-through),
  // SMART ENABLE (header only), IDENTIFY, READ DATA, READ THRESHOLDS, RETURN STATUS (the header
  // and the registers).
  constexpr auto kPassThroughSize = static_cast<DWORD>(kAtaPassThroughSize);
  const Call perDisk[] = {
      {kIoctlAtaPassThrough, kPassThroughSize, kPassThroughSize, ATA_CHECK_POWER_MODE, 0},
      {SMART_SEND_DRIVE_COMMAND, 32, 16, SMART_CMD, ENABLE_SMART},
      {SMART_RCV_DRIVE_DATA, 32, 528, IDE_ATA_IDENTIFY, 0},
      {SMART_RCV_DRIVE_DATA, 32, 528, SMART_CMD, READ_ATTRIBUTES},
      {SMART_RCV_DRIVE_DATA, 32, 528, SMART_CMD, READ_THRESHOLDS},
      {SMART_SEND_DRIVE_COMMAND, 32, 24, SMART_CMD, RETURN_SMART_STATUS},
  };
  ASSERT_EQ(machine.controls.size(), 1 + std::size(devices) * std::size(perDisk));
  const ControlCall& version = machine.controls[0];
  EXPECT_EQ(version.code, SMART_GET_VERSION);
  EXPECT_EQ(version.disk, 0);
  EXPECT_EQ(version.inSize, 0u);
  EXPECT_EQ(version.outSize, 24u);
  std::map<int, HANDLE> handleOf;
  for (std::size_t i = 1; i < machine.controls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    const ControlCall& c = machine.controls[i];
    const auto& device = devices[(i - 1) / std::size(perDisk)];
    const Call& want = perDisk[(i - 1) % std::size(perDisk)];
    EXPECT_EQ(c.disk, device.number);
    EXPECT_EQ(handleOf.emplace(c.disk, c.handle).first->second, c.handle) << "one handle a disk";
    EXPECT_EQ(c.code, want.code);
    EXPECT_EQ(c.inSize, want.inSize);
    EXPECT_EQ(c.outSize, want.outSize);
    EXPECT_FALSE(c.overlapped);
    if (c.code == kIoctlAtaPassThrough) {
      ASSERT_EQ(c.in.size(), kAtaPassThroughSize);
      std::uint16_t length = 0, flags = 0;
      std::uint32_t transfer = 0;
      std::memcpy(&length, c.in.data(), sizeof length);
      std::memcpy(&flags, c.in.data() + kAtaFlagsOffset, sizeof flags);
      std::memcpy(&transfer, c.in.data() + kDataTransferLengthOffset, sizeof transfer);
      EXPECT_EQ(length, kAtaPassThroughSize);
      EXPECT_EQ(flags, kAtaFlagsDrdyRequired) << "non-data, the device ready";
      EXPECT_EQ(transfer, 0u);
      EXPECT_EQ(c.in[kCurrentTaskFileOffset + 6], ATA_CHECK_POWER_MODE);
      continue;
    }
    SENDCMDINPARAMS in{};
    std::memcpy(&in, c.in.data(), c.in.size());
    EXPECT_EQ(in.irDriveRegs.bCommandReg, want.command);
    EXPECT_EQ(in.irDriveRegs.bFeaturesReg, want.features);
    // The disk's own record: its handle picks it.
    EXPECT_EQ(in.bDriveNumber, 0);
    EXPECT_EQ(in.irDriveRegs.bDriveHeadReg, 0xA0);
  }
  EXPECT_EQ(handleOf.size(), std::size(devices));
  // The session's disk answered on the session's handle; the others on handles opened with the
  // session's rights, every one closed with it.
  EXPECT_EQ(handleOf[0], version.handle);
  for (const CreateCall& c : machine.creates) {
    if (c.access == 0) continue;
    EXPECT_EQ(c.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
  }
  EXPECT_EQ(machine.closes.size(), static_cast<std::size_t>(machine.opens));
}

// A disk is named as the system names it, PhysicalDriveN, only within an open session.
TEST_F(WindowsDriverTest, NamesADiskAsTheSystemDoes) {
  const Handle h = driver.open(0, kGenericRead | kGenericWrite);
  ASSERT_NE(h, kInvalidHandleValue);
  struct Case {
    const char* what;
    Handle handle;
    std::uint8_t device;
    const char* name;
  } const cases[] = {
      {"the session's own disk", h, 0, "PhysicalDrive0"},
      {"another disk", h, 1, "PhysicalDrive1"},
      {"the last disk looked at", h, 63, "PhysicalDrive63"},
      {"past the disks looked at", h, 64, ""},
      {"no open session", h + 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(driver.deviceName(c.handle, c.device), c.name);
  }
  EXPECT_TRUE(machine.controls.empty()) << "a name asks nothing of a disk";
  EXPECT_TRUE(driver.closeHandle(h));
}

// A disk that cannot be opened fails its commands with the system's error; the others are asked.
TEST_F(WindowsDriverTest, ADiskThatCannotBeOpenedFailsAlone) {
  machine.openError = ERROR_SHARING_VIOLATION;
  machine.openErrorDisk = 1;
  const Handle h = driver.open(0, kGenericRead | kGenericWrite);
  ASSERT_NE(h, kInvalidHandleValue);
  std::array<std::uint8_t, kSectorSize> data{};
  std::int32_t length = -1;
  EXPECT_FALSE(identifyDrive(driver, h, 1, IDE_ATA_IDENTIFY, length, data));
  EXPECT_EQ(driver.lastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(identifyDrive(driver, h, 0, IDE_ATA_IDENTIFY, length, data));
  EXPECT_FALSE(identifyDrive(driver, h, 1, IDE_ATA_IDENTIFY, length, data)) << "asked again";
  ASSERT_EQ(machine.controls.size(), 1u);
  EXPECT_EQ(machine.controls[0].disk, 0);
  EXPECT_TRUE(driver.closeHandle(h));
  // A device that is no disk: nothing to open.
  const Handle again = driver.open(0, kGenericRead | kGenericWrite);
  EXPECT_FALSE(identifyDrive(driver, again, 9, IDE_ATA_IDENTIFY, length, data));
  EXPECT_EQ(driver.lastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(driver.closeHandle(again));
}

// The system's SMART interface carries no CHECK POWER MODE: the driver asks the question through
// ATA pass-through and hands back the registers in the channel's record; without pass-through the
// system's power state of the device stands for the mode.
TEST_F(WindowsDriverTest, ThePowerQuestionTravelsAsAtaPassThroughOrThePowerState) {
  struct Case {
    const char* what;
    bool passThrough;
    std::uint8_t count, status;
    BOOL on;
    DWORD powerStateError;
    bool answered;
    PowerMode mode;
    DWORD error;  // lastError() when not answered
  };
  const Case cases[] = {
      {"pass-through: active", true, 0xFF, 0x50, TRUE, 0, true, PowerMode::Active, 0},
      {"pass-through: idle", true, 0x80, 0x50, TRUE, 0, true, PowerMode::Idle, 0},
      {"pass-through: standby", true, 0x00, 0x50, TRUE, 0, true, PowerMode::Standby, 0},
      {"pass-through: the device aborted", true, 0x00, 0x51, TRUE, 0, false, PowerMode::Unknown,
       ERROR_IO_DEVICE},
      {"no pass-through, device on", false, 0, 0, TRUE, 0, true, PowerMode::Active, 0},
      {"no pass-through, device off", false, 0, 0, FALSE, 0, true, PowerMode::Standby, 0},
      {"no pass-through, no power state", false, 0, 0, TRUE, ERROR_NOT_SUPPORTED, false,
       PowerMode::Unknown, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine.passThrough = c.passThrough;
    machine.powerCount = c.count;
    machine.powerStatus = c.status;
    machine.deviceOn = c.on;
    machine.powerStateError = c.powerStateError;
    machine.powerStateCalls = 0;
    const Handle h = driver.open(0, kGenericRead | kGenericWrite);
    PowerAnswer answer;
    EXPECT_EQ(checkPowerMode(driver, h, 1, answer), c.answered);
    EXPECT_EQ(answer.mode, c.mode);
    EXPECT_EQ(machine.powerStateCalls, c.passThrough ? 0 : 1);
    if (c.answered && c.passThrough) {
      EXPECT_EQ(answer.returned.bCommandReg, c.status);
    }
    if (!c.answered) {
      EXPECT_EQ(static_cast<DWORD>(driver.lastError()), c.error);
    }
  }
}

// RETURN STATUS goes through the SMART interface as it is; the registers in bBuffer come back with
// the channel's bReserved cleared, whatever the system left there.
TEST_F(WindowsDriverTest, TheSelfCheckTravelsThroughTheSmartInterface) {
  struct Case {
    const char* what;
    std::uint8_t mid, high, reserved;
    DWORD returned, error;  // what the call reports; the system's error when it fails
    bool answered;
    SelfCheck check;
    DWORD lastError;
  };
  const Case cases[] = {
      {"passed", 0x4F, 0xC2, 0xFF, 24, 0, true, SelfCheck::Passed, 0},
      {"failed", 0xF4, 0x2C, 0x00, 24, 0, true, SelfCheck::Failed, 0},
      {"registers no standard names", 0x00, 0x00, 0x00, 24, 0, true, SelfCheck::Unknown, 0},
      // The system's bReserved is not the channel's bit: LBA high is judged all the same.
      {"a high byte lost, bReserved saying mid-only", 0xF4, 0x00, kSelfCheckMidOnly, 24, 0, true,
       SelfCheck::Unknown, 0},
      {"no registers in the answer", 0x4F, 0xC2, 0, 16, 0, false, SelfCheck::Unknown,
       ERROR_INVALID_DATA},
      {"the disk aborted it (SMART off)", 0, 0, 0, 16, ERROR_IO_DEVICE, false, SelfCheck::Unknown,
       ERROR_IO_DEVICE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine.controls.clear();
    machine.statusMid = c.mid;
    machine.statusHigh = c.high;
    machine.statusReserved = c.reserved;
    machine.statusReturned = c.returned;
    machine.controlError = c.error;
    machine.failedReturned = c.returned;
    const Handle h = driver.open(0, kGenericRead | kGenericWrite);
    SelfCheck check = SelfCheck::Passed;
    EXPECT_EQ(returnSmartStatus(driver, h, 1, check), c.answered);
    EXPECT_EQ(check, c.check);
    if (!c.answered) {
      EXPECT_EQ(static_cast<DWORD>(driver.lastError()), c.lastError);
    }
    ASSERT_EQ(machine.controls.size(), 1u);
    const ControlCall& call = machine.controls[0];
    EXPECT_EQ(call.code, static_cast<DWORD>(SMART_SEND_DRIVE_COMMAND));
    EXPECT_EQ(call.inSize, 32u);
    EXPECT_EQ(call.outSize, 24u);
    EXPECT_EQ(call.disk, 1);
    // Disk 1's own record on its handle: device number 0, drive/head A0h.
    SENDCMDINPARAMS in{};
    std::memcpy(&in, call.in.data(), call.in.size());
    const IDEREGS want{RETURN_SMART_STATUS, 1, 1, SMART_CYL_LOW, SMART_CYL_HI, 0xA0, SMART_CMD, 0};
    EXPECT_EQ(std::memcmp(&in.irDriveRegs, &want, sizeof want), 0);
    EXPECT_EQ(in.cBufferSize, 0u);
    EXPECT_EQ(in.bDriveNumber, 0);
  }

  // What reaches the channel's caller: the header and the record, bReserved cleared.
  machine.controlError = 0;
  machine.statusMid = 0xF4;
  machine.statusHigh = 0x2C;
  machine.statusReserved = 0xFF;
  machine.statusReturned = 24;
  const Handle h = driver.open(0, kGenericRead | kGenericWrite);
  SENDCMDINPARAMS in{};
  in.irDriveRegs = {RETURN_SMART_STATUS, 1, 1, SMART_CYL_LOW, SMART_CYL_HI, 0xA0, SMART_CMD, 0};
  std::array<std::uint8_t, kRegistersOutSize> out{};
  std::uint32_t returned = 0;
  ASSERT_TRUE(driver.deviceIoControl(h, SMART_SEND_DRIVE_COMMAND, &in, kInParamsPassedSize,
                                     out.data(), out.size(), &returned));
  EXPECT_EQ(returned, kRegistersOutSize);
  OutHeader header{};
  std::memcpy(&header, out.data(), sizeof header);
  EXPECT_EQ(header.cBufferSize, 8u);
  IDEREGS registers{};
  std::memcpy(&registers, out.data() + kOutHeaderSize, sizeof registers);
  const IDEREGS wantBack{0, 0, 0, 0xF4, 0x2C, 0xA0, 0x50, 0};
  EXPECT_EQ(std::memcmp(&registers, &wantBack, sizeof wantBack), 0);
}

// A disk in standby is asked its mode and nothing else, so the scan never spins it up.
TEST_F(WindowsDriverTest, AScanLeavesADiskInStandbyUnread) {
  machine.powerCount = 0x00;
  struct QuietView : ScanView {
    void showMessage(const std::string&) override {}
    int createPage() override { return 0; }
    void showIdentifyData(int, const decode::IdentifyData&) override {}
    void showSmartAttributes(int, const decode::AttributeTable&, int) override {}
  } view;
  DriveTable table;
  ReportLog log;
  const ScanResult scan = scanDrives(driver, view, table, log);
  ASSERT_EQ(scan.devices.size(), 2u);
  for (const DeviceRecord& d : scan.devices) {
    EXPECT_TRUE(d.asleep);
    EXPECT_EQ(d.powerMode, PowerMode::Standby);
  }
  for (const ControlCall& c : machine.controls)
    EXPECT_TRUE(c.code == SMART_GET_VERSION || c.code == kIoctlAtaPassThrough) << c.code;
}

TEST_F(WindowsDriverTest, AFailingCallPassesTheDriverStatusAndTheSystemsError) {
  machine.controlError = ERROR_IO_DEVICE;
  machine.failedReturned = kOutHeaderSize;
  const Handle h = driver.open(0, kGenericRead | kGenericWrite);
  std::array<std::uint8_t, kSectorSize> data{};
  std::int32_t length = -1;
  EXPECT_FALSE(identifyDrive(driver, h, 1, IDE_ATA_IDENTIFY, length, data));
  EXPECT_EQ(driver.lastError(), ERROR_IO_DEVICE);

  OutHeader status{};
  std::uint32_t returned = 0;
  EXPECT_FALSE(enableSmart(driver, h, 1, status, returned));
  EXPECT_EQ(driver.lastError(), ERROR_IO_DEVICE);
  EXPECT_EQ(returned, kOutHeaderSize) << "the byte count of the failed call";
  EXPECT_EQ(status.DriverStatus.bDriverError, 1);
  EXPECT_EQ(status.DriverStatus.bIDEStatus, 0x51);

  // A log the disk refused: its header, nothing of the sector.
  std::array<std::uint8_t, kOutBufferSize> log{};
  returned = 99;
  EXPECT_FALSE(readSmartLog(driver, h, 1, SmartLog::SummaryError, log, returned));
  EXPECT_EQ(driver.lastError(), ERROR_IO_DEVICE);
  EXPECT_EQ(returned, kOutHeaderSize);
  OutHeader logStatus{};
  std::memcpy(&logStatus, log.data(), sizeof logStatus);
  EXPECT_EQ(logStatus.DriverStatus.bIDEStatus, 0x51);

  ASSERT_EQ(machine.controls.size(), 3u);
  EXPECT_EQ(machine.controls[0].code, SMART_RCV_DRIVE_DATA);
  EXPECT_EQ(machine.controls[1].code, SMART_SEND_DRIVE_COMMAND);
  EXPECT_EQ(machine.controls[2].code, SMART_RCV_DRIVE_DATA);
}

// The log reads and the self-test starts reach the disk as the SMART interface's own records, on
// the disk's handle as its own record (device number 0, drive/head A0h), whatever device number
// the channel's record named; the log's sector comes back as the channel's answer.
TEST_F(WindowsDriverTest, LogReadsAndSelfTestsTravelThroughTheSmartInterface) {
  const Handle h = driver.open(0, kGenericRead | kGenericWrite);
  ASSERT_NE(h, kInvalidHandleValue);
  struct LogCase {
    const char* what;
    SmartLog log;
    std::vector<std::uint8_t> Disk::*bytes;
  };
  const LogCase logs[] = {
      {"the self-test log, 06h", SmartLog::SelfTest, &Disk::selfTestLog},
      {"the summary error log, 01h", SmartLog::SummaryError, &Disk::errorLog},
  };
  for (const LogCase& c : logs) {
    SCOPED_TRACE(c.what);
    machine.controls.clear();
    std::array<std::uint8_t, kOutBufferSize> out{};
    std::uint32_t returned = 0;
    ASSERT_TRUE(readSmartLog(driver, h, 1, c.log, out, returned));
    EXPECT_EQ(returned, kOutBufferSize);
    const std::vector<std::uint8_t> got(out.begin() + kOutHeaderSize, out.end());
    EXPECT_EQ(got, machine.disks[1].*c.bytes);
    ASSERT_EQ(machine.controls.size(), 1u);
    const ControlCall& call = machine.controls[0];
    EXPECT_EQ(call.disk, 1);
    EXPECT_EQ(call.code, static_cast<DWORD>(SMART_RCV_DRIVE_DATA));
    EXPECT_EQ(call.inSize, 32u);
    // The output buffer the system asks for a log read: sizeof(SENDCMDINPARAMS) - 1 + 512.
    EXPECT_EQ(call.outSize, 544u);
    SENDCMDINPARAMS in{};
    std::memcpy(&in, call.in.data(), call.in.size());
    const IDEREGS want{
        SMART_READ_LOG, 1, static_cast<std::uint8_t>(c.log), SMART_CYL_LOW, SMART_CYL_HI, 0xA0,
        SMART_CMD,      0};
    EXPECT_EQ(std::memcmp(&in.irDriveRegs, &want, sizeof want), 0);
    EXPECT_EQ(in.cBufferSize, 512u);
    EXPECT_EQ(in.bDriveNumber, 0);
  }

  struct StartCase {
    const char* what;
    AtaSelfTest test;
    std::uint8_t subcommand;
  };
  const StartCase starts[] = {
      {"short, off-line mode", AtaSelfTest::Short, 0x01},
      {"extended, off-line mode", AtaSelfTest::Extended, 0x02},
      {"conveyance, off-line mode", AtaSelfTest::Conveyance, 0x03},
      {"abort", AtaSelfTest::Abort, 0x7F},
  };
  for (const StartCase& c : starts) {
    SCOPED_TRACE(c.what);
    machine.controls.clear();
    OutHeader status{};
    ASSERT_TRUE(executeSelfTest(driver, h, 1, c.test, status));
    ASSERT_EQ(machine.controls.size(), 1u);
    const ControlCall& call = machine.controls[0];
    EXPECT_EQ(call.disk, 1);
    EXPECT_EQ(call.code, static_cast<DWORD>(SMART_SEND_DRIVE_COMMAND));
    EXPECT_EQ(call.inSize, 32u);
    EXPECT_EQ(call.outSize, 16u) << "the header alone: no data either way";
    SENDCMDINPARAMS in{};
    std::memcpy(&in, call.in.data(), call.in.size());
    const IDEREGS want{EXECUTE_OFFLINE_IMMEDIATE,
                       1,
                       c.subcommand,
                       SMART_CYL_LOW,
                       SMART_CYL_HI,
                       0xA0,
                       SMART_CMD,
                       0};
    EXPECT_EQ(std::memcmp(&in.irDriveRegs, &want, sizeof want), 0);
    EXPECT_EQ(in.cBufferSize, 0u);
    EXPECT_EQ(in.bDriveNumber, 0);
  }
  EXPECT_TRUE(driver.closeHandle(h));
}

// A start the caller has no right to is refused as the system refuses it, ERROR_ACCESS_DENIED,
// which the channel counts as "not permitted"; a session opened without write access sends nothing.
TEST_F(WindowsDriverTest, AStartWithoutTheRightsIsRefusedAsNotPermitted) {
  struct Case {
    const char* what;
    std::uint32_t sessionAccess;
    DWORD openError;     // CreateFile on the disk, 0: opens
    DWORD controlError;  // DeviceIoControl, 0: answers
    std::size_t calls;   // how many reached DeviceIoControl
  };
  const Case cases[] = {
      {"a session opened for reading alone: refused before any call", kGenericRead, 0, 0, 0},
      {"the disk's handle refused to a user without administrator rights",
       kGenericRead | kGenericWrite, ERROR_ACCESS_DENIED, 0, 0},
      {"the system refuses the command on the handle", kGenericRead | kGenericWrite, 0,
       ERROR_ACCESS_DENIED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine.controls.clear();
    machine.openError = c.openError;
    machine.openErrorDisk = 1;
    machine.controlError = c.controlError;
    const Handle h = driver.open(0, c.sessionAccess);
    ASSERT_NE(h, kInvalidHandleValue);
    OutHeader status{};
    EXPECT_FALSE(executeSelfTest(driver, h, 1, AtaSelfTest::Short, status));
    EXPECT_EQ(driver.lastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(isRightsError(driver.lastError()));
    EXPECT_EQ(machine.controls.size(), c.calls);
    EXPECT_TRUE(driver.closeHandle(h));
  }
}

// Requests other than the channel's read commands never reach the system.
TEST_F(WindowsDriverTest, RefusesEverythingButTheChannelsReadCommands) {
  const Handle h = driver.open(0, kGenericRead | kGenericWrite);
  std::array<std::uint8_t, kOutBufferSize> out{};
  std::uint32_t returned = 99;

  auto request = [](std::uint8_t command, std::uint8_t features, std::uint32_t bufferSize) {
    SENDCMDINPARAMS in{};
    in.cBufferSize = bufferSize;
    in.irDriveRegs = {features, 1, 1, SMART_CYL_LOW, SMART_CYL_HI, 0xA0, command, 0};
    return in;
  };
  auto withLbaLow = [](SENDCMDINPARAMS in, std::uint8_t lbaLow) {
    in.irDriveRegs.bSectorNumberReg = lbaLow;
    return in;
  };
  struct Case {
    const char* what;
    std::uint32_t code;
    SENDCMDINPARAMS in;
    std::uint32_t inSize, outSize;
  };
  const Case cases[] = {
      {"WRITE SECTORS sent as a drive command", SMART_SEND_DRIVE_COMMAND, request(0x30, 0, 512),
       kInParamsPassedSize, kOutBufferSize},
      {"SMART WRITE LOG", SMART_SEND_DRIVE_COMMAND, request(SMART_CMD, 0xD6, 512),
       kInParamsPassedSize, kOutBufferSize},
      {"SMART EXECUTE OFF-LINE IMMEDIATE, off-line data collection (subcommand 00h)",
       SMART_SEND_DRIVE_COMMAND, withLbaLow(request(SMART_CMD, EXECUTE_OFFLINE_IMMEDIATE, 0), 0x00),
       kInParamsPassedSize, kOutHeaderSize},
      {"a short self-test in captive mode (subcommand 81h), which holds the disk until it ends",
       SMART_SEND_DRIVE_COMMAND, withLbaLow(request(SMART_CMD, EXECUTE_OFFLINE_IMMEDIATE, 0), 0x81),
       kInParamsPassedSize, kOutHeaderSize},
      {"SMART READ LOG of the selective self-test log (09h)", SMART_RCV_DRIVE_DATA,
       withLbaLow(request(SMART_CMD, SMART_READ_LOG, 512), 0x09), kInParamsPassedSize,
       kOutBufferSize},
      {"SMART READ LOG of the self-test log with a short output buffer", SMART_RCV_DRIVE_DATA,
       withLbaLow(request(SMART_CMD, SMART_READ_LOG, 512), 0x06), kInParamsPassedSize, 100},
      {"another control code", 0x7C0A0, request(SMART_CMD, READ_ATTRIBUTES, 512),
       kInParamsPassedSize, kOutBufferSize},
      {"READ DATA with a short output buffer", SMART_RCV_DRIVE_DATA,
       request(SMART_CMD, READ_ATTRIBUTES, 512), kInParamsPassedSize, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(
        driver.deviceIoControl(h, c.code, &c.in, c.inSize, out.data(), c.outSize, &returned));
    EXPECT_EQ(driver.lastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(returned, 0u);
  }
  GETVERSIONINPARAMS version{};
  EXPECT_FALSE(driver.deviceIoControl(h, SMART_GET_VERSION, nullptr, 0, &version, 16, &returned))
      << "a version record that does not fit";
  EXPECT_TRUE(machine.controls.empty()) << "nothing reached the system";
}

// Closing a session closes every handle it opened, its own last, and keeps its own's failure; a
// handle closed already is never passed to the system again.
TEST_F(WindowsDriverTest, ClosingASessionClosesItsDisksAndForgetsIt) {
  const Handle h = driver.open(1, kGenericRead | kGenericWrite);
  ASSERT_NE(h, kInvalidHandleValue);
  std::array<std::uint8_t, kSectorSize> data{};
  std::int32_t length = -1;
  ASSERT_TRUE(identifyDrive(driver, h, 0, IDE_ATA_IDENTIFY, length, data));
  ASSERT_EQ(machine.open.size(), 2u);
  const HANDLE other = machine.controls.back().handle;
  machine.closeError = ERROR_INVALID_HANDLE;
  EXPECT_FALSE(driver.closeHandle(h));
  EXPECT_EQ(driver.lastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(machine.closes, (std::vector<HANDLE>{other, reinterpret_cast<HANDLE>(h)}));
  machine.closeError = 0;
  EXPECT_FALSE(driver.closeHandle(h));
  EXPECT_EQ(driver.lastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(machine.closes.size(), 2u) << "not closed twice";
  EXPECT_FALSE(identifyDrive(driver, h, 0, IDE_ATA_IDENTIFY, length, data));
  EXPECT_EQ(driver.lastError(), ERROR_INVALID_HANDLE);
}

// A session left open is closed with the driver.
TEST_F(WindowsDriverTest, TheDriverClosesWhatIsLeftOpen) {
  {
    WindowsDriver other{Win32DriveCalls{&fakeCreateFile, &fakeDeviceIoControl, &fakeCloseHandle,
                                        &fakeGetDevicePowerState}};
    const Handle h = other.open(0, kGenericRead | kGenericWrite);
    std::array<std::uint8_t, kSectorSize> data{};
    std::int32_t length = -1;
    EXPECT_TRUE(identifyDrive(other, h, 1, IDE_ATA_IDENTIFY, length, data));
    EXPECT_EQ(machine.open.size(), 2u);
  }
  EXPECT_TRUE(machine.open.empty());
}

}  // namespace
}  // namespace korvane::smart
