// Notices to the user about a drive's health, through whatever the desktop offers: Linux's
// org.freedesktop.Notifications (platform/DesktopNotifications.h), a Windows balloon or toast.
#pragma once

#include <functional>
#include <string>

namespace korvane::desktop {

// The notification's urgency as the service numbers it: Critical stays until dismissed.
enum class NoticeUrgency { Low = 0, Normal = 1, Critical = 2 };

// What the user chose on a notice: its body ("default"), "Remind me later", "Not until it gets
// worse".
enum class NoticeAnswer { Open, RemindLater, QuietUntilWorse };

struct DesktopNotice {
  // What the notice is about (a drive's key): a notice with the tag of one on show replaces it,
  // and the user's answer comes back with it.
  std::string tag;
  std::string summary;  // plain text
  std::string body;     // plain text: markup characters are shown as they are
  NoticeUrgency urgency = NoticeUrgency::Normal;
  std::string category = "device.error";
  // Whether "Remind me later" and "Not until it gets worse" are offered (its body opens the
  // program in any case).
  bool offersAnswers = true;
};

class NotificationService {
 public:
  virtual ~NotificationService() = default;
  // Returns at once; the notice is shown when the service has answered.
  virtual void notify(const DesktopNotice& notice) = 0;
  // Called with the notice's tag when the user chose one of its actions.
  std::function<void(const std::string& tag, NoticeAnswer answer)> onAnswer;
};

// The program's name, as the notices name their sender.
inline constexpr const char* kNoticeAppName = "Korvane";

}  // namespace korvane::desktop
