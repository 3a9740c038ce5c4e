/*
 * Turns each complete scan's drive judgements into desktop notices and keeps what was said per
 * drive, in memory and, when a path was given, in a state file. review runs the notice policy on
 * the current states and the clock, stores the resulting states, then sends the notices. The
 * user's answers come back from the service into answer, which either opens the drive or changes
 * that drive's state through keep. keep writes the file only when the states differ and records
 * the write's outcome in problem_.
 */
#include "HealthNotifier.h"

#include <utility>

#include "HealthNoticeFile.h"
#include "TextFile.h"

namespace korvane {

namespace {

// Maps the policy's notice onto the service's form; the drive key is the tag, so every notice of
// one drive carries the same tag.
desktop::DesktopNotice desktopNotice(const HealthNotice& notice) {
  desktop::DesktopNotice desktop;
  desktop.tag = notice.driveKey;
  desktop.summary = notice.summary;
  desktop.body = notice.body;
  switch (notice.urgency) {
    case NoticeUrgency::Critical:
      desktop.urgency = desktop::NoticeUrgency::Critical;
      break;
    case NoticeUrgency::Normal:
      desktop.urgency = desktop::NoticeUrgency::Normal;
      break;
    case NoticeUrgency::Low:
      desktop.urgency = desktop::NoticeUrgency::Low;
      break;
  }
  // A recovery is news of a device, not of its error.
  desktop.category = notice.kind == NoticeKind::Recovered ? "device" : "device.error";
  desktop.offersAnswers = notice.offersActions;
  return desktop;
}

}  // namespace

HealthNotifier::HealthNotifier(desktop::NotificationService& service,
                               std::filesystem::path stateFile, std::function<std::int64_t()> now,
                               std::function<void(const std::string&)> showDrive)
    : service_(service),
      stateFile_(std::move(stateFile)),
      now_(std::move(now)),
      showDrive_(std::move(showDrive)) {
  // An empty path keeps the states for this run only and never touches a file.
  if (!stateFile_.empty()) {
    NoticeFileRead read = loadNoticeStates(stateFile_);
    states_ = std::move(read.states);
    problem_ = std::move(read.problem);
    // What could not be used is replaced at once by what is known: nothing.
    if (!problem_.empty()) {
      // A failing rewrite adds its own reason after the read problem, so problem_ names both.
      if (const int error = saveNoticeStates(states_, stateFile_); error != 0)
        problem_ += "; " + stateFile_.string() + ": " + saveErrorMessage(error);
    }
  }
  // The service holds a callback into this object; the destructor clears it.
  service_.onAnswer = [this](const std::string& key, desktop::NoticeAnswer chosen) {
    answer(key, chosen);
  };
}

HealthNotifier::~HealthNotifier() {
  service_.onAnswer = nullptr;
}

void HealthNotifier::review(const ScanResult& scan) {
  NoticeDecision decision = decideNotices(states_, judgeDrives(scan), now_());
  // Kept before they are sent: a notice is never sent twice, even when the program ends now.
  keep(std::move(decision.states));
  for (const HealthNotice& notice : decision.notices) service_.notify(desktopNotice(notice));
}

void HealthNotifier::answer(const std::string& driveKey, desktop::NoticeAnswer chosen) {
  // Works on a copy, so keep can compare it with states_ and skip the write when the answer
  // changed nothing; Open returns before keep, since showing a drive changes no state.
  NoticeStates states = states_;
  switch (chosen) {
    case desktop::NoticeAnswer::Open:
      if (showDrive_) showDrive_(driveKey);
      return;
    case desktop::NoticeAnswer::RemindLater:
      remindLater(states, driveKey, now_());
      break;
    case desktop::NoticeAnswer::QuietUntilWorse:
      quietUntilWorse(states, driveKey);
      break;
  }
  keep(std::move(states));
}

void HealthNotifier::keep(NoticeStates states) {
  // Unchanged states leave both the file and problem_ as they were.
  if (states == states_) return;
  states_ = std::move(states);
  if (stateFile_.empty()) return;
  const int error = saveNoticeStates(states_, stateFile_);
  // A successful write clears a problem left by an earlier try.
  problem_ = error == 0 ? std::string() : stateFile_.string() + ": " + saveErrorMessage(error);
}

}  // namespace korvane
