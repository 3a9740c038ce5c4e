// Writing a report file: every line followed by CR LF, no header, no byte-order mark. The text
// goes to a temporary file beside the target that is renamed into place, so a failed save leaves
// an earlier report as it was.
#pragma once

#include <string>
#include <vector>

namespace korvane {

// The lines are written byte for byte (the caller encodes them). Returns 0, or the system's error
// number of the step that failed (errno on Linux, a Win32 error code on Windows; its text is
// smart::systemErrorMessage).
int saveReportFile(const std::vector<std::string>& lines, const std::string& path);
// The same for a text already put together.
int saveTextFile(const std::string& text, const std::string& path);

// The whole report text, as written to a file or to standard output.
std::string reportText(const std::vector<std::string>& lines);

}  // namespace korvane
