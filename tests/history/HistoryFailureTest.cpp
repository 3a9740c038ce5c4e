// The history store when things go wrong: damaged files, folders that cannot be written, a file
// system that refuses to grow the file, a file from a newer program, and a writer killed at
// random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

#include "HistoryTestSupport.h"
#include "TempDir.h"

namespace korvane::history {
namespace {

using test::kStart;
using test::RawDb;
using test::runInChild;

using korvane::test::readFile;

void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::vector<Sample> refresh(int i) {
  std::vector<Sample> samples;
  for (const auto& d : test::eightDrives()) samples.push_back({d, 30 + i % 17});
  return samples;
}

class HistoryFailureTest : public ::testing::Test {
 protected:
  korvane::test::TempDir dir;
  std::filesystem::path folder = dir.path() / "Korvane";
  std::filesystem::path file = folder / "history.sqlite";
  StoreOptions fixedClock() {
    StoreOptions options;
    options.clock = [] { return kStart; };
    return options;
  }
  // A file of a few pages holding 8 drives' refreshes.
  void makeHistory(int refreshes) {
    HistoryStore store;
    ASSERT_TRUE(store.open(file));
    for (int i = 0; i < refreshes; ++i)
      ASSERT_EQ(store.record(kStart + i * 60, refresh(i)), RecordStatus::recorded);
  }
};

TEST_F(HistoryFailureTest, ADamagedFileIsSetAsideAndANewOneStarted) {
  const auto damagedPage = [&] {
    makeHistory(300);
    std::string bytes = readFile(file);
    EXPECT_GT(bytes.size(), 4u * 4096);
    std::fill_n(bytes.begin() + 2 * 4096, 4096, '\xa5');  // the third page
    return bytes;
  };
  const struct {
    const char* what;
    std::function<std::string()> make;
    std::string asideName;
  } cases[] = {
      {"a text file", [] { return std::string(3000, 't'); },
       "history.sqlite.broken-20240301T120000Z"},
      {"a database with a page overwritten", damagedPage,
       "history.sqlite.broken-20240301T120000Z-1"},  // same second: a name of its own
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(folder);
    const std::string bytes = c.make();
    writeFile(file, bytes);
    writeFile(file.string() + "-wal", "a log that belongs to the damaged file");

    HistoryStore store(fixedClock());
    ASSERT_TRUE(store.open(file)) << c.what << ": " << store.lastError();
    ASSERT_TRUE(store.setAsidePath()) << c.what;
    EXPECT_EQ(*store.setAsidePath(), folder / c.asideName) << c.what;
    EXPECT_EQ(readFile(folder / c.asideName), bytes) << c.what;
    // Its log, which belongs to it, is never replayed into the new file.
    EXPECT_NE(readFile(file.string() + "-wal"), "a log that belongs to the damaged file");

    // Recording goes on in the new file.
    const auto disk = test::ataDrive("ST4000DM004-2CV104", "ZFN0A");
    const Sample s[] = {{disk, 42}};
    EXPECT_EQ(store.record(kStart + 7200, s), RecordStatus::recorded) << c.what;
    EXPECT_FALSE(store.failing());
    ASSERT_EQ(store.drives().size(), 1u) << c.what;
    store.close();
    RawDb raw(file);
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok") << c.what;
  }
}

TEST_F(HistoryFailureTest, AFileFromANewerProgramIsNeitherUsedNorSetAside) {
  std::filesystem::create_directories(folder);
  {
    RawDb raw(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    raw.exec("CREATE TABLE later(x); PRAGMA user_version = 99;");
  }
  HistoryStore store;
  EXPECT_FALSE(store.open(file));
  EXPECT_NE(store.lastError().find("newer"), std::string::npos) << store.lastError();
  EXPECT_FALSE(store.setAsidePath());
  EXPECT_EQ(store.record(kStart, refresh(0)), RecordStatus::failed);
  EXPECT_EQ(RawDb(file).number("PRAGMA user_version"), 99);
}

// A folder the user cannot write: no file can be made. Recording fails quietly at every refresh,
// and the message is handed out once.
TEST_F(HistoryFailureTest, AReadOnlyFolderStopsRecordingWithOneNotice) {
  std::filesystem::create_directories(folder);
  chmod(folder.c_str(), 0555);
  chmod(dir.path().c_str(), 0755);
  runInChild(
      [&] {
        HistoryStore store;
        EXPECT_NO_THROW(EXPECT_FALSE(store.open(file)));
        int notices = 0;
        for (int i = 0; i < 5; ++i) {
          EXPECT_NO_THROW(
              EXPECT_EQ(store.record(kStart + i * 60, refresh(i)), RecordStatus::failed));
          EXPECT_TRUE(store.failing());
          if (const auto notice = store.takeErrorNotice()) {
            ++notices;
            EXPECT_NE(notice->find(file.string()), std::string::npos) << *notice;
          }
        }
        EXPECT_EQ(notices, 1);
        EXPECT_FALSE(std::filesystem::exists(file));
      },
      /*asNobody=*/true);
  chmod(folder.c_str(), 0755);
}

// The file exists, but folder and file are read-only (a restored backup, a read-only home):
// it is not taken for damaged and not set aside.
TEST_F(HistoryFailureTest, AReadOnlyFileIsLeftAloneAndReported) {
  makeHistory(3);
  const std::string before = readFile(file);
  chmod(file.c_str(), 0444);
  chmod(folder.c_str(), 0555);
  chmod(dir.path().c_str(), 0755);
  runInChild(
      [&] {
        HistoryStore store;
        EXPECT_EQ(store.record(kStart + 3600, refresh(1)), RecordStatus::failed);
        store.open(file);
        EXPECT_EQ(store.record(kStart + 3600, refresh(1)), RecordStatus::failed);
        EXPECT_TRUE(store.failing());
        EXPECT_TRUE(store.takeErrorNotice());
        EXPECT_FALSE(store.takeErrorNotice());
        EXPECT_FALSE(store.setAsidePath());
      },
      /*asNobody=*/true);
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(readFile(file), before);
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find("broken"), std::string::npos);
}

// The file system refuses to let the files grow, as a full disk does (here: a file size limit on
// the writing process). Recording reports the failure once, keeps every refresh written before,
// and resumes by itself when there is room again.
TEST_F(HistoryFailureTest, AFileSystemThatRefusesToGrowStopsRecordingUntilThereIsRoomAgain) {
  runInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    HistoryStore store;
    ASSERT_TRUE(store.open(file));
    int i = 0;
    for (; i < 5; ++i) ASSERT_EQ(store.record(kStart + i * 60, refresh(i)), RecordStatus::recorded);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit unlimited = limit;
    limit.rlim_cur = 96 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int failures = 0, notices = 0, recordedBefore = 0;
    for (; i < 2000 && failures < 5; ++i) {
      RecordStatus status = RecordStatus::recorded;
      EXPECT_NO_THROW(status = store.record(kStart + i * 60, refresh(i)));
      if (status == RecordStatus::failed) ++failures;
      if (status == RecordStatus::recorded && failures == 0) recordedBefore = i + 1;
      if (store.takeErrorNotice()) ++notices;
    }
    EXPECT_EQ(failures, 5);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(store.failing());

    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    EXPECT_EQ(store.record(kStart + i * 60, refresh(i)), RecordStatus::recorded);
    EXPECT_FALSE(store.failing());
    EXPECT_FALSE(store.takeErrorNotice());  // once per session, even for a new failure later
    store.close();
    RawDb raw(file);
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    EXPECT_GE(raw.number("SELECT count(*) FROM samples"), 8 * (recordedBefore + 1));
    EXPECT_EQ(raw.number("SELECT count(*) FROM samples") % 8, 0);
  });
}

// A writer records refreshes of 8 drives every six hours of simulated time (so folding runs
// too, after 28 refreshes) and reports each finished refresh through a pipe; it is killed with
// SIGKILL at random moments, and started again where it left off. After every kill the file passes
// SQLite's integrity check, holds every refresh reported as written, and holds only whole
// refreshes.
TEST_F(HistoryFailureTest, AWriterKilledAtRandomMomentsLeavesASoundFileWithItsData) {
  std::mt19937 random(20240301);
  constexpr std::int64_t kStep = 6 * 3600;
  int next = 0;
  bool folded = false;
  // Eight kills at least; more while the writers have not reached the folding yet (a slow,
  // instrumented or loaded machine writes fewer refreshes between two kills).
  for (int round = 0; round < 8 || (!folded && round < 60); ++round) {
    // Everything before `next` is in the file (the last round looked), so the reported position
    // starts there: a round whose writer is killed between its first commit and its first report
    // must not be measured against an older round's report.
    int lastReported = next - 1;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      close(fds[0]);
      HistoryStore store;
      if (!store.open(file)) _exit(2);
      for (int i = next;; ++i) {
        if (store.record(kStart + i * kStep, refresh(i)) != RecordStatus::recorded) _exit(3);
        if (write(fds[1], &i, sizeof i) != sizeof i) _exit(4);
      }
    }
    close(fds[1]);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(30, 250)(random)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status))
        << "the writer stopped by itself, status " << WEXITSTATUS(status);
    int reported;
    while (read(fds[0], &reported, sizeof reported) == sizeof reported) lastReported = reported;
    close(fds[0]);

    // A writer killed while it was still making the file (on a loaded machine the first kill may
    // come that early) leaves no file, or one without its tables: nothing recorded yet.
    if (!std::filesystem::exists(file)) {
      EXPECT_EQ(next, 0) << "round " << round << ": the file went away";
      continue;
    }
    RawDb raw(file);
    ASSERT_EQ(raw.text("PRAGMA integrity_check"), "ok") << "round " << round;
    const bool made =
        raw.number("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'folds'") >
        0;
    const std::string lastTime = made ? raw.text("SELECT max(time) FROM samples") : "";
    const int lastInFile =
        lastTime.empty() ? -1 : static_cast<int>((std::stoll(lastTime) - kStart) / kStep);
    EXPECT_GE(lastInFile, lastReported) << "round " << round;
    EXPECT_LE(lastInFile, lastReported + 1) << "round " << round;  // at most the one in progress
    // Every refresh up to the last one, each with its 8 drives, as samples or inside hours.
    if (made) {
      EXPECT_EQ(raw.number("SELECT (SELECT count(*) FROM samples) + "
                           "(SELECT coalesce(sum(count), 0) FROM folds)"),
                8 * (lastInFile + 1))
          << "round " << round;
    }
    next = lastInFile + 1;
    folded = made && raw.number("SELECT count(*) FROM folds") > 0;
  }
  RawDb raw(file);
  EXPECT_GT(raw.number("SELECT count(*) FROM folds"), 0)
      << "the writers never got to fold; refreshes: " << next;
}

}  // namespace
}  // namespace korvane::history
