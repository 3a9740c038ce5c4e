// What was last said of each drive's health, kept between runs in a small JSON file in the user's
// state folder, beside the temperature history ($XDG_STATE_HOME/Quibrant/Korvane/notices.json),
// so neither a restart nor a new settings file says it again. The text is HealthNoticeJson.h's.
//
// The file is outside input: it is read only when it is a regular file of the user's own (never
// through a link, never waiting on a FIFO), at most kLargestNoticeFile bytes, and each drive only
// when every field is what this program writes. A file that is not so, or does not parse, reads as
// empty: nothing is known, the next save replaces it. It is written whole (a temporary file
// renamed into place) with mode 0600, in a folder made 0700.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "HealthNoticeJson.h"
#include "HealthNotices.h"

namespace korvane {

inline constexpr std::uintmax_t kLargestNoticeFile = kLargestNoticeText;

struct NoticeFileRead {
  NoticeStates states;
  // Why what is at the path was not used, naming it; empty when it was, or nothing was there.
  std::string problem;
};

NoticeFileRead loadNoticeStates(const std::filesystem::path& path);

// Makes the missing folders with mode 0700 and writes the file; 0 or the system's error number
// (saveErrorMessage gives its text).
int saveNoticeStates(const NoticeStates& states, const std::filesystem::path& path);

}  // namespace korvane
