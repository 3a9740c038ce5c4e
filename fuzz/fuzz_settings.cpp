// The settings file as anyone with access to the user's folder might leave it: the input is
// written as the INI file and the six options are read through the settings store, each with
// the default the program gives it.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "DriveLimits.h"
#include "Settings.h"

namespace {

std::filesystem::path folder;

void removeFolder() {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / "korvane-fuzz-settings-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) abort();
  folder = tmpl;
  atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One file name throughout; each input gets its own modification time, so the settings layer,
  // which keeps what it read by name and checks size and time, reads every input afresh.
  static long serial = 0;
  const std::filesystem::path file = folder / "Korvane.conf";
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  if (std::fflush(f) != 0) abort();
  const timespec stamp[2] = {{++serial, 0}, {serial, 0}};
  if (futimens(fileno(f), stamp) != 0) abort();
  std::fclose(f);

  korvane::platform::SettingsStore store(QString::fromStdString(file.string()));
  using namespace korvane::settings;
  const SettingsFile& options = store.file();
  // Every setting as its definition says: numbers within their bounds, choices among their own.
  const int refreshMinutes = options.read(kRefreshMinutes);
  if (refreshMinutes < kRefreshMinutes.lowest || refreshMinutes > kRefreshMinutes.highest)
    __builtin_trap();
  const int criticalTemperature = options.read(kCriticalTemperature);
  if (criticalTemperature < kCriticalTemperature.lowest ||
      criticalTemperature > kCriticalTemperature.highest)
    __builtin_trap();
  const int criticalAction = options.read(kCriticalAction);
  if (criticalAction < 0 || criticalAction >= kCriticalAction.count) __builtin_trap();
  // A flag reads as its number being non-zero.
  const bool showBalloon = options.read(kShowBalloon);
  if (showBalloon !=
      (store.readInteger(QStringLiteral("Main"), QStringLiteral("ShowWarn"), 1) != 0))
    __builtin_trap();
  (void)options.read(kPlaySound);
  (void)options.read(kRunAtStartup);
  (void)readLimitSettings(options);
  // A name read as a drive's is the very name the program writes for that drive.
  for (const std::string& name : options.names(kDriveLimits.section))
    if (const auto identity = parseDriveKey(name); identity && driveKey(*identity) != name)
      __builtin_trap();
  return 0;
}
