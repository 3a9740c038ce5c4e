// What the command line has on one system only: a line of its usage and the commands of its own
// (on Linux the temperature history the desktop program records; Windows has neither the desktop
// program nor the history). One implementation per system: LinuxCommands.cpp,
// windows/WindowsCommands.cpp.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "TemperatureLimits.h"

namespace korvane::cli {

struct SystemUsage {
  const char* synopsis;      // put before "--help | --version" in the synopsis
  const char* introduction;  // the paragraph after the synopsis
  const char* options;       // the explanations of the system's own options
};

SystemUsage systemUsage();

// The system's own options that are followed by a file ("--history" on Linux); none of them
// goes with --wake.
std::vector<std::string_view> systemFileOptions();

// Runs a command of this system's own; nullopt when the arguments ask for none of them.
std::optional<int> runSystemCommand(const std::vector<std::string>& arguments,
                                    const EnvironmentLookup& environment, std::ostream& out,
                                    std::ostream& err);

// The alarm temperatures of the user's options: on Linux from the settings file the desktop
// program keeps (settings/DriveLimits.h); on Windows the defaults.
LimitSettings systemLimitSettings(const EnvironmentLookup& environment);

// Shared by every mode: `text` to `out` for the path "-", otherwise to the file through
// saveTextFile, naming the failure on `err`. 0 written, 1 not.
int writeOutput(const std::string& path, const std::string& text, std::ostream& out,
                std::ostream& err);

}  // namespace korvane::cli
