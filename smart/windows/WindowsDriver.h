// The Windows SMART driver: the system's own disk driver answers the control codes, through a
// handle on \\.\PhysicalDriveN. The records and control codes of Ioctl.h are the system's own, so
// the SMART commands are passed on as they come; requests other than the channel's commands are
// refused before they reach a disk. Reading SMART data this way needs administrator rights.
//
// The power question (CHECK POWER MODE) is the exception: the system's SMART interface carries
// SMART and IDENTIFY commands only, so the driver asks it through ATA pass-through on the same
// handle and returns the device's registers in the channel's record. Where the disk's driver has
// no ATA pass-through (a USB bridge, a RAID volume) it asks GetDevicePowerState, which answers
// from the system's own power state of the device without a command to the disk: on is reported
// as active or idle (FFh), off as standby (00h).
//
// SMART RETURN STATUS goes through the SMART interface (SMART_SEND_DRIVE_COMMAND with
// RETURN_SMART_STATUS), which answers with the registers the device returned in the record's
// bBuffer; the driver passes them on with bReserved cleared, since that byte carries the channel's
// own bits (SelfCheck.h), and fails with ERROR_INVALID_DATA when no registers came back.
#pragma once

#include <windows.h>

#include <string>

#include "SmartDriver.h"

namespace korvane::smart {

// The system calls the driver makes, replaceable so that tests can stand in for the disk driver.
struct Win32DriveCalls {
  decltype(&::CreateFileW) createFile = &::CreateFileW;
  decltype(&::DeviceIoControl) deviceIoControl = &::DeviceIoControl;
  decltype(&::CloseHandle) closeHandle = &::CloseHandle;
  decltype(&::GetDevicePowerState) getDevicePowerState = &::GetDevicePowerState;
};

// "\\.\PhysicalDriveN", the device name of a physical disk.
std::wstring physicalDrivePath(std::uint8_t driveNumber);

class WindowsDriver : public SmartDriver {
 public:
  explicit WindowsDriver(Win32DriveCalls calls = {}) : calls_(calls) {}

  // CreateFile on \\.\PhysicalDriveN with `desiredAccess`, read and write sharing, an existing
  // device only.
  Handle open(std::uint8_t driveNumber, std::uint32_t desiredAccess) override;
  // DeviceIoControl on the handle, synchronous. SMART_GET_VERSION and the SMART and IDENTIFY
  // commands of the channel (Request.h) pass as they are; CHECK POWER MODE and SMART RETURN
  // STATUS are asked as described above; anything else fails with ERROR_INVALID_PARAMETER
  // without a call.
  bool deviceIoControl(Handle handle, std::uint32_t controlCode, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* bytesReturned) override;
  bool closeHandle(Handle handle) override;
  // GetLastError() as it was right after the failing call.
  int lastError() const override { return static_cast<int>(lastError_); }

 private:
  bool fail(DWORD error);
  bool askPowerMode(HANDLE handle, void* out, std::uint32_t* bytesReturned);
  bool askSmartStatus(HANDLE handle, const void* in, void* out, std::uint32_t* bytesReturned);

  Win32DriveCalls calls_;
  DWORD lastError_ = 0;
};

}  // namespace korvane::smart
