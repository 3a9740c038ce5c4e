// The command line without a window: statuses and messages, the report, and the JSON document
// compared byte for byte with the layout the program has always written.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "CommandLine.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "HelperProtocol.h"
#include "HistoryPath.h"
#include "HistoryStore.h"
#include "LinuxDriver.h"
#include "LinuxNvmeDriver.h"
#include "NvmeRecords.h"
#include "Sectors.h"
#include "TempDir.h"
#include "VolumeSystem.h"

namespace korvane::cli {
namespace {

using Json = nlohmann::json;

std::filesystem::path fixtures() {
  return KORVANE_FIXTURES_DIR;
}

using test::readFile;

struct Outcome {
  std::optional<int> status;
  std::string out, err;
};

// An environment whose options file does not exist: the options as they come, whatever the user
// running the tests keeps in their own.
EnvironmentLookup withoutOptions() {
  return [](const std::string& name) -> std::optional<std::string> {
    if (name == "XDG_CONFIG_HOME") return "/nonexistent/korvane-tests/config";
    return std::nullopt;
  };
}

Outcome runWith(const std::vector<std::string>& args, smart::SmartDriver& driver,
                smart::NvmeDriver* nvme, volumes::VolumeSystem* volumeSystem,
                const EnvironmentLookup& environment = withoutOptions()) {
  std::ostringstream o, e;
  Outcome r;
  r.status = runCommandLine(args, driver, nvme, volumeSystem, o, e, environment);
  r.out = o.str();
  r.err = e.str();
  return r;
}

// The emulated drives of a folder, its NVMe controllers included.
Outcome runWith(const std::vector<std::string>& args, const std::filesystem::path& drives,
                volumes::VolumeSystem* volumeSystem = nullptr) {
  smart::EmulatedDriver driver(drives);
  smart::EmulatedNvmeDriver nvme(drives);
  return runWith(args, driver, &nvme, volumeSystem);
}

TEST(CommandLine, StatusesAndMessages) {
  test::TempDir out;
  const auto oneDisk = fixtures() / "drives/one-disk";
  const auto absent = out.path() / "absent";
  struct Case {
    std::vector<std::string> args;
    std::filesystem::path drives;
    int status;
    std::string errContains;
    std::string outStarts;
  };
  const Case cases[] = {
      {{"--help"},
       oneDisk,
       0,
       "",
       "Usage: korvane [--report FILE | --json FILE | --prometheus FILE] [--wake]"},
      {{"-h"}, oneDisk, 0, "", "Usage: korvane"},
      {{"--version"}, oneDisk, 0, "", "korvane 2.2\n"},
      // Not understood: what was not, the usage, status 2, nothing on standard output.
      {{"--bogus"}, oneDisk, 2, "korvane: unknown option '--bogus'\nUsage:", ""},
      {{"--report"},
       oneDisk,
       2,
       "korvane: --report needs a file (- for standard output)\nUsage:",
       ""},
      {{"--json", "-", "extra"}, oneDisk, 2, "korvane: unexpected argument 'extra'\nUsage:", ""},
      {{"report", "-"}, oneDisk, 2, "korvane: unexpected argument 'report'\n", ""},
      {{"--wake"},
       oneDisk,
       2,
       "korvane: --wake goes with --report, --json, --prometheus, --check or --self-test\n",
       ""},
      {{"--check", "--json", "-"}, oneDisk, 2, "korvane: --json does not go with --check\n", ""},
      {{"--check", "-"}, oneDisk, 2, "korvane: unexpected argument '-'\n", ""},
      {{"--wake", "--json", "-", "--wake"}, oneDisk, 2, "korvane: --wake is given twice\n", ""},
      {{"--json", "-", "--wake", "--wake"}, oneDisk, 2, "korvane: --wake is given twice\n", ""},
      {{"--report", "--wake"}, oneDisk, 2, "korvane: --report needs a file", ""},
      {{"--json", "-", "--report", "r.txt"},
       oneDisk,
       2,
       "korvane: --report does not go with --json\n",
       ""},
      {{"--report", "-", "--version"}, oneDisk, 2, "korvane: --version goes alone\n", ""},
      // The disks cannot be reached: named with the system's text, status 1; what could be read
      // (here nothing) is written all the same.
      {{"--report", "-"},
       absent,
       1,
       "korvane: The ATA disks could not be read (No such file or directory)\n",
       ""},
      {{"--json", "-"}, absent, 1, "No such file or directory", "{\n    \"drives\": [\n    ],\n"},
      {{"--report", (out.path() / "no/dir/r.txt").string()},
       oneDisk,
       1,
       "r.txt: No such file or directory",
       ""},
      {{"--report", (out.path() / "r.txt").string()}, oneDisk, 0, "", ""},
      {{"--json", (out.path() / "r.json").string()}, oneDisk, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome r = runWith(c.args, c.drives);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(*r.status, c.status);
    EXPECT_NE(r.err.find(c.errContains), std::string::npos) << r.err;
    if (c.errContains.empty()) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.out.rfind(c.outStarts, 0), 0u) << r.out;
    if (c.outStarts.empty()) {
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_EQ(readFile(out.path() / "r.txt"), readFile(fixtures() / "one-disk-report.txt"));
  EXPECT_EQ(readFile(out.path() / "r.json"), runWith({"--json", "-"}, oneDisk).out);
  EXPECT_FALSE(runWith({}, oneDisk).status) << "no arguments: the desktop program starts";
}

TEST(CommandLine, ReportToStandardOutputIsTheGoldenFile) {
  const Outcome r = runWith({"--report", "-"}, fixtures() / "drives/one-disk");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, readFile(fixtures() / "one-disk-report.txt"));
}

// The documents written by the program before its JSON went through the library: keys sorted,
// four spaces, empty arrays on two lines, whole sizes without a fraction, null for what is unknown.
TEST(CommandLine, JsonKeepsItsLayoutByteForByte) {
  for (const char* name : {"mixed", "four-disks"}) {
    SCOPED_TRACE(name);
    const Outcome r = runWith({"--json", "-"}, fixtures() / "drives" / name);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, readFile(fixtures() / (std::string(name) + "-scan.json")));
  }
}

TEST(CommandLine, JsonAgreesWithTheReport) {
  const auto mixed = fixtures() / "drives/mixed";
  const Outcome report = runWith({"--report", "-"}, mixed);
  const Outcome json = runWith({"--json", "-"}, mixed);
  ASSERT_EQ(report.status, 0);
  ASSERT_EQ(json.status, 0);
  const Json doc = Json::parse(json.out);
  const Json& drives = doc.at("drives");
  ASSERT_EQ(drives.size(), 3u);
  const Json& disk = drives[0];
  EXPECT_EQ(disk["device"], 0);
  EXPECT_EQ(disk["smartEnabled"], true);
  EXPECT_EQ(disk["model"], "ST3500418AS");
  EXPECT_EQ(disk["temperature"], 33);
  EXPECT_EQ(disk["sectors"], 976773168);
  const Json& attributes = disk["attributes"];
  // Every attribute line of the report has its JSON entry.
  for (const Json& a : attributes) {
    const std::string name = a["name"];
    EXPECT_NE(report.out.find(name), std::string::npos) << name;
  }
  ASSERT_EQ(attributes.size(), 9u);
  EXPECT_EQ(attributes[6]["id"], 194);
  EXPECT_EQ(attributes[6]["raw"], 33);
  const Json& cd = drives[1];
  EXPECT_EQ(cd["atapi"], true);
  EXPECT_EQ(cd["smartEnabled"], false);
  EXPECT_TRUE(cd["temperature"].is_null());
  EXPECT_EQ(cd["model"], "TSSTcorp DVD+-RW TS-H653G");
  EXPECT_EQ(drives[2]["smartEnabled"], false);
  EXPECT_FALSE(doc.contains("volumes")) << "no volume system given";
  EXPECT_NE(report.out.find("SMART Enable Command Failed, Drive: 2.\r\n"
                            "DriverStatus: bDriverError=0x1, bIDEStatus=0x51\r\n"),
            std::string::npos);
}

// Each drive's "selfTests" and "errorLog", as the fixture folders with logs describe them; null
// for a drive that says nothing of either.
TEST(CommandLine, JsonGivesEachDrivesSelfTestsAndErrorLog) {
  const Outcome ata = runWith({"--json", "-"}, fixtures() / "drives/ata-self-test-failed");
  ASSERT_EQ(ata.status, 0) << ata.err;
  const Json disk = Json::parse(ata.out).at("drives").at(0);
  const Json& tests = disk.at("selfTests");
  EXPECT_EQ(tests.at("supported"), Json({"short", "extended", "conveyance", "abort"}));
  EXPECT_EQ(tests.at("minutes"), Json({{"short", 2}, {"extended", 754}, {"conveyance", 5}}));
  EXPECT_TRUE(tests.at("running").is_null());
  EXPECT_EQ(tests.at("lastStatus"), "aborted by the host");
  EXPECT_EQ(tests.at("logIntegrity"), "good");
  EXPECT_EQ(tests.at("lastFailed"), true);
  ASSERT_EQ(tests.at("entries").size(), 3u);
  const Json& failed = tests.at("entries").at(1);
  EXPECT_EQ(failed.at("type"), "extended");
  EXPECT_EQ(failed.at("resultCode"), 7);
  EXPECT_EQ(failed.at("result"), "the read element failed");
  EXPECT_EQ(failed.at("outcome"), "failed");
  EXPECT_EQ(failed.at("remainingPercent"), 30);
  EXPECT_EQ(failed.at("powerOnHours"), 20500);
  EXPECT_EQ(failed.at("failingLba"), 1234567);
  EXPECT_EQ(tests.at("entries").at(0).at("outcome"), "aborted");
  const Json& errors = disk.at("errorLog");
  EXPECT_EQ(errors.at("count"), 41);
  EXPECT_EQ(errors.at("integrity"), "good");
  ASSERT_EQ(errors.at("errors").size(), 3u);
  const Json& newest = errors.at("errors").at(0);
  EXPECT_EQ(newest.at("number"), 41);
  EXPECT_EQ(newest.at("lifetimeHours"), 20500);
  EXPECT_EQ(newest.at("command"), "READ DMA EXT");
  EXPECT_EQ(newest.at("registers").at("error"), "0x40");
  EXPECT_EQ(newest.at("registers").at("status"), "0x51");
  EXPECT_EQ(newest.at("errorBits"), Json({"UNC"}));
  EXPECT_EQ(newest.at("statusBits"), Json({"DRDY", "DSC", "ERR"}));
  EXPECT_EQ(newest.at("lba"), 1234583);
  EXPECT_EQ(newest.at("commands").size(), 3u);
  EXPECT_EQ(disk.at("assessment").at("verdict"), "failing");

  const Outcome nvme = runWith({"--json", "-"}, fixtures() / "drives/nvme-self-tests");
  ASSERT_EQ(nvme.status, 0) << nvme.err;
  const Json drives = Json::parse(nvme.out).at("nvme");
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].at("selfTests").at("running"),
            Json({{"type", "short"}, {"remainingPercent", 60}}));
  EXPECT_EQ(drives[0].at("errorLog"), Json({{"entries", 7}}));
  const Json& segment = drives[1].at("selfTests").at("entries").at(1);
  EXPECT_EQ(segment.at("segment"), 3);
  EXPECT_TRUE(segment.at("failingLba").is_null());
  EXPECT_EQ(drives[1].at("assessment").at("verdict"), "failing");

  const Outcome plain = runWith({"--json", "-"}, fixtures() / "drives/mixed");
  const Json plainJson = Json::parse(plain.out);
  for (const Json& drive : plainJson.at("drives")) {
    EXPECT_TRUE(drive.at("selfTests").is_null());
    EXPECT_TRUE(drive.at("errorLog").is_null());
  }
}

// Two volumes: an ext4 root with everything known, and a mount point that cannot be queried.
class TwoVolumes : public volumes::MountTableSystem {
 public:
  std::optional<std::string> readMountTable() override {
    return "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
           "23 22 8:3 / /data rw,relatime shared:2 - ext4 /dev/sda3 rw\n";
  }
  std::optional<volumes::BlockDevice> findBlockDevice(const volumes::MountEntry& m) override {
    return volumes::BlockDevice{m.source == "/dev/sda2" ? 0x802u : 0x803u, m.source,
                                volumes::DiskKind::Fixed};
  }
  std::optional<std::uint32_t> queryNameLength(const std::string& mountPoint) override {
    if (mountPoint == "/") return 255;
    return std::nullopt;
  }
  volumes::FileSystemIdentity identify(const volumes::MountEntry&,
                                       const volumes::BlockDevice&) override {
    return {"sys \"root\"", "3f2a9c4e-1b2d-4e5f-8a9b-0c1d2e3f4a5b", "ext4"};
  }
  volumes::FileSystemProbes probe(const std::string&) override { return {}; }
  std::optional<volumes::SpaceInfo> querySpace(const std::string& mountPoint) override {
    if (mountPoint == "/") return volumes::SpaceInfo{500107862016ULL, 1610612736ULL, 0};
    return std::nullopt;
  }
};

// A home server's twelve ATA disks and three NVMe drives: every one is in the JSON, the report and
// the metrics, each under its own device name (sda ... sdl), the sleeping one and the one behind a
// USB bridge included, and the hottest (the tenth disk, 49 C over the critical 45) is the one
// over its limit.
TEST(CommandLine, EveryDriveOfATwelveDiskServerIsListed) {
  const auto server = fixtures() / "drives/twelve-and-three";
  const Outcome json = runWith({"--json", "-"}, server);
  ASSERT_EQ(json.status, 0) << json.err;
  const Json doc = Json::parse(json.out);
  ASSERT_EQ(doc.at("drives").size(), 12u);
  ASSERT_EQ(doc.at("nvme").size(), 3u);
  std::vector<std::string> names, overLimit;
  for (const Json& drive : doc.at("drives")) {
    names.push_back(drive.at("name"));
    const bool asleep = drive.at("powerMode") == "standby";
    EXPECT_EQ(asleep, drive.at("name") == "sde") << drive.at("name");
    if (asleep) continue;
    EXPECT_EQ(drive.at("readError"), nullptr) << drive.at("name");
    EXPECT_EQ(drive.at("serial"), "NAS" +
                                      std::string(5 - std::to_string(names.size()).size(), '0') +
                                      std::to_string(names.size()));
    if (drive.at("temperature") > drive.at("alarmAbove").at("celsius"))
      overLimit.push_back(drive.at("name"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"sda", "sdb", "sdc", "sdd", "sde", "sdf", "sdg", "sdh",
                                             "sdi", "sdj", "sdk", "sdl"}));
  EXPECT_EQ(overLimit, std::vector<std::string>{"sdj"});

  const Outcome report = runWith({"--report", "-"}, server);
  ASSERT_EQ(report.status, 0) << report.err;
  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = report.out.find(text); at != std::string::npos;
         at = report.out.find(text, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("\nData for Drive Number"), 11u);  // the sleeping disk is not read
  EXPECT_EQ(count("\nDrive Number4 asleep"), 1u);
  EXPECT_EQ(count("Data for Drive Number11"), 1u);
  EXPECT_EQ(count("\nData for NVMe Drive nvme"), 3u);

  const Outcome metrics = runWith({"--prometheus", "-"}, server);
  ASSERT_EQ(metrics.status, 0) << metrics.err;
  std::set<std::string> devices;
  std::istringstream lines(metrics.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("korvane_device_read_success{", 0) != 0) continue;
    const auto at = line.find("device=\"");
    ASSERT_NE(at, std::string::npos) << line;
    devices.insert(line.substr(at + 8, line.find('"', at + 8) - at - 8));
  }
  EXPECT_EQ(devices.size(), 15u) << metrics.out;
  EXPECT_TRUE(devices.contains("sdl") && devices.contains("nvme2"));
}

TEST(CommandLine, JsonListsTheVolumes) {
  test::TempDir empty;
  TwoVolumes volumeSystem;
  const Outcome r = runWith({"--json", "-"}, empty.path(), &volumeSystem);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = Json::parse(r.out);
  ASSERT_EQ(doc["volumes"].size(), 2u);
  const Json& root = doc["volumes"][0];
  EXPECT_EQ(root["root"], "/");
  EXPECT_EQ(root["type"], "FIXED DRIVE");
  EXPECT_EQ(root["label"], "sys \"root\"");
  EXPECT_EQ(root["fileSystem"], "ext4");
  EXPECT_EQ(root["serial"], 0x3f2a9c4e);
  EXPECT_EQ(root["maxNameLength"], 255);
  EXPECT_EQ(root["freeBytes"], 1610612736ULL);
  EXPECT_EQ(root["totalBytes"], 500107862016ULL);
  const Json& data = doc["volumes"][1];
  EXPECT_EQ(data["queried"], false);
  EXPECT_FALSE(data.contains("label")) << "nothing but the place of a volume not queried";
  EXPECT_TRUE(data["freeBytes"].is_null());
  // The text: an empty drive list on two lines, the quote escaped, keys in order.
  EXPECT_TRUE(r.out.starts_with(
      "{\n    \"drives\": [\n    ],\n    \"nvme\": [\n    ],\n    \"volumes\": [\n"))
      << r.out;
  EXPECT_NE(r.out.find("            \"label\": \"sys \\\"root\\\"\",\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with("\n        }\n    ]\n}\n")) << r.out;
}

// One object per NVMe drive with exactly the listed fields; the 128-bit counters as exact decimal
// strings, temperatures in degrees Celsius, absent sensors left out.
TEST(CommandLine, JsonNvmeDrives) {
  const Outcome r = runWith({"--json", "-"}, fixtures() / "drives/nvme-and-ata");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Json doc = Json::parse(r.out);
  ASSERT_EQ(doc.at("drives").size(), 2u);
  const Json& nvme = doc.at("nvme");
  ASSERT_EQ(nvme.size(), 2u);
  std::vector<std::string> keys, healthKeys;
  for (const auto& [key, value] : nvme[0].items()) keys.push_back(key);
  for (const auto& [key, value] : nvme[0]["health"].items()) healthKeys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"alarmAbove", "assessment", "capacityBytes",
                                            "controller", "criticalTemperature", "errorLog",
                                            "firmware", "health", "model", "readError", "selfTests",
                                            "serial", "temperature", "warningTemperature", "wwn"}));
  EXPECT_EQ(healthKeys,
            (std::vector<std::string>{
                "availableSpare", "availableSpareThreshold", "controllerBusyTime",
                "criticalTemperatureTime", "criticalWarning", "dataUnitsRead", "dataUnitsWritten",
                "errorLogEntries", "hostReadCommands", "hostWriteCommands", "mediaErrors",
                "percentageUsed", "powerCycles", "powerOnHours", "temperatureSensors",
                "unsafeShutdowns", "warningTemperatureTime"}));

  const Json expected0 = Json::parse(R"({
      "controller": "nvme0", "model": "Samsung SSD 980 PRO 1TB", "serial": "S5GXNF0R100001",
      "wwn": null, "firmware": "5B2QGXA7", "capacityBytes": 1000204886016, "temperature": 36,
      "warningTemperature": 82, "criticalTemperature": 85,
      "alarmAbove": {"celsius": 82, "from": "drive"}, "readError": null,
      "assessment": {"verdict": "good", "selfCheck": null, "reasons": []},
      "health": {"criticalWarning": 0, "availableSpare": 100, "availableSpareThreshold": 10,
                 "percentageUsed": 2, "dataUnitsRead": "40123456", "dataUnitsWritten": "35765432",
                 "hostReadCommands": "512345678", "hostWriteCommands": "498765432",
                 "controllerBusyTime": "1234", "powerCycles": "1021", "powerOnHours": "8765",
                 "unsafeShutdowns": "37", "mediaErrors": "0", "errorLogEntries": "4",
                 "warningTemperatureTime": 0, "criticalTemperatureTime": 0,
                 "temperatureSensors": [36, 43]},
      "selfTests": {"supported": [], "minutes": {"short": null, "extended": null,
                    "conveyance": null}, "running": null, "lastStatus": null, "logRead": false,
                    "logIntegrity": null, "lastFailed": false, "entries": []},
      "errorLog": {"entries": 4}})");
  EXPECT_EQ(nvme[0], expected0) << nvme[0].dump(2);
  const Json& failing = nvme[1];
  EXPECT_EQ(failing["capacityBytes"], 122096646ull * 4096);
  EXPECT_EQ(failing["temperature"], 58);
  EXPECT_EQ(failing["health"]["criticalWarning"], 9);
  EXPECT_EQ(failing["health"]["availableSpare"], 3);
  EXPECT_EQ(failing["health"]["percentageUsed"], 104);
  EXPECT_EQ(failing["health"]["dataUnitsRead"], "18446744073709563961");       // 2^64 + 12345
  EXPECT_EQ(failing["health"]["hostReadCommands"], "1180591620717411303424");  // 2^70
  EXPECT_EQ(failing["health"]["mediaErrors"], "17");
  // The verdict, its reasons gravest first; an NVMe drive has no self-check to report.
  const Json failingAssessment = Json::parse(R"json({"verdict": "failing", "selfCheck": null,
      "reasons": ["The drive raises a critical warning: available spare below threshold, read-only (0x09)",
                  "Available spare 3 % is below its threshold of 10 %",
                  "104 % of the drive's rated endurance is used",
                  "17 media and data integrity errors"]})json");
  EXPECT_EQ(failing["assessment"], failingAssessment) << failing["assessment"].dump(2);
  EXPECT_EQ(failing["health"]["temperatureSensors"], Json::parse("[58, 67]"))
      << "sensor 2 is absent";
  // The top-level keys in order.
  EXPECT_LT(r.out.find("\"drives\""), r.out.find("\"nvme\""));

  // The report: the NVMe sections after the ATA disks.
  const Outcome report = runWith({"--report", "-"}, fixtures() / "drives/nvme-and-ata");
  ASSERT_EQ(report.status, 0);
  const auto ata = report.out.find("Data for Drive Number1\r\n");
  const auto first = report.out.find("Data for NVMe Drive nvme0\r\nModel number: Samsung SSD");
  const auto second = report.out.find("\r\n\r\nData for NVMe Drive nvme1\r\n");
  ASSERT_NE(ata, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(ata, first);
  EXPECT_LT(first, second);
  EXPECT_NE(report.out.find("Media and data integrity errors: 17\r\n"), std::string::npos);
}

std::filesystem::path script(const std::filesystem::path& dir, const std::string& body) {
  const auto path = dir / "korvane-smart-helper";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The machine's drivers with a helper that has no rights (its greeting says EPERM and it ends)
// and a sysfs tree with one NVMe controller: the JSON and the report still hold the drive's
// identity and hwmon temperature and the volume list; the ATA disks and the health log are named
// on standard error, and the status is 1.
TEST(CommandLine, WithoutRightsWritesWhatCouldBeReadAndFails) {
  test::TempDir dir;
  std::string greeting = "/usr/bin/printf '";
  for (std::uint8_t b : smart::encodeAnswer(EPERM, {})) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", b);
    greeting += octal;
  }
  const auto helper = script(dir.path(), greeting + "'");
  const auto sys = dir.path() / "sys";
  const auto c = sys / "class/nvme/nvme0";
  writeText(c / "transport", "pcie\n");
  writeText(c / "dev", "241:0\n");
  writeText(c / "model", "Samsung SSD 980 PRO 1TB                 \n");
  writeText(c / "serial", "S5GXNF0R100001      \n");
  writeText(c / "firmware_rev", "5B2QGXA7\n");
  writeText(c / "nvme0n1/size", "1953525168\n");
  writeText(c / "hwmon2/name", "nvme\n");
  writeText(c / "hwmon2/temp1_input", "40850\n");
  writeText(c / "hwmon2/temp1_max", "84850\n");
  TwoVolumes volumeSystem;
  const std::string missing =
      "korvane: The ATA disks could not be read (Operation not permitted)\n"
      "korvane: nvme0: The health log needs the helper's rights (Operation not permitted)\n";

  for (const char* mode : {"--json", "--report"}) {
    SCOPED_TRACE(mode);
    smart::LinuxDriver driver(helper);
    smart::LinuxNvmeDriver nvme(helper, sys);
    const Outcome r = runWith({mode, "-"}, driver, &nvme, &volumeSystem);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, missing);
    if (std::string(mode) == "--report") {
      EXPECT_NE(r.out.find("Data for NVMe Drive nvme0\r\nModel number: Samsung SSD 980 PRO 1TB\r\n"
                           "Firmware rev: 5B2QGXA7\r\nSerial number: S5GXNF0R100001\r\n"
                           "Capacity: 1000204886016 bytes\r\nTemperature: 41 C\r\n"),
                std::string::npos)
          << r.out;
      continue;
    }
    const Json doc = Json::parse(r.out);
    EXPECT_TRUE(doc["drives"].empty());
    ASSERT_EQ(doc["nvme"].size(), 1u);
    const Json expected = Json::parse(R"json({
        "controller": "nvme0", "model": "Samsung SSD 980 PRO 1TB", "serial": "S5GXNF0R100001",
        "wwn": null, "firmware": "5B2QGXA7", "capacityBytes": 1000204886016, "temperature": 41,
        "warningTemperature": null, "criticalTemperature": null, "health": null,
        "alarmAbove": {"celsius": 85, "from": "kernel"},
        "assessment": {"verdict": "unknown", "selfCheck": null, "reasons": []},
        "selfTests": null, "errorLog": null,
        "readError": "The health log needs the helper's rights (Operation not permitted)"})json");
    EXPECT_EQ(doc["nvme"][0], expected);
    EXPECT_EQ(doc["volumes"].size(), 2u);
  }
}

// The command line takes the alarm temperatures from the options file the desktop program keeps:
// the critical temperature for the ATA disks and a drive's own value by its identity.
TEST(CommandLine, TheAlarmTemperaturesComeFromTheUsersOptions) {
  test::TempDir config;
  std::filesystem::create_directories(config.path() / "Quibrant");
  std::ofstream(config.path() / "Quibrant/Korvane.conf")
      << "[DriveLimits]\nnvme:Samsung%20SSD%20980%20PRO%201TB:S5GXNF0R100001=75\n"
         "ata:SAMSUNG%20HD103SJ:S246J90Z000001=500\n\n[Main]\nWarnTemp=50\n";
  const EnvironmentLookup environment = [&](const std::string& name) {
    return name == "XDG_CONFIG_HOME" ? std::optional(config.path().string()) : std::nullopt;
  };
  smart::EmulatedDriver driver(fixtures() / "drives/nvme-and-ata");
  smart::EmulatedNvmeDriver nvme(fixtures() / "drives/nvme-and-ata");
  const Outcome r = runWith({"--json", "-"}, driver, &nvme, nullptr, environment);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = Json::parse(r.out);
  const Json options = Json::parse(R"({"celsius": 50, "from": "options"})");
  EXPECT_EQ(doc["drives"][0]["alarmAbove"], options);
  // A value outside 1..120 is no value: the disk keeps the options' limit.
  EXPECT_EQ(doc["drives"][1]["alarmAbove"], options);
  EXPECT_EQ(doc["nvme"][0]["alarmAbove"], Json::parse(R"({"celsius": 75, "from": "user"})"));
  EXPECT_EQ(doc["nvme"][1]["alarmAbove"], Json::parse(R"({"celsius": 82, "from": "drive"})"));

  const Outcome report = runWith({"--report", "-"}, driver, &nvme, nullptr, environment);
  EXPECT_NE(report.out.find("\r\nAlarm above: 75 C (your own value for this drive)\r\n"),
            std::string::npos);
  const Outcome metrics = runWith({"--prometheus", "-"}, driver, &nvme, nullptr, environment);
  EXPECT_NE(metrics.out.find("\nkorvane_device_alarm_threshold_celsius{device=\"nvme0\"} 75\n"),
            std::string::npos)
      << metrics.out;
  EXPECT_NE(metrics.out.find("\nkorvane_device_alarm_threshold_celsius{device=\"sda\"} 50\n"),
            std::string::npos);
}

// Each drive's World Wide Name where it reports one (an ATA disk's NAA name, an NVMe namespace's
// EUI-64), null where it reports none.
TEST(CommandLine, JsonNamesEachDrivesWorldWideName) {
  test::TempDir dir;
  auto named = test::smartDisk("NAMED DISK", 35);
  test::putWorldWideName(named.identify, 0x5000C500A1B2C3D4);
  test::writeDevice(dir.path(), 0, named);
  test::writeDevice(dir.path(), 1, test::smartDisk("PLAIN DISK", 36));
  const auto write = [](const std::filesystem::path& path, const test::Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  test::Bytes ns = test::identifyNamespace(1000, 0, 0, {9});
  test::putLe(ns, 120, 8, 0x2f7eb0715b382500);
  write(dir.path() / "nvme0/identify-controller.bin",
        test::identifyController("NAMED NVME", "S1", "F1", 355, 358));
  write(dir.path() / "nvme0/identify-namespace.bin", ns);
  write(dir.path() / "nvme0/smart-log.bin", test::fullLog());
  const Outcome r = runWith({"--json", "-"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = Json::parse(r.out);
  EXPECT_EQ(doc.at("drives")[0].at("wwn"), "naa.5000c500a1b2c3d4");
  EXPECT_TRUE(doc.at("drives")[1].at("wwn").is_null());
  EXPECT_EQ(doc.at("nvme")[0].at("wwn"), "eui.0025385b71b07e2f");
}

// A folder with an awake disk, a disk in standby and an optical drive.
struct SleepingDrives {
  test::TempDir dir;
  SleepingDrives() {
    test::writeDevice(dir.path(), 0, test::smartDisk("AWAKE DISK", 36));
    test::writeDevice(dir.path(), 1, test::smartDisk("SLEEPING DISK", 42));
    std::ofstream(dir.path() / "1" / "standby").flush();
    test::writeDevice(dir.path(), 2, {test::makeIdentify({}), {}, {}, true});
  }
};

TEST(CommandLine, ASleepingDiskIsNotReadUnlessWakeIsGiven) {
  SleepingDrives folder;
  const Outcome json = runWith({"--json", "-"}, folder.dir.path());
  ASSERT_EQ(json.status, 0);
  const Json doc = Json::parse(json.out);
  const Json& drives = doc.at("drives");
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].at("powerMode"), "active");
  EXPECT_EQ(drives[0].at("temperature"), 36);
  // Not read because it sleeps: its identity, no attributes, no temperature.
  EXPECT_EQ(drives[1].at("powerMode"), "standby");
  EXPECT_EQ(drives[1].at("model"), "SLEEPING DISK");
  EXPECT_EQ(drives[1].at("serial"), "SN0001");
  EXPECT_EQ(drives[1].at("attributes"), Json::array());
  EXPECT_TRUE(drives[1].at("temperature").is_null());
  EXPECT_EQ(drives[1].at("smartEnabled"), false);
  // An optical drive is not asked.
  EXPECT_FALSE(drives[2].contains("powerMode"));

  const Outcome report = runWith({"--report", "-"}, folder.dir.path());
  ASSERT_EQ(report.status, 0);
  EXPECT_NE(report.out.find("Model number: SLEEPING DISK"), std::string::npos);
  EXPECT_NE(report.out.find("\r\nDrive Number1 asleep (standby): SMART data not read, so as not "
                            "to wake it\r\n"),
            std::string::npos);
  EXPECT_EQ(report.out.find("Data for Drive Number1"), std::string::npos);

  // --wake, before or after the file: read in full, still said to have been in standby.
  for (const auto& args : {std::vector<std::string>{"--json", "-", "--wake"},
                           std::vector<std::string>{"--wake", "--json", "-"}}) {
    const Outcome woken = runWith(args, folder.dir.path());
    ASSERT_EQ(woken.status, 0);
    const Json w = Json::parse(woken.out).at("drives");
    EXPECT_EQ(w[1].at("powerMode"), "standby");
    EXPECT_EQ(w[1].at("temperature"), 42);
    EXPECT_FALSE(w[1].at("attributes").empty());
  }
  const Outcome wokenReport = runWith({"--report", "-", "--wake"}, folder.dir.path());
  EXPECT_NE(wokenReport.out.find("Data for Drive Number1"), std::string::npos);
}

// Qt's own arguments go to the desktop program (nullopt); anything else is the command line's.
TEST(CommandLine, CheckWritesEachVerdictWithTheStatusesOfMonitoringPlugins) {
  struct Case {
    const char* shows;
    std::filesystem::path drives;
    int status;
    std::string out;
  };
  const auto drives = fixtures() / "drives";
  const Case cases[] = {
      {"every drive good: 0", drives / "one-disk", 0, "sda WDC WD5000AAKS-00V1A0: good\n"},
      {"a warning: 1", drives / "ata-pending-sectors", 1,
       "sda WDC WD5000AAKS-00V1A0: warning: 12 sectors wait to be remapped (attribute C5)\n"},
      {"a drive failing: 2", drives / "ata-prefail-at-threshold", 2,
       "sda WDC WD5000AAKS-00V1A0: failing: Reallocated Sector Count (attribute 05) is at or below "
       "its threshold (value 140, worst 140, threshold 140)\n"},
      {"the disk's own self-check failed: 2", drives / "ata-failing", 2,
       "sda ST2000DM001-1CH164: failing: The drive's own self-check says it is failing\n"},
      {"a failing NVMe drive among good disks: 2", drives / "nvme-and-ata", 2,
       "sda WDC WD5000AAKS-00V1A0: good\nsdb SAMSUNG HD103SJ: good\n"
       "nvme0 Samsung SSD 980 PRO 1TB: good\nnvme1 WD Blue SN570 500GB: failing: The drive raises "
       "a "
       "critical warning: available spare below threshold, read-only (0x09)\n"},
      {"no optical drive; a disk without SMART is not judged: 0", drives / "mixed", 0,
       "sda ST3500418AS: good\nsdc QUANTUM FIREBALLlct20 20: unknown: SMART is not enabled on the "
       "disk\n"},
      {"the drives' own text is escaped", drives / "odd-strings", 1,
       "sdq Quote\" Back\\ New\\x0ALine caf\xC3\xA9: good\nnvme0 Odd \\\"NVMe\\\" drive: warning: "
       "250 % "
       "of the drive's rated endurance is used\n"},
      {"the disks could not be asked: 3", drives / "no-such-folder", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    const Outcome r = runWith({"--check"}, c.drives);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }

  // The same verdict in the JSON and the metrics.
  const Outcome json = runWith({"--json", "-"}, drives / "ata-failing");
  const Json failedCheck = Json::parse(R"json({"verdict": "failing", "selfCheck": "failed",
      "reasons": ["The drive's own self-check says it is failing"]})json");
  EXPECT_EQ(Json::parse(json.out)["drives"][0]["assessment"], failedCheck);
  const Outcome metrics = runWith({"--prometheus", "-"}, drives / "ata-failing");
  EXPECT_NE(metrics.out.find("\nkorvane_device_smart_passed{device=\"sda\"} 0\n"),
            std::string::npos);
  EXPECT_NE(metrics.out.find("\nkorvane_device_health{device=\"sda\",verdict=\"failing\"} 1\n"),
            std::string::npos);

  // A sleeping disk is not judged and leaves the status alone, unless --wake reads it.
  SleepingDrives folder;
  const Outcome asleep = runWith({"--check"}, folder.dir.path());
  EXPECT_EQ(asleep.status, 0);
  EXPECT_NE(asleep.out.find(": unknown: asleep, not read so as not to wake it"), std::string::npos)
      << asleep.out;
  const Outcome woken = runWith({"--wake", "--check"}, folder.dir.path());
  EXPECT_EQ(woken.status, 0);
  EXPECT_EQ(woken.out.find("unknown"), std::string::npos) << woken.out;
}

TEST(CommandLine, QtArgumentsAreTheDesktopProgramsAndOthersAreRefused) {
  test::TempDir empty;
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;
    std::string message;  // the line before the usage
  };
  const Case cases[] = {
      {{"-platform", "offscreen"}, std::nullopt, ""},
      {{"--platform", "offscreen", "-session", "1a2b_3", "-reverse"}, std::nullopt, ""},
      {{"-style=Fusion", "--stylesheet", "a.qss", "-name", "k", "-display", ":1"},
       std::nullopt,
       ""},
      {{"-qwindowgeometry", "400x300+0+0", "-qwindowtitle", "K"}, std::nullopt, ""},
      // The autostart entry's start, with or without Qt's options.
      {{"--tray"}, std::nullopt, ""},
      {{"-platform", "offscreen", "--tray"}, std::nullopt, ""},
      {{"--tray", "--report", "-"},
       2,
       "korvane: '--tray' is the desktop program's and does not go with --report"},
      {{"--foo"}, 2, "korvane: unknown option '--foo'"},
      {{"-platform"}, 2, "korvane: '-platform' needs a value"},
      {{"-platform", "offscreen", "--foo"}, 2, "korvane: unknown option '--foo'"},
      {{"-platform", "offscreen", "stray"}, 2, "korvane: unexpected argument 'stray'"},
      // -session takes its value as the next argument only
      {{"-session=1a2b"}, 2, "korvane: unknown option '-session=1a2b'"},
      {{"---platform", "offscreen"}, 2, "korvane: unknown option '---platform'"},
      // A window's options with a mode that opens none.
      {{"-platform", "offscreen", "--report", "-"},
       2,
       "korvane: '-platform' is the desktop program's and does not go with --report"},
      // What is echoed reaches the terminal with its control characters escaped.
      {{"--\x1b]0;owned\x07"}, 2, "korvane: unknown option '--\\x1B]0;owned\\x07'"},
      {{"-platform", "offscreen",
        "\x9b"
        "31m"},
       2,
       "korvane: unexpected argument '\\x9B31m'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome r = runWith(c.args, empty.path());
    EXPECT_EQ(r.status, c.status);
    if (c.status) {
      EXPECT_EQ(r.err.rfind(c.message + "\nUsage:", 0), 0u) << r.err;
    }
  }
}

// A drive's strings are its own: a hostile bridge can put terminal sequences, DEL and C1 bytes
// into them. The report and JSON carry them as escapes, never raw.
TEST(CommandLine, DriveTextReachesNoTerminalOrJsonReaderRaw) {
  test::TempDir drives;
  const std::string model =
      "A\x1b]0;owned\x07<b>X</b>\x7f\x9b"
      "31m";
  test::writeDevice(drives.path(), 0, test::smartDisk(model, 40));

  const Outcome report = runWith({"--report", "-"}, drives.path());
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_NE(report.out.find("Model number: A\\x1B]0;owned\\x07<b>X</b>\\x7F\\x9B31m"),
            std::string::npos)
      << report.out;
  const auto isRaw = [](const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
        continue;
      }
      if (b == '\n') continue;
      if (b < 0x20 || b == 0x7f) return true;
      if (b == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0)
        return true;
    }
    return false;
  };
  EXPECT_FALSE(isRaw(report.out));

  const Outcome json = runWith({"--json", "-"}, drives.path());
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_FALSE(isRaw(json.out)) << json.out;
  EXPECT_NE(json.out.find("A\\u001b]0;owned\\u0007<b>X</b>\\u007f\\u009b31m"), std::string::npos)
      << json.out;
  // The value is the drive's text, exactly (its Latin-1 read as such).
  const Json doc = Json::parse(json.out);
  EXPECT_EQ(doc["drives"][0]["model"],
            "A\x1b]0;owned\x07<b>X</b>\x7f\xc2\x9b"
            "31m");
}

// A volume label that is not valid UTF-8 never makes the JSON writer throw.
class BrokenLabel : public TwoVolumes {
 public:
  volumes::FileSystemIdentity identify(const volumes::MountEntry&,
                                       const volumes::BlockDevice&) override {
    return {"bad\xff\xfe\x9b label\x7f", "3f2a9c4e-1b2d-4e5f-8a9b-0c1d2e3f4a5b", "ext4"};
  }
};

TEST(CommandLine, JsonNeverThrowsOnTextThatIsNotUtf8) {
  test::TempDir empty;
  BrokenLabel volumeSystem;
  const Outcome r = runWith({"--json", "-"}, empty.path(), &volumeSystem);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = Json::parse(r.out);
  const std::string label = doc["volumes"][0]["label"];
  EXPECT_TRUE(label.starts_with("bad")) << label;
  EXPECT_EQ(r.out.find('\x7f'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\xff'), std::string::npos) << r.out;
}

}  // namespace
}  // namespace korvane::cli

namespace korvane::cli {
namespace {

// --history: the history at the environment's place, as CSV, to standard output or a file,
// while a recorder still holds the file open; no scan is made for it.
TEST(CommandLine, HistoryWritesTheRecordedTemperaturesAsCsv) {
  test::TempDir state;
  const auto database = state.path() / "Quibrant/Korvane/history.sqlite";
  history::HistoryStore recorder;
  ASSERT_TRUE(recorder.open(database));
  // Drive strings are data: formulas guarded, control characters escaped as the report does.
  const std::vector<history::Sample> samples{{{"ata", "ST3500418AS", "5VM1ABCD"}, 38},
                                             {{"ata", "=cmd", "-1"}, 41},
                                             {{"ata", "Disk\x1b[2J\x07", " =1+2"}, 39}};
  ASSERT_EQ(recorder.record(1709294400, samples), history::RecordStatus::recorded);

  const std::string expected =
      "time,kind,model,serial,celsius,min,max\n"
      "2024-03-01T12:00:00Z,ata,'=cmd,'-1,41,41,41\n"
      "2024-03-01T12:00:00Z,ata,Disk\\x1B[2J\\x07,' =1+2,39,39,39\n"
      "2024-03-01T12:00:00Z,ata,ST3500418AS,5VM1ABCD,38,38,38\n";
  const EnvironmentLookup environment = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "XDG_STATE_HOME") return state.path().string();
    return std::nullopt;
  };
  const auto run = [&](const std::vector<std::string>& args, const EnvironmentLookup& env) {
    smart::EmulatedDriver driver(state.path() / "no-drives");
    std::ostringstream o, e;
    Outcome r;
    r.status = runCommandLine(args, driver, nullptr, nullptr, o, e, env);
    r.out = o.str();
    r.err = e.str();
    EXPECT_TRUE(driver.calls().empty());  // no scan
    return r;
  };

  Outcome r = run({"--history", "-"}, environment);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);

  const auto csv = state.path() / "out.csv";
  r = run({"--history", csv.string()}, environment);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(csv), expected);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    EnvironmentLookup env;
    int status;
    std::string out;
    std::string errContains;
  };
  const auto nothing = [](const std::string&) -> std::optional<std::string> { return {}; };
  const auto emptyHome = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") return (state.path() / "home").string();
    return std::nullopt;
  };
  const Case cases[] = {
      {"nothing recorded yet: the header alone",
       {"--history", "-"},
       emptyHome,
       0,
       "time,kind,model,serial,celsius,min,max\n",
       ""},
      {"no place for a history", {"--history", "-"}, nothing, 1, "", "no place"},
      {"a file that cannot be written",
       {"--history", (state.path() / "no/dir/x.csv").string()},
       environment,
       1,
       "",
       "No such file or directory"},
      {"no file named",
       {"--history"},
       environment,
       2,
       "",
       "korvane: --history needs a file (- for standard output)\nUsage:"},
      {"two files named",
       {"--history", "-", "-"},
       environment,
       2,
       "",
       "korvane: unexpected argument '-'\nUsage:"},
      {"not with --wake",
       {"--history", "-", "--wake"},
       environment,
       2,
       "",
       "korvane: --wake does not go with --history\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r = run(c.args, c.env);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.errContains), std::string::npos) << r.err;
  }
  EXPECT_NE(std::string(usageText()).find("--history FILE"), std::string::npos);
}

}  // namespace
}  // namespace korvane::cli
