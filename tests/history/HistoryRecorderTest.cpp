// The recorder: refreshes handed over are written by its own thread, one transaction each, in
// order; what is queued is written before it ends; failures are reported, once, and never block.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "HistoryRecorder.h"
#include "HistoryTestSupport.h"
#include "TempDir.h"

namespace korvane::history {
namespace {

using test::kStart;

std::vector<Sample> refreshOf(const std::vector<DriveIdentity>& drives, int celsius) {
  std::vector<Sample> samples;
  for (const auto& d : drives) samples.push_back({d, celsius++});
  return samples;
}

struct HistoryRecorderTest : ::testing::Test {
  korvane::test::TempDir dir;
  std::filesystem::path file = dir.path() / "state" / "history.sqlite";
};

TEST_F(HistoryRecorderTest, RefreshesAreWrittenInOrderOneTransactionEach) {
  const auto drives = test::eightDrives();
  std::atomic<int> calls = 0;
  std::atomic<bool> onWriter = true;
  const auto caller = std::this_thread::get_id();
  {
    HistoryRecorder recorder(file);
    recorder.setListener([&] {
      ++calls;
      if (std::this_thread::get_id() == caller) onWriter = false;
    });
    for (int i = 0; i < 20; ++i)
      EXPECT_TRUE(recorder.enqueue(kStart + 60 * i, refreshOf(drives, 30 + i)));
    recorder.flush();
    EXPECT_EQ(recorder.recorded(), 20u);
    EXPECT_EQ(calls, 20);  // flush() returns after the listener heard of the last one
    EXPECT_TRUE(onWriter);
    EXPECT_FALSE(recorder.failing());
    EXPECT_EQ(recorder.takeErrorNotice(), std::nullopt);

    test::RawDb db(file);  // read while the writer's connection is open
    EXPECT_EQ(db.number("SELECT count(*) FROM samples"), 160);
    EXPECT_EQ(db.number("SELECT count(*) FROM drives"), 8);
    // Each refresh's own values, at its own time.
    EXPECT_EQ(db.number("SELECT celsius FROM samples JOIN drives ON id = drive WHERE serial = "
                        "'ZFN00' AND time = " +
                        std::to_string(kStart + 60 * 19)),
              49);
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
  }
  EXPECT_EQ(calls, 20);
}

TEST_F(HistoryRecorderTest, WhatIsQueuedIsWrittenBeforeTheRecorderEnds) {
  const auto drives = test::eightDrives();
  {
    // However long a loaded machine's disk takes for a commit.
    HistoryRecorder recorder(file, {}, std::chrono::hours(1));
    for (int i = 0; i < 50; ++i) recorder.enqueue(kStart + 60 * i, refreshOf(drives, 40));
  }  // no flush: the destructor drains
  test::RawDb db(file);
  EXPECT_EQ(db.number("SELECT count(*) FROM samples"), 400);
  EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
}

TEST_F(HistoryRecorderTest, NothingQueuedCreatesNoFile) {
  { HistoryRecorder recorder(file); }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

// A place that cannot hold the file (its folder is a plain file: refused even to root): every
// refresh is handed over at once and fails on the writer, the reason is given once, and recording
// starts by itself once the place is usable.
TEST_F(HistoryRecorderTest, AFailingPlaceIsReportedOnceAndNeverBlocks) {
  std::ofstream(dir.path() / "state") << "not a folder";
  HistoryRecorder recorder(file);
  const auto drives = test::eightDrives();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(recorder.enqueue(kStart + 60 * i, refreshOf(drives, 30)));
  recorder.flush();
  EXPECT_TRUE(recorder.failing());
  EXPECT_EQ(recorder.recorded(), 0u);
  const auto notice = recorder.takeErrorNotice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find(dir.path().string()), std::string::npos) << *notice;
  EXPECT_EQ(recorder.takeErrorNotice(), std::nullopt);

  std::filesystem::remove(dir.path() / "state");
  recorder.enqueue(kStart + 180, refreshOf(drives, 30));
  recorder.flush();
  EXPECT_FALSE(recorder.failing());
  EXPECT_EQ(recorder.recorded(), 1u);
  EXPECT_EQ(recorder.takeErrorNotice(), std::nullopt);  // once per recorder
}

// A writer held up (here: inside its listener) lets the queue grow to its bound; refreshes
// beyond it are dropped and counted, and the rest are written once the writer moves on.
TEST_F(HistoryRecorderTest, AStalledWriterDropsRefreshesBeyondTheBound) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  bool held = false;
  StoreOptions fast;
  fast.syncEveryCommit = false;  // a thousand commits
  HistoryRecorder recorder(file, fast);
  recorder.setListener([&] {
    std::unique_lock lock(m);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  const auto drives = test::eightDrives();
  recorder.enqueue(kStart, refreshOf(drives, 30));
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return held; });
  }
  for (std::size_t i = 1; i <= HistoryRecorder::kQueueLimit; ++i)
    EXPECT_TRUE(
        recorder.enqueue(kStart + 60 * static_cast<std::int64_t>(i), refreshOf(drives, 30)));
  EXPECT_FALSE(recorder.enqueue(kStart + 60 * 5000, refreshOf(drives, 30)));
  EXPECT_EQ(recorder.dropped(), 1u);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  recorder.flush();
  EXPECT_EQ(recorder.recorded(), HistoryRecorder::kQueueLimit + 1);
}

// Once setListener(nullptr) has returned, no call is running or comes, so the listener's owner
// may go.
TEST_F(HistoryRecorderTest, NoListenerCallAfterItIsTakenAway) {
  HistoryRecorder recorder(file);
  auto owner = std::make_unique<std::atomic<int>>(0);
  recorder.setListener([counter = owner.get()] { ++*counter; });
  const auto drives = test::eightDrives();
  for (int i = 0; i < 30; ++i) recorder.enqueue(kStart + 60 * i, refreshOf(drives, 30));
  recorder.setListener(nullptr);
  owner.reset();  // a call after this would touch freed memory (AddressSanitizer would say so)
  recorder.flush();
  EXPECT_EQ(recorder.recorded(), 30u);
}

}  // namespace
}  // namespace korvane::history
