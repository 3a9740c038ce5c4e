// The command line without a window: statuses and messages, the report, and the JSON document
// compared byte for byte with the layout the program has always written.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CommandLine.h"
#include "EmulatedDriver.h"
#include "TempDir.h"
#include "VolumeSystem.h"

namespace korvane::cli {
namespace {

using Json = nlohmann::json;

std::filesystem::path fixtures() {
  return KORVANE_FIXTURES_DIR;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  std::optional<int> status;
  std::string out, err;
};

Outcome runWith(const std::vector<std::string>& args, const std::filesystem::path& drives,
                volumes::VolumeSystem* volumeSystem = nullptr) {
  smart::EmulatedDriver driver(drives);
  std::ostringstream o, e;
  Outcome r;
  r.status = runCommandLine(args, driver, volumeSystem, o, e);
  r.out = o.str();
  r.err = e.str();
  return r;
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
      {{"--help"}, oneDisk, 0, "", "Usage: korvane [--report FILE | --json FILE"},
      {{"-h"}, oneDisk, 0, "", "Usage: korvane"},
      {{"--version"}, oneDisk, 0, "", "korvane 2.2\n"},
      // Unknown or incomplete: a clear message, the usage, status 2, nothing on standard output.
      {{"--bogus"}, oneDisk, 2, "korvane: unknown or incomplete arguments\nUsage:", ""},
      {{"--report"}, oneDisk, 2, "unknown", ""},
      {{"--json", "-", "extra"}, oneDisk, 2, "unknown", ""},
      {{"report", "-"}, oneDisk, 2, "unknown", ""},
      // The disks cannot be reached: the system's text, status 1.
      {{"--report", "-"}, absent, 1, "korvane: No such file or directory\n", ""},
      {{"--json", "-"}, absent, 1, "No such file or directory", ""},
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
  EXPECT_TRUE(r.out.starts_with("{\n    \"drives\": [\n    ],\n    \"volumes\": [\n")) << r.out;
  EXPECT_NE(r.out.find("            \"label\": \"sys \\\"root\\\"\",\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with("\n        }\n    ]\n}\n")) << r.out;
}

}  // namespace
}  // namespace korvane::cli
