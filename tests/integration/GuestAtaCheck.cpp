// Compares what `korvane --json` wrote of the ATA devices with what smartctl reads of them, inside
// the test guest. Prints one line per field ("same" or "DIFFERENT", with both values) and ends
// with status 0 only when every field agrees.
//   korvane-guest-ata-check list KORVANE_JSON NAME...
//     the JSON's ATA devices are exactly these kernel names, in this order, each read without an
//     error
//   korvane-guest-ata-check drive KORVANE_JSON NAME SMARTCTL_JSON
//     the device NAME as `smartctl -j -d sat -i -A -H` reads it: model, serial, firmware and
//     sectors; for a disk also the drive's own verdict, the temperature (attribute 194) and every
//     attribute (id, value, worst, threshold, raw value) in smartctl's order
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using Json = nlohmann::json;

Json load(const char* path) {
  std::ifstream in(path);
  return Json::parse(in, nullptr, false);
}

std::string text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return value.dump();
}

int differences = 0;

void same(const std::string& field, const Json& korvane, const Json& reference) {
  const bool equal = text(korvane) == text(reference);
  if (!equal) ++differences;
  std::printf("%s %s: korvane=%s smartctl=%s\n", equal ? "same" : "DIFFERENT", field.c_str(),
              text(korvane).c_str(), text(reference).c_str());
}

// A path into smartctl's document ("user_capacity", "blocks"); null where it has none.
Json at(const Json& document, std::initializer_list<const char*> path) {
  const Json* node = &document;
  for (const char* key : path) {
    if (!node->is_object() || !node->contains(key)) return nullptr;
    node = &(*node)[key];
  }
  return *node;
}

const Json* findDrive(const Json& document, const std::string& name) {
  if (!document.is_object() || !document.contains("drives")) return nullptr;
  for (const Json& drive : document["drives"])
    if (drive.value("name", Json()) == name) return &drive;
  return nullptr;
}

int list(const Json& document, int count, char** names) {
  if (!document.is_object() || !document.contains("drives") || !document["drives"].is_array()) {
    std::printf("DIFFERENT drives: no list in Korvane's JSON\n");
    return 1;
  }
  const Json& drives = document["drives"];
  same("count", drives.size(), count);
  for (int i = 0; i < count && i < static_cast<int>(drives.size()); ++i) {
    same("drive " + std::to_string(i) + " name", drives[i].value("name", Json()), names[i]);
    same("drive " + std::to_string(i) + " readError", drives[i].value("readError", Json()),
         nullptr);
  }
  return differences == 0 ? 0 : 1;
}

int drive(const Json& document, const std::string& name, const Json& smartctl) {
  const Json* found = findDrive(document, name);
  if (!found) {
    std::printf("DIFFERENT %s: not in Korvane's JSON\n", name.c_str());
    return 1;
  }
  if (!smartctl.is_object()) {
    std::printf("DIFFERENT %s: smartctl wrote no JSON\n", name.c_str());
    return 1;
  }
  const Json& d = *found;
  same("readError", d["readError"], nullptr);
  same("model", d["model"], at(smartctl, {"model_name"}));
  same("serial", d["serial"], at(smartctl, {"serial_number"}));
  same("firmware", d["firmware"], at(smartctl, {"firmware_version"}));
  if (d.value("atapi", false)) return differences == 0 ? 0 : 1;

  same("sectors", d["sectors"], at(smartctl, {"user_capacity", "blocks"}));
  const Json passed = at(smartctl, {"smart_status", "passed"});
  same("selfCheck", d["assessment"]["selfCheck"],
       passed.is_boolean() ? Json(passed.get<bool>() ? "passed" : "failed") : Json(nullptr));
  const Json table = at(smartctl, {"ata_smart_attributes", "table"});
  // The drive's temperature is attribute 194's current reading (its raw low byte), as smartctl
  // reads that attribute; smartctl's own "temperature" may come from another one (190).
  Json temperature = nullptr;
  if (table.is_array())
    for (const Json& attribute : table)
      if (const Json raw = at(attribute, {"raw", "value"});
          attribute.value("id", 0) == 194 && raw.is_number_unsigned())
        temperature = raw.get<std::uint64_t>() & 0xFF;
  same("temperature", d["temperature"], temperature);
  std::printf("(smartctl's own temperature: %s)\n",
              text(at(smartctl, {"temperature", "current"})).c_str());
  const Json& attributes = d["attributes"];
  same("attributes", attributes.size(), table.is_array() ? table.size() : 0);
  if (!table.is_array() || !attributes.is_array()) return 1;
  for (std::size_t i = 0; i < table.size() && i < attributes.size(); ++i) {
    const Json& ours = attributes[i];
    const Json& theirs = table[i];
    const std::string label = "attribute " + text(theirs.value("id", Json()));
    same(label + " id", ours["id"], theirs["id"]);
    same(label + " value", ours["value"], theirs["value"]);
    same(label + " worst", ours["worst"], theirs["worst"]);
    same(label + " threshold", ours["threshold"], theirs["thresh"]);
    same(label + " raw", ours["raw"], at(theirs, {"raw", "value"}));
  }
  return differences == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "list") == 0)
    return list(load(argv[2]), argc - 3, argv + 3);
  if (argc == 5 && std::strcmp(argv[1], "drive") == 0)
    return drive(load(argv[2]), argv[3], load(argv[4]));
  std::fprintf(stderr,
               "usage: %s list KORVANE_JSON NAME... | drive KORVANE_JSON NAME SMARTCTL_JSON\n",
               argv[0]);
  return 2;
}
