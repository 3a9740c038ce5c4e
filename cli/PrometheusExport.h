// `korvane --prometheus FILE|- [--wake]`: one scan of the ATA disks and the NVMe drives, written
// as Prometheus metrics (Metrics.h) for node_exporter's textfile collector. A file is written
// whole beside its final place and renamed into it, so a reader sees the previous export or this
// one, never part of one.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Nvme.h"
#include "NvmeDriver.h"
#include "SmartDriver.h"
#include "TemperatureLimits.h"

namespace korvane::cli {

struct PrometheusOptions {
  std::string path;   // "-" for standard output
  bool wake = false;  // wake sleeping disks to read them
};

// True when the arguments ask for the export (they hold --prometheus).
bool isPrometheusCommand(const std::vector<std::string>& arguments);

// "--prometheus FILE" with "--wake" before or after it, each once; nullopt for anything else.
std::optional<PrometheusOptions> parsePrometheusArguments(
    const std::vector<std::string>& arguments);

// Seconds since the Unix epoch, from the system clock.
double wallClockSeconds();

// Runs the export: 0 written; 1 the drives could not be asked (the file is still written, with
// korvane_scan_success 0) or the file could not be written; 2 arguments not understood. Without
// an NVMe driver no NVMe drive is listed.
// `limits` are the alarm temperatures of the user's options.
int runPrometheusExport(const std::vector<std::string>& arguments, smart::SmartDriver& driver,
                        smart::NvmeDriver* nvme, const LimitSettings& limits, std::ostream& out,
                        std::ostream& err, const std::function<double()>& now = wallClockSeconds);

// Writes `text` to a new file beside `path` (UTF-8) and puts it in the place of `path`, so a
// reader sees the old file or the new one. On Linux the new file is ".NAME.XXXXXX" (which the
// textfile collector does not read), gets mode 0644, is flushed to the disk and renamed over
// `path`; on Windows it is core's saveTextFile (ReplaceFile). Returns 0 or the system's error
// number of the failing step (saveErrorMessage gives its text); on failure `path` is untouched
// and the new file removed.
int replaceFile(const std::string& path, std::string_view text);

}  // namespace korvane::cli
