// Plays the warning sound through libcanberra, the freedesktop event-sound library (over
// PulseAudio, PipeWire or ALSA, whichever driver libcanberra finds).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Alarm.h"

struct ca_context;

namespace korvane::platform {

// The two calls the warning sound makes: libcanberra's own, or a test's stand-in.
class EventSoundPlayer {
 public:
  virtual ~EventSoundPlayer() = default;
  // Starts playing `file` under `id` and returns at once: 0, or a negative libcanberra error
  // code (CA_ERROR_...).
  virtual int play(std::uint32_t id, const std::string& file) = 0;
  // Stops what plays under `id`.
  virtual int cancel(std::uint32_t id) = 0;
};

// libcanberra. The context is made and opened at the first sound, so a run that never warns never
// loads an audio driver; a context that cannot be opened (no driver) is tried again at the next
// sound. The audio library's own diagnostics are kept off standard error: a missing device is
// told through the result, and the sound stays silent.
class CanberraPlayer : public EventSoundPlayer {
 public:
  CanberraPlayer();
  ~CanberraPlayer() override;
  CanberraPlayer(const CanberraPlayer&) = delete;
  CanberraPlayer& operator=(const CanberraPlayer&) = delete;

  int play(std::uint32_t id, const std::string& file) override;
  int cancel(std::uint32_t id) override;

 private:
  int open();
  ca_context* context_ = nullptr;
};

// The warning sound. A missing or unreadable file, or no audio device, gives no message. At most
// one sound plays: a new alarm stops the sound still playing and starts it again from its
// beginning, so the warning is heard for the latest alarm and never layered over itself.
class CanberraSound : public SoundService {
 public:
  CanberraSound();  // through libcanberra
  explicit CanberraSound(std::unique_ptr<EventSoundPlayer> player);

  void playAsync(const std::string& path) override;

  // The result of the last start: 0, a negative libcanberra error code, or 1 when no start was
  // tried because the file is missing or unreadable.
  int lastResult() const { return lastResult_; }

  // The id every warning sound plays under.
  static constexpr std::uint32_t kSoundId = 1;

 private:
  std::unique_ptr<EventSoundPlayer> player_;
  bool started_ = false;
  int lastResult_ = 1;
};

}  // namespace korvane::platform
