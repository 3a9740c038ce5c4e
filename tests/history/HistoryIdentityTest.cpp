// Drives in the history by what tells them apart: their World Wide Name, else model and serial,
// else model and port; and a file written when drives were kept by kind, model and serial alone
// (schema 1), read as it is and brought up to date with every drive's history found again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "HistoryTestSupport.h"
#include "TempDir.h"

namespace korvane::history {
namespace {

using test::kStart;
using test::RawDb;

// The schema exactly as the program wrote it at version 1.
constexpr const char* kSchemaOne = R"sql(
CREATE TABLE drives(
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  model TEXT NOT NULL,
  serial TEXT NOT NULL,
  UNIQUE(kind, model, serial));
CREATE TABLE samples(
  drive INTEGER NOT NULL REFERENCES drives(id),
  time INTEGER NOT NULL,
  celsius INTEGER NOT NULL,
  PRIMARY KEY(drive, time)) WITHOUT ROWID;
CREATE TABLE folds(
  drive INTEGER NOT NULL REFERENCES drives(id),
  hour INTEGER NOT NULL,
  min INTEGER NOT NULL,
  mean REAL NOT NULL,
  max INTEGER NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY(drive, hour)) WITHOUT ROWID;
PRAGMA user_version = 1;
PRAGMA journal_mode = WAL;
)sql";

class HistoryIdentityTest : public ::testing::Test {
 protected:
  korvane::test::TempDir dir;
  std::filesystem::path file = dir.path() / "history.sqlite";

  // A file of schema 1 as that program left it: three drives, each with a folded hour and a
  // sample, in a file of the user's own with mode 0600.
  void writeSchemaOneFile() {
    {
      RawDb raw(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      ASSERT_EQ(raw.exec(kSchemaOne), SQLITE_OK) << sqlite3_errmsg(raw.get());
      const std::string rows =
          "INSERT INTO drives VALUES(1, 'ata', 'ST4000DM004-2CV104', 'ZFN0ABCD'),"
          "(2, 'ata', 'USB DISK', ''), (3, 'nvme', 'Samsung SSD 980 1TB', 'S64ANS0T5');"
          "INSERT INTO folds VALUES(1, " +
          std::to_string(kStart / 3600) + ", 30, 31.5, 33, 6), (2, " +
          std::to_string(kStart / 3600) + ", 28, 28, 28, 6), (3, " + std::to_string(kStart / 3600) +
          ", 40, 41, 42, 6);" + "INSERT INTO samples VALUES(1, " + std::to_string(kStart + 7200) +
          ", 34), (2, " + std::to_string(kStart + 7200) + ", 29), (3, " +
          std::to_string(kStart + 7200) + ", 43);";
      ASSERT_EQ(raw.exec(rows), SQLITE_OK) << sqlite3_errmsg(raw.get());
    }
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  }
};

const DriveIdentity kNamedDisk{"ata", "ST4000DM004-2CV104", "ZFN0ABCD", "naa.5000c500a1b2c3d4"};
const DriveIdentity kFirstBridge{"ata", "USB DISK", "", "", "pci-0000:00:14.0-usb-0:1:1.0"};
const DriveIdentity kSecondBridge{"ata", "USB DISK", "", "", "pci-0000:00:14.0-usb-0:2:1.0"};
const DriveIdentity kPlainNvme{"nvme", "Samsung SSD 980 1TB", "S64ANS0T5"};

TEST_F(HistoryIdentityTest, AFileOfTheFormerSchemaIsFoundAgainAndExtended) {
  writeSchemaOneFile();
  std::string csvBefore;
  {
    // Read as it is, before any recording program opened it: each drive's history is found by
    // its former name, and the file is left untouched.
    HistoryStore reader;
    ASSERT_TRUE(reader.openReadOnly(file)) << reader.lastError();
    EXPECT_EQ(reader.findDrive(kNamedDisk), 1);
    EXPECT_EQ(reader.findDrive(kFirstBridge), 2);
    EXPECT_EQ(reader.findDrive(kPlainNvme), 3);
    EXPECT_EQ(reader.drives().size(), 3u);
    std::ostringstream csv;
    ASSERT_TRUE(reader.exportCsv(csv)) << reader.lastError();
    csvBefore = csv.str();
    EXPECT_EQ(csvBefore.substr(0, csvBefore.find('\n')), "time,kind,model,serial,celsius,min,max");
    EXPECT_EQ(std::count(csvBefore.begin(), csvBefore.end(), '\n'), 7);
  }
  EXPECT_EQ(RawDb(file).number("PRAGMA user_version"), 1);

  HistoryStore store;
  ASSERT_TRUE(store.open(file)) << store.lastError();
  EXPECT_FALSE(store.setAsidePath()) << "a file this program wrote is never set aside";
  EXPECT_EQ(RawDb(file).number("PRAGMA user_version"), HistoryStore::kSchemaVersion);
  {
    // The rows are kept with their ids, so their samples and hours stay theirs.
    std::ostringstream csv;
    ASSERT_TRUE(store.exportCsv(csv));
    EXPECT_EQ(csv.str(), csvBefore);
  }

  // The next refresh: the named disk and the first bridge take their former histories; the
  // second bridge, its twin, starts its own; the NVMe drive, keyed as before, goes on.
  const Sample refresh[] = {
      {kNamedDisk, 35}, {kFirstBridge, 30}, {kSecondBridge, 31}, {kPlainNvme, 44}};
  ASSERT_EQ(store.record(kStart + 7800, refresh), RecordStatus::recorded) << store.lastError();
  const auto drives = store.drives();
  ASSERT_EQ(drives.size(), 4u);
  struct Row {
    const char* shows;
    const DriveIdentity& drive;
    std::int64_t id;
    std::size_t points;  // the former hour and sample, and the new sample
  };
  const Row rows[] = {
      {"the disk now known by its World Wide Name", kNamedDisk, 1, 3},
      {"the first bridge, now known by its port", kFirstBridge, 2, 3},
      {"its twin, on another port: a history of its own", kSecondBridge, 4, 1},
      {"a drive keyed by model and serial as before", kPlainNvme, 3, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shows);
    ASSERT_EQ(store.findDrive(row.drive), row.id);
    const auto& stored = drives[static_cast<std::size_t>(row.id - 1)];
    EXPECT_EQ(stored.identity.wwn, row.drive.wwn);
    EXPECT_EQ(stored.identity.port, row.drive.port);
    EXPECT_EQ(store.query(row.id, kStart, kStart + 8000).size(), row.points);
  }
  // The former names are taken: a drive reporting them again has no history under them.
  EXPECT_EQ(store.findDrive({"ata", "ST4000DM004-2CV104", "ZFN0ABCD"}), std::nullopt);
  EXPECT_EQ(store.findDrive({"ata", "USB DISK", ""}), std::nullopt);

  // A new session and a reader find the file sound and each drive where it was.
  store.close();
  HistoryStore again;
  ASSERT_TRUE(again.open(file)) << again.lastError();
  EXPECT_EQ(again.findDrive(kSecondBridge), 4);
  HistoryStore reader;
  ASSERT_TRUE(reader.openReadOnly(file)) << reader.lastError();
  EXPECT_EQ(reader.findDrive(kNamedDisk), 1);
}

TEST_F(HistoryIdentityTest, ADriveIsWhatTellsItApart) {
  HistoryStore store;
  ASSERT_TRUE(store.open(file));
  const DriveIdentity sameSerial{"ata", "ST4000DM004-2CV104", "ZFN0ABCD"};
  struct Step {
    const char* shows;
    DriveIdentity drive;
    std::int64_t id;  // the row it is recorded in
  };
  const Step steps[] = {
      {"a disk with a World Wide Name", kNamedDisk, 1},
      {"the same name under another model text (new firmware): the same drive",
       {"ata", "ST4000DM004-2CV104 ", "ZFN0ABCD", kNamedDisk.wwn},
       1},
      {"another name with the same model and serial (a cloned serial): another drive",
       {"ata", "ST4000DM004-2CV104", "ZFN0ABCD", "naa.5000c500a1b2c3d5"},
       2},
      {"a disk keyed by its serial number", sameSerial, 3},
      {"the same disk on another port: its serial decides",
       {"ata", "ST4000DM004-2CV104", "ZFN0ABCD", "", "pci-0000:00:17.0-ata-4"},
       3},
      {"a bridge without serial", kFirstBridge, 4},
      {"its twin on another port", kSecondBridge, 5},
      {"the same names as an NVMe drive", {"nvme", "USB DISK", "", "", kFirstBridge.port}, 6},
  };
  std::int64_t time = kStart;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.shows);
    const Sample sample[] = {{step.drive, 30}};
    ASSERT_EQ(store.record(time += 60, sample), RecordStatus::recorded);
    EXPECT_EQ(store.findDrive(step.drive), step.id);
  }
  EXPECT_EQ(store.drives().size(), 6u);

  // A drive kept by model and serial whose former name is also that of a disk now named by a
  // World Wide Name: recorded side by side, each keeps its own history.
  const Sample both[] = {{{"nvme", "M", "S", "eui.0025385b71b07e2f"}, 40},
                         {{"nvme", "M", "S"}, 41}};
  const Sample plainFirst[] = {{{"nvme", "M", "S"}, 39}};
  ASSERT_EQ(store.record(time += 60, plainFirst), RecordStatus::recorded);
  ASSERT_EQ(store.record(time += 60, both), RecordStatus::recorded);
  const auto plain = store.findDrive(both[1].drive);
  const auto named = store.findDrive(both[0].drive);
  ASSERT_TRUE(plain && named);
  EXPECT_NE(*plain, *named);
  EXPECT_EQ(store.query(*plain, kStart, time + 1).size(), 2u);
  EXPECT_EQ(store.query(*named, kStart, time + 1).size(), 1u);
}

}  // namespace
}  // namespace korvane::history
