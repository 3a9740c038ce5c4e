// What a SMART driver accepts: the ATA commands the channel sends, with exactly the register
// values, byte counts and control codes it uses. Both the emulated driver and the privileged helper
// check every request against this before touching anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Ioctl.h"

namespace korvane::smart {

enum class AtaCommand {
  IdentifyDevice,        // 0xEC, PIO data-in, one sector
  IdentifyPacketDevice,  // 0xA1, PIO data-in, one sector
  SmartEnable,           // 0xB0/0xD8, non-data
  SmartReadData,         // 0xB0/0xD0, PIO data-in, one sector
  SmartReadThresholds,   // 0xB0/0xD1, PIO data-in, one sector
  CheckPowerMode,        // 0xE5, non-data, the registers returned (the mode in the count)
  SmartReturnStatus,  // 0xB0/0xDA, non-data, the registers returned (the verdict in LBA mid/high)
  // SMART READ LOG (0xB0/0xD5), PIO data-in, one sector; the log address in LBA low.
  SmartReadSelfTestLog,  // log address 06h: the self-test log
  SmartReadErrorLog,     // log address 01h: the summary error log
  // SMART EXECUTE OFF-LINE IMMEDIATE (0xB0/0xD4), non-data, the subcommand in LBA low. Each
  // changes what the drive does for minutes or hours: only a caller with the right to start a
  // test may send one (startsSelfTest).
  StartShortSelfTest,       // subcommand 01h, off-line mode
  StartExtendedSelfTest,    // subcommand 02h, off-line mode
  StartConveyanceSelfTest,  // subcommand 03h, off-line mode
  AbortSelfTest,            // subcommand 7Fh
};

// The commands that start or abort a self-test, which only a caller allowed to may send.
constexpr bool startsSelfTest(AtaCommand command) {
  return command == AtaCommand::StartShortSelfTest ||
         command == AtaCommand::StartExtendedSelfTest ||
         command == AtaCommand::StartConveyanceSelfTest || command == AtaCommand::AbortSelfTest;
}

// The subcommand SMART EXECUTE OFF-LINE IMMEDIATE carries for a start or an abort.
constexpr AtaSelfTest selfTestSubcommand(AtaCommand command) {
  switch (command) {
    case AtaCommand::StartExtendedSelfTest:
      return AtaSelfTest::Extended;
    case AtaCommand::StartConveyanceSelfTest:
      return AtaSelfTest::Conveyance;
    case AtaCommand::AbortSelfTest:
      return AtaSelfTest::Abort;
    default:
      return AtaSelfTest::Short;
  }
}

// The commands whose answer is the registers the device returned (kRegistersOutSize bytes).
constexpr bool returnsRegisters(AtaCommand command) {
  return command == AtaCommand::CheckPowerMode || command == AtaCommand::SmartReturnStatus;
}

// Device numbers a request may name: 0 to 63, as many as a driver lists (SmartDriver.h).
inline constexpr int kMaxDevices = kMaxAtaDevices;

struct ClassifiedRequest {
  AtaCommand command;
  std::uint8_t device;  // 0..63, from bDriveNumber
};

// Checks a SMART_SEND_DRIVE_COMMAND or SMART_RCV_DRIVE_DATA request. `in` holds inSize bytes.
// Returns the command, or nullopt with `why` saying what is wrong.
std::optional<ClassifiedRequest> classifyRequest(std::uint32_t controlCode, const void* in,
                                                 std::uint32_t inSize, std::uint32_t outSize,
                                                 std::string* why);

// The NVMe admin commands, the whole of what the NVMe path may ask a controller. The values
// travel in the helper's NVMe request frame.
enum class NvmeCommand : std::uint32_t {
  IdentifyController = 1,  // Identify, CNS 01h: 4096 bytes
  IdentifyNamespace = 2,   // Identify, CNS 00h, namespace 1: 4096 bytes
  HealthLog = 3,           // Get Log Page 02h, all namespaces: 512 bytes
  SelfTestLog = 4,         // Get Log Page 06h, Device Self-test, controller: 564 bytes
  // Device Self-test (admin 14h), all namespaces (NSID FFFFFFFFh), no data: the self-test code
  // in CDW10. Only a caller with the right to start a test may send one (startsSelfTest).
  StartShortSelfTest = 5,     // STC 1h
  StartExtendedSelfTest = 6,  // STC 2h
  AbortSelfTest = 7,          // STC Fh
};

constexpr bool startsSelfTest(NvmeCommand command) {
  return command == NvmeCommand::StartShortSelfTest ||
         command == NvmeCommand::StartExtendedSelfTest || command == NvmeCommand::AbortSelfTest;
}

struct ClassifiedNvmeRequest {
  NvmeCommand command;
  std::uint32_t controller;  // N of /dev/nvmeN
};

// Checks the fields of an NVMe request: a known command and reserved fields of zero. Returns the
// request, or nullopt with `why` saying what is wrong.
std::optional<ClassifiedNvmeRequest> classifyNvmeRequest(std::uint32_t command,
                                                         std::uint32_t controller,
                                                         std::uint32_t reserved0,
                                                         std::uint32_t reserved1, std::string* why);

// The bytes a command answers with: 4096 for the two Identify commands, 512 for the health log,
// 564 for the self-test log, none for a Device Self-test.
std::size_t nvmeAnswerSize(NvmeCommand command);

}  // namespace korvane::smart
