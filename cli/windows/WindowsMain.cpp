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
#include <string>
#include <vector>

#include "CommandLine.h"
#include "EmulatedDriver.h"
#include "WindowsDriver.h"
#include "WindowsVolumeSystem.h"

namespace {

using namespace korvane;

// The emulated drives of KORVANE_DRIVES when it is set and not empty, otherwise the machine's.
std::unique_ptr<smart::SmartDriver> makeDriver() {
  const wchar_t* emulated = ::_wgetenv(L"KORVANE_DRIVES");
  if (emulated && *emulated)
    return std::make_unique<smart::EmulatedDriver>(std::filesystem::path(emulated));
  return std::make_unique<smart::WindowsDriver>();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Standard output carries the report's and the JSON's bytes unchanged: no LF becomes CR LF.
  ::_setmode(::_fileno(stdout), _O_BINARY);

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(volumes::utf8(argv[i]));
  const auto driver = makeDriver();
  const auto volumeSystem = volumes::makeWindowsVolumeSystem();
  const auto status =
      cli::runCommandLine(arguments, *driver, volumeSystem.get(), std::cout, std::cerr);
  if (status) return *status;
  std::cerr << "korvane: the desktop program is not part of the Windows build\n"
            << cli::usageText();
  return 2;
}
