/*
 * Decides each drive's alarm temperature and where it comes from, and names that source in words.
 * A drive's or the kernel's figure passes through believed first. nvmeAutomaticLimit or
 * ataAutomaticLimit gives the automatic limit, and effectiveLimit puts the user's own value for
 * the drive above it. heatOf grades a temperature against the result. The text functions all read
 * one table indexed by LimitSource.
 */
#include "TemperatureLimits.h"

#include <iterator>

#include "DriveLimits.h"
#include "Nvme.h"

namespace korvane {

namespace {

// Keeps a figure only from 30 to 120 °C inclusive, so 30 and 120 pass while 29 or 65261 become
// nullopt; an empty input stays empty.
std::optional<int> believed(std::optional<int> celsius) {
  if (celsius && *celsius >= kLowestBelievedLimit && *celsius <= kHighestBelievedLimit)
    return celsius;
  return std::nullopt;
}

}  // namespace

MakerLimits makerLimits(const smart::DiskTemperatureLimits& kernel) {
  const auto celsius = [](const std::optional<std::int64_t>& milli) -> std::optional<int> {
    if (!milli) return std::nullopt;
    return believed(decode::milliCelsiusToCelsius(*milli));
  };
  return {celsius(kernel.maxMilliCelsius), celsius(kernel.critMilliCelsius)};
}

TemperatureLimit ataAutomaticLimit(int criticalTemperature) {
  return {criticalTemperature, LimitSource::Options};
}

TemperatureLimit nvmeAutomaticLimit(std::optional<int> driveWarning, std::optional<int> kernelMax) {
  driveWarning = believed(driveWarning);
  kernelMax = believed(kernelMax);
  // Comparing the optionals lets a believed kernel figure win whenever the drive's is missing or
  // differs: drive 70 with kernel 75 gives 75 from Kernel, both 70 gives Drive, drive 200 with no
  // kernel figure gives the default 70.
  if (kernelMax && kernelMax != driveWarning) return {*kernelMax, LimitSource::Kernel};
  if (driveWarning) return {*driveWarning, LimitSource::Drive};
  return {kNvmeDefaultLimit, LimitSource::Default};
}

TemperatureLimit effectiveLimit(const LimitSettings& settings,
                                const std::optional<DriveIdentity>& identity,
                                const TemperatureLimit& automatic) {
  if (identity && isIdentifiable(*identity)) {
    if (const auto own = settings::findDriveLimit(settings.perDrive, *identity))
      return {*own, LimitSource::User};
  }
  // Rebuilt from the current option value, so a changed critical temperature applies rather than
  // the one captured in automatic.
  if (automatic.source == LimitSource::Options)
    return ataAutomaticLimit(settings.criticalTemperature);
  return automatic;
}

Heat heatOf(int celsius, const TemperatureLimit& limit) {
  if (limit.source == LimitSource::Options) return decode::bandHeat(celsius);
  // With a limit of 70, 70 and above is Hot, 55 to 69 Warm and 54 or below Cool; exactly 70 is Hot
  // although overLimit, being strict, does not alarm there.
  if (celsius >= limit.celsius) return Heat::Hot;
  return celsius >= limit.celsius - 15 ? Heat::Warm : Heat::Cool;
}

namespace {

// Each source in words, in the order of LimitSource.
struct SourceWords {
  std::string_view name;       // in the JSON and the metrics
  std::string_view text;       // on the page, in the report
  std::string_view shortText;  // in a list
};
constexpr SourceWords kSourceWords[] = {
    {"user", "your own value for this drive", "your own"},
    {"drive", "the drive's own limit", "the drive's own"},
    {"kernel", "the limit set on the controller", "set on the controller"},
    {"options", "the critical temperature in Options", "Options"},
    {"default", "the usual limit of NVMe drives; the drive reports none", "usual for NVMe"},
};

// Checks only the count; the rows must also follow the enum's order, since wordsOf indexes by its
// value.
static_assert(std::size(kSourceWords) == static_cast<std::size_t>(LimitSource::Default) + 1);

const SourceWords& wordsOf(LimitSource source) {
  return kSourceWords[static_cast<std::size_t>(source)];
}

}  // namespace

std::string_view limitSourceName(LimitSource source) {
  return wordsOf(source).name;
}

std::string limitSourceText(LimitSource source) {
  return std::string(wordsOf(source).text);
}

std::string limitSourceShortText(LimitSource source) {
  return std::string(wordsOf(source).shortText);
}

std::string limitCaption(const TemperatureLimit& limit) {
  return "Alarm above " + std::to_string(limit.celsius) +
         " \u00B0C: " + limitSourceText(limit.source);
}

std::string limitReportLine(const TemperatureLimit& limit) {
  return "Alarm above: " + std::to_string(limit.celsius) + " C (" + limitSourceText(limit.source) +
         ")";
}

}  // namespace korvane
