// The NVMe path on Windows: the system's own NVMe driver (stornvme) answers the read-only admin
// commands Korvane asks through IOCTL_STORAGE_QUERY_PROPERTY with the NVMe protocol-specific
// property (Identify Controller and Identify Namespace 1 as the adapter's and the device's
// NVMeDataTypeIdentify, the SMART / Health log as the device's NVMeDataTypeLogPage, the Device
// Self-test log, 06h, as the adapter's: the log is the controller's, not a namespace's, and an
// adapter's log query asks at least 512 bytes, which its 564 are). The system builds those
// commands; nothing else can be sent that way. A controller is named after its disk,
// "PhysicalDriveN"; asking it needs administrator rights, finding it does not.
//
// Device Self-test (admin 14h) is no query: stornvme passes it from IOCTL_STORAGE_PROTOCOL_COMMAND
// (Microsoft's "StorNVMe command set support", Windows 10 1903 and later; "Working with NVMe
// drives", pass-through mechanism), a STORAGE_PROTOCOL_COMMAND record with the 64-byte NVMe command
// after it, sent to the adapter as an admin command, no data either way. The driver builds the
// whole command from the test asked (NSID FFFFFFFFh, the self-test code in CDW10, nothing else
// set). The system passes it only to a controller whose Commands Supported and Effects log lists
// it, and refuses it otherwise. The control code names FILE_READ_ACCESS | FILE_WRITE_ACCESS: the
// start goes on a handle of its own opened for reading and writing, which only an administrator may
// open; a refusal for rights is the system's ERROR_ACCESS_DENIED (isRightsError).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "NvmeDriver.h"
#include "WindowsDriver.h"

namespace korvane::smart {

class WindowsNvmeDriver : public NvmeDriver {
 public:
  explicit WindowsNvmeDriver(Win32DriveCalls calls = {}) : calls_(calls) {}

  // The disks whose bus is NVMe (StorageDeviceProperty, asked without any access right).
  std::vector<std::string> enumerateControllers() override;
  NvmeReply identifyController(const std::string& controller) override;
  NvmeReply identifyNamespace(const std::string& controller) override;
  NvmeReply healthLog(const std::string& controller) override;
  NvmeReply selfTestLog(const std::string& controller) override;
  // Fails with ERROR_INVALID_PARAMETER, nothing sent, for a test other than the three; with
  // ERROR_IO_DEVICE (ERROR_NOT_SUPPORTED, ERROR_BUSY) when the system says the controller
  // refused it (cannot take it, is busy).
  NvmeReply startSelfTest(const std::string& controller, NvmeSelfTest test) override;
  // Windows shows nothing of an NVMe drive's health without the rights the commands need.
  std::optional<NvmeKernelView> kernelView(const std::string&) override { return std::nullopt; }

 private:
  NvmeReply query(const std::string& controller, std::uint32_t property, std::uint32_t dataType,
                  std::uint32_t value, std::uint32_t subValue, std::size_t size);

  Win32DriveCalls calls_;
};

// IOCTL_STORAGE_PROTOCOL_COMMAND's input and output record as the system lays it out (winioctl.h's
// STORAGE_PROTOCOL_COMMAND, which MinGW's headers lack), the NVMe command right after it.
struct StorageProtocolCommand {
  DWORD Version;
  DWORD Length;
  DWORD ProtocolType;  // STORAGE_PROTOCOL_TYPE
  DWORD Flags;
  DWORD ReturnStatus;
  DWORD ErrorCode;
  DWORD CommandLength;
  DWORD ErrorInfoLength;
  DWORD DataToDeviceTransferLength;
  DWORD DataFromDeviceTransferLength;
  DWORD TimeOutValue;
  DWORD ErrorInfoOffset;
  DWORD DataToDeviceBufferOffset;
  DWORD DataFromDeviceBufferOffset;
  DWORD CommandSpecific;
  DWORD Reserved0;
  DWORD FixedProtocolReturnData;
  DWORD FixedProtocolReturnData2;
  DWORD Reserved1[2];
  BYTE Command[1];
};
inline constexpr DWORD kIoctlStorageProtocolCommand = 0x002DD3C0;
inline constexpr std::size_t kProtocolCommandOffset = 80;  // offsetof(..., Command)
inline constexpr DWORD kProtocolCommandVersion = 1;        // STORAGE_PROTOCOL_STRUCTURE_VERSION
inline constexpr DWORD kProtocolCommandAdapterRequest = 0x80000000;  // ..._FLAG_ADAPTER_REQUEST
inline constexpr DWORD kProtocolCommandLengthNvme = 64;     // STORAGE_PROTOCOL_COMMAND_LENGTH_NVME
inline constexpr DWORD kProtocolSpecificNvmeAdmin = 1;      // ..._SPECIFIC_NVME_ADMIN_COMMAND
inline constexpr DWORD kProtocolStatusSuccess = 1;          // STORAGE_PROTOCOL_STATUS_SUCCESS
inline constexpr DWORD kProtocolStatusBusy = 5;             // STORAGE_PROTOCOL_STATUS_BUSY
inline constexpr DWORD kProtocolStatusNotSupported = 0xFF;  // ..._STATUS_NOT_SUPPORTED
// The whole request: the record, then the NVMe command in place of Command.
inline constexpr std::size_t kSelfTestRequestSize = kProtocolCommandOffset + 64;
// What the controller is given to finish the start in, seconds; it answers at once and runs the
// test in the background.
inline constexpr DWORD kSelfTestStartTimeoutSeconds = 10;

// N of "PhysicalDriveN" (N from 0 to kMaxWindowsDisks - 1, no leading zero); nothing for any
// other name.
std::optional<int> physicalDriveNumber(const std::string& controller);

}  // namespace korvane::smart
