// The window's side of the health notices. After each refresh read whole, every drive that can
// be told from another is judged (assessDrive), the policy (HealthNotices.h) decides what is news,
// the notices go to the desktop's notification service and what was said is kept in the state
// file. The user's answers come back through the service: its body opens the window on the
// drive's page, the two others change what is said of that drive from then on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "DesktopNotifications.h"
#include "HealthNotices.h"
#include "Scan.h"

namespace korvane {

class HealthNotifier {
 public:
  // `stateFile`: where what was said is kept (empty: only for this run); `now`: seconds since the
  // epoch; `showDrive`: shows the window on the page of the drive with this key.
  HealthNotifier(desktop::NotificationService& service, std::filesystem::path stateFile,
                 std::function<std::int64_t()> now,
                 std::function<void(const std::string& driveKey)> showDrive);
  ~HealthNotifier();
  HealthNotifier(const HealthNotifier&) = delete;
  HealthNotifier& operator=(const HealthNotifier&) = delete;

  // After a refresh that read what it meant to.
  void review(const ScanResult& scan);

  const NoticeStates& states() const { return states_; }
  // Why the state file could not be read or written at the last try; empty when it could.
  const std::string& problem() const { return problem_; }

 private:
  void answer(const std::string& driveKey, desktop::NoticeAnswer answer);
  // Writes the file when what was said changed.
  void keep(NoticeStates states);

  desktop::NotificationService& service_;
  std::filesystem::path stateFile_;
  std::function<std::int64_t()> now_;
  std::function<void(const std::string&)> showDrive_;
  NoticeStates states_;
  std::string problem_;
};

}  // namespace korvane
