#include "DesktopSetup.h"

#include <unistd.h>

#include <QApplication>
#include <QLocale>

#include "AutoStart.h"
#include "Format.h"
#include "HistoryRecorder.h"
#include "Launch.h"
#include "Settings.h"
#include "TextFile.h"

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

std::filesystem::path desktopNoticesPath(const EnvironmentLookup& environment) {
  const auto history = history::defaultHistoryPath(environment);
  return history ? history->parent_path() / "notices.json" : std::filesystem::path();
}

std::string virtualMachineName(const std::filesystem::path& sysRoot) {
  const std::filesystem::path dmi = sysRoot / "class/dmi/id";
  const std::string vendor = readFirstLine(dmi / "sys_vendor").value_or("");
  const std::string product = readFirstLine(dmi / "product_name").value_or("");
  const auto has = [](const std::string& text, std::string_view word) {
    return text.find(word) != std::string::npos;
  };
  if (has(vendor, "QEMU") || has(product, "KVM") || has(product, "QEMU")) return "QEMU";
  if (has(vendor, "VMware")) return "VMware";
  if (has(vendor, "innotek") || has(product, "VirtualBox")) return "VirtualBox";
  if (has(vendor, "Microsoft") && has(product, "Virtual Machine")) return "Hyper-V";
  if (has(vendor, "Xen")) return "Xen";
  if (has(vendor, "Parallels")) return "Parallels";
  return {};
}

}  // namespace korvane
