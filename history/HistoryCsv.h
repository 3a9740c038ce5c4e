// The CSV form of the temperature history, and the command line's export.
//
// Lines end in LF. `time` is ISO 8601 UTC ("2024-03-01T12:00:00Z"; a folded hour gives the
// hour's start). `celsius` is the sample, or the hour's mean with at most two decimals; `min` and
// `max` equal `celsius` for a sample and are the hour's extremes for a folded hour.
//
// Text fields (kind, model, serial) come from the drives themselves and may hold anything. Their
// control characters (C0, DEL, C1) and bytes that are not UTF-8 are written as "\xHH", as the
// report writes them (escapeControlCharacters), so no raw ESC, BEL, NUL or line break reaches the
// file. A field holding a comma or a double quote is then enclosed in double quotes with its
// quotes doubled (RFC 4180). A field that a spreadsheet could take for a formula, one whose first
// character after any leading spaces, no-break spaces and control characters is `=`, `+`, `-` or
// `@`, gets one apostrophe in front, which spreadsheets show as "this is text"; so that the file
// stays faithful, a field that itself starts with an apostrophe gets one too. Reading it back: a
// text field starting with an apostrophe loses exactly that one.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace korvane::history {

inline constexpr std::string_view kCsvHeader = "time,kind,model,serial,celsius,min,max";

// UTC seconds as "YYYY-MM-DDTHH:MM:SSZ".
std::string isoUtc(std::int64_t time);
// A text field, guarded and quoted as above.
std::string csvText(std::string_view field);
// Degrees: a whole number without decimals, otherwise rounded to two decimals, trailing zeros
// dropped ("37", "37.5", "37.48").
std::string formatCelsius(double value);

// Writes the history file at dbPath as CSV to `out`, reading it without changing it (a window
// may be recording at the same time). A missing file gives the header alone. Status 0 on
// success; 1, with a message on `err`, when the file cannot be read or `out` fails.
int exportHistory(const std::string& dbPath, std::ostream& out, std::ostream& err);

}  // namespace korvane::history
