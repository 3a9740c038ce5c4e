// Where the temperature history lives: $XDG_STATE_HOME/Quibrant/Korvane/history.sqlite, with
// ~/.local/state standing for an unset XDG_STATE_HOME. The environment is passed in, so tests
// and the command line decide what it holds.
#pragma once

#include <filesystem>
#include <optional>

#include "Environment.h"

namespace korvane::history {

// The history file's path. XDG_STATE_HOME counts only when it is an absolute path (the XDG base
// directory rules ignore a relative one); otherwise HOME/.local/state, and HOME must be absolute
// too. Nothing when neither gives a place.
std::optional<std::filesystem::path> defaultHistoryPath(const EnvironmentLookup& environment);

}  // namespace korvane::history
