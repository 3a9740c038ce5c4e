// A stand-in for systemd-logind's org.freedesktop.login1 on a private message bus that the test
// starts itself, so the program's power-off request can be followed without touching the
// machine's own system bus (nothing is ever switched off).
#pragma once

#include <linux/close_range.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>

#include <csignal>
#include <string>
#include <vector>

#include "TempDir.h"

namespace korvane::test {

constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kLogin1Path = "/org/freedesktop/login1";
constexpr const char* kBarrierInterface = "test.korvane.Barrier";

// A dbus-daemon of our own, listening on a socket in a temporary folder.
class PrivateBus {
 public:
  PrivateBus() {
    const QString socket = QString::fromStdString((dir_.path() / "bus").string());
    const QString config = QString::fromStdString((dir_.path() / "bus.conf").string());
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                   "<auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                   "</policy></busconfig>\n")
                   .arg(socket)
                   .toUtf8());
    file.close();
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return;
    // The daemon ends with the test, however the test ends (a crash runs no destructor), and
    // holds none of the test's descriptors: an orphan holding the test runner's output pipe
    // would keep the runner waiting for ever. Its complaints go to a file beside its socket.
    daemon_.setStandardErrorFile(QString::fromStdString((dir_.path() / "bus.err").string()));
    daemon_.setChildProcessModifier([] {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    });
    daemon_.start(daemon, {"--config-file=" + config, "--nofork", "--print-address=1"});
    if (!daemon_.waitForStarted()) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead()) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon_.terminate();
    if (!daemon_.waitForFinished()) daemon_.kill();
  }
  // Empty when the daemon could not be started.
  const QString& address() const { return address_; }

 private:
  TempDir dir_;
  QProcess daemon_;
  QString address_;
};

// How the stand-in answers.
struct Behaviour {
  enum class Can { Answer, DBusError, NoReply };
  Can can = Can::Answer;
  QVariant answer = QStringLiteral("yes");  // the CanPowerOff reply while can == Answer
  bool powerOffFails = false;
};

// Serves /org/freedesktop/login1 in a thread of its own, as the client's calls block the test's
// thread, and records every method call it receives as "path interface.member(signature) args".
class StandInLogin1 : public QDBusVirtualObject {
 public:
  StandInLogin1(const QString& address, const QString& connectionName, Behaviour behaviour)
      : name_(connectionName), behaviour_(std::move(behaviour)) {
    thread_.start();
    moveToThread(&thread_);
    QDBusConnection bus = QDBusConnection::connectToBus(address, name_);
    registered_ = bus.isConnected() &&
                  bus.registerVirtualObject(kLogin1Path, this, QDBusConnection::SingleNode) &&
                  bus.registerService(kLogin1);
  }
  ~StandInLogin1() override {
    QDBusConnection bus(name_);
    if (bus.isConnected()) {
      bus.unregisterService(kLogin1);  // a round trip: the name is free when this returns
      bus.unregisterObject(kLogin1Path);
    }
    QDBusConnection::disconnectFromBus(name_);
    thread_.quit();
    thread_.wait();
  }
  bool registered() const { return registered_; }
  std::vector<std::string> calls() const {
    QMutexLocker lock(&mutex_);
    return calls_;
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
    if (call.interface() == QLatin1String(kBarrierInterface)) {
      bus.send(call.createReply());
      return true;
    }
    QString record =
        call.path() + ' ' + call.interface() + '.' + call.member() + '(' + call.signature() + ')';
    for (const QVariant& arg : call.arguments()) record += ' ' + arg.toString();
    {
      QMutexLocker lock(&mutex_);
      calls_.push_back(record.toStdString());
    }
    if (call.member() == QLatin1String("CanPowerOff")) {
      switch (behaviour_.can) {
        case Behaviour::Can::Answer:
          bus.send(call.createReply(behaviour_.answer));
          break;
        case Behaviour::Can::DBusError:
          bus.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                         QStringLiteral("Permission denied")));
          break;
        case Behaviour::Can::NoReply:
          // Leaving the bus with the call unanswered makes the daemon tell the caller so.
          QMetaObject::invokeMethod(
              this, [name = name_] { QDBusConnection::disconnectFromBus(name); },
              Qt::QueuedConnection);
          break;
      }
    } else if (call.member() == QLatin1String("PowerOff") && !behaviour_.powerOffFails) {
      bus.send(call.createReply());
    } else {
      bus.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                     QStringLiteral("Refused")));
    }
    return true;
  }

 private:
  QThread thread_;
  QString name_;
  Behaviour behaviour_;
  bool registered_ = false;
  mutable QMutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace korvane::test
