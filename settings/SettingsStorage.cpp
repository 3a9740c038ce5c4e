/*
 * Reads integers and switches from the text a backend keeps, using parseDecimal.
 */
#include "SettingsStorage.h"

#include "IniDocument.h"

namespace korvane::settings {

int SettingsStorage::readInteger(std::string_view section, std::string_view name,
                                 int defaultValue) const {
  const auto text = value(section, name);
  if (!text) return defaultValue;
  return parseDecimal(*text).value_or(defaultValue);
}

bool SettingsStorage::readBool(std::string_view section, std::string_view name,
                               bool defaultValue) const {
  // "2" and "-1" both read as true; a missing or unparsable value gives defaultValue back through
  // 1 or 0.
  return readInteger(section, name, defaultValue ? 1 : 0) != 0;
}

}  // namespace korvane::settings
