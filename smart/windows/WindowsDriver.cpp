#include "WindowsDriver.h"

#include <string>

#include "Ioctl.h"
#include "Request.h"

namespace korvane::smart {

std::wstring physicalDrivePath(std::uint8_t driveNumber) {
  return L"\\\\.\\PhysicalDrive" + std::to_wstring(driveNumber);
}

bool WindowsDriver::fail(DWORD error) {
  lastError_ = error;
  return false;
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
  return reinterpret_cast<Handle>(handle);
}

bool WindowsDriver::deviceIoControl(Handle handle, std::uint32_t controlCode, const void* in,
                                    std::uint32_t inSize, void* out, std::uint32_t outSize,
                                    std::uint32_t* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  // The version query carries no input; every other request must be one of the channel's read
  // commands, so that nothing but those ever reaches a disk.
  const bool version =
      controlCode == SMART_GET_VERSION && inSize == 0 && outSize == sizeof(GETVERSIONINPARAMS);
  if (!version && !classifyRequest(controlCode, in, inSize, outSize, nullptr))
    return fail(ERROR_INVALID_PARAMETER);
  if (out == nullptr) return fail(ERROR_INVALID_PARAMETER);

  DWORD returned = 0;
  // The system's prototype takes a writable input buffer; it does not write to it.
  const BOOL ok =
      calls_.deviceIoControl(reinterpret_cast<HANDLE>(handle), controlCode, const_cast<void*>(in),
                             inSize, out, outSize, &returned, nullptr);
  if (!ok) fail(::GetLastError());
  if (bytesReturned) *bytesReturned = returned;
  return ok != FALSE;
}

bool WindowsDriver::closeHandle(Handle handle) {
  if (calls_.closeHandle(reinterpret_cast<HANDLE>(handle))) return true;
  return fail(::GetLastError());
}

}  // namespace korvane::smart
