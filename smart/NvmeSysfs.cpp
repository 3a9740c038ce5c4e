#include "NvmeSysfs.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <vector>

#include "Hwmon.h"
#include "NvmeControllers.h"
#include "TextFile.h"

namespace korvane::smart {

namespace fs = std::filesystem;

namespace {

template <typename T>
std::optional<T> readNumber(const fs::path& file) {
  const auto line = readFirstLine(file);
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

// The controller's hwmon device, named "nvme": under the controller itself on current kernels,
// under its PCI device on older ones. The lowest-numbered one that has the file answers.
std::optional<std::int64_t> hwmonValue(const fs::path& controller, const char* file) {
  for (const fs::path& folder :
       hwmonFolders({controller, controller / "device", controller / "device" / "hwmon"}, "nvme"))
    if (const auto milli = readMilliCelsius(folder / file)) return milli;
  return std::nullopt;
}

}  // namespace

std::optional<NvmeKernelView> readNvmeKernelView(const fs::path& sysRoot,
                                                 const std::string& controller) {
  if (!parseControllerName(controller)) return std::nullopt;
  const fs::path folder = sysRoot / "class" / "nvme" / controller;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  NvmeKernelView view;
  view.model = trimmed(readFirstLine(folder / "model"));
  view.serial = trimmed(readFirstLine(folder / "serial"));
  view.firmware = trimmed(readFirstLine(folder / "firmware_rev"));
  view.capacityBytes = namespaceCapacity(folder);
  view.temperatureMilliCelsius = hwmonValue(folder, "temp1_input");
  return view;
}

std::optional<std::int64_t> readNvmeTemperatureMax(const fs::path& sysRoot,
                                                   const std::string& controller) {
  if (!parseControllerName(controller)) return std::nullopt;
  return hwmonValue(sysRoot / "class" / "nvme" / controller, "temp1_max");
}

}  // namespace korvane::smart
