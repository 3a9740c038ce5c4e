/*
 * Loads and saves the session's notice states at the store's path, handing the reader's problem
 * text back through the caller's string.
 */
#include "NoticeFileStore.h"

#include "HealthNoticeFile.h"

namespace korvane::desktop {

NoticeStates NoticeFileStore::load(std::string& problem) {
  NoticeFileRead read = loadNoticeStates(path_);
  problem = std::move(read.problem);
  return std::move(read.states);
}

int NoticeFileStore::save(const NoticeStates& states) {
  return saveNoticeStates(states, path_);
}

}  // namespace korvane::desktop
