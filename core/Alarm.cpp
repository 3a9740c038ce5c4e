#include "Alarm.h"

namespace korvane {

void raiseTemperatureAlarm(const AlarmOptions& options, AlarmServices& services,
                           const std::string& title, const std::string& text, int iconKind) {
  if (options.criticalAction == 1) services.power.shutDownComputer();
  if (options.showBalloon) services.balloon.showBalloon(title, text, iconKind, kBalloonTimeoutMs);
  if (options.playSound) services.sound.playAsync(services.soundFile);
}

}  // namespace korvane
