#include "ReportFile.h"

namespace korvane {

std::string reportText(const std::vector<std::string>& lines) {
  std::string text;
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  text.reserve(size);
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

int saveReportFile(const std::vector<std::string>& lines, const std::string& path) {
  return saveTextFile(reportText(lines), path);
}

}  // namespace korvane
