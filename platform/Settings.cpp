#include "Settings.h"

#include <QDir>
#include <QFile>

namespace korvane::platform {

QString configHome() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  return QDir::homePath() + QStringLiteral("/.config");
}

QString defaultSettingsPath() {
  return configHome() + QStringLiteral("/Quibrant/Korvane.conf");
}

SettingsStore::SettingsStore(const QString& filePath)
    : file_(std::filesystem::path(QFile::encodeName(filePath).toStdString())) {}

int SettingsStore::readInteger(const QString& section, const QString& name,
                               int defaultValue) const {
  return file_.readInteger(section.toStdString(), name.toStdString(), defaultValue);
}

bool SettingsStore::readBool(const QString& section, const QString& name, bool defaultValue) const {
  return file_.readBool(section.toStdString(), name.toStdString(), defaultValue);
}

void SettingsStore::writeInteger(const QString& section, const QString& name, int value) {
  file_.writeInteger(section.toStdString(), name.toStdString(), value);
}

void SettingsStore::writeBool(const QString& section, const QString& name, bool value) {
  file_.writeBool(section.toStdString(), name.toStdString(), value);
}

void SettingsStore::sync() {
  file_.sync();
}

QString SettingsStore::filePath() const {
  return QFile::decodeName(QByteArray::fromStdString(file_.path().string()));
}

}  // namespace korvane::platform
