#include "Alarm.h"

namespace korvane {

void RaiseTemperatureAlarm(const AlarmOptions& options, AlarmServices& services,
                           const std::string& title, const std::string& text, int iconKind) {
  if (options.WhatToDo == 1) services.power.ShutDownComputer();
  if (options.ShowWarn) services.balloon.ShowBalloon(title, text, iconKind, kBalloonTimeoutMs);
  if (options.PlayWarn) services.sound.PlayAsync(services.soundFile);
}

}  // namespace korvane
