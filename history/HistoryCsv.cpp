#include "HistoryCsv.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "ControlText.h"
#include "HistoryStore.h"
#include "Utf8.h"

namespace korvane::history {

std::string isoUtc(std::int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return std::to_string(time);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

namespace {

// Whether a spreadsheet could take the field for a formula: its first character, after any
// blanks and control characters a spreadsheet may skip or drop (spaces, no-break spaces, C0
// with NUL, TAB and CR, DEL, C1, and bytes that are not UTF-8), is one of = + - @.
bool looksLikeFormula(std::string_view field) {
  while (!field.empty()) {
    char32_t code = 0;
    const std::size_t length = decodeUtf8(field, code);
    const bool skipped = length == 0 || code == U' ' || code == U'\u00A0' || code < 0x20 ||
                         (code >= 0x7F && code <= 0x9F);
    if (!skipped) return code == U'=' || code == U'+' || code == U'-' || code == U'@';
    field.remove_prefix(length == 0 ? 1 : length);
  }
  return false;
}

}  // namespace

std::string csvText(std::string_view field) {
  std::string text;
  if (looksLikeFormula(field) || field.starts_with('\'')) text += '\'';
  text += escapeControlCharacters(field);
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string formatCelsius(double value) {
  if (!std::isfinite(value)) return "";
  const double rounded = std::round(value * 100.0) / 100.0;
  char text[64];
  if (rounded == std::trunc(rounded)) {
    std::snprintf(text, sizeof text, "%.0f", rounded);
  } else {
    std::snprintf(text, sizeof text, "%.2f", rounded);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    return s;
  }
  return text;
}

int exportHistory(const std::string& dbPath, std::ostream& out, std::ostream& err) {
  // Nothing at all at the path: nothing recorded yet. Anything else (a link that leads nowhere
  // included) is for the store to judge.
  std::error_code ec;
  if (std::filesystem::symlink_status(dbPath, ec).type() == std::filesystem::file_type::not_found) {
    out << kCsvHeader << '\n';
    out.flush();
    if (!out) {
      err << "korvane: cannot write the history: " << std::strerror(errno) << '\n';
      return 1;
    }
    return 0;
  }
  HistoryStore store;
  if (!store.openReadOnly(dbPath) || !store.exportCsv(out)) {
    err << "korvane: cannot read the temperature history " << dbPath << ": " << store.lastError()
        << '\n';
    return 1;
  }
  return 0;
}

}  // namespace korvane::history
