#include "TextFile.h"

#include <fstream>

#include "SystemError.h"

namespace korvane {

std::string saveErrorMessage(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  return systemErrorMessage(error);
}

std::optional<std::string> readFirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
  return line;
}

}  // namespace korvane
