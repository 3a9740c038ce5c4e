#include "PowerMode.h"

#include "RegistersCommand.h"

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
  IDEREGS request{};
  request.bCommandReg = ATA_CHECK_POWER_MODE;
  // No registers back: the mode is unknown.
  if (!sendForRegisters(driver, handle, driveNumber, request, answer.returned)) return false;
  answer.mode = powerModeFromCount(answer.returned.bSectorCountReg);
  answer.identityWithoutMedium = (answer.returned.bReserved & kIdentityWithoutMedium) != 0;
  if (answer.returned.bReserved & kSuspendedByKernel) answer.mode = PowerMode::Sleep;
  return true;
}

}  // namespace korvane::smart
