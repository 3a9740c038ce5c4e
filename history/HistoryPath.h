// Where the temperature history lives: $XDG_STATE_HOME/Quibrant/Korvane/history.sqlite, with
// ~/.local/state standing for an unset XDG_STATE_HOME. The environment is passed in, so tests
// and the command line decide what it holds.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace korvane::history {

// Answers the value of an environment variable, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The history file's path. XDG_STATE_HOME counts only when it is an absolute path (the XDG base
// directory rules ignore a relative one); otherwise HOME/.local/state, and HOME must be absolute
// too. Nothing when neither gives a place.
std::optional<std::filesystem::path> defaultHistoryPath(const EnvironmentLookup& environment);

// The lookup of the real process environment, for main and the command line.
EnvironmentLookup processEnvironment();

}  // namespace korvane::history
