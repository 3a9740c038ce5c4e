// What of a drive's health is news, refresh after refresh under a clock of the test's own: each
// new state said once, the reminders of a failing drive, and the user's two answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HealthNotices.h"

namespace korvane {
namespace {

constexpr std::int64_t kStart = 1'700'000'000;  // the first refresh, seconds since the epoch
constexpr std::int64_t kHour = 3600;
const std::string kKey = "ata:WDC%20WD5000AAKS:WD-1";

Assessment assessment(Verdict verdict, DamageCounts damage = {},
                      std::vector<std::string> reasons = {}) {
  return {verdict, smart::SelfCheck::Unknown, std::move(reasons), std::move(damage)};
}

DriveHealth drive(Assessment judged, const std::string& key = kKey,
                  const std::string& formerKey = "") {
  return {key, "sdb (WDC WD5000AAKS)", std::move(judged), formerKey};
}

std::string kindName(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::FirstSeen:
      return "first";
    case NoticeKind::Worse:
      return "worse";
    case NoticeKind::Grown:
      return "grown";
    case NoticeKind::Reminder:
      return "reminder";
    case NoticeKind::Recovered:
      return "recovered";
  }
  return "?";
}

std::string urgencyName(NoticeUrgency urgency) {
  switch (urgency) {
    case NoticeUrgency::Low:
      return "low";
    case NoticeUrgency::Normal:
      return "normal";
    case NoticeUrgency::Critical:
      return "critical";
  }
  return "?";
}

// "worse critical", or "" for no notice.
std::string said(const std::vector<HealthNotice>& notices) {
  std::string text;
  for (const HealthNotice& notice : notices)
    text += (text.empty() ? "" : ", ") + kindName(notice.kind) + " " + urgencyName(notice.urgency);
  return text;
}

constexpr Verdict G = Verdict::Good;
constexpr Verdict W = Verdict::Warning;
constexpr Verdict F = Verdict::Failing;
constexpr Verdict U = Verdict::Unknown;

TEST(HealthNotices, EachNewStateIsSaidOnceAndNeverAgain) {
  struct Step {
    Verdict verdict;
    DamageCounts damage;
    std::string expected;  // what this refresh says
  };
  struct Case {
    const char* shows;
    std::vector<Step> steps;  // one refresh a minute, so no reminder comes due
  };
  const Case cases[] = {
      {"a good drive first seen says nothing; failing, once, however often it is read",
       {{G, {}, ""}, {F, {}, "worse critical"}, {F, {}, ""}, {F, {}, ""}, {F, {}, ""}}},
      {"a drive first seen in warning or failing is said once",
       {{W, {{"5", 3}}, "first normal"}, {W, {{"5", 3}}, ""}}},
      {"a drive first seen failing", {{F, {}, "first critical"}, {F, {}, ""}}},
      {"warning, then failing: worse each time",
       {{G, {}, ""}, {W, {}, "worse normal"}, {F, {}, "worse critical"}, {F, {}, ""}}},
      {"a count said again only above the highest value said",
       {{G, {{"197", 0}}, ""},
        {W, {{"197", 8}}, "worse normal"},
        {W, {{"197", 12}}, "grown normal"},
        {W, {{"197", 10}}, ""},
        {W, {{"197", 12}}, ""},
        {W, {{"197", 13}}, "grown normal"}}},
      {"a count of a failing drive grows: critical",
       {{F, {{"media", 1}}, "first critical"}, {F, {{"media", 2}}, "grown critical"}}},
      {"asleep or not read (Unknown) changes nothing and forgets nothing",
       {{U, {}, ""}, {F, {{"5", 2}}, "first critical"}, {U, {}, ""}, {F, {{"5", 2}}, ""}}},
      {"back to good: one quiet notice, and good again is nothing",
       {{W, {{"197", 8}}, "first normal"}, {G, {{"197", 0}}, "recovered low"}, {G, {}, ""}}},
      {"a count back to zero while still in warning: one quiet notice; it may grow again",
       {{W, {{"5", 3}, {"197", 8}}, "first normal"},
        {W, {{"5", 3}, {"197", 0}}, "recovered low"},
        {W, {{"5", 3}, {"197", 0}}, ""},
        {W, {{"5", 3}, {"197", 2}}, "grown normal"}}},
      {"failing to warning and back is the same failing state: nothing",
       {{F, {}, "first critical"}, {W, {}, ""}, {F, {}, ""}}},
      {"after a recovery, failing again is news",
       {{F, {}, "first critical"}, {G, {}, "recovered low"}, {F, {}, "worse critical"}}},
      {"a count the assessment could not believe (left out) lowers nothing",
       {{W, {{"197", 8}}, "first normal"}, {W, {}, ""}, {W, {{"197", 8}}, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    NoticeStates states;
    std::int64_t now = kStart;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      NoticeDecision decision =
          decideNotices(states, {drive(assessment(step.verdict, step.damage))}, now);
      EXPECT_EQ(said(decision.notices), step.expected) << "refresh " << i;
      states = std::move(decision.states);
      now += 60;
    }
  }
}

// A self-test that fails is news once: as a worse verdict for a drive that was good, as a grown
// count for a drive already failing for another reason; the same log read again says nothing.
TEST(HealthNotices, AFailedSelfTestIsSaidOnceAsAChange) {
  decode::SelfTestRecord passed, failed;
  passed.type = failed.type = "extended";
  passed.outcome = decode::SelfTestOutcome::Passed;
  failed.outcome = decode::SelfTestOutcome::Failed;
  failed.result = "the read element failed";
  const auto judged = [&](smart::SelfCheck check, std::vector<decode::SelfTestRecord> log) {
    DeviceRecord d;
    d.smartEnabled = true;
    d.selfCheck = check;
    d.attributes.emplace();
    d.logs.emplace();
    d.logs->selfTests.logRead = true;
    d.logs->selfTests.lastFailed = decode::lastSelfTestFailed(log);
    d.logs->selfTests.entries = std::move(log);
    return drive(assessDrive(d));
  };
  using smart::SelfCheck;
  struct Step {
    SelfCheck check;
    std::vector<decode::SelfTestRecord> log;  // newest first
    std::string expected;
  };
  struct Case {
    const char* shows;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a good drive whose test fails: worse, once",
       {{SelfCheck::Passed, {passed}, ""},
        {SelfCheck::Passed, {failed, passed}, "worse critical"},
        {SelfCheck::Passed, {failed, passed}, ""}}},
      {"already failing by its self-check: the failed test is a grown count, once; another one "
       "again",
       {{SelfCheck::Failed, {passed}, "first critical"},
        {SelfCheck::Failed, {failed, passed}, "grown critical"},
        {SelfCheck::Failed, {failed, passed}, ""},
        {SelfCheck::Failed, {failed, failed, passed}, "grown critical"}}},
      {"a test that passes after the failure: good again",
       {{SelfCheck::Passed, {failed}, "first critical"},
        {SelfCheck::Passed, {passed, failed}, "recovered low"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    NoticeStates states;
    std::int64_t now = kStart;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      NoticeDecision decision =
          decideNotices(states, {judged(c.steps[i].check, c.steps[i].log)}, now);
      EXPECT_EQ(said(decision.notices), c.steps[i].expected) << "refresh " << i;
      if (said(decision.notices) == "grown critical") {
        EXPECT_NE(
            decision.notices[0].body.find("Self-tests failed since the last one that passed: " +
                                          std::to_string(c.steps[i].log.size() - 1) + " (was "),
            std::string::npos)
            << decision.notices[0].body;
      }
      states = std::move(decision.states);
      now += 60;
    }
  }
}

TEST(HealthNotices, AFailingDriveIsRemindedAfterOneTwoFourDaysAtMostEvery32) {
  enum class Event { None, Asleep, Awake, Later, Quiet, Grow };
  struct Case {
    const char* shows;
    Verdict verdict;
    std::vector<std::pair<std::int64_t, Event>> events;  // at that hour after the first notice
    std::vector<std::int64_t> reminders;                 // the hours a reminder came
  };
  const std::int64_t d = 24;
  const Case cases[] = {
      {"the schedule: 1, 2, 4, 8, 16, 32, 32 days apart",
       F,
       {},
       {1 * d, 3 * d, 7 * d, 15 * d, 31 * d, 63 * d, 95 * d}},
      {"a reminder due while the disk sleeps comes at the first reading after",
       F,
       {{12, Event::Asleep}, {60, Event::Awake}},
       {60, 60 + 2 * d, 60 + 6 * d, 60 + 14 * d, 60 + 30 * d, 60 + 62 * d, 60 + 94 * d}},
      {"remind me later: one day after the answer, then the schedule goes on doubling",
       F,
       {{30, Event::Later}},
       {1 * d, 30 + 1 * d, 30 + 5 * d, 30 + 13 * d, 30 + 29 * d, 30 + 61 * d, 30 + 93 * d}},
      {"not until it gets worse: no reminder, until a count grows (said then, and reminders "
       "start over)",
       F,
       {{2, Event::Quiet}, {50 * d, Event::Grow}},
       {51 * d, 53 * d, 57 * d, 65 * d, 81 * d}},
      {"a warning has no reminders", W, {}, {}},
      {"a warning's remind me later comes back once", W, {{5, Event::Later}}, {5 + d}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    NoticeStates states;
    DamageCounts damage{{"5", 1}};
    bool asleep = false;
    std::vector<std::int64_t> reminders;
    for (std::int64_t hour = 0; hour <= 100 * d; ++hour) {
      for (const auto& [at, event] : c.events) {
        if (at != hour) continue;
        if (event == Event::Asleep) asleep = true;
        if (event == Event::Awake) asleep = false;
        if (event == Event::Later) remindLater(states, kKey, kStart + hour * kHour);
        if (event == Event::Quiet) quietUntilWorse(states, kKey);
        if (event == Event::Grow) damage["5"] = 2;
      }
      const Verdict verdict = asleep ? Verdict::Unknown : c.verdict;
      NoticeDecision decision =
          decideNotices(states, {drive(assessment(verdict, damage))}, kStart + hour * kHour);
      states = std::move(decision.states);
      for (const HealthNotice& notice : decision.notices) {
        if (notice.kind == NoticeKind::Reminder) {
          reminders.push_back(hour);
          EXPECT_EQ(notice.urgency,
                    c.verdict == F ? NoticeUrgency::Critical : NoticeUrgency::Normal);
        }
      }
    }
    EXPECT_EQ(reminders, c.reminders);
  }
}

TEST(HealthNotices, NotUntilItGetsWorseSaysNoRecoveryButAWorseVerdict) {
  NoticeStates states = decideNotices({}, {drive(assessment(W, {{"197", 4}}))}, kStart).states;
  quietUntilWorse(states, kKey);
  // Remapped: the count back to zero is not said.
  NoticeDecision decision = decideNotices(states, {drive(assessment(W, {{"197", 0}}))}, kStart);
  EXPECT_TRUE(decision.notices.empty());
  decision = decideNotices(decision.states, {drive(assessment(F, {{"197", 0}}))}, kStart);
  EXPECT_EQ(said(decision.notices), "worse critical");
  EXPECT_FALSE(decision.states.at(kKey).quietUntilWorse);

  // An answer for a drive nothing was said of changes nothing.
  NoticeStates none;
  remindLater(none, "ata:OTHER:1", kStart);
  quietUntilWorse(none, "ata:OTHER:1");
  EXPECT_TRUE(none.empty());
}

TEST(HealthNotices, DrivesAreJudgedEachByItsOwnKey) {
  const std::vector<DriveHealth> first{drive(assessment(G), "ata:A:1"),
                                       drive(assessment(W, {{"5", 1}}), "ata:B:2"),
                                       drive(assessment(F), "nvme:C:3")};
  NoticeDecision decision = decideNotices({}, first, kStart);
  ASSERT_EQ(decision.notices.size(), 2u);
  EXPECT_EQ(decision.notices[0].driveKey, "ata:B:2");
  EXPECT_EQ(decision.notices[1].driveKey, "nvme:C:3");
  // The same drives at other places (another order, other device numbers): nothing new; the
  // drive missing from this refresh is not forgotten.
  decision = decideNotices(decision.states, {first[2], first[0]}, kStart + 60);
  EXPECT_TRUE(decision.notices.empty());
  EXPECT_EQ(decision.states.size(), 3u);
  decision = decideNotices(decision.states, {first[1]}, kStart + 120);
  EXPECT_TRUE(decision.notices.empty());
}

TEST(HealthNotices, TheTextNamesTheDriveWhatIsWrongAndTheAdvice) {
  const std::vector<std::string> reasons{"The drive's own self-check says it is failing",
                                         "12 sectors wait to be remapped (attribute C5)",
                                         "3 reallocated sectors (attribute 05)"};
  struct Case {
    const char* shows;
    NoticeStates before;
    Assessment now;
    HealthNotice expected;
  };
  DriveNoticeState warned;
  warned.verdict = W;
  warned.damage = {{"197", 8}};
  const Case cases[] = {
      {"failing: the two gravest reasons, critical, with the answers",
       {},
       assessment(F, {{"197", 12}}, reasons),
       {kKey, NoticeKind::FirstSeen, NoticeUrgency::Critical, "Drive failing",
        "sdb (WDC WD5000AAKS)\nThe drive's own self-check says it is failing\n12 sectors wait "
        "to be remapped (attribute C5)\nCopy what you need from it to another disk now, and "
        "replace it.",
        true}},
      {"warning to failing with a grown count: said as the worse verdict",
       {{kKey, warned}},
       assessment(F, {{"197", 12}}, reasons),
       {kKey, NoticeKind::Worse, NoticeUrgency::Critical, "Drive failing",
        "sdb (WDC WD5000AAKS)\nThe drive's own self-check says it is failing\n12 sectors wait "
        "to be remapped (attribute C5)\nCopy what you need from it to another disk now, and "
        "replace it.",
        true}},
      {"a count grown while in warning",
       {{kKey, warned}},
       assessment(W, {{"197", 12}}, {reasons[1]}),
       {kKey, NoticeKind::Grown, NoticeUrgency::Normal, "Drive getting worse",
        "sdb (WDC WD5000AAKS)\nSectors waiting to be remapped: 12 (was 8)\nKeep a copy of what "
        "you need from it on another disk.",
        true}},
      {"back to good: quiet, without the answers",
       {{kKey, warned}},
       assessment(G, {{"197", 0}}),
       {kKey, NoticeKind::Recovered, NoticeUrgency::Low, "Drive good again",
        "sdb (WDC WD5000AAKS)\nIts health is good again.\nSectors waiting to be remapped: none "
        "now (was 8)",
        false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    const NoticeDecision decision = decideNotices(c.before, {drive(c.now)}, kStart);
    ASSERT_EQ(decision.notices.size(), 1u);
    EXPECT_EQ(decision.notices[0], c.expected);
  }
}

TEST(HealthNotices, WhatWasSaidUnderAFormerKeyIsTheDrivesNow) {
  DriveNoticeState failing;
  failing.verdict = F;
  failing.remindAt = kStart + kHour;
  const std::string named = "ata:M:S:naa.5000c500a1b2c3d4";
  const std::string bridge1 = "ata:USB%20DISK::port.usb-1";
  const std::string bridge2 = "ata:USB%20DISK::port.usb-2";
  const std::string cloned = "ata:X:Y:naa.5000c500a1b2c3d5";
  const NoticeStates before{
      {"ata:M:S", failing}, {"ata:USB%20DISK:", failing}, {"ata:X:Y", failing}};
  const std::vector<DriveHealth> drives{
      // Said failing under its former key: nothing new.
      drive(assessment(F), named, "ata:M:S"),
      // Two identical bridges, once one key: both take what was said; one not judged this time
      // takes it all the same.
      drive(assessment(F), bridge1, "ata:USB%20DISK:"),
      drive(assessment(U), bridge2, "ata:USB%20DISK:"),
      // A former key that is another drive's own stays that drive's: the named one is new.
      drive(assessment(W), cloned, "ata:X:Y"),
      drive(assessment(F), "ata:X:Y"),
  };
  const NoticeDecision decision = decideNotices(before, drives, kStart);
  EXPECT_EQ(said(decision.notices), "first normal") << "the clone alone is news";
  std::vector<std::string> keys;
  for (const auto& [key, state] : decision.states) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{named, bridge1, bridge2, "ata:X:Y", cloned}));
  EXPECT_EQ(decision.states.at(bridge2), failing);
  EXPECT_EQ(decision.states.at(named), failing);
}

TEST(HealthNotices, ADrivesNameIsItsDeviceAndModelWithControlCharactersEscaped) {
  EXPECT_EQ(noticeName("sdb", "WDC WD5000AAKS"), "sdb (WDC WD5000AAKS)");
  EXPECT_EQ(noticeName("", "WDC WD5000AAKS"), "WDC WD5000AAKS");
  EXPECT_EQ(noticeName("nvme0", "Evil\n\x1b[2JModel"), "nvme0 (Evil\\x0A\\x1B[2JModel)");
}

}  // namespace
}  // namespace korvane
