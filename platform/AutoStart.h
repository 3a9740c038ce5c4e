// Starting with the desktop session: an XDG autostart entry for the running executable.
#pragma once

#include <QString>

#include "Options.h"

namespace korvane::platform {

// configHome()/autostart
QString defaultAutostartDir();

// The Exec value that starts exactly the program at `path` with no arguments: the path quoted
// and escaped as the Desktop Entry format requires, then escaped as a string value, ready to be
// written after "Exec=". Empty when the path cannot be written in an entry (it is empty, or it
// holds control characters other than tab, newline and carriage return).
QString desktopExecValue(const QString& path);

class AutoStart : public desktop::AutoStartEntry {
 public:
  AutoStart(QString autostartDir, QString executablePath);

  // Writes (or rewrites) korvane.desktop in the autostart folder, creating the folder when
  // needed. False when the folder or the executable path is not absolute or cannot be written in an
  // entry, when no executable file is at that path, or on any file-system error.
  bool write() override;
  // Deletes the entry. A missing entry is not an error; any other failure, or a folder that is
  // not absolute, gives false.
  bool remove() override;

  QString entryPath() const;

 private:
  QString dir_;
  QString executable_;
};

}  // namespace korvane::platform
