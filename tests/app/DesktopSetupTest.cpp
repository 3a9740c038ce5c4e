#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "DesktopSetup.h"
#include "EmulatedDriver.h"
#include "Fakes.h"
#include "Launch.h"
#include "HistoryRecorder.h"
#include "TempDir.h"
#include "VolumeSystem.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// The autostart entry starts the `korvane` command when the desktop program has one beside it,
// as the menu entry does, and the desktop program itself otherwise; the sound is the desktop
// program's neighbour either way.
TEST(desktopServices, AutostartRunsTheCommandBesideTheDesktopProgram) {
  test::TempDir folder;
  smart::EmulatedDriver driver(folder.path());
  const auto volumeSystem = volumes::makeLinuxVolumeSystem();
  test::FakePower power;
  test::FakeSound sound;
  test::FakeTray tray;
  const fs::path desktop = folder.path() / "korvane-desktop";
  const fs::path front = folder.path() / "korvane";
  auto services = [&] {
    return desktopServices(driver, *volumeSystem, power, sound, tray, desktop);
  };
  struct Case {
    const char* what;
    bool present;
    int mode;
    fs::path expected;
  };
  const Case cases[] = {
      {"no command beside", false, 0, desktop},
      {"a command that cannot be run", true, 0644, desktop},
      {"the command", true, 0755, front},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.present) {
      std::ofstream(front) << "#!/bin/sh\n";
      ::chmod(front.c_str(), static_cast<mode_t>(c.mode));
    }
    const Services s = services();
    EXPECT_EQ(s.executablePath.toStdString(), c.expected.string());
    EXPECT_EQ(s.soundFile.toStdString(), (folder.path() / "Warning.wav").string());
  }
}

// After an upgrade replaced the running program, /proc/self/exe shows the old path followed by
// " (deleted)": the services stand for the file now at that path. A file really named so stays.
TEST(desktopServices, TheKernelsDeletedMarkIsDropped) {
  test::TempDir folder;
  smart::EmulatedDriver driver(folder.path());
  const auto volumeSystem = volumes::makeLinuxVolumeSystem();
  test::FakePower power;
  test::FakeSound sound;
  test::FakeTray tray;
  const fs::path desktop = folder.path() / "korvane-desktop";
  std::ofstream(desktop) << "#!/bin/sh\n";
  const Services s =
      desktopServices(driver, *volumeSystem, power, sound, tray, desktop.string() + " (deleted)");
  EXPECT_EQ(s.executablePath.toStdString(), desktop.string());

  struct Case {
    const char* what;
    std::string path;
    bool fileNamedSo;
    std::string expected;
  };
  const std::string base = (folder.path() / "k").string();
  const Case cases[] = {
      {"marked", base + " (deleted)", false, base},
      {"no mark", base, false, base},
      {"mark not at the end", base + " (deleted)x", false, base + " (deleted)x"},
      {"a file really named so", base + " (deleted)", true, base + " (deleted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fileNamedSo) std::ofstream(c.path) << "x";
    EXPECT_EQ(cli::withoutDeletedMark(c.path).string(), c.expected);
  }
  EXPECT_FALSE(cli::runningExecutable().string().ends_with(" (deleted)"));
  EXPECT_TRUE(fs::exists(cli::runningExecutable()));
}

// The history is recorded at the user's state place, or not at all when the environment names
// none; making the recorder creates nothing yet.
TEST(desktopHistory, RecordsAtTheStatePlaceOrNowhere) {
  test::TempDir folder;
  const std::string state = (folder.path() / "state").string();
  const std::string home = (folder.path() / "home").string();
  struct Case {
    const char* what;
    std::optional<std::string> stateHome, homeDir;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"XDG_STATE_HOME", state, home, fs::path(state) / "Quibrant/Korvane/history.sqlite"},
      {"HOME alone", std::nullopt, home,
       fs::path(home) / ".local/state/Quibrant/Korvane/history.sqlite"},
      {"a relative XDG_STATE_HOME is ignored", "state", home,
       fs::path(home) / ".local/state/Quibrant/Korvane/history.sqlite"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto recorder = desktopHistory([&](const std::string& name) {
      return name == "XDG_STATE_HOME" ? c.stateHome : name == "HOME" ? c.homeDir : std::nullopt;
    });
    ASSERT_EQ(recorder != nullptr, c.expected.has_value());
    if (recorder) {
      EXPECT_EQ(recorder->path(), *c.expected);
    }
  }
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
}  // namespace korvane
