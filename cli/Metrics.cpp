#include "Metrics.h"

#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "Attributes.h"
#include "Health.h"
#include "Identify.h"
#include "Utf8.h"

namespace korvane::cli {

namespace {

// The families, in the order they are written.
enum Family : std::size_t {
  kDeviceInfo,
  kDeviceAsleep,
  kDeviceReadSuccess,
  kDeviceSmartPassed,
  kDeviceHealth,
  kDeviceTemperature,
  kDeviceAlarmThreshold,
  kDeviceCapacity,
  kSelfTestLastPassed,
  kSelfTestLastAge,
  kSelfTestRunning,
  kSelfTestRemaining,
  kErrorLogEntries,
  kAtaValue,
  kAtaWorst,
  kAtaThreshold,
  kAtaRaw,
  kNvmeCriticalWarning,
  kNvmeSpare,
  kNvmeSpareThreshold,
  kNvmeUsed,
  kNvmeWarningTemperature,
  kNvmeCriticalTemperature,
  kNvmeDataRead,
  kNvmeDataWritten,
  kNvmeHostReads,
  kNvmeHostWrites,
  kNvmeBusyTime,
  kNvmePowerCycles,
  kNvmePowerOnTime,
  kNvmeUnsafeShutdowns,
  kNvmeMediaErrors,
  kNvmeErrorLogEntries,
  kNvmeWarningTemperatureTime,
  kNvmeCriticalTemperatureTime,
  kScanSuccess,
  kScanTimestamp,
  kFamilyCount
};

struct FamilyFields {
  const char* name;
  const char* type;
  const char* help;
};

constexpr std::array<FamilyFields, kFamilyCount> kFamilies{{
    {"korvane_device_info", "gauge",
     "A drive's identity: kind (ata, atapi or nvme), model, serial number and firmware."},
    {"korvane_device_asleep", "gauge",
     "1 when the disk was asleep and left so: its other values were not read in this scan."},
    {"korvane_device_read_success", "gauge",
     "1 when the drive was read as far as the scan meant to (a sleeping disk left alone was), 0 "
     "when a command to it failed or it was not asked in time: what is missing of it was not "
     "read."},
    {"korvane_device_smart_passed", "gauge",
     "1 when the disk's own SMART self-check (RETURN STATUS) passed, 0 when it says the disk is "
     "failing; absent when the disk gave no answer."},
    {"korvane_device_health", "gauge",
     "Korvane's verdict on the drive's health: one series per verdict (good, warning, failing, "
     "unknown), 1 for the drive's current one."},
    {"korvane_device_temperature_celsius", "gauge", "The drive's current temperature."},
    {"korvane_device_alarm_threshold_celsius", "gauge",
     "The temperature above which Korvane raises the drive's alarm: the user's own value, an NVMe "
     "drive's own warning threshold, or the critical temperature of the options."},
    {"korvane_device_capacity_bytes", "gauge", "The drive's capacity."},
    {"korvane_device_self_test_last_passed", "gauge",
     "1 when the last self-test in the drive's log that ran to its end passed, 0 when it failed "
     "(which makes the drive failing); tests aborted or interrupted are passed over. Absent when "
     "the log holds no such test or could not be read."},
    {"korvane_device_self_test_last_age_seconds", "gauge",
     "The drive's power-on time since the last self-test that ran to its end (counted in "
     "hours)."},
    {"korvane_device_self_test_running", "gauge",
     "1 while the drive runs a self-test, 0 when it runs none; absent when it does not say."},
    {"korvane_device_self_test_remaining_ratio", "gauge",
     "How much of the running self-test is left, while one runs."},
    {"korvane_device_error_log_entries", "gauge",
     "The errors the drive has logged over its life: an ATA disk's summary error log count "
     "(which stops at 65535), an NVMe drive's error information log entries."},
    {"korvane_ata_attribute_value", "gauge", "A SMART attribute's normalised current value."},
    {"korvane_ata_attribute_worst", "gauge", "A SMART attribute's worst normalised value."},
    {"korvane_ata_attribute_threshold", "gauge",
     "A SMART attribute's threshold: the value at or below which the attribute has failed."},
    {"korvane_ata_attribute_raw", "gauge", "A SMART attribute's raw value (48 bits)."},
    {"korvane_nvme_critical_warning", "gauge",
     "The health log's critical warning bits: 1 spare low, 2 temperature, 4 reliability, 8 "
     "read-only, 16 volatile backup, 32 persistent memory read-only."},
    {"korvane_nvme_available_spare_ratio", "gauge", "The spare capacity still available."},
    {"korvane_nvme_available_spare_threshold_ratio", "gauge",
     "The available spare below which the controller warns."},
    {"korvane_nvme_percentage_used_ratio", "gauge",
     "The estimate of the life used by the vendor's measure; may exceed 1."},
    {"korvane_nvme_warning_temperature_celsius", "gauge",
     "The composite temperature above which the controller warns."},
    {"korvane_nvme_critical_temperature_celsius", "gauge",
     "The composite temperature above which the controller is in danger."},
    {"korvane_nvme_data_read_bytes_total", "counter", "Data read by the host."},
    {"korvane_nvme_data_written_bytes_total", "counter", "Data written by the host."},
    {"korvane_nvme_host_read_commands_total", "counter", "Read commands completed."},
    {"korvane_nvme_host_write_commands_total", "counter", "Write commands completed."},
    {"korvane_nvme_controller_busy_seconds_total", "counter",
     "Time the controller was busy with I/O commands."},
    {"korvane_nvme_power_cycles_total", "counter", "Power cycles."},
    {"korvane_nvme_power_on_seconds_total", "counter", "Power-on time (counted in hours)."},
    {"korvane_nvme_unsafe_shutdowns_total", "counter", "Unsafe shutdowns."},
    {"korvane_nvme_media_errors_total", "counter",
     "Unrecovered data integrity errors (media and data integrity errors)."},
    {"korvane_nvme_error_log_entries_total", "counter",
     "Error information log entries over the controller's life."},
    {"korvane_nvme_warning_temperature_seconds_total", "counter",
     "Time spent above the warning composite temperature."},
    {"korvane_nvme_critical_temperature_seconds_total", "counter",
     "Time spent above the critical composite temperature."},
    {"korvane_scan_success", "gauge",
     "1 when every drive was read as far as the scan meant to, 0 when the drives could not be "
     "asked, the scan ran out of time or a drive could not be read."},
    {"korvane_scan_timestamp_seconds", "gauge", "When the scan ran, in seconds since the epoch."},
}};

using labels = std::vector<std::pair<const char*, std::string>>;

class Exposition {
 public:
  void add(Family family, const labels& labels, std::string_view value) {
    std::string& out = samples_[family];
    out += kFamilies[family].name;
    if (!labels.empty()) {
      out += '{';
      for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i) out += ',';
        out += labels[i].first;
        out += "=\"";
        out += escapeLabelValue(labels[i].second);
        out += '"';
      }
      out += '}';
    }
    out += ' ';
    out += value;
    out += '\n';
  }
  void add(Family family, const labels& labels, std::uint64_t value) {
    add(family, labels, std::to_string(value));
  }

  std::string text() const {
    std::string text;
    for (std::size_t f = 0; f < kFamilyCount; ++f) {
      if (samples_[f].empty()) continue;
      text += "# HELP ";
      text += kFamilies[f].name;
      text += ' ';
      text += kFamilies[f].help;
      text += "\n# TYPE ";
      text += kFamilies[f].name;
      text += ' ';
      text += kFamilies[f].type;
      text += '\n';
      text += samples_[f];
    }
    return text;
  }

 private:
  std::array<std::string, kFamilyCount> samples_;
};

// A percentage as a ratio of 1, exactly: 3 -> "0.03", 104 -> "1.04".
std::string percentAsRatio(unsigned percent) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%02u", percent / 100, percent % 100);
  return text;
}

const char* ataKind(const DeviceRecord& record) {
  return record.atapi ? "atapi" : "ata";
}

// A name not given yet: the wanted one, else "ata<N>" (or the wanted one) with a suffix.
std::string uniqueName(std::string wanted, const std::string& fallback,
                       std::set<std::string>& taken) {
  if (wanted.empty()) wanted = fallback;
  std::string name = wanted;
  for (int n = 2; taken.contains(name); ++n) name = wanted + "_" + std::to_string(n);
  taken.insert(name);
  return name;
}

// One series per verdict, 1 for the drive's own: an alert rule can say `verdict="failing"` and
// a dashboard can count the drives of each verdict.
void addHealth(Exposition& e, const std::string& device, const Assessment& assessment) {
  for (const Verdict verdict :
       {Verdict::Good, Verdict::Warning, Verdict::Failing, Verdict::Unknown})
    e.add(kDeviceHealth, {{"device", device}, {"verdict", std::string(verdictName(verdict))}},
          verdict == assessment.verdict ? 1 : 0);
  if (assessment.selfCheck != smart::SelfCheck::Unknown)
    e.add(kDeviceSmartPassed, {{"device", device}},
          assessment.selfCheck == smart::SelfCheck::Passed ? 1 : 0);
}

constexpr std::uint64_t kSecondsPerHour = 3600;
// ATA logs keep power-on hours in 16 bits.
constexpr std::uint64_t kAtaLogHours = 65536;

// The self-tests and the error count. `nowHours` is the drive's power-on hours now, when known:
// an ATA disk's log hours wrap at 65536, so its age is the difference mod 65536.
void addLogs(Exposition& e, const std::string& device, const DriveLogs& logs,
             std::optional<std::uint64_t> nowHours, bool ata) {
  const labels deviceLabel{{"device", device}};
  const decode::SelfTestSummary& s = logs.selfTests;
  const bool logBelieved = s.logRead && s.logIntegrity == decode::LogIntegrity::Good;
  if (logBelieved) {
    if (const auto last = decode::lastConcludedSelfTest(s.entries)) {
      e.add(kSelfTestLastPassed, {{"device", device}, {"type", last->type}},
            last->outcome == decode::SelfTestOutcome::Passed ? 1 : 0);
      if (nowHours && ata) {
        const std::uint64_t age = (*nowHours - last->powerOnHours) % kAtaLogHours;
        e.add(kSelfTestLastAge, deviceLabel, age * kSecondsPerHour);
      } else if (nowHours && *nowHours >= last->powerOnHours) {
        e.add(kSelfTestLastAge, deviceLabel, (*nowHours - last->powerOnHours) * kSecondsPerHour);
      }
    }
  }
  // An ATA disk says whether a test runs in its SMART data; an NVMe drive in its log.
  if ((ata && describesSelfTests(s)) || (!ata && logBelieved)) {
    e.add(kSelfTestRunning, deviceLabel, s.running ? 1 : 0);
    if (s.running)
      e.add(kSelfTestRemaining, deviceLabel,
            percentAsRatio(static_cast<unsigned>(s.running->remainingPercent)));
  }
  if (logs.errorLog && logs.errorLog->integrity == decode::LogIntegrity::Good)
    e.add(kErrorLogEntries, deviceLabel, logs.errorLog->errorCount);
  if (logs.nvmeErrorEntries) e.add(kErrorLogEntries, deviceLabel, *logs.nvmeErrorEntries);
}

// Attribute 9's raw count, as hours: the low 32 bits, where drives keep it.
std::optional<std::uint64_t> ataPowerOnHours(const DeviceRecord& record) {
  if (!record.attributes) return std::nullopt;
  constexpr std::uint8_t kPowerOnHours = 0x09;
  for (const auto& entry : record.attributes->entries)
    if (entry.id == kPowerOnHours) return decode::rawAttributeValue48(entry.raw) & 0xFFFFFFFFu;
  return std::nullopt;
}

void addAta(Exposition& e, const DeviceRecord& record, const std::string& device, bool asleep) {
  const labels deviceLabel{{"device", device}};
  e.add(kDeviceAsleep, deviceLabel, asleep ? 1 : 0);
  // An optical drive carries no health data to read.
  if (!record.atapi) {
    e.add(kDeviceReadSuccess, deviceLabel, wasRead(record) ? 1 : 0);
    addHealth(e, device, assessDrive(record));
  }
  if (record.identify) {
    const auto& id = *record.identify;
    e.add(kDeviceInfo,
          {{"device", device},
           {"kind", ataKind(record)},
           {"model", decode::trim(id.model)},
           {"serial", decode::trim(id.serial)},
           {"firmware", decode::trim(id.firmware)}},
          1);
    if (id.sectors != 0) e.add(kDeviceCapacity, deviceLabel, id.sectors * 512);
  }
  if (record.alarm)
    e.add(kDeviceAlarmThreshold, deviceLabel, std::to_string(record.alarm->limit.celsius));
  if (!record.attributes) return;
  if (record.attributes->temperature)
    e.add(kDeviceTemperature, deviceLabel, std::to_string(*record.attributes->temperature));
  std::set<std::uint8_t> seen;  // a table naming an attribute twice gives its first entry only
  for (const auto& entry : record.attributes->entries) {
    if (!seen.insert(entry.id).second) continue;
    const labels labels{{"device", device},
                        {"id", std::to_string(entry.id)},
                        {"name", decode::attributeName(entry.id)}};
    e.add(kAtaValue, labels, entry.current);
    e.add(kAtaWorst, labels, entry.worst);
    if (record.thresholdsRead) e.add(kAtaThreshold, labels, entry.threshold);
    e.add(kAtaRaw, labels, decode::rawAttributeValue48(entry.raw));
  }
  if (record.logs) addLogs(e, device, *record.logs, ataPowerOnHours(record), true);
}

void addNvme(Exposition& e, const NvmeRecord& drive, const std::string& device) {
  const labels deviceLabel{{"device", device}};
  e.add(kDeviceInfo,
        {{"device", device},
         {"kind", "nvme"},
         {"model", drive.model},
         {"serial", drive.serial},
         {"firmware", drive.firmware}},
        1);
  e.add(kDeviceAsleep, deviceLabel, 0);
  e.add(kDeviceReadSuccess, deviceLabel, wasRead(drive) ? 1 : 0);
  addHealth(e, device, assessDrive(drive));
  if (drive.temperature) e.add(kDeviceTemperature, deviceLabel, std::to_string(*drive.temperature));
  e.add(kDeviceAlarmThreshold, deviceLabel, std::to_string(drive.alarm.limit.celsius));
  if (drive.capacityBytes) e.add(kDeviceCapacity, deviceLabel, *drive.capacityBytes);
  if (drive.warningTemperature)
    e.add(kNvmeWarningTemperature, deviceLabel, std::to_string(*drive.warningTemperature));
  if (drive.criticalTemperature)
    e.add(kNvmeCriticalTemperature, deviceLabel, std::to_string(*drive.criticalTemperature));
  if (drive.logs) {
    std::optional<std::uint64_t> nowHours;
    if (drive.health && drive.health->powerOnHours <= std::numeric_limits<std::uint64_t>::max())
      nowHours = static_cast<std::uint64_t>(drive.health->powerOnHours);
    addLogs(e, device, *drive.logs, nowHours, false);
  }
  if (!drive.health) return;
  const decode::NvmeHealth& h = *drive.health;
  e.add(kNvmeCriticalWarning, deviceLabel, h.criticalWarning);
  e.add(kNvmeSpare, deviceLabel, percentAsRatio(h.availableSpare));
  e.add(kNvmeSpareThreshold, deviceLabel, percentAsRatio(h.availableSpareThreshold));
  e.add(kNvmeUsed, deviceLabel, percentAsRatio(h.percentageUsed));
  // Data units are thousands of 512-byte units.
  e.add(kNvmeDataRead, deviceLabel, exactProduct(h.dataUnitsRead, 512'000));
  e.add(kNvmeDataWritten, deviceLabel, exactProduct(h.dataUnitsWritten, 512'000));
  e.add(kNvmeHostReads, deviceLabel, exactProduct(h.hostReadCommands, 1));
  e.add(kNvmeHostWrites, deviceLabel, exactProduct(h.hostWriteCommands, 1));
  e.add(kNvmeBusyTime, deviceLabel, exactProduct(h.controllerBusyTime, 60));
  e.add(kNvmePowerCycles, deviceLabel, exactProduct(h.powerCycles, 1));
  e.add(kNvmePowerOnTime, deviceLabel, exactProduct(h.powerOnHours, 3600));
  e.add(kNvmeUnsafeShutdowns, deviceLabel, exactProduct(h.unsafeShutdowns, 1));
  e.add(kNvmeMediaErrors, deviceLabel, exactProduct(h.mediaErrors, 1));
  e.add(kNvmeErrorLogEntries, deviceLabel, exactProduct(h.errorLogEntries, 1));
  e.add(kNvmeWarningTemperatureTime, deviceLabel,
        std::to_string(std::uint64_t{h.warningTemperatureTime} * 60));
  e.add(kNvmeCriticalTemperatureTime, deviceLabel,
        std::to_string(std::uint64_t{h.criticalTemperatureTime} * 60));
}

}  // namespace

std::string escapeLabelValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code = 0;
    const std::size_t length = decodeUtf8(text, code);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER for the offending byte
      text.remove_prefix(1);
      continue;
    }
    if (length == 1) {
      switch (text[0]) {
        case '\\':
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        case '\n':
          out += "\\n";
          break;
        default:
          out += text[0];
      }
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string exactProduct(decode::Uint128 value, std::uint32_t factor) {
  // The digits of value, least significant first, multiplied in place with a carry.
  std::string digits = decode::toDecimalString(value);
  std::string product;
  std::uint64_t carry = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    const std::uint64_t d = static_cast<std::uint64_t>(*it - '0') * factor + carry;
    product += static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  for (; carry != 0; carry /= 10) product += static_cast<char>('0' + carry % 10);
  while (product.size() > 1 && product.back() == '0') product.pop_back();
  return {product.rbegin(), product.rend()};
}

std::string prometheusText(const MetricsInput& input) {
  Exposition e;
  std::set<std::string> taken;
  for (std::size_t i = 0; i < input.ata.size(); ++i) {
    const DeviceRecord& record = input.ata[i];
    const std::string wanted = i < input.ataNames.size() ? input.ataNames[i] : std::string();
    const std::string device = uniqueName(wanted, "ata" + std::to_string(record.device), taken);
    addAta(e, record, device, i < input.ataAsleep.size() && input.ataAsleep[i]);
  }
  for (const NvmeRecord& drive : input.nvme)
    addNvme(e, drive, uniqueName(drive.controller, "nvme", taken));
  e.add(kScanSuccess, {}, input.scanSuccess ? 1 : 0);
  char timestamp[32];
  std::snprintf(timestamp, sizeof timestamp, "%.3f", input.timestampSeconds);
  e.add(kScanTimestamp, {}, timestamp);
  return e.text();
}

}  // namespace korvane::cli
