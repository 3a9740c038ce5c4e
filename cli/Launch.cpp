#include "Launch.h"

#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string_view>

#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "LinuxDriver.h"
#include "LinuxNvmeDriver.h"

namespace korvane::cli {

std::filesystem::path withoutDeletedMark(const std::filesystem::path& path) {
  constexpr std::string_view kMark = " (deleted)";
  const std::string& text = path.native();
  if (!text.ends_with(kMark)) return path;
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
    return path;
  return std::filesystem::path(text.substr(0, text.size() - kMark.size()));
}

std::filesystem::path runningExecutable() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : withoutDeletedMark(exe);
}

std::filesystem::path executableFolder() {
  return runningExecutable().parent_path();
}

std::unique_ptr<smart::SmartDriver> makeDriver(const char* emulatedFolder) {
  if (emulatedFolder && *emulatedFolder)
    return std::make_unique<smart::EmulatedDriver>(emulatedFolder);
  return std::make_unique<smart::LinuxDriver>(smart::defaultHelperPath());
}

std::unique_ptr<smart::NvmeDriver> makeNvmeDriver(const char* emulatedFolder) {
  if (emulatedFolder && *emulatedFolder)
    return std::make_unique<smart::EmulatedNvmeDriver>(emulatedFolder);
  return std::make_unique<smart::LinuxNvmeDriver>(smart::defaultHelperPath());
}

int startDesktop(char* const argv[], std::ostream& err) {
  const std::filesystem::path folder = executableFolder();
  if (folder.empty()) {
    err << "korvane: cannot find the folder of the running program\n";
    return kStartFailed;
  }
  const std::filesystem::path desktop = folder / kDesktopName;
  ::execv(desktop.c_str(), argv);
  const int error = errno;
  err << "korvane: " << desktop.string() << ": " << smart::systemErrorMessage(error) << '\n';
  return kStartFailed;
}

}  // namespace korvane::cli
