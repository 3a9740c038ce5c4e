#include "Hwmon.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "TextFile.h"

namespace korvane::smart {

namespace fs = std::filesystem;

namespace {

// "hwmon<N>": N, else nothing.
std::optional<unsigned long> hwmonNumber(const std::string& name) {
  if (name.size() <= 5 || !name.starts_with("hwmon")) return std::nullopt;
  unsigned long number = 0;
  const auto [end, ec] = std::from_chars(name.data() + 5, name.data() + name.size(), number);
  if (ec != std::errc{} || end != name.data() + name.size()) return std::nullopt;
  return number;
}

// A kernel device name as sysfs lists it: letters, digits, '_' and '-', nothing that could lead
// elsewhere in the file system.
bool isPlainDeviceName(std::string_view name) {
  return !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

}  // namespace

std::optional<std::int64_t> readMilliCelsius(const fs::path& file) {
  const auto line = readFirstLine(file);
  if (!line || line->empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(line->data(), line->data() + line->size(), value);
  if (ec != std::errc{} || end != line->data() + line->size()) return std::nullopt;
  return value;
}

std::vector<fs::path> hwmonFolders(std::initializer_list<fs::path> parents, std::string_view name) {
  std::vector<std::pair<unsigned long, fs::path>> found;
  for (const fs::path& parent : parents) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
      const auto number = hwmonNumber(entry.path().filename().string());
      if (number && readFirstLine(entry.path() / "name") == name)
        found.emplace_back(*number, entry.path());
    }
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> folders;
  for (auto& entry : found) folders.push_back(std::move(entry.second));
  return folders;
}

DiskTemperatureLimits readDriveTempLimits(const fs::path& sysRoot, std::string_view disk) {
  DiskTemperatureLimits limits;
  if (!isPlainDeviceName(disk)) return limits;
  for (const fs::path& folder :
       hwmonFolders({sysRoot / "block" / fs::path(disk) / "device" / "hwmon"}, "drivetemp")) {
    limits.maxMilliCelsius = readMilliCelsius(folder / "temp1_max");
    limits.critMilliCelsius = readMilliCelsius(folder / "temp1_crit");
    break;
  }
  return limits;
}

}  // namespace korvane::smart
