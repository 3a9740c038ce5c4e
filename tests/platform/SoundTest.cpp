#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSoundEffect>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>

#include "Sound.h"
#include "TempDir.h"

namespace korvane::platform {
namespace {

// Collects every Qt message while it exists, to show that a call stayed silent.
class MessageCapture {
 public:
  MessageCapture() {
    captured_ = &messages_;
    previous_ = qInstallMessageHandler(&Handle);
  }
  ~MessageCapture() {
    qInstallMessageHandler(previous_);
    captured_ = nullptr;
  }
  const QStringList& messages() const { return messages_; }

 private:
  static void Handle(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (captured_) captured_->append(text);
  }
  static inline QStringList* captured_ = nullptr;
  QStringList messages_;
  QtMessageHandler previous_ = nullptr;
};

TEST(QtSound, MissingOrUnusableFileIsSilent) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "Warning.wav");  // a folder, not a file
  const std::string cases[] = {
      (dir.path() / "absent" / "Warning.wav").string(),
      (dir.path() / "Warning.wav").string(),
      "",
  };
  QtSound sound;
  MessageCapture capture;
  for (const std::string& path : cases) {
    sound.playAsync(path);
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(capture.messages().isEmpty()) << capture.messages().join('\n').toStdString();
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

// Alarms repeat at every refresh. Switching between two files makes each call replace the
// player while the previous one may still be loading or playing; the sanitizers watch that the
// replaced players go cleanly. With or without an audio device nothing is shown to the user.
TEST(QtSound, RepeatedAlarmsKeepOnePlayer) {
  test::TempDir dir;
  const std::filesystem::path first = KORVANE_WARNING_WAV;
  const std::filesystem::path second = dir.path() / "Warning.wav";
  std::filesystem::copy_file(first, second);
  QtSound sound;
  for (int alarm = 0; alarm < 500; ++alarm) {
    sound.playAsync((alarm % 2 ? second : first).string());
    if (alarm % 50 == 0) QCoreApplication::processEvents();
  }
  EXPECT_LE(sound.findChildren<QSoundEffect*>().size(), 1);
  for (int alarm = 0; alarm < 500; ++alarm) {
    sound.playAsync(first.string());
    if (alarm % 50 == 0) QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  EXPECT_LE(sound.findChildren<QSoundEffect*>().size(), 1);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

}  // namespace
}  // namespace korvane::platform
