// The report log: lines reach lines only while capturing is on (a report capture).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane {

struct ReportLog {
  bool capturing = false;
  std::optional<std::vector<std::string>> lines;

  void addLine(std::string text) {
    if (capturing && lines) lines->push_back(std::move(text));
  }
};

}  // namespace korvane
