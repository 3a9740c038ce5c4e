// The program's reading runner: each refresh's reading on a thread of its own, its result handed
// back through the GUI thread's event loop, so that the window never waits on a drive.
#pragma once

#include <QObject>
#include <thread>

#include "RefreshReading.h"

namespace korvane {

class ThreadRunner : public QObject, public ReadingRunner {
  Q_OBJECT
 public:
  ThreadRunner() = default;
  // Waits for a reading under way: end its scan's budget first, so that it ends at once.
  ~ThreadRunner() override;
  // One reading at a time: the window starts the next only once the last one's `done` has run.
  void run(std::function<void()> read, std::function<void()> done) override;

 private:
  std::thread thread_;
};

}  // namespace korvane
