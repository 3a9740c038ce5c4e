/*
 * Keeps an IniDocument of the file in memory and records each change that alters a value, in
 * order. sync replays those changes onto a fresh read of the file, writes the result and keeps it
 * as the new in-memory document.
 */
#include "SettingsFile.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "TextFile.h"

namespace korvane::settings {

namespace fs = std::filesystem;

namespace {

// Anything that is not a regular file, a missing path included, reads as an empty document.
IniDocument readDocument(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  return IniDocument::parse(text);
}

}  // namespace

std::optional<fs::path> defaultSettingsPath(const EnvironmentLookup& environment) {
  const auto config = xdgBaseDirectory(environment, "XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  return *config / "Quibrant" / "Korvane.conf";
}

SettingsFile::SettingsFile(fs::path path)
    : path_(std::move(path)), document_(readDocument(path_)) {}

void SettingsFile::change(std::string_view section, std::string_view name,
                          std::optional<std::string> value) {
  // Writing the value already held, or removing a name that is absent, records nothing, so sync
  // can skip writing altogether.
  if (value == document_.value(section, name)) return;
  if (value)
    document_.set(section, name, *value);
  else
    document_.remove(section, name);
  // Kept in call order: when one name changes twice, the later change is replayed last and wins.
  pending_.emplace_back(Key{section, name}, std::move(value));
}

void SettingsFile::writeText(std::string_view section, std::string_view name,
                             std::string_view text) {
  std::string line;
  // CR and LF are dropped, not replaced: "a\r\nb" is stored as "ab".
  for (const char c : text)
    if (c != '\n' && c != '\r') line += c;
  change(section, name, std::move(line));
}

void SettingsFile::writeInteger(std::string_view section, std::string_view name, int value) {
  change(section, name, std::to_string(value));
}

void SettingsFile::writeBool(std::string_view section, std::string_view name, bool value) {
  change(section, name, value ? "1" : "0");
}

void SettingsFile::remove(std::string_view section, std::string_view name) {
  change(section, name, std::nullopt);
}

int SettingsFile::sync() {
  if (pending_.empty()) return 0;
  IniDocument current = readDocument(path_);
  for (const auto& [key, value] : pending_) {
    if (value)
      current.set(key.first, key.second, *value);
    else
      current.remove(key.first, key.second);
  }
  std::error_code ec;
  if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
  // On any failure pending_ is kept, so the next sync tries the same changes again.
  if (ec) return ec.value();
  if (const int error = saveTextFile(current.text(), path_.string()); error != 0) return error;
  pending_.clear();
  document_ = std::move(current);
  return 0;
}

}  // namespace korvane::settings
