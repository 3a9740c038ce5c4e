// What the benchmark harnesses share: stand-ins for the services that must never act for real
// during a measurement (power-off, sound), emulated drive folders of 1 to 4 disks, and readings
// of the process's own resources from /proc.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Alarm.h"
#include "TempDir.h"

namespace korvane::bench {

// Counts power-off requests and never powers anything off.
struct CountingPower : PowerService {
  int requests = 0;
  void shutDownComputer() override { ++requests; }
};

// Counts sounds and plays none.
struct SilentSound : SoundService {
  int played = 0;
  void playAsync(const std::string&) override { ++played; }
};

using ScratchDir = test::TempDir;

// Points the process's home and XDG folders into `home` and, unless a platform is chosen already,
// Qt at the offscreen platform: a run never touches the user's own folders or display.
inline void useScratchHome(const ScratchDir& home) {
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (home.path() / "state").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Fills `folder` with the first `count` devices of the four-disk fixture (copies, so the
// measurement reads ordinary files as the program would).
inline void makeDriveFolder(const std::filesystem::path& fixture,
                            const std::filesystem::path& folder, int count) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const std::string name = std::to_string(i);
    fs::copy(fixture / name, folder / name, fs::copy_options::recursive);
  }
}

// Writes a settings file with the given critical temperature and refresh period; the alarm keeps
// the machine running ("Power ON") whatever the temperature.
inline void writeSettings(const std::filesystem::path& file, int criticalTemperature,
                          int updateMinutes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file);
  out << "[Main]\nUpdateTime=" << updateMinutes << "\nWarnTemp=" << criticalTemperature
      << "\nShowWarn=1\nPlayWarn=1\nWhatToDo=0\nAutoRun=0\n";
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
inline long statusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      std::istringstream value(line.substr(field.size() + 1));
      long kib = -1;
      value >> kib;
      return kib;
    }
  }
  return -1;
}

inline long countEntries(const std::filesystem::path& folder) {
  long n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// Open descriptors, less the one the listing itself holds.
inline long openDescriptors() {
  return countEntries("/proc/self/fd") - 1;
}
inline long threads() {
  return countEntries("/proc/self/task");
}

// Children of every thread of this process that still exist (running or not yet reaped).
inline long childProcesses() {
  long n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    std::string pid;
    while (in >> pid) ++n;
  }
  return n;
}

// Bytes the allocator has handed out and not had back, mapped blocks included.
inline long long heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

}  // namespace korvane::bench
