#include "Environment.h"

#include <cstdlib>

namespace korvane {

EnvironmentLookup processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::filesystem::path> xdgBaseDirectory(const EnvironmentLookup& environment,
                                                      const char* variable, const char* underHome) {
  const auto absolute = [&](const char* name) -> std::optional<std::filesystem::path> {
    const auto value = environment(name);
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return std::filesystem::path(*value);
  };
  if (const auto xdg = absolute(variable)) return *xdg;
  if (const auto home = absolute("HOME")) return *home / underHome;
  return std::nullopt;
}

}  // namespace korvane
