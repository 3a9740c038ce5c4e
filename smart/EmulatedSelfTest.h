// How the emulated drives (EmulatedDriver.h, EmulatedNvmeDriver.h) run a self-test: a drive
// folder's files are its state, and starting or aborting a test rewrites them as the drive would.
// By default a test ends as soon as it starts, as those of QEMU's emulated disks do, and is logged
// as passed; markers in the folder make it keep running or fail (see the drivers' headers). Every
// file is replaced whole (a temporary file beside it, renamed into place), so a scan reading the
// folder at the same time sees the old file or the new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "Ioctl.h"
#include "NvmeDriver.h"

namespace korvane::smart::emulated {

// ---------------------------------------------------------------------------------------------
// ATA: the bytes of smart.bin and self-test-log.bin.

// Whether SMART READ DATA byte 367 offers `test`: bit 0 (SMART EXECUTE OFF-LINE IMMEDIATE) and
// bit 4 for short and extended, bit 5 for conveyance, any of bits 4 to 6 for the abort.
bool ataOffers(std::span<const std::uint8_t> smartData, AtaSelfTest test);
// The low 16 bits of the raw value of attribute 9 (power-on hours); 0 without it.
std::uint16_t ataPowerOnHours(std::span<const std::uint8_t> smartData);
// Sets the self-test execution status (byte 363) and changes the check byte 511 by as much, so
// that a sector that added up stays so. A sector too short for byte 363 is left alone.
void setExecutionStatus(std::vector<std::uint8_t>& smartData, std::uint8_t status);
// Writes the next descriptor of a self-test log sector (zero-filled to 512 bytes, revision 1 when
// it had none): the index (byte 508) advanced round the 21 descriptors, the descriptor filled in,
// the check byte 511 set so that the sector adds up to zero. `failingLba` is written as given or,
// when there is none or it needs more than 28 bits, as all ones.
void logAtaSelfTest(std::vector<std::uint8_t>& log, std::uint8_t subcommand, std::uint8_t status,
                    std::uint16_t hours, std::optional<std::uint32_t> failingLba);

// What an emulated disk did with a start or an abort.
struct AtaCommandResult {
  bool abortedByDevice = false;  // the disk refused it (not offered, no SMART data)
  int error = 0;                 // a file of the folder could not be written
};
// Runs SMART EXECUTE OFF-LINE IMMEDIATE with `test` on the disk of folder `dir`.
AtaCommandResult runAtaSelfTestCommand(const std::filesystem::path& dir, AtaSelfTest test);

// ---------------------------------------------------------------------------------------------
// NVMe: the bytes of identify-controller.bin, smart-log.bin and self-test-log.bin.

// OACS (bytes 256-257) bit 4: the controller takes Device Self-test.
bool nvmeOffersSelfTest(std::span<const std::uint8_t> identifyController);
// The health log's power-on hours (bytes 128-143), its low 64 bits; 0 when it is too short.
std::uint64_t nvmePowerOnHours(std::span<const std::uint8_t> healthLog);
// Puts a new newest result (of test code `code`, result `result`) at the head of a self-test log
// (filled out to 564 bytes with unused entries), the oldest of the twenty falling out. A failing
// block is given with namespace 1 and the media check segment (7).
void logNvmeSelfTest(std::vector<std::uint8_t>& log, std::uint8_t code, std::uint8_t result,
                     std::uint64_t hours, std::optional<std::uint64_t> failingLba);

// Runs Device Self-test with `test` on the controller of folder `dir`: 0, or the system's error
// number (EIO when the controller refuses it, EBUSY for a start while a test runs).
int runNvmeSelfTestCommand(const std::filesystem::path& dir, NvmeSelfTest test);

}  // namespace korvane::smart::emulated
