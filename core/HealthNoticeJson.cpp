#include "HealthNoticeJson.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "DriveLimits.h"

namespace korvane {

namespace {

using Json = nlohmann::json;

constexpr int kFileVersion = 1;

// The verdicts a state holds, by their names in the file (Unknown is never kept).
constexpr std::pair<Verdict, const char*> kVerdictNames[] = {
    {Verdict::Good, "good"}, {Verdict::Warning, "warning"}, {Verdict::Failing, "failing"}};

const char* nameOf(Verdict verdict) {
  for (const auto& [value, name] : kVerdictNames)
    if (value == verdict) return name;
  return "good";
}

std::optional<Verdict> verdictNamed(const std::string& name) {
  for (const auto& [value, known] : kVerdictNames)
    if (name == known) return value;
  return std::nullopt;
}

bool isDamageName(const std::string& name) {
  return name == "5" || name == "197" || name == "198" || name == "media";
}

std::optional<DriveNoticeState> parseDrive(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto verdict = entry.find("verdict");
  const auto damage = entry.find("damage");
  const auto remindAt = entry.find("remindAt");
  const auto reminderDays = entry.find("reminderDays");
  const auto quiet = entry.find("quietUntilWorse");
  if (verdict == entry.end() || !verdict->is_string() || damage == entry.end() ||
      !damage->is_object() || remindAt == entry.end() || !remindAt->is_number_integer() ||
      reminderDays == entry.end() || !reminderDays->is_number_integer() || quiet == entry.end() ||
      !quiet->is_boolean())
    return std::nullopt;
  DriveNoticeState state;
  const auto named = verdictNamed(verdict->get<std::string>());
  if (!named) return std::nullopt;
  state.verdict = *named;
  for (const auto& [count, value] : damage->items()) {
    if (!isDamageName(count) || !value.is_number_unsigned()) return std::nullopt;
    state.damage[count] = value.get<std::uint64_t>();
  }
  state.remindAt = remindAt->get<std::int64_t>();
  state.reminderDays = reminderDays->get<std::int64_t>();
  if (state.remindAt < 0 || state.reminderDays < kFirstReminderDays ||
      state.reminderDays > kLongestReminderDays)
    return std::nullopt;
  state.quietUntilWorse = quiet->get<bool>();
  return state;
}

}  // namespace

std::string noticeStatesJson(const NoticeStates& states) {
  Json drives = Json::object();
  for (const auto& [key, state] : states) {
    Json damage = Json::object();
    for (const auto& [count, value] : state.damage) damage[count] = value;
    drives[key] = {{"verdict", nameOf(state.verdict)},
                   {"damage", std::move(damage)},
                   {"remindAt", state.remindAt},
                   {"reminderDays", state.reminderDays},
                   {"quietUntilWorse", state.quietUntilWorse}};
  }
  const Json document = {{"version", kFileVersion}, {"drives", std::move(drives)}};
  return document.dump(1, ' ', false, Json::error_handler_t::replace) + '\n';
}

std::optional<NoticeStates> parseNoticeStates(const std::string& text) {
  const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  const auto version = document.find("version");
  const auto drives = document.find("drives");
  if (version == document.end() || *version != kFileVersion || drives == document.end() ||
      !drives->is_object())
    return std::nullopt;
  NoticeStates states;
  for (const auto& [key, entry] : drives->items()) {
    // Only the names driveKey writes: what the file holds is never a path or markup.
    const auto identity = settings::parseDriveKey(key);
    if (!identity || settings::driveKey(*identity) != key) continue;
    if (auto state = parseDrive(entry)) states.emplace(key, std::move(*state));
  }
  return states;
}

}  // namespace korvane
