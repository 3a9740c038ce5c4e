#include "Alarm.h"

namespace korvane {

void raiseTemperatureAlarm(const AlarmOptions& options, AlarmServices& services,
                           const std::string& title, const std::string& text, BalloonIcon icon) {
  if (options.criticalAction == CriticalAction::PowerOff) services.power.shutDownComputer();
  if (options.showBalloon) services.balloon.showBalloon(title, text, icon, kBalloonTimeoutMs);
  if (options.playSound) services.sound.playAsync(services.soundFile);
}

}  // namespace korvane
