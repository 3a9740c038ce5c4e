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

class BalloonService {
 public:
  virtual ~BalloonService() = default;
  // Icon kinds: 0 none, 1 information, 2 warning, 3 error.
  virtual void showBalloon(const std::string& title, const std::string& text, int iconKind,
                           int timeoutMs) = 0;
};

class SoundService {
 public:
  virtual ~SoundService() = default;
  // Starts playing the file and returns at once; a missing file or no audio device is silent.
  virtual void playAsync(const std::string& path) = 0;
};

// The three choices the alarm reads when it runs.
struct AlarmOptions {
  int criticalAction = 0;  // 0 keep running ("Power ON"), 1 power off ("Power OFF")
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
                           const std::string& title, const std::string& text, int iconKind);

}  // namespace korvane
