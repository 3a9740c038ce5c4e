// The power-mode question: ATA CHECK POWER MODE, the one command Korvane sends a disk before
// anything else in a refresh, since it never spins a disk up. It travels as
// SMART_SEND_DRIVE_COMMAND with bCommandReg 0xE5 (features and cylinder registers zero, sector
// count and number 1 as for every command of the channel) and an output of 24 bytes: the
// SENDCMDOUTPARAMS header and, in bBuffer, the registers the device returned as an IDEREGS record.
// The mode is in bSectorCountReg, the status in bCommandReg, the error in bFeaturesReg.
//
// bReserved of the returned record is the driver's own: bit 0 (kIdentityWithoutMedium) says that
// the driver answers IDENTIFY DEVICE for this device from a copy it already holds (the kernel's,
// for a disk behind libata), so asking it never reaches the device; bit 1 (kSuspendedByKernel)
// that the question itself was not sent, as the kernel holds the disk suspended.
#pragma once

#include <cstdint>
#include <string_view>

#include "Ioctl.h"
#include "SmartDriver.h"

namespace korvane::smart {

inline constexpr std::uint8_t kIdentityWithoutMedium = 0x01;
// Bit 1: the kernel holds the disk runtime-suspended (spun down by its own power management), so
// any command, the power question included, would make it resume the disk. The driver sent
// nothing and answers count 00h; the scan reports the mode as Sleep.
inline constexpr std::uint8_t kSuspendedByKernel = 0x02;

// The count register values of CHECK POWER MODE.
inline constexpr std::uint8_t kPowerStandby = 0x00;
inline constexpr std::uint8_t kPowerStandbyY = 0x01;
inline constexpr std::uint8_t kPowerNvCacheSpunDown = 0x40;
inline constexpr std::uint8_t kPowerNvCacheSpunUp = 0x41;
inline constexpr std::uint8_t kPowerIdle = 0x80;
inline constexpr std::uint8_t kPowerActiveOrIdle = 0xFF;

enum class PowerMode {
  Unknown,  // not asked, or the device did not answer the question
  Active,   // FFh: active or idle
  Idle,     // 80h-83h, 41h (NV cache power mode, spindle up)
  Standby,  // 00h, 01h, 40h (NV cache power mode, spindle down)
  Sleep,    // the kernel holds the disk suspended: asking it anything would wake it
};

// The mode a count register value names; a value no standard defines is Unknown.
PowerMode powerModeFromCount(std::uint8_t count);
// "active", "idle", "standby", "sleep", "unknown".
std::string_view powerModeName(PowerMode mode);
// Active and idle disks have their spindle turning: reading them wakes nothing.
inline bool isAwake(PowerMode mode) {
  return mode == PowerMode::Active || mode == PowerMode::Idle;
}

struct PowerAnswer {
  PowerMode mode = PowerMode::Unknown;
  bool identityWithoutMedium = false;  // IDENTIFY DEVICE does not reach the device
  IDEREGS returned{};                  // zero unless the device answered
};

// Asks device `driveNumber` its power mode through the channel. Returns false (mode Unknown)
// when the question failed; the driver's lastError() tells why.
bool checkPowerMode(SmartDriver& driver, Handle handle, std::uint8_t driveNumber,
                    PowerAnswer& answer);

}  // namespace korvane::smart
