// The settings store: the options file (see settings/SettingsFile.h), by section and name, every
// value a decimal string. It stands where the options live between runs.
#pragma once

#include <QString>

#include "SettingsFile.h"

namespace korvane::platform {

// $XDG_CONFIG_HOME, or ~/.config when that is unset, empty or not an absolute path.
QString configHome();
// configHome()/Quibrant/Korvane.conf
QString defaultSettingsPath();

class SettingsStore {
 public:
  // Reads the file; a missing file (and its folder) is created by the first write.
  explicit SettingsStore(const QString& filePath);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // A missing value, or one that is not a decimal number fitting an int, gives defaultValue.
  int readInteger(const QString& section, const QString& name, int defaultValue) const;
  // Read as an integer: any non-zero number is true.
  bool readBool(const QString& section, const QString& name, bool defaultValue) const;
  // Stored as a decimal string.
  void writeInteger(const QString& section, const QString& name, int value);
  // Stored as "0" or "1".
  void writeBool(const QString& section, const QString& name, bool value);
  // Writes pending changes to the file. Errors are not reported.
  void sync();

  QString filePath() const;
  // The file itself, for what is kept in it beyond single values (the per-drive limits).
  settings::SettingsFile& file() { return file_; }
  const settings::SettingsFile& file() const { return file_; }

 private:
  settings::SettingsFile file_;
};

}  // namespace korvane::platform
