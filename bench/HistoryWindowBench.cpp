// Opening the temperature history window on a year of 8 drives, as the main window makes it on
// first use: building it, reading the store, and its first painting, for each range.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "HistorySimulation.h"
#include "HistoryWindow.h"
#include "TemperatureChart.h"

namespace korvane {
namespace {

void BM_OpenHistoryWindow(benchmark::State& state) {
  const auto range = static_cast<HistoryRange>(state.range(0));
  history::HistoryStore store;
  if (!store.open(bench::yearFile().path)) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  const std::int64_t now = bench::kStart + bench::kYear;
  std::size_t points = 0;
  for (auto _ : state) {
    HistoryWindow window(store, [now] { return now; });
    window.setLimitOf([](const auto&) { return TemperatureLimit{55, LimitSource::Options}; });
    window.setRefreshPeriod(60);
    window.setRange(range);
    window.show();
    benchmark::DoNotOptimize(window.grab());  // the first painting
    points = 0;
    for (const auto& s : window.chart()->series()) points += s.points.size();
  }
  state.counters["drives"] = static_cast<double>(store.drives().size());
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_OpenHistoryWindow)
    ->ArgName("range")
    ->DenseRange(0, 4)  // hour, day, week, month, year
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  // Never the user's own folders or display: a scratch home and the offscreen platform.
  korvane::bench::ScratchDir home;
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (home.path() / "state").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
