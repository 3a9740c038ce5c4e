// ATA pass-through on Windows (IOCTL_ATA_PASS_THROUGH with an ATA_PASS_THROUGH_EX record), for the
// one non-data command the SMART interface cannot carry. Its own file: the system's winioctl.h
// defines the SMART control codes as macros, which would clash with the channel's constants.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvane::smart {

// The control code and the record's layout on 64-bit Windows (checked against the system's
// headers where they are compiled).
inline constexpr DWORD kIoctlAtaPassThrough = 0x0004D02C;
inline constexpr std::size_t kAtaPassThroughSize = 48;
inline constexpr std::size_t kAtaFlagsOffset = 2;
inline constexpr std::size_t kDataTransferLengthOffset = 8;
inline constexpr std::size_t kCurrentTaskFileOffset = 40;
inline constexpr std::uint16_t kAtaFlagsDrdyRequired = 0x0001;

// The task file: error/features, count, LBA low, mid, high, device, status/command, reserved.
using AtaTaskFile = std::array<std::uint8_t, 8>;

// Sends the non-data command `command` (registers zero otherwise, the device must be ready) with
// `deviceIoControl` on `handle` and waits up to ten seconds. True when the call succeeded and gave
// the whole record back: `returned` is then the task file the device left.
bool sendAtaNonData(decltype(&::DeviceIoControl) deviceIoControl, HANDLE handle,
                    std::uint8_t command, AtaTaskFile& returned);

}  // namespace korvane::smart
