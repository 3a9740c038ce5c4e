#include "ThreadRunner.h"

namespace korvane {

ThreadRunner::~ThreadRunner() {
  if (thread_.joinable()) thread_.join();
}

void ThreadRunner::run(std::function<void()> read, std::function<void()> done) {
  // The last reading has handed its result back: its thread is ending, if not gone.
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread([this, read = std::move(read), done = std::move(done)]() mutable {
    read();
    // Posted to this object, which lives on the GUI thread and outlives the thread.
    QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
  });
}

}  // namespace korvane
