// The SMART command channel: the Windows SMART request records byte for byte, the three control
// codes, and the operations the drive scan issues through a SmartDriver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "RecordSizes.h"
#include "SmartDriver.h"

namespace korvane::smart {

inline constexpr std::uint32_t SMART_GET_VERSION = 0x74080;
inline constexpr std::uint32_t SMART_SEND_DRIVE_COMMAND = 0x7C084;
inline constexpr std::uint32_t SMART_RCV_DRIVE_DATA = 0x7C088;

// ATA command and subcommand values.
inline constexpr std::uint8_t IDE_ATA_IDENTIFY = 0xEC;
inline constexpr std::uint8_t IDE_ATAPI_IDENTIFY = 0xA1;
inline constexpr std::uint8_t SMART_CMD = 0xB0;
inline constexpr std::uint8_t SMART_CYL_LOW = 0x4F;
inline constexpr std::uint8_t SMART_CYL_HI = 0xC2;
inline constexpr std::uint8_t READ_ATTRIBUTES = 0xD0;
inline constexpr std::uint8_t READ_THRESHOLDS = 0xD1;
inline constexpr std::uint8_t ENABLE_SMART = 0xD8;
inline constexpr std::uint8_t RETURN_SMART_STATUS = 0xDA;
inline constexpr std::uint8_t ATA_CHECK_POWER_MODE = 0xE5;
inline constexpr std::uint8_t EXECUTE_OFFLINE_IMMEDIATE = 0xD4;
inline constexpr std::uint8_t SMART_READ_LOG = 0xD5;

// The SMART logs the scan reads (SMART READ LOG's log address, in LBA low).
enum class SmartLog : std::uint8_t {
  SummaryError = 0x01,  // the summary SMART error log
  SelfTest = 0x06,      // the SMART self-test log
};

// The self-tests SMART EXECUTE OFF-LINE IMMEDIATE starts in off-line mode, and its abort (the
// subcommand, in LBA low).
enum class AtaSelfTest : std::uint8_t {
  Short = 0x01,
  Extended = 0x02,
  Conveyance = 0x03,
  Abort = 0x7F,
};

inline constexpr std::size_t kOutHeaderSize = 16;  // SENDCMDOUTPARAMS up to bBuffer
inline constexpr std::size_t kOutBufferSize = kOutHeaderSize + kSectorSize;  // 528
inline constexpr std::uint32_t kInParamsPassedSize = 32;  // 33-byte record passed as 32
// CHECK POWER MODE and SMART RETURN STATUS answer with the header and the registers the device
// returned, as an IDEREGS record in bBuffer (see PowerMode.h and SelfCheck.h).
inline constexpr std::size_t kRegistersOutSize = kOutHeaderSize + 8;  // 24

#pragma pack(push, 1)
struct GETVERSIONINPARAMS {
  std::uint8_t bVersion;
  std::uint8_t bRevision;
  std::uint8_t bReserved;
  std::uint8_t bIDEDeviceMap;
  std::uint32_t fCapabilities;
  std::uint32_t dwReserved[4];
};

struct IDEREGS {
  std::uint8_t bFeaturesReg;
  std::uint8_t bSectorCountReg;
  std::uint8_t bSectorNumberReg;
  std::uint8_t bCylLowReg;
  std::uint8_t bCylHighReg;
  std::uint8_t bDriveHeadReg;
  std::uint8_t bCommandReg;
  std::uint8_t bReserved;
};

struct SENDCMDINPARAMS {
  std::uint32_t cBufferSize;
  IDEREGS irDriveRegs;
  std::uint8_t bDriveNumber;
  std::uint8_t bReserved[3];
  std::uint32_t dwReserved[4];
  std::uint8_t bBuffer[1];
};

struct DRIVERSTATUS {
  std::uint8_t bDriverError;
  std::uint8_t bIDEStatus;
  std::uint8_t bReserved[2];
  std::uint32_t dwReserved[2];
};

struct SENDCMDOUTPARAMS {
  std::uint32_t cBufferSize;
  DRIVERSTATUS DriverStatus;
  std::uint8_t bBuffer[1];
};
#pragma pack(pop)

static_assert(sizeof(GETVERSIONINPARAMS) == 24);
static_assert(sizeof(IDEREGS) == 8);
static_assert(sizeof(SENDCMDINPARAMS) == 33);
static_assert(sizeof(DRIVERSTATUS) == 12);
static_assert(sizeof(SENDCMDOUTPARAMS) == 17);
static_assert(offsetof(SENDCMDOUTPARAMS, bBuffer) == kOutHeaderSize);
static_assert(offsetof(SENDCMDINPARAMS, bDriveNumber) == 12);

// The 16-byte header every command answers with.
struct OutHeader {
  std::uint32_t cBufferSize;
  DRIVERSTATUS DriverStatus;
};
static_assert(sizeof(OutHeader) == kOutHeaderSize);

// 0xA0 for drives 0 and 2 (master), 0xB0 for drives 1 and 3 (slave).
constexpr std::uint8_t driveHeadFor(std::uint8_t driveNumber) {
  return static_cast<std::uint8_t>(0xA0 | ((driveNumber & 1) << 4));
}

Handle openSmartDevice(SmartDriver& driver, std::uint8_t driveNumber, std::uint32_t desiredAccess);
bool getSmartVersion(SmartDriver& driver, Handle handle, GETVERSIONINPARAMS& version);
bool enableSmart(SmartDriver& driver, Handle handle, std::uint8_t driveNumber, OutHeader& status,
                 std::uint32_t& bytesReturned);
bool identifyDrive(SmartDriver& driver, Handle handle, std::uint8_t driveNumber,
                   std::uint8_t command, std::int32_t& length,
                   std::span<std::uint8_t, kSectorSize> data);
bool readSmartAttributes(SmartDriver& driver, Handle handle, const SENDCMDINPARAMS& request,
                         std::span<std::uint8_t, kOutBufferSize> out, std::uint8_t driveNumber);
bool readSmartThresholds(SmartDriver& driver, Handle handle, const SENDCMDINPARAMS& request,
                         std::span<std::uint8_t, kOutBufferSize> out, std::uint8_t driveNumber);
// SMART READ LOG of one sector of `log`: `out` receives the header and the sector, `bytesReturned`
// how many of them came.
bool readSmartLog(SmartDriver& driver, Handle handle, std::uint8_t driveNumber, SmartLog log,
                  std::span<std::uint8_t, kOutBufferSize> out, std::uint32_t& bytesReturned);
// SMART EXECUTE OFF-LINE IMMEDIATE: starts `test` in off-line mode (the drive goes on answering
// while it runs) or aborts the one running. A driver refuses it with EPERM (the system's code for
// "not permitted") when its caller may not start a test, and nothing reaches the drive.
bool executeSelfTest(SmartDriver& driver, Handle handle, std::uint8_t driveNumber, AtaSelfTest test,
                     OutHeader& status);

}  // namespace korvane::smart
