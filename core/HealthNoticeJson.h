// What was last said of each drive's health as JSON text, the form it is kept in between runs:
// a file in the user's state folder on Linux (HealthNoticeFile.h), a registry value on Windows.
//
//   {"version": 1, "drives": {"ata:WDC%20WD5000AAKS-00V1A0:WD-WCAT00000001":
//     {"verdict": "failing", "damage": {"197": 8}, "remindAt": 1718000000, "reminderDays": 2,
//      "quietUntilWorse": false}}}
//
// The text is outside input: each drive is taken only when its name is one driveKey writes and
// every field is what this program writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "HealthNotices.h"

namespace korvane {

// The most text a keeper of the states reads; anything longer is not this program's.
inline constexpr std::size_t kLargestNoticeText = 1024 * 1024;

// The JSON text of `states`, and the states a text holds (drives this program would not have
// written are left out; nothing at all when the text is not such a document).
std::string noticeStatesJson(const NoticeStates& states);
std::optional<NoticeStates> parseNoticeStates(const std::string& text);

}  // namespace korvane
