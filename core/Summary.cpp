#include "Summary.h"

#include "ControlText.h"
#include "Format.h"

namespace korvane {

decode::Rgb trayTextColor(int maxTemperature) {
  if (maxTemperature < 35) return decode::kBlue;
  if (maxTemperature < 50) return decode::kYellow;
  return decode::kRed;
}

TraySummary summarize(const DriveTable& table) {
  TraySummary s;
  const int count = std::min(table.driveCount, DriveTable::kSlots);
  for (int k = 1; k <= count; ++k) {
    const DriveSlot& d = table.slot[static_cast<std::size_t>(k)];
    if (d.temperature > s.maxTemperature) s.maxTemperature = d.temperature;
    s.temperatureHint =
        format(k < count || !table.nvme.empty() ? "%s %s(%f GB), %dC\r" : "%s %s(%f GB), %dC",
               {s.temperatureHint, escapeControlCharacters(d.model), d.size, d.temperature});
  }
  // The NVMe drives follow the ATA disks, in the same pattern.
  for (std::size_t k = 0; k < table.nvme.size(); ++k) {
    const DriveSlot& d = table.nvme[k];
    if (d.temperature > s.maxTemperature) s.maxTemperature = d.temperature;
    s.temperatureHint =
        format(k + 1 < table.nvme.size() ? "%s %s(%f GB), %dC\r" : "%s %s(%f GB), %dC",
               {s.temperatureHint, escapeControlCharacters(d.model), d.size, d.temperature});
  }
  // A sleeping disk has a line of its own and nothing else: its last temperature is old, and a
  // stopped disk is cooling.
  for (const DriveSlot& d : table.asleep) {
    const std::string line = d.model.empty() ? std::string(" (unknown disk), asleep")
                                             : format(" %s(%f GB), asleep", {escapeControlCharacters(d.model), d.size});
    s.temperatureHint += (s.temperatureHint.empty() ? "" : "\r") + line;
  }
  s.color = trayTextColor(s.maxTemperature);
  return s;
}

}  // namespace korvane
