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
#include "NotificationService.h"

namespace korvane::platform {

// The names the desktop's service is given: the program's icon and its desktop entry.
inline constexpr const char* kNoticeIcon = "korvane";
inline constexpr const char* kNoticeDesktopEntry = "korvane";

// Calls org.freedesktop.Notifications asynchronously (the window never waits on the bus): first
// GetCapabilities, then Notify with the actions when the service lists "actions", the body's
// markup characters escaped when it lists "body-markup", and the hints urgency, category and
// desktop-entry. ActionInvoked and NotificationClosed are followed for the notices it sent.
// When the bus cannot be reached, no service answers, or either call fails, the same text goes
// to `fallback` as a balloon, once.
class DesktopNotifications : public QObject, public desktop::NotificationService {
  Q_OBJECT
 public:
  // `connect` gives the session bus in the program, a private bus in tests; it is called when
  // the first notice is sent, so a program that never sends one keeps no bus connection.
  DesktopNotifications(std::function<QDBusConnection()> connect, BalloonService* fallback);
  ~DesktopNotifications() override;

  void notify(const desktop::DesktopNotice& notice) override;
  // Calls sent and not answered yet.
  int pendingCalls() const { return pending_; }

 private slots:
  void actionInvoked(uint id, const QString& action);
  void notificationClosed(uint id, uint reason);

 private:
  QDBusConnection* bus();
  void send(const desktop::DesktopNotice& notice, const QStringList& capabilities);
  // The notice is on show as `id`.
  void remember(const desktop::DesktopNotice& notice, uint id);
  void fallBack(const desktop::DesktopNotice& notice);

  std::function<QDBusConnection()> connect_;
  std::optional<QDBusConnection> bus_;
  BalloonService* fallback_;
  int pending_ = 0;
  std::map<uint, std::string> tagOf_;    // the notices on show that this program sent
  std::map<std::string, uint> shownAs_;  // and the id of each tag's
};

}  // namespace korvane::platform
