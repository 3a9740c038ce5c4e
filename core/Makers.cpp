#include "Makers.h"

#include <string>

namespace korvane {

int findMaker(std::string_view caption) {
  std::string upper(caption);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (std::size_t i = 0; i < kMakerTexts.size(); ++i)
    if (upper.find(kMakerTexts[i]) != std::string::npos) return static_cast<int>(i);
  return -1;
}

}  // namespace korvane
