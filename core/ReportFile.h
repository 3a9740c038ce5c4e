// Writing a report file: every line followed by CR LF, no header, no byte-order mark. The text
// goes to a temporary file beside the target that is renamed into place, so a failed save leaves
// an earlier report as it was.
#pragma once

#include <string>
#include <vector>

namespace korvane {

// Returned on Linux when the target exists and is not a regular file (a FIFO, device or socket;
// a folder gives EISDIR). Never an error number of the system.
inline constexpr int kNotRegularFile = -1;

// The lines are written byte for byte (the caller encodes them). Returns 0, the system's error
// number of the step that failed (errno on Linux, a Win32 error code on Windows), or
// kNotRegularFile; saveErrorMessage gives its text. Never blocks on what is at the target, and on
// Linux the file written never has the set-user-ID, set-group-ID or sticky bit.
int saveReportFile(const std::vector<std::string>& lines, const std::string& path);
// The same for a text already put together.
int saveTextFile(const std::string& text, const std::string& path);

// The text for a value saveTextFile or saveReportFile returned.
std::string saveErrorMessage(int error);

// The whole report text, as written to a file or to standard output.
std::string reportText(const std::vector<std::string>& lines);

}  // namespace korvane
