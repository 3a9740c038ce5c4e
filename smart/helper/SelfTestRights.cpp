#include "SelfTestRights.h"

namespace korvane::smart::helper {

bool mayStartSelfTests(const CallerFacts& facts) {
  if (facts.realUid == 0) return true;
  if (!facts.session) return false;
  const SessionFacts& s = *facts.session;
  return s.owner == facts.realUid && s.active && s.onSeat && s.remote == 0;
}

}  // namespace korvane::smart::helper
