#include "DriverChoice.h"

#include <cstdlib>

#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "WindowsDriver.h"
#include "WindowsNvmeDriver.h"

namespace korvane::smart {

std::optional<std::filesystem::path> emulatedDrivesFolder() {
  const wchar_t* emulated = ::_wgetenv(L"KORVANE_DRIVES");
  if (emulated && *emulated) return std::filesystem::path(emulated);
  return std::nullopt;
}

std::unique_ptr<SmartDriver> makeSmartDriver(const std::optional<std::filesystem::path>& folder) {
  if (folder) return std::make_unique<EmulatedDriver>(*folder);
  return std::make_unique<WindowsDriver>();
}

std::unique_ptr<NvmeDriver> makeNvmeDriver(const std::optional<std::filesystem::path>& folder) {
  if (folder) return std::make_unique<EmulatedNvmeDriver>(*folder);
  return std::make_unique<WindowsNvmeDriver>();
}

}  // namespace korvane::smart
