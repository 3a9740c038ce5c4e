#include "HistoryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace korvane::history {

namespace {

using Verdict = FileCheck::Verdict;

FileCheck verdict(Verdict v, const std::filesystem::path& path, const std::string& what) {
  return {v, path.string() + " " + what};
}

std::string errorText(int error) {
  return std::strerror(error);
}

// Closes a descriptor when the scope ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Drops group and others' rights from an open file or folder of the user's own.
void keepToOwner(int fd, const struct stat& st) {
  if ((st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 07700);
}

// One entry: the history file itself or a companion.
FileCheck checkEntry(const std::filesystem::path& path, bool tighten) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) {
    if (errno == ENOENT) return {Verdict::missing, {}};
    return verdict(Verdict::failed, path, "cannot be looked at: " + errorText(errno));
  }
  if (S_ISLNK(before.st_mode))
    return verdict(Verdict::foreign, path, "is a symbolic link, which is not followed");
  if (!S_ISREG(before.st_mode)) return verdict(Verdict::foreign, path, "is not a regular file");
  if (before.st_uid != ::geteuid())
    return verdict(Verdict::foreign, path,
                   "belongs to another user (uid " + std::to_string(before.st_uid) + ")");
  // Opened without following a link and without waiting (the entry may have been replaced by a
  // FIFO since it was looked at), then looked at through the descriptor.
  const Descriptor file{
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ELOOP) return verdict(Verdict::foreign, path, "is a symbolic link");
    if (errno == ENOENT) return {Verdict::missing, {}};
    return verdict(Verdict::unopenable, path, "cannot be opened: " + errorText(errno));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0)
    return verdict(Verdict::failed, path, "cannot be looked at: " + errorText(errno));
  if (st.st_dev != before.st_dev || st.st_ino != before.st_ino || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid())
    return verdict(Verdict::foreign, path, "was replaced while it was being checked");
  if (tighten) keepToOwner(file.fd, st);
  return {Verdict::usable, {}};
}

}  // namespace

FileCheck checkHistoryFile(const std::filesystem::path& path, bool tighten) {
  FileCheck main = checkEntry(path, tighten);
  if (main.verdict != Verdict::usable) return main;
  // The log and shared-memory files belong to the history: SQLite reads and maps them too.
  for (const char* suffix : {"-wal", "-shm"}) {
    FileCheck companion = checkEntry(path.string() + suffix, tighten);
    if (companion.verdict == Verdict::missing || companion.verdict == Verdict::usable) continue;
    if (companion.verdict == Verdict::unopenable) companion.verdict = Verdict::foreign;
    return companion;
  }
  return main;
}

std::error_code prepareHistoryFolder(const std::filesystem::path& folder) {
  // The folders that are missing, the outermost first.
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (std::filesystem::exists(std::filesystem::symlink_status(p, ec))) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::system_category()};
  }
  // The folder itself, when it is the user's own (a link to a folder elsewhere, or a folder that
  // cannot be opened to read, is left as it is).
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return {errno, std::system_category()};
  if (S_ISLNK(st.st_mode)) return {};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  const Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (dir.fd >= 0 && ::fstat(dir.fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
    keepToOwner(dir.fd, st);
  return {};
}

std::error_code createHistoryFile(const std::filesystem::path& path) {
  const Descriptor file{
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600)};
  if (file.fd < 0)
    return errno == EEXIST ? std::error_code{} : std::error_code{errno, std::system_category()};
  if (::fchmod(file.fd, 0600) != 0) return {errno, std::system_category()};
  return {};
}

}  // namespace korvane::history
