#include "HealthNoticeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "Descriptors.h"
#include "DriveLimits.h"
#include "TextFile.h"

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

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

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

// Makes the folders of `folder` that are missing with mode 0700.
int makeFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (std::filesystem::exists(std::filesystem::symlink_status(p, ec))) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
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

NoticeFileRead loadNoticeStates(const std::filesystem::path& path) {
  const auto problem = [&path](const std::string& what) {
    return NoticeFileRead{{}, path.string() + " " + what};
  };
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) {
    if (errno == ENOENT) return {};
    return problem(std::string("cannot be looked at: ") + std::strerror(errno));
  }
  if (S_ISLNK(before.st_mode)) return problem("is a symbolic link, which is not followed");
  if (!S_ISREG(before.st_mode)) return problem("is not a regular file");
  if (before.st_uid != ::geteuid()) return problem("belongs to another user");
  // Opened without following a link and without waiting (a FIFO put there since the look), then
  // looked at again through the descriptor.
  const Descriptor file{
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return problem(std::string("cannot be opened: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || st.st_dev != before.st_dev || st.st_ino != before.st_ino ||
      !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return problem("was replaced while it was being read");
  if (static_cast<std::uintmax_t>(st.st_size) > kLargestNoticeFile) return problem("is too large");
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  const ReadResult read = readUntil(file.fd, text.data(), text.size());
  if (read.error != 0) return problem(std::string("cannot be read: ") + std::strerror(read.error));
  text.resize(read.got);
  auto states = parseNoticeStates(text);
  if (!states) return problem("is not a notice file of this program");
  return {std::move(*states), {}};
}

int saveNoticeStates(const NoticeStates& states, const std::filesystem::path& path) {
  if (const int error = makeFolders(path.parent_path()); error != 0) return error;
  TextFileOptions options;
  options.mode = 0600;
  // Whatever is at the path is replaced by the rename (a link itself, never its target): the
  // file reads as empty unless it is the user's own regular file, and then it is replaced anyway.
  options.onlyWritableRegularTarget = false;
  return saveTextFile(noticeStatesJson(states), path.string(), options);
}

}  // namespace korvane
