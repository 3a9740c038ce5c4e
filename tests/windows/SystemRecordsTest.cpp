// The drive-control records and control codes of Ioctl.h against the system's own headers: the
// sizes, the offsets the channel relies on and the control code values.
#include "Ioctl.h"

namespace ours {
using namespace korvane::smart;
// Taken before the system's header, whose macros carry the same names.
constexpr std::uint32_t kGetVersion = SMART_GET_VERSION;
// Each name here resolves through the using-directive to Ioctl.h's own constant; once windows.h is
// included, the same spelling expands to the system macro instead.
constexpr std::uint32_t kSendDriveCommand = SMART_SEND_DRIVE_COMMAND;
constexpr std::uint32_t kRcvDriveData = SMART_RCV_DRIVE_DATA;
constexpr std::uint8_t kIdentify = IDE_ATA_IDENTIFY, kAtapiIdentify = IDE_ATAPI_IDENTIFY;
constexpr std::uint8_t kSmartCmd = SMART_CMD, kCylLow = SMART_CYL_LOW, kCylHigh = SMART_CYL_HI;
constexpr std::uint8_t kReadAttributes = READ_ATTRIBUTES, kReadThresholds = READ_THRESHOLDS;
constexpr std::uint8_t kEnableSmart = ENABLE_SMART;
constexpr std::uint8_t kReturnSmartStatus = RETURN_SMART_STATUS;
}  // namespace ours

#include <windows.h>
#include <winioctl.h>

#include <cstddef>

// From here on each unqualified upper-case name is the system's macro, so every assertion compares
// Ioctl.h's value with the system's.
static_assert(ours::kGetVersion == SMART_GET_VERSION);
static_assert(ours::kSendDriveCommand == SMART_SEND_DRIVE_COMMAND);
static_assert(ours::kRcvDriveData == SMART_RCV_DRIVE_DATA);
// The identify commands are checked against the system's ID_CMD and ATAPI_ID_CMD.
static_assert(ours::kIdentify == ID_CMD && ours::kAtapiIdentify == ATAPI_ID_CMD);
static_assert(ours::kSmartCmd == SMART_CMD && ours::kCylLow == SMART_CYL_LOW &&
              ours::kCylHigh == SMART_CYL_HI);
static_assert(ours::kReadAttributes == READ_ATTRIBUTES &&
              ours::kReadThresholds == READ_THRESHOLDS && ours::kEnableSmart == ENABLE_SMART);
static_assert(ours::kReturnSmartStatus == RETURN_SMART_STATUS);

// The global-scope types are the system's; equal sizes mean a record built from Ioctl.h's types
// takes exactly the bytes the system's record takes.
static_assert(sizeof(korvane::smart::GETVERSIONINPARAMS) == sizeof(::GETVERSIONINPARAMS));
static_assert(sizeof(korvane::smart::IDEREGS) == sizeof(::IDEREGS));
static_assert(sizeof(korvane::smart::SENDCMDINPARAMS) == sizeof(::SENDCMDINPARAMS));
static_assert(sizeof(korvane::smart::DRIVERSTATUS) == sizeof(::DRIVERSTATUS));
static_assert(sizeof(korvane::smart::SENDCMDOUTPARAMS) == sizeof(::SENDCMDOUTPARAMS));
static_assert(offsetof(::SENDCMDINPARAMS, bDriveNumber) ==
              offsetof(korvane::smart::SENDCMDINPARAMS, bDriveNumber));
static_assert(offsetof(::SENDCMDINPARAMS, bBuffer) ==
              offsetof(korvane::smart::SENDCMDINPARAMS, bBuffer));
// Ioctl.h keeps the output header length as a plain count, so it must equal where the system's
// SENDCMDOUTPARAMS places bBuffer, the start of the returned data.
static_assert(offsetof(::SENDCMDOUTPARAMS, bBuffer) == korvane::smart::kOutHeaderSize);
static_assert(offsetof(::GETVERSIONINPARAMS, bIDEDeviceMap) ==
              offsetof(korvane::smart::GETVERSIONINPARAMS, bIDEDeviceMap));
static_assert(offsetof(::GETVERSIONINPARAMS, fCapabilities) ==
              offsetof(korvane::smart::GETVERSIONINPARAMS, fCapabilities));
