// The temperature history without a window: what recording adds to one refresh of 8 drives, the
// file's size after a simulated year of 8 drives sampled every minute (folding included), and
// reading a year of 8 drives back as the history window's year range does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "HistorySimulation.h"

namespace korvane {
namespace {

using bench::celsius;
using bench::eightDrives;
using bench::kStart;
using bench::kYear;
using bench::yearFile;
using history::HistoryStore;

// One refresh of 8 drives, with the durability the program uses (the log synced at every
// commit), into a file that already holds a week of samples, so folding runs as it does in use.
void BM_RecordEightDrives(benchmark::State& state) {
  bench::ScratchDir dir;
  HistoryStore store;
  if (!store.open(dir.path() / "history.sqlite")) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  auto samples = eightDrives();
  std::int64_t t = kStart;
  {
    history::StoreOptions fast;
    fast.syncEveryCommit = false;
    HistoryStore filler(fast);
    filler.open(dir.path() / "history.sqlite");
    for (; t < kStart + 7 * 86400 + 3600; t += 60) filler.record(t, samples);
  }
  for (auto _ : state) {
    for (int d = 0; d < 8; ++d) samples[d].celsius = celsius(t, d);
    if (store.record(t, samples) != history::RecordStatus::recorded) {
      state.SkipWithError(store.lastError().c_str());
      break;
    }
    t += 60;
  }
}
BENCHMARK(BM_RecordEightDrives)->Unit(benchmark::kMicrosecond);

// A year of 8 drives sampled every minute: the file's size, and how long writing it took.
void BM_SimulatedYearFileSize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(yearFile().bytes);
  state.counters["file_MiB"] = static_cast<double>(yearFile().bytes) / (1024.0 * 1024.0);
  state.counters["refreshes"] = static_cast<double>(kYear / 60);
  state.counters["write_s"] = yearFile().seconds;
}
BENCHMARK(BM_SimulatedYearFileSize)->Iterations(1)->Unit(benchmark::kMillisecond);

// The year range of the window: every drive's hours over the last year.
void BM_QueryYearHourly(benchmark::State& state) {
  HistoryStore store;
  store.openReadOnly(yearFile().path);
  const auto drives = store.drives();
  std::size_t points = 0;
  for (auto _ : state) {
    points = 0;
    for (const auto& d : drives) points += store.queryHourly(d.id, kStart, kStart + kYear).size();
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_QueryYearHourly)->Unit(benchmark::kMillisecond);

// Everything of the year as kept (hours and the last week's single samples), for all 8 drives.
void BM_QueryYearAsKept(benchmark::State& state) {
  HistoryStore store;
  store.openReadOnly(yearFile().path);
  const auto drives = store.drives();
  std::size_t points = 0;
  for (auto _ : state) {
    points = 0;
    for (const auto& d : drives) points += store.query(d.id, kStart, kStart + kYear).size();
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_QueryYearAsKept)->Unit(benchmark::kMillisecond);

// The day range: a day of single samples of all 8 drives.
void BM_QueryDay(benchmark::State& state) {
  HistoryStore store;
  store.openReadOnly(yearFile().path);
  const auto drives = store.drives();
  std::size_t points = 0;
  for (auto _ : state) {
    points = 0;
    for (const auto& d : drives)
      points += store.query(d.id, kStart + kYear - 86400, kStart + kYear).size();
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_QueryDay)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane
