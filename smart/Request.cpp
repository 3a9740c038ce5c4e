#include "Request.h"

#include <cstring>

namespace korvane::smart {

namespace {

std::optional<ClassifiedRequest> refuse(std::string* why, const char* text) {
  if (why) *why = text;
  return std::nullopt;
}

}  // namespace

std::optional<ClassifiedRequest> classifyRequest(std::uint32_t controlCode, const void* in,
                                                 std::uint32_t inSize, std::uint32_t outSize,
                                                 std::string* why) {
  if (controlCode != SMART_SEND_DRIVE_COMMAND && controlCode != SMART_RCV_DRIVE_DATA)
    return refuse(why, "unknown control code");
  if (in == nullptr || inSize != kInParamsPassedSize) return refuse(why, "input size is not 32");
  SENDCMDINPARAMS req{};
  std::memcpy(&req, in, kInParamsPassedSize);
  const IDEREGS& r = req.irDriveRegs;
  if (req.bDriveNumber >= kMaxDevices) return refuse(why, "device number out of range");
  if (r.bDriveHeadReg != driveHeadFor(req.bDriveNumber))
    return refuse(why, "drive/head register does not match the device number");
  if (r.bSectorCountReg != 1) return refuse(why, "sector count register is not 1");

  ClassifiedRequest result{AtaCommand::IdentifyDevice, req.bDriveNumber};
  const bool smartKey =
      r.bCommandReg == SMART_CMD && r.bCylLowReg == SMART_CYL_LOW && r.bCylHighReg == SMART_CYL_HI;
  // SMART EXECUTE OFF-LINE IMMEDIATE and SMART READ LOG carry their selector in LBA low (the
  // sector number register); every other command has 1 there.
  if (controlCode == SMART_SEND_DRIVE_COMMAND && smartKey &&
      r.bFeaturesReg == EXECUTE_OFFLINE_IMMEDIATE) {
    if (outSize != kOutHeaderSize) return refuse(why, "output size is not 16");
    if (req.cBufferSize != 0) return refuse(why, "buffer size is not 0");
    switch (static_cast<AtaSelfTest>(r.bSectorNumberReg)) {
      case AtaSelfTest::Short:
        result.command = AtaCommand::StartShortSelfTest;
        return result;
      case AtaSelfTest::Extended:
        result.command = AtaCommand::StartExtendedSelfTest;
        return result;
      case AtaSelfTest::Conveyance:
        result.command = AtaCommand::StartConveyanceSelfTest;
        return result;
      case AtaSelfTest::Abort:
        result.command = AtaCommand::AbortSelfTest;
        return result;
    }
    return refuse(why,
                  "off-line subcommand is not a short, extended or conveyance self-test or "
                  "its abort");
  }
  if (controlCode == SMART_RCV_DRIVE_DATA && smartKey && r.bFeaturesReg == SMART_READ_LOG) {
    if (outSize != kOutBufferSize) return refuse(why, "output size is not 528");
    if (req.cBufferSize != kSectorSize) return refuse(why, "buffer size is not 512");
    switch (static_cast<SmartLog>(r.bSectorNumberReg)) {
      case SmartLog::SelfTest:
        result.command = AtaCommand::SmartReadSelfTestLog;
        return result;
      case SmartLog::SummaryError:
        result.command = AtaCommand::SmartReadErrorLog;
        return result;
    }
    return refuse(why, "log address is not the self-test log or the summary error log");
  }
  if (r.bSectorNumberReg != 1) return refuse(why, "sector number register is not 1");
  if (controlCode == SMART_SEND_DRIVE_COMMAND && r.bCommandReg == ATA_CHECK_POWER_MODE) {
    // Answered with the 16-byte header and the returned registers as an IDEREGS record.
    if (outSize != kRegistersOutSize) return refuse(why, "output size is not 24");
    if (req.cBufferSize != 0) return refuse(why, "buffer size is not 0");
    if (r.bFeaturesReg != 0 || r.bCylLowReg != 0 || r.bCylHighReg != 0)
      return refuse(why, "CHECK POWER MODE registers are not zero");
    result.command = AtaCommand::CheckPowerMode;
    return result;
  }
  if (controlCode == SMART_SEND_DRIVE_COMMAND && r.bCommandReg == SMART_CMD &&
      r.bFeaturesReg == RETURN_SMART_STATUS) {
    // Answered like CHECK POWER MODE: the verdict is in the returned LBA mid/high registers.
    if (outSize != kRegistersOutSize) return refuse(why, "output size is not 24");
    if (req.cBufferSize != 0) return refuse(why, "buffer size is not 0");
    if (r.bCylLowReg != SMART_CYL_LOW || r.bCylHighReg != SMART_CYL_HI)
      return refuse(why, "SMART key is not 4Fh/C2h");
    result.command = AtaCommand::SmartReturnStatus;
    return result;
  }
  if (controlCode == SMART_SEND_DRIVE_COMMAND) {
    if (outSize != kOutHeaderSize) return refuse(why, "output size is not 16");
    if (req.cBufferSize != 0) return refuse(why, "buffer size is not 0");
    if (r.bCommandReg != SMART_CMD || r.bFeaturesReg != ENABLE_SMART ||
        r.bCylLowReg != SMART_CYL_LOW || r.bCylHighReg != SMART_CYL_HI)
      return refuse(why,
                    "only SMART ENABLE OPERATIONS, SMART RETURN STATUS and CHECK POWER MODE are "
                    "sent without data");
    result.command = AtaCommand::SmartEnable;
    return result;
  }

  if (outSize != kOutBufferSize) return refuse(why, "output size is not 528");
  if (req.cBufferSize != kSectorSize) return refuse(why, "buffer size is not 512");
  if (r.bCommandReg == IDE_ATA_IDENTIFY || r.bCommandReg == IDE_ATAPI_IDENTIFY) {
    if (r.bFeaturesReg != 0 || r.bCylLowReg != 0 || r.bCylHighReg != 0)
      return refuse(why, "identify registers are not zero");
    result.command = r.bCommandReg == IDE_ATA_IDENTIFY ? AtaCommand::IdentifyDevice
                                                       : AtaCommand::IdentifyPacketDevice;
    return result;
  }
  if (r.bCommandReg != SMART_CMD || r.bCylLowReg != SMART_CYL_LOW || r.bCylHighReg != SMART_CYL_HI)
    return refuse(why, "command is not IDENTIFY or SMART");
  if (r.bFeaturesReg == READ_ATTRIBUTES) {
    result.command = AtaCommand::SmartReadData;
  } else if (r.bFeaturesReg == READ_THRESHOLDS) {
    result.command = AtaCommand::SmartReadThresholds;
  } else {
    return refuse(why, "SMART subcommand is not READ DATA or READ THRESHOLDS");
  }
  return result;
}

std::optional<ClassifiedNvmeRequest> classifyNvmeRequest(std::uint32_t command,
                                                         std::uint32_t controller,
                                                         std::uint32_t reserved0,
                                                         std::uint32_t reserved1,
                                                         std::string* why) {
  if (reserved0 != 0 || reserved1 != 0) {
    if (why) *why = "reserved NVMe request fields are not zero";
    return std::nullopt;
  }
  switch (static_cast<NvmeCommand>(command)) {
    case NvmeCommand::IdentifyController:
    case NvmeCommand::IdentifyNamespace:
    case NvmeCommand::HealthLog:
    case NvmeCommand::SelfTestLog:
    case NvmeCommand::StartShortSelfTest:
    case NvmeCommand::StartExtendedSelfTest:
    case NvmeCommand::AbortSelfTest:
      return ClassifiedNvmeRequest{static_cast<NvmeCommand>(command), controller};
  }
  if (why) *why = "unknown NVMe command";
  return std::nullopt;
}

std::size_t nvmeAnswerSize(NvmeCommand command) {
  switch (command) {
    case NvmeCommand::IdentifyController:
    case NvmeCommand::IdentifyNamespace:
      return kNvmeIdentifySize;
    case NvmeCommand::HealthLog:
      return kNvmeHealthLogSize;
    case NvmeCommand::SelfTestLog:
      return kNvmeSelfTestLogSize;
    case NvmeCommand::StartShortSelfTest:
    case NvmeCommand::StartExtendedSelfTest:
    case NvmeCommand::AbortSelfTest:
      return 0;
  }
  return 0;
}

}  // namespace korvane::smart
