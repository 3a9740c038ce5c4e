// What the notices said, kept in the state folder: read back whole, written 0600 in a 0700
// folder, and anything at the path that is not this program's file read as nothing, without
// following a link, waiting on a FIFO or trusting a field.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "HealthNoticeFile.h"
#include "TempDir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

const std::string kDiskKey = "ata:WDC%20WD5000AAKS:WD-1";
const std::string kNvmeKey = "nvme:Samsung%20SSD%20980:S5GX";

NoticeStates someStates() {
  DriveNoticeState failing;
  failing.verdict = Verdict::Failing;
  failing.damage = {{"5", 3}, {"197", 12}};
  failing.remindAt = 1'700'086'400;
  failing.reminderDays = 4;
  DriveNoticeState quiet;
  quiet.verdict = Verdict::Warning;
  quiet.damage = {{"media", 18'446'744'073'709'551'615u}};
  quiet.quietUntilWorse = true;
  return {{kDiskKey, failing}, {kNvmeKey, quiet}, {"ata:GOOD:1", {}}};
}

unsigned modeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(HealthNoticeFile, WhatWasSaidIsReadBackWholeFromAPrivateFile) {
  test::TempDir home;
  const fs::path path = home.path() / "state/Quibrant/Korvane/notices.json";
  ASSERT_EQ(saveNoticeStates(someStates(), path), 0);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(path.parent_path()), 0700u);
  EXPECT_EQ(modeOf(home.path() / "state"), 0700u);
  const NoticeFileRead read = loadNoticeStates(path);
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(read.states, someStates());
  // Nothing there: nothing known, and no problem.
  const NoticeFileRead missing = loadNoticeStates(home.path() / "none.json");
  EXPECT_TRUE(missing.states.empty());
  EXPECT_EQ(missing.problem, "");
}

TEST(HealthNoticeFile, WhatWasSaidOfADriveUnderItsFormerKeyIsHonoured) {
  test::TempDir home;
  const fs::path path = home.path() / "notices.json";
  // The file as a version that kept drives by kind, model and serial alone wrote it: the disk
  // was said failing.
  DriveNoticeState failing;
  failing.verdict = Verdict::Failing;
  failing.remindAt = 1'700'086'400;
  ASSERT_EQ(saveNoticeStates({{"ata:ST4000DM004:ZFN0ABCD", failing}}, path), 0);

  // The same disk, now known by its World Wide Name, still failing.
  DeviceRecord disk;
  disk.smartEnabled = true;
  disk.identify = decode::IdentifyData{};
  disk.identify->model = "ST4000DM004";
  disk.identify->serial = "ZFN0ABCD";
  disk.identify->wwn = "naa.5000c500a1b2c3d4";
  disk.attributes = decode::AttributeTable{};
  disk.thresholdsRead = true;
  disk.selfCheck = smart::SelfCheck::Failed;
  ScanResult scan;
  scan.devices.push_back(disk);
  const auto drives = judgeDrives(scan);
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].key, "ata:ST4000DM004:ZFN0ABCD:naa.5000c500a1b2c3d4");
  EXPECT_EQ(drives[0].formerKey, "ata:ST4000DM004:ZFN0ABCD");
  ASSERT_EQ(drives[0].assessment.verdict, Verdict::Failing);

  const NoticeDecision decision =
      decideNotices(loadNoticeStates(path).states, drives, 1'700'000'000);
  EXPECT_TRUE(decision.notices.empty()) << "said before, under its former key";
  ASSERT_EQ(saveNoticeStates(decision.states, path), 0);
  const NoticeFileRead read = loadNoticeStates(path);
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(read.states, (NoticeStates{{drives[0].key, failing}}));
}

TEST(HealthNoticeFile, AnythingButThisProgramsFileReadsAsNothing) {
  const std::string good = noticeStatesJson(someStates());
  const auto withText = [](std::string text) {
    return [text](const fs::path& path) { std::ofstream(path) << text; };
  };
  struct Case {
    const char* shows;
    std::function<void(const fs::path&)> put;
    std::size_t drivesRead;
    bool problem;
  };
  const Case cases[] = {
      {"a link to a good file is not followed",
       [&good](const fs::path& path) {
         std::ofstream(path.string() + ".target") << good;
         fs::create_symlink(path.string() + ".target", path);
       },
       0, true},
      {"a FIFO is not waited on",
       [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, 0, true},
      {"a folder", [](const fs::path& path) { fs::create_directory(path); }, 0, true},
      {"text that is not JSON", withText("{\"version\": 1, \"drives\": {"), 0, true},
      {"another version", withText(R"({"version": 2, "drives": {}})"), 0, true},
      {"an empty file", withText(""), 0, true},
      {"a file past the size limit", withText(std::string(kLargestNoticeFile + 1, ' ')), 0, true},
      {"a drive with a field of the wrong kind, an unknown verdict, count or name, a negative "
       "time or a reminder step out of bounds is left out; the others are read",
       withText(R"({"version": 1, "drives": {
          "ata:A:1": {"verdict": "failing", "damage": {}, "remindAt": 0, "reminderDays": 1,
                      "quietUntilWorse": false},
          "ata:B:2": {"verdict": "failing", "damage": {"197": -1}, "remindAt": 0,
                      "reminderDays": 1, "quietUntilWorse": false},
          "ata:C:3": {"verdict": "dying", "damage": {}, "remindAt": 0, "reminderDays": 1,
                      "quietUntilWorse": false},
          "ata:D:4": {"verdict": "good", "damage": {"9": 1}, "remindAt": 0, "reminderDays": 1,
                      "quietUntilWorse": false},
          "ata:E:5": {"verdict": "good", "damage": {}, "remindAt": -5, "reminderDays": 1,
                      "quietUntilWorse": false},
          "ata:F:6": {"verdict": "good", "damage": {}, "remindAt": 0, "reminderDays": 64,
                      "quietUntilWorse": false},
          "ata:G:7": {"verdict": "good", "damage": {}, "remindAt": "0", "reminderDays": 1,
                      "quietUntilWorse": 0},
          "../../etc/passwd": {"verdict": "good", "damage": {}, "remindAt": 0,
                               "reminderDays": 1, "quietUntilWorse": false},
          "ata:H:8": {"verdict": "warning", "damage": {"media": 2}, "remindAt": 5,
                      "reminderDays": 32, "quietUntilWorse": true}}})"),
       2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    test::TempDir folder;
    const fs::path path = folder.path() / "notices.json";
    c.put(path);
    const NoticeFileRead read = loadNoticeStates(path);
    EXPECT_EQ(read.states.size(), c.drivesRead);
    EXPECT_EQ(!read.problem.empty(), c.problem) << read.problem;
    if (c.problem) {
      EXPECT_NE(read.problem.find(path.string()), std::string::npos) << read.problem;
    }
  }
}

TEST(HealthNoticeFile, ALinkAtThePathIsReplacedNeverItsTarget) {
  test::TempDir folder;
  const fs::path target = folder.path() / "elsewhere";
  std::ofstream(target) << "not to be touched";
  const fs::path path = folder.path() / "notices.json";
  fs::create_symlink(target, path);
  ASSERT_EQ(saveNoticeStates(someStates(), path), 0);
  EXPECT_EQ(test::readFile(target), "not to be touched");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(loadNoticeStates(path).states, someStates());
}

TEST(HealthNoticeFile, AnotherUsersFileIsNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the super-user can give a file away";
  test::TempDir folder;
  const fs::path path = folder.path() / "notices.json";
  ASSERT_EQ(saveNoticeStates(someStates(), path), 0);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  const NoticeFileRead read = loadNoticeStates(path);
  EXPECT_TRUE(read.states.empty());
  EXPECT_NE(read.problem.find("another user"), std::string::npos) << read.problem;
}

}  // namespace
}  // namespace korvane
