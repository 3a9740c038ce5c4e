// The ATA commands carried out as SCSI ATA PASS-THROUGH (16) through the SG_IO ioctl.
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
// How long the kernel gives a command before it gives up on the device. CHECK POWER MODE and
// IDENTIFY PACKET DEVICE are answered by the drive's electronics, medium or not, so a healthy
// drive answers them at once; the SMART reads may have to wait for a disk to spin up (when the
// user asked to wake sleeping disks), which takes a big disk ten seconds or more.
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
  // CHECK POWER MODE: the driver's bits of the answer (kIdentityWithoutMedium,
  // kSuspendedByKernel in PowerMode.h).
  std::uint8_t powerFlags = 0;
};

// The taskfile of one of the six commands, chosen by the helper alone: nothing a caller sends
// reaches a register.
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

// The CDB: IDENTIFY (PACKET) DEVICE and the SMART reads as PIO data-in of one 512-byte sector,
// SMART ENABLE OPERATIONS and CHECK POWER MODE as non-data with the registers returned (ck_cond).
std::array<std::uint8_t, kPassThroughLength> buildPassThrough16(AtaCommand command);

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
AtaOutcome runAtaCommand(int fd, AtaCommand command, std::span<std::uint8_t, kSectorSize> data);

}  // namespace korvane::smart::helper
