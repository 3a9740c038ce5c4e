// The ATA summary error log, decoded from sectors built here: the circle of five, the count, the
// registers and the commands before each error, and their ATA names; the report and the list.
#include <gtest/gtest.h>

#include "ErrorLog.h"
#include "LogRecords.h"

namespace korvane::decode {
namespace {

using test::ataErrorLog;
using test::CommandFields;
using test::ErrorFields;
using test::LogBytes;

// A read that failed with UNC at LBA 0x0012D687 after four other commands.
ErrorFields readFailure(int number, std::uint16_t hours) {
  // The number picks which of the five structures (1 to 5) the error is written to; the number the
  // decoder reports comes from the drive's count instead. Commands are listed oldest first, and
  // the last one is the one that failed. Fields left out of a command appear in the report as
  // device 40h, control 08h and time 0, and the error's status reads back as 51h.
  return {.number = number,
          .commands = {{0xEF, 0x03, 0x46},  // SET FEATURES, features 03h, count 46h
                       {0xC8, 0, 0x08, 0x00, 0x10, 0x00, 0xE0, 0x08, 1000},
                       {0x60, 0x08, 0x10, 0x80, 0xD6, 0x12, 0x40, 0x08, 3723004},
                       {0xB0, 0xD0, 0x01, 0, 0x4F, 0xC2, 0xA0},
                       {0x60, 0x08, 0x18, 0x87, 0xD6, 0x12, 0x40, 0x08, 3723100}},
          .error = 0x40,  // UNC
          .count = 0x08,
          .lbaLow = 0x87,
          .lbaMid = 0xD6,
          .lbaHigh = 0x12,
          .hours = hours};
}

// Each sector is decoded and checked for its integrity and for the lifetime hours of its errors,
// in the order they are listed. The decoder starts at the structure the index names and walks
// backwards, wrapping from 1 to 5 and skipping empty structures. With index 2, the full log reads
// 2, 1, 5, 4, 3, which gives 602, 601, 505, 404, 303. Any integrity other than Good leaves the
// list empty.
TEST(AtaErrorLog, ErrorsNewestFirstAroundTheCircle) {
  // Collects lifetimeHours from each decoded error in the decoder's order, so a whole case
  // compares as one vector.
  const auto hours = [](const AtaErrorLog& log) {
    std::vector<int> v;
    for (const auto& e : log.errors) v.push_back(e.lifetimeHours);
    return v;
  };
  const struct {
    const char* what;
    LogBytes sector;
    LogIntegrity integrity;
    std::vector<int> hours;
  } cases[] = {
      {"an all-zero log: no errors", LogBytes(512, 0), LogIntegrity::Good, {}},
      {"two errors, the index on the second",
       ataErrorLog({readFailure(1, 100), readFailure(2, 200)}, 2, 2),
       LogIntegrity::Good,
       {200, 100}},
      {"a full log that wrapped: index 2, then 1, 5, 4, 3",
       ataErrorLog({readFailure(1, 601), readFailure(2, 602), readFailure(3, 303),
                    readFailure(4, 404), readFailure(5, 505)},
                   2, 7),
       LogIntegrity::Good,
       {602, 601, 505, 404, 303}},
      {"an empty structure is passed over",
       ataErrorLog({readFailure(1, 1), readFailure(3, 3)}, 3, 2),
       LogIntegrity::Good,
       {3, 1}},
      {"index 6 names no structure",
       ataErrorLog({readFailure(1, 1)}, 6, 1),
       LogIntegrity::BadIndex,
       {}},
      {"index 0 while a structure is filled",
       ataErrorLog({readFailure(1, 1)}, 0, 1),
       LogIntegrity::BadIndex,
       {}},
      {"a checksum that does not add up",
       [] {
         // Flipping bit 4 of byte 200 changes the sector's byte sum, so the stored checksum no
         // longer matches.
         auto s = ataErrorLog({readFailure(1, 1)}, 1, 1);
         s[200] ^= 0x10;
         return s;
       }(),
       LogIntegrity::BadChecksum,
       {}},
      {"300 bytes: not the whole sector",
       [] {
         // A sector under 512 bytes is reported as Truncated rather than BadChecksum, and it
         // yields no errors.
         auto s = ataErrorLog({readFailure(1, 1)}, 1, 1);
         s.resize(300);
         return s;
       }(),
       LogIntegrity::Truncated,
       {}},
  };
  for (const auto& c : cases) {
    const AtaErrorLog log = decodeAtaErrorLog(c.sector);
    EXPECT_EQ(log.integrity, c.integrity) << c.what;
    EXPECT_EQ(hours(log), c.hours) << c.what;
  }
}

// One error in structure 4 with a drive count of 9. The decoded record carries that count as its
// number, keeps the raw registers and state byte, and lists only the non-zero command records.
TEST(AtaErrorLog, RegistersStateAndCommandsOfOneError) {
  ErrorFields sample = readFailure(4, 4321);
  sample.state = 0x43;                             // vendor bits above "active or idle"
  sample.commands.erase(sample.commands.begin());  // four commands: the first record stays zero
  // Index 4 points at the only filled structure, and count 9 becomes both errorCount and the
  // newest error's number.
  const AtaErrorLog log = decodeAtaErrorLog(ataErrorLog({sample}, 4, 9));
  ASSERT_EQ(log.integrity, LogIntegrity::Good);
  EXPECT_EQ(log.revision, 1);
  EXPECT_EQ(log.errorCount, 9);
  ASSERT_EQ(log.errors.size(), 1u);
  const AtaErrorRecord& e = log.errors[0];
  EXPECT_EQ(e.number, 9u);
  EXPECT_EQ(e.error, 0x40);
  EXPECT_EQ(e.count, 0x08);
  // The sample never set a status; 51h is what the built sector carries, named below as DRDY DSC
  // ERR.
  EXPECT_EQ(e.status, 0x51);
  EXPECT_EQ(e.state, 0x43);
  EXPECT_EQ(e.lifetimeHours, 4321);
  // lba() joins LBA high, mid and low with the device register's low nibble when bit 6 is set, as
  // it is in the default device 40h: 12h, D6h, 87h give 0012D687h.
  EXPECT_EQ(e.lba(), 0x0012D687u);
  ASSERT_EQ(e.commands.size(), 4u) << "the zero record is left out";
  // Decoded records put control first and the command eighth, the reverse of the builder's order.
  // Since SET FEATURES was erased, the C8h read now comes first.
  EXPECT_EQ(e.commands.front(),
            (AtaCommandRecord{0x08, 0, 0x08, 0x00, 0x10, 0x00, 0xE0, 0xC8, 1000}));
  EXPECT_EQ(e.commands.back(),
            (AtaCommandRecord{0x08, 0x08, 0x18, 0x87, 0xD6, 0x12, 0x40, 0x60, 3723100}))
      << "the last is the command the error ended";

  // The summary names the state from the low nibble of 43h, takes the command from the last
  // record, names the error and status bits, and builds a sentence that gives the LBA in decimal.
  EXPECT_EQ(summarizeAtaError(e),
            (AtaErrorSummary{9u,
                             4321,
                             "active or idle",
                             "READ FPDMA QUEUED",
                             {"UNC"},
                             {"DRDY", "DSC", "ERR"},
                             0x0012D687u,
                             "READ FPDMA QUEUED failed: UNC (uncorrectable data) at LBA 1234567"}));

  // Working on a copy keeps e unchanged while the device register is varied.
  AtaErrorRecord chs = e;
  chs.device = 0xA3;  // bit 6 clear: the registers hold a cylinder, head and sector
  EXPECT_EQ(chs.lba(), std::nullopt);
  chs.device = 0x4F;  // LBA bits 27:24 in the device register
  EXPECT_EQ(chs.lba(), 0x0F12D687u);
}

// Numbers run down from the drive's count, newest first. They are given only when the count is at
// least the number of errors listed and is below 65535.
TEST(AtaErrorLog, ErrorsNumberedByTheDrivesCount) {
  const struct {
    const char* what;
    std::uint16_t count;
    std::vector<std::optional<std::uint32_t>> numbers;
  } cases[] = {
      {"count 12: the newest is 12", 12, {12u, 11u, 10u}},
      {"the count equals the errors listed", 3, {3u, 2u, 1u}},
      {"a count below the errors listed numbers none",
       2,
       {std::nullopt, std::nullopt, std::nullopt}},
      {"a count stopped at 65535 numbers none", 0xFFFF, {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    // Three errors in structures 1 to 3 with the index on 3, so the newest, at hours 3, comes
    // first.
    const auto log = decodeAtaErrorLog(
        ataErrorLog({readFailure(1, 1), readFailure(2, 2), readFailure(3, 3)}, 3, c.count));
    std::vector<std::optional<std::uint32_t>> numbers;
    for (const auto& e : log.errors) numbers.push_back(e.number);
    EXPECT_EQ(numbers, c.numbers) << c.what;
  }
}

// Names run from bit 7 down to bit 0, as the all-ones rows show. Error register: ICRC, UNC, MC,
// IDNF, MCR, ABRT, NM, AMNF. Status register: BSY through ERR. The words give the long form of
// each error name in the same order, and zero gives empty lists.
TEST(AtaErrorLog, RegisterBitsByTheirAtaNames) {
  using Names = std::vector<std::string>;
  const struct {
    std::uint8_t error;
    Names names;
    Names words;
  } errors[] = {
      {0x00, {}, {}},
      {0x40, {"UNC"}, {"uncorrectable data"}},
      {0x84, {"ICRC", "ABRT"}, {"interface CRC error", "command aborted"}},  // a cable fault
      {0x10, {"IDNF"}, {"ID not found"}},
      {0x01, {"AMNF"}, {"address mark not found"}},
      {0xFF,
       {"ICRC", "UNC", "MC", "IDNF", "MCR", "ABRT", "NM", "AMNF"},
       {"interface CRC error", "uncorrectable data", "media changed", "ID not found",
        "media change request", "command aborted", "no media", "address mark not found"}},
  };
  for (const auto& c : errors) {
    // Casting to int prints the byte as a number rather than as a character.
    EXPECT_EQ(errorRegisterNames(c.error), c.names) << int(c.error);
    EXPECT_EQ(errorRegisterWords(c.error), c.words) << int(c.error);
  }
  const std::pair<std::uint8_t, Names> statuses[] = {
      {0x00, {}},
      {0x50, {"DRDY", "DSC"}},  // ready, no error
      {0x51, {"DRDY", "DSC", "ERR"}},
      {0x61, {"DRDY", "DF", "ERR"}},  // a device fault
      {0xFF, {"BSY", "DRDY", "DF", "DSC", "DRQ", "CORR", "IDX", "ERR"}},
  };
  for (const auto& [status, names] : statuses) EXPECT_EQ(statusRegisterNames(status), names);
}

// The state's low nibble picks the text: 0 to 4 are named, 5h to Ah are reserved and Bh to Fh are
// vendor-specific. Command B0h is named from its SMART feature byte, with an unknown feature shown
// in hex. Other commands ignore the features byte, and unknown codes read as command XXh. Times
// print milliseconds as hours:minutes:seconds.milliseconds.
TEST(AtaErrorLog, StatesCommandsAndTimes) {
  const std::pair<std::uint8_t, const char*> states[] = {
      {0x00, "unknown"},
      {0x01, "sleep"},
      {0x02, "standby"},
      {0x03, "active or idle"},
      {0x04, "running an off-line test or self-test"},
      {0x05, "reserved state 5h"},
      {0x0A, "reserved state Ah"},
      {0x0B, "vendor-specific state Bh"},
      {0x0F, "vendor-specific state Fh"},
      {0xF1, "sleep"},  // bits 7:4 are the vendor's
  };
  for (const auto& [state, text] : states) EXPECT_EQ(errorStateText(state), text) << int(state);

  const struct {
    std::uint8_t command, features;
    const char* name;
  } commands[] = {
      {0xC8, 0, "READ DMA"},
      {0xCA, 0, "WRITE DMA"},
      {0x25, 0, "READ DMA EXT"},
      {0x35, 0, "WRITE DMA EXT"},
      {0x60, 0x08, "READ FPDMA QUEUED"},  // features hold the count here: still the command
      {0x61, 0, "WRITE FPDMA QUEUED"},
      {0xEC, 0, "IDENTIFY DEVICE"},
      {0xEA, 0, "FLUSH CACHE EXT"},
      {0xB0, 0xD0, "SMART READ DATA"},
      {0xB0, 0xD4, "SMART EXECUTE OFF-LINE IMMEDIATE"},
      {0xB0, 0xD5, "SMART READ LOG"},
      {0xB0, 0x42, "SMART (feature 42h)"},
      {0x9A, 0, "command 9Ah"},
      {0xFF, 0, "command FFh"},
  };
  for (const auto& c : commands) EXPECT_EQ(ataCommandName(c.command, c.features), c.name);

  // 3723004 ms is 3600000 + 120000 + 3000 + 4, that is 1 h 2 min 3 s 4 ms. 4294967295 ms is 1193
  // h, then 167.295 s, which prints as 2 min 47.295 s.
  const std::pair<std::uint32_t, const char*> times[] = {
      {0, "0:00:00.000"},
      {3723004, "1:02:03.004"},
      {59999, "0:00:59.999"},
      {0xFFFFFFFF, "1193:02:47.295"},  // where the 32-bit count wraps
  };
  for (const auto& [ms, text] : times) EXPECT_EQ(powerOnTimeText(ms), text);
}

TEST(AtaErrorLog, ReportAndRows) {
  // A write that ended in an interface CRC error, the drive's status bits unchanged.
  const ErrorFields crc = {.number = 5,
                           .commands = {{0x35, 0, 0x80, 0x00, 0x20, 0x00, 0x40, 0x08, 59999}},
                           .error = 0x84,
                           .count = 0x80,
                           .lbaMid = 0x20,
                           .hours = 77};
  // readFailure sits in structure 1 and crc in structure 5. Index 1 makes structure 1 the newest,
  // so with count 2 it becomes Error 2, and the wrap to structure 5 gives Error 1.
  const auto log = decodeAtaErrorLog(ataErrorLog({readFailure(1, 4321), crc}, 1, 2));
  // The report gives a header and the drive's count. Each error then gets a summary line, a
  // registers line and one line per command, oldest first, and the report ends with an empty line.
  // LBA 8192 is mid 20h shifted left by 8.
  EXPECT_EQ(
      errorLogReportLines(log),
      (std::vector<std::string>{
          "Error log",
          "Errors counted by the drive: 2 errors",
          "Error 2 at 4321 hours (active or idle): READ FPDMA QUEUED failed: UNC (uncorrectable "
          "data) at LBA 1234567",
          "  Registers: error 40h (UNC), status 51h (DRDY DSC ERR), count 08h, LBA low 87h, mid "
          "D6h, high 12h, device 40h",
          "  Command 1: SET FEATURES (EFh), features 03h, count 46h, LBA low 00h, mid 00h, high "
          "00h, device 40h, control 08h, at 0:00:00.000",
          "  Command 2: READ DMA (C8h), features 00h, count 08h, LBA low 00h, mid 10h, high 00h, "
          "device E0h, control 08h, at 0:00:01.000",
          "  Command 3: READ FPDMA QUEUED (60h), features 08h, count 10h, LBA low 80h, mid D6h, "
          "high 12h, device 40h, control 08h, at 1:02:03.004",
          "  Command 4: SMART READ DATA (B0h), features D0h, count 01h, LBA low 00h, mid 4Fh, "
          "high C2h, device A0h, control 08h, at 0:00:00.000",
          "  Command 5: READ FPDMA QUEUED (60h), features 08h, count 18h, LBA low 87h, mid D6h, "
          "high 12h, device 40h, control 08h, at 1:02:03.100",
          "Error 1 at 77 hours (active or idle): WRITE DMA EXT failed: ICRC (interface CRC "
          "error), ABRT (command aborted) at LBA 8192",
          "  Registers: error 84h (ICRC ABRT), status 51h (DRDY DSC ERR), count 80h, LBA low 00h, "
          "mid 20h, high 00h, device 40h",
          "  Command 1: WRITE DMA EXT (35h), features 00h, count 80h, LBA low 00h, mid 20h, high "
          "00h, device 40h, control 08h, at 0:00:59.999",
          "",
      }));
  // Rows hold the header, the count and one row per error, newest first, four in all. An error
  // row's text is the summary line without its leading Error N.
  const auto rows = errorLogRows(log);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (ListRow{"ERROR LOG", Picture::None, Picture::Information, ""}));
  EXPECT_EQ(rows[1], (ListRow{"Errors counted", Picture::AttributeRow, Picture::None, "2 errors"}));
  EXPECT_EQ(rows[3], (ListRow{"Error 1", Picture::AttributeRow, Picture::None,
                              "at 77 hours (active or idle): WRITE DMA EXT failed: ICRC "
                              "(interface CRC error), ABRT (command aborted) at LBA 8192"}));

  // An all-zero sector is Good with no errors, so only the count line follows the header.
  EXPECT_EQ(errorLogReportLines(decodeAtaErrorLog(LogBytes(512, 0))),
            (std::vector<std::string>{"Error log", "Errors counted by the drive: 0 errors", ""}));
  auto spoiled = ataErrorLog({readFailure(1, 1)}, 1, 1);
  // Flipping byte 3 breaks the checksum. The report then drops the count and the errors and says
  // the log is not trusted, and the last row is marked Failed.
  spoiled[3] ^= 0xFF;
  EXPECT_EQ(errorLogReportLines(decodeAtaErrorLog(spoiled)),
            (std::vector<std::string>{"Error log", "Error log: checksum wrong, not trusted", ""}));
  EXPECT_EQ(errorLogRows(decodeAtaErrorLog(spoiled)).back(),
            (ListRow{"Error log", Picture::Failed, Picture::None, "checksum wrong, not trusted"}));
}

}  // namespace
}  // namespace korvane::decode
