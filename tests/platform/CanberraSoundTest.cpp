#include "CanberraSound.h"

#include <canberra.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

// Records the calls libcanberra would get and answers each start with `result`.
struct RecordingPlayer : EventSoundPlayer {
  std::vector<std::string>* calls;
  int result = CA_SUCCESS;
  explicit RecordingPlayer(std::vector<std::string>* c) : calls(c) {}
  int play(std::uint32_t id, const std::string& file) override {
    calls->push_back("play " + std::to_string(id) + " " + file);
    return result;
  }
  int cancel(std::uint32_t id) override {
    calls->push_back("cancel " + std::to_string(id));
    return CA_SUCCESS;
  }
};

struct SoundTest : ::testing::Test {
  test::TempDir dir;
  std::vector<std::string> calls;
  RecordingPlayer* player = nullptr;

  CanberraSound make() {
    auto p = std::make_unique<RecordingPlayer>(&calls);
    player = p.get();
    return CanberraSound(std::move(p));
  }
  fs::path wav() {
    const fs::path file = dir.path() / "Warning.wav";
    fs::copy_file(KORVANE_WARNING_WAV, file, fs::copy_options::overwrite_existing);
    return file;
  }
};

TEST_F(SoundTest, NoFileNoCall) {
  fs::create_directories(dir.path() / "folder.wav");
  std::vector<std::string> paths = {"", (dir.path() / "missing.wav").string(),
                                    (dir.path() / "folder.wav").string()};
  if (::geteuid() != 0) {  // the super-user reads any file
    const fs::path locked = dir.path() / "locked.wav";
    std::ofstream(locked) << "RIFF";
    ::chmod(locked.c_str(), 0);
    paths.push_back(locked.string());
  }
  CanberraSound sound = make();
  for (const auto& path : paths) {
    sound.playAsync(path);
    EXPECT_EQ(sound.lastResult(), 1) << path;
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(SoundTest, EachAlarmStopsThePreviousSoundBeforeStartingAgain) {
  const fs::path file = wav();
  CanberraSound sound = make();
  sound.playAsync(file.string());
  sound.playAsync(file.string());
  sound.playAsync((dir.path() / "missing.wav").string());  // leaves the sound playing
  sound.playAsync(file.string());
  const std::string play = "play 1 " + file.string();
  EXPECT_EQ(calls, (std::vector<std::string>{play, "cancel 1", play, "cancel 1", play}));
  EXPECT_EQ(sound.lastResult(), CA_SUCCESS);
}

TEST_F(SoundTest, ARelativePathIsMadeAbsolute) {
  wav();
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  CanberraSound sound = make();
  sound.playAsync("Warning.wav");
  fs::current_path(before);
  EXPECT_EQ(calls, std::vector<std::string>{"play 1 " + (dir.path() / "Warning.wav").string()});
}

TEST_F(SoundTest, AFailedStartIsNotCancelledAndTriedAgainNextTime) {
  const fs::path file = wav();
  CanberraSound sound = make();
  player->result = CA_ERROR_NOTAVAILABLE;  // no audio device
  sound.playAsync(file.string());
  EXPECT_EQ(sound.lastResult(), CA_ERROR_NOTAVAILABLE);
  player->result = CA_SUCCESS;  // a device came
  sound.playAsync(file.string());
  const std::string play = "play 1 " + file.string();
  EXPECT_EQ(calls, (std::vector<std::string>{play, play}));
}

// Standard output and error of the whole process, both file descriptors, while it exists.
class OutputCapture {
 public:
  explicit OutputCapture(const fs::path& file) {
    std::fflush(nullptr);
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    saved_[0] = ::dup(1);
    saved_[1] = ::dup(2);
    ::dup2(fd_, 1);
    ::dup2(fd_, 2);
  }
  ~OutputCapture() {
    std::fflush(nullptr);
    ::dup2(saved_[0], 1);
    ::dup2(saved_[1], 2);
    for (int fd : {saved_[0], saved_[1], fd_}) ::close(fd);
  }

 private:
  int fd_ = -1;
  int saved_[2] = {-1, -1};
};

bool machineHasAudio() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return fs::exists("/dev/snd", ec) ||
         (runtime && (fs::exists(fs::path(runtime) / "pulse/native", ec) ||
                      fs::exists(fs::path(runtime) / "pipewire-0", ec)));
}

// libcanberra itself, on whatever this machine has: no message on either output, no crash, and
// the call comes back without waiting for the one-second sound. On a machine without audio the
// start fails quietly, and the next alarm tries again.
TEST_F(SoundTest, RealLibcanberraIsSilentAndReturnsAtOnce) {
  const fs::path output = dir.path() / "output.txt";
  int first = 0, second = 0;
  std::chrono::steady_clock::duration longest{};
  {
    OutputCapture capture(output);
    CanberraSound sound;
    for (int* result : {&first, &second}) {
      const auto start = std::chrono::steady_clock::now();
      sound.playAsync(KORVANE_WARNING_WAV);
      longest = std::max(longest, std::chrono::steady_clock::now() - start);
      *result = sound.lastResult();
    }
    sound.playAsync((dir.path() / "missing.wav").string());
  }
  std::ifstream in(output);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "") << "the sound printed something";
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
  EXPECT_LT(ms, 1000) << "PlayAsync waited";
  std::printf("audio %s: first start %d (%s), second %d, longest call %lld ms\n",
              machineHasAudio() ? "present" : "absent", first, ca_strerror(first), second,
              static_cast<long long>(ms));
  if (!machineHasAudio()) {
    EXPECT_LT(first, 0);
    EXPECT_LT(second, 0);
  }
}

}  // namespace
}  // namespace korvane::platform
