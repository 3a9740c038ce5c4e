// An ATA drive's summary error log (SMART READ LOG, log address 01h): the drive's count of the
// errors it reported and the last five of them, each with its registers and the five commands
// that led to it; the ATA names of the registers' bits and of the commands; the report lines,
// list rows and plain values they are shown as.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Presentation.h"
#include "SelfTests.h"

namespace korvane::decode {

inline constexpr int kAtaErrorLogStructures = 5;
inline constexpr int kAtaErrorLogCommands = 5;

// One command the drive received before an error: the registers as the host wrote them.
struct AtaCommandRecord {
  std::uint8_t deviceControl = 0;
  std::uint8_t features = 0;
  std::uint8_t count = 0;
  std::uint8_t lbaLow = 0, lbaMid = 0, lbaHigh = 0;
  std::uint8_t device = 0;
  std::uint8_t command = 0;
  std::uint32_t timestampMs = 0;  // milliseconds since power-on (wraps)
  friend bool operator==(const AtaCommandRecord&, const AtaCommandRecord&) = default;
};

struct AtaErrorRecord {
  std::optional<std::uint32_t> number;  // its place in the drive's count, when that can be told
  // The commands before the error, oldest first; the last is the one the error ended. Command
  // records all zero are left out.
  std::vector<AtaCommandRecord> commands;
  // The registers when the error was reported.
  std::uint8_t error = 0;
  std::uint8_t count = 0;
  std::uint8_t lbaLow = 0, lbaMid = 0, lbaHigh = 0;
  std::uint8_t device = 0;
  std::uint8_t status = 0;
  std::uint8_t state = 0;           // what the drive was doing (bits 3:0), vendor bits above
  std::uint16_t lifetimeHours = 0;  // power-on hours at the error (wraps at 65536)
  // The 28-bit LBA of the registers, when the device register says they hold one (bit 6).
  std::optional<std::uint32_t> lba() const;
  friend bool operator==(const AtaErrorRecord&, const AtaErrorRecord&) = default;
};

struct AtaErrorLog {
  std::uint8_t revision = 0;     // byte 0
  std::uint8_t index = 0;        // byte 1: the newest structure, 1-5; 0 with no error logged
  std::uint16_t errorCount = 0;  // bytes 452-453: every error the drive has counted
  LogIntegrity integrity = LogIntegrity::Good;
  // Newest first, from the index back around the circle; structures all zero are left out, and so
  // is everything of a log that is not Good.
  std::vector<AtaErrorRecord> errors;
};

// One 512-byte sector. A shorter one is Truncated; bytes past 512 are ignored.
AtaErrorLog decodeAtaErrorLog(std::span<const std::uint8_t> sector);

// The ATA names of the set bits, highest first: ICRC, UNC, MC, IDNF, MCR, ABRT, NM, AMNF.
std::vector<std::string> errorRegisterNames(std::uint8_t error);
// The same in words: "interface CRC error", "uncorrectable data", ...
std::vector<std::string> errorRegisterWords(std::uint8_t error);
// The ATA names of the set bits, highest first: BSY, DRDY, DF, DSC, DRQ, CORR, IDX, ERR.
std::vector<std::string> statusRegisterNames(std::uint8_t status);
// "unknown", "sleep", "standby", "active or idle", "running an off-line test or self-test",
// "reserved state 5h", "vendor-specific state Bh".
std::string errorStateText(std::uint8_t state);
// The command's name ("READ DMA EXT", "SMART READ DATA", ...) or, for one not in the table,
// "command 9Ah"; `features` tells SMART's subcommands apart.
std::string ataCommandName(std::uint8_t command, std::uint8_t features);
// "1:02:03.004": hours, minutes, seconds and milliseconds since power-on.
std::string powerOnTimeText(std::uint32_t milliseconds);

// One error as the JSON's "errorLog" and the drive page show it, as plain values.
struct AtaErrorSummary {
  std::optional<std::uint32_t> number;
  std::uint16_t lifetimeHours = 0;
  std::string state;                    // errorStateText
  std::string command;                  // the command the error ended, by name; empty if none
  std::vector<std::string> errorBits;   // errorRegisterNames
  std::vector<std::string> statusBits;  // statusRegisterNames
  std::optional<std::uint32_t> lba;
  std::string description;  // "READ DMA EXT failed: UNC (uncorrectable data) at LBA 1234"
  friend bool operator==(const AtaErrorSummary&, const AtaErrorSummary&) = default;
};
AtaErrorSummary summarizeAtaError(const AtaErrorRecord& error);

// The report's section: the count, then for each error (newest first) its headline, its
// registers and the commands that led to it, oldest first; an empty line.
std::vector<std::string> errorLogReportLines(const AtaErrorLog& log);
// The drive page's list: an "ERROR LOG" heading row, the count, one row per error.
std::vector<ListRow> errorLogRows(const AtaErrorLog& log);

}  // namespace korvane::decode
