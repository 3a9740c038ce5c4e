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

namespace korvane::settings {

// $XDG_CONFIG_HOME/Quibrant/Korvane.conf, with ~/.config for an unset or relative
// XDG_CONFIG_HOME; nothing when neither gives a place.
std::optional<std::filesystem::path> defaultSettingsPath(const EnvironmentLookup& environment);

class SettingsFile {
 public:
  // Reads the file; a missing or unreadable file reads as empty, and the first sync() creates it
  // (and its folders).
  explicit SettingsFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  std::optional<std::string> value(std::string_view section, std::string_view name) const {
    return document_.value(section, name);
  }
  // A missing value, or one that is not a decimal number fitting an int, gives defaultValue.
  int readInteger(std::string_view section, std::string_view name, int defaultValue) const;
  // Read as an integer: any non-zero number is true.
  bool readBool(std::string_view section, std::string_view name, bool defaultValue) const;
  std::vector<std::string> names(std::string_view section) const {
    return document_.names(section);
  }
  // A setting of [Main] as its definition says: the value when missing or not a number, a number
  // kept within its bounds, a choice among its own.
  int read(const NumberSetting& setting) const {
    return setting.bounded(readInteger(setting.section, setting.name, setting.missing));
  }
  int read(const ChoiceSetting& setting) const {
    return setting.chosen(readInteger(kMainSection, setting.name, setting.missing));
  }
  bool read(const SwitchSetting& setting) const {
    return readBool(kMainSection, setting.name, setting.missing);
  }
  void write(const NumberSetting& setting, int value) {
    writeInteger(setting.section, setting.name, value);
  }
  std::string read(const TextSetting& setting) const {
    return value(setting.section, setting.name).value_or(std::string());
  }
  // Line breaks would end the line: they are left out.
  void write(const TextSetting& setting, std::string_view text);
  void write(const ChoiceSetting& setting, int value) {
    writeInteger(kMainSection, setting.name, value);
  }
  void write(const SwitchSetting& setting, bool value) {
    writeBool(kMainSection, setting.name, value);
  }

  // Stored as a decimal string.
  void writeInteger(std::string_view section, std::string_view name, int value);
  // Stored as "0" or "1".
  void writeBool(std::string_view section, std::string_view name, bool value);
  void remove(std::string_view section, std::string_view name);

  // Writes what was changed since the file was read into the file as it is now, so values
  // another program wrote meanwhile keep theirs; then reads the result back. Nothing is written
  // when nothing changed. Returns 0 or the system's error number (the file stays as it was).
  int sync();

 private:
  using Key = std::pair<std::string, std::string>;  // section, name
  void change(std::string_view section, std::string_view name, std::optional<std::string> value);

  std::filesystem::path path_;
  IniDocument document_;
  std::vector<std::pair<Key, std::optional<std::string>>> pending_;  // in order; nothing: removed
};

}  // namespace korvane::settings
