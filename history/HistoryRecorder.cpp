#include "HistoryRecorder.h"

#include <pthread.h>

#include <csignal>
#include <utility>

namespace korvane::history {

HistoryRecorder::HistoryRecorder(std::filesystem::path path, StoreOptions options,
                                 std::chrono::milliseconds exitStall)
    : path_(std::move(path)), options_(std::move(options)), exitStall_(exitStall) {
  // The writer takes no signals sent to the process: they stay with the thread that handles them
  // (the program's termination signals), and a system call of the writer is never interrupted by
  // one. Faults of its own still reach it (and the sanitizers' reports with them).
  sigset_t all, previous;
  sigfillset(&all);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT})
    sigdelset(&all, fault);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  writer_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

HistoryRecorder::~HistoryRecorder() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_one();
  // The queue is written first, as long as the writer gets on with it.
  while (!finished_) {
    const std::uint64_t seen = handled_;
    if (!drained_.wait_for(lock, exitStall_, [&] { return finished_ || handled_ != seen; })) {
      abandoned_ = true;
      if (store_) store_->interrupt();
      break;
    }
  }
  lock.unlock();
  writer_.join();
}

bool HistoryRecorder::enqueue(std::int64_t time, std::vector<Sample> samples) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= kQueueLimit) {
      ++dropped_;
      return false;
    }
    queue_.push_back({time, std::move(samples)});
  }
  wake_.notify_one();
  return true;
}

void HistoryRecorder::flush() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

void HistoryRecorder::setListener(std::function<void()> listener) {
  std::lock_guard lock(listenerMutex_);
  listener_ = std::move(listener);
}

bool HistoryRecorder::failing() const {
  std::lock_guard lock(mutex_);
  return failing_;
}

std::string HistoryRecorder::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

std::optional<std::string> HistoryRecorder::takeErrorNotice() {
  std::lock_guard lock(mutex_);
  if (!failing_ || noticeGiven_) return std::nullopt;
  noticeGiven_ = true;
  return lastError_;
}

std::optional<std::filesystem::path> HistoryRecorder::setAsidePath() const {
  std::lock_guard lock(mutex_);
  return setAside_;
}

std::uint64_t HistoryRecorder::recorded() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

std::uint64_t HistoryRecorder::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void HistoryRecorder::run() {
  // Opened at the first refresh, so a session with recording off never creates the file.
  HistoryStore store(options_);
  bool opened = false;
  std::unique_lock lock(mutex_);
  store_ = &store;
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty() || abandoned_) break;  // stopping, and everything is written (or given up)
    Job job = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();

    if (!opened) {
      store.open(path_);  // a failure is kept; record() tries to open again every time
      opened = true;
    }
    const RecordStatus status = store.record(job.time, job.samples);

    lock.lock();
    if (status == RecordStatus::recorded) ++recorded_;
    if (status == RecordStatus::skipped) ++dropped_;
    failing_ = store.failing();
    lastError_ = store.lastError();
    setAside_ = store.setAsidePath();
    lock.unlock();
    {
      std::lock_guard listening(listenerMutex_);
      if (listener_) listener_();
    }
    lock.lock();
    // Done only now, so flush() returns after the listener has heard of the refresh.
    writing_ = false;
    ++handled_;
    if (queue_.empty() || stopping_) drained_.notify_all();
  }
  store_ = nullptr;  // under the lock: the end no longer reaches the store
  finished_ = true;
  if (abandoned_) dropped_ += queue_.size();
  drained_.notify_all();
  lock.unlock();
  // The store closes here, on the writer thread: the log is copied into the file.
}

}  // namespace korvane::history
