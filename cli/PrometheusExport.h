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
#include "TextFile.h"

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

// How the metrics file is written (saveTextFile): mode 0644 for node_exporter, which runs as
// another user, and whatever is at the path replaced by the rename, as a service writing into the
// collector's folder expects.
inline constexpr TextFileOptions kMetricsFile{0644, false};

}  // namespace korvane::cli
