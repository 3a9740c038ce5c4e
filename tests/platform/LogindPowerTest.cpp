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
#include "StandInLogin1.h"
#include "TempDir.h"

namespace korvane::platform {
namespace {

using test::Behaviour;
using test::kBarrierInterface;
using test::kLogin1;
using test::kLogin1Path;
using test::PrivateBus;
using test::StandInLogin1;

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
