// The words of a drive's health verdict (see Health.h for how it is judged).
#pragma once

#include <string_view>

namespace korvane {

enum class Verdict { Good, Warning, Failing, Unknown };

// "good", "warning", "failing", "unknown": the words of the JSON, the metrics and --check.
std::string_view verdictName(Verdict verdict);
// "Good", "Warning", "Failing", "Unknown": the words of the page, the tooltip and the report.
std::string_view verdictTitle(Verdict verdict);
// Whether `now` is worse than `before`: Good < Warning < Failing; Unknown is no judgement and is
// never worse (nor better) than anything.
bool isWorse(Verdict now, Verdict before);

}  // namespace korvane
