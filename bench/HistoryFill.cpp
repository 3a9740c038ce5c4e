// Fills a history file with simulated temperatures ending now, for demonstrations and screenshots:
//   korvane-history-fill FILE DAYS MODEL/SERIAL...
// One sample a minute for the last 7 days (or DAYS, if fewer) and one an hour before that, per
// drive, as the program would have recorded them (folding included); the program was "not
// running" for two hours a day ago, so a gap shows. Never run it on a file of real history.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HistorySimulation.h"

int main(int argc, char** argv) {
  using namespace korvane;
  if (argc < 4) {
    std::fprintf(stderr, "usage: korvane-history-fill FILE DAYS MODEL/SERIAL...\n");
    return 2;
  }
  const std::int64_t days = std::atoi(argv[2]);
  std::vector<history::Sample> samples;
  for (int i = 3; i < argc; ++i) {
    const std::string drive = argv[i];
    const auto slash = drive.rfind('/');
    samples.push_back({{"ata", drive.substr(0, slash),
                        slash == std::string::npos ? std::string() : drive.substr(slash + 1)},
                       0});
  }
  history::StoreOptions options;
  options.syncEveryCommit = false;
  history::HistoryStore store(options);
  if (!store.open(argv[1])) {
    std::fprintf(stderr, "korvane-history-fill: %s\n", store.lastError().c_str());
    return 1;
  }
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count() /
                           60 * 60;
  const std::int64_t start = now - days * 86400;
  const std::int64_t minutely = now - std::min<std::int64_t>(days, 7) * 86400;
  for (std::int64_t t = start; t < now; t += t < minutely ? 3600 : 60) {
    if (t >= now - 26 * 3600 && t < now - 24 * 3600) continue;  // not running
    // The daily swing of the simulation, a season (warmest in summer) and weather that changes
    // from day to day.
    const double dayOfYear = static_cast<double>((t / 86400) % 365);
    const int season =
        static_cast<int>(std::lround(4 * std::sin((dayOfYear - 100) / 365 * 6.2832)));
    const int weather = static_cast<int>((t / 86400 * 7919) % 5) - 2;
    for (std::size_t d = 0; d < samples.size(); ++d)
      samples[d].celsius = bench::celsius(t, static_cast<int>(d) * 4) + season + weather;
    if (store.record(t, samples) != history::RecordStatus::recorded) {
      std::fprintf(stderr, "korvane-history-fill: %s\n", store.lastError().c_str());
      return 1;
    }
  }
  return 0;
}
