// Builders of the logs drives keep of their self-tests and errors, field by field: the SMART READ
// DATA sector's self-test bytes, the ATA self-test log and summary error log (each a sector that
// sums to 0 mod 256), and the NVMe Device Self-test log.
#pragma once

#include <cstdint>
#include <numeric>
#include <vector>

namespace korvane::test {

using LogBytes = std::vector<std::uint8_t>;

inline void putLittleEndian(LogBytes& b, std::size_t at, std::size_t length, std::uint64_t value) {
  for (std::size_t i = 0; i < length; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Sets byte 511 so that the sector's bytes add up to 0 mod 256.
inline void sealSector(LogBytes& sector) {
  sector[511] = 0;
  const unsigned sum = std::accumulate(sector.begin(), sector.begin() + 511, 0u);
  sector[511] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

// SMART READ DATA with only the self-test bytes filled in, sealed.
struct SmartDataFields {
  std::uint8_t executionStatus = 0;                                  // byte 363
  std::uint8_t offlineCapability = 0;                                // byte 367
  std::uint16_t smartCapability = 0;                                 // 368-369
  std::uint8_t errorLogging = 0;                                     // 370
  std::uint8_t shortPoll = 0, extendedPoll = 0, conveyancePoll = 0;  // 372, 373, 374
  std::uint16_t extendedPollWord = 0;                                // 375-376
};
inline LogBytes smartData(const SmartDataFields& s) {
  LogBytes b(512, 0);
  b[0] = 0x10;  // revision 16, as real sectors carry
  b[363] = s.executionStatus;
  b[367] = s.offlineCapability;
  putLittleEndian(b, 368, 2, s.smartCapability);
  b[370] = s.errorLogging;
  b[372] = s.shortPoll;
  b[373] = s.extendedPoll;
  b[374] = s.conveyancePoll;
  putLittleEndian(b, 375, 2, s.extendedPollWord);
  sealSector(b);
  return b;
}

struct SelfTestDescriptorFields {
  int number;  // 1-21
  std::uint8_t subcommand;
  std::uint8_t executionStatus;  // result in bits 7:4, tenths remaining in 3:0
  std::uint16_t hours;
  std::uint32_t lba = 0xFFFFFFFF;
  std::uint8_t checkpoint = 0;
};
// The self-test log with the given descriptors and index, revision 1, sealed.
inline LogBytes ataSelfTestLog(const std::vector<SelfTestDescriptorFields>& descriptors,
                               std::uint8_t index) {
  LogBytes b(512, 0);
  b[0] = 0x01;
  for (const SelfTestDescriptorFields& d : descriptors) {
    const std::size_t at = 2 + 24 * static_cast<std::size_t>(d.number - 1);
    b[at] = d.subcommand;
    b[at + 1] = d.executionStatus;
    putLittleEndian(b, at + 2, 2, d.hours);
    b[at + 4] = d.checkpoint;
    putLittleEndian(b, at + 5, 4, d.lba);
    b[at + 9] = 0xA5;  // a vendor byte, never read
  }
  b[508] = index;
  sealSector(b);
  return b;
}

struct CommandFields {
  std::uint8_t command;
  std::uint8_t features = 0, count = 0, lbaLow = 0, lbaMid = 0, lbaHigh = 0, device = 0x40;
  std::uint8_t control = 0x08;
  std::uint32_t timestampMs = 0;
};
struct ErrorFields {
  int number;                           // 1-5: the structure it is written to
  std::vector<CommandFields> commands;  // up to five, written to the last places, oldest first
  std::uint8_t error = 0, count = 0, lbaLow = 0, lbaMid = 0, lbaHigh = 0, device = 0x40;
  std::uint8_t status = 0x51, state = 0x03;
  std::uint16_t hours = 0;
};
// The summary error log with the given structures, index and device error count, revision 1,
// sealed.
inline LogBytes ataErrorLog(const std::vector<ErrorFields>& errors, std::uint8_t index,
                            std::uint16_t errorCount) {
  LogBytes b(512, 0);
  b[0] = 0x01;
  b[1] = index;
  for (const ErrorFields& e : errors) {
    const std::size_t at = 2 + 90 * static_cast<std::size_t>(e.number - 1);
    const std::size_t first = 5 - e.commands.size();
    for (std::size_t k = 0; k < e.commands.size(); ++k) {
      const CommandFields& c = e.commands[k];
      const std::size_t cmd = at + 12 * (first + k);
      b[cmd] = c.control;
      b[cmd + 1] = c.features;
      b[cmd + 2] = c.count;
      b[cmd + 3] = c.lbaLow;
      b[cmd + 4] = c.lbaMid;
      b[cmd + 5] = c.lbaHigh;
      b[cmd + 6] = c.device;
      b[cmd + 7] = c.command;
      putLittleEndian(b, cmd + 8, 4, c.timestampMs);
    }
    const std::size_t r = at + 60;
    b[r + 1] = e.error;
    b[r + 2] = e.count;
    b[r + 3] = e.lbaLow;
    b[r + 4] = e.lbaMid;
    b[r + 5] = e.lbaHigh;
    b[r + 6] = e.device;
    b[r + 7] = e.status;
    b[r + 8] = 0x5A;  // extended error information, the vendor's
    b[r + 27] = e.state;
    putLittleEndian(b, r + 28, 2, e.hours);
  }
  putLittleEndian(b, 452, 2, errorCount);
  sealSector(b);
  return b;
}

struct NvmeResultFields {
  std::uint8_t code, result;  // Self-test Code and Result: byte 0's two halves
  std::uint64_t powerOnHours = 0;
  std::uint8_t segment = 0, validInfo = 0;
  std::uint32_t nsid = 0;
  std::uint64_t lba = 0;
  std::uint8_t sct = 0, sc = 0;
};
// The 564-byte Device Self-test log: current operation and completion, then the results newest
// first; the rest of the twenty marked not used (result Fh) unless `zeroRest`.
inline LogBytes nvmeSelfTestLog(std::uint8_t operation, std::uint8_t completion,
                                const std::vector<NvmeResultFields>& results,
                                bool zeroRest = false) {
  LogBytes b(564, 0);
  b[0] = operation;
  b[1] = completion;
  for (std::size_t k = 0; k < 20; ++k) {
    const std::size_t at = 4 + 28 * k;
    if (k >= results.size()) {
      if (!zeroRest) b[at] = 0x0F;
      continue;
    }
    const NvmeResultFields& r = results[k];
    b[at] = static_cast<std::uint8_t>((r.code << 4) | r.result);
    b[at + 1] = r.segment;
    b[at + 2] = r.validInfo;
    putLittleEndian(b, at + 4, 8, r.powerOnHours);
    putLittleEndian(b, at + 12, 4, r.nsid);
    putLittleEndian(b, at + 16, 8, r.lba);
    b[at + 24] = r.sct;
    b[at + 25] = r.sc;
  }
  return b;
}

}  // namespace korvane::test
