#include "Summary.h"

#include <algorithm>
#include <limits>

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
    if (d.model.empty())
      line.append(" ").append(driveName(d));
    else
      line = format(" %s(%f GB)", {driveName(d), d.size});
    line += format(", not read (%s)", {escapeControlCharacters(d.readFailure)});
    if (!d.readAt.empty())
      line += format(", %dC at %s", {d.temperature, escapeControlCharacters(d.readAt)});
    else if (d.temperature != 0)
      line += format(", %dC", {d.temperature});
  }
  if (over) line += format(", over its limit of %dC", {d.alarm.limit.celsius});
  return line + verdictText(d);
}

// A tooltip line and what decides its place when not every line can be shown.
struct TooltipLine {
  std::string text;
  int temperature = std::numeric_limits<int>::min();  // none: below every temperature
  bool mustShow = false;                              // the drive is above its limit or failing
};

// Every line when they fit; otherwise the lines that must be seen and then the hottest, shown
// hottest first (drives of one temperature in the drive table's order), and a last line saying
// how many more there are.
std::string joinTooltipLines(const std::vector<TooltipLine>& lines) {
  std::vector<std::size_t> shown(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) shown[k] = k;
  if (lines.size() > kMostTooltipLines) {
    const auto before = [&](std::size_t a, std::size_t b) {
      if (lines[a].mustShow != lines[b].mustShow) return lines[a].mustShow;
      return lines[a].temperature > lines[b].temperature;
    };
    std::stable_sort(shown.begin(), shown.end(), before);
    shown.resize(kMostTooltipLines - 1);
    std::stable_sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) {
      return lines[a].temperature > lines[b].temperature;
    });
  }
  std::string text;
  for (const std::size_t k : shown) text += (text.empty() ? "" : "\r") + lines[k].text;
  if (shown.size() < lines.size())
    text += format("\rand %d more", {static_cast<int>(lines.size() - shown.size())});
  return text;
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
  std::vector<TooltipLine> lines;
  for (const DriveSlot* drive : drives) {
    const DriveSlot& d = *drive;
    s.maxTemperature = std::max(s.maxTemperature, d.temperature);
    heat = std::max(heat, heatOf(d.temperature, d.alarm.limit));
    const bool over = overLimit(d.temperature, d.alarm.limit);
    if (over)
      s.overLimit.push_back({escapeControlCharacters(d.model), escapeControlCharacters(d.device),
                             d.temperature, d.alarm.limit});
    lines.push_back({driveLine(d, over), d.temperature, over || d.verdict == Verdict::Failing});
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
    TooltipLine& added = lines.emplace_back();
    added.text = std::move(line);
    added.mustShow = d.verdict == Verdict::Failing;
  }
  s.temperatureHint = joinTooltipLines(lines);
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
