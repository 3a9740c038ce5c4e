// What of a drive's health is news to the user, and when to say it again. A pure decision over
// what was last said of each drive (kept by the drive's key, settings::driveKey, so a restart or
// another device number changes nothing), this refresh's assessments and the time.
//
// Said once for each new state, never again for the same one:
//   - a drive first seen in warning or failing (a good drive first seen: nothing);
//   - its verdict worse than the worst one said since it was last good;
//   - a damage count (5, 197, 198, NVMe media errors, self-tests failed since the last pass)
//     above the value last said;
//   - back to good, or a count back to zero: one quiet notice.
// While a drive stays failing it is said again after 1, 2, 4, ... days, at most 32 days apart.
// A drive this refresh could not judge (Unknown: asleep, not read) changes nothing and forgets
// nothing; neither does a drive missing from the refresh.
//
// The user's answers, per drive:
//   - "Remind me later": the notice comes back once a day from the answer has passed (the
//     reminder schedule then goes on from where it was); a warning, which has no schedule, comes
//     back that once.
//   - "Not until it gets worse": no reminder and no other notice (a recovery neither) until the
//     verdict gets worse or a count grows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Health.h"

namespace korvane {

inline constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;
// The days between reminders of a failing drive: the first, and the most it grows to.
inline constexpr std::int64_t kFirstReminderDays = 1;
inline constexpr std::int64_t kLongestReminderDays = 32;
// How long "Remind me later" waits.
inline constexpr std::int64_t kRemindLaterSeconds = kSecondsPerDay;

// What was last said of one drive.
struct DriveNoticeState {
  // The worst verdict said since the drive was last good (Good: nothing to say).
  Verdict verdict = Verdict::Good;
  // Each damage count as last said; a count back to zero is kept as zero.
  DamageCounts damage;
  // When the next reminder is due (seconds since the epoch, UTC); 0: none.
  std::int64_t remindAt = 0;
  // The days the reminder after the next one waits (doubling up to kLongestReminderDays).
  std::int64_t reminderDays = kFirstReminderDays;
  // "Not until it gets worse".
  bool quietUntilWorse = false;
  friend bool operator==(const DriveNoticeState&, const DriveNoticeState&) = default;
};

// By drive key.
using NoticeStates = std::map<std::string, DriveNoticeState>;

// One drive as this refresh judged it.
struct DriveHealth {
  std::string key;          // settings::driveKey of its identity
  std::string displayName;  // "sdb (WDC WD5000AAKS-00V1A0)", control characters escaped
  Assessment assessment;
  // The key it had before World Wide Names and ports told drives apart (the driveKey of its
  // formerIdentity); empty when that is its key still.
  std::string formerKey;
};

enum class NoticeKind {
  FirstSeen,  // first seen in warning or failing
  Worse,      // the verdict got worse
  Grown,      // a damage count grew (the verdict no better than said)
  Reminder,   // still failing, or "Remind me later" came due
  Recovered,  // back to good, or a count back to zero
};

// Critical stays on screen until dismissed; Low is the quiet notice of a recovery.
enum class NoticeUrgency { Low, Normal, Critical };

struct HealthNotice {
  std::string driveKey;
  NoticeKind kind = NoticeKind::FirstSeen;
  NoticeUrgency urgency = NoticeUrgency::Normal;
  std::string summary;  // "Drive failing"
  std::string body;     // the drive's name, what is wrong (the gravest reasons), what to do
  // Whether "Remind me later" and "Not until it gets worse" mean anything for it (not for a
  // recovery).
  bool offersActions = true;
  friend bool operator==(const HealthNotice&, const HealthNotice&) = default;
};

struct NoticeDecision {
  std::vector<HealthNotice> notices;
  NoticeStates states;  // what was said, to keep for the next refresh
};

// Every drive of `scan` that can be told from another, as assessDrive judges it: the ATA disks
// (an optical drive has no health to judge), then the NVMe drives.
std::vector<DriveHealth> judgeDrives(const ScanResult& scan);
// "sdb (WDC WD5000AAKS-00V1A0)", or the model alone when the kernel's name is not known; drive
// text is data: its control characters are escaped.
std::string noticeName(const std::string& device, const std::string& model);

// At most one notice per drive, the drives in the order given. `now`: seconds since the epoch.
// A drive with nothing said under its key takes what was said under its former key, unless that
// is the key of another drive of `drives`; the former keys so taken are dropped.
NoticeDecision decideNotices(const NoticeStates& said, const std::vector<DriveHealth>& drives,
                             std::int64_t now);

// The user's answers to a notice of drive `key`; a drive with nothing said is left alone.
void remindLater(NoticeStates& states, const std::string& key, std::int64_t now);
void quietUntilWorse(NoticeStates& states, const std::string& key);

// "Reallocated sectors", "Sectors waiting to be remapped", "Offline uncorrectable sectors",
// "Media and data integrity errors", "Self-tests failed since the last one that passed", for the
// keys of DamageCounts.
std::string damageTitle(const std::string& count);

}  // namespace korvane
