#include "AutoStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Settings.h"

namespace korvane::platform {

QString defaultAutostartDir() {
  return configHome() + QStringLiteral("/autostart");
}

QString desktopExecValue(const QString& path) {
  if (path.isEmpty()) return {};
  // First the Exec rules: the whole path as one double-quoted argument in which the double
  // quote, backtick, dollar sign and backslash are escaped by a backslash, and every percent
  // sign is doubled so that no field code is expanded.
  QString quoted = QStringLiteral("\"");
  for (const QChar c : path) {
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7f) return {};
    if (u == u'"' || u == u'`' || u == u'$' || u == u'\\') quoted += u'\\';
    if (u == u'%') quoted += u'%';
    quoted += c;
  }
  quoted += u'"';
  // Then the rules of every string value: backslash, tab, newline and carriage return escaped.
  QString value;
  for (const QChar c : quoted) {
    switch (c.unicode()) {
      case u'\\':
        value += QStringLiteral("\\\\");
        break;
      case u'\t':
        value += QStringLiteral("\\t");
        break;
      case u'\n':
        value += QStringLiteral("\\n");
        break;
      case u'\r':
        value += QStringLiteral("\\r");
        break;
      default:
        value += c;
    }
  }
  return value;
}

AutoStart::AutoStart(QString autostartDir, QString executablePath)
    : dir_(std::move(autostartDir)), executable_(std::move(executablePath)) {}

QString AutoStart::entryPath() const {
  return dir_ + QStringLiteral("/korvane.desktop");
}

bool AutoStart::write() {
  if (!QDir::isAbsolutePath(dir_) || !QDir::isAbsolutePath(executable_)) return false;
  // An entry for a program that is not there (an upgrade removed it, or a path the kernel marked
  // deleted) would start nothing at every log-in.
  const QFileInfo program(executable_);
  if (!program.isFile() || !program.isExecutable()) return false;
  const QString exec = desktopExecValue(executable_);
  if (exec.isEmpty()) return false;
  if (!QDir().mkpath(dir_)) return false;

  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Korvane\n"
                            "Comment=Disk health and temperature monitor\n"
                            "Exec=") +
                        exec +
                        // Started with the session, the program waits in the notification area.
                        QStringLiteral(" --tray\nTerminal=false\n");
  // Written beside the old entry and renamed over it, so a failure leaves the old one whole.
  QSaveFile file(entryPath());
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = entry.toUtf8();
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool AutoStart::remove() {
  if (!QDir::isAbsolutePath(dir_)) return false;
  std::error_code error;
  // Removes a link itself, never what it points to; a missing entry is no error.
  std::filesystem::remove(std::filesystem::path(QFile::encodeName(entryPath()).toStdString()),
                          error);
  return !error;
}

}  // namespace korvane::platform
