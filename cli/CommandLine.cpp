#include "CommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>

#include "ControlText.h"
#include "DrivesUtils.h"
#include "HeadlessView.h"
#include "Health.h"
#include "HealthCheck.h"
#include "LogsJson.h"
#include "PowerMode.h"
#include "PrometheusExport.h"
#include "QtArguments.h"
#include "ReportFile.h"
#include "SelfTestCommand.h"
#include "SystemCommands.h"
#include "Version.h"

namespace korvane::cli {

namespace {

using Json = nlohmann::json;

// The usage text: the modes every system has, with what this system adds (SystemCommands.h).
std::string composeUsage() {
  const SystemUsage system = systemUsage();
  std::string text =
      "Usage: korvane [--report FILE | --json FILE | --prometheus FILE] [--wake] |\n"
      "               --check [--wake] |\n"
      "               --self-test short|extended|conveyance|abort DEVICE [--wake] |\n"
      "               ";
  text += system.synopsis;
  text += "--help | --version\n\n";
  text += system.introduction;
  text +=
      "\n"
      "  --report FILE  scan the drives once and write the text report to FILE\n"
      "                 (- for standard output), then exit\n"
      "  --json FILE    scan the drives once and write what was learned as JSON to FILE\n"
      "                 (- for standard output), then exit\n"
      "  --prometheus FILE\n"
      "                 scan the drives once and write Prometheus metrics to FILE for\n"
      "                 node_exporter's textfile collector (- for standard output), then exit\n"
      "  --check        scan the drives once and write each drive's health verdict, a line\n"
      "                 each, then exit: 0 all good, 1 a warning, 2 a drive failing, 3 a\n"
      "                 drive could not be read (the statuses of monitoring plugins)\n"
      "  --wake         with --report, --json, --prometheus or --check: read disks found\n"
      "                 asleep too, waking them (without it a sleeping disk is only asked its\n"
      "                 power mode); with --self-test: wake a sleeping disk for the test\n"
      "  --self-test short|extended|conveyance|abort DEVICE\n"
      "                 start a self-test on DEVICE (sda, /dev/sda, nvme0), or abort the one\n"
      "                 running, where the drive offers it, then exit: 0 started (or aborted),\n"
      "                 1 failed, 2 arguments not understood, 3 not permitted (root or an\n"
      "                 active local session may), 4 the disk is asleep (--wake wakes it for\n"
      "                 the test), 5 the drive does not offer the test (or none runs to\n"
      "                 abort), 6 no such drive\n";
  text += system.options;
  text +=
      "  --help         show this help and exit\n"
      "  --version      show the version and exit\n"
      "\n"
      "Set KORVANE_DRIVES to a folder of emulated drives to read them instead of the machine's.\n";
  return text;
}

// A number that has no fraction and is exactly representable is written as an integer ("0",
// "128"), every other one in its shortest exact form ("465.7617416381836").
Json number(double value) {
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kExactIntegers)
    return static_cast<std::int64_t>(value);
  return value;
}

Json optionalNumber(const std::optional<std::uint64_t>& value) {
  return value ? Json(static_cast<std::int64_t>(*value)) : Json(nullptr);
}

// {"celsius": 80, "from": "drive"}
Json alarmJson(const AlarmLimit& alarm) {
  return {{"celsius", alarm.limit.celsius},
          {"from", std::string(limitSourceName(alarm.limit.source))}};
}

// {"verdict": "warning", "selfCheck": "passed", "reasons": ["12 sectors wait to be remapped
// (attribute C5)"]}; selfCheck is null where the drive gave none.
Json assessmentJson(const Assessment& a) {
  Json reasons = Json::array();
  for (const std::string& reason : a.reasons) reasons.push_back(reason);
  Json o = Json::object();
  o["verdict"] = std::string(verdictName(a.verdict));
  o["selfCheck"] = a.selfCheck == smart::SelfCheck::Unknown
                       ? Json(nullptr)
                       : Json(std::string(smart::selfCheckName(a.selfCheck)));
  o["reasons"] = std::move(reasons);
  return o;
}

Json deviceJson(const DeviceRecord& d) {
  Json o = Json::object();
  o["device"] = d.device;
  o["name"] = d.name.empty() ? Json(nullptr) : Json(d.name);
  o["atapi"] = d.atapi;
  o["smartEnabled"] = d.smartEnabled;
  if (!d.atapi) o["powerMode"] = std::string(smart::powerModeName(d.powerMode));
  if (d.identify) {
    const auto& id = *d.identify;
    o["model"] = decode::trim(id.model);
    o["serial"] = decode::trim(id.serial);
    o["wwn"] = id.wwn.empty() ? Json(nullptr) : Json(id.wwn);
    o["firmware"] = decode::trim(id.firmware);
    o["sectors"] = static_cast<std::int64_t>(id.sectors);
    o["sizeGB"] = number(id.sizeGb);
    o["cylinders"] = id.cylinders;
    o["heads"] = id.heads;
    o["sectorsPerTrack"] = id.sectorsPerTrack;
  } else {
    for (const char* key : {"model", "serial", "wwn", "firmware", "sectors", "sizeGB", "cylinders",
                            "heads", "sectorsPerTrack"})
      o[key] = nullptr;
  }
  Json attributes = Json::array();
  if (d.attributes) {
    for (const auto& e : d.attributes->entries) {
      attributes.push_back({
          {"id", e.id},
          {"name", decode::attributeName(e.id)},
          {"value", e.current},
          {"worst", e.worst},
          {"threshold", e.threshold},
          {"raw", static_cast<std::int64_t>(decode::rawAttributeValue48(e.raw))},
      });
    }
  }
  o["temperature"] = (d.attributes && d.attributes->temperature) ? Json(*d.attributes->temperature)
                                                                 : Json(nullptr);
  o["alarmAbove"] = d.alarm ? alarmJson(*d.alarm) : Json(nullptr);
  o["readError"] = d.readFailure ? Json(describe(*d.readFailure)) : Json(nullptr);
  o["assessment"] = assessmentJson(assessDrive(d));
  o["attributes"] = std::move(attributes);
  o["selfTests"] = d.logs ? selfTestsJson(d.logs->selfTests) : Json(nullptr);
  o["errorLog"] = d.logs ? errorLogJson(*d.logs) : Json(nullptr);
  return o;
}

// The 128-bit counters are written as decimal strings: JSON numbers lose digits past 2^53 in
// most readers.
Json nvmeHealthJson(const decode::NvmeHealth& h) {
  Json sensors = Json::array();
  for (const std::uint16_t kelvin : h.temperatureSensorsKelvin)
    if (const auto celsius = decode::kelvinToCelsius(kelvin)) sensors.push_back(*celsius);
  Json o = Json::object();
  o["criticalWarning"] = h.criticalWarning;
  o["availableSpare"] = h.availableSpare;
  o["availableSpareThreshold"] = h.availableSpareThreshold;
  o["percentageUsed"] = h.percentageUsed;
  o["dataUnitsRead"] = decode::toDecimalString(h.dataUnitsRead);
  o["dataUnitsWritten"] = decode::toDecimalString(h.dataUnitsWritten);
  o["hostReadCommands"] = decode::toDecimalString(h.hostReadCommands);
  o["hostWriteCommands"] = decode::toDecimalString(h.hostWriteCommands);
  o["controllerBusyTime"] = decode::toDecimalString(h.controllerBusyTime);
  o["powerCycles"] = decode::toDecimalString(h.powerCycles);
  o["powerOnHours"] = decode::toDecimalString(h.powerOnHours);
  o["unsafeShutdowns"] = decode::toDecimalString(h.unsafeShutdowns);
  o["mediaErrors"] = decode::toDecimalString(h.mediaErrors);
  o["errorLogEntries"] = decode::toDecimalString(h.errorLogEntries);
  o["warningTemperatureTime"] = h.warningTemperatureTime;
  o["criticalTemperatureTime"] = h.criticalTemperatureTime;
  o["temperatureSensors"] = std::move(sensors);
  return o;
}

Json optionalCelsius(const std::optional<int>& celsius) {
  return celsius ? Json(*celsius) : Json(nullptr);
}

Json nvmeJson(const NvmeRecord& d) {
  Json o = Json::object();
  o["controller"] = d.controller;
  o["model"] = d.model;
  o["serial"] = d.serial;
  o["wwn"] = d.wwn.empty() ? Json(nullptr) : Json(d.wwn);
  o["firmware"] = d.firmware;
  o["capacityBytes"] = d.capacityBytes ? Json(*d.capacityBytes) : Json(nullptr);
  o["temperature"] = optionalCelsius(d.temperature);
  o["warningTemperature"] = optionalCelsius(d.warningTemperature);
  o["criticalTemperature"] = optionalCelsius(d.criticalTemperature);
  o["health"] = d.health ? nvmeHealthJson(*d.health) : Json(nullptr);
  o["alarmAbove"] = alarmJson(d.alarm);
  o["readError"] = d.status.empty() ? Json(nullptr) : Json(d.status);
  o["assessment"] = assessmentJson(assessDrive(d));
  o["selfTests"] = d.logs ? selfTestsJson(d.logs->selfTests) : Json(nullptr);
  o["errorLog"] = d.logs ? errorLogJson(*d.logs) : Json(nullptr);
  return o;
}

Json volumeJson(const volumes::VolumeInfo& v) {
  Json o = Json::object();
  o["root"] = escapeControlCharacters(v.root);
  o["type"] = volumes::driveTypeNames[static_cast<std::size_t>(v.driveType)];
  o["queried"] = v.queried;
  if (v.queried) {
    o["label"] = escapeControlCharacters(v.label);
    o["fileSystem"] = v.fileSystem;
    o["serial"] = static_cast<std::int64_t>(v.serial);
    o["maxNameLength"] = static_cast<std::int64_t>(v.maxNameLength);
    o["flags"] = static_cast<std::int64_t>(v.flags);
  }
  o["freeBytes"] = optionalNumber(v.freeBytes);
  o["totalBytes"] = optionalNumber(v.totalBytes);
  return o;
}

// The library's indented text, with an empty array or object opened and closed on lines of its
// own as the program has always written them. Each value of an indented dump starts its own
// line and strings hold no raw line break, so a line ending in "[]" or "{}" (before an optional
// comma) is an empty container, never the inside of a string. Text that is not valid UTF-8 is
// written with U+FFFD in its place (never an exception), and no control character is left raw.
std::string indentedText(const Json& document) {
  const std::string dumped =
      escapeJsonControlCharacters(document.dump(4, ' ', false, Json::error_handler_t::replace));
  std::string text;
  text.reserve(dumped.size() + 64);
  std::string_view rest(dumped);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    std::string_view body = line;
    const bool comma = body.ends_with(',');
    if (comma) body.remove_suffix(1);
    if (body.ends_with("[]") || body.ends_with("{}")) {
      text.append(body.substr(0, body.size() - 1));
      text += '\n';
      text.append(line.find_first_not_of(' '), ' ');
      text += body.back();
      if (comma) text += ',';
    } else {
      text.append(line);
    }
    text += '\n';
  }
  return text;
}

}  // namespace

int writeOutput(const std::string& path, const std::string& text, std::ostream& out,
                std::ostream& err) {
  if (path == "-") {
    out << text;
    out.flush();
    return out ? 0 : 1;
  }
  const int error = saveTextFile(text, path);
  if (error != 0) {
    err << "korvane: " << escapeControlCharacters(path) << ": " << saveErrorMessage(error) << '\n';
    return 1;
  }
  return 0;
}

std::string argumentError(const std::vector<std::string>& arguments) {
  const auto quoted = [](std::string_view text) {
    std::string quotedText = "'";
    quotedText.append(escapeControlCharacters(text)).append("'");
    return quotedText;
  };
  std::vector<std::string_view> fileOptions = {"--report", "--json", "--prometheus"};
  const std::vector<std::string_view> systemOptions = systemFileOptions();
  fileOptions.insert(fileOptions.end(), systemOptions.begin(), systemOptions.end());
  const auto among = [](const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  std::string mode;      // the option with a file given so far
  std::string qtOption;  // the first of Qt's options given
  bool wake = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (among(fileOptions, argument)) {
      if (!mode.empty()) return "korvane: " + argument + " does not go with " + mode;
      // What each mode takes for its file: never --wake; --prometheus no option at all.
      const bool strict = argument == "--prometheus";
      const bool hasFile =
          i + 1 < arguments.size() && arguments[i + 1] != "--wake" &&
          !(strict && (arguments[i + 1].empty() || arguments[i + 1].starts_with("--")));
      if (!hasFile) return "korvane: " + argument + " needs a file (- for standard output)";
      mode = argument;
      ++i;
    } else if (argument == "--check") {
      if (!mode.empty()) return "korvane: " + argument + " does not go with " + mode;
      mode = argument;
    } else if (argument == "--wake") {
      if (wake) return "korvane: --wake is given twice";
      wake = true;
    } else if (argument == "--help" || argument == "-h" || argument == "--version") {
      return "korvane: " + argument + " goes alone";
    } else if (argument == kTrayOption) {
      if (qtOption.empty()) qtOption = argument;
    } else if (const std::size_t length = qtOptionLength(arguments, i)) {
      if (qtOption.empty()) qtOption = argument;
      i += length - 1;
    } else if (isQtOptionWithValue(argument)) {
      return "korvane: " + quoted(argument) + " needs a value";
    } else if (argument.starts_with('-') && argument != "-") {
      return "korvane: unknown option " + quoted(argument);
    } else {
      return "korvane: unexpected argument " + quoted(argument);
    }
  }
  if (wake && mode.empty())
    return "korvane: --wake goes with --report, --json, --prometheus, --check or --self-test";
  if (wake && among(systemOptions, mode)) return "korvane: --wake does not go with " + mode;
  if (!qtOption.empty() && !mode.empty())
    return "korvane: " + quoted(qtOption) + " is the desktop program's and does not go with " +
           mode;
  return "korvane: unknown or incomplete arguments";
}

const char* usageText() {
  static const std::string text = composeUsage();
  return text.c_str();
}

std::string scanJson(const ScanResult& scan, volumes::VolumeSystem* volumeSystem) {
  Json drives = Json::array();
  for (const DeviceRecord& d : scan.devices) drives.push_back(deviceJson(d));
  Json nvme = Json::array();
  for (const NvmeRecord& d : scan.nvme) nvme.push_back(nvmeJson(d));
  Json root = Json::object();
  root["drives"] = std::move(drives);
  root["nvme"] = std::move(nvme);
  if (volumeSystem) {
    Json list = Json::array();
    for (const auto& v : volumes::listVolumes(*volumeSystem)) list.push_back(volumeJson(v));
    root["volumes"] = std::move(list);
  }
  return indentedText(root);
}

std::optional<int> runCommandLine(const std::vector<std::string>& arguments,
                                  smart::SmartDriver& driver, smart::NvmeDriver* nvme,
                                  volumes::VolumeSystem* volumeSystem, std::ostream& out,
                                  std::ostream& err, const EnvironmentLookup& environment) {
  // Qt's own arguments are the desktop program's (its QApplication takes them), and so is --tray.
  std::vector<std::string> forQt;
  for (const std::string& argument : arguments)
    if (argument != kTrayOption) forQt.push_back(argument);
  if (arguments.empty() || (forQt.size() < arguments.size() && forQt.empty()) ||
      onlyQtArguments(forQt))
    return std::nullopt;
  if (isSelfTestCommand(arguments)) return runSelfTestCommand(arguments, driver, nvme, out, err);
  const EnvironmentLookup lookup = environment ? environment : processEnvironment();
  if (isPrometheusCommand(arguments)) {
    const int status =
        runPrometheusExport(arguments, driver, nvme, systemLimitSettings(lookup), out, err);
    if (status == 2) err << argumentError(arguments) << '\n' << usageText();
    return status;
  }
  if (isHealthCheckCommand(arguments))
    return runHealthCheck(arguments, driver, nvme, systemLimitSettings(lookup), out, err);
  const std::string& option = arguments.front();
  if (option == "--help" || option == "-h") {
    out << usageText();
    return 0;
  }
  if (option == "--version") {
    out << "korvane " << kVersion << '\n';
    return 0;
  }
  if (const auto status = runSystemCommand(arguments, lookup, out, err)) return *status;
  // --wake may stand before the report or JSON option or after its file.
  std::size_t at = 0;
  bool wake = false;
  if (arguments[at] == "--wake") {
    wake = true;
    ++at;
  }
  const bool report = at < arguments.size() && arguments[at] == "--report";
  const bool json = at < arguments.size() && arguments[at] == "--json";
  // "--report --wake" lacks its file (a file of that name is written as ./--wake).
  const bool hasPath = at + 1 < arguments.size() && arguments[at + 1] != "--wake";
  const std::string path = hasPath ? arguments[at + 1] : std::string();
  at += 2;
  if (at < arguments.size() && arguments[at] == "--wake" && !wake) {
    wake = true;
    ++at;
  }
  if (!(report || json) || !hasPath || at != arguments.size()) {
    err << argumentError(arguments) << '\n' << usageText();
    return 2;
  }
  const smart::ScanBudget budget;
  ScanOptions options;
  options.wakeDisks = wake;
  options.limits = systemLimitSettings(lookup);
  options.budget = &budget;

  HeadlessView view(err);
  DriveTable table;
  ReportLog log;
  log.capturing = report;
  log.lines.emplace();
  const ScanResult scan = scanDrives(driver, view, table, log, nvme, options);
  // What could not be read is named, and makes the status 1; what could be read is written all
  // the same.
  reportUnreadDrives(scan, err);
  const bool complete = scan.complete();

  // The report lines are UTF-8 already (the decoders turn the drives' Latin-1 into it) and are
  // written byte for byte, but for the control characters a drive's strings may hold.
  if (report)
    for (std::string& line : *log.lines) line = escapeControlCharacters(line);
  const int written = report ? writeOutput(path, reportText(*log.lines), out, err)
                             : writeOutput(path, scanJson(scan, volumeSystem), out, err);
  return written != 0 || !complete ? 1 : 0;
}

}  // namespace korvane::cli
