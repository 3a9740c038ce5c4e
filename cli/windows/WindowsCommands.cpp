// The Windows command line has the shared modes only: the desktop program is a program of its own
// there (korvane-desktop.exe), which this one does not start, and it keeps no temperature history.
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
