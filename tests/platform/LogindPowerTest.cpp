// The logind client against a stand-in org.freedesktop.login1 on a private message bus that the
// test starts itself. The machine's own system bus is never touched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogindPower.h"
#include "TempDir.h"

namespace korvane::platform {
namespace {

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
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);  // its complaints, if any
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
  test::TempDir dir_;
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

class LogindPowerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bus_ = std::make_unique<PrivateBus>(); }
  static void TearDownTestSuite() {
    QDBusConnection::disconnectFromBus(kClient);
    bus_.reset();
  }
  void SetUp() override { ASSERT_FALSE(bus_->address().isEmpty()) << "dbus-daemon did not start"; }

  QDBusConnection client() const { return QDBusConnection::connectToBus(bus_->address(), kClient); }

  // Once this returns, the stand-in has handled every call the client sent before it.
  void barrier() const {
    const QDBusMessage reply = client().call(
        QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kBarrierInterface, "Wait"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
  }

  static constexpr const char* kClient = "korvane-client";
  static inline std::unique_ptr<PrivateBus> bus_;
};

using Lines = std::vector<std::string>;
const std::string kCanPowerOffCall =
    "/org/freedesktop/login1 org.freedesktop.login1.Manager.CanPowerOff()";
const std::string kPowerOffCall =
    "/org/freedesktop/login1 org.freedesktop.login1.Manager.PowerOff(b) false";
const Lines kCanPowerOffBox = {"Exit Error|CanPowerOff() Failed"};

// Records the boxes the client asks for, as "text|caption".
ExitErrorBox recordBoxes(Lines& boxes) {
  return [&boxes](const QString& text, const QString& caption) {
    boxes.push_back((text + '|' + caption).toStdString());
  };
}

TEST_F(LogindPowerTest, AsksFirstAndPowersOffOnlyOnYes) {
  struct Case {
    const char* name;
    Behaviour behaviour;
    Lines calls;
    Lines boxes;
  };
  using Can = Behaviour::Can;
  const Case cases[] = {
      {"yes", {Can::Answer, QStringLiteral("yes"), false}, {kCanPowerOffCall, kPowerOffCall}, {}},
      {"no", {Can::Answer, QStringLiteral("no"), false}, {kCanPowerOffCall}, kCanPowerOffBox},
      {"challenge",
       {Can::Answer, QStringLiteral("challenge"), false},
       {kCanPowerOffCall},
       kCanPowerOffBox},
      {"na", {Can::Answer, QStringLiteral("na"), false}, {kCanPowerOffCall}, kCanPowerOffBox},
      {"answer of the wrong type", {Can::Answer, true, false}, {kCanPowerOffCall}, kCanPowerOffBox},
      {"error reply", {Can::DBusError, {}, false}, {kCanPowerOffCall}, kCanPowerOffBox},
      {"no reply", {Can::NoReply, {}, false}, {kCanPowerOffCall}, kCanPowerOffBox},
      {"power-off refused",
       {Can::Answer, QStringLiteral("yes"), true},
       {kCanPowerOffCall, kPowerOffCall},
       {"Exit Error|PowerOff() Failed"}},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInLogin1 standIn(bus_->address(), QStringLiteral("stand-in-%1").arg(++serial),
                          c.behaviour);
    ASSERT_TRUE(standIn.registered());
    Lines boxes;
    LogindPower power(client(), recordBoxes(boxes));
    power.shutDownComputer();
    if (c.behaviour.can != Can::NoReply) barrier();
    EXPECT_EQ(standIn.calls(), c.calls);
    EXPECT_EQ(boxes, c.boxes);
  }
}

TEST_F(LogindPowerTest, NoLogindOrNoBusFailsAtTheFirstStep) {
  const QString unreachable = QStringLiteral("korvane-unreachable");
  const QDBusConnection connections[] = {
      client(),  // the bus is there, but nothing owns org.freedesktop.login1
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/korvane-bus"),
                                    unreachable),
  };
  for (const QDBusConnection& connection : connections) {
    SCOPED_TRACE(connection.name().toStdString());
    Lines boxes;
    LogindPower power(connection, recordBoxes(boxes));
    power.shutDownComputer();
    EXPECT_EQ(boxes, kCanPowerOffBox);
  }
  QDBusConnection::disconnectFromBus(unreachable);
}

TEST_F(LogindPowerTest, ConnectsOnlyWhenAPowerOffIsFirstAskedFor) {
  StandInLogin1 standIn(bus_->address(), QStringLiteral("stand-in-lazy"),
                        {Behaviour::Can::Answer, QStringLiteral("yes"), false});
  ASSERT_TRUE(standIn.registered());
  int connects = 0;
  Lines boxes;
  LogindPower power(
      [&] {
        ++connects;
        return client();
      },
      recordBoxes(boxes));
  EXPECT_EQ(connects, 0);
  power.shutDownComputer();
  power.shutDownComputer();
  barrier();
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(standIn.calls(),
            (Lines{kCanPowerOffCall, kPowerOffCall, kCanPowerOffCall, kPowerOffCall}));
  EXPECT_TRUE(boxes.empty());
}

// The box the program shows: "Exit Error", the caption as title, OK as its only button.
TEST(ExitErrorBox, ShowsTextCaptionAndOnlyOk) {
  std::optional<std::string> seen;
  QTimer::singleShot(0, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible()) continue;
      QStringList buttons;
      for (QAbstractButton* button : box->buttons())
        buttons.append(QString::number(box->standardButton(button)));
      seen = (box->windowTitle() + '|' + box->text() + '|' + buttons.join(',') + '|' +
              QString::number(box->icon()) + '|' + (box->parent() ? "owned" : "unowned"))
                 .toStdString();
      box->button(QMessageBox::Ok)->click();
      return;
    }
    QCoreApplication::exit(1);  // no box: leave the modal loop rather than hang
  });
  showExitErrorBox(QStringLiteral("Exit Error"), QStringLiteral("PowerOff() Failed"));
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, "PowerOff() Failed|Exit Error|" + std::to_string(QMessageBox::Ok) + '|' +
                       std::to_string(QMessageBox::NoIcon) + "|unowned");
}

}  // namespace
}  // namespace korvane::platform
