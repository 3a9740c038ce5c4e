// The desktop's notification service called for real: a stand-in service on a private
// dbus-daemon records each Notify call and answers with the user's clicks; without a service the
// tray's balloon carries the notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DesktopNotifications.h"
#include "StandInLogin1.h"
#include "StandInNotifications.h"

namespace korvane::platform {
namespace {

using desktop::DesktopNotice;
using desktop::NoticeAnswer;
using desktop::NoticeUrgency;
using test::NotifyCall;
using test::processEventsUntil;
using test::StandInNotifications;

struct Balloons : BalloonService {
  std::vector<std::string> shown;
  void showBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                   int timeoutMs) override {
    shown.push_back(title + "|" + text + "|" + std::to_string(static_cast<int>(icon)) + "|" +
                    std::to_string(timeoutMs));
  }
};

DesktopNotice failingNotice(const std::string& tag = "ata:DISK:1") {
  return {tag,
          "Drive failing",
          "sdb (<b>Evil</b> & Co)\nCopy what you need.",
          NoticeUrgency::Critical,
          "device.error",
          true};
}

struct DesktopNotificationsTest : ::testing::Test {
  test::PrivateBus bus;
  Balloons balloons;
  std::vector<std::string> answers;

  void SetUp() override { ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start"; }
  void TearDown() override { QDBusConnection::disconnectFromBus("korvane-test-client"); }

  std::function<QDBusConnection()> client() const {
    return [address = bus.address()] {
      return QDBusConnection::connectToBus(address, "korvane-test-client");
    };
  }
  void listen(DesktopNotifications& notifications) {
    notifications.onAnswer = [this](const std::string& tag, NoticeAnswer answer) {
      answers.push_back(tag + " " + std::to_string(static_cast<int>(answer)));
    };
  }
};

TEST_F(DesktopNotificationsTest, NotifyCarriesTheHintsAndTheActionsTheServiceCanShow) {
  const std::vector<std::string> allActions{
      "default", "Open Korvane", "later", "Remind me later", "quiet", "Not until it gets worse"};
  struct Case {
    const char* shows;
    QStringList capabilities;
    DesktopNotice notice;
    std::vector<std::string> actions;
    std::string body;
    std::vector<std::string> hints;
  };
  DesktopNotice recovered{"ata:DISK:1",       "Drive good again", "sdb\nIts health is good again.",
                          NoticeUrgency::Low, "device",           false};
  DesktopNotice warning = failingNotice();
  warning.urgency = NoticeUrgency::Normal;
  const Case cases[] = {
      {"a service with actions and body markup: all three actions, markup characters escaped",
       {"actions", "body", "body-markup", "persistence"},
       failingNotice(),
       allActions,
       "sdb (&lt;b&gt;Evil&lt;/b&gt; &amp; Co)\nCopy what you need.",
       {"category=device.error (s)", "desktop-entry=korvane (s)", "urgency=2 (y)"}},
      {"a service without actions or markup: none, and the body as it is",
       {"body"},
       failingNotice(),
       {},
       "sdb (<b>Evil</b> & Co)\nCopy what you need.",
       {"category=device.error (s)", "desktop-entry=korvane (s)", "urgency=2 (y)"}},
      {"a warning is of normal urgency",
       {"actions"},
       warning,
       allActions,
       "sdb (<b>Evil</b> & Co)\nCopy what you need.",
       {"category=device.error (s)", "desktop-entry=korvane (s)", "urgency=1 (y)"}},
      {"a recovery: low urgency, a device notice, only the click that opens Korvane",
       {"actions", "body-markup"},
       recovered,
       {"default", "Open Korvane"},
       "sdb\nIts health is good again.",
       {"category=device (s)", "desktop-entry=korvane (s)", "urgency=0 (y)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    StandInNotifications service(bus.address(), "korvane-test-notifications",
                                 {c.capabilities, false});
    ASSERT_TRUE(service.registered());
    {
      DesktopNotifications notifications(client(), &balloons);
      notifications.notify(c.notice);
      ASSERT_TRUE(processEventsUntil([&] { return notifications.pendingCalls() == 0; }));
    }
    QDBusConnection::disconnectFromBus("korvane-test-client");
    const std::vector<NotifyCall> calls = service.calls();
    ASSERT_EQ(calls.size(), 1u);
    const NotifyCall& call = calls[0];
    EXPECT_EQ(call.appName, "Korvane");
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.icon, "korvane");
    EXPECT_EQ(call.summary, c.notice.summary);
    EXPECT_EQ(call.body, c.body);
    EXPECT_EQ(call.actions, c.actions);
    EXPECT_EQ(call.hints, c.hints);
    EXPECT_EQ(call.expireTimeout, -1);
    EXPECT_TRUE(balloons.shown.empty());
  }
}

TEST_F(DesktopNotificationsTest, TheUsersClickComesBackWithTheNoticesTag) {
  StandInNotifications service(bus.address(), "korvane-test-notifications", {});
  ASSERT_TRUE(service.registered());
  DesktopNotifications notifications(client(), &balloons);
  listen(notifications);
  notifications.notify(failingNotice("ata:A:1"));
  notifications.notify(failingNotice("ata:B:2"));
  ASSERT_TRUE(processEventsUntil([&] { return notifications.pendingCalls() == 0; }));
  ASSERT_EQ(service.calls().size(), 2u);
  const unsigned a = service.calls()[0].id;
  const unsigned b = service.calls()[1].id;

  // Another program's notice, an action this program never offered: nothing. Signals from one
  // sender arrive in order, so once the last answer is in, the ones before were looked at.
  service.invokeAction(a + b + 100, "default");
  service.invokeAction(a, "dismiss");
  service.invokeAction(b, "default");
  service.invokeAction(a, "later");
  service.invokeAction(b, "quiet");
  ASSERT_TRUE(processEventsUntil([&] { return answers.size() == 3; }));
  EXPECT_EQ(answers, (std::vector<std::string>{"ata:B:2 0", "ata:A:1 1", "ata:B:2 2"}));

  // A new notice of a drive replaces the one on show; once that is closed, it is a new one.
  notifications.notify(failingNotice("ata:A:1"));
  ASSERT_TRUE(processEventsUntil([&] { return service.calls().size() == 3; }));
  ASSERT_TRUE(processEventsUntil([&] { return notifications.pendingCalls() == 0; }));
  EXPECT_EQ(service.calls()[2].replacesId, a);
  service.close(a);
  service.invokeAction(a, "later");  // after its closing: not this program's any more
  service.invokeAction(b, "later");
  ASSERT_TRUE(processEventsUntil([&] { return answers.size() == 4; }));
  EXPECT_EQ(answers.back(), "ata:B:2 1");
  notifications.notify(failingNotice("ata:A:1"));
  ASSERT_TRUE(processEventsUntil([&] { return service.calls().size() == 4; }));
  EXPECT_EQ(service.calls()[3].replacesId, 0u);
  ASSERT_TRUE(processEventsUntil([&] { return notifications.pendingCalls() == 0; }));
  EXPECT_TRUE(balloons.shown.empty());
}

TEST_F(DesktopNotificationsTest, WithoutAServiceTheBalloonCarriesTheSameTextOnce) {
  const std::string balloon = "Drive failing|sdb (<b>Evil</b> & Co)\nCopy what you need.|3|10000";
  struct Case {
    const char* shows;
    bool service;
    bool notifyFails;
    bool reachable;
  };
  const Case cases[] = {
      {"no service on the bus (none to activate)", false, false, true},
      {"a service that refuses Notify", true, true, true},
      {"no bus at all", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    balloons.shown.clear();
    std::optional<StandInNotifications> service;
    if (c.service) {
      service.emplace(bus.address(), "korvane-test-notifications",
                      StandInNotifications::Behaviour{{"actions"}, c.notifyFails});
      ASSERT_TRUE(service->registered());
    }
    {
      DesktopNotifications notifications(
          c.reachable ? client()
                      : [] {
                          return QDBusConnection::connectToBus(
                              QStringLiteral("unix:path=/nonexistent/korvane-test-bus"),
                              "korvane-test-client");
                        },
          &balloons);
      notifications.notify(failingNotice());
      ASSERT_TRUE(processEventsUntil([&] { return notifications.pendingCalls() == 0; }));
      EXPECT_EQ(balloons.shown, std::vector<std::string>{balloon});
    }
    QDBusConnection::disconnectFromBus("korvane-test-client");
  }
}

}  // namespace
}  // namespace korvane::platform
