// The report log: lines reach ReportLines only while ReportMode is on (a report capture).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane {

struct ReportLog {
  bool ReportMode = false;
  std::optional<std::vector<std::string>> ReportLines;

  void AddReportLine(std::string text) {
    if (ReportMode && ReportLines) ReportLines->push_back(std::move(text));
  }
};

}  // namespace korvane
