// Putting the metrics file in place on Linux: a hidden file beside it, synced, renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "PrometheusExport.h"

namespace korvane::cli {

namespace {

namespace fs = std::filesystem;

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int replaceFile(const std::string& target, std::string_view text) {
  const fs::path path(target);
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return EISDIR;
  // mkostemp makes the file with O_EXCL and mode 0600: nothing already in the folder (a link
  // planted there) is followed or reused.
  std::string temporary = (path.parent_path() / ("." + name.string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (!writeAll(fd, text) || ::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

}  // namespace korvane::cli
