#include "WindowsDriver.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "AtaPassThrough.h"
#include "DiskBus.h"
#include "Ioctl.h"
#include "PowerMode.h"
#include "Request.h"

namespace korvane::smart {

static_assert(kLogReadOutSize == kInParamsPassedSize + kSectorSize);

std::wstring physicalDrivePath(std::uint8_t driveNumber) {
  return L"\\\\.\\PhysicalDrive" + std::to_wstring(driveNumber);
}

bool WindowsDriver::fail(DWORD error) {
  lastError_ = error;
  return false;
}

WindowsDriver::~WindowsDriver() {
  while (!sessions_.empty()) closeHandle(sessions_.begin()->first);
}

Handle WindowsDriver::open(std::uint8_t driveNumber, std::uint32_t desiredAccess) {
  const std::wstring path = physicalDrivePath(driveNumber);
  const HANDLE handle =
      calls_.createFile(path.c_str(), desiredAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    fail(::GetLastError());
    return kInvalidHandleValue;
  }
  const auto session = reinterpret_cast<Handle>(handle);
  sessions_[session] = Session{driveNumber, desiredAccess, {}};
  return session;
}

HANDLE WindowsDriver::deviceHandle(Handle session, std::uint8_t device) {
  Session& s = sessions_.at(session);
  if (device == s.number) return reinterpret_cast<HANDLE>(session);
  if (const auto it = s.disks.find(device); it != s.disks.end()) return it->second;
  if (device >= kMaxWindowsDisks) {
    fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle =
      calls_.createFile(physicalDrivePath(device).c_str(), s.access,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    fail(::GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  s.disks[device] = handle;
  return handle;
}

bool WindowsDriver::deviceIoControl(Handle handle, std::uint32_t controlCode, const void* in,
                                    std::uint32_t inSize, void* out, std::uint32_t outSize,
                                    std::uint32_t* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  // The version query carries no input; every other request must be one of the channel's
  // commands (Request.h), so that nothing but those ever reaches a disk.
  const bool version =
      controlCode == SMART_GET_VERSION && inSize == 0 && outSize == sizeof(GETVERSIONINPARAMS);
  std::optional<ClassifiedRequest> request;
  if (!version) request = classifyRequest(controlCode, in, inSize, outSize, nullptr);
  if ((!version && !request) || out == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (!sessions_.contains(handle)) return fail(ERROR_INVALID_HANDLE);

  HANDLE target = reinterpret_cast<HANDLE>(handle);
  SENDCMDINPARAMS record{};
  if (request) {
    const ClassifiedRequest checked = *request;
    // A start changes what the drive does for minutes or hours: it goes only on a handle opened
    // for reading and writing, the rights SMART_SEND_DRIVE_COMMAND's control code names, so that
    // a session opened for less is refused here as the system would refuse it.
    if (startsSelfTest(checked.command) &&
        (sessions_.at(handle).access & (GENERIC_READ | GENERIC_WRITE)) !=
            (GENERIC_READ | GENERIC_WRITE))
      return fail(ERROR_ACCESS_DENIED);
    target = deviceHandle(handle, checked.device);
    if (target == INVALID_HANDLE_VALUE) return false;
    // The disk's own record: the handle, not the numbers, picks the disk.
    std::memcpy(&record, in, kInParamsPassedSize);
    record.bDriveNumber = 0;
    record.irDriveRegs.bDriveHeadReg = driveHeadFor(0);
    if (checked.command == AtaCommand::CheckPowerMode)
      return askPowerMode(target, out, bytesReturned);
    if (checked.command == AtaCommand::SmartReturnStatus)
      return askSmartStatus(target, &record, out, bytesReturned);
    if (checked.command == AtaCommand::SmartReadSelfTestLog ||
        checked.command == AtaCommand::SmartReadErrorLog)
      return readLog(target, &record, out, bytesReturned);
    in = &record;
  }

  DWORD returned = 0;
  // The system's prototype takes a writable input buffer; it does not write to it.
  const BOOL ok = calls_.deviceIoControl(target, controlCode, const_cast<void*>(in), inSize, out,
                                         outSize, &returned, nullptr);
  if (!ok) fail(::GetLastError());
  if (bytesReturned) *bytesReturned = returned;
  return ok != FALSE;
}

std::vector<AtaDevice> WindowsDriver::listDevices(Handle handle, const GETVERSIONINPARAMS&) const {
  std::vector<AtaDevice> devices;
  if (!sessions_.contains(handle)) return devices;
  for (int number = 0; number < kMaxWindowsDisks; ++number) {
    const auto bus = diskBus(calls_, number);
    if (bus && carriesAta(*bus)) devices.push_back({static_cast<std::uint8_t>(number), false});
  }
  return devices;
}

DevicePlace WindowsDriver::devicePlace(Handle handle, std::uint8_t device) const {
  if (!sessions_.contains(handle) || device >= kMaxWindowsDisks) return {};
  return DevicePlace{diskBus(calls_, device) == DiskBus::Usb, {}};
}

std::string WindowsDriver::deviceName(Handle handle, std::uint8_t device) const {
  if (!sessions_.contains(handle) || device >= kMaxWindowsDisks) return {};
  return "PhysicalDrive" + std::to_string(device);
}

bool WindowsDriver::askPowerMode(HANDLE handle, void* out, std::uint32_t* bytesReturned) {
  // CHECK POWER MODE, non-data; the command never spins a disk up.
  AtaTaskFile task{};
  IDEREGS registers{};
  if (sendAtaNonData(calls_.deviceIoControl, handle, ATA_CHECK_POWER_MODE, task)) {
    // The task file as the device left it: error, count, LBA low/mid/high, device, status.
    registers.bFeaturesReg = task[0];
    registers.bSectorCountReg = task[1];
    registers.bSectorNumberReg = task[2];
    registers.bCylLowReg = task[3];
    registers.bCylHighReg = task[4];
    registers.bDriveHeadReg = task[5];
    registers.bCommandReg = task[6];
    // A device that aborted the question (ERR in the status) told nothing of its mode.
    if ((registers.bCommandReg & 0x01) != 0) return fail(ERROR_IO_DEVICE);
  } else {
    BOOL on = FALSE;
    if (!calls_.getDevicePowerState(handle, &on)) return fail(::GetLastError());
    registers.bSectorCountReg = on ? kPowerActiveOrIdle : kPowerStandby;
    registers.bCommandReg = 0x50;  // DRDY and DSC: the status of a device that answered
  }
  OutHeader header{};
  header.cBufferSize = sizeof registers;
  header.DriverStatus.bIDEStatus = registers.bCommandReg;
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::memcpy(bytes, &header, sizeof header);
  std::memcpy(bytes + kOutHeaderSize, &registers, sizeof registers);
  if (bytesReturned) *bytesReturned = static_cast<std::uint32_t>(kRegistersOutSize);
  return true;
}

bool WindowsDriver::askSmartStatus(HANDLE handle, const void* in, void* out,
                                   std::uint32_t* bytesReturned) {
  // The system's SMART interface carries RETURN SMART STATUS and answers with the header and the
  // registers the device returned, an IDEREGS record in bBuffer.
  std::uint8_t answer[kRegistersOutSize] = {};
  DWORD returned = 0;
  if (!calls_.deviceIoControl(handle, SMART_SEND_DRIVE_COMMAND, const_cast<void*>(in),
                              kInParamsPassedSize, answer, sizeof answer, &returned, nullptr)) {
    const DWORD error = ::GetLastError();
    // The header as the system left it: the driver's and the device's status of the failure.
    std::memcpy(out, answer, kOutHeaderSize);
    if (bytesReturned) *bytesReturned = std::min<DWORD>(returned, kOutHeaderSize);
    return fail(error);
  }
  if (returned < kRegistersOutSize) return fail(ERROR_INVALID_DATA);  // no registers: no verdict
  IDEREGS registers{};
  std::memcpy(&registers, answer + kOutHeaderSize, sizeof registers);
  // bReserved is the channel's (the driver's bits, SelfCheck.h); the system's value means nothing.
  registers.bReserved = 0;
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::memcpy(bytes, answer, kOutHeaderSize);
  std::memcpy(bytes + kOutHeaderSize, &registers, sizeof registers);
  if (bytesReturned) *bytesReturned = static_cast<std::uint32_t>(kRegistersOutSize);
  return true;
}

bool WindowsDriver::readLog(HANDLE handle, const void* in, void* out,
                            std::uint32_t* bytesReturned) {
  // The system's driver fills the header and the sector as for any read, in the larger buffer it
  // asks for; the channel's caller gets the header and the sector, and on a failure the header
  // alone (the driver's and the device's status), as far as they came.
  std::uint8_t answer[kLogReadOutSize] = {};
  DWORD returned = 0;
  const BOOL ok =
      calls_.deviceIoControl(handle, SMART_RCV_DRIVE_DATA, const_cast<void*>(in),
                             kInParamsPassedSize, answer, sizeof answer, &returned, nullptr);
  const DWORD error = ok ? 0 : ::GetLastError();
  const auto kept = static_cast<std::uint32_t>(
      std::min<DWORD>(returned, static_cast<DWORD>(ok ? kOutBufferSize : kOutHeaderSize)));
  std::memcpy(out, answer, ok ? kOutBufferSize : kOutHeaderSize);
  if (bytesReturned) *bytesReturned = kept;
  return ok ? true : fail(error);
}

bool WindowsDriver::closeHandle(Handle handle) {
  const auto it = sessions_.find(handle);
  if (it == sessions_.end()) return fail(ERROR_INVALID_HANDLE);
  for (const auto& [device, disk] : it->second.disks) calls_.closeHandle(disk);
  sessions_.erase(it);
  if (calls_.closeHandle(reinterpret_cast<HANDLE>(handle))) return true;
  return fail(::GetLastError());
}

}  // namespace korvane::smart
