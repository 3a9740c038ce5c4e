// Who may start or abort a self-test. Reading a drive is open to everyone the helper serves;
// starting a self-test (or aborting one) changes what the drive does for minutes or hours, so
// only root (real uid 0) or a user with an active local session may do it, judged the way polkit
// judges a unix process: the session of the helper's caller (its parent process), or, when the
// caller is in no session (an application a desktop launched into a systemd user scope), the
// user's display session; that session must belong to the helper's real uid, be active, sit on a
// seat and not be remote.
//
// The helper reads these facts once, from logind's state through sd-login, while it starts and
// before it locks itself down (the system call filter allows no file to be opened afterwards),
// and keeps the decision as a flag for the rest of its life.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace korvane::smart::helper {

// What logind says of one session; an unreadable fact takes the value that refuses.
struct SessionFacts {
  std::string id;              // the session's name ("3", "c2")
  std::optional<uid_t> owner;  // sd_session_get_uid
  bool active = false;         // sd_session_is_active
  bool onSeat = false;         // sd_session_get_seat succeeded
  int remote = -1;             // sd_session_is_remote: 1 remote, 0 local, negative unknown
};

struct CallerFacts {
  uid_t realUid = 0;
  // The caller's own session or, without one, the user's display session; nullopt when neither.
  std::optional<SessionFacts> session;
};

// The decision: root, or an active, local, seated session owned by the real uid.
bool mayStartSelfTests(const CallerFacts& facts);

// The facts of `caller` (the helper's parent process) for the helper's real uid `realUid`, read
// through sd-login: sd_pid_get_session, else sd_uid_get_display; then the session's owner,
// state, seat and remoteness. Reads files under /proc and /run/systemd only.
CallerFacts readCallerFacts(pid_t caller, uid_t realUid);

}  // namespace korvane::smart::helper
