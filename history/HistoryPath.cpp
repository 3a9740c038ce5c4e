#include "HistoryPath.h"

#include <cstdlib>

namespace korvane::history {

std::optional<std::filesystem::path> defaultHistoryPath(const EnvironmentLookup& environment) {
  const auto absolute = [&](const char* name) -> std::optional<std::filesystem::path> {
    const auto value = environment(name);
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return std::filesystem::path(*value);
  };
  std::filesystem::path state;
  if (const auto xdg = absolute("XDG_STATE_HOME")) {
    state = *xdg;
  } else if (const auto home = absolute("HOME")) {
    state = *home / ".local" / "state";
  } else {
    return std::nullopt;
  }
  return state / "Quibrant" / "Korvane" / "history.sqlite";
}

EnvironmentLookup processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace korvane::history
