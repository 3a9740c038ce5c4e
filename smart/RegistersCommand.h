// A non-data command whose answer is the registers the device returned: CHECK POWER MODE and
// SMART RETURN STATUS. It travels as SMART_SEND_DRIVE_COMMAND with sector count and number 1 and
// the drive/head register of its device, and is answered with the 16-byte SENDCMDOUTPARAMS
// header followed by the returned registers as an IDEREGS record (24 bytes in all).
#pragma once

#include <cstdint>

#include "Ioctl.h"
#include "SmartDriver.h"

namespace korvane::smart {

// Sends `registers` (command, features and LBA mid/high; the rest is filled in) to device
// `driveNumber` and puts what came back in `returned`. False when the call failed (the driver's
// lastError() tells why) or no registers came back.
bool sendForRegisters(SmartDriver& driver, Handle handle, std::uint8_t driveNumber,
                      const IDEREGS& registers, IDEREGS& returned);

}  // namespace korvane::smart
