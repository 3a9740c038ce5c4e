#include "RegistersCommand.h"

#include <cstring>

namespace korvane::smart {

bool sendForRegisters(SmartDriver& driver, Handle handle, std::uint8_t driveNumber,
                      const IDEREGS& registers, IDEREGS& returned) {
  returned = IDEREGS{};
  SENDCMDINPARAMS in;
  std::memset(&in, 0, sizeof in);
  in.cBufferSize = 0;
  in.irDriveRegs = registers;
  in.irDriveRegs.bSectorCountReg = 1;
  in.irDriveRegs.bSectorNumberReg = 1;
  in.irDriveRegs.bDriveHeadReg = driveHeadFor(driveNumber);
  in.bDriveNumber = driveNumber;
  std::uint8_t out[kRegistersOutSize] = {};
  std::uint32_t bytes = 0;
  if (!driver.deviceIoControl(handle, SMART_SEND_DRIVE_COMMAND, &in, kInParamsPassedSize, out,
                              sizeof out, &bytes))
    return false;
  if (bytes < kRegistersOutSize) return false;
  std::memcpy(&returned, out + kOutHeaderSize, sizeof returned);
  return true;
}

}  // namespace korvane::smart
