// Records the temperature history off the refresh: the refresh hands its samples over and
// returns at once; one writer thread commits them, one transaction per refresh, in the order they
// were handed over.
//
// The commit waits for the log to reach the disk (synchronous=FULL): a crash or a power cut loses
// at most the refreshes not yet committed, which is the refresh in progress, since the writer is
// idle long before the next tick comes. The writer sleeps on a condition variable between
// refreshes and wakes for nothing else. Destroying the recorder writes whatever is still queued,
// then ends the thread; a writer that finishes no refresh for a while meanwhile (kExitStall: a
// statement that does not end) is interrupted and what is left in the queue is dropped, so the
// program's exit never waits on the history for long.
//
// The writer thread alone touches its HistoryStore (an SQLite connection of its own); readers
// (the history window, the export) open connections of their own on the same file, which
// write-ahead logging lets them read while the writer writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HistoryStore.h"

namespace korvane::history {

class HistoryRecorder {
 public:
  // Refreshes waiting at most: a writer held up that long (a disk that hangs) drops the newest
  // refreshes rather than growing without bound.
  static constexpr std::size_t kQueueLimit = 1024;
  // How long the end waits for the writer to finish a refresh before it interrupts it.
  static constexpr std::chrono::milliseconds kExitStall{3000};

  // The store at `path` is opened (created when missing) by the writer at the first refresh.
  explicit HistoryRecorder(std::filesystem::path path, StoreOptions options = {},
                           std::chrono::milliseconds exitStall = kExitStall);
  // Writes what is queued, then ends the writer (interrupting one that stalls; see above).
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Queues the samples of one refresh at `time` (UTC seconds) and returns at once. False when
  // the queue is full and the refresh was dropped.
  bool enqueue(std::int64_t time, std::vector<Sample> samples);
  // Waits until everything queued so far is committed (or has failed) and the listener has been
  // called for it.
  void flush();

  // Called by the writer thread after each refresh it wrote (or failed to write). It must not
  // block and must not call back into the recorder; setting it waits for a call in progress, so
  // once `setListener(nullptr)` returns no call is running or will come.
  void setListener(std::function<void()> listener);

  // The state after the last refresh written; safe from any thread.
  bool failing() const;
  std::string lastError() const;
  // The message of the first failure, once per recorder; nothing afterwards.
  std::optional<std::string> takeErrorNotice();
  // Where the last damaged file was set aside, if one was.
  std::optional<std::filesystem::path> setAsidePath() const;
  // Refreshes committed, and refreshes dropped (queue full, or skipped because another program
  // held the file).
  std::uint64_t recorded() const;
  std::uint64_t dropped() const;

 private:
  struct Job {
    std::int64_t time;
    std::vector<Sample> samples;
  };
  void run();

  const std::filesystem::path path_;
  const StoreOptions options_;
  const std::chrono::milliseconds exitStall_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the writer: work has come, or the end
  std::condition_variable drained_;  // flush(): the queue is empty and nothing is being written
  std::deque<Job> queue_;
  bool writing_ = false;
  bool stopping_ = false;
  bool abandoned_ = false;         // the end gave up waiting: write nothing more
  bool finished_ = false;          // the writer has left its loop
  std::uint64_t handled_ = 0;      // refreshes the writer is done with, written or not
  HistoryStore* store_ = nullptr;  // the writer's store while it exists, for the end to interrupt
  bool failing_ = false;
  bool noticeGiven_ = false;
  std::string lastError_;
  std::optional<std::filesystem::path> setAside_;
  std::uint64_t recorded_ = 0;
  std::uint64_t dropped_ = 0;

  std::mutex listenerMutex_;
  std::function<void()> listener_;

  std::thread writer_;  // last: started once everything above exists
};

}  // namespace korvane::history
