// The warning sound played for real by libcanberra's ALSA driver into a recording device: ALSA is
// given a configuration of its own whose default device writes what it is sent to a file (the
// "file" plugin over a "null" device), so the test hears what a speaker would have played.
#include <canberra.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "CanberraSound.h"
#include "TempDir.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

using test::readFile;

// The samples of a RIFF/WAVE file: the bytes of its "data" chunk.
std::string waveSamples(const std::string& wave) {
  const std::size_t at = wave.find("data", 12);
  if (at == std::string::npos || at + 8 > wave.size()) return {};
  std::uint32_t size = 0;
  for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(wave[at + 4 + i]);
  return wave.substr(at + 8, size);
}

TEST(CanberraSoundOverAlsa, PlaysTheWholeFileOnceThroughTheDefaultDevice) {
  test::TempDir dir;
  const fs::path recording = dir.path() / "played.raw";
  const fs::path config = dir.path() / "asound.conf";
  std::ofstream(config) << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \""
                        << recording.string() << "\"\n  format \"raw\"\n}\n";
  // Before anything in this process loads ALSA, which reads its configuration once.
  ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  ::setenv("CANBERRA_DRIVER", "alsa", 1);

  const std::string samples = waveSamples(readFile(KORVANE_WARNING_WAV));
  ASSERT_GT(samples.size(), 40000u);
  CanberraSound sound;
  sound.playAsync(KORVANE_WARNING_WAV);
  ASSERT_EQ(sound.lastResult(), CA_SUCCESS) << ca_strerror(sound.lastResult());
  // Played in the background: wait for the recording to be complete.
  std::error_code ec;
  for (int i = 0; i < 100 && fs::file_size(recording, ec) < samples.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(readFile(recording), samples) << "the device got other samples than the file holds";
  // The recording is whole once the last period is written; libcanberra's playing thread ends
  // just after. Its end is left time before the context is destroyed: a thread still draining
  // while the destroy unloads the driver module crashes in the unloaded code.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace korvane::platform
