#include "TemperatureLimits.h"

#include "Nvme.h"

namespace korvane {

namespace {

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
  if (kernelMax && kernelMax != driveWarning) return {*kernelMax, LimitSource::Kernel};
  if (driveWarning) return {*driveWarning, LimitSource::Drive};
  return {kNvmeDefaultLimit, LimitSource::Default};
}

TemperatureLimit effectiveLimit(const LimitSettings& settings,
                                const std::optional<DriveIdentity>& identity,
                                const TemperatureLimit& automatic) {
  if (identity && isIdentifiable(*identity)) {
    const auto own = settings.perDrive.find(*identity);
    if (own != settings.perDrive.end()) return {own->second, LimitSource::User};
  }
  if (automatic.source == LimitSource::Options)
    return ataAutomaticLimit(settings.criticalTemperature);
  return automatic;
}

Heat heatOf(int celsius, const TemperatureLimit& limit) {
  if (limit.source == LimitSource::Options) {
    if (celsius < 35) return Heat::Cool;
    return celsius < 50 ? Heat::Warm : Heat::Hot;
  }
  if (celsius >= limit.celsius) return Heat::Hot;
  return celsius >= limit.celsius - 15 ? Heat::Warm : Heat::Cool;
}

std::string_view limitSourceName(LimitSource source) {
  switch (source) {
    case LimitSource::User:
      return "user";
    case LimitSource::Drive:
      return "drive";
    case LimitSource::Kernel:
      return "kernel";
    case LimitSource::Options:
      return "options";
    case LimitSource::Default:
      return "default";
  }
  return "options";
}

std::string limitSourceText(LimitSource source) {
  switch (source) {
    case LimitSource::User:
      return "your own value for this drive";
    case LimitSource::Drive:
      return "the drive's own limit";
    case LimitSource::Kernel:
      return "the limit set on the controller";
    case LimitSource::Options:
      return "the critical temperature in Options";
    case LimitSource::Default:
      return "the usual limit of NVMe drives; the drive reports none";
  }
  return {};
}

std::string limitSourceShortText(LimitSource source) {
  switch (source) {
    case LimitSource::User:
      return "your own";
    case LimitSource::Drive:
      return "the drive's own";
    case LimitSource::Kernel:
      return "set on the controller";
    case LimitSource::Options:
      return "Options";
    case LimitSource::Default:
      return "usual for NVMe";
  }
  return {};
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
