// Plays the warning sound through Qt Multimedia.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "Alarm.h"

class QSoundEffect;

namespace korvane::platform {

// Lives on the user-interface thread. One player is kept, as a child of this object, and reused:
// a new alarm restarts the sound from its beginning instead of playing over the previous one.
class QtSound : public QObject, public SoundService {
 public:
  explicit QtSound(QObject* parent = nullptr);
  ~QtSound() override;

  void playAsync(const std::string& path) override;

 private:
  std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace korvane::platform
