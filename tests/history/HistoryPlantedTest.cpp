// The history file is outside input: whoever could put a file at its place decides what SQLite
// reads. Planted files (views that never end or make gigabytes, a trigger that never ends, a
// table of someone else's, a FIFO, a link, another user's file) are refused by the export and
// set aside by the recorder, each case ending within a bound; the folder and file are the
// user's alone; every statement is bounded, and the recorder's end interrupts a writer that is
// stuck. Real SQLite files, each case in a child process that is killed should it hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "HistoryCsv.h"
#include "HistoryRecorder.h"
#include "HistoryTestSupport.h"
#include "TempDir.h"

namespace korvane::history {
namespace {

namespace fs = std::filesystem;
using test::kStart;
using test::RawDb;
using test::runInChild;

constexpr uid_t kNobody = 65534;
// Far above what a case takes with or without sanitizers; far below what a view of 1.9 GB
// blobs takes.
constexpr long kMostMemoryMiB = 1024;
constexpr const char* kEndless =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x FROM n";

std::vector<Sample> refresh(int celsius) {
  std::vector<Sample> samples;
  for (const auto& d : test::eightDrives()) samples.push_back({d, celsius});
  return samples;
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct HistoryPlantedTest : ::testing::Test {
  korvane::test::TempDir dir;
  fs::path folder = dir.path() / "Korvane";
  fs::path file = folder / "history.sqlite";
  fs::path aside = folder / "history.sqlite.broken-20240301T120000Z";

  static StoreOptions fixedClock() {
    StoreOptions options;
    options.clock = [] { return kStart; };
    return options;
  }
  // A history as the program writes it, at `path`.
  static void makeHistory(const fs::path& path) {
    HistoryStore store;
    ASSERT_TRUE(store.open(path)) << store.lastError();
    ASSERT_EQ(store.record(kStart - 3600, refresh(35)), RecordStatus::recorded);
  }
  // A history as the program writes it, then changed by `sql` through a plain connection.
  void tampered(const std::string& sql) {
    makeHistory(file);
    RawDb raw(file, SQLITE_OPEN_READWRITE);
    ASSERT_EQ(raw.exec(sql), SQLITE_OK) << sqlite3_errmsg(raw.get());
  }
};

TEST_F(HistoryPlantedTest, APlantedFileIsRefusedByTheExportAndSetAsideByTheRecorder) {
  const bool root = ::geteuid() == 0;
  const fs::path elsewhere = dir.path() / "elsewhere.sqlite";
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string problem;  // what the export says
    fs::file_type asideType;
  };
  std::vector<Case> cases = {
      {"a view that recurses for ever in place of the samples",
       [&] {
         tampered(std::string("DROP TABLE samples; CREATE VIEW samples(drive, time, celsius) AS "
                              "SELECT 1, x, 40 FROM (") +
                  kEndless + ")");
       },
       "holds the view \"samples\"", fs::file_type::regular},
      {"a trigger that never ends on every new sample",
       [&] {
         tampered(std::string("CREATE TRIGGER endless AFTER INSERT ON samples BEGIN "
                              "SELECT count(*) FROM (") +
                  kEndless + "); END");
       },
       "holds the trigger \"endless\"", fs::file_type::regular},
      {"a view of 1.9 GB blobs in place of the drives",
       [&] {
         tampered(
             "DROP TABLE drives; CREATE VIEW drives(id, kind, model, serial) AS "
             "SELECT drive, 'ata', zeroblob(2000000000), 'x' FROM samples GROUP BY drive");
       },
       "holds the view \"drives\"", fs::file_type::regular},
      {"a table of someone else's", [&] { tampered("CREATE TABLE notes(x)"); },
       "holds the table \"notes\"", fs::file_type::regular},
      {"a table with other columns",
       [&] { tampered("DROP TABLE folds; CREATE TABLE folds(drive, hour)"); },
       "holds the table \"folds\"", fs::file_type::regular},
      {"a table missing", [&] { tampered("DROP TABLE folds"); }, "lacks the table \"folds\"",
       fs::file_type::regular},
      {"a FIFO",
       [&] {
         fs::create_directories(folder);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       "is not a regular file", fs::file_type::fifo},
      {"a link to a history elsewhere",
       [&] {
         makeHistory(elsewhere);
         fs::create_directories(folder);
         fs::create_symlink(elsewhere, file);
       },
       "is a symbolic link", fs::file_type::symlink},
      {"a link that leads nowhere",
       [&] {
         fs::create_directories(folder);
         fs::create_symlink(dir.path() / "nowhere", file);
       },
       "is a symbolic link", fs::file_type::symlink},
      {"a folder", [&] { fs::create_directories(file); }, "is not a regular file",
       fs::file_type::directory},
      {"a log file that is a FIFO",
       [&] {
         makeHistory(file);
         ASSERT_EQ(::mkfifo((file.string() + "-wal").c_str(), 0600), 0);
       },
       "history.sqlite-wal is not a regular file", fs::file_type::regular},
  };
  if (root) {
    cases.push_back({"another user's history",
                     [&] {
                       makeHistory(file);
                       ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
                     },
                     "belongs to another user", fs::file_type::regular});
  } else {
    std::cout << "not root: another user's history is not checked\n";
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::remove(elsewhere);
    c.plant();
    const std::string elsewhereBefore = korvane::test::readFile(elsewhere);

    // The export refuses it at once, saying why, and writes nothing.
    long memory = runInChild([&] {
      std::ostringstream out, err;
      EXPECT_EQ(exportHistory(file.string(), out, err), 1);
      EXPECT_EQ(out.str(), "");
      EXPECT_NE(err.str().find(c.problem), std::string::npos) << err.str();
    });
    EXPECT_LT(memory, kMostMemoryMiB);
    EXPECT_EQ(fs::symlink_status(file).type(), c.asideType) << "the export changed nothing";

    // The recorder sets it aside (the entry itself: a link, never what it leads to), records in
    // a new file, and ends.
    memory = runInChild([&] {
      {
        HistoryRecorder recorder(file, fixedClock());
        recorder.enqueue(kStart, refresh(41));
        recorder.flush();
        EXPECT_EQ(recorder.recorded(), 1u) << recorder.lastError();
        EXPECT_EQ(recorder.setAsidePath(), aside);
      }
      EXPECT_EQ(fs::symlink_status(aside).type(), c.asideType);
      EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
      RawDb raw(file);
      EXPECT_EQ(raw.number("SELECT count(*) FROM samples WHERE celsius = 41"), 8);
      EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    });
    EXPECT_LT(memory, kMostMemoryMiB);
    EXPECT_EQ(korvane::test::readFile(elsewhere), elsewhereBefore);
  }
}

TEST_F(HistoryPlantedTest, TheFolderAndFileAreTheUsersAlone) {
  const mode_t umaskBefore = ::umask(022);
  // Made by the recorder: 0700 folders, 0600 files, the log and shared-memory files too.
  const fs::path nested = dir.path() / "state" / "Quibrant" / "Korvane" / "history.sqlite";
  {
    HistoryStore store;
    ASSERT_TRUE(store.open(nested)) << store.lastError();
    ASSERT_EQ(store.record(kStart, refresh(40)), RecordStatus::recorded);
    EXPECT_EQ(modeOf(nested), 0600u);
    EXPECT_EQ(modeOf(nested.string() + "-wal"), 0600u);
    EXPECT_EQ(modeOf(nested.string() + "-shm"), 0600u);
  }
  for (const fs::path& f : {nested.parent_path(), nested.parent_path().parent_path(),
                            nested.parent_path().parent_path().parent_path()})
    EXPECT_EQ(modeOf(f), 0700u) << f;

  // Left readable by others by an earlier version: a reader changes nothing, the recorder takes
  // group and others' rights away.
  ASSERT_EQ(::chmod(nested.parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(nested.c_str(), 0644), 0);
  {
    HistoryStore reader;
    ASSERT_TRUE(reader.openReadOnly(nested)) << reader.lastError();
    EXPECT_EQ(modeOf(nested), 0644u);
    EXPECT_EQ(modeOf(nested.parent_path()), 0755u);
  }
  {
    HistoryStore store;
    ASSERT_TRUE(store.open(nested)) << store.lastError();
    EXPECT_EQ(modeOf(nested), 0600u);
    EXPECT_EQ(modeOf(nested.parent_path()), 0700u);
  }

  // A history folder that is a link to a folder elsewhere (the user moved it) is used as it is.
  const fs::path moved = dir.path() / "moved";
  const fs::path linked = dir.path() / "linked" / "Korvane";
  fs::create_directories(moved);
  ASSERT_EQ(::chmod(moved.c_str(), 0750), 0);
  fs::create_directories(linked.parent_path());
  fs::create_directory_symlink(moved, linked);
  {
    HistoryStore store;
    ASSERT_TRUE(store.open(linked / "history.sqlite")) << store.lastError();
    EXPECT_EQ(store.record(kStart, refresh(40)), RecordStatus::recorded);
  }
  EXPECT_EQ(modeOf(moved / "history.sqlite"), 0600u);
  EXPECT_EQ(modeOf(moved), 0750u);
  ::umask(umaskBefore);
}

// A statement of the test's own on the store's connection: every connection to a file named
// "slow.sqlite" gets an endless trigger on new samples, or an endless view in front of the
// samples (a temporary one, which the file's schema cannot show).
enum class Slow { trigger, view };
Slow slowKind = Slow::trigger;

int slowDown(sqlite3* db, const char**, const struct sqlite3_api_routines*) {
  const char* name = sqlite3_db_filename(db, "main");
  if (!name || !std::string_view(name).ends_with("/slow.sqlite")) return SQLITE_OK;
  const std::string sql =
      slowKind == Slow::trigger
          ? std::string(
                "CREATE TEMP TRIGGER endless AFTER INSERT ON main.samples BEGIN "
                "SELECT count(*) FROM (") +
                kEndless + "); END"
          : std::string(
                "CREATE TEMP VIEW samples(drive, time, celsius) AS SELECT 1, x, 40 FROM (") +
                kEndless + ")";
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  return SQLITE_OK;
}

TEST_F(HistoryPlantedTest, EveryStatementIsBoundedAndTheRecordersEndInterruptsAStuckWriter) {
  const fs::path slow = folder / "slow.sqlite";
  makeHistory(slow);
  const std::int64_t before = RawDb(slow).number("SELECT count(*) FROM samples");

  // Recording: the refresh's transaction is stopped after its time, and nothing of it stays.
  runInChild([&] {
    slowKind = Slow::trigger;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(slowDown));
    StoreOptions options;
    options.longestStatement = std::chrono::milliseconds(500);
    HistoryStore store(options);
    ASSERT_TRUE(store.open(slow)) << store.lastError();
    EXPECT_EQ(store.record(kStart, refresh(41)), RecordStatus::failed);
    EXPECT_NE(store.lastError().find("stopped"), std::string::npos) << store.lastError();
    EXPECT_FALSE(store.setAsidePath()) << "a slow statement is no damage";
  });
  // Reading: the export is stopped after its time.
  runInChild([&] {
    slowKind = Slow::view;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(slowDown));
    StoreOptions options;
    options.longestStatement = std::chrono::milliseconds(500);
    HistoryStore store(options);
    ASSERT_TRUE(store.openReadOnly(slow)) << store.lastError();
    std::ostringstream out;
    EXPECT_FALSE(store.exportCsv(out));
    EXPECT_NE(store.lastError().find("stopped"), std::string::npos) << store.lastError();
  });
  // The end of a recorder whose writer is stuck in a statement allowed ten minutes: it is
  // interrupted, and the program's exit does not wait for it.
  runInChild(
      [&] {
        slowKind = Slow::trigger;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(slowDown));
        StoreOptions options;
        options.longestStatement = std::chrono::minutes(10);
        HistoryRecorder recorder(slow, options);
        recorder.enqueue(kStart, refresh(41));
        recorder.enqueue(kStart + 60, refresh(42));
      },
      false, 60);
  RawDb raw(slow);
  EXPECT_EQ(raw.number("SELECT count(*) FROM samples"), before);
  EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace korvane::history
