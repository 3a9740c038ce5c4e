#include "HealthNoticeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "Descriptors.h"
#include "TextFile.h"

namespace korvane {

namespace {

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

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
