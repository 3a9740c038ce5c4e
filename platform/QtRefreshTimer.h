// The desktop model's refresh timer as a QTimer: the period the options set is the timer's
// interval.
#pragma once

#include <QTimer>

#include "Options.h"

namespace korvane::platform {

class QtRefreshTimer : public desktop::RefreshTimer {
 public:
  // `timer` must outlive this.
  explicit QtRefreshTimer(QTimer& timer) : timer_(timer) {}
  int intervalMs() const override { return timer_.interval(); }
  // A running QTimer restarts its countdown when its interval is set.
  void setIntervalMs(int milliseconds) override { timer_.setInterval(milliseconds); }

 private:
  QTimer& timer_;
};

}  // namespace korvane::platform
