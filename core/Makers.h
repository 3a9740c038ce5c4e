// The drive makers whose badge and web site follow the active drive page.
#pragma once

#include <array>
#include <string_view>

namespace korvane {

// Tested in this order; the first whose text occurs in the upper-cased caption wins.
inline constexpr std::array<std::string_view, 7> kMakerTexts = {
    "WDC", "FUJITSU", "IBM", "MAXTOR", "QUANTUM", "SAMSUNG", "SEAGATE"};

// The row of the maker table for a page caption, or -1 when none matches.
int findMaker(std::string_view caption);

}  // namespace korvane
