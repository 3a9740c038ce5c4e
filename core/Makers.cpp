#include "Makers.h"

#include <string>

namespace korvane {

const Maker* findMaker(std::string_view caption) {
  std::string upper(caption);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Maker& maker : kMakers)
    if (upper.find(maker.name) != std::string::npos) return &maker;
  return nullptr;
}

}  // namespace korvane
