#include "DesktopSetup.h"

#include <unistd.h>

#include <QApplication>
#include <QLocale>

#include "AutoStart.h"
#include "Format.h"
#include "HistoryRecorder.h"
#include "Launch.h"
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
                         const std::filesystem::path& runningExecutable) {
  const std::filesystem::path executable = cli::withoutDeletedMark(runningExecutable);
  Services services;
  services.driver = &driver;
  services.volumes = &volumes;
  services.power = &power;
  services.sound = &sound;
  services.tray = &tray;
  services.settingsPath = platform::defaultSettingsPath();
  services.autostartDir = platform::defaultAutostartDir();
  // The autostart entry starts the `korvane` command beside the desktop program, as the menu
  // entry does; a desktop program with no command beside it starts itself.
  const std::filesystem::path front = executable.parent_path() / cli::kFrontName;
  std::error_code ec;
  const bool hasFront =
      std::filesystem::is_regular_file(front, ec) && ::access(front.c_str(), X_OK) == 0;
  services.executablePath = QString::fromStdString((hasFront ? front : executable).string());
  services.soundFile =
      QString::fromStdString((executable.parent_path() / kWarningSoundName).string());
  return services;
}

std::unique_ptr<history::HistoryRecorder> desktopHistory(const EnvironmentLookup& environment) {
  const auto path = history::defaultHistoryPath(environment);
  if (!path) return nullptr;
  return std::make_unique<history::HistoryRecorder>(*path);
}

}  // namespace korvane
