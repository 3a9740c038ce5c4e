#include "WindowsNvmeDriver.h"

#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "DiskBus.h"

namespace korvane::smart {

namespace {

static_assert(offsetof(StorageProtocolCommand, Command) == kProtocolCommandOffset);
static_assert(sizeof(StorageProtocolCommand) == 84);
static_assert(kIoctlStorageProtocolCommand == IOCTL_STORAGE_PROTOCOL_COMMAND);

constexpr DWORD kNvmeLogHealth = 0x02;
constexpr DWORD kNvmeLogSelfTest = 0x06;
constexpr std::uint8_t kNvmeAdminDeviceSelfTest = 0x14;
constexpr std::uint32_t kNvmeAllNamespaces = 0xFFFFFFFF;
// The NVMe command's fields the start sets: the opcode (CDW0 bits 7:0), the namespace, CDW10.
constexpr std::size_t kNvmeOpcodeOffset = 0;
constexpr std::size_t kNvmeNamespaceOffset = 4;
constexpr std::size_t kNvmeCdw10Offset = 40;
constexpr DWORD kNvmeCnsNamespace = 0x00;
constexpr DWORD kNvmeCnsController = 0x01;

std::wstring drivePath(int number) {
  return L"\\\\.\\PhysicalDrive" + std::to_wstring(number);
}

// Owns a handle from CreateFile, closed through the injected calls.
class DriveHandle {
 public:
  DriveHandle(const Win32DriveCalls& calls, int number, DWORD access) : calls_(calls) {
    handle_ =
        calls.createFile(drivePath(number).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) error_ = ::GetLastError();
  }
  ~DriveHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) calls_.closeHandle(handle_);
  }
  DriveHandle(const DriveHandle&) = delete;
  DriveHandle& operator=(const DriveHandle&) = delete;

  HANDLE get() const { return handle_; }
  DWORD error() const { return error_; }

 private:
  const Win32DriveCalls& calls_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DWORD error_ = 0;
};

}  // namespace

std::optional<int> physicalDriveNumber(const std::string& controller) {
  constexpr std::string_view kPrefix = "PhysicalDrive";
  if (!controller.starts_with(kPrefix)) return std::nullopt;
  const std::string digits = controller.substr(kPrefix.size());
  if (digits.empty() || digits.size() > 2 || (digits.size() > 1 && digits[0] == '0'))
    return std::nullopt;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number >= kMaxWindowsDisks) return std::nullopt;
  return number;
}

std::vector<std::string> WindowsNvmeDriver::enumerateControllers() {
  std::vector<std::string> names;
  for (int number = 0; number < kMaxWindowsDisks; ++number)
    if (diskBus(calls_, number) == DiskBus::Nvme)
      names.push_back("PhysicalDrive" + std::to_string(number));
  return names;
}

NvmeReply WindowsNvmeDriver::identifyController(const std::string& controller) {
  return query(controller, StorageAdapterProtocolSpecificProperty, NVMeDataTypeIdentify,
               kNvmeCnsController, 0, kNvmeIdentifySize);
}

NvmeReply WindowsNvmeDriver::identifyNamespace(const std::string& controller) {
  return query(controller, StorageDeviceProtocolSpecificProperty, NVMeDataTypeIdentify,
               kNvmeCnsNamespace, 1, kNvmeIdentifySize);
}

NvmeReply WindowsNvmeDriver::healthLog(const std::string& controller) {
  return query(controller, StorageDeviceProtocolSpecificProperty, NVMeDataTypeLogPage,
               kNvmeLogHealth, 0, kNvmeHealthLogSize);
}

NvmeReply WindowsNvmeDriver::selfTestLog(const std::string& controller) {
  return query(controller, StorageAdapterProtocolSpecificProperty, NVMeDataTypeLogPage,
               kNvmeLogSelfTest, 0, kNvmeSelfTestLogSize);
}

NvmeReply WindowsNvmeDriver::startSelfTest(const std::string& controller, NvmeSelfTest test) {
  NvmeReply reply;
  const auto number = physicalDriveNumber(controller);
  if (!number || (test != NvmeSelfTest::Short && test != NvmeSelfTest::Extended &&
                  test != NvmeSelfTest::Abort)) {
    reply.error = ERROR_INVALID_PARAMETER;
    return reply;
  }
  DriveHandle drive(calls_, *number, GENERIC_READ | GENERIC_WRITE);
  if (drive.get() == INVALID_HANDLE_VALUE) {
    reply.error = static_cast<int>(drive.error());
    return reply;
  }

  // The record and the command in one buffer, which the system answers in place.
  std::uint8_t buffer[kSelfTestRequestSize] = {};
  StorageProtocolCommand record{};
  record.Version = kProtocolCommandVersion;
  record.Length = sizeof record;
  record.ProtocolType = ProtocolTypeNvme;
  record.Flags = kProtocolCommandAdapterRequest;
  record.CommandLength = kProtocolCommandLengthNvme;
  record.TimeOutValue = kSelfTestStartTimeoutSeconds;
  record.CommandSpecific = kProtocolSpecificNvmeAdmin;
  std::memcpy(buffer, &record, kProtocolCommandOffset);
  std::uint8_t* command = buffer + kProtocolCommandOffset;
  command[kNvmeOpcodeOffset] = kNvmeAdminDeviceSelfTest;
  std::memcpy(command + kNvmeNamespaceOffset, &kNvmeAllNamespaces, sizeof kNvmeAllNamespaces);
  const auto code = static_cast<std::uint32_t>(test);
  std::memcpy(command + kNvmeCdw10Offset, &code, sizeof code);

  DWORD returned = 0;
  if (!calls_.deviceIoControl(drive.get(), kIoctlStorageProtocolCommand, buffer, sizeof buffer,
                              buffer, sizeof buffer, &returned, nullptr)) {
    reply.error = static_cast<int>(::GetLastError());
    return reply;
  }
  // The record comes back with the request's status; without it nothing says the test started.
  if (returned < kProtocolCommandOffset) {
    reply.error = ERROR_INVALID_DATA;
    return reply;
  }
  std::memcpy(&record, buffer, kProtocolCommandOffset);
  switch (record.ReturnStatus) {
    case kProtocolStatusSuccess:
      break;
    case kProtocolStatusNotSupported:
      reply.error = ERROR_NOT_SUPPORTED;
      break;
    case kProtocolStatusBusy:
      reply.error = ERROR_BUSY;
      break;
    default:
      reply.error = ERROR_IO_DEVICE;
      break;
  }
  return reply;
}

NvmeReply WindowsNvmeDriver::query(const std::string& controller, std::uint32_t property,
                                   std::uint32_t dataType, std::uint32_t value,
                                   std::uint32_t subValue, std::size_t size) {
  NvmeReply reply;
  const auto number = physicalDriveNumber(controller);
  if (!number) {
    reply.error = ERROR_INVALID_PARAMETER;
    return reply;
  }
  DriveHandle drive(calls_, *number, GENERIC_READ | GENERIC_WRITE);
  if (drive.get() == INVALID_HANDLE_VALUE) {
    reply.error = static_cast<int>(drive.error());
    return reply;
  }

  // The query and the answer share one buffer: the property query with the protocol-specific
  // record in its AdditionalParameters, then room for the data.
  constexpr std::size_t kRecordOffset = offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters);
  constexpr std::size_t kDataOffset = sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA);
  std::vector<std::uint8_t> buffer(kRecordOffset + kDataOffset + size);
  STORAGE_PROPERTY_QUERY head{};
  head.PropertyId = static_cast<STORAGE_PROPERTY_ID>(property);
  head.QueryType = PropertyStandardQuery;
  std::memcpy(buffer.data(), &head, kRecordOffset);
  STORAGE_PROTOCOL_SPECIFIC_DATA record{};
  record.ProtocolType = ProtocolTypeNvme;
  record.DataType = dataType;
  record.ProtocolDataRequestValue = value;
  record.ProtocolDataRequestSubValue = subValue;
  record.ProtocolDataOffset = kDataOffset;
  record.ProtocolDataLength = static_cast<DWORD>(size);
  std::memcpy(buffer.data() + kRecordOffset, &record, sizeof record);

  DWORD returned = 0;
  if (!calls_.deviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, buffer.data(),
                              static_cast<DWORD>(buffer.size()), buffer.data(),
                              static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
    reply.error = static_cast<int>(::GetLastError());
    return reply;
  }
  // The answer: a STORAGE_PROTOCOL_DATA_DESCRIPTOR whose record says where its data lies. Only
  // bytes inside what was returned are taken.
  STORAGE_PROTOCOL_DATA_DESCRIPTOR descriptor{};
  const std::size_t returnedSize = std::min<std::size_t>(returned, buffer.size());
  if (returnedSize < sizeof descriptor) {
    reply.error = ERROR_INVALID_DATA;
    return reply;
  }
  std::memcpy(&descriptor, buffer.data(), sizeof descriptor);
  const STORAGE_PROTOCOL_SPECIFIC_DATA& answer = descriptor.ProtocolSpecificData;
  const std::size_t start =
      offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData) + answer.ProtocolDataOffset;
  if (descriptor.Version != sizeof descriptor || descriptor.Size != sizeof descriptor ||
      answer.ProtocolDataOffset < sizeof answer || start >= returnedSize) {
    reply.error = ERROR_INVALID_DATA;
    return reply;
  }
  const std::size_t length =
      std::min<std::size_t>({answer.ProtocolDataLength, size, returnedSize - start});
  reply.bytes.assign(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                     buffer.begin() + static_cast<std::ptrdiff_t>(start + length));
  return reply;
}

}  // namespace korvane::smart
