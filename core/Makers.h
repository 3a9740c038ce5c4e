// The drive makers whose badge and web site follow the active drive page: one record each.
#pragma once

#include <array>
#include <string_view>

namespace korvane {

struct Maker {
  std::string_view name;  // found in the upper-cased page caption, and written on the badge
  std::string_view site;  // the web site the badge opens
};

// Tested in this order; the first whose name occurs in the upper-cased caption wins.
inline constexpr std::array<Maker, 7> kMakers{{
    {"WDC", "https://www.westerndigital.com"},
    {"FUJITSU", "https://www.fujitsu.com"},
    {"IBM", "https://www.ibm.com"},
    // Maxtor's hard disk business belongs to Seagate; maxtor.com leads there too.
    {"MAXTOR", "https://www.seagate.com"},
    {"QUANTUM", "https://www.quantum.com"},
    {"SAMSUNG", "https://www.samsung.com"},
    {"SEAGATE", "https://www.seagate.com"},
}};

// The maker of a page caption, or null when none matches.
const Maker* findMaker(std::string_view caption);

}  // namespace korvane
