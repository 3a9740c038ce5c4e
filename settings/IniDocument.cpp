/*
 * Parses INI text into a map of sections, each a map of names to values, and writes it back in
 * sorted order. Both maps use std::less<>, so lookups take string_view without building a string.
 * set creates a section when needed, and remove erases a section once its last value goes, so
 * neither leaves an empty section behind.
 */
#include "IniDocument.h"

#include <limits>

namespace korvane::settings {

namespace {

constexpr std::string_view kGeneral = "General";

// Strips blanks from both ends; a text that is empty or all blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

IniDocument IniDocument::parse(std::string_view text) {
  IniDocument document;
  std::string section(kGeneral);
  while (!text.empty()) {
    // With no LF left, find gives npos, so the line runs to the end; the min on the next line then
    // takes the rest without end + 1 going past it.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      section = trimmed(line.substr(1, line.size() - 2));
      // A header such as "[ ]" names no section and falls back to General.
      if (section.empty()) section = kGeneral;
      continue;
    }
    const std::size_t equals = line.find('=');
    // A line with no '=', or with nothing before it, names nothing and is dropped.
    if (equals == 0 || equals == std::string_view::npos) continue;
    const std::string_view name = trimmed(line.substr(0, equals));
    std::string_view value = trimmed(line.substr(equals + 1));
    // Only a matching pair of quotes is removed; a value that is a single '"' stays as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    document.set(section, name, std::string(value));
  }
  return document;
}

std::string IniDocument::text() const {
  std::string text;
  for (const auto& [section, values] : values_) {
    if (values.empty()) continue;
    if (!text.empty()) text += '\n';
    text += '[' + section + "]\n";
    for (const auto& [name, value] : values) {
      text += name;
      text += '=';
      // CR and LF are written as spaces so each value stays on its own line and parse reads back
      // the same names.
      for (const char c : value) text += c == '\r' || c == '\n' ? ' ' : c;
      text += '\n';
    }
  }
  return text;
}

std::optional<std::string> IniDocument::value(std::string_view section,
                                              std::string_view name) const {
  const auto s = values_.find(section);
  if (s == values_.end()) return std::nullopt;
  const auto v = s->second.find(name);
  if (v == s->second.end()) return std::nullopt;
  return v->second;
}

void IniDocument::set(std::string_view section, std::string_view name, std::string value) {
  auto s = values_.find(section);
  if (s == values_.end()) s = values_.emplace(std::string(section), decltype(s->second){}).first;
  s->second.insert_or_assign(std::string(name), std::move(value));
}

void IniDocument::remove(std::string_view section, std::string_view name) {
  const auto s = values_.find(section);
  if (s == values_.end()) return;
  if (const auto v = s->second.find(name); v != s->second.end()) s->second.erase(v);
  if (s->second.empty()) values_.erase(s);
}

std::vector<std::string> IniDocument::names(std::string_view section) const {
  std::vector<std::string> names;
  if (const auto s = values_.find(section); s != values_.end())
    for (const auto& entry : s->second) names.push_back(entry.first);
  return names;
}

std::optional<int> parseDecimal(std::string_view text) {
  const std::string_view t = trimmed(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return std::nullopt;
  // The magnitude may reach one past the largest int, which only a minus sign allows.
  long long magnitude = 0;
  // kLimit is one more than the largest int. Checking after each digit stops the loop long before
  // magnitude could overflow long long.
  constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    magnitude = magnitude * 10 + (t[i] - '0');
    if (magnitude > kLimit) return std::nullopt;
  }
  // So "-2147483648" gives the lowest 32-bit int, while "2147483648" gives nothing.
  if (!negative && magnitude == kLimit) return std::nullopt;
  return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace korvane::settings
