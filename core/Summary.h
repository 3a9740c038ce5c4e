// The tray summary of the drive table: the highest temperature, its colour and the tooltip. A
// model's control characters are escaped, so a drive cannot break or forge a tooltip line.
#pragma once

#include <string>

#include "DriveTable.h"
#include "Presentation.h"

namespace korvane {

struct TraySummary {
  int maxTemperature = 0;
  std::string temperatureHint;
  decode::Rgb color;
};

// Blue below 35, yellow 35 to 49, red from 50.
decode::Rgb trayTextColor(int maxTemperature);
// The ATA slots of the last scan first, then its NVMe drives, one tooltip line each; the number
// and colour come from the drives that were read, and each sleeping disk adds a tooltip line
// "model(size GB), asleep" after theirs.
TraySummary summarize(const DriveTable& table);
// The alarm runs when the hottest drive is above the critical temperature.
inline bool alarmDue(int criticalTemperature, int maxTemperature) {
  return criticalTemperature < maxTemperature;
}

inline constexpr const char* kAlarmTitle = "Warning, High HDD temperature";
inline constexpr const char* kAlarmTextPattern =
    "One of your's HDD have critical temperature - %d C!";
inline constexpr int kAlarmIconKind = 2;

}  // namespace korvane
