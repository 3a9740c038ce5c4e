#include "Settings.h"

#include <QDir>
#include <QVariant>
#include <limits>

namespace korvane::platform {

QString configHome() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  return QDir::homePath() + QStringLiteral("/.config");
}

QString defaultSettingsPath() {
  return configHome() + QStringLiteral("/Quibrant/Korvane.conf");
}

namespace {

// A decimal integer: optional sign, digits only, surrounding blanks ignored, within the range of
// int. Anything else is rejected.
bool parseDecimal(const QString& text, int& value) {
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

QString key(const QString& section, const QString& name) {
  return section + QLatin1Char('/') + name;
}

// The settings file is a plain INI file of text values. Qt's own INI reader also turns
// "@Variant(...)", "@ByteArray(...)" and similar values back into typed objects, which lets a
// damaged or hostile file make the program build arbitrary types (some abort the process). This
// reader takes every value as the text it is.
bool readPlainIni(QIODevice& device, QSettings::SettingsMap& map) {
  QString group;
  const QStringList lines = QString::fromUtf8(device.readAll()).split(QLatin1Char('\n'));
  for (QString line : lines) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      group = line.mid(1, line.size() - 2).trimmed();
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0) continue;
    const QString name = line.left(equals).trimmed();
    QString value = line.mid(equals + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
      value = value.mid(1, value.size() - 2);
    map.insert(group.isEmpty() || group == QLatin1String("General") ? name : key(group, name),
               value);
  }
  return true;
}

bool writePlainIni(QIODevice& device, const QSettings::SettingsMap& map) {
  QMap<QString, QStringList> groups;  // group -> "name=value" lines
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    const qsizetype slash = it.key().indexOf(u'/');
    const QString group = slash < 0 ? QStringLiteral("General") : it.key().left(slash);
    QString value = it.value().toString();
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    groups[group] << it.key().mid(slash + 1) + QLatin1Char('=') + value;
  }
  QByteArray text;
  for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
    if (!text.isEmpty()) text += '\n';
    text += '[' + it.key().toUtf8() + "]\n";
    for (const QString& line : it.value()) text += line.toUtf8() + '\n';
  }
  return device.write(text) == text.size();
}

QSettings::Format plainIniFormat() {
  static const QSettings::Format settingsFormat =
      QSettings::registerFormat(QStringLiteral("conf"), readPlainIni, writePlainIni);
  return settingsFormat;
}

}  // namespace

SettingsStore::SettingsStore(const QString& filePath) : settings_(filePath, plainIniFormat()) {}

int SettingsStore::readInteger(const QString& section, const QString& name,
                               int defaultValue) const {
  const QVariant stored = settings_.value(key(section, name));
  // Values come back as the text in the file.
  if (stored.typeId() != QMetaType::QString) return defaultValue;
  int value = 0;
  return parseDecimal(stored.toString(), value) ? value : defaultValue;
}

bool SettingsStore::readBool(const QString& section, const QString& name, bool defaultValue) const {
  return readInteger(section, name, defaultValue ? 1 : 0) != 0;
}

void SettingsStore::writeInteger(const QString& section, const QString& name, int value) {
  settings_.setValue(key(section, name), QString::number(value));
}

void SettingsStore::writeBool(const QString& section, const QString& name, bool value) {
  settings_.setValue(key(section, name), value ? QStringLiteral("1") : QStringLiteral("0"));
}

void SettingsStore::sync() {
  settings_.sync();
}

}  // namespace korvane::platform
