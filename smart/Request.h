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
};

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

// The three NVMe admin commands, the whole of what the NVMe path may ask a controller. The values
// travel in the helper's NVMe request frame.
enum class NvmeCommand : std::uint32_t {
  IdentifyController = 1,  // Identify, CNS 01h: 4096 bytes
  IdentifyNamespace = 2,   // Identify, CNS 00h, namespace 1: 4096 bytes
  HealthLog = 3,           // Get Log Page 02h, all namespaces: 512 bytes
};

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

// The bytes a command answers with: 4096 for the two Identify commands, 512 for the log.
std::size_t nvmeAnswerSize(NvmeCommand command);

}  // namespace korvane::smart
