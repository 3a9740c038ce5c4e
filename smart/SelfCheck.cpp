#include "SelfCheck.h"

#include "RegistersCommand.h"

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
  IDEREGS request{};
  request.bFeaturesReg = RETURN_SMART_STATUS;
  request.bCylLowReg = SMART_CYL_LOW;
  request.bCylHighReg = SMART_CYL_HI;
  request.bCommandReg = SMART_CMD;
  IDEREGS returned{};
  // No registers back: no verdict.
  if (!sendForRegisters(driver, handle, driveNumber, request, returned)) return false;
  check = selfCheckFromRegisters(returned);
  return true;
}

}  // namespace korvane::smart
