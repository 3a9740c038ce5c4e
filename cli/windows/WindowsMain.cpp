// korvane.exe: the command-line modes on Windows, with the system's SMART driver (or the emulated
// drives of KORVANE_DRIVES) and its drive letters. There is no desktop program on Windows: without
// arguments the usage is shown.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "WideText.h"
#include "WindowsDriver.h"
#include "WindowsNvmeDriver.h"
#include "WindowsVolumeSystem.h"

namespace {

using namespace korvane;

// The folder of emulated drives KORVANE_DRIVES names, or nothing when it is unset or empty.
std::optional<std::filesystem::path> emulatedFolder() {
  const wchar_t* emulated = ::_wgetenv(L"KORVANE_DRIVES");
  if (emulated && *emulated) return std::filesystem::path(emulated);
  return std::nullopt;
}

// The emulated ATA drives, otherwise the machine's.
std::unique_ptr<smart::SmartDriver> makeDriver(const std::optional<std::filesystem::path>& folder) {
  if (folder) return std::make_unique<smart::EmulatedDriver>(*folder);
  return std::make_unique<smart::WindowsDriver>();
}

// The emulated NVMe drives, otherwise the machine's.
std::unique_ptr<smart::NvmeDriver> makeNvmeDriver(
    const std::optional<std::filesystem::path>& folder) {
  if (folder) return std::make_unique<smart::EmulatedNvmeDriver>(*folder);
  return std::make_unique<smart::WindowsNvmeDriver>();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Standard output carries the report's and the JSON's bytes unchanged: no LF becomes CR LF.
  ::_setmode(::_fileno(stdout), _O_BINARY);

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(toUtf8(argv[i]));
  const auto folder = emulatedFolder();
  const auto driver = makeDriver(folder);
  const auto nvme = makeNvmeDriver(folder);
  const auto volumeSystem = volumes::makeWindowsVolumeSystem();
  const auto status =
      cli::runCommandLine(arguments, *driver, nvme.get(), volumeSystem.get(), std::cout, std::cerr);
  if (status) return *status;
  std::cerr << "korvane: the desktop program is not part of the Windows build\n"
            << cli::usageText();
  return 2;
}
