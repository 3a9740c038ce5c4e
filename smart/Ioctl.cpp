#include "Ioctl.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace korvane::smart {

std::vector<AtaDevice> devicesOfMap(const GETVERSIONINPARAMS& version) {
  std::vector<AtaDevice> devices;
  for (std::uint8_t i = 0; i < 4; ++i)
    if ((version.bIDEDeviceMap & (1u << i)) != 0)
      devices.push_back({i, (version.bIDEDeviceMap & (1u << (i + 4))) != 0});
  return devices;
}

Handle openSmartDevice(SmartDriver& driver, std::uint8_t driveNumber, std::uint32_t desiredAccess) {
  // One SMART driver serves every drive; the drive is chosen per command.
  return driver.open(driveNumber, desiredAccess);
}

bool getSmartVersion(SmartDriver& driver, Handle handle, GETVERSIONINPARAMS& version) {
  std::memset(&version, 0, sizeof version);
  std::uint32_t returned = 0;
  return driver.deviceIoControl(handle, SMART_GET_VERSION, nullptr, 0, &version, sizeof version,
                                &returned);
}

namespace {

void setRegisters(SENDCMDINPARAMS& in, std::uint8_t driveNumber, std::uint8_t features,
                  std::uint8_t cylLow, std::uint8_t cylHigh, std::uint8_t command) {
  in.irDriveRegs.bFeaturesReg = features;
  in.irDriveRegs.bSectorCountReg = 1;
  in.irDriveRegs.bSectorNumberReg = 1;
  in.irDriveRegs.bCylLowReg = cylLow;
  in.irDriveRegs.bCylHighReg = cylHigh;
  in.irDriveRegs.bDriveHeadReg = driveHeadFor(driveNumber);
  in.irDriveRegs.bCommandReg = command;
  in.bDriveNumber = driveNumber;
}

bool readSmartData(SmartDriver& driver, Handle handle, const SENDCMDINPARAMS& request,
                   std::span<std::uint8_t, kOutBufferSize> out, std::uint8_t driveNumber,
                   std::uint8_t subcommand) {
  SENDCMDINPARAMS in = request;
  in.cBufferSize = kSectorSize;
  setRegisters(in, driveNumber, subcommand, SMART_CYL_LOW, SMART_CYL_HI, SMART_CMD);
  std::uint32_t returned = 0;
  return driver.deviceIoControl(handle, SMART_RCV_DRIVE_DATA, &in, kInParamsPassedSize, out.data(),
                                kOutBufferSize, &returned);
}

}  // namespace

bool enableSmart(SmartDriver& driver, Handle handle, std::uint8_t driveNumber, OutHeader& status,
                 std::uint32_t& bytesReturned) {
  SENDCMDINPARAMS in;
  std::memset(&in, 0, sizeof in);
  std::memset(&status, 0, sizeof status);
  bytesReturned = 0;
  in.cBufferSize = 0;
  setRegisters(in, driveNumber, ENABLE_SMART, SMART_CYL_LOW, SMART_CYL_HI, SMART_CMD);
  return driver.deviceIoControl(handle, SMART_SEND_DRIVE_COMMAND, &in, kInParamsPassedSize, &status,
                                sizeof status, &bytesReturned);
}

bool identifyDrive(SmartDriver& driver, Handle handle, std::uint8_t driveNumber,
                   std::uint8_t command, std::int32_t& length,
                   std::span<std::uint8_t, kSectorSize> data) {
  length = 0;
  SENDCMDINPARAMS in;
  std::memset(&in, 0, sizeof in);
  std::uint8_t out[kOutBufferSize] = {};
  in.cBufferSize = kSectorSize;
  setRegisters(in, driveNumber, 0, 0, 0, command);
  std::uint32_t returned = 0;
  const bool ok = driver.deviceIoControl(handle, SMART_RCV_DRIVE_DATA, &in, kInParamsPassedSize,
                                         out, sizeof out, &returned);
  if (ok) {
    // A driver never answers more than it was given room for; clamp in case one does.
    const std::int64_t got = static_cast<std::int64_t>(returned) - std::int64_t{kOutHeaderSize};
    if (got > 0) {
      length = static_cast<std::int32_t>(std::min<std::int64_t>(got, kSectorSize));
      std::memcpy(data.data(), out + kOutHeaderSize, static_cast<std::size_t>(length));
    } else {
      length = 0;
    }
  }
  return ok;
}

bool readSmartAttributes(SmartDriver& driver, Handle handle, const SENDCMDINPARAMS& request,
                         std::span<std::uint8_t, kOutBufferSize> out, std::uint8_t driveNumber) {
  return readSmartData(driver, handle, request, out, driveNumber, READ_ATTRIBUTES);
}

bool readSmartThresholds(SmartDriver& driver, Handle handle, const SENDCMDINPARAMS& request,
                         std::span<std::uint8_t, kOutBufferSize> out, std::uint8_t driveNumber) {
  return readSmartData(driver, handle, request, out, driveNumber, READ_THRESHOLDS);
}

bool readSmartLog(SmartDriver& driver, Handle handle, std::uint8_t driveNumber, SmartLog log,
                  std::span<std::uint8_t, kOutBufferSize> out, std::uint32_t& bytesReturned) {
  SENDCMDINPARAMS in;
  std::memset(&in, 0, sizeof in);
  bytesReturned = 0;
  in.cBufferSize = kSectorSize;
  // Count 1 (one sector), LBA low the log address.
  setRegisters(in, driveNumber, SMART_READ_LOG, SMART_CYL_LOW, SMART_CYL_HI, SMART_CMD);
  in.irDriveRegs.bSectorNumberReg = static_cast<std::uint8_t>(log);
  return driver.deviceIoControl(handle, SMART_RCV_DRIVE_DATA, &in, kInParamsPassedSize, out.data(),
                                kOutBufferSize, &bytesReturned);
}

bool executeSelfTest(SmartDriver& driver, Handle handle, std::uint8_t driveNumber, AtaSelfTest test,
                     OutHeader& status) {
  SENDCMDINPARAMS in;
  std::memset(&in, 0, sizeof in);
  std::memset(&status, 0, sizeof status);
  in.cBufferSize = 0;
  setRegisters(in, driveNumber, EXECUTE_OFFLINE_IMMEDIATE, SMART_CYL_LOW, SMART_CYL_HI, SMART_CMD);
  in.irDriveRegs.bSectorNumberReg = static_cast<std::uint8_t>(test);
  std::uint32_t returned = 0;
  return driver.deviceIoControl(handle, SMART_SEND_DRIVE_COMMAND, &in, kInParamsPassedSize, &status,
                                sizeof status, &returned);
}

}  // namespace korvane::smart
