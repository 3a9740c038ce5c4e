/*
 * Decodes the ATA summary error log sector into an AtaErrorLog and renders it as report lines and
 * list rows. decodeAtaErrorLog pads the sector and reads the header and the device's error count.
 * It lets circularLogEntries pick the filled structures and judge the log's integrity, then turns
 * each structure into an AtaErrorRecord through errorRecord and commandRecord. summarizeAtaError
 * names the last command, the set error and status bits and the LBA, and both renderers build on
 * that summary, listing no errors when integrity is not Good.
 */
#include "ErrorLog.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "RecordSizes.h"

namespace korvane::decode {

namespace {

constexpr std::size_t kSector = smart::kSectorSize;

// The summary error log: revision, index, five error log structures of 90 bytes from byte 2, the
// device's error count, the checksum. Each structure: five command records of 12 bytes, then the
// error record of 30 bytes.
constexpr std::size_t kStructuresStart = 2;
constexpr std::size_t kStructureSize = 90;
constexpr std::size_t kCommandSize = 12;
constexpr std::size_t kErrorRecordStart = kAtaErrorLogCommands * kCommandSize;  // 60
// Follows the fifth structure, at 2 + 5 × 90 = 452, as a little-endian word.
constexpr std::size_t kErrorCount = 452;
// The error count stops here: past it, no error's number can be told.
constexpr std::uint16_t kCountSaturated = 0xFFFF;

// Always two uppercase digits: 0x05 gives "05", 0xD6 gives "D6".
std::string hex2(std::uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0xF]};
}

// An empty span counts as all zero.
bool allZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Puts the separator between parts only: {"DRDY", "DSC"} with " " gives "DRDY DSC".
std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : separator) + p;
  return text;
}

// Reads one 12-byte command slot: register bytes 0 to 7, then a little-endian 32-bit timestamp in
// milliseconds at bytes 8 to 11.
AtaCommandRecord commandRecord(std::span<const std::uint8_t> b) {
  AtaCommandRecord c;
  c.deviceControl = b[0];
  c.features = b[1];
  c.count = b[2];
  c.lbaLow = b[3];
  c.lbaMid = b[4];
  c.lbaHigh = b[5];
  c.device = b[6];
  c.command = b[7];
  c.timestampMs = static_cast<std::uint32_t>(b[8]) | (static_cast<std::uint32_t>(b[9]) << 8) |
                  (static_cast<std::uint32_t>(b[10]) << 16) |
                  (static_cast<std::uint32_t>(b[11]) << 24);
  return c;
}

AtaErrorRecord errorRecord(std::span<const std::uint8_t> structure) {
  AtaErrorRecord e;
  // All-zero slots are dropped, so commands holds only filled ones in slot order;
  // summarizeAtaError treats the last of them as the command that failed.
  for (int k = 0; k < kAtaErrorLogCommands; ++k) {
    const auto bytes = structure.subspan(kCommandSize * static_cast<std::size_t>(k), kCommandSize);
    if (!allZero(bytes)) e.commands.push_back(commandRecord(bytes));
  }
  const auto r = structure.subspan(kErrorRecordStart);
  // r[0] is reserved; r[8]-r[26] are the vendor's extended error information.
  e.error = r[1];
  e.count = r[2];
  e.lbaLow = r[3];
  e.lbaMid = r[4];
  e.lbaHigh = r[5];
  e.device = r[6];
  e.status = r[7];
  e.state = r[27];
  // Little-endian, from record bytes 28 and 29.
  e.lifetimeHours = static_cast<std::uint16_t>(r[28] | (r[29] << 8));
  return e;
}

struct BitName {
  const char* name;
  const char* words;
};

// Bit 7 first.
constexpr std::array<BitName, 8> kErrorBits = {{
    {"ICRC", "interface CRC error"},
    {"UNC", "uncorrectable data"},
    {"MC", "media changed"},
    {"IDNF", "ID not found"},
    {"MCR", "media change request"},
    {"ABRT", "command aborted"},
    {"NM", "no media"},
    {"AMNF", "address mark not found"},
}};
// Also bit 7 first and indexed by 7 - bit, so bit 7 is BSY and bit 0 is ERR.
constexpr std::array<const char*, 8> kStatusBits = {"BSY", "DRDY", "DF",  "DSC",
                                                    "DRQ", "CORR", "IDX", "ERR"};

struct CommandName {
  std::uint8_t code;
  const char* name;
};

// Searched linearly by lookUp; a code not listed is shown by ataCommandName as "command XXh".
constexpr CommandName kCommands[] = {
    {0x00, "NOP"},
    {0x06, "DATA SET MANAGEMENT"},
    {0x08, "DEVICE RESET"},
    {0x0B, "REQUEST SENSE DATA EXT"},
    {0x10, "RECALIBRATE"},
    {0x20, "READ SECTOR(S)"},
    {0x24, "READ SECTOR(S) EXT"},
    {0x25, "READ DMA EXT"},
    {0x27, "READ NATIVE MAX ADDRESS EXT"},
    {0x29, "READ MULTIPLE EXT"},
    {0x2F, "READ LOG EXT"},
    {0x30, "WRITE SECTOR(S)"},
    {0x34, "WRITE SECTOR(S) EXT"},
    {0x35, "WRITE DMA EXT"},
    {0x37, "SET MAX ADDRESS EXT"},
    {0x39, "WRITE MULTIPLE EXT"},
    {0x3D, "WRITE DMA FUA EXT"},
    {0x3F, "WRITE LOG EXT"},
    {0x40, "READ VERIFY SECTOR(S)"},
    {0x42, "READ VERIFY SECTOR(S) EXT"},
    {0x45, "WRITE UNCORRECTABLE EXT"},
    {0x47, "READ LOG DMA EXT"},
    {0x57, "WRITE LOG DMA EXT"},
    {0x5B, "TRUSTED NON-DATA"},
    {0x5C, "TRUSTED RECEIVE"},
    {0x5D, "TRUSTED RECEIVE DMA"},
    {0x5E, "TRUSTED SEND"},
    {0x5F, "TRUSTED SEND DMA"},
    {0x60, "READ FPDMA QUEUED"},
    {0x61, "WRITE FPDMA QUEUED"},
    {0x63, "NCQ NON-DATA"},
    {0x64, "SEND FPDMA QUEUED"},
    {0x65, "RECEIVE FPDMA QUEUED"},
    {0x70, "SEEK"},
    {0x77, "SET DATE & TIME EXT"},
    {0x90, "EXECUTE DEVICE DIAGNOSTIC"},
    {0x91, "INITIALIZE DEVICE PARAMETERS"},
    {0x92, "DOWNLOAD MICROCODE"},
    {0x93, "DOWNLOAD MICROCODE DMA"},
    {0xA0, "PACKET"},
    {0xA1, "IDENTIFY PACKET DEVICE"},
    {0xA2, "SERVICE"},
    {0xB1, "DEVICE CONFIGURATION OVERLAY"},
    {0xB4, "SANITIZE DEVICE"},
    {0xC4, "READ MULTIPLE"},
    {0xC5, "WRITE MULTIPLE"},
    {0xC6, "SET MULTIPLE MODE"},
    {0xC8, "READ DMA"},
    {0xCA, "WRITE DMA"},
    {0xCE, "WRITE MULTIPLE FUA EXT"},
    {0xE0, "STANDBY IMMEDIATE"},
    {0xE1, "IDLE IMMEDIATE"},
    {0xE2, "STANDBY"},
    {0xE3, "IDLE"},
    {0xE4, "READ BUFFER"},
    {0xE5, "CHECK POWER MODE"},
    {0xE6, "SLEEP"},
    {0xE7, "FLUSH CACHE"},
    {0xE8, "WRITE BUFFER"},
    {0xEA, "FLUSH CACHE EXT"},
    {0xEC, "IDENTIFY DEVICE"},
    {0xEF, "SET FEATURES"},
    {0xF1, "SECURITY SET PASSWORD"},
    {0xF2, "SECURITY UNLOCK"},
    {0xF3, "SECURITY ERASE PREPARE"},
    {0xF4, "SECURITY ERASE UNIT"},
    {0xF5, "SECURITY FREEZE LOCK"},
    {0xF6, "SECURITY DISABLE PASSWORD"},
    {0xF8, "READ NATIVE MAX ADDRESS"},
    {0xF9, "SET MAX ADDRESS"},
};

// SMART (B0h) by its feature.
constexpr CommandName kSmartFeatures[] = {
    {0xD0, "SMART READ DATA"},
    {0xD1, "SMART READ ATTRIBUTE THRESHOLDS"},
    {0xD2, "SMART ENABLE/DISABLE ATTRIBUTE AUTOSAVE"},
    {0xD3, "SMART SAVE ATTRIBUTE VALUES"},
    {0xD4, "SMART EXECUTE OFF-LINE IMMEDIATE"},
    {0xD5, "SMART READ LOG"},
    {0xD6, "SMART WRITE LOG"},
    {0xD8, "SMART ENABLE OPERATIONS"},
    {0xD9, "SMART DISABLE OPERATIONS"},
    {0xDA, "SMART RETURN STATUS"},
    {0xDB, "SMART ENABLE/DISABLE AUTOMATIC OFF-LINE"},
};
// Commands with this code are named by their feature byte from kSmartFeatures instead of from
// kCommands.
constexpr std::uint8_t kSmartCommand = 0xB0;

template <std::size_t N>
const char* lookUp(const CommandName (&table)[N], std::uint8_t code) {
  const auto* found = std::find_if(std::begin(table), std::end(table),
                                   [code](const CommandName& c) { return c.code == code; });
  // nullptr means the code is not listed, so the caller falls back to a hex form.
  return found == std::end(table) ? nullptr : found->name;
}

// "error 40h (UNC), status 51h (DRDY DSC ERR), count 08h, LBA low 87h, mid D6h, high 12h,
// device E0h".
std::string registersText(const AtaErrorRecord& e) {
  // Bit names are added in parentheses only when some bit is set, so an error byte of 0 reads just
  // "error 00h".
  std::string text = "error " + hex2(e.error) + "h";
  if (const auto names = errorRegisterNames(e.error); !names.empty())
    text += " (" + joined(names, " ") + ")";
  text += ", status " + hex2(e.status) + "h";
  if (const auto names = statusRegisterNames(e.status); !names.empty())
    text += " (" + joined(names, " ") + ")";
  return text + ", count " + hex2(e.count) + "h, LBA low " + hex2(e.lbaLow) + "h, mid " +
         hex2(e.lbaMid) + "h, high " + hex2(e.lbaHigh) + "h, device " + hex2(e.device) + "h";
}

std::string commandText(const AtaCommandRecord& c) {
  return ataCommandName(c.command, c.features) + " (" + hex2(c.command) + "h), features " +
         hex2(c.features) + "h, count " + hex2(c.count) + "h, LBA low " + hex2(c.lbaLow) +
         "h, mid " + hex2(c.lbaMid) + "h, high " + hex2(c.lbaHigh) + "h, device " + hex2(c.device) +
         "h, control " + hex2(c.deviceControl) + "h, at " + powerOnTimeText(c.timestampMs);
}

// "Error 12" when the entry got a number, plain "Error" otherwise.
std::string errorCaption(const AtaErrorSummary& s) {
  return s.number ? "Error " + std::to_string(*s.number) : std::string("Error");
}

std::string errorCountText(std::uint16_t count) {
  // Once the count has stopped at 0xFFFF the true number is unknown, so it reads as a lower bound;
  // 1 gives "1 error", 0 gives "0 errors".
  if (count == kCountSaturated) return "65535 or more errors";
  return std::to_string(count) + (count == 1 ? " error" : " errors");
}

}  // namespace

std::optional<std::uint32_t> AtaErrorRecord::lba() const {
  // Bit 6 of the device register marks LBA addressing; without it the bytes carry no LBA.
  if ((device & 0x40) == 0) return std::nullopt;
  // A 28-bit address with the device's low nibble as bits 24 to 27: device E0h, high 12h, mid D6h,
  // low 87h gives 0x0012D687, which is 1234567.
  return static_cast<std::uint32_t>(lbaLow) | (static_cast<std::uint32_t>(lbaMid) << 8) |
         (static_cast<std::uint32_t>(lbaHigh) << 16) |
         (static_cast<std::uint32_t>(device & 0x0F) << 24);
}

AtaErrorLog decodeAtaErrorLog(std::span<const std::uint8_t> sector) {
  // A zero-padded copy, so the fixed offsets below never read past a short sector.
  std::array<std::uint8_t, kSector> s{};
  if (!sector.empty()) std::memcpy(s.data(), sector.data(), std::min(sector.size(), kSector));
  AtaErrorLog log;
  log.revision = s[0];
  log.index = s[1];
  log.errorCount = static_cast<std::uint16_t>(s[kErrorCount] | (s[kErrorCount + 1] << 8));
  std::vector<LogEntryBytes> filled;
  // Receives the sector's real size besides the padded copy, fills `filled` with the structures to
  // decode and returns the integrity verdict.
  log.integrity = circularLogEntries(s, sector.size(), kStructuresStart, kStructureSize,
                                     kAtaErrorLogStructures, log.index, filled);
  for (const auto& entry : filled) log.errors.push_back(errorRecord(entry.bytes));
  // The newest error is the count's last; the ones before it count down. A count that has
  // stopped, or is lower than the errors listed, numbers none.
  const std::size_t listed = log.errors.size();
  if (log.errorCount != kCountSaturated && log.errorCount >= listed) {
    // Count 12 with three errors listed numbers them 12, 11 and 10; count 2 with three listed
    // numbers none.
    for (std::size_t i = 0; i < listed; ++i)
      log.errors[i].number = static_cast<std::uint32_t>(log.errorCount - i);
  }
  return log;
}

std::vector<std::string> errorRegisterNames(std::uint8_t error) {
  // Walks from bit 7 down and indexes kErrorBits by 7 - bit: 0x40 is bit 6, index 1, "UNC".
  std::vector<std::string> names;
  for (int bit = 7; bit >= 0; --bit)
    if (error & (1u << bit)) names.emplace_back(kErrorBits[static_cast<std::size_t>(7 - bit)].name);
  return names;
}

std::vector<std::string> errorRegisterWords(std::uint8_t error) {
  // The same walk as errorRegisterNames, so the i-th word belongs to the i-th name;
  // summarizeAtaError relies on this.
  std::vector<std::string> words;
  for (int bit = 7; bit >= 0; --bit)
    if (error & (1u << bit))
      words.emplace_back(kErrorBits[static_cast<std::size_t>(7 - bit)].words);
  return words;
}

std::vector<std::string> statusRegisterNames(std::uint8_t status) {
  // Same walk over kStatusBits: 0x51 sets bits 6, 4 and 0, giving DRDY, DSC, ERR.
  std::vector<std::string> names;
  for (int bit = 7; bit >= 0; --bit)
    if (status & (1u << bit)) names.emplace_back(kStatusBits[static_cast<std::size_t>(7 - bit)]);
  return names;
}

std::string errorStateText(std::uint8_t state) {
  // Only the low nibble is the state and the high one is ignored, so 0x23 reads "active or idle".
  const std::uint8_t s = state & 0x0F;
  switch (s) {
    case 0x0:
      return "unknown";
    case 0x1:
      return "sleep";
    case 0x2:
      return "standby";
    case 0x3:
      return "active or idle";
    case 0x4:
      return "running an off-line test or self-test";
    default:
      break;
  }
  std::string code(1, "0123456789ABCDEF"[s]);
  // Values 5h to Ah are reserved and Bh to Fh vendor-specific, shown as one hex digit: 0x0C gives
  // "vendor-specific state Ch".
  return (s >= 0xB ? "vendor-specific state " : "reserved state ") + code + "h";
}

std::string ataCommandName(std::uint8_t command, std::uint8_t features) {
  if (command == kSmartCommand) {
    if (const char* name = lookUp(kSmartFeatures, features)) return name;
    // An unlisted SMART feature still names SMART: feature C0h gives "SMART (feature C0h)".
    return "SMART (feature " + hex2(features) + "h)";
  }
  if (const char* name = lookUp(kCommands, command)) return name;
  return "command " + hex2(command) + "h";
}

std::string powerOnTimeText(std::uint32_t milliseconds) {
  // Hours are not wrapped into days: 3723004 ms gives "1:02:03.004".
  const std::uint32_t hours = milliseconds / 3600000;
  const std::uint32_t minutes = milliseconds / 60000 % 60;
  const std::uint32_t seconds = milliseconds / 1000 % 60;
  const std::uint32_t millis = milliseconds % 1000;
  const auto two = [](std::uint32_t v) {
    return std::string(v < 10 ? "0" : "") + std::to_string(v);
  };
  // Padded below to three digits, so 4 ms becomes "004".
  const std::string ms = std::to_string(millis);
  return std::to_string(hours) + ":" + two(minutes) + ":" + two(seconds) + "." +
         std::string(3 - ms.size(), '0') + ms;
}

AtaErrorSummary summarizeAtaError(const AtaErrorRecord& e) {
  AtaErrorSummary s;
  s.number = e.number;
  s.lifetimeHours = e.lifetimeHours;
  s.state = errorStateText(e.state);
  // The last recorded command is taken as the one that failed; with none recorded the description
  // starts with plain "error".
  if (!e.commands.empty())
    s.command = ataCommandName(e.commands.back().command, e.commands.back().features);
  s.errorBits = errorRegisterNames(e.error);
  s.statusBits = statusRegisterNames(e.status);
  s.lba = e.lba();
  s.description = s.command.empty() ? std::string("error") : s.command + " failed";
  const auto words = errorRegisterWords(e.error);
  // errorBits and words come from the same bit walk, so index i pairs a name with its words, e.g.
  // "READ DMA EXT failed: UNC (uncorrectable data) at LBA 1234567".
  for (std::size_t i = 0; i < words.size(); ++i)
    s.description += (i == 0 ? ": " : ", ") + s.errorBits[i] + " (" + words[i] + ")";
  if (s.lba) s.description += " at LBA " + std::to_string(*s.lba);
  return s;
}

std::vector<std::string> errorLogReportLines(const AtaErrorLog& log) {
  std::vector<std::string> lines;
  lines.emplace_back("Error log");
  // A log whose integrity is not Good shows no count and no errors, only the integrity text.
  if (log.integrity != LogIntegrity::Good) {
    lines.push_back("Error log: " + logIntegrityText(log.integrity));
    lines.emplace_back();
    return lines;
  }
  lines.push_back("Errors counted by the drive: " + errorCountText(log.errorCount));
  for (const AtaErrorRecord& e : log.errors) {
    const AtaErrorSummary s = summarizeAtaError(e);
    lines.push_back(errorCaption(s) + " at " + std::to_string(s.lifetimeHours) + " hours (" +
                    s.state + "): " + s.description);
    lines.push_back("  Registers: " + registersText(e));
    for (std::size_t k = 0; k < e.commands.size(); ++k)
      lines.push_back("  Command " + std::to_string(k + 1) + ": " + commandText(e.commands[k]));
  }
  // Ends with an empty line that separates this section from what follows in the report.
  lines.emplace_back();
  return lines;
}

std::vector<ListRow> errorLogRows(const AtaErrorLog& log) {
  std::vector<ListRow> rows;
  rows.push_back(ListRow{"ERROR LOG", Picture::None, Picture::Information, ""});
  // As in the report, a log that is not Good gets one failed-state row and no error rows.
  if (log.integrity != LogIntegrity::Good) {
    rows.push_back(
        ListRow{"Error log", Picture::Failed, Picture::None, logIntegrityText(log.integrity)});
    return rows;
  }
  rows.push_back(ListRow{"Errors counted", Picture::AttributeRow, Picture::None,
                         errorCountText(log.errorCount)});
  for (const AtaErrorRecord& e : log.errors) {
    const AtaErrorSummary s = summarizeAtaError(e);
    rows.push_back(ListRow{
        errorCaption(s), Picture::AttributeRow, Picture::None,
        "at " + std::to_string(s.lifetimeHours) + " hours (" + s.state + "): " + s.description});
  }
  return rows;
}

}  // namespace korvane::decode
