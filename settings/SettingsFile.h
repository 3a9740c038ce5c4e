// The options file, without a toolkit: read at once, changed in memory, written back on sync().
// The desktop program keeps its options in it and the command line reads the same file.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Environment.h"
#include "IniDocument.h"
#include "OptionTable.h"
#include "SettingsStorage.h"

namespace korvane::settings {

// $XDG_CONFIG_HOME/Quibrant/Korvane.conf, with ~/.config for an unset or relative
// XDG_CONFIG_HOME; nothing when neither gives a place.
std::optional<std::filesystem::path> defaultSettingsPath(const EnvironmentLookup& environment);

class SettingsFile : public SettingsStorage {
 public:
  // Reads the file; a missing or unreadable file reads as empty, and the first sync() creates it
  // (and its folders).
  explicit SettingsFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  std::optional<std::string> value(std::string_view section,
                                   std::string_view name) const override {
    return document_.value(section, name);
  }
  std::vector<std::string> names(std::string_view section) const override {
    return document_.names(section);
  }
  // Stored as a decimal string.
  void writeInteger(std::string_view section, std::string_view name, int value) override;
  // Stored as "0" or "1".
  void writeBool(std::string_view section, std::string_view name, bool value) override;
  // Line breaks would end the line: they are left out.
  void writeText(std::string_view section, std::string_view name,
                 std::string_view text) override;
  void remove(std::string_view section, std::string_view name) override;

  // Writes what was changed since the file was read into the file as it is now, so values
  // another program wrote meanwhile keep theirs; then reads the result back. Nothing is written
  // when nothing changed. Returns 0 or the system's error number (the file stays as it was).
  int sync() override;

 private:
  using Key = std::pair<std::string, std::string>;  // section, name
  void change(std::string_view section, std::string_view name, std::optional<std::string> value);

  std::filesystem::path path_;
  IniDocument document_;
  std::vector<std::pair<Key, std::optional<std::string>>> pending_;  // in order; nothing: removed
};

}  // namespace korvane::settings
