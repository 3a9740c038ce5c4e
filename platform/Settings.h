// The settings store: an INI file read and written by section and name, every value a decimal
// string. It stands where the options live between runs.
#pragma once

#include <QSettings>
#include <QString>

namespace korvane::platform {

// $XDG_CONFIG_HOME, or ~/.config when that is unset, empty or not an absolute path.
QString configHome();
// configHome()/Quibrant/Korvane.conf
QString defaultSettingsPath();

class SettingsStore {
 public:
  // Opens the file; a missing file (and its folder) is created by the first write.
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

  QString filePath() const { return settings_.fileName(); }

 private:
  QSettings settings_;
};

}  // namespace korvane::platform
