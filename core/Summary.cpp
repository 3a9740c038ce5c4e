#include "Summary.h"

#include <algorithm>

#include "ControlText.h"
#include "Format.h"

namespace korvane {

namespace {

// What names a drive in a tooltip line: its model, else its kernel name.
std::string driveName(const DriveSlot& d) {
  if (!d.model.empty()) return escapeControlCharacters(d.model);
  if (!d.device.empty()) return escapeControlCharacters(d.device);
  return "(unknown disk)";
}

// ", failing: <the gravest reason>" for a drive whose verdict is a warning or failing; nothing for
// a good one or one not judged.
std::string verdictText(const DriveSlot& d) {
  if (d.verdict != Verdict::Warning && d.verdict != Verdict::Failing) return {};
  std::string text = ", " + std::string(verdictName(d.verdict));
  if (!d.healthReason.empty()) text += ": " + escapeControlCharacters(d.healthReason);
  return text;
}

// One drive's tooltip line, without the separator. A drive the scan could not read says why and,
// when the window kept its last reading, that reading and its time.
std::string driveLine(const DriveSlot& d, bool over) {
  std::string line;
  if (d.readFailure.empty()) {
    line = format(" %s(%f GB), %dC", {escapeControlCharacters(d.model), d.size, d.temperature});
  } else {
    line = d.model.empty() ? " " + driveName(d) : format(" %s(%f GB)", {driveName(d), d.size});
    line += format(", not read (%s)", {escapeControlCharacters(d.readFailure)});
    if (!d.readAt.empty())
      line += format(", %dC at %s", {d.temperature, escapeControlCharacters(d.readAt)});
    else if (d.temperature != 0)
      line += format(", %dC", {d.temperature});
  }
  if (over) line += format(", over its limit of %dC", {d.alarm.limit.celsius});
  return line + verdictText(d);
}

}  // namespace

TraySummary summarize(const DriveTable& table) {
  TraySummary s;
  Heat heat = Heat::Cool;
  // The ATA slots of the last scan, then the NVMe drives, then the disks it could not read: these
  // count with the last reading the window kept of them, so that a disk that cannot be read
  // keeps its alarm.
  std::vector<const DriveSlot*> drives;
  for (const DriveSlot& d : table.scanned()) drives.push_back(&d);
  for (const DriveSlot& d : table.nvme) drives.push_back(&d);
  for (const DriveSlot& d : table.unread) drives.push_back(&d);
  for (std::size_t k = 0; k < drives.size(); ++k) {
    const DriveSlot& d = *drives[k];
    s.maxTemperature = std::max(s.maxTemperature, d.temperature);
    heat = std::max(heat, heatOf(d.temperature, d.alarm.limit));
    const bool over = overLimit(d.temperature, d.alarm.limit);
    if (over)
      s.overLimit.push_back({escapeControlCharacters(d.model), escapeControlCharacters(d.device),
                             d.temperature, d.alarm.limit});
    s.temperatureHint += driveLine(d, over) + (k + 1 < drives.size() ? "\r" : "");
    s.anyFailing = s.anyFailing || d.verdict == Verdict::Failing;
  }
  std::stable_sort(s.overLimit.begin(), s.overLimit.end(),
                   [](const OverLimit& a, const OverLimit& b) { return a.celsius > b.celsius; });
  // A sleeping disk has a line of its own and nothing else: its last temperature is old, and a
  // stopped disk is cooling.
  for (const DriveSlot& d : table.asleep) {
    std::string line =
        d.model.empty() ? std::string(" (unknown disk), asleep")
                        : format(" %s(%f GB), asleep", {escapeControlCharacters(d.model), d.size});
    // The verdict on its last awake reading, which the window keeps.
    line += verdictText(d);
    s.anyFailing = s.anyFailing || d.verdict == Verdict::Failing;
    s.temperatureHint += (s.temperatureHint.empty() ? "" : "\r") + line;
  }
  s.color = heatColor(heat);
  return s;
}

std::string alarmText(const TraySummary& summary) {
  if (summary.overLimit.empty()) return format(kAlarmTextPattern, {summary.maxTemperature});
  std::string text = format(kAlarmTextPattern, {summary.overLimit.front().celsius});
  for (const OverLimit& drive : summary.overLimit) {
    const std::string name = drive.device.empty()  ? drive.model
                             : drive.model.empty() ? drive.device
                                                   : format("%s (%s)", {drive.model, drive.device});
    text += format("\n%s: %d C, alarm above %d C", {name, drive.celsius, drive.limit.celsius});
  }
  return text;
}

}  // namespace korvane
