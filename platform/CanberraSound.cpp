#include "CanberraSound.h"

#include <canberra.h>
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

namespace korvane::platform {

namespace {

// ALSA writes its configuration errors ("cannot find card '0'") to standard error unless the
// program installs a handler of its own. The library is loaded by libcanberra's ALSA driver, not
// linked here, so the handler is installed through the loaded library when it is there.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!alsa) return;  // another driver: nothing to silence
  if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
    set(&ignoreAlsaError);
  ::dlclose(alsa);  // drops only the reference taken above
}

}  // namespace

CanberraPlayer::CanberraPlayer() = default;

CanberraPlayer::~CanberraPlayer() {
  if (context_) ca_context_destroy(context_);  // stops what still plays
}

int CanberraPlayer::open() {
  if (context_) return CA_SUCCESS;
  ca_context* context = nullptr;
  int result = ca_context_create(&context);
  if (result != CA_SUCCESS) return result;
  ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Korvane", CA_PROP_APPLICATION_ID,
                          "org.quibrant.Korvane", CA_PROP_APPLICATION_ICON_NAME, "korvane",
                          nullptr);
  result = ca_context_open(context);  // loads the driver, which may load ALSA
  silenceAlsa();
  if (result != CA_SUCCESS) {
    ca_context_destroy(context);
    return result;
  }
  context_ = context;
  return CA_SUCCESS;
}

int CanberraPlayer::play(std::uint32_t id, const std::string& file) {
  if (const int result = open(); result != CA_SUCCESS) return result;
  return ca_context_play(context_, id, CA_PROP_MEDIA_FILENAME, file.c_str(),
                         CA_PROP_EVENT_DESCRIPTION, "Disk temperature warning", CA_PROP_MEDIA_ROLE,
                         "event", nullptr);
}

int CanberraPlayer::cancel(std::uint32_t id) {
  return context_ ? ca_context_cancel(context_, id) : CA_SUCCESS;
}

CanberraSound::CanberraSound() : CanberraSound(std::make_unique<CanberraPlayer>()) {}

CanberraSound::CanberraSound(std::unique_ptr<EventSoundPlayer> player)
    : player_(std::move(player)) {}

void CanberraSound::playAsync(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(path, ec);
  if (path.empty() || ec || !std::filesystem::is_regular_file(file, ec) ||
      ::access(file.c_str(), R_OK) != 0) {
    lastResult_ = 1;  // no sound file: silently nothing
    return;
  }
  if (started_) player_->cancel(kSoundId);
  lastResult_ = player_->play(kSoundId, file.string());
  started_ = lastResult_ == CA_SUCCESS;
}

}  // namespace korvane::platform
