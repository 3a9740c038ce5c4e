// The Windows NVMe driver against a stand-in for the system's storage drivers: which disks count
// as NVMe controllers, the protocol-specific queries that carry the read-only admin commands, the
// pass-through record that carries Device Self-test, and what comes back. Wine has no NVMe
// interface; no real stornvme is involved here.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "WindowsNvmeDriver.h"

namespace korvane::smart {
namespace {

struct Disk {
  bool nvme = true;
  std::vector<std::uint8_t> identifyController, identifyNamespace, healthLog, selfTestLog;
  DWORD openError = 0;     // CreateFile with access rights fails with this when not 0
  DWORD queryError = 0;    // a protocol-specific query fails with this when not 0
  DWORD commandError = 0;  // a pass-through command fails with this
  DWORD commandStatus = kProtocolStatusSuccess;  // the ReturnStatus it comes back with
  DWORD commandReturned = kSelfTestRequestSize;  // the byte count it reports
  bool badDescriptor = false;
};

struct Query {
  int disk = -1;
  DWORD access = 0;
  std::uint32_t property = 0;
  STORAGE_PROTOCOL_SPECIFIC_DATA record{};
  DWORD inSize = 0, outSize = 0;
};

// One IOCTL_STORAGE_PROTOCOL_COMMAND as it reached the system.
struct Command {
  int disk = -1;
  DWORD access = 0;
  DWORD inSize = 0, outSize = 0;
  bool sameBuffer = false;
  std::vector<std::uint8_t> bytes;  // the record and the NVMe command
};

struct StandIn {
  std::map<int, Disk> disks;
  std::vector<Command> commands;
  std::map<HANDLE, std::pair<int, DWORD>> open;  // disk number and access of each open handle
  std::vector<DWORD> openAccess;
  std::vector<Query> queries;
  int opens = 0, closes = 0;
};
StandIn* standIn = nullptr;

HANDLE WINAPI fakeCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                             DWORD disposition, DWORD, HANDLE) {
  const std::wstring name(path);
  const std::wstring prefix = L"\\\\.\\PhysicalDrive";
  EXPECT_EQ(name.rfind(prefix, 0), 0u);
  EXPECT_EQ(share, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
  EXPECT_EQ(disposition, static_cast<DWORD>(OPEN_EXISTING));
  const int number = std::stoi(name.substr(prefix.size()));
  const auto disk = standIn->disks.find(number);
  if (disk == standIn->disks.end()) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (access != 0 && disk->second.openError) {
    ::SetLastError(disk->second.openError);
    return INVALID_HANDLE_VALUE;
  }
  const auto handle =
      reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1000 + ++standIn->opens));
  standIn->open[handle] = {number, access};
  return handle;
}

BOOL WINAPI fakeDeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                DWORD outSize, LPDWORD returned, LPOVERLAPPED) {
  const auto [number, access] = standIn->open.at(handle);
  const Disk& disk = standIn->disks.at(number);
  if (code == IOCTL_STORAGE_PROTOCOL_COMMAND) {
    const auto* bytes = static_cast<std::uint8_t*>(in);
    standIn->commands.push_back(
        {number, access, inSize, outSize, in == out, std::vector(bytes, bytes + inSize)});
    if (disk.commandError) {
      ::SetLastError(disk.commandError);
      return FALSE;
    }
    // Answered in place: the record with the request's status.
    std::memmove(out, in, std::min(inSize, outSize));
    std::memcpy(static_cast<std::uint8_t*>(out) + offsetof(StorageProtocolCommand, ReturnStatus),
                &disk.commandStatus, sizeof(DWORD));
    *returned = disk.commandReturned;
    return TRUE;
  }
  EXPECT_EQ(code, static_cast<DWORD>(IOCTL_STORAGE_QUERY_PROPERTY));
  STORAGE_PROPERTY_QUERY query{};
  std::memcpy(&query, in, offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
  if (query.PropertyId == StorageDeviceProperty) {
    STORAGE_DEVICE_DESCRIPTOR descriptor{};
    descriptor.Version = descriptor.Size = sizeof descriptor;
    descriptor.BusType = disk.nvme ? BusTypeNvme : BusTypeSata;
    std::memcpy(out, &descriptor, std::min<std::size_t>(outSize, sizeof descriptor));
    *returned = std::min<DWORD>(outSize, sizeof descriptor);
    return TRUE;
  }
  Query q{number, access, static_cast<std::uint32_t>(query.PropertyId), {}, inSize, outSize};
  std::memcpy(
      &q.record,
      static_cast<std::uint8_t*>(in) + offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters),
      sizeof q.record);
  standIn->queries.push_back(q);
  if (disk.queryError) {
    ::SetLastError(disk.queryError);
    return FALSE;
  }
  const std::vector<std::uint8_t>* data =
      q.record.ProtocolDataRequestValue == 6 ? &disk.selfTestLog : &disk.healthLog;
  if (q.record.DataType == NVMeDataTypeIdentify)
    data =
        q.record.ProtocolDataRequestValue == 1 ? &disk.identifyController : &disk.identifyNamespace;
  // The answer: the descriptor, its record saying where the data lies, then the data.
  STORAGE_PROTOCOL_DATA_DESCRIPTOR descriptor{};
  descriptor.Version = descriptor.Size = sizeof descriptor;
  descriptor.ProtocolSpecificData = q.record;
  descriptor.ProtocolSpecificData.ProtocolDataLength = static_cast<DWORD>(data->size());
  if (disk.badDescriptor) descriptor.ProtocolSpecificData.ProtocolDataOffset = outSize;
  const std::size_t start = offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData) +
                            q.record.ProtocolDataOffset;
  std::memset(out, 0, outSize);
  std::memcpy(out, &descriptor, sizeof descriptor);
  std::memcpy(static_cast<std::uint8_t*>(out) + start, data->data(), data->size());
  *returned = static_cast<DWORD>(start + data->size());
  return TRUE;
}

BOOL WINAPI fakeCloseHandle(HANDLE handle) {
  ++standIn->closes;
  return standIn->open.erase(handle) == 1;
}

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

class WindowsNvmeDriverTest : public ::testing::Test {
 protected:
  WindowsNvmeDriverTest() {
    standIn = &storage;
    storage.disks[0].nvme = false;  // a SATA disk
    for (int n : {1, 3}) {
      Disk& d = storage.disks[n];
      d.identifyController = pattern(kNvmeIdentifySize, static_cast<std::uint8_t>(n));
      d.identifyNamespace = pattern(kNvmeIdentifySize, static_cast<std::uint8_t>(n + 50));
      d.healthLog = pattern(kNvmeHealthLogSize, static_cast<std::uint8_t>(n + 100));
      d.selfTestLog = pattern(kNvmeSelfTestLogSize, static_cast<std::uint8_t>(n + 150));
    }
  }
  ~WindowsNvmeDriverTest() override {
    EXPECT_EQ(storage.opens, storage.closes) << "every handle closed";
    standIn = nullptr;
  }

  StandIn storage;
  WindowsNvmeDriver driver{
      Win32DriveCalls{&fakeCreateFile, &fakeDeviceIoControl, &fakeCloseHandle}};
};

TEST_F(WindowsNvmeDriverTest, FindsTheNvmeDisksWithoutAskingForAccessRights) {
  storage.disks[63];  // the last disk looked at, an NVMe drive too
  EXPECT_EQ(driver.enumerateControllers(),
            (std::vector<std::string>{"PhysicalDrive1", "PhysicalDrive3", "PhysicalDrive63"}));
  EXPECT_TRUE(storage.queries.empty()) << "no command reaches a controller to find it";
  EXPECT_EQ(storage.opens, 4) << "disks 0, 1, 3 and 63, each opened once";
}

// Each read is one protocol-specific query on its disk, opened for reading and writing; the bytes
// after the answer's record come back whole.
TEST_F(WindowsNvmeDriverTest, TheReadCommandsTravelAsProtocolSpecificQueries) {
  struct Case {
    const char* what;
    NvmeReply (WindowsNvmeDriver::*command)(const std::string&);
    std::uint32_t property;
    DWORD dataType, value, subValue;
    std::size_t size;
    std::vector<std::uint8_t> Disk::*expected;
  };
  const Case cases[] = {
      {"Identify Controller: the adapter's, CNS 01h", &WindowsNvmeDriver::identifyController,
       StorageAdapterProtocolSpecificProperty, NVMeDataTypeIdentify, 1, 0, kNvmeIdentifySize,
       &Disk::identifyController},
      {"Identify Namespace 1: the device's, CNS 00h", &WindowsNvmeDriver::identifyNamespace,
       StorageDeviceProtocolSpecificProperty, NVMeDataTypeIdentify, 0, 1, kNvmeIdentifySize,
       &Disk::identifyNamespace},
      {"SMART / Health log: the device's log page 02h", &WindowsNvmeDriver::healthLog,
       StorageDeviceProtocolSpecificProperty, NVMeDataTypeLogPage, 2, 0, kNvmeHealthLogSize,
       &Disk::healthLog},
      {"Device Self-test log: the adapter's log page 06h, the controller's own",
       &WindowsNvmeDriver::selfTestLog, StorageAdapterProtocolSpecificProperty, NVMeDataTypeLogPage,
       6, 0, kNvmeSelfTestLogSize, &Disk::selfTestLog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storage.queries.clear();
    const NvmeReply reply = (driver.*c.command)("PhysicalDrive3");
    ASSERT_TRUE(reply.ok()) << reply.error;
    EXPECT_EQ(reply.bytes, storage.disks[3].*c.expected);
    ASSERT_EQ(storage.queries.size(), 1u);
    const Query& q = storage.queries[0];
    EXPECT_EQ(q.disk, 3);
    EXPECT_EQ(q.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(q.property, c.property);
    EXPECT_EQ(q.record.ProtocolType, ProtocolTypeNvme);
    EXPECT_EQ(q.record.DataType, c.dataType);
    EXPECT_EQ(q.record.ProtocolDataRequestValue, c.value);
    EXPECT_EQ(q.record.ProtocolDataRequestSubValue, c.subValue);
    EXPECT_EQ(q.record.ProtocolDataOffset, sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA));
    EXPECT_EQ(q.record.ProtocolDataLength, c.size);
    const std::size_t whole = offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters) +
                              sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA) + c.size;
    EXPECT_EQ(q.inSize, whole);
    EXPECT_EQ(q.outSize, whole);
  }
}

TEST_F(WindowsNvmeDriverTest, FailuresKeepTheSystemsErrorAndNamesAreChecked) {
  storage.disks[1].openError = ERROR_ACCESS_DENIED;
  const NvmeDriveRead refused = readNvmeDrive(driver, "PhysicalDrive1");
  EXPECT_EQ(refused.identifyController.error, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(isRightsError(refused.identifyController.error));
  EXPECT_EQ(refused.healthLog.error, ERROR_ACCESS_DENIED) << "the log is not asked for";
  EXPECT_TRUE(storage.queries.empty());

  storage.disks[3].queryError = ERROR_INVALID_FUNCTION;
  EXPECT_EQ(driver.healthLog("PhysicalDrive3").error, ERROR_INVALID_FUNCTION);
  storage.disks[3].queryError = 0;
  storage.disks[3].badDescriptor = true;
  const NvmeReply outside = driver.healthLog("PhysicalDrive3");
  EXPECT_EQ(outside.error, ERROR_INVALID_DATA) << "data said to lie past the answer";
  EXPECT_TRUE(outside.bytes.empty());

  const int opensBefore = storage.opens;
  for (const char* name : {"nvme0", "PhysicalDrive", "PhysicalDrive01", "PhysicalDrive64",
                           "PhysicalDrive1\\..\\2", "physicaldrive1"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(driver.identifyController(name).error, ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(storage.opens, opensBefore) << "nothing opened for a name the driver did not give";
}

// Device Self-test is one IOCTL_STORAGE_PROTOCOL_COMMAND on the disk's handle, opened for reading
// and writing: the record names an NVMe admin command for the adapter with no data either way,
// and the 64-byte command after it is the driver's own, opcode 14h, all namespaces, the code in
// CDW10 and nothing else.
TEST_F(WindowsNvmeDriverTest, ASelfTestTravelsAsAnNvmeAdminPassThroughCommand) {
  struct Case {
    const char* what;
    NvmeSelfTest test;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"short", NvmeSelfTest::Short, 0x1},
      {"extended", NvmeSelfTest::Extended, 0x2},
      {"abort", NvmeSelfTest::Abort, 0xF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storage.commands.clear();
    const NvmeReply reply = driver.startSelfTest("PhysicalDrive3", c.test);
    EXPECT_TRUE(reply.ok()) << reply.error;
    EXPECT_TRUE(reply.bytes.empty());
    EXPECT_TRUE(storage.queries.empty());
    ASSERT_EQ(storage.commands.size(), 1u);
    const Command& sent = storage.commands[0];
    EXPECT_EQ(sent.disk, 3);
    EXPECT_EQ(sent.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(sent.inSize, 80u + 64u);
    EXPECT_EQ(sent.outSize, 80u + 64u);
    EXPECT_TRUE(sent.sameBuffer) << "answered in place";
    ASSERT_EQ(sent.bytes.size(), 144u);

    auto field = [&](std::size_t offset) {
      DWORD value = 0;
      std::memcpy(&value, sent.bytes.data() + offset, sizeof value);
      return value;
    };
    EXPECT_EQ(field(offsetof(StorageProtocolCommand, Version)), 1u);
    EXPECT_EQ(field(offsetof(StorageProtocolCommand, Length)), 84u);
    EXPECT_EQ(field(offsetof(StorageProtocolCommand, ProtocolType)),
              static_cast<DWORD>(ProtocolTypeNvme));
    EXPECT_EQ(field(offsetof(StorageProtocolCommand, Flags)), 0x80000000u) << "the adapter's";
    EXPECT_EQ(field(offsetof(StorageProtocolCommand, CommandLength)), 64u);
    EXPECT_EQ(field(offsetof(StorageProtocolCommand, TimeOutValue)), 10u);
    EXPECT_EQ(field(offsetof(StorageProtocolCommand, CommandSpecific)), 1u) << "an admin command";
    for (const std::size_t zero : {offsetof(StorageProtocolCommand, ReturnStatus),
                                   offsetof(StorageProtocolCommand, ErrorCode),
                                   offsetof(StorageProtocolCommand, ErrorInfoLength),
                                   offsetof(StorageProtocolCommand, DataToDeviceTransferLength),
                                   offsetof(StorageProtocolCommand, DataFromDeviceTransferLength),
                                   offsetof(StorageProtocolCommand, ErrorInfoOffset),
                                   offsetof(StorageProtocolCommand, DataToDeviceBufferOffset),
                                   offsetof(StorageProtocolCommand, DataFromDeviceBufferOffset)})
      EXPECT_EQ(field(zero), 0u) << "offset " << zero;

    // The NVMe command: opcode, NSID FFFFFFFFh, CDW10; every other byte zero.
    std::vector<std::uint8_t> want(64, 0);
    want[0] = 0x14;
    want[4] = want[5] = want[6] = want[7] = 0xFF;
    want[40] = static_cast<std::uint8_t>(c.code);
    EXPECT_EQ(std::vector(sent.bytes.begin() + 80, sent.bytes.end()), want);
  }
}

// What keeps a start from reaching the controller, and what the system's answer turns into.
TEST_F(WindowsNvmeDriverTest, AStartsRefusalsKeepTheirMeaning) {
  struct Case {
    const char* what;
    std::string controller;
    NvmeSelfTest test;
    DWORD openError, commandError, commandStatus, commandReturned;
    DWORD error;           // the reply's
    std::size_t commands;  // how many reached the system
  };
  const DWORD ok = kProtocolStatusSuccess;
  const DWORD whole = kSelfTestRequestSize;
  const Case cases[] = {
      {"no administrator: the disk is not opened for writing", "PhysicalDrive1",
       NvmeSelfTest::Short, ERROR_ACCESS_DENIED, 0, ok, whole, ERROR_ACCESS_DENIED, 0},
      {"the system refuses the command for lack of rights", "PhysicalDrive1", NvmeSelfTest::Short,
       0, ERROR_ACCESS_DENIED, ok, whole, ERROR_ACCESS_DENIED, 1},
      {"the controller takes no such test", "PhysicalDrive1", NvmeSelfTest::Extended, 0, 0,
       kProtocolStatusNotSupported, whole, ERROR_NOT_SUPPORTED, 1},
      {"the controller is busy", "PhysicalDrive1", NvmeSelfTest::Short, 0, 0, kProtocolStatusBusy,
       whole, ERROR_BUSY, 1},
      {"the controller answered with an error (a test already running)", "PhysicalDrive1",
       NvmeSelfTest::Short, 0, 0, 2, whole, ERROR_IO_DEVICE, 1},
      {"no record came back", "PhysicalDrive1", NvmeSelfTest::Short, 0, 0, ok, 16,
       ERROR_INVALID_DATA, 1},
      {"a self-test code the driver does not build (vendor specific, Eh)", "PhysicalDrive1",
       static_cast<NvmeSelfTest>(0xE), 0, 0, ok, whole, ERROR_INVALID_PARAMETER, 0},
      {"a name the driver did not give", "PhysicalDrive1\\..\\3", NvmeSelfTest::Short, 0, 0, ok,
       whole, ERROR_INVALID_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storage.commands.clear();
    Disk& disk = storage.disks[1];
    disk.openError = c.openError;
    disk.commandError = c.commandError;
    disk.commandStatus = c.commandStatus;
    disk.commandReturned = c.commandReturned;
    const NvmeReply reply = driver.startSelfTest(c.controller, c.test);
    EXPECT_EQ(reply.error, static_cast<int>(c.error));
    EXPECT_EQ(storage.commands.size(), c.commands);
    EXPECT_EQ(isRightsError(reply.error), c.error == ERROR_ACCESS_DENIED);
  }
}

}  // namespace
}  // namespace korvane::smart
