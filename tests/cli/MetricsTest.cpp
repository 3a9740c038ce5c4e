// The Prometheus export: the exposition's families, names and values for the fixture drives,
// label escaping, exact counters past 64 bits, sleeping disks, and the command that writes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "CommandLine.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "Metrics.h"
#include "PrometheusExport.h"
#include "TempDir.h"

namespace korvane::cli {
namespace {

namespace fs = std::filesystem;

fs::path fixtures() {
  return KORVANE_FIXTURES_DIR;
}

using test::readFile;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// An environment whose options file does not exist: the options as they come.
EnvironmentLookup withoutOptions() {
  return [](const std::string& name) -> std::optional<std::string> {
    if (name == "XDG_CONFIG_HOME") return "/nonexistent/korvane-tests/config";
    return std::nullopt;
  };
}

bool contains(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos || text.starts_with(line + "\n");
}

struct Export {
  std::optional<int> status;
  std::string out, err;
};

// `korvane --prometheus -` on an emulated folder at a fixed time.
Export exportOf(const fs::path& drives, std::vector<std::string> args = {"--prometheus", "-"}) {
  smart::EmulatedDriver driver(drives);
  smart::EmulatedNvmeDriver nvme(drives);
  std::ostringstream o, e;
  Export r;
  r.status = runPrometheusExport(args, driver, &nvme, {}, o, e, [] { return 1700000000.25; });
  r.out = o.str();
  r.err = e.str();
  return r;
}

TEST(Metrics, FamiliesAreWholeNamedByTheRulesAndEachOnce) {
  for (const char* folder :
       {"nvme-and-ata", "mixed", "odd-strings", "ata-self-test-failed", "nvme-self-tests"}) {
    SCOPED_TRACE(folder);
    const Export r = exportOf(fixtures() / "drives" / folder);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.out.ends_with("\n"));
    std::set<std::string> closed;  // families whose samples have ended
    std::string current, type;
    std::string help;
    for (const std::string& line : lines(r.out)) {
      ASSERT_FALSE(line.empty());
      if (line.starts_with("# HELP ")) {
        const std::string name = line.substr(7, line.find(' ', 7) - 7);
        EXPECT_FALSE(closed.contains(name)) << "family written twice: " << name;
        if (!current.empty()) closed.insert(current);
        help = name;
        current.clear();
        continue;
      }
      if (line.starts_with("# TYPE ")) {
        std::istringstream words(line.substr(7));
        std::string name;
        words >> name >> type;
        EXPECT_EQ(name, help) << "TYPE right after its HELP";
        EXPECT_TRUE(type == "gauge" || type == "counter") << line;
        EXPECT_EQ(type == "counter", name.ends_with("_total")) << name;
        EXPECT_TRUE(name.starts_with("korvane_")) << name;
        current = name;
        continue;
      }
      const std::string name = line.substr(0, line.find_first_of("{ "));
      EXPECT_EQ(name, current) << "sample outside its family: " << line;
      // Every sample but the scan's own names its device.
      if (!name.starts_with("korvane_scan_")) {
        EXPECT_NE(line.find("{device=\""), std::string::npos) << line;
      }
    }
  }
}

TEST(Metrics, FixtureDrivesValues) {
  const Export r = exportOf(fixtures() / "drives/nvme-and-ata");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& t = r.out;
  const char* expected[] = {
      // Identity and the kernel names (the emulated folders name their disks sda, sdb...).
      R"(korvane_device_info{device="sda",kind="ata",model="WDC WD5000AAKS-00V1A0",serial="WD-WCAT00000001",firmware="01.06A01"} 1)",
      R"(korvane_device_info{device="nvme1",kind="nvme",model="WD Blue SN570 500GB",serial="2108ZZ400001",firmware="234110WD"} 1)",
      R"(korvane_device_asleep{device="sdb"} 0)",
      R"(korvane_device_asleep{device="nvme0"} 0)",
      R"(korvane_device_temperature_celsius{device="sda"} 38)",
      R"(korvane_device_temperature_celsius{device="nvme1"} 58)",
      // 976773168 sectors of 512 bytes; 122096646 blocks of 4096 bytes.
      R"(korvane_device_capacity_bytes{device="sda"} 500107862016)",
      R"(korvane_device_capacity_bytes{device="nvme1"} 500107862016)",
      R"(korvane_ata_attribute_value{device="sda",id="5",name="Reallocated Sector Count"} 200)",
      R"(korvane_ata_attribute_threshold{device="sda",id="5",name="Reallocated Sector Count"} 140)",
      R"(korvane_ata_attribute_worst{device="sda",id="3",name="Spin Up Time"} 177)",
      R"(korvane_ata_attribute_raw{device="sda",id="9",name="Power On Hours Count"} 20551)",
      // The failing NVMe drive: warnings 0x09, spare 3 % of threshold 10 %, 104 % used.
      R"(korvane_nvme_critical_warning{device="nvme1"} 9)",
      R"(korvane_nvme_available_spare_ratio{device="nvme1"} 0.03)",
      R"(korvane_nvme_available_spare_threshold_ratio{device="nvme1"} 0.10)",
      R"(korvane_nvme_percentage_used_ratio{device="nvme1"} 1.04)",
      R"(korvane_nvme_percentage_used_ratio{device="nvme0"} 0.02)",
      R"(korvane_nvme_warning_temperature_celsius{device="nvme0"} 82)",
      // Data units of 512 000 bytes, exact past 2^64 units: (2^64 + 12345) x 512000.
      R"(korvane_nvme_data_read_bytes_total{device="nvme1"} 9444732965739296748032000)",
      R"(korvane_nvme_data_written_bytes_total{device="nvme1"} 9444732965739325187072000)",
      R"(korvane_nvme_data_read_bytes_total{device="nvme0"} 20543209472000)",
      R"(korvane_nvme_host_read_commands_total{device="nvme1"} 1180591620717411303424)",
      R"(korvane_nvme_power_on_seconds_total{device="nvme1"} 155556000)",
      R"(korvane_nvme_controller_busy_seconds_total{device="nvme0"} 74040)",
      R"(korvane_nvme_unsafe_shutdowns_total{device="nvme1"} 321)",
      R"(korvane_nvme_media_errors_total{device="nvme1"} 17)",
      R"(korvane_nvme_media_errors_total{device="nvme0"} 0)",
      R"(korvane_nvme_error_log_entries_total{device="nvme1"} 2048)",
      // One health series per verdict, 1 for the drive's own.
      R"(korvane_device_health{device="sda",verdict="good"} 1)",
      R"(korvane_device_health{device="sda",verdict="failing"} 0)",
      R"(korvane_device_health{device="nvme1",verdict="failing"} 1)",
      R"(korvane_device_health{device="nvme1",verdict="good"} 0)",
      R"(korvane_device_health{device="nvme1",verdict="unknown"} 0)",
      "korvane_scan_success 1",
      "korvane_scan_timestamp_seconds 1700000000.250",
  };
  for (const char* line : expected) EXPECT_TRUE(contains(t, line)) << line << "\n" << t;
  // An NVMe drive has no self-check to report.
  EXPECT_FALSE(contains(t, R"(korvane_device_smart_passed{device="nvme)")) << t;
}

// The self-test and error-log families of the fixture folders with logs, as their READMEs
// describe the drives: the last test that ran to its end, its age in power-on time (an ATA log's
// hours wrap at 65536), the test running, the error count.
TEST(Metrics, SelfTestsAndErrorLogs) {
  struct Case {
    const char* folder;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"ata-self-test-failed",
       {R"(korvane_device_self_test_last_passed{device="sda",type="extended"} 0)",
        // 20551 - 20500 hours; the host's abort at 20540 is passed over.
        R"(korvane_device_self_test_last_age_seconds{device="sda"} 183600)",
        R"(korvane_device_self_test_running{device="sda"} 0)",
        R"(korvane_device_error_log_entries{device="sda"} 41)",
        R"(korvane_device_health{device="sda",verdict="failing"} 1)"},
       {"korvane_device_self_test_remaining_ratio"}},
      {"ata-self-test-passed-again",
       {R"(korvane_device_self_test_last_passed{device="sda",type="extended"} 1)",
        // (70000 - 4400) mod 65536 = 64 hours.
        R"(korvane_device_self_test_last_age_seconds{device="sda"} 230400)"},
       {"korvane_device_error_log_entries"}},
      {"nvme-self-tests",
       {R"(korvane_device_self_test_last_passed{device="nvme0",type="short"} 1)",
        R"(korvane_device_self_test_last_age_seconds{device="nvme0"} 36000)",
        R"(korvane_device_self_test_running{device="nvme0"} 1)",
        R"(korvane_device_self_test_remaining_ratio{device="nvme0"} 0.60)",
        R"(korvane_device_error_log_entries{device="nvme0"} 7)",
        R"(korvane_device_self_test_last_passed{device="nvme1",type="extended"} 0)",
        R"(korvane_device_self_test_last_age_seconds{device="nvme1"} 216000)",
        R"(korvane_device_self_test_running{device="nvme1"} 0)",
        R"(korvane_device_error_log_entries{device="nvme1"} 0)"},
       {}},
      // Drives without logs give none of the families.
      {"nvme-and-ata",
       {},
       {"korvane_device_self_test_last_passed", "korvane_device_self_test_running",
        "korvane_device_error_log_entries{device=\"sda\"}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const Export r = exportOf(fixtures() / "drives" / c.folder);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& line : c.present) EXPECT_TRUE(contains(r.out, line)) << line;
    for (const std::string& name : c.absent) EXPECT_EQ(r.out.find(name), std::string::npos) << name;
  }
}

TEST(Metrics, LabelValuesAreEscapedAndValidUtf8) {
  struct Case {
    std::string in, out;
    const char* what;
  };
  const Case cases[] = {
      {"plain 1.0", "plain 1.0", "nothing to escape"},
      {R"(a\b)", R"(a\\b)", "backslash doubled"},
      {R"(say "hi")", R"(say \"hi\")", "double quotes escaped"},
      {"two\nlines", R"(two\nlines)", "line feed written as \\n"},
      {"tab\tand\rcr", "tab\tand\rcr", "other control characters are allowed as they are"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "valid UTF-8 of two, three and four bytes kept"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       "a byte that never starts UTF-8"},
      {"\x80x", "\xEF\xBF\xBDx", "a stray continuation byte"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", "a sequence cut short: each byte replaced"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "an overlong form of '/'"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "a UTF-16 surrogate"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "past U+10FFFF"},
      {"\xFF\"\\\n", "\xEF\xBF\xBD\\\"\\\\\\n", "replacement and escapes together"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeLabelValue(c.in), c.out) << c.what;
}

TEST(Metrics, ExactProductsPastSixtyFourAndOneHundredTwentyEightBits) {
  using decode::Uint128;
  const Uint128 two64 = Uint128{1} << 64;
  struct Case {
    Uint128 value;
    std::uint32_t factor;
    const char* product;
  };
  const Case cases[] = {
      {0, 512000, "0"},
      {1, 512000, "512000"},
      {1, 1, "1"},
      {two64 + 12345, 512000, "9444732965739296748032000"},
      // 2^128 - 1 data units: the product needs more than 128 bits.
      {~Uint128{0}, 512000, "174224571863520493293247799005065324264960000"},
      {43210, 3600, "155556000"},
  };
  for (const auto& c : cases) EXPECT_EQ(exactProduct(c.value, c.factor), c.product);
}

DeviceRecord disk(int device, std::string model) {
  DeviceRecord r;
  r.device = device;
  r.smartEnabled = true;
  decode::IdentifyData id;
  id.model = std::move(model);
  id.serial = "S1";
  id.firmware = "F1";
  id.sectors = 1000;
  r.identify = id;
  decode::AttributeTable table;
  table.entries.push_back({194, 0x22, 64, 50, 0, {36, 0, 0, 0, 0, 0}});
  table.entries.push_back({194, 0x22, 99, 99, 0, {99, 0, 0, 0, 0, 0}});  // a repeat: ignored
  table.temperature = 36;
  r.attributes = table;
  return r;
}

TEST(Metrics, AsleepNamesAndFailures) {
  DeviceRecord sleeping;  // asleep and left so: nothing but its place is known
  sleeping.device = 1;
  const std::vector<DeviceRecord> ata = {disk(0, "say \"x\\y\"\nz"), sleeping, disk(2, "B"),
                                         disk(3, "C")};
  MetricsInput input;
  input.ata = ata;
  // The sleeping disk is sdb; device 2 has no name; device 3 repeats the first one's.
  input.ataNames = {"sda", "sdb", "", "sda"};
  input.ataAsleep = {false, true};
  input.scanSuccess = false;
  input.timestampSeconds = 12.5;
  const std::string t = prometheusText(input);
  const char* expected[] = {
      R"(korvane_device_info{device="sda",kind="ata",model="say \"x\\y\"\nz",serial="S1",firmware="F1"} 1)",
      R"(korvane_device_asleep{device="sda"} 0)",
      R"(korvane_device_asleep{device="sdb"} 1)",
      R"(korvane_device_asleep{device="ata2"} 0)",
      R"(korvane_device_asleep{device="sda_2"} 0)",
      R"(korvane_device_capacity_bytes{device="ata2"} 512000)",
      R"(korvane_ata_attribute_value{device="sda",id="194",name="HDA Temperature"} 64)",
      "korvane_scan_success 0",
      "korvane_scan_timestamp_seconds 12.500",
  };
  for (const char* line : expected) EXPECT_TRUE(contains(t, line)) << line << "\n" << t;
  EXPECT_EQ(t.find("device=\"sdb\",kind"), std::string::npos) << "no identity for a sleeping disk";
  EXPECT_EQ(t.find("korvane_device_temperature_celsius{device=\"sdb\"}"), std::string::npos);
  EXPECT_EQ(t.find(R"(name="HDA Temperature"} 99)"), std::string::npos) << "repeated attribute";
  // The thresholds were not read: no threshold samples.
  EXPECT_EQ(t.find("korvane_ata_attribute_threshold"), std::string::npos);
  EXPECT_EQ(t.find("korvane_nvme_"), std::string::npos) << "no NVMe family without NVMe drives";
}

TEST(Metrics, ArgumentsOfTheExport) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string path;
    bool wake;
  };
  const Case cases[] = {
      {{"--prometheus", "-"}, true, "-", false},
      {{"--prometheus", "out.prom", "--wake"}, true, "out.prom", true},
      {{"--wake", "--prometheus", "/x/y.prom"}, true, "/x/y.prom", true},
      {{"--prometheus"}, false, "", false},
      {{"--prometheus", "--wake"}, false, "", false},
      {{"--prometheus", ""}, false, "", false},
      {{"--prometheus", "a", "--prometheus", "b"}, false, "", false},
      {{"--prometheus", "a", "--wake", "--wake"}, false, "", false},
      {{"--prometheus", "a", "--json", "b"}, false, "", false},
      {{"--wake"}, false, "", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parsePrometheusArguments(c.args);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.args.size() << " " << c.args.back();
    if (parsed && c.ok) {
      EXPECT_EQ(parsed->path, c.path);
      EXPECT_EQ(parsed->wake, c.wake);
    }
  }
}

TEST(Metrics, TheFileIsReplacedWholeWithMode0644) {
  test::TempDir dir;
  const fs::path target = dir.path() / "korvane.prom";
  const mode_t oldMask = ::umask(077);  // a strict umask does not narrow the file's mode
  smart::EmulatedDriver driver(fixtures() / "drives/nvme-and-ata");
  smart::EmulatedNvmeDriver nvme(fixtures() / "drives/nvme-and-ata");
  std::ostringstream o, e;
  {
    std::ofstream old(target);
    old << "old\n";
  }
  const std::optional<int> status = runCommandLine({"--prometheus", target.string()}, driver, &nvme,
                                                   nullptr, o, e, withoutOptions());
  ::umask(oldMask);
  ASSERT_EQ(status, 0) << e.str();
  EXPECT_EQ(o.str(), "");
  const std::string text = readFile(target);
  EXPECT_TRUE(text.starts_with("# HELP korvane_device_info ")) << text;
  EXPECT_NE(text.find("korvane_nvme_media_errors_total{device=\"nvme1\"} 17\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"korvane.prom"}) << "no temporary file left";

  // A folder that does not exist: the system's text, status 1, nothing created.
  std::ostringstream o2, e2;
  const fs::path missing = dir.path() / "missing/korvane.prom";
  EXPECT_EQ(runCommandLine({"--prometheus", missing.string()}, driver, &nvme, nullptr, o2, e2,
                           withoutOptions()),
            1);
  EXPECT_NE(e2.str().find("korvane.prom: No such file or directory"), std::string::npos)
      << e2.str();
  // A folder in the file's place is left alone.
  fs::create_directory(dir.path() / "taken.prom");
  EXPECT_NE(saveTextFile("x", (dir.path() / "taken.prom").string(), kMetricsFile), 0);
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken.prom"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
      << "the temporary file is removed after a failed rename";
}

// A disk that cannot be read (here another process keeps it busy) is listed by every mode with
// why: named on standard error, in the report and the JSON, with a read-success series of 0, and
// the scan is not whole (status 1, korvane_scan_success 0).
TEST(Metrics, ADiskThatCannotBeReadIsListedAndTheScanIsNotWhole) {
  test::TempDir dir;
  for (const char* device : {"0", "1"})
    fs::copy(fixtures() / "drives/one-disk/0", dir.path() / device);
  std::ofstream(dir.path() / "1" / "fails-with") << "EBUSY\n";
  const std::string why = "CHECK POWER MODE failed: Device or resource busy";
  const std::string named = "korvane: sdb: not read: " + why + "\n";

  const Export metrics = exportOf(dir.path());
  EXPECT_EQ(metrics.status, 1);
  EXPECT_EQ(metrics.err, named);
  for (const char* line :
       {"korvane_device_read_success{device=\"sda\"} 1",
        "korvane_device_read_success{device=\"sdb\"} 0",
        "korvane_device_alarm_threshold_celsius{device=\"sdb\"} 45", "korvane_scan_success 0"})
    EXPECT_TRUE(contains(metrics.out, line)) << line;

  smart::EmulatedDriver driver(dir.path());
  std::ostringstream json, jsonErr;
  EXPECT_EQ(
      runCommandLine({"--json", "-"}, driver, nullptr, nullptr, json, jsonErr, withoutOptions()),
      1);
  EXPECT_EQ(jsonErr.str(), named);
  const auto drives = nlohmann::json::parse(json.str()).at("drives");
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0]["readError"], nullptr);
  EXPECT_EQ(drives[1]["readError"], why);
  EXPECT_EQ(drives[1]["name"], "sdb");

  std::ostringstream report, reportErr;
  EXPECT_EQ(runCommandLine({"--report", "-"}, driver, nullptr, nullptr, report, reportErr,
                           withoutOptions()),
            1);
  EXPECT_NE(report.str().find("\r\nDrive Number1 not read: " + why + "\r\n"), std::string::npos);
}

TEST(Metrics, DrivesThatCannotBeAskedStillGiveAFile) {
  test::TempDir dir;
  const fs::path target = dir.path() / "korvane.prom";
  const Export r = exportOf(dir.path() / "absent", {"--prometheus", target.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
  EXPECT_TRUE(contains(readFile(target), "korvane_scan_success 0"));

  std::ostringstream o, e;
  smart::EmulatedDriver driver(fixtures() / "drives/one-disk");
  EXPECT_EQ(runCommandLine({"--prometheus"}, driver, nullptr, nullptr, o, e, withoutOptions()), 2);
  EXPECT_EQ(e.str().rfind("korvane: --prometheus needs a file (- for standard output)\nUsage:", 0),
            0u)
      << e.str();
}

}  // namespace
}  // namespace korvane::cli
