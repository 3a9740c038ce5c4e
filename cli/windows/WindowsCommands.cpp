// The Windows command line has the shared modes only: there is no desktop program on Windows and
// so no temperature history.
#include "SystemCommands.h"

namespace korvane::cli {

SystemUsage systemUsage() {
  return {"", "Reading the drives' SMART data needs an administrator's rights.\n", ""};
}

std::vector<std::string_view> systemFileOptions() {
  return {};
}

LimitSettings systemLimitSettings(const EnvironmentLookup&) {
  return {};
}

std::optional<int> runSystemCommand(const std::vector<std::string>&, const EnvironmentLookup&,
                                    std::ostream&, std::ostream&) {
  return std::nullopt;
}

}  // namespace korvane::cli
