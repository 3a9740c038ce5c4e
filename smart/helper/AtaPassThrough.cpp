#include "AtaPassThrough.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <tuple>
#include <utility>

namespace korvane::smart::helper {

namespace {

constexpr std::uint8_t kAtaPassThrough16 = 0x85;
constexpr std::uint8_t kAtaPassThrough12 = 0xA1;
constexpr std::uint8_t kProtocolNonData = 3;
constexpr std::uint8_t kProtocolPioDataIn = 4;
// Byte 2 of the CDB.
constexpr std::uint8_t kCkCond = 0x20;
constexpr std::uint8_t kTDirFromDevice = 0x08;
constexpr std::uint8_t kByteBlock = 0x04;
constexpr std::uint8_t kTLengthInSectorCount = 0x02;

constexpr std::uint8_t kScsiGood = 0x00;
constexpr std::uint8_t kScsiCheckCondition = 0x02;
constexpr std::uint8_t kSenseNoSense = 0x0;
constexpr std::uint8_t kSenseRecoveredError = 0x1;
constexpr std::uint8_t kSenseIllegalRequest = 0x5;
constexpr std::uint8_t kAscInvalidOperationCode = 0x20;
constexpr std::uint8_t kAtaStatusDescriptor = 0x09;
constexpr std::uint8_t kAtaStatusErr = 0x01;
constexpr std::uint8_t kAtaStatusDf = 0x20;
// Obsolete bits 7 and 5 set, DEV (bit 4) clear: master/slave selection is the transport's
// business, the device node chooses the device.
constexpr std::uint8_t kDeviceRegister = 0xA0;

struct Sense {
  std::uint8_t key = 0, asc = 0, ascq = 0;
  std::optional<std::uint8_t> ataStatus;
  std::optional<ReturnedRegisters> registers;
};

Sense parseSense(std::span<const std::uint8_t> s) {
  Sense sense;
  if (s.empty()) return sense;
  const std::uint8_t code = s[0] & 0x7F;
  if (code == 0x72 || code == 0x73) {
    if (s.size() >= 4) {
      sense.key = s[1] & 0x0F;
      sense.asc = s[2];
      sense.ascq = s[3];
    }
    if (s.size() < 8) return sense;
    const std::size_t end = std::min<std::size_t>(s.size(), 8u + s[7]);
    for (std::size_t i = 8; i + 2 <= end;) {
      const std::size_t length = s[i + 1];
      if (i + 2 + length > end) break;
      if (s[i] == kAtaStatusDescriptor && length >= 12) {
        sense.ataStatus = s[i + 13];
        sense.registers = ReturnedRegisters{s[i + 3],  s[i + 5],  s[i + 7], s[i + 9],
                                            s[i + 11], s[i + 12], s[i + 13]};
      }
      i += 2 + length;
    }
  } else if (code == 0x70 || code == 0x71) {
    if (s.size() >= 3) sense.key = s[2] & 0x0F;
    if (s.size() >= 14) {
      sense.asc = s[12];
      sense.ascq = s[13];
    }
    // ATA PASS-THROUGH INFORMATION AVAILABLE in fixed format: error, status, device and count in
    // the information field, the LBA in the command-specific information field.
    if (s.size() >= 14 && sense.asc == 0x00 && sense.ascq == 0x1D) {
      sense.ataStatus = s[4];
      sense.registers = ReturnedRegisters{s[3], s[6], s[9], s[10], s[11], s[5], s[4]};
    }
  }
  return sense;
}

bool isDataIn(AtaCommand command) {
  return command != AtaCommand::SmartEnable && !returnsRegisters(command) &&
         !startsSelfTest(command);
}

// CDB bytes 1 and 2 of both lengths: the protocol, and how the data moves or that the registers
// come back.
std::pair<std::uint8_t, std::uint8_t> protocolBytes(AtaCommand command) {
  if (isDataIn(command))
    return {kProtocolPioDataIn << 1, kTDirFromDevice | kByteBlock | kTLengthInSectorCount};
  return {kProtocolNonData << 1, kCkCond};
}

}  // namespace

AtaRegisters registersFor(AtaCommand command) {
  // Sector count and LBA low 1, as every caller of these commands has always set them; the device
  // register selects no device (the node does) and asks for no LBA mode.
  AtaRegisters r{};
  r.count = 1;
  r.lbaLow = 1;
  r.device = kDeviceRegister;
  switch (command) {
    case AtaCommand::IdentifyDevice:
      r.command = IDE_ATA_IDENTIFY;
      break;
    case AtaCommand::IdentifyPacketDevice:
      r.command = IDE_ATAPI_IDENTIFY;
      break;
    case AtaCommand::CheckPowerMode:
      // No input but the command: the count register comes back holding the mode.
      r.count = 0;
      r.lbaLow = 0;
      r.command = ATA_CHECK_POWER_MODE;
      break;
    case AtaCommand::SmartEnable:
    case AtaCommand::SmartReadData:
    case AtaCommand::SmartReadThresholds:
    case AtaCommand::SmartReturnStatus:
      r.command = SMART_CMD;
      r.lbaMid = SMART_CYL_LOW;
      r.lbaHigh = SMART_CYL_HI;
      r.features = command == AtaCommand::SmartEnable           ? ENABLE_SMART
                   : command == AtaCommand::SmartReadData       ? READ_ATTRIBUTES
                   : command == AtaCommand::SmartReadThresholds ? READ_THRESHOLDS
                                                                : RETURN_SMART_STATUS;
      break;
    case AtaCommand::SmartReadSelfTestLog:
    case AtaCommand::SmartReadErrorLog:
      // SMART READ LOG: one sector of the log whose address is in LBA low.
      r.command = SMART_CMD;
      r.features = SMART_READ_LOG;
      r.lbaMid = SMART_CYL_LOW;
      r.lbaHigh = SMART_CYL_HI;
      r.lbaLow = static_cast<std::uint8_t>(command == AtaCommand::SmartReadSelfTestLog
                                               ? SmartLog::SelfTest
                                               : SmartLog::SummaryError);
      break;
    case AtaCommand::StartShortSelfTest:
    case AtaCommand::StartExtendedSelfTest:
    case AtaCommand::StartConveyanceSelfTest:
    case AtaCommand::AbortSelfTest:
      // SMART EXECUTE OFF-LINE IMMEDIATE: the subcommand in LBA low, always one that runs in
      // off-line mode (the drive answers at once and tests in the background) or the abort.
      r.command = SMART_CMD;
      r.features = EXECUTE_OFFLINE_IMMEDIATE;
      r.lbaMid = SMART_CYL_LOW;
      r.lbaHigh = SMART_CYL_HI;
      r.lbaLow = static_cast<std::uint8_t>(selfTestSubcommand(command));
      break;
  }
  return r;
}

std::array<std::uint8_t, kPassThroughLength> buildPassThrough16(AtaCommand command) {
  const AtaRegisters regs = registersFor(command);
  std::array<std::uint8_t, kPassThroughLength> cdb{};
  cdb[0] = kAtaPassThrough16;
  std::tie(cdb[1], cdb[2]) = protocolBytes(command);
  cdb[4] = regs.features;
  cdb[6] = regs.count;
  cdb[8] = regs.lbaLow;
  cdb[10] = regs.lbaMid;
  cdb[12] = regs.lbaHigh;
  cdb[13] = regs.device;
  cdb[14] = regs.command;
  return cdb;
}

std::array<std::uint8_t, kShortPassThroughLength> buildPassThrough12(AtaCommand command) {
  const AtaRegisters regs = registersFor(command);
  std::array<std::uint8_t, kShortPassThroughLength> cdb{};
  cdb[0] = kAtaPassThrough12;
  std::tie(cdb[1], cdb[2]) = protocolBytes(command);
  cdb[3] = regs.features;
  cdb[4] = regs.count;
  cdb[5] = regs.lbaLow;
  cdb[6] = regs.lbaMid;
  cdb[7] = regs.lbaHigh;
  cdb[8] = regs.device;
  cdb[9] = regs.command;
  return cdb;
}

AtaOutcome interpretCompletion(const Completion& c) {
  AtaOutcome outcome;
  const Sense sense = c.scsiStatus == kScsiCheckCondition ? parseSense(c.sense) : Sense{};
  auto fail = [&]() {
    outcome.error = EIO;
    outcome.driverError = SMART_IDE_ERROR;
    outcome.ideStatus = sense.ataStatus.value_or(0);
    return outcome;
  };
  auto succeed = [&]() {
    if (!c.dataIn) outcome.registers = sense.registers;
    if (c.dataIn) {
      const int resid = std::clamp(c.resid, 0, static_cast<int>(kSectorSize));
      outcome.dataBytes = kSectorSize - static_cast<std::size_t>(resid);
    }
    return outcome;
  };

  if (c.hostStatus != 0 || (c.driverStatus & 0x07) != 0) return fail();
  if (c.scsiStatus == kScsiGood) return succeed();
  if (c.scsiStatus != kScsiCheckCondition) return fail();
  outcome.unknownCommand = sense.key == kSenseIllegalRequest &&
                           sense.asc == kAscInvalidOperationCode && sense.ascq == 0x00;
  // "ATA PASS-THROUGH INFORMATION AVAILABLE": the command completed and its registers came back.
  const bool completed = (sense.key == kSenseRecoveredError || sense.key == kSenseNoSense) &&
                         sense.asc == 0x00 && sense.ascq == 0x1D;
  if (!completed) return fail();
  if (sense.ataStatus && (*sense.ataStatus & (kAtaStatusErr | kAtaStatusDf))) return fail();
  return succeed();
}

unsigned commandTimeoutMs(AtaCommand command) {
  const bool quick =
      command == AtaCommand::CheckPowerMode || command == AtaCommand::IdentifyPacketDevice;
  return quick ? kQuickCommandTimeoutMs : kCommandTimeoutMs;
}

AtaOutcome runAtaCommand(int fd, AtaCommand command, std::span<std::uint8_t, kSectorSize> data,
                         PassThroughCdb length) {
  std::array<std::uint8_t, kPassThroughLength> cdb = buildPassThrough16(command);
  std::size_t cdbLength = cdb.size();
  if (length == PassThroughCdb::Twelve) {
    const auto shortCdb = buildPassThrough12(command);
    cdb.fill(0);
    std::copy(shortCdb.begin(), shortCdb.end(), cdb.begin());
    cdbLength = shortCdb.size();
  }
  std::array<std::uint8_t, 64> sense{};
  std::fill(data.begin(), data.end(), 0);

  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmd_len = static_cast<unsigned char>(cdbLength);
  io.cmdp = cdb.data();
  io.mx_sb_len = static_cast<unsigned char>(sense.size());
  io.sbp = sense.data();
  io.timeout = commandTimeoutMs(command);
  const bool dataIn = isDataIn(command);
  if (dataIn) {
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.dxfer_len = kSectorSize;
    io.dxferp = data.data();
  } else {
    io.dxfer_direction = SG_DXFER_NONE;
  }
  if (::ioctl(fd, SG_IO, &io) < 0) {
    AtaOutcome outcome;
    outcome.error = errno;
    return outcome;
  }
  Completion completion;
  completion.dataIn = dataIn;
  completion.scsiStatus = io.status & 0x7E;
  completion.hostStatus = io.host_status;
  completion.driverStatus = io.driver_status;
  completion.sense = std::span<const std::uint8_t>(
      sense.data(), std::min<std::size_t>(io.sb_len_wr, sense.size()));
  completion.resid = io.resid;
  return interpretCompletion(completion);
}

AtaOutcome sendFirstCommand(int fd, AtaCommand command, bool atapi,
                            std::span<std::uint8_t, kSectorSize> data, PassThroughCdb& cdb,
                            AtaSend send) {
  cdb = PassThroughCdb::Sixteen;
  const AtaOutcome outcome = send(fd, command, data, cdb);
  if (!outcome.unknownCommand || atapi) return outcome;
  cdb = PassThroughCdb::Twelve;
  return send(fd, command, data, cdb);
}

}  // namespace korvane::smart::helper
