// The Linux command line's own: the temperature history the desktop program records.
#include <ostream>
#include <sstream>

#include "DriveLimits.h"
#include "HistoryCsv.h"
#include "HistoryPath.h"
#include "SettingsFile.h"
#include "SystemCommands.h"

namespace korvane::cli {

namespace {

// The history at its default place as CSV, to `path` (- for `out`). Standard output gets the
// rows as they are read; a file gets the whole text at once, renamed into place.
int writeHistory(const std::string& path, const EnvironmentLookup& environment, std::ostream& out,
                 std::ostream& err) {
  const auto database = history::defaultHistoryPath(environment);
  if (!database) {
    err << "korvane: no place for the temperature history: neither XDG_STATE_HOME nor HOME is "
           "an absolute path\n";
    return 1;
  }
  if (path == "-") return history::exportHistory(database->string(), out, err);
  std::ostringstream text;
  if (const int status = history::exportHistory(database->string(), text, err); status != 0)
    return status;
  return writeOutput(path, text.str(), out, err);
}

}  // namespace

SystemUsage systemUsage() {
  return {"--history FILE | --tray | ",
          "Without options Korvane starts as a desktop program in the notification area.\n",
          "  --history FILE write the recorded temperature history as CSV to FILE\n"
          "                 (- for standard output), then exit; the history is kept in\n"
          "                 $XDG_STATE_HOME/Quibrant/Korvane/history.sqlite (~/.local/state/...)\n"
          "  --tray         start the desktop program in the notification area without opening\n"
          "                 its window, as the session's autostart entry does\n"};
}

std::vector<std::string_view> systemFileOptions() {
  return {"--history"};
}

LimitSettings systemLimitSettings(const EnvironmentLookup& environment) {
  const auto path = settings::defaultSettingsPath(environment);
  if (!path) return {};
  return settings::readLimitSettings(settings::SettingsFile(*path));
}

std::optional<int> runSystemCommand(const std::vector<std::string>& arguments,
                                    const EnvironmentLookup& environment, std::ostream& out,
                                    std::ostream& err) {
  if (arguments.empty() || arguments.front() != "--history") return std::nullopt;
  if (arguments.size() != 2) {
    err << argumentError(arguments) << '\n' << usageText();
    return 2;
  }
  return writeHistory(arguments[1], environment ? environment : processEnvironment(), out, err);
}

}  // namespace korvane::cli
