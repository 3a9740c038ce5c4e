// Writing a text file on Linux: a temporary file beside the target, synced and renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "Descriptors.h"
#include "TextFile.h"

namespace korvane {

namespace {

// 0 when the file at `path` (which exists, as `existing` says) may be replaced; otherwise why not.
int checkTarget(const std::string& path, const struct stat& existing) {
  // A link is followed for the check and replaced itself, never its target.
  if (S_ISDIR(existing.st_mode)) return EISDIR;
  if (!S_ISREG(existing.st_mode)) return kNotRegularFile;
  // An existing file that may not be written stays as it is. The probe never waits (a FIFO put
  // there since the check answers ENXIO) and looks again at what it opened. The mode bits are
  // looked at too, since the super-user may open any file for writing.
  const int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (probe < 0) return errno == ENXIO ? kNotRegularFile : errno;
  struct stat opened {};
  const bool regular = ::fstat(probe, &opened) == 0 && S_ISREG(opened.st_mode);
  ::close(probe);
  if (!regular) return kNotRegularFile;
  if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  return 0;
}

}  // namespace

int saveTextFile(std::string_view text, const std::string& path, const TextFileOptions& options) {
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && options.onlyWritableRegularTarget) {
    if (const int error = checkTarget(path, existing); error != 0) return error;
  }
  const std::filesystem::path target(path);
  const std::filesystem::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return EISDIR;

  // mkostemp makes the file with O_EXCL and mode 0600: nothing already in the folder (a link
  // planted there) is followed or reused.
  std::string temporary = (target.parent_path() / ("." + name.string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // The wanted bits, or the replaced file's, or the usual ones for a new file.
  mode_t mode = 0666;
  if (options.mode) {
    mode = static_cast<mode_t>(*options.mode);
  } else if (exists) {
    mode = existing.st_mode & 0777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  int error = 0;
  if (!writeFully(fd, text.data(), text.size()) || ::fsync(fd) != 0 || ::fchmod(fd, mode) != 0)
    error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

}  // namespace korvane
