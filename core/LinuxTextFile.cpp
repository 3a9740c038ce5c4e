// Writing a text file on Linux: a temporary file beside the target, synced and renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ReportFile.h"

namespace korvane {

namespace {

int writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int saveTextFile(const std::string& text, const std::string& path) {
  // Only a regular file is ever replaced: a folder, FIFO, device or socket at the target is
  // refused before anything opens it (opening a FIFO for writing would wait for a reader).
  // A link is followed for the check and replaced itself, never its target.
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    if (!S_ISREG(existing.st_mode)) return kNotRegularFile;
    // An existing file that may not be written stays as it is. The probe never waits (a FIFO
    // put there since the check answers ENXIO) and looks again at what it opened. The mode bits
    // are looked at too, since the super-user may open any file for writing.
    const int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (probe < 0) return errno == ENXIO ? kNotRegularFile : errno;
    struct stat opened {};
    const bool regular = ::fstat(probe, &opened) == 0 && S_ISREG(opened.st_mode);
    ::close(probe);
    if (!regular) return kNotRegularFile;
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  }

  const auto slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string temp = (slash == std::string::npos ? std::string() : dir) + ".korvane-report-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = writeAll(fd, text);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0) {
    // Keep the permission bits of the report being replaced, or the usual ones for a new file;
    // never its set-user-ID, set-group-ID or sticky bit.
    mode_t mode = 0666;
    if (exists) {
      mode = existing.st_mode & 0777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode &= ~mask;
    }
    if (::fchmod(fd, mode) != 0) error = errno;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

}  // namespace korvane
