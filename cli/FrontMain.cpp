// The `korvane` command: answers --report, --json, --prometheus, --help and --version itself, with
// the core libraries only, and hands every other start to the desktop program beside it.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DrivesUtils.h"
#include "Launch.h"
#include "PrometheusExport.h"

int main(int argc, char** argv) {
  using namespace korvane;
  if (argc <= 1) return cli::startDesktop(argv, std::cerr);

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const char* emulated = std::getenv("KORVANE_DRIVES");
  const auto driver = cli::makeDriver(emulated);
  const auto nvme = cli::makeNvmeDriver(emulated);
  const auto volumeSystem = volumes::makeLinuxVolumeSystem();
  const auto status =
      cli::runCommandLine(arguments, *driver, nvme.get(), volumeSystem.get(), std::cout, std::cerr);
  return status ? *status : cli::startDesktop(argv, std::cerr);
}
