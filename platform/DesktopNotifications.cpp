#include "DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <utility>

namespace korvane::platform {

using desktop::DesktopNotice;
using desktop::kNoticeAppName;
using desktop::NoticeAnswer;
using desktop::NoticeUrgency;

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// The action keys, each with its label; "default" is what a click on the notice runs.
constexpr const char* kOpenKey = "default";
constexpr const char* kLaterKey = "later";
constexpr const char* kQuietKey = "quiet";

QDBusMessage serviceCall(const char* method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, QString::fromLatin1(method));
}

QString text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

BalloonIcon balloonIcon(NoticeUrgency urgency) {
  switch (urgency) {
    case NoticeUrgency::Critical:
      return BalloonIcon::Error;
    case NoticeUrgency::Normal:
      return BalloonIcon::Warning;
    case NoticeUrgency::Low:
      break;
  }
  return BalloonIcon::Information;
}

}  // namespace

DesktopNotifications::DesktopNotifications(std::function<QDBusConnection()> connect,
                                           BalloonService* fallback)
    : connect_(std::move(connect)), fallback_(fallback) {}

DesktopNotifications::~DesktopNotifications() {
  if (bus_ && bus_->isConnected()) {
    bus_->disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
    bus_->disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
  }
}

QDBusConnection* DesktopNotifications::bus() {
  if (!bus_) {
    bus_ = connect_();
    // Followed before the first notice goes out, so no answer to it can be missed.
    if (bus_->isConnected()) {
      bus_->connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
      bus_->connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
    }
  }
  return bus_->isConnected() ? &*bus_ : nullptr;
}

void DesktopNotifications::notify(const DesktopNotice& notice) {
  QDBusConnection* connection = bus();
  if (!connection) {
    fallBack(notice);
    return;
  }
  // The capabilities are asked each time: the service may have been replaced since the last
  // notice (notices are rare, the call is cheap).
  ++pending_;
  auto* watcher =
      new QDBusPendingCallWatcher(connection->asyncCall(serviceCall("GetCapabilities")), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, notice](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            --pending_;
            const QDBusPendingReply<QStringList> reply = *call;
            if (reply.isError()) {
              fallBack(notice);
              return;
            }
            send(notice, reply.value());
          });
}

void DesktopNotifications::send(const DesktopNotice& notice, const QStringList& capabilities) {
  QDBusConnection* connection = bus();
  if (!connection) {
    fallBack(notice);
    return;
  }
  QStringList actions;
  if (capabilities.contains(QStringLiteral("actions"))) {
    actions << kOpenKey << QStringLiteral("Open Korvane");
    if (notice.offersAnswers)
      actions << kLaterKey << QStringLiteral("Remind me later") << kQuietKey
              << QStringLiteral("Not until it gets worse");
  }
  // A body is read as markup where the service supports it: drive names are data.
  QString body = text(notice.body);
  if (capabilities.contains(QStringLiteral("body-markup"))) body = body.toHtmlEscaped();
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"),
               QVariant::fromValue(static_cast<uchar>(notice.urgency)));  // a byte: "y"
  hints.insert(QStringLiteral("category"), text(notice.category));
  hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kNoticeDesktopEntry));
  const auto onShow = shownAs_.find(notice.tag);
  const uint replaces = onShow == shownAs_.end() ? 0u : onShow->second;

  QDBusMessage call = serviceCall("Notify");
  call << QString::fromLatin1(kNoticeAppName) << replaces << QString::fromLatin1(kNoticeIcon)
       << text(notice.summary) << body << actions << hints << -1;
  ++pending_;
  auto* watcher = new QDBusPendingCallWatcher(connection->asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, notice](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            --pending_;
            const QDBusPendingReply<uint> reply = *answered;
            if (reply.isError())
              fallBack(notice);
            else
              remember(notice, reply.value());
          });
}

void DesktopNotifications::remember(const DesktopNotice& notice, uint id) {
  const auto before = shownAs_.find(notice.tag);
  if (before != shownAs_.end() && before->second != id) tagOf_.erase(before->second);
  shownAs_[notice.tag] = id;
  tagOf_[id] = notice.tag;
}

void DesktopNotifications::fallBack(const DesktopNotice& notice) {
  if (fallback_)
    fallback_->showBalloon(notice.summary, notice.body, balloonIcon(notice.urgency),
                           kBalloonTimeoutMs);
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
  const auto found = tagOf_.find(id);
  if (found == tagOf_.end()) return;  // another program's notice
  std::optional<NoticeAnswer> answer;
  if (action == QLatin1String(kOpenKey)) answer = NoticeAnswer::Open;
  if (action == QLatin1String(kLaterKey)) answer = NoticeAnswer::RemindLater;
  if (action == QLatin1String(kQuietKey)) answer = NoticeAnswer::QuietUntilWorse;
  const std::string tag = found->second;
  if (answer && onAnswer) onAnswer(tag, *answer);
}

void DesktopNotifications::notificationClosed(uint id, uint) {
  const auto found = tagOf_.find(id);
  if (found == tagOf_.end()) return;
  const auto shown = shownAs_.find(found->second);
  if (shown != shownAs_.end() && shown->second == id) shownAs_.erase(shown);
  tagOf_.erase(found);
}

}  // namespace korvane::platform
