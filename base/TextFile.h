// Writing a text file whole: the text goes to a temporary file beside the target (".NAME.XXXXXX",
// which a collector of "*.prom" files or a user listing the folder does not take for the file),
// is flushed to the disk and renamed into place, so a reader sees the old file or the new one and
// a failed write leaves the old one as it was. The report, the metrics and the options file are
// written through it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Returned on Linux when the target exists and is not a regular file (a FIFO, device or socket;
// a folder gives EISDIR). Never an error number of the system.
inline constexpr int kNotRegularFile = -1;

struct TextFileOptions {
  // Linux: the new file's permission bits; nothing keeps the replaced file's (never its
  // set-user-ID, set-group-ID or sticky bit), or gives a new file the usual ones (0666 less the
  // umask). Windows: ReplaceFile keeps the replaced file's permissions.
  std::optional<unsigned> mode;
  // Only a regular file that may be written is replaced: a folder, FIFO, device or socket at the
  // target is refused before anything opens it, and so is a read-only file. Off, whatever is at
  // the target is replaced by the rename (the metrics file, written by a service).
  bool onlyWritableRegularTarget = true;
};

// The bytes are written as they are. Returns 0, the system's error number of the step that
// failed (errno on Linux, a Win32 error code on Windows), or kNotRegularFile; saveErrorMessage
// gives its text. Never blocks on what is at the target.
int saveTextFile(std::string_view text, const std::string& path,
                 const TextFileOptions& options = {});

// The text for a value saveTextFile returned.
std::string saveErrorMessage(int error);

// The first line of a small text file (a sysfs or hwmon attribute), its trailing blanks and line
// end removed; nothing when it cannot be read.
std::optional<std::string> readFirstLine(const std::filesystem::path& file);

}  // namespace korvane
