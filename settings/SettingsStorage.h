// Where the options are kept, by section and name: the options file on Linux (SettingsFile), the
// current user's registry on Windows. Every setting is read and written here as its definition
// (OptionTable.h) says, whatever keeps it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OptionTable.h"

namespace korvane::settings {

class SettingsStorage {
 public:
  virtual ~SettingsStorage() = default;

  // The value as text (a number as its decimal digits); nothing when it is not kept.
  virtual std::optional<std::string> value(std::string_view section,
                                           std::string_view name) const = 0;
  // The names kept in `section`, in the order they are kept.
  virtual std::vector<std::string> names(std::string_view section) const = 0;
  // Stored as a number.
  virtual void writeInteger(std::string_view section, std::string_view name, int value) = 0;
  // Stored as the number 0 or 1.
  virtual void writeBool(std::string_view section, std::string_view name, bool value) = 0;
  // Stored as text, line breaks left out.
  virtual void writeText(std::string_view section, std::string_view name,
                         std::string_view text) = 0;
  virtual void remove(std::string_view section, std::string_view name) = 0;
  // Makes what was changed last: 0 or the system's error number.
  virtual int sync() = 0;

  // A missing value, or one that is not a decimal number fitting an int, gives defaultValue.
  int readInteger(std::string_view section, std::string_view name, int defaultValue) const;
  // Read as an integer: any non-zero number is true.
  bool readBool(std::string_view section, std::string_view name, bool defaultValue) const;

  // A setting as its definition says: the value when missing or not a number, a number kept
  // within its bounds, a choice among its own.
  int read(const NumberSetting& setting) const {
    return setting.bounded(readInteger(setting.section, setting.name, setting.missing));
  }
  int read(const ChoiceSetting& setting) const {
    return setting.chosen(readInteger(kMainSection, setting.name, setting.missing));
  }
  bool read(const SwitchSetting& setting) const {
    return readBool(kMainSection, setting.name, setting.missing);
  }
  std::string read(const TextSetting& setting) const {
    return value(setting.section, setting.name).value_or(std::string());
  }
  void write(const NumberSetting& setting, int value) {
    writeInteger(setting.section, setting.name, value);
  }
  void write(const TextSetting& setting, std::string_view text) {
    writeText(setting.section, setting.name, text);
  }
  void write(const ChoiceSetting& setting, int value) {
    writeInteger(kMainSection, setting.name, value);
  }
  void write(const SwitchSetting& setting, bool value) {
    writeBool(kMainSection, setting.name, value);
  }
};

}  // namespace korvane::settings
