// A simulated year of temperature history, shared by the history benchmarks: 8 drives sampled
// every minute through `record`, as the program records them (folding included).
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "HistoryStore.h"

namespace korvane::bench {

using history::HistoryStore;
using history::Sample;

inline constexpr std::int64_t kStart = 1709294400;  // 2024-03-01T12:00:00Z
// The simulated "year" in days: 365 unless KORVANE_BENCH_HISTORY_DAYS says less (the test
// command's smoke run).
inline const std::int64_t kYear = [] {
  const char* days = std::getenv("KORVANE_BENCH_HISTORY_DAYS");
  return (days && std::atoi(days) > 0 ? std::atoi(days) : 365) * std::int64_t{86400};
}();

inline std::vector<Sample> eightDrives() {
  std::vector<Sample> samples;
  for (int i = 0; i < 8; ++i)
    samples.push_back({{i < 4 ? "ata" : "nvme", i < 4 ? "ST4000DM004-2CV104" : "Samsung SSD 980",
                        "SERIAL000" + std::to_string(i)},
                       35});
  return samples;
}

// A temperature that wanders the way a disk's does over a day, different per drive.
inline int celsius(std::int64_t t, int drive) {
  const int minuteOfDay = static_cast<int>((t / 60) % 1440);
  const int daily = minuteOfDay < 720 ? minuteOfDay / 72 : (1440 - minuteOfDay) / 72;
  return 30 + drive + daily + static_cast<int>((t / 60 * 7 + drive) % 3);
}

// One year of refreshes, one a minute, through `record` as the program makes them, in a file of
// its own; built once per run and shared by the benchmarks below.
struct YearFile {
  ScratchDir dir;
  std::filesystem::path path = dir.path() / "history.sqlite";
  double seconds = 0;
  std::uintmax_t bytes = 0;

  YearFile() {
    history::StoreOptions options;
    options.syncEveryCommit = false;  // the size does not depend on it; the time would
    HistoryStore store(options);
    store.open(path);
    auto samples = eightDrives();
    const auto begin = std::chrono::steady_clock::now();
    for (std::int64_t t = kStart; t < kStart + kYear; t += 60) {
      for (int d = 0; d < 8; ++d) samples[d].celsius = celsius(t, d);
      if (store.record(t, samples) != history::RecordStatus::recorded)
        throw std::runtime_error(store.lastError());
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    store.close();  // the log is copied into the file and removed
    bytes = std::filesystem::file_size(path);
  }
};

inline const YearFile& yearFile() {
  static const YearFile file;
  return file;
}

}  // namespace korvane::bench
