// The tray summary of the drive table: the highest temperature, its colour, the tooltip and the
// drives above their alarm temperature. A model's control characters are escaped, so a drive
// cannot break or forge a tooltip line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Alarm.h"
#include "DriveTable.h"
#include "Presentation.h"

namespace korvane {

// A drive above its alarm temperature.
struct OverLimit {
  std::string model;   // as in the tooltip (escaped)
  std::string device;  // the kernel's name; empty when not known
  int celsius = 0;
  TemperatureLimit limit;
};

struct TraySummary {
  int maxTemperature = 0;
  std::string temperatureHint;
  decode::Rgb color;                 // heatColor of the drive nearest to its own limit
  std::vector<OverLimit> overLimit;  // the hottest first
  bool anyFailing = false;           // a drive's health verdict is failing: the tray's mark
};

// Green, amber, red: the one set of temperature colours (decode/Presentation.h).
using decode::heatColor;
// The ATA slots of the last scan first, then its NVMe drives, then the disks it could not read,
// one tooltip line each (a drive above its limit says so; one not read says why, and gives the
// last reading the window kept, which counts as the drive's temperature); the number is the
// hottest drive's temperature, the colour says how near the drive nearest to its own limit is
// (see heatOf); a drive whose health verdict is not good (nor unknown) says it with its gravest
// reason ("warning: 12 sectors wait to be remapped (attribute C5)"); each sleeping disk adds a
// tooltip line "model(size GB), asleep" after theirs, with the verdict on its last awake reading
// when the window kept one (a failing disk asleep still sets `anyFailing`). With more lines than
// kMostTooltipLines, see there.
TraySummary summarize(const DriveTable& table);
// The most lines the tooltip has. Tray hosts neither scroll nor page a tooltip, and some cut it at
// the screen's edge: ten lines (about 170 pixels at scale 1, 340 at scale 2) stay whole beside a
// panel on a 768-pixel screen and can still be read at a glance. With more drives than that, the
// tooltip shows nine of them, the hottest first (a drive above its limit or failing always among
// them), and a last line "and N more" for the rest, which the Drives page lists.
inline constexpr std::size_t kMostTooltipLines = 10;
// The alarm runs while a drive is above its own limit, or was at its last reading when it can no
// longer be read; a sleeping disk counts for nothing.
inline bool alarmDue(const TraySummary& summary) {
  return !summary.overLimit.empty();
}
// The balloon's text: the pattern with the hottest such drive's temperature, then a line for each
// drive above its limit naming it, its temperature and its limit.
std::string alarmText(const TraySummary& summary);

inline constexpr const char* kAlarmTitle = "Warning, High HDD temperature";
inline constexpr const char* kAlarmTextPattern =
    "One of your's HDD have critical temperature - %d C!";
inline constexpr BalloonIcon kAlarmIcon = BalloonIcon::Warning;

}  // namespace korvane
