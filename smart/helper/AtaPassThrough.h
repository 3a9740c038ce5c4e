// The ATA commands carried out as SCSI ATA PASS-THROUGH through the SG_IO ioctl: the 16-byte
// command wherever the device takes it, the 12-byte one for a bridge that knows only that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "Ioctl.h"
#include "Request.h"

namespace korvane::smart::helper {

// DRIVERSTATUS.bDriverError when the device rejected or failed the command.
inline constexpr std::uint8_t SMART_IDE_ERROR = 1;

inline constexpr std::size_t kPassThroughLength = 16;
inline constexpr std::size_t kShortPassThroughLength = 12;

// The SCSI command that carries the ATA command: ATA PASS-THROUGH (16), opcode 85h, which libata
// and most USB bridges take, or ATA PASS-THROUGH (12), opcode A1h, for a bridge that refuses the
// 16-byte command as one it does not know. A1h is BLANK to a CD/DVD drive: an ATAPI device is
// never sent it. The 12-byte command carries no high-order bytes, and some bridges lose the LBA
// high register of the answer (SelfCheck.h: kSelfCheckMidOnly).
enum class PassThroughCdb : std::uint8_t { Sixteen, Twelve };
// How long the kernel gives a command before it gives up on the device. CHECK POWER MODE and
// IDENTIFY PACKET DEVICE are answered by the drive's electronics, medium or not, so a healthy
// drive answers them at once; the other SMART commands may have to wait for a disk to spin up
// (when the user asked to wake sleeping disks), which takes a big disk ten seconds or more.
inline constexpr unsigned kQuickCommandTimeoutMs = 5000;
inline constexpr unsigned kCommandTimeoutMs = 20000;
unsigned commandTimeoutMs(AtaCommand command);

// The registers a device returned at the end of a command (ck_cond), as the kernel's sense data
// carries them.
struct ReturnedRegisters {
  std::uint8_t error = 0;
  std::uint8_t count = 0;
  std::uint8_t lbaLow = 0;
  std::uint8_t lbaMid = 0;
  std::uint8_t lbaHigh = 0;
  std::uint8_t device = 0;
  std::uint8_t status = 0;
};

// What came back from one command.
struct AtaOutcome {
  int error = 0;                 // 0: the device completed the command; otherwise an errno
  std::uint8_t driverError = 0;  // SMART_IDE_ERROR when the device failed the command
  std::uint8_t ideStatus = 0;    // the ATA status register, when the device returned it
  std::size_t dataBytes = 0;     // bytes of the sector transferred (data-in commands)
  std::optional<ReturnedRegisters> registers;  // non-data commands, when the sense carried them
  // The driver's bits of an answer with registers, its record's bReserved: CHECK POWER MODE's
  // kIdentityWithoutMedium and kSuspendedByKernel (PowerMode.h), SMART RETURN STATUS's
  // kSelfCheckMidOnly (SelfCheck.h).
  std::uint8_t registerFlags = 0;
  // The device refused the SCSI command itself as one it does not know (ILLEGAL REQUEST, INVALID
  // COMMAND OPERATION CODE): the ATA command never reached the disk.
  bool unknownCommand = false;
};

// The taskfile of each command, chosen by the helper alone from the command's kind: nothing a
// caller sends reaches a register (no LBA, feature or count; a log address or a self-test
// subcommand comes from the kind too).
struct AtaRegisters {
  std::uint8_t features = 0;
  std::uint8_t count = 0;
  std::uint8_t lbaLow = 0;
  std::uint8_t lbaMid = 0;
  std::uint8_t lbaHigh = 0;
  std::uint8_t device = 0;
  std::uint8_t command = 0;
};
AtaRegisters registersFor(AtaCommand command);

// The CDB: IDENTIFY (PACKET) DEVICE, the SMART reads and SMART READ LOG as PIO data-in of one
// 512-byte sector; SMART ENABLE OPERATIONS, SMART RETURN STATUS, CHECK POWER MODE and SMART
// EXECUTE OFF-LINE IMMEDIATE as non-data with the registers returned (ck_cond).
std::array<std::uint8_t, kPassThroughLength> buildPassThrough16(AtaCommand command);
// The same command as ATA PASS-THROUGH (12): the same protocol, flags and registers.
std::array<std::uint8_t, kShortPassThroughLength> buildPassThrough12(AtaCommand command);

// The parts of a completed sg_io_hdr the outcome depends on.
struct Completion {
  bool dataIn = true;
  std::uint8_t scsiStatus = 0;  // masked SCSI status byte (0 good, 2 check condition)
  std::uint16_t hostStatus = 0;
  std::uint16_t driverStatus = 0;
  std::span<const std::uint8_t> sense;  // the sb_len_wr bytes of sense data
  int resid = 0;
};

// Reads the ATA status from descriptor-format sense (the ATA Status Return descriptor, code 0x09)
// and, for a completed command ("ATA PASS-THROUGH INFORMATION AVAILABLE", 00h/1Dh), also from
// fixed-format sense, where that additional sense code puts the registers at fixed places (Linux
// 6.10 and later answer in fixed format unless the device's D_SENSE bit is set). Other
// fixed-format sense does not carry the registers at reliable places.
AtaOutcome interpretCompletion(const Completion& completion);

// Runs one command on an open device node; `data` receives the sector of data-in commands.
AtaOutcome runAtaCommand(int fd, AtaCommand command, std::span<std::uint8_t, kSectorSize> data,
                         PassThroughCdb cdb = PassThroughCdb::Sixteen);

// How a command reaches a node: runAtaCommand, or a stand-in in tests.
using AtaSend = AtaOutcome (*)(int fd, AtaCommand command,
                               std::span<std::uint8_t, kSectorSize> data, PassThroughCdb cdb);

// A device's first command, which decides the CDB for its life: the 16-byte one, and the 12-byte
// one when a disk (never an ATAPI device) refused the 16-byte one as unknown. `cdb` is the one
// that was sent last.
AtaOutcome sendFirstCommand(int fd, AtaCommand command, bool atapi,
                            std::span<std::uint8_t, kSectorSize> data, PassThroughCdb& cdb,
                            AtaSend send = runAtaCommand);

}  // namespace korvane::smart::helper
