// korvane.exe: the command-line modes on Windows, with the system's SMART driver (or the emulated
// drives of KORVANE_DRIVES) and its drive letters. The desktop program is korvane-desktop.exe
// beside it: without arguments this one shows the usage.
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
#include "DriverChoice.h"
#include "WideText.h"
#include "WindowsVolumeSystem.h"

using namespace korvane;

int wmain(int argc, wchar_t** argv) {
  // Standard output carries the report's and the JSON's bytes unchanged: no LF becomes CR LF.
  ::_setmode(::_fileno(stdout), _O_BINARY);

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(toUtf8(argv[i]));
  const auto folder = smart::emulatedDrivesFolder();
  const auto driver = smart::makeSmartDriver(folder);
  const auto nvme = smart::makeNvmeDriver(folder);
  const auto volumeSystem = volumes::makeWindowsVolumeSystem();
  const auto status =
      cli::runCommandLine(arguments, *driver, nvme.get(), volumeSystem.get(), std::cout, std::cerr);
  if (status) return *status;
  std::cerr << "korvane: the desktop program is not part of the Windows build\n"
            << cli::usageText();
  return 2;
}
