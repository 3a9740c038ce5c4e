#include "PrometheusExport.h"

#include <chrono>
#include <ostream>

#include "ControlText.h"
#include "HeadlessView.h"
#include "Metrics.h"
#include "ReportFile.h"
#include "Scan.h"

namespace korvane::cli {

bool isPrometheusCommand(const std::vector<std::string>& arguments) {
  for (const std::string& a : arguments)
    if (a == "--prometheus") return true;
  return false;
}

std::optional<PrometheusOptions> parsePrometheusArguments(
    const std::vector<std::string>& arguments) {
  PrometheusOptions options;
  bool havePath = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--wake" && !options.wake) {
      options.wake = true;
    } else if (a == "--prometheus" && !havePath && i + 1 < arguments.size() &&
               !arguments[i + 1].starts_with("--") && !arguments[i + 1].empty()) {
      options.path = arguments[++i];
      havePath = true;
    } else {
      return std::nullopt;
    }
  }
  if (!havePath) return std::nullopt;
  return options;
}

double wallClockSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

int runPrometheusExport(const std::vector<std::string>& arguments, smart::SmartDriver& driver,
                        smart::NvmeDriver* nvme, const LimitSettings& limits, std::ostream& out,
                        std::ostream& err, const std::function<double()>& now) {
  const auto options = parsePrometheusArguments(arguments);
  if (!options) return 2;

  const double timestamp = now();
  HeadlessView view(err);
  DriveTable table;
  ReportLog log;
  const smart::ScanBudget budget;
  ScanOptions scanOptions;
  scanOptions.wakeDisks = options->wake;
  scanOptions.limits = limits;
  scanOptions.budget = &budget;
  const ScanResult scan = scanDrives(driver, view, table, log, nvme, scanOptions);
  reportUnreadDrives(scan, err);

  MetricsInput input;
  input.ata = scan.devices;
  for (const DeviceRecord& record : scan.devices) {
    input.ataNames.push_back(record.name);
    input.ataAsleep.push_back(record.asleep);
  }
  input.nvme = scan.nvme;
  input.scanSuccess = scan.complete();
  input.timestampSeconds = timestamp;
  const std::string text = prometheusText(input);

  if (options->path == "-") {
    out << text;
    out.flush();
    if (!out) return 1;
  } else if (const int error = saveTextFile(text, options->path, kMetricsFile); error != 0) {
    err << "korvane: " << escapeControlCharacters(options->path) << ": " << saveErrorMessage(error)
        << '\n';
    return 1;
  }
  return input.scanSuccess ? 0 : 1;
}

}  // namespace korvane::cli
