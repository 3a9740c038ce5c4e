#include "Settings.h"

#include <QDir>
#include <QVariant>
#include <limits>

namespace korvane::platform {

QString ConfigHome() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  return QDir::homePath() + QStringLiteral("/.config");
}

QString DefaultSettingsPath() {
  return ConfigHome() + QStringLiteral("/Quibrant/Korvane.conf");
}

namespace {

// A decimal integer: optional sign, digits only, surrounding blanks ignored, within the range of
// int. Anything else is rejected.
bool ParseDecimal(const QString& text, int& value) {
  const QString t = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  if (i == t.size()) return false;
  // The magnitude may reach one past the largest int, which only a minus sign allows.
  long long magnitude = 0;
  constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    if (c < u'0' || c > u'9') return false;
    magnitude = magnitude * 10 + (c - u'0');
    if (magnitude > kLimit) return false;
  }
  if (!negative && magnitude == kLimit) return false;
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

QString Key(const QString& section, const QString& name) {
  return section + QLatin1Char('/') + name;
}

}  // namespace

SettingsStore::SettingsStore(const QString& filePath) : settings_(filePath, QSettings::IniFormat) {}

int SettingsStore::ReadInteger(const QString& section, const QString& name,
                               int defaultValue) const {
  const QVariant stored = settings_.value(Key(section, name));
  // Plain INI values come back as strings; lists ("1, 2") and typed values do not count.
  if (stored.typeId() != QMetaType::QString) return defaultValue;
  int value = 0;
  return ParseDecimal(stored.toString(), value) ? value : defaultValue;
}

bool SettingsStore::ReadBool(const QString& section, const QString& name, bool defaultValue) const {
  return ReadInteger(section, name, defaultValue ? 1 : 0) != 0;
}

void SettingsStore::WriteInteger(const QString& section, const QString& name, int value) {
  settings_.setValue(Key(section, name), QString::number(value));
}

void SettingsStore::WriteBool(const QString& section, const QString& name, bool value) {
  settings_.setValue(Key(section, name), value ? QStringLiteral("1") : QStringLiteral("0"));
}

void SettingsStore::Sync() {
  settings_.sync();
}

}  // namespace korvane::platform
