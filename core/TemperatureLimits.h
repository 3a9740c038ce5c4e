// Each drive's alarm temperature and where it comes from. An ATA disk is judged against the
// critical temperature of the options, as the program always did; an NVMe drive against its own
// warning threshold (today's NVMe drives work at 50 to 70 °C, far above what suits a hard disk);
// any drive against the user's own value for it, when one is set.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "DriveIdentity.h"
#include "OptionTable.h"
#include "Presentation.h"
#include "SmartDriver.h"

namespace korvane {

// In the order the sources are tried.
enum class LimitSource {
  User,     // the user's own value for this drive
  Drive,    // an NVMe drive's warning threshold (WCTEMP of Identify Controller)
  Kernel,   // the threshold the kernel reports as set on the NVMe controller (hwmon temp1_max)
  Options,  // the critical temperature of the options (ATA disks)
  Default,  // an NVMe drive that reports no threshold
};

// An NVMe drive's limit when it reports no threshold.
inline constexpr int kNvmeDefaultLimit = 70;

struct TemperatureLimit {
  int celsius = settings::kCriticalTemperature.missing;
  LimitSource source = LimitSource::Options;
  friend bool operator==(const TemperatureLimit&, const TemperatureLimit&) = default;
};

// A drive's or the kernel's own figure is believed only in this range: below it a drive would
// alarm at room temperature, above it no drive works; a threshold that was never set often reads
// as 65 261 °C (65 535 kelvin).
inline constexpr int kLowestBelievedLimit = 30;
inline constexpr int kHighestBelievedLimit = 120;

// What the user chose: the options' critical temperature (for ATA disks) and a value of their own
// for some drives, by identity (settings/OptionTable.h).
using settings::LimitSettings;

// What a disk's maker recommends, as the kernel's drivetemp driver reports it: the highest
// recommended working temperature (temp1_max) and the limit (temp1_crit).
struct MakerLimits {
  std::optional<int> recommended;
  std::optional<int> limit;
  bool empty() const { return !recommended && !limit; }
  // The figure adopting it gives: the recommended maximum, else the limit.
  std::optional<int> adoptable() const { return recommended ? recommended : limit; }
  friend bool operator==(const MakerLimits&, const MakerLimits&) = default;
};

// What the kernel reported, in whole degrees; figures outside the believed range are dropped.
MakerLimits makerLimits(const smart::DiskTemperatureLimits& kernel);

// What the scan judged of one drive's temperature limit.
struct AlarmLimit {
  TemperatureLimit limit;      // the one the alarm and the tray's colour use
  TemperatureLimit automatic;  // the one the drive has without the user's own value
  MakerLimits maker;           // an ATA disk's, when the kernel reports them
  friend bool operator==(const AlarmLimit&, const AlarmLimit&) = default;
};

// An ATA disk's limit without a value of its own: the options' critical temperature.
TemperatureLimit ataAutomaticLimit(int criticalTemperature);
// An NVMe drive's limit without a value of its own: the kernel's threshold where it is believed
// and differs from the drive's (it is the one actually set on the controller), else the drive's
// warning threshold, else 70 °C. Figures outside the believed range count as not reported.
TemperatureLimit nvmeAutomaticLimit(std::optional<int> driveWarning, std::optional<int> kernelMax);
// The user's value for the drive where one is set (by its identity, or still by its former name:
// settings::findDriveLimit), else `automatic`; an automatic limit taken from the options follows
// the options' current value.
TemperatureLimit effectiveLimit(const LimitSettings& settings,
                                const std::optional<DriveIdentity>& identity,
                                const TemperatureLimit& automatic);

// How near a drive is to its limit. A disk judged by the options keeps the fixed bands (below 35,
// from 35, from 50: decode::bandHeat); a drive with a limit of its own is hot at or above its
// limit, warm within 15 °C below it, cool below that.
using decode::Heat;
Heat heatOf(int celsius, const TemperatureLimit& limit);
// The colour of a drive's temperature, the same on its page, in the tray and in the history
// chart: green, amber, red by heatOf (decode::heatColor).
inline decode::Rgb temperatureColor(int celsius, const TemperatureLimit& limit) {
  return decode::heatColor(heatOf(celsius, limit));
}
// The alarm runs for a drive above its limit.
inline bool overLimit(int celsius, const TemperatureLimit& limit) {
  return celsius > limit.celsius;
}

// The source's name in the JSON and the metrics: "user", "drive", "kernel", "options", "default".
std::string_view limitSourceName(LimitSource source);
// The source in words: "your own value", "the drive's own limit", ...
std::string limitSourceText(LimitSource source);
// The source in a few words, for lists: "your own", "the drive's own", "Options", ...
std::string limitSourceShortText(LimitSource source);
// "Alarm above 80 °C: the drive's own limit", for the drive page.
std::string limitCaption(const TemperatureLimit& limit);
// "Alarm above: 80 C (the drive's own limit)", for the report.
std::string limitReportLine(const TemperatureLimit& limit);

}  // namespace korvane
