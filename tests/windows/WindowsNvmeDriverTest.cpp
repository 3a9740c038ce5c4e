// The Windows NVMe driver against a stand-in for the system's storage drivers: which disks count
// as NVMe controllers, the protocol-specific queries that carry the three admin commands, and what
// comes back. Wine has no NVMe interface; no real stornvme is involved here.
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
  std::vector<std::uint8_t> identifyController, identifyNamespace, healthLog;
  DWORD openError = 0;   // CreateFile with access rights fails with this when not 0
  DWORD queryError = 0;  // a protocol-specific query fails with this when not 0
  bool badDescriptor = false;
};

struct Query {
  int disk = -1;
  DWORD access = 0;
  std::uint32_t property = 0;
  STORAGE_PROTOCOL_SPECIFIC_DATA record{};
  DWORD inSize = 0, outSize = 0;
};

struct StandIn {
  std::map<int, Disk> disks;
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
  EXPECT_EQ(code, static_cast<DWORD>(IOCTL_STORAGE_QUERY_PROPERTY));
  const auto [number, access] = standIn->open.at(handle);
  const Disk& disk = standIn->disks.at(number);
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
  const std::vector<std::uint8_t>* data = &disk.healthLog;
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

// Each command is one protocol-specific query on its disk, opened for reading and writing; the
// bytes after the answer's record come back whole.
TEST_F(WindowsNvmeDriverTest, TheThreeCommandsTravelAsProtocolSpecificQueries) {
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

}  // namespace
}  // namespace korvane::smart
