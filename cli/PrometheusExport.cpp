#include "PrometheusExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ostream>

#include "EmulatedNvmeDriver.h"
#include "HeadlessView.h"
#include "LinuxDriver.h"
#include "LinuxNvmeDriver.h"
#include "Metrics.h"
#include "Scan.h"

namespace korvane::cli {

namespace {

namespace fs = std::filesystem;

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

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

int replaceFile(const fs::path& path, std::string_view text) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return EISDIR;
  // mkostemp makes the file with O_EXCL and mode 0600: nothing already in the folder (a link
  // planted there) is followed or reused.
  std::string temporary = (path.parent_path() / ("." + name.string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (!writeAll(fd, text) || ::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

int runPrometheusExport(const std::vector<std::string>& arguments, smart::SmartDriver& driver,
                        smart::NvmeDriver* nvme, std::ostream& out, std::ostream& err,
                        const std::function<double()>& now) {
  const auto options = parsePrometheusArguments(arguments);
  if (!options) return 2;

  const double timestamp = now();
  HeadlessView view(err);
  DriveTable table;
  ReportLog log;
  ScanOptions scanOptions;
  scanOptions.wakeDisks = options->wake;
  const ScanResult scan = scanDrives(driver, view, table, log, nvme, scanOptions);

  MetricsInput input;
  input.ata = scan.devices;
  for (const DeviceRecord& record : scan.devices) {
    input.ataNames.push_back(record.name);
    input.ataAsleep.push_back(record.asleep);
  }
  input.nvme = scan.nvme;
  input.scanSuccess = scan.opened && !scan.timedOut;
  input.timestampSeconds = timestamp;
  const std::string text = prometheusText(input);

  if (options->path == "-") {
    out << text;
    out.flush();
    if (!out) return 1;
  } else if (const int error = replaceFile(options->path, text); error != 0) {
    err << "korvane: " << options->path << ": " << smart::systemErrorMessage(error) << '\n';
    return 1;
  }
  return input.scanSuccess ? 0 : 1;
}

}  // namespace korvane::cli
