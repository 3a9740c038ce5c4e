// The facts of SelfTestRights.h as logind keeps them, read through libsystemd's sd-login (files
// under /proc and /run/systemd; no bus, no daemon asked).
#include <systemd/sd-login.h>

#include <cstdlib>

#include "SelfTestRights.h"

namespace korvane::smart::helper {

namespace {

// sd-login hands out strings allocated with malloc.
struct FreeText {
  char* text = nullptr;
  ~FreeText() { std::free(text); }
};

SessionFacts readSession(const char* id) {
  SessionFacts facts;
  facts.id = id;
  uid_t owner = 0;
  if (sd_session_get_uid(id, &owner) >= 0) facts.owner = owner;
  facts.active = sd_session_is_active(id) > 0;
  FreeText seat;
  facts.onSeat = sd_session_get_seat(id, &seat.text) >= 0 && seat.text && seat.text[0] != '\0';
  facts.remote = sd_session_is_remote(id);
  if (facts.remote > 0) facts.remote = 1;
  return facts;
}

}  // namespace

CallerFacts readCallerFacts(pid_t caller, uid_t realUid) {
  CallerFacts facts;
  facts.realUid = realUid;
  FreeText session;
  if (sd_pid_get_session(caller, &session.text) >= 0 && session.text) {
    facts.session = readSession(session.text);
    return facts;
  }
  FreeText display;
  if (sd_uid_get_display(realUid, &display.text) >= 0 && display.text)
    facts.session = readSession(display.text);
  return facts;
}

}  // namespace korvane::smart::helper
