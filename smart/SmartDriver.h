// The drive-control interface the command channel talks through: open a handle, issue a control
// code with input and output bytes, close. Implementations: the emulated driver (files in a
// folder) and the Linux driver (ATA pass-through through the privileged helper).
#pragma once

#include <cstdint>
#include <string>

namespace korvane::smart {

using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandleValue = -1;

// Access rights the scan asks for (the values of the Windows GENERIC_READ/GENERIC_WRITE flags).
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;

class SmartDriver {
 public:
  virtual ~SmartDriver() = default;

  // Returns a handle, or kInvalidHandleValue with lastError() set.
  virtual Handle open(std::uint8_t driveNumber, std::uint32_t desiredAccess) = 0;
  // Carries out one control code. On failure returns false and lastError() tells why.
  virtual bool deviceIoControl(Handle handle, std::uint32_t controlCode, const void* in,
                               std::uint32_t inSize, void* out, std::uint32_t outSize,
                               std::uint32_t* bytesReturned) = 0;
  virtual bool closeHandle(Handle handle) = 0;
  // The errno value saved by the last failing call.
  virtual int lastError() const = 0;
  // The kernel's name of present device `device` ("sda", "sr0"), the name the machine's other
  // tools use for it; empty when the handle is not open, the device is absent or its name is not
  // known.
  virtual std::string deviceName(Handle handle, std::uint8_t device) const {
    (void)handle;
    (void)device;
    return {};
  }
};

// The system's text for an errno value ("No such file or directory").
std::string systemErrorMessage(int error);

}  // namespace korvane::smart
