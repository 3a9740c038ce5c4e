// The drive-control interface the command channel talks through: open a handle, issue a control
// code with input and output bytes, close. Implementations: the emulated driver (files in a
// folder), the Linux driver (ATA pass-through through the privileged helper) and the Windows
// driver (the system's own SMART control codes, windows/WindowsDriver.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ScanBudget.h"
#include "SystemError.h"

namespace korvane::smart {

using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandleValue = -1;

// Access rights the scan asks for (the values of the Windows GENERIC_READ/GENERIC_WRITE flags).
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;

// A disk's own temperature limits as the kernel's drivetemp driver reports them: the maker's
// highest recommended temperature (hwmon temp1_max) and its limit (temp1_crit), millidegrees.
struct DiskTemperatureLimits {
  std::optional<std::int64_t> maxMilliCelsius;
  std::optional<std::int64_t> critMilliCelsius;
};

// Device numbers run from 0 to 63: a machine has at most this many ATA devices to a driver.
inline constexpr int kMaxAtaDevices = 64;

struct GETVERSIONINPARAMS;

// An ATA device a driver found, as the scan asks it.
struct AtaDevice {
  std::uint8_t number = 0;  // the device number every command names it by
  bool atapi = false;       // a CD/DVD drive: IDENTIFY PACKET DEVICE, no SMART
  friend bool operator==(const AtaDevice&, const AtaDevice&) = default;
};

// Where a device is plugged in, as far as the driver can tell without asking the device.
struct DevicePlace {
  bool usbBridge = false;  // behind a USB (or other SCSI-to-ATA) bridge, not a libata port
  // A name of the port that stays the same between boots and plug-ins (empty when not known):
  // what tells apart two drives that report neither a World Wide Name nor a serial number.
  std::string port;
  friend bool operator==(const DevicePlace&, const DevicePlace&) = default;
};

// The devices of a version record's map (bits 0-3 present, bits 4-7 ATAPI): devices 0 to 3.
std::vector<AtaDevice> devicesOfMap(const GETVERSIONINPARAMS& version);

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
  // The system's error number saved by the last failing call: an errno value on Linux, a Win32
  // error code on Windows.
  virtual int lastError() const = 0;
  // The present devices in device order, once the handle is open; `version` is the handle's
  // version record. By default the record's map: devices 0 to 3.
  virtual std::vector<AtaDevice> listDevices(Handle handle,
                                             const GETVERSIONINPARAMS& version) const {
    (void)handle;
    return devicesOfMap(version);
  }
  // Where present device `device` is plugged in; nothing known by default.
  virtual DevicePlace devicePlace(Handle handle, std::uint8_t device) const {
    (void)handle;
    (void)device;
    return {};
  }
  // The kernel's name of present device `device` ("sda", "sr0"), the name the machine's other
  // tools use for it; empty when the handle is not open, the device is absent or its name is not
  // known.
  virtual std::string deviceName(Handle handle, std::uint8_t device) const {
    (void)handle;
    (void)device;
    return {};
  }
  // The limits the kernel reports for present disk `device`, read without any right; empty where
  // it reports none. Reading them makes the kernel ask the disk, so a sleeping disk's are never
  // asked for.
  virtual DiskTemperatureLimits diskTemperatureLimits(Handle handle, std::uint8_t device) const {
    (void)handle;
    (void)device;
    return {};
  }
  // The budget of the scan under way (null: none), which no call waits past: a call that would
  // have to fails with ETIMEDOUT (the system's code for it).
  void setBudget(const ScanBudget* budget) { budget_ = budget; }

 protected:
  const ScanBudget* budget_ = nullptr;
};

// The system's error numbers and texts (base/SystemError.h), as the drivers report them.
using korvane::systemErrorCode;
using korvane::systemErrorMessage;

}  // namespace korvane::smart
