/*
 * Turns the environment's state base folder into the history file's full path, or gives nothing
 * when no base folder results.
 */
#include "HistoryPath.h"

namespace korvane::history {

std::optional<std::filesystem::path> defaultHistoryPath(const EnvironmentLookup& environment) {
  const auto state = xdgBaseDirectory(environment, "XDG_STATE_HOME", ".local/state");
  if (!state) return std::nullopt;
  return *state / "Quibrant" / "Korvane" / "history.sqlite";
}

}  // namespace korvane::history
