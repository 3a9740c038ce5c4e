// A stand-in for the desktop's notification service (org.freedesktop.Notifications) on a private
// message bus (PrivateBus, StandInLogin1.h): it records every Notify call with its arguments,
// hints and actions, answers GetCapabilities with the capabilities a test gives it, and sends
// ActionInvoked and NotificationClosed when the test says, as a user's click would.
#pragma once

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace korvane::test {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// One Notify call as the service received it.
struct NotifyCall {
  std::string appName;
  unsigned replacesId = 0;
  std::string icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  // "name=value (signature)", sorted by name: "urgency=2 (y)".
  std::vector<std::string> hints;
  int expireTimeout = 0;
  unsigned id = 0;  // the id it was answered with
};

// Runs the event loop until `done` holds; false when it did not within the deadline, which only
// stops a hang: nothing here waits on time, only on the bus.
inline bool processEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  const QDeadlineTimer end(deadline);
  while (!done()) {
    if (end.hasExpired()) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

class StandInNotifications : public QDBusVirtualObject {
 public:
  struct Behaviour {
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"),
                             QStringLiteral("body-markup")};
    bool notifyFails = false;
  };

  StandInNotifications(const QString& address, const QString& connectionName, Behaviour behaviour)
      : name_(connectionName), behaviour_(std::move(behaviour)) {
    thread_.start();
    moveToThread(&thread_);
    QDBusConnection bus = QDBusConnection::connectToBus(address, name_);
    registered_ =
        bus.isConnected() &&
        bus.registerVirtualObject(kNotificationsPath, this, QDBusConnection::SingleNode) &&
        bus.registerService(kNotifications);
  }
  ~StandInNotifications() override {
    QDBusConnection bus(name_);
    if (bus.isConnected()) {
      bus.unregisterService(kNotifications);
      bus.unregisterObject(kNotificationsPath);
    }
    QDBusConnection::disconnectFromBus(name_);
    thread_.quit();
    thread_.wait();
  }
  bool registered() const { return registered_; }

  std::vector<NotifyCall> calls() const {
    QMutexLocker lock(&mutex_);
    return calls_;
  }
  int capabilityQuestions() const {
    QMutexLocker lock(&mutex_);
    return capabilityQuestions_;
  }

  // What the service sends when the user clicks an action, or the notice closes (reason 2: the
  // user dismissed it).
  void invokeAction(unsigned id, const QString& key) const {
    QDBusMessage signal = QDBusMessage::createSignal(kNotificationsPath, kNotifications,
                                                     QStringLiteral("ActionInvoked"));
    signal << id << key;
    QDBusConnection(name_).send(signal);
  }
  void close(unsigned id, unsigned reason = 2) const {
    QDBusMessage signal = QDBusMessage::createSignal(kNotificationsPath, kNotifications,
                                                     QStringLiteral("NotificationClosed"));
    signal << id << reason;
    QDBusConnection(name_).send(signal);
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
    if (call.member() == QLatin1String("GetCapabilities")) {
      {
        QMutexLocker lock(&mutex_);
        ++capabilityQuestions_;
      }
      bus.send(call.createReply(QVariant(behaviour_.capabilities)));
      return true;
    }
    if (call.member() == QLatin1String("Notify") &&
        call.signature() == QLatin1String("susssasa{sv}i")) {
      if (behaviour_.notifyFails) {
        bus.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                       QStringLiteral("Refused")));
        return true;
      }
      const QList<QVariant> args = call.arguments();
      NotifyCall record;
      record.appName = args[0].toString().toStdString();
      record.replacesId = args[1].toUInt();
      record.icon = args[2].toString().toStdString();
      record.summary = args[3].toString().toStdString();
      record.body = args[4].toString().toStdString();
      for (const QString& action : args[5].toStringList())
        record.actions.push_back(action.toStdString());
      const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
      for (auto hint = hints.begin(); hint != hints.end(); ++hint) {
        const QVariant& value = hint.value();
        const QString shown = value.metaType() == QMetaType::fromType<uchar>()
                                  ? QString::number(value.value<uchar>())
                                  : value.toString();
        record.hints.push_back(
            (hint.key() + '=' + shown + " (" +
             QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType())) + ')')
                .toStdString());
      }
      record.expireTimeout = args[7].toInt();
      {
        QMutexLocker lock(&mutex_);
        record.id = record.replacesId != 0 ? record.replacesId : ++lastId_;
        calls_.push_back(record);
      }
      bus.send(call.createReply(QVariant::fromValue(record.id)));
      return true;
    }
    if (call.member() == QLatin1String("GetServerInformation")) {
      bus.send(call.createReply(QList<QVariant>{QStringLiteral("stand-in"),
                                                QStringLiteral("Korvane tests"),
                                                QStringLiteral("1"), QStringLiteral("1.2")}));
      return true;
    }
    bus.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                   call.member()));
    return true;
  }

 private:
  QThread thread_;
  QString name_;
  Behaviour behaviour_;
  bool registered_ = false;
  mutable QMutex mutex_;
  std::vector<NotifyCall> calls_;
  int capabilityQuestions_ = 0;
  unsigned lastId_ = 0;
};

}  // namespace korvane::test
