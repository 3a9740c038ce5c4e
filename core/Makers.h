// The drive makers whose badge and web site follow the active drive page: one record each.
#pragma once

#include <array>
#include <string_view>

namespace korvane {

struct Maker {
  std::string_view name;  // written on the badge
  std::string_view site;  // the web site the badge opens
  // How a model names the maker: each entry is a whole word of the model (words are split at
  // spaces, '_' and '-', compared without regard to case), or, ending in '#', the start of the
  // model's first word followed by a digit ("ST#": ST3500418AS, never STEC or "BEST").
  std::array<std::string_view, 3> words;
};

// Tested in this order; the first with a word in the caption wins.
inline constexpr std::array<Maker, 18> kMakers{{
    // WDC WD5000AAKS, WD Blue SN570, WD_BLACK SN850X.
    {"WD", "https://www.westerndigital.com", {"WDC", "WD"}},
    {"FUJITSU", "https://www.fujitsu.com", {"FUJITSU"}},
    {"IBM", "https://www.ibm.com", {"IBM"}},
    // Maxtor's hard disk business belongs to Seagate; maxtor.com leads there too.
    {"MAXTOR", "https://www.seagate.com", {"MAXTOR"}},
    {"QUANTUM", "https://www.quantum.com", {"QUANTUM"}},
    // SAMSUNG HD103SJ, Samsung SSD 980 PRO.
    {"SAMSUNG", "https://www.samsung.com", {"SAMSUNG"}},
    // Seagate BarraCuda, ST2000DM008-2FR102.
    {"SEAGATE", "https://www.seagate.com", {"SEAGATE", "ST#"}},
    // CT500MX500SSD1, Crucial_CT256MX100SSD1.
    {"Crucial", "https://www.crucial.com", {"CRUCIAL", "CT#"}},
    {"KINGSTON", "https://www.kingston.com", {"KINGSTON"}},
    {"SanDisk", "https://www.sandisk.com", {"SANDISK"}},
    {"TOSHIBA", "https://www.toshiba-storage.com", {"TOSHIBA"}},
    {"KIOXIA", "https://www.kioxia.com", {"KIOXIA"}},
    {"HGST", "https://www.westerndigital.com", {"HGST"}},
    // INTEL SSDSC2BB240G4, INTEL SSDPEKNW512G8.
    {"Intel", "https://www.intel.com", {"INTEL"}},
    // Micron_1100_MTFDDAK256TBN.
    {"Micron", "https://www.micron.com", {"MICRON"}},
    // SK hynix SC311, SKHynix_HFS512GD9TNI.
    {"SK hynix", "https://www.skhynix.com", {"HYNIX", "SKHYNIX"}},
    {"ADATA", "https://www.adata.com", {"ADATA"}},
    {"Transcend", "https://www.transcend-info.com", {"TRANSCEND"}},
}};

// The maker of a page caption, or null when none matches.
const Maker* findMaker(std::string_view caption);

}  // namespace korvane
