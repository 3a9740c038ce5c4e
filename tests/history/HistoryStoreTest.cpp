// The history store on real SQLite files: recording, identity keying, folding and expiry,
// queries, the CSV export, the default place, and a reader beside the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <thread>

#include "HistoryCsv.h"
#include "HistoryPath.h"
#include "HistoryTestSupport.h"
#include "TempDir.h"

namespace korvane::history {
namespace {

using test::kDay;
using test::kStart;
using test::RawDb;

class HistoryStoreTest : public ::testing::Test {
 protected:
  korvane::test::TempDir dir;
  std::filesystem::path file = dir.path() / "state" / "Quibrant" / "Korvane" / "history.sqlite";
};

TEST_F(HistoryStoreTest, RecordsSamplesInANewFileWithLogAndSchemaVersion) {
  HistoryStore store;
  ASSERT_TRUE(store.open(file)) << store.lastError();  // folders created on the way
  const auto a = test::ataDrive("WDC WD5000AAKS-00V1A0", "WD-WCAWF1234567");
  const auto b = test::nvmeDrive("Samsung SSD 980 1TB", "S64ANS0T512345");
  const Sample first[] = {{a, 31}, {b, 44}};
  const Sample second[] = {{a, 33}, {b, 45}};
  EXPECT_EQ(store.record(kStart, first), RecordStatus::recorded);
  EXPECT_EQ(store.record(kStart + 60, second), RecordStatus::recorded);
  EXPECT_FALSE(store.failing());

  const auto drives = store.drives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].identity, a);
  EXPECT_EQ(drives[1].identity, b);
  EXPECT_EQ(store.query(drives[0].id, kStart, kStart + 3600),
            (std::vector<Point>{{kStart, 0, 31, 31, 31, 1}, {kStart + 60, 0, 33, 33, 33, 1}}));
  // The range is half-open: the second sample is at its end.
  EXPECT_EQ(store.query(drives[1].id, kStart, kStart + 60).size(), 1u);

  RawDb raw(file);
  EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.number("PRAGMA user_version"), HistoryStore::kSchemaVersion);
}

TEST_F(HistoryStoreTest, ADriveKeepsOneHistoryWhateverOrderOrPlaceItIsReportedIn) {
  HistoryStore store;
  ASSERT_TRUE(store.open(file));
  const auto disk = test::ataDrive("ST4000DM004-2CV104", "ZFN0ABCD");
  const auto other = test::ataDrive("ST4000DM004-2CV104", "ZFN0WXYZ");  // same model, own serial
  const auto sameNamesOtherKind = test::nvmeDrive("ST4000DM004-2CV104", "ZFN0ABCD");
  // First boot: the disk is the first device. Next boot: two other drives come before it.
  const Sample boot1[] = {{disk, 35}};
  const Sample boot2[] = {{other, 30}, {sameNamesOtherKind, 40}, {disk, 36}};
  ASSERT_EQ(store.record(kStart, boot1), RecordStatus::recorded);
  ASSERT_EQ(store.record(kStart + 600, boot2), RecordStatus::recorded);

  EXPECT_EQ(store.drives().size(), 3u);
  const auto id = store.findDrive(disk);
  ASSERT_TRUE(id);
  const auto points = store.query(*id, kStart, kStart + kDay);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].celsius, 35);
  EXPECT_EQ(points[1].celsius, 36);

  // A new session of the program finds the same drive again.
  store.close();
  HistoryStore again;
  ASSERT_TRUE(again.open(file));
  EXPECT_EQ(again.findDrive(disk), id);
  EXPECT_FALSE(again.findDrive(test::ataDrive("ST4000DM004-2CV104", "unknown")));
}

// Drive `a` is sampled every 10 minutes for 8 days, so its first day crosses the 7-day line;
// drive `b` is seen only for its first 2 days (unplugged), and is folded all the same.
TEST_F(HistoryStoreTest, FoldsSamplesOlderThanSevenDaysIntoHours) {
  HistoryStore store;
  ASSERT_TRUE(store.open(file));
  const auto a = test::ataDrive("ST4000DM004-2CV104", "ZFN0A");
  const auto b = test::nvmeDrive("Samsung SSD 980 1TB", "S64B");
  const auto celsius = [](int i) { return 30 + (i * 7) % 11; };
  const int refreshes = 8 * 144;
  for (int i = 0; i < refreshes; ++i) {
    std::vector<Sample> samples{{a, celsius(i)}};
    if (i < 2 * 144) samples.push_back({b, celsius(i) + 5});
    ASSERT_EQ(store.record(kStart + i * 600, samples), RecordStatus::recorded) << i;
  }
  const std::int64_t last = kStart + (refreshes - 1) * 600;
  // Whole hours that ended more than 7 days before the last refresh are folded: 23 of them.
  const std::int64_t firstKept = (last - 7 * kDay) / 3600 * 3600;
  ASSERT_EQ(firstKept, kStart + 23 * 3600);

  const auto points = store.query(*store.findDrive(a), kStart, last + 1);
  ASSERT_EQ(points.size(), 23u + (last - firstKept) / 600 + 1);
  for (int h = 0; h < 23; ++h) {
    std::vector<int> hour;
    for (int k = 0; k < 6; ++k) hour.push_back(celsius(h * 6 + k));
    const Point& p = points[h];
    EXPECT_EQ(p.time, kStart + h * 3600) << h;
    EXPECT_EQ(p.span, 3600);
    EXPECT_EQ(p.count, 6);
    EXPECT_EQ(p.min, *std::min_element(hour.begin(), hour.end()));
    EXPECT_EQ(p.max, *std::max_element(hour.begin(), hour.end()));
    EXPECT_DOUBLE_EQ(p.celsius, std::accumulate(hour.begin(), hour.end(), 0.0) / 6);
  }
  EXPECT_EQ(points[23], (Point{firstKept, 0, double(celsius(138)), double(celsius(138)),
                               double(celsius(138)), 1}));
  EXPECT_EQ(points.back().time, last);

  // The unplugged drive is folded all the same, up to the same hour.
  const auto unplugged = store.query(*store.findDrive(b), kStart, last + 1);
  ASSERT_EQ(unplugged.size(), 23u + (48 - 23) * 6);
  EXPECT_TRUE(std::all_of(unplugged.begin(), unplugged.begin() + 23,
                          [](const Point& p) { return p.span == 3600 && p.count == 6; }));
  EXPECT_EQ(unplugged[23].time, firstKept);

  // Hourly view: folded hours as kept, recent samples grouped by hour, one point per hour.
  const auto hourly = store.queryHourly(*store.findDrive(a), kStart, last + 1);
  ASSERT_EQ(hourly.size(), 8u * 24);
  EXPECT_EQ(hourly[23].time, firstKept);
  EXPECT_EQ(hourly[23].count, 6);
  EXPECT_EQ(hourly[22], points[22]);

  RawDb raw(file);
  EXPECT_EQ(raw.number("SELECT count(*) FROM samples WHERE time < " + std::to_string(firstKept)),
            0);
}

TEST_F(HistoryStoreTest, FoldingCatchesUpInSmallStepsAcrossRefreshes) {
  StoreOptions options;
  options.foldStepsPerRecord = 2;
  HistoryStore store(options);
  ASSERT_TRUE(store.open(file));
  const auto a = test::ataDrive("ST4000DM004-2CV104", "ZFN0A");
  for (int i = 0; i < 36; ++i) {  // 6 hours, every 10 minutes
    const Sample s[] = {{a, 40}};
    ASSERT_EQ(store.record(kStart + i * 600, s), RecordStatus::recorded);
  }
  // The program was not running for 8 days; each refresh now folds 2 hours and no more.
  const auto folded = [&] {
    const auto points = store.query(*store.findDrive(a), kStart, kStart + 9 * kDay);
    return std::count_if(points.begin(), points.end(), [](const Point& p) { return p.span != 0; });
  };
  for (int k = 1; k <= 4; ++k) {
    const Sample s[] = {{a, 41}};
    ASSERT_EQ(store.record(kStart + 8 * kDay + k * 60, s), RecordStatus::recorded);
    EXPECT_EQ(folded(), std::min(2 * k, 6)) << k;
  }
}

TEST_F(HistoryStoreTest, ForgetsHoursOlderThanTheirKeepingTime) {
  StoreOptions options;
  options.keepSamplesSeconds = 1 * kDay;
  options.keepHoursSeconds = 3 * kDay;
  HistoryStore store(options);
  ASSERT_TRUE(store.open(file));
  const auto a = test::ataDrive("ST4000DM004-2CV104", "ZFN0A");
  for (int i = 0; i < 10 * 24; ++i) {  // 10 days, hourly
    const Sample s[] = {{a, 30 + i % 5}};
    ASSERT_EQ(store.record(kStart + i * 3600, s), RecordStatus::recorded);
  }
  const std::int64_t last = kStart + (10 * 24 - 1) * 3600;
  const auto points = store.query(*store.findDrive(a), 0, last + 1);
  ASSERT_FALSE(points.empty());
  EXPECT_EQ(points.front().time, last - 3 * kDay);
  EXPECT_EQ(points.back().time, last);
}

TEST_F(HistoryStoreTest, ExportsCsvWithIsoTimesFoldedHoursAndGuardedText) {
  StoreOptions options;
  options.keepSamplesSeconds = 3600;  // fold after an hour, so one fits into the example
  HistoryStore store(options);
  ASSERT_TRUE(store.open(file));
  const auto odd = test::ataDrive("WDC, \"Blue\"", "=1+2");
  const auto plain = test::nvmeDrive("Samsung SSD 980", "S64");
  const Sample s1[] = {{odd, 40}};
  const Sample s2[] = {{odd, 35}};
  const Sample s3[] = {{plain, 41}, {odd, 38}};
  ASSERT_EQ(store.record(kStart, s1), RecordStatus::recorded);
  ASSERT_EQ(store.record(kStart + 600, s2), RecordStatus::recorded);
  ASSERT_EQ(store.record(kStart + 3 * 3600 + 60, s3), RecordStatus::recorded);
  store.close();

  std::ostringstream out, err;
  EXPECT_EQ(exportHistory(file.string(), out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "time,kind,model,serial,celsius,min,max\n"
            "2024-03-01T12:00:00Z,ata,\"WDC, \"\"Blue\"\"\",'=1+2,37.5,35,40\n"
            "2024-03-01T15:01:00Z,ata,\"WDC, \"\"Blue\"\"\",'=1+2,38,38,38\n"
            "2024-03-01T15:01:00Z,nvme,Samsung SSD 980,S64,41,41,41\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(HistoryStoreTest, ExportOfAMissingFileIsTheHeaderAlone) {
  std::ostringstream out, err;
  EXPECT_EQ(exportHistory((dir.path() / "none" / "history.sqlite").string(), out, err), 0);
  EXPECT_EQ(out.str(), "time,kind,model,serial,celsius,min,max\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none"));  // nothing created
}

TEST_F(HistoryStoreTest, ExportOfAnUnreadableFileFailsWithAMessageAndLeavesItAlone) {
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"not a database", std::string(4096, 'x')},
      {"a database header with nothing behind it", std::string("SQLite format 3\0", 16)},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << c.content;
    std::ostringstream out, err;
    EXPECT_EQ(exportHistory(file.string(), out, err), 1) << c.what;
    EXPECT_NE(err.str().find(file.string()), std::string::npos) << c.what << ": " << err.str();
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content) << c.what;
  }
  // A folder where the file should be.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  std::ostringstream out, err;
  EXPECT_EQ(exportHistory(file.string(), out, err), 1);
  EXPECT_FALSE(err.str().empty());
}

TEST_F(HistoryStoreTest, ExportReadsWhileAWindowIsRecording) {
  HistoryStore writer;
  ASSERT_TRUE(writer.open(file));
  const auto drives = test::eightDrives();
  const auto record = [&](int i) {
    std::vector<Sample> samples;
    for (const auto& d : drives) samples.push_back({d, 30 + i % 10});
    return writer.record(kStart + i * 60, samples);
  };
  ASSERT_EQ(record(0), RecordStatus::recorded);

  // A reader in the middle of a read transaction does not hold the writer up.
  {
    RawDb reader(file);
    ASSERT_EQ(reader.exec("BEGIN"), SQLITE_OK);
    EXPECT_EQ(reader.number("SELECT count(*) FROM samples"), 8);
    EXPECT_EQ(record(1), RecordStatus::recorded);
    EXPECT_EQ(reader.number("SELECT count(*) FROM samples"), 8);  // its own snapshot
    reader.exec("COMMIT");
  }

  // Exports run over and over while another thread records; each sees whole refreshes.
  std::atomic<bool> done = false;
  std::atomic<int> failures = 0;
  std::thread recorder([&] {
    for (int i = 2; i < 200; ++i)
      if (record(i) != RecordStatus::recorded) ++failures;
    done = true;
  });
  int exports = 0;
  std::size_t previousLines = 0;
  while (!done || exports < 3) {
    std::ostringstream out, err;
    ASSERT_EQ(exportHistory(file.string(), out, err), 0) << err.str();
    const std::string text = out.str();
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ((lines - 1) % 8, 0u) << "a refresh seen in part";
    EXPECT_GE(lines, previousLines);
    previousLines = lines;
    ++exports;
  }
  recorder.join();
  EXPECT_EQ(failures, 0);
  std::ostringstream out, err;
  ASSERT_EQ(exportHistory(file.string(), out, err), 0) << err.str();
  const std::string text = out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 200 * 8);
}

TEST(HistoryPathTest, FollowsTheXdgStateFolderAndFallsBackToHome) {
  using Env = std::map<std::string, std::string>;
  const struct {
    const char* what;
    Env env;
    std::optional<std::string> path;
  } cases[] = {
      {"XDG_STATE_HOME set",
       {{"XDG_STATE_HOME", "/x/state"}, {"HOME", "/home/u"}},
       "/x/state/Quibrant/Korvane/history.sqlite"},
      {"XDG_STATE_HOME unset",
       {{"HOME", "/home/u"}},
       "/home/u/.local/state/Quibrant/Korvane/history.sqlite"},
      {"XDG_STATE_HOME empty",
       {{"XDG_STATE_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.local/state/Quibrant/Korvane/history.sqlite"},
      {"XDG_STATE_HOME relative is ignored",
       {{"XDG_STATE_HOME", "state"}, {"HOME", "/home/u"}},
       "/home/u/.local/state/Quibrant/Korvane/history.sqlite"},
      {"no place at all", {}, std::nullopt},
      {"relative HOME", {{"HOME", "home"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path =
        defaultHistoryPath([&](const std::string& name) -> std::optional<std::string> {
          const auto it = c.env.find(name);
          if (it == c.env.end()) return std::nullopt;
          return it->second;
        });
    EXPECT_EQ(path ? std::optional<std::string>(path->string()) : std::nullopt, c.path) << c.what;
  }
}

}  // namespace
}  // namespace korvane::history
