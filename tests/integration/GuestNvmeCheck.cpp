// Compares what `korvane --json` wrote of one NVMe drive with what nvme-cli reads of it, inside
// the test guest. Prints one line per field ("same" or "DIFFERENT", with both values) and ends
// with status 0 only when every field agrees.
//   korvane-guest-nvme-check health KORVANE_JSON CONTROLLER ID_CTRL ID_NS SMART_LOG
//     the drive read through the helper with its rights: identity, thresholds, capacity and the
//     whole health log equal nvme-cli's `id-ctrl`, `id-ns` and `smart-log` (-o json), and the
//     alarm temperature is the drive's own warning threshold
//   korvane-guest-nvme-check kernel KORVANE_JSON CONTROLLER ID_CTRL ID_NS HWMON_MILLIDEGREES
//     the drive read without the helper's rights: identity and capacity equal nvme-cli's, the
//     temperature is the hwmon device's (rounded to whole degrees), there is no health log, and
//     the alarm temperature is the threshold the kernel reads off the controller
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using Json = nlohmann::json;

Json load(const char* path) {
  std::ifstream in(path);
  return Json::parse(in, nullptr, false);
}

std::string trimmed(std::string text) {
  const auto end = text.find_last_not_of(" \t\n");
  text.erase(end == std::string::npos ? 0 : end + 1);
  const auto start = text.find_first_not_of(" \t\n");
  return start == std::string::npos ? std::string() : text.substr(start);
}

// A value as text: strings as they are, whole numbers in decimal, null as "null". A counter that
// nvme-cli writes as a number and Korvane as a decimal string compare equal.
std::string text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return value.dump();
}

// Kelvin as nvme-cli writes it, in the degrees Celsius Korvane writes: kelvin - 273, 0 absent.
Json celsius(const Json& kelvin) {
  if (!kelvin.is_number_integer() || kelvin.get<std::int64_t>() == 0) return nullptr;
  return kelvin.get<std::int64_t>() - 273;
}

int differences = 0;

void same(const std::string& field, const Json& korvane, const Json& reference) {
  const bool equal = text(korvane) == text(reference);
  if (!equal) ++differences;
  std::printf("%s %s: korvane=%s nvme-cli=%s\n", equal ? "same" : "DIFFERENT", field.c_str(),
              text(korvane).c_str(), text(reference).c_str());
}

const Json* findDrive(const Json& document, const std::string& controller) {
  if (!document.is_object() || !document.contains("nvme")) return nullptr;
  for (const Json& drive : document["nvme"])
    if (drive.value("controller", "") == controller) return &drive;
  return nullptr;
}

void compareIdentity(const Json& drive, const Json& ctrl, const Json& ns) {
  same("model", drive["model"], trimmed(ctrl.value("mn", "")));
  same("serial", drive["serial"], trimmed(ctrl.value("sn", "")));
  same("firmware", drive["firmware"], trimmed(ctrl.value("fr", "")));
  const std::uint64_t blocks = ns.value("nsze", std::uint64_t{0});
  const unsigned format = ns.value("flbas", 0u) & 0x0F;
  Json capacity = nullptr;
  if (ns.contains("lbafs") && format < ns["lbafs"].size())
    capacity = blocks << ns["lbafs"][format].value("ds", 0u);
  same("capacityBytes", drive["capacityBytes"], capacity);
}

// The drive's alarm temperature: its warning threshold as nvme-cli reads it, coming from
// `source` ("drive" with Identify Controller read, "kernel" from the controller's hwmon device
// without the helper's rights; the kernel reads the same threshold off the controller).
void compareAlarm(const Json& drive, const Json& ctrl, const char* source) {
  same("alarmAbove", drive["alarmAbove"],
       Json{{"celsius", celsius(ctrl["wctemp"])}, {"from", source}});
}

void compareHealth(const Json& drive, const Json& ctrl, const Json& log) {
  compareAlarm(drive, ctrl, "drive");
  same("warningTemperature", drive["warningTemperature"], celsius(ctrl["wctemp"]));
  same("criticalTemperature", drive["criticalTemperature"], celsius(ctrl["cctemp"]));
  same("temperature", drive["temperature"], celsius(log["temperature"]));
  const Json& health = drive["health"];
  if (!health.is_object()) {
    same("health", health, "the log");
    return;
  }
  const std::pair<const char*, const char*> fields[] = {
      {"criticalWarning", "critical_warning"},
      {"availableSpare", "avail_spare"},
      {"availableSpareThreshold", "spare_thresh"},
      {"percentageUsed", "percent_used"},
      {"dataUnitsRead", "data_units_read"},
      {"dataUnitsWritten", "data_units_written"},
      {"hostReadCommands", "host_read_commands"},
      {"hostWriteCommands", "host_write_commands"},
      {"controllerBusyTime", "controller_busy_time"},
      {"powerCycles", "power_cycles"},
      {"powerOnHours", "power_on_hours"},
      {"unsafeShutdowns", "unsafe_shutdowns"},
      {"mediaErrors", "media_errors"},
      {"errorLogEntries", "num_err_log_entries"},
      {"warningTemperatureTime", "warning_temp_time"},
      {"criticalTemperatureTime", "critical_comp_time"},
  };
  for (const auto& [ours, theirs] : fields)
    same(std::string("health.") + ours, health[ours], log.contains(theirs) ? log[theirs] : Json());
  Json sensors = Json::array();
  for (int i = 1; i <= 8; ++i) {
    const std::string key = "temperature_sensor_" + std::to_string(i);
    if (log.contains(key) && !celsius(log[key]).is_null()) sensors.push_back(celsius(log[key]));
  }
  same("health.temperatureSensors", health["temperatureSensors"], sensors);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: %s health|kernel KORVANE_JSON CONTROLLER ID_CTRL ID_NS "
                 "SMART_LOG|HWMON_MILLIDEGREES\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const Json document = load(argv[2]);
  const Json* drive = findDrive(document, argv[3]);
  const Json ctrl = load(argv[4]);
  const Json ns = load(argv[5]);
  if (!drive || !ctrl.is_object() || !ns.is_object()) {
    std::printf("DIFFERENT %s: missing from Korvane's JSON or nvme-cli's\n", argv[3]);
    return 1;
  }
  compareIdentity(*drive, ctrl, ns);
  if (mode == "health") {
    const Json log = load(argv[6]);
    if (!log.is_object()) {
      std::printf("DIFFERENT smart-log: not JSON\n");
      return 1;
    }
    compareHealth(*drive, ctrl, log);
  } else {
    const double milli = std::strtod(argv[6], nullptr);
    same("temperature (hwmon)", (*drive)["temperature"],
         static_cast<std::int64_t>(std::lround(milli / 1000)));
    same("health", (*drive)["health"], nullptr);
    compareAlarm(*drive, ctrl, "kernel");
  }
  return differences == 0 ? 0 : 1;
}
