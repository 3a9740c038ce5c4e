// Notices to the user through the desktop's notification service (org.freedesktop.Notifications
// on the session bus), with the tray's balloon where there is none.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Alarm.h"

namespace korvane::platform {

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

// The names the service is given: the program's, its icon's, its desktop entry's.
inline constexpr const char* kNoticeAppName = "Korvane";
inline constexpr const char* kNoticeIcon = "korvane";
inline constexpr const char* kNoticeDesktopEntry = "korvane";

// Calls org.freedesktop.Notifications asynchronously (the window never waits on the bus): first
// GetCapabilities, then Notify with the actions when the service lists "actions", the body's
// markup characters escaped when it lists "body-markup", and the hints urgency, category and
// desktop-entry. ActionInvoked and NotificationClosed are followed for the notices it sent.
// When the bus cannot be reached, no service answers, or either call fails, the same text goes
// to `fallback` as a balloon, once.
class DesktopNotifications : public QObject, public NotificationService {
  Q_OBJECT
 public:
  // `connect` gives the session bus in the program, a private bus in tests; it is called when
  // the first notice is sent, so a program that never sends one keeps no bus connection.
  DesktopNotifications(std::function<QDBusConnection()> connect, BalloonService* fallback);
  ~DesktopNotifications() override;

  void notify(const DesktopNotice& notice) override;
  // Calls sent and not answered yet.
  int pendingCalls() const { return pending_; }

 private slots:
  void actionInvoked(uint id, const QString& action);
  void notificationClosed(uint id, uint reason);

 private:
  QDBusConnection* bus();
  void send(const DesktopNotice& notice, const QStringList& capabilities);
  // The notice is on show as `id`.
  void remember(const DesktopNotice& notice, uint id);
  void fallBack(const DesktopNotice& notice);

  std::function<QDBusConnection()> connect_;
  std::optional<QDBusConnection> bus_;
  BalloonService* fallback_;
  int pending_ = 0;
  std::map<uint, std::string> tagOf_;    // the notices on show that this program sent
  std::map<std::string, uint> shownAs_;  // and the id of each tag's
};

}  // namespace korvane::platform
