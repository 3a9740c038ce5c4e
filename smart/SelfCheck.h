// The drive's own verdict on its health: ATA SMART RETURN STATUS (B0h, feature DAh, LBA mid/high
// 4Fh/C2h, non-data). The device answers in the LBA mid/high registers it returns: 4Fh/C2h when
// no attribute has crossed its threshold, F4h/2Ch when one has. It travels through the channel as
// SMART_SEND_DRIVE_COMMAND with bCommandReg B0h, bFeaturesReg DAh, bCylLowReg 4Fh, bCylHighReg
// C2h (sector count and number 1, as for every command of the channel) and an output of 24 bytes:
// the SENDCMDOUTPARAMS header and, in bBuffer, the returned registers as an IDEREGS record (as for
// CHECK POWER MODE). A sleeping disk is never asked.
#pragma once

#include <cstdint>
#include <string_view>

#include "Ioctl.h"
#include "SmartDriver.h"

namespace korvane::smart {

enum class SelfCheck {
  Unknown,  // not asked, the command failed, or an answer no standard defines
  Passed,   // 4Fh/C2h
  Failed,   // F4h/2Ch: the drive says it is failing
};

// The LBA mid/high registers of a drive whose attribute has crossed its threshold.
inline constexpr std::uint8_t kSelfCheckFailedMid = 0xF4;
inline constexpr std::uint8_t kSelfCheckFailedHigh = 0x2C;

// "passed", "failed", "unknown".
std::string_view selfCheckName(SelfCheck check);

// What the returned registers say. Through a 12-byte SAT command only the LBA mid byte is
// trustworthy (the high byte may be lost), so a record whose bReserved carries
// kSelfCheckMidOnly is judged by bCylLowReg alone: 4Fh passed, F4h failed. bReserved is the
// driver's own, like the power question's bits (PowerMode.h); a driver that returns the system's
// record clears it.
inline constexpr std::uint8_t kSelfCheckMidOnly = 0x04;
SelfCheck selfCheckFromRegisters(const IDEREGS& returned);

// Asks device `driveNumber` SMART RETURN STATUS through the channel. Returns false (check
// Unknown) when the command failed or returned no registers; the driver's lastError() tells why
// when it failed. An answer with registers no standard defines is true with Unknown.
bool returnSmartStatus(SmartDriver& driver, Handle handle, std::uint8_t driveNumber,
                       SelfCheck& check);

}  // namespace korvane::smart
