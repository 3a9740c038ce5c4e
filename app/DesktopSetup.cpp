#include "DesktopSetup.h"

#include <QApplication>
#include <QLocale>

#include "AutoStart.h"
#include "Format.h"
#include "Settings.h"

namespace korvane {

void setUpApplication() {
  QApplication::setApplicationName(QStringLiteral("Korvane"));
  QApplication::setOrganizationName(QStringLiteral("Quibrant"));
  QApplication::setQuitOnLastWindowClosed(false);
  setDecimalSeparator(QLocale::system().decimalPoint().toStdString());
}

Services desktopServices(smart::SmartDriver& driver, volumes::VolumeSystem& volumes,
                         PowerService& power, SoundService& sound, platform::TrayPresence& tray,
                         const std::filesystem::path& executable) {
  Services services;
  services.driver = &driver;
  services.volumes = &volumes;
  services.power = &power;
  services.sound = &sound;
  services.tray = &tray;
  services.settingsPath = platform::defaultSettingsPath();
  services.autostartDir = platform::defaultAutostartDir();
  services.executablePath = QString::fromStdString(executable.string());
  services.soundFile =
      QString::fromStdString((executable.parent_path() / kWarningSoundName).string());
  return services;
}

}  // namespace korvane
