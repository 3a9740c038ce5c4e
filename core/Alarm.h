// The critical-temperature actions and the services they use. The services are injected so tests
// pass recording fakes and nothing can power the machine off by accident.
#pragma once

#include <string>

namespace korvane {

class PowerService {
 public:
  virtual ~PowerService() = default;
  // Asks the system to power off without interaction; reports its own failures.
  virtual void shutDownComputer() = 0;
};

// The picture beside a balloon's title.
enum class BalloonIcon { None, Information, Warning, Error };

class BalloonService {
 public:
  virtual ~BalloonService() = default;
  virtual void showBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                           int timeoutMs) = 0;
};

class SoundService {
 public:
  virtual ~SoundService() = default;
  // Starts playing the file and returns at once; a missing file or no audio device is silent.
  virtual void playAsync(const std::string& path) = 0;
};

// What a critical temperature does to the machine, as the options' list numbers it.
enum class CriticalAction { KeepRunning = 0, PowerOff = 1 };  // "Power ON", "Power OFF"

// The three choices the alarm reads when it runs.
struct AlarmOptions {
  CriticalAction criticalAction = CriticalAction::KeepRunning;
  bool showBalloon = true;
  bool playSound = true;
};

struct AlarmServices {
  PowerService& power;
  BalloonService& balloon;
  SoundService& sound;
  std::string soundFile;  // "Warning.wav" beside the executable
};

inline constexpr int kBalloonTimeoutMs = 10000;
inline constexpr const char* kWarningSoundName = "Warning.wav";

// Power-off first, then the balloon, then the sound, each as chosen.
void raiseTemperatureAlarm(const AlarmOptions& options, AlarmServices& services,
                           const std::string& title, const std::string& text, BalloonIcon icon);

}  // namespace korvane
