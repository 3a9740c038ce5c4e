#include "HealthNotices.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "ControlText.h"
#include "DriveLimits.h"

namespace korvane {

namespace {

// The reasons a notice names, the gravest first.
constexpr std::size_t kReasonsNamed = 2;

std::uint64_t countOf(const DamageCounts& counts, const std::string& name) {
  const auto found = counts.find(name);
  return found == counts.end() ? 0 : found->second;
}

std::string advice(Verdict verdict) {
  return verdict == Verdict::Failing
             ? "Copy what you need from it to another disk now, and replace it."
             : "Keep a copy of what you need from it on another disk.";
}

NoticeUrgency urgencyOf(Verdict verdict) {
  return verdict == Verdict::Failing ? NoticeUrgency::Critical : NoticeUrgency::Normal;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

std::vector<std::string> gravestReasons(const Assessment& assessment, std::size_t most) {
  const auto& reasons = assessment.reasons;
  return {reasons.begin(),
          reasons.begin() + static_cast<std::ptrdiff_t>(std::min(most, reasons.size()))};
}

// The verdict said: what the drive is now, failing or warning.
HealthNotice verdictNotice(const DriveHealth& drive, NoticeKind kind) {
  const Verdict verdict = drive.assessment.verdict;
  std::vector<std::string> lines{drive.displayName};
  for (std::string& reason : gravestReasons(drive.assessment, kReasonsNamed))
    lines.push_back(std::move(reason));
  lines.push_back(advice(verdict));
  std::string summary;
  if (kind == NoticeKind::Reminder)
    summary = verdict == Verdict::Failing ? "Drive still failing" : "Drive health warning";
  else
    summary = verdict == Verdict::Failing ? "Drive failing" : "Drive health warning";
  return {drive.key, kind, urgencyOf(verdict), std::move(summary), joinLines(lines), true};
}

HealthNotice grownNotice(const DriveHealth& drive, const DamageCounts& said,
                         const std::vector<std::string>& grown) {
  const Verdict verdict = drive.assessment.verdict;
  std::vector<std::string> lines{drive.displayName};
  for (const std::string& count : grown)
    lines.push_back(damageTitle(count) + ": " +
                    std::to_string(countOf(drive.assessment.damage, count)) + " (was " +
                    std::to_string(countOf(said, count)) + ")");
  // What makes a failing drive fail may be something else than the counts.
  if (verdict == Verdict::Failing)
    for (std::string& reason : gravestReasons(drive.assessment, 1))
      lines.push_back(std::move(reason));
  lines.push_back(advice(verdict));
  return {drive.key, NoticeKind::Grown, urgencyOf(verdict), "Drive getting worse", joinLines(lines),
          true};
}

HealthNotice recoveredNotice(const DriveHealth& drive, bool good, const DamageCounts& said,
                             const std::vector<std::string>& zeroed) {
  std::vector<std::string> lines{drive.displayName};
  if (good) lines.push_back("Its health is good again.");
  for (const std::string& count : zeroed)
    lines.push_back(damageTitle(count) + ": none now (was " + std::to_string(countOf(said, count)) +
                    ")");
  return {drive.key,          NoticeKind::Recovered,
          NoticeUrgency::Low, good ? "Drive good again" : "Drive better",
          joinLines(lines),   false};
}

// A failing drive's reminders start again from the first step; a warning has none.
void startReminders(DriveNoticeState& state, Verdict verdict, std::int64_t now) {
  state.reminderDays = kFirstReminderDays;
  state.remindAt = verdict == Verdict::Failing ? now + kFirstReminderDays * kSecondsPerDay : 0;
}

// What this refresh says of one drive already known, if anything; `state` follows.
std::optional<HealthNotice> decideKnown(DriveNoticeState& state, const DriveHealth& drive,
                                        std::int64_t now) {
  const Assessment& assessment = drive.assessment;
  const Verdict verdict = assessment.verdict;

  std::vector<std::string> grown;
  std::vector<std::string> zeroed;
  for (const auto& [count, value] : assessment.damage) {
    const std::uint64_t before = countOf(state.damage, count);
    if (value > before) grown.push_back(count);
    if (value == 0 && before > 0) zeroed.push_back(count);
  }
  const bool worse = isWorse(verdict, state.verdict);

  if (worse || !grown.empty()) {
    const DamageCounts said = state.damage;
    for (const std::string& count : grown) state.damage[count] = countOf(assessment.damage, count);
    if (worse) state.verdict = verdict;
    state.quietUntilWorse = false;
    startReminders(state, verdict, now);
    return worse ? verdictNotice(drive, NoticeKind::Worse) : grownNotice(drive, said, grown);
  }

  const bool good = verdict == Verdict::Good && state.verdict != Verdict::Good;
  if (good || !zeroed.empty()) {
    const DamageCounts said = state.damage;
    for (const std::string& count : zeroed) state.damage[count] = 0;
    const bool quiet = state.quietUntilWorse;
    if (good) {
      state.verdict = Verdict::Good;
      state.quietUntilWorse = false;
      startReminders(state, verdict, now);
    }
    if (quiet) return std::nullopt;
    return recoveredNotice(drive, good, said, zeroed);
  }

  // Still in a state said before: a reminder when one is due.
  if (state.quietUntilWorse || state.remindAt == 0 || now < state.remindAt) return std::nullopt;
  if (verdict == Verdict::Failing) {
    state.reminderDays = std::min(state.reminderDays * 2, kLongestReminderDays);
    state.remindAt = now + state.reminderDays * kSecondsPerDay;
    return verdictNotice(drive, NoticeKind::Reminder);
  }
  if (verdict == Verdict::Warning) {  // "Remind me later" of a warning: that once
    state.remindAt = 0;
    return verdictNotice(drive, NoticeKind::Reminder);
  }
  return std::nullopt;
}

}  // namespace

std::string damageTitle(const std::string& count) {
  if (count == "5") return "Reallocated sectors";
  if (count == "197") return "Sectors waiting to be remapped";
  if (count == "198") return "Offline uncorrectable sectors";
  if (count == "media") return "Media and data integrity errors";
  if (count == kSelfTestFailures) return "Self-tests failed since the last one that passed";
  return count;
}

std::string noticeName(const std::string& device, const std::string& model) {
  std::string name = device.empty() ? model : model.empty() ? device : device + " (" + model + ")";
  return escapeControlCharacters(name);
}

std::vector<DriveHealth> judgeDrives(const ScanResult& scan) {
  std::vector<DriveHealth> drives;
  const auto formerKey = [](const DriveIdentity& identity) {
    const auto former = formerIdentity(identity);
    return former ? settings::driveKey(*former) : std::string();
  };
  for (const DeviceRecord& device : scan.devices) {
    const auto identity = driveIdentity(device);
    if (!identity) continue;
    drives.push_back({settings::driveKey(*identity), noticeName(device.name, identity->model),
                      assessDrive(device), formerKey(*identity)});
  }
  for (const NvmeRecord& drive : scan.nvme) {
    const auto identity = driveIdentity(drive);
    if (!identity) continue;
    drives.push_back({settings::driveKey(*identity), noticeName(drive.controller, identity->model),
                      assessDrive(drive), formerKey(*identity)});
  }
  return drives;
}

NoticeDecision decideNotices(const NoticeStates& said, const std::vector<DriveHealth>& drives,
                             std::int64_t now) {
  NoticeDecision decision{{}, said};
  // What was said under a former key is the drive's now (two identical bridges both take it).
  std::vector<std::string> taken;
  for (const DriveHealth& drive : drives) {
    if (drive.formerKey.empty() || said.contains(drive.key)) continue;
    const auto before = said.find(drive.formerKey);
    const bool anotherDrives = std::any_of(drives.begin(), drives.end(), [&](const auto& other) {
      return other.key == drive.formerKey;
    });
    if (before == said.end() || anotherDrives) continue;
    decision.states.emplace(drive.key, before->second);
    taken.push_back(drive.formerKey);
  }
  for (const std::string& key : taken) decision.states.erase(key);
  for (const DriveHealth& drive : drives) {
    const Verdict verdict = drive.assessment.verdict;
    if (verdict == Verdict::Unknown) continue;  // nothing judged: nothing changes
    const auto known = decision.states.find(drive.key);
    if (known == decision.states.end()) {
      DriveNoticeState state;
      state.damage = drive.assessment.damage;
      state.verdict = verdict;
      startReminders(state, verdict, now);
      decision.states.emplace(drive.key, std::move(state));
      if (verdict != Verdict::Good)
        decision.notices.push_back(verdictNotice(drive, NoticeKind::FirstSeen));
      continue;
    }
    if (auto notice = decideKnown(known->second, drive, now))
      decision.notices.push_back(std::move(*notice));
  }
  return decision;
}

void remindLater(NoticeStates& states, const std::string& key, std::int64_t now) {
  const auto found = states.find(key);
  if (found == states.end() || found->second.verdict == Verdict::Good) return;
  found->second.remindAt = now + kRemindLaterSeconds;
  found->second.quietUntilWorse = false;
}

void quietUntilWorse(NoticeStates& states, const std::string& key) {
  const auto found = states.find(key);
  if (found == states.end()) return;
  found->second.quietUntilWorse = true;
  found->second.remindAt = 0;
}

}  // namespace korvane
