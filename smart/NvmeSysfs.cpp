#include "NvmeSysfs.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <vector>

#include "NvmeControllers.h"

namespace korvane::smart {

namespace fs = std::filesystem;

namespace {

template <typename T>
std::optional<T> readNumber(const fs::path& file) {
  const auto line = readSysfsLine(file);
  if (!line || line->empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(line->data(), line->data() + line->size(), value);
  if (ec != std::errc{} || end != line->data() + line->size()) return std::nullopt;
  return value;
}

std::string trimmed(std::optional<std::string> text) {
  if (!text) return {};
  std::size_t b = 0;
  while (b < text->size() && static_cast<unsigned char>((*text)[b]) <= ' ') ++b;
  return text->substr(b);
}

// "nvme<X>n1" or "nvme<X>c<Y>n1": namespace 1 of this controller as a block device.
int namespaceOneKind(std::string_view name) {
  if (!name.starts_with("nvme") || !name.ends_with("n1")) return 0;
  name.remove_prefix(4);
  name.remove_suffix(2);
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (digits(name)) return 1;
  const std::size_t c = name.find('c');
  if (c != std::string_view::npos && digits(name.substr(0, c)) && digits(name.substr(c + 1)))
    return 2;
  return 0;
}

std::optional<std::uint64_t> namespaceCapacity(const fs::path& controller) {
  std::optional<std::uint64_t> direct, path;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(controller, ec)) {
    const int kind = namespaceOneKind(entry.path().filename().string());
    if (kind == 0) continue;
    const auto sectors = readNumber<std::uint64_t>(entry.path() / "size");
    if (!sectors || *sectors > std::numeric_limits<std::uint64_t>::max() / 512) continue;
    (kind == 1 ? direct : path) = *sectors * 512;
  }
  return direct ? direct : path;
}

// The hwmon device sits under the controller itself on current kernels and under its PCI
// device on older ones; either way it is named "nvme".
std::optional<std::int64_t> hwmonTemperature(const fs::path& controller) {
  std::vector<fs::path> folders;
  for (const fs::path& parent :
       {controller, controller / "device", controller / "device" / "hwmon"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 5 && name.starts_with("hwmon") &&
          name.find_first_not_of("0123456789", 5) == std::string::npos)
        folders.push_back(entry.path());
    }
  }
  std::optional<std::pair<unsigned long, std::int64_t>> best;
  for (const fs::path& folder : folders) {
    if (readSysfsLine(folder / "name") != "nvme") continue;
    const auto milli = readNumber<std::int64_t>(folder / "temp1_input");
    if (!milli) continue;
    const std::string digits = folder.filename().string().substr(5);
    unsigned long number = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc{})
      continue;
    if (!best || number < best->first) best = std::make_pair(number, *milli);
  }
  if (!best) return std::nullopt;
  return best->second;
}

}  // namespace

std::optional<NvmeKernelView> readNvmeKernelView(const fs::path& sysRoot,
                                                 const std::string& controller) {
  if (!parseControllerName(controller)) return std::nullopt;
  const fs::path folder = sysRoot / "class" / "nvme" / controller;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  NvmeKernelView view;
  view.model = trimmed(readSysfsLine(folder / "model"));
  view.serial = trimmed(readSysfsLine(folder / "serial"));
  view.firmware = trimmed(readSysfsLine(folder / "firmware_rev"));
  view.capacityBytes = namespaceCapacity(folder);
  view.temperatureMilliCelsius = hwmonTemperature(folder);
  return view;
}

}  // namespace korvane::smart
