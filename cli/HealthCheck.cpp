#include "HealthCheck.h"

#include <ostream>

#include "ControlText.h"
#include "HeadlessView.h"
#include "Health.h"
#include "Identify.h"

namespace korvane::cli {

namespace {

// "sdb ST2000DM008-2FR102: warning: 12 sectors ...", "nvme0 (no model): unknown: why".
std::string checkLine(const std::string& name, const std::string& model,
                      const Assessment& assessment, const std::string& unjudgedWhy) {
  std::string line = escapeControlCharacters(name) + " " +
                     (model.empty() ? std::string("(no model)") : escapeControlCharacters(model)) +
                     ": " + std::string(verdictName(assessment.verdict));
  if (assessment.verdict == Verdict::Unknown) {
    if (!unjudgedWhy.empty()) line += ": " + escapeControlCharacters(unjudgedWhy);
  } else if (!assessment.reasons.empty()) {
    line += ": " + assessment.reasons.front();
  }
  return line;
}

std::string unjudgedWhy(const DeviceRecord& d) {
  if (d.asleep) return "asleep, not read so as not to wake it (--wake reads it)";
  if (d.readFailure) return "not read: " + describe(*d.readFailure);
  if (!d.smartEnabled) return "SMART is not enabled on the disk";
  return "no SMART data";
}

}  // namespace

std::vector<std::string> healthCheckLines(const ScanResult& scan) {
  std::vector<std::string> lines;
  for (const DeviceRecord& d : scan.devices) {
    if (d.atapi) continue;
    const std::string name = d.name.empty() ? "device" + std::to_string(d.device) : d.name;
    const std::string model = d.identify ? decode::trim(d.identify->model) : std::string();
    lines.push_back(checkLine(name, model, assessDrive(d), unjudgedWhy(d)));
  }
  for (const NvmeRecord& d : scan.nvme)
    lines.push_back(checkLine(d.controller, d.model, assessDrive(d), d.status));
  return lines;
}

int healthCheckStatus(const ScanResult& scan) {
  bool failing = false, warning = false;
  const auto count = [&](const Assessment& a) {
    failing = failing || a.verdict == Verdict::Failing;
    warning = warning || a.verdict == Verdict::Warning;
  };
  for (const DeviceRecord& d : scan.devices)
    if (!d.atapi) count(assessDrive(d));
  for (const NvmeRecord& d : scan.nvme) count(assessDrive(d));
  if (failing) return kCheckCritical;
  if (!scan.complete()) return kCheckUnknown;
  return warning ? kCheckWarning : kCheckOk;
}

bool isHealthCheckCommand(const std::vector<std::string>& arguments) {
  using Args = std::vector<std::string>;
  return arguments == Args{"--check"} || arguments == Args{"--check", "--wake"} ||
         arguments == Args{"--wake", "--check"};
}

int runHealthCheck(const std::vector<std::string>& arguments, smart::SmartDriver& driver,
                   smart::NvmeDriver* nvme, const LimitSettings& limits, std::ostream& out,
                   std::ostream& err) {
  const smart::ScanBudget budget;
  ScanOptions options;
  options.wakeDisks = arguments.front() == "--wake" || arguments.back() == "--wake";
  options.limits = limits;
  options.budget = &budget;
  HeadlessView view(err);
  DriveTable table;
  ReportLog log;
  const ScanResult scan = scanDrives(driver, view, table, log, nvme, options);
  reportUnreadDrives(scan, err);
  for (const std::string& line : healthCheckLines(scan)) out << line << '\n';
  out.flush();
  if (!out) return kCheckUnknown;
  return healthCheckStatus(scan);
}

}  // namespace korvane::cli
