// The process environment as the program reads it: through a lookup that main and the command
// line take from the process and tests give, and the XDG base directories built on it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace korvane {

// Answers the value of an environment variable, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The lookup of the real process environment.
EnvironmentLookup processEnvironment();

// An XDG base directory: `variable` (XDG_CONFIG_HOME, XDG_STATE_HOME...) when it holds an
// absolute path (the base directory rules ignore a relative one), else HOME/`underHome` when HOME
// is absolute; nothing when neither gives a place.
std::optional<std::filesystem::path> xdgBaseDirectory(const EnvironmentLookup& environment,
                                                      const char* variable, const char* underHome);

}  // namespace korvane
