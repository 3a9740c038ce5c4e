#include "PowerMode.h"

#include <cstring>

namespace korvane::smart {

PowerMode powerModeFromCount(std::uint8_t count) {
  switch (count) {
    case kPowerStandby:
    case kPowerStandbyY:
    case kPowerNvCacheSpunDown:
      return PowerMode::Standby;
    case kPowerNvCacheSpunUp:
    case kPowerIdle:
    case 0x81:  // idle_a, idle_b, idle_c
    case 0x82:
    case 0x83:
      return PowerMode::Idle;
    case kPowerActiveOrIdle:
      return PowerMode::Active;
    default:
      return PowerMode::Unknown;
  }
}

std::string_view powerModeName(PowerMode mode) {
  switch (mode) {
    case PowerMode::Active:
      return "active";
    case PowerMode::Idle:
      return "idle";
    case PowerMode::Standby:
      return "standby";
    case PowerMode::Sleep:
      return "sleep";
    case PowerMode::Unknown:
      break;
  }
  return "unknown";
}

bool checkPowerMode(SmartDriver& driver, Handle handle, std::uint8_t driveNumber,
                    PowerAnswer& answer) {
  answer = PowerAnswer{};
  SENDCMDINPARAMS in;
  std::memset(&in, 0, sizeof in);
  in.cBufferSize = 0;
  in.irDriveRegs.bSectorCountReg = 1;
  in.irDriveRegs.bSectorNumberReg = 1;
  in.irDriveRegs.bDriveHeadReg = driveHeadFor(driveNumber);
  in.irDriveRegs.bCommandReg = ATA_CHECK_POWER_MODE;
  in.bDriveNumber = driveNumber;
  std::uint8_t out[kRegistersOutSize] = {};
  std::uint32_t returned = 0;
  if (!driver.deviceIoControl(handle, SMART_SEND_DRIVE_COMMAND, &in, kInParamsPassedSize, out,
                              sizeof out, &returned))
    return false;
  if (returned < kRegistersOutSize) return false;  // no registers came back: the mode is unknown
  std::memcpy(&answer.returned, out + kOutHeaderSize, sizeof answer.returned);
  answer.mode = powerModeFromCount(answer.returned.bSectorCountReg);
  answer.identityWithoutMedium = (answer.returned.bReserved & kIdentityWithoutMedium) != 0;
  if (answer.returned.bReserved & kSuspendedByKernel) answer.mode = PowerMode::Sleep;
  return true;
}

}  // namespace korvane::smart
