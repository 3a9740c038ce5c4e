// The temperature history without a window: what recording adds to one refresh of 8 drives (the
// samples taken from the scan and handed to the recorder's writer thread), the commit the writer
// then makes, the file's size after a simulated year of 8 drives sampled every minute (folding
// included), and reading a year of 8 drives back as the history window's year range does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "HistoryRecorder.h"
#include "HistorySamples.h"
#include "HistorySimulation.h"

namespace korvane {
namespace {

using bench::celsius;
using bench::eightDrives;
using bench::kStart;
using bench::kYear;
using bench::yearFile;
using history::HistoryStore;

// A file that already holds a week and an hour of samples of 8 drives, so folding runs as it does
// in use; answers the time of the next refresh.
std::int64_t fillWeek(const std::filesystem::path& path) {
  history::StoreOptions fast;
  fast.syncEveryCommit = false;
  HistoryStore filler(fast);
  filler.open(path);
  const auto samples = eightDrives();
  std::int64_t t = kStart;
  for (; t < kStart + 7 * 86400 + 3600; t += 60) filler.record(t, samples);
  return t;
}

// A scan's result for 8 disks with temperatures, as the window's refresh has it.
ScanResult eightDriveScan() {
  ScanResult scan;
  const auto samples = eightDrives();
  for (int d = 0; d < 8; ++d) {
    DeviceRecord& device = scan.devices.emplace_back();
    device.device = d;
    device.smartEnabled = true;
    device.identify = decode::IdentifyData{};
    device.identify->model =
        samples[d].drive.model + std::string(40 - samples[d].drive.model.size(), ' ');
    device.identify->serial = "        " + samples[d].drive.serial;
    device.attributes = decode::AttributeTable{};
    device.attributes->temperature = 35 + d;
  }
  return scan;
}

// What recording adds to one refresh of 8 drives: the samples taken from the scan and handed to
// the recorder. The writer commits them meanwhile on its own thread (the log synced at every
// commit, as in use); the time waited for that is left out of the measure and reported as
// commit_ms, so each refresh finds an idle writer, as the next tick does.
void BM_RefreshHandsOverEightDrives(benchmark::State& state) {
  bench::ScratchDir dir;
  const auto path = dir.path() / "history.sqlite";
  std::int64_t t = fillWeek(path);
  history::HistoryRecorder recorder(path);
  ScanResult scan = eightDriveScan();
  double committing = 0;
  for (auto _ : state) {
    for (int d = 0; d < 8; ++d) scan.devices[d].attributes->temperature = celsius(t, d);
    const auto begin = std::chrono::steady_clock::now();
    recorder.enqueue(t, historySamples(scan));
    const auto handed = std::chrono::steady_clock::now();
    recorder.flush();
    committing += std::chrono::duration<double>(std::chrono::steady_clock::now() - handed).count();
    state.SetIterationTime(std::chrono::duration<double>(handed - begin).count());
    t += 60;
  }
  if (recorder.failing()) state.SkipWithError(recorder.lastError().c_str());
  state.counters["commit_ms"] = committing * 1000 / static_cast<double>(state.iterations());
}
// A fixed count: each iteration also waits for its commit (milliseconds), which is not measured.
BENCHMARK(BM_RefreshHandsOverEightDrives)
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond);

// The writer's part: one refresh of 8 drives committed, with the durability the program uses (the
// log synced at every commit), into a file that already holds a week of samples.
void BM_RecordEightDrives(benchmark::State& state) {
  bench::ScratchDir dir;
  std::int64_t t = fillWeek(dir.path() / "history.sqlite");
  HistoryStore store;
  if (!store.open(dir.path() / "history.sqlite")) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  auto samples = eightDrives();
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
