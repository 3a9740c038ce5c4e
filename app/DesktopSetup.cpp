#include "DesktopSetup.h"

#include <QApplication>
#include <QLocale>

#include "AutoStart.h"
#include "Format.h"
#include "Settings.h"

namespace korvane {

void SetUpApplication() {
  QApplication::setApplicationName(QStringLiteral("Korvane"));
  QApplication::setOrganizationName(QStringLiteral("Quibrant"));
  QApplication::setQuitOnLastWindowClosed(false);
  SetDecimalSeparator(QLocale::system().decimalPoint().toStdString());
}

Services DesktopServices(smart::SmartDriver& driver, volumes::VolumeSystem& volumes,
                         PowerService& power, SoundService& sound, platform::TrayPresence& tray,
                         const std::filesystem::path& executable) {
  Services services;
  services.driver = &driver;
  services.volumes = &volumes;
  services.power = &power;
  services.sound = &sound;
  services.tray = &tray;
  services.settingsPath = platform::DefaultSettingsPath();
  services.autostartDir = platform::DefaultAutostartDir();
  services.executablePath = QString::fromStdString(executable.string());
  services.soundFile =
      QString::fromStdString((executable.parent_path() / kWarningSoundName).string());
  return services;
}

}  // namespace korvane
