// Who may start or abort a self-test: the decision over what logind says of the caller.
#include <gtest/gtest.h>

#include "SelfTestRights.h"

namespace korvane::smart::helper {
namespace {

// An active, local, seated session of uid 1000: the one a user at the machine has.
SessionFacts seatedSession(uid_t owner = 1000) {
  SessionFacts s;
  s.id = "2";
  s.owner = owner;
  s.active = true;
  s.onSeat = true;
  s.remote = 0;
  return s;
}

template <typename Change>
SessionFacts seatedSessionBut(Change change) {
  SessionFacts s = seatedSession();
  change(s);
  return s;
}

TEST(SelfTestRights, RootOrAnActiveLocalSessionOfTheCallersOwn) {
  struct Case {
    const char* what;
    CallerFacts facts;
    bool allowed;
  } cases[] = {
      {"root, in no session at all", {0, std::nullopt}, true},
      {"root, whatever its session says",
       {0, seatedSessionBut([](auto& s) { s.active = false; })},
       true},
      {"a user at the machine", {1000, seatedSession()}, true},
      {"a user in no session and with no display session", {1000, std::nullopt}, false},
      {"a session in the background (another user's turn at the seat)",
       {1000, seatedSessionBut([](auto& s) { s.active = false; })},
       false},
      {"a session on no seat (a cron job, a service's login)",
       {1000, seatedSessionBut([](auto& s) { s.onSeat = false; })},
       false},
      {"a remote login (ssh)", {1000, seatedSessionBut([](auto& s) { s.remote = 1; })}, false},
      {"remoteness unreadable counts as remote",
       {1000, seatedSessionBut([](auto& s) { s.remote = -2; })},
       false},
      {"another user's session (the caller ran su)", {1001, seatedSession(1000)}, false},
      {"a session whose owner cannot be read",
       {1000, seatedSessionBut([](auto& s) { s.owner.reset(); })},
       false},
      {"root's session does not make a user root", {1000, seatedSession(0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mayStartSelfTests(c.facts), c.allowed);
  }
}

}  // namespace
}  // namespace korvane::smart::helper
