#include "Sound.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QString>
#include <QUrl>

namespace korvane::platform {

QtSound::QtSound(QObject* parent) : QObject(parent) {}
QtSound::~QtSound() = default;

void QtSound::playAsync(const std::string& path) {
  const QFileInfo file(QString::fromStdString(path));
  if (!file.isFile() || !file.isReadable()) return;  // no sound file: silently nothing
  const QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());

  // A player that failed before (file unreadable then, or no audio device) keeps its error for
  // the same source, so a fresh one gets the next try. The old one goes first, so at most one
  // player exists however many alarms come.
  if (!effect_ || effect_->status() == QSoundEffect::Error || effect_->source() != url) {
    effect_.reset();
    effect_ = std::make_unique<QSoundEffect>(this);
    effect_->setSource(url);  // loads in the background; play() waits for it
  }
  effect_->play();  // returns at once; restarts the sound if it is still playing
}

}  // namespace korvane::platform
