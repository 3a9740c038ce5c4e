// Writing a report file: every line followed by CR LF, no header, no byte-order mark. The text
// goes to a temporary file beside the target that is renamed into place, so a failed save leaves
// an earlier report as it was.
#pragma once

#include <string>
#include <vector>

namespace korvane {

// The lines are written byte for byte (the caller encodes them). Returns 0, or the errno value
// of the step that failed.
int saveReportFile(const std::vector<std::string>& lines, const std::string& path);
// The same for a text already put together.
int saveTextFile(const std::string& text, const std::string& path);

// The whole report text, as written to a file or to standard output.
std::string reportText(const std::vector<std::string>& lines);

}  // namespace korvane
