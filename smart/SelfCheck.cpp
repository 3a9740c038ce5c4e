#include "SelfCheck.h"

#include <cstring>

namespace korvane::smart {

std::string_view selfCheckName(SelfCheck check) {
  switch (check) {
    case SelfCheck::Passed:
      return "passed";
    case SelfCheck::Failed:
      return "failed";
    case SelfCheck::Unknown:
      break;
  }
  return "unknown";
}

SelfCheck selfCheckFromRegisters(const IDEREGS& returned) {
  const bool midOnly = (returned.bReserved & kSelfCheckMidOnly) != 0;
  if (returned.bCylLowReg == SMART_CYL_LOW && (midOnly || returned.bCylHighReg == SMART_CYL_HI))
    return SelfCheck::Passed;
  if (returned.bCylLowReg == kSelfCheckFailedMid &&
      (midOnly || returned.bCylHighReg == kSelfCheckFailedHigh))
    return SelfCheck::Failed;
  return SelfCheck::Unknown;
}

bool returnSmartStatus(SmartDriver& driver, Handle handle, std::uint8_t driveNumber,
                       SelfCheck& check) {
  check = SelfCheck::Unknown;
  SENDCMDINPARAMS in;
  std::memset(&in, 0, sizeof in);
  in.cBufferSize = 0;
  in.irDriveRegs.bFeaturesReg = RETURN_SMART_STATUS;
  in.irDriveRegs.bSectorCountReg = 1;
  in.irDriveRegs.bSectorNumberReg = 1;
  in.irDriveRegs.bCylLowReg = SMART_CYL_LOW;
  in.irDriveRegs.bCylHighReg = SMART_CYL_HI;
  in.irDriveRegs.bDriveHeadReg = driveHeadFor(driveNumber);
  in.irDriveRegs.bCommandReg = SMART_CMD;
  in.bDriveNumber = driveNumber;
  std::uint8_t out[kRegistersOutSize] = {};
  std::uint32_t returned = 0;
  if (!driver.deviceIoControl(handle, SMART_SEND_DRIVE_COMMAND, &in, kInParamsPassedSize, out,
                              sizeof out, &returned))
    return false;
  if (returned < kRegistersOutSize) return false;  // no registers came back: no verdict
  IDEREGS registers{};
  std::memcpy(&registers, out + kOutHeaderSize, sizeof registers);
  check = selfCheckFromRegisters(registers);
  return true;
}

}  // namespace korvane::smart
