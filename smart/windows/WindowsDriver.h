// The Windows SMART driver: the system's own disk driver answers the control codes, through
// handles on \\.\PhysicalDriveN. Device N is \\.\PhysicalDriveN, N from 0 to 63: the devices are
// the disks whose bus carries ATA commands (ATA, SATA, a USB bridge; DiskBus.h), found without any
// access right; the NVMe disks are the NVMe driver's. A handle of this driver is a session: it is
// the handle of the disk it was opened on, which answers SMART_GET_VERSION with the system's
// record, and a command to device N goes to PhysicalDriveN's own handle, opened with the session's
// access at its first command and closed with the session. A physical drive's handle names one
// disk, so the command's record reaches it as that disk's own: device number 0, drive/head A0h (the
// numbers that picked one of four IDE devices mean nothing to the system's disk drivers). The
// records and control codes of Ioctl.h are the system's own, so the SMART commands are passed on
// otherwise as they come; requests other than the channel's commands are refused before they reach
// a disk. Reading SMART data this way needs administrator rights.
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
//
// The drive's logs and its self-tests go through the SMART interface too: SMART READ LOG of the
// self-test log (06h) or the summary error log (01h), one sector, as SMART_RCV_DRIVE_DATA with
// feature D5h, given the larger output buffer the system asks for a log read (kLogReadOutSize) and
// answered with the channel's header and sector; SMART EXECUTE OFF-LINE IMMEDIATE (feature D4h,
// subcommand 01h, 02h, 03h or 7Fh in LBA low) as SMART_SEND_DRIVE_COMMAND with the 16-byte
// header back. Both control codes name FILE_READ_ACCESS | FILE_WRITE_ACCESS, so the system takes
// them only on a handle opened for reading and writing, which only an administrator may open on a
// physical drive. A start or abort on a session opened for less is refused here with
// ERROR_ACCESS_DENIED before any call; one the system refuses for lack of rights comes back with
// its own ERROR_ACCESS_DENIED, the code a refusal for rights has on Windows (isRightsError).
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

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

// The output buffer a SMART READ LOG of one sector is given: the system's driver asks for
// sizeof(SENDCMDINPARAMS) - 1 + 512 bytes (SMART_RCV_DRIVE_DATA's documented minimum for a log
// read), 16 more than the channel's header and sector.
inline constexpr std::size_t kLogReadOutSize = 32 + 512;

// How many \\.\PhysicalDriveN are looked at, by the ATA and the NVMe side alike: N from 0 to
// kMaxWindowsDisks - 1.
inline constexpr int kMaxWindowsDisks = kMaxAtaDevices;

class WindowsDriver : public SmartDriver {
 public:
  explicit WindowsDriver(Win32DriveCalls calls = {}) : calls_(calls) {}
  ~WindowsDriver() override;
  WindowsDriver(const WindowsDriver&) = delete;
  WindowsDriver& operator=(const WindowsDriver&) = delete;

  // CreateFile on \\.\PhysicalDriveN with `desiredAccess`, read and write sharing, an existing
  // device only: a session's handle.
  Handle open(std::uint8_t driveNumber, std::uint32_t desiredAccess) override;
  // DeviceIoControl, synchronous: SMART_GET_VERSION on the session's handle, the SMART and
  // IDENTIFY commands of the channel (Request.h) on their device's handle as described above;
  // CHECK POWER MODE, SMART RETURN STATUS, the log reads and the self-test starts are asked as
  // described above; anything else fails with ERROR_INVALID_PARAMETER without a call, and a
  // device whose disk cannot be opened with CreateFile's error.
  bool deviceIoControl(Handle handle, std::uint32_t controlCode, const void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* bytesReturned) override;
  // Closes the session's devices' handles, then its own: the result is its own's. A handle that
  // is no open session fails with ERROR_INVALID_HANDLE and is not passed to the system, which may
  // have given its value to something else since.
  bool closeHandle(Handle handle) override;
  // GetLastError() as it was right after the failing call.
  int lastError() const override { return static_cast<int>(lastError_); }
  // PhysicalDrive0 to PhysicalDrive63 whose bus carries ATA commands, in number order.
  std::vector<AtaDevice> listDevices(Handle handle,
                                     const GETVERSIONINPARAMS& version) const override;
  // Behind a USB bridge when its bus is USB; no port name: nothing the system tells without
  // rights stays the same between boots.
  DevicePlace devicePlace(Handle handle, std::uint8_t device) const override;
  // "PhysicalDriveN", the name the system's own tools give disk N and the one the NVMe driver
  // gives its controllers; empty for a handle that is no open session or a device past 63.
  std::string deviceName(Handle handle, std::uint8_t device) const override;

 private:
  struct Session {
    std::uint8_t number = 0;               // the disk the session's handle is on
    DWORD access = 0;                      // what its devices' handles are opened with
    std::map<std::uint8_t, HANDLE> disks;  // the other devices' handles, opened on first use
  };

  bool fail(DWORD error);
  // The handle a command to `device` goes to, or INVALID_HANDLE_VALUE with lastError() set.
  HANDLE deviceHandle(Handle session, std::uint8_t device);
  bool askPowerMode(HANDLE handle, void* out, std::uint32_t* bytesReturned);
  bool askSmartStatus(HANDLE handle, const void* in, void* out, std::uint32_t* bytesReturned);
  bool readLog(HANDLE handle, const void* in, void* out, std::uint32_t* bytesReturned);

  Win32DriveCalls calls_;
  std::map<Handle, Session> sessions_;
  DWORD lastError_ = 0;
};

}  // namespace korvane::smart
