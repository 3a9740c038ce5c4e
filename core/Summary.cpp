#include "Summary.h"

#include "Format.h"

namespace korvane {

decode::Rgb TrayTextColor(int maxTemperature) {
  if (maxTemperature < 35) return decode::kBlue;
  if (maxTemperature < 50) return decode::kYellow;
  return decode::kRed;
}

TraySummary Summarize(const DriveTable& table) {
  TraySummary s;
  const int count = std::min(table.DriveCount, DriveTable::kSlots);
  for (int k = 1; k <= count; ++k) {
    const TDriveInfo& d = table.DriveInfo[static_cast<std::size_t>(k)];
    if (d.Temperature > s.MaxTemperature) s.MaxTemperature = d.Temperature;
    s.TemperatureHint = Format(k < count ? "%s %s(%f GB), %dC\r" : "%s %s(%f GB), %dC",
                               {s.TemperatureHint, d.Model, d.Size, d.Temperature});
  }
  s.color = TrayTextColor(s.MaxTemperature);
  return s;
}

}  // namespace korvane
