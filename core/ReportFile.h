// Writing a report file: every line followed by CR LF, no header, no byte-order mark, written
// whole through saveTextFile (base/TextFile.h), so a failed save leaves an earlier report as it
// was.
#pragma once

#include <string>
#include <vector>

#include "TextFile.h"

namespace korvane {

// The lines are written byte for byte (the caller encodes them). Returns what saveTextFile does;
// saveErrorMessage gives its text.
int saveReportFile(const std::vector<std::string>& lines, const std::string& path);

// The whole report text, as written to a file or to standard output.
std::string reportText(const std::vector<std::string>& lines);

}  // namespace korvane
