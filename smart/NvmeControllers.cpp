#include "NvmeControllers.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "TextFile.h"

namespace korvane::smart {

namespace fs = std::filesystem;

namespace {

template <typename T>
bool parseNumber(std::string_view text, T& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::optional<unsigned> parseControllerName(std::string_view name) {
  if (!name.starts_with("nvme")) return std::nullopt;
  name.remove_prefix(4);
  if (name.size() > 1 && name.front() == '0') return std::nullopt;
  unsigned number = 0;
  if (!parseNumber(name, number)) return std::nullopt;
  return number;
}

std::optional<dev_t> parseDevNumber(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned major = 0, minor = 0;
  if (!parseNumber(text.substr(0, colon), major) || !parseNumber(text.substr(colon + 1), minor))
    return std::nullopt;
  return makedev(major, minor);
}

std::vector<NvmeControllerEntry> listNvmeControllers(const fs::path& sysRoot) {
  std::vector<NvmeControllerEntry> controllers;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysRoot / "class" / "nvme", ec)) {
    NvmeControllerEntry c;
    c.name = entry.path().filename().string();
    const auto number = parseControllerName(c.name);
    if (!number) continue;
    c.number = *number;
    c.sysfs = entry.path();
    if (readFirstLine(c.sysfs / "transport") != "pcie") continue;
    const auto line = readFirstLine(c.sysfs / "dev");
    const auto dev = line ? parseDevNumber(*line) : std::nullopt;
    if (!dev) continue;
    c.dev = *dev;
    controllers.push_back(std::move(c));
  }
  std::sort(controllers.begin(), controllers.end(),
            [](const NvmeControllerEntry& a, const NvmeControllerEntry& b) {
              return a.number < b.number;
            });
  return controllers;
}

}  // namespace korvane::smart
