// One full refresh of the main window on the offscreen platform, with 1 to 4 emulated disks and
// with 4 to 32 drives (three ATA disks to one NVMe drive): the volume list, page teardown and
// rebuild, decoding, labels, attribute lists, the tray summary, one repaint of the tray icon, and
// the window's repaint that follows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "Artwork.h"
#include "BenchSupport.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "MainWindow.h"
#include "RefreshReading.h"
#include "TrayIcon.h"
#include "VolumeSystem.h"

namespace korvane {
namespace {

const std::filesystem::path kFourDisks =
    std::filesystem::path(KORVANE_FIXTURE_DRIVES) / "four-disks";
const std::filesystem::path kThirtyTwoDrives =
    std::filesystem::path(KORVANE_FIXTURE_DRIVES) / "thirty-two-drives";

void settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

// The window as main builds it, with a real tray icon and volume list, the emulated driver, and
// stand-ins for power-off and sound.
struct Window {
  bench::ScratchDir scratch;
  smart::EmulatedDriver driver;
  smart::EmulatedNvmeDriver nvme;
  std::unique_ptr<volumes::VolumeSystem> volumes = volumes::makeLinuxVolumeSystem();
  platform::QtTrayIcon tray;
  bench::CountingPower power;
  bench::SilentSound sound;
  std::unique_ptr<MainWindow> window;

  // `drives` disks of the four-disk fixture, or, with `nvmeDrives`, that many ATA disks and NVMe
  // drives of the 32-drive one.
  Window(int drives, int criticalTemperature, int nvmeDrives = 0)
      : driver(scratch.path() / "drives"), nvme(scratch.path() / "drives") {
    if (nvmeDrives == 0) {
      bench::makeDriveFolder(kFourDisks, scratch.path() / "drives", drives);
    } else {
      bench::makeDriveFolder(kThirtyTwoDrives, scratch.path() / "drives", drives);
      for (int k = 0; k < nvmeDrives; ++k)
        std::filesystem::copy(kThirtyTwoDrives / ("nvme" + std::to_string(k)),
                              scratch.path() / "drives" / ("nvme" + std::to_string(k)),
                              std::filesystem::copy_options::recursive);
    }
    const auto settings = scratch.path() / "config" / "Quibrant" / "Korvane.conf";
    bench::writeSettings(settings, criticalTemperature, 1);
    Services s;
    s.driver = &driver;
    if (nvmeDrives > 0) s.nvmeDriver = &nvme;
    s.volumes = volumes.get();
    s.power = &power;
    s.sound = &sound;
    s.tray = &tray;
    s.settingsPath = QString::fromStdString(settings.string());
    s.autostartDir = QString::fromStdString((scratch.path() / "config" / "autostart").string());
    s.executablePath = QStringLiteral("/nonexistent/korvane");
    s.soundFile = QStringLiteral("/nonexistent/Warning.wav");
    s.showMessage = [](const QString&) {};
    s.askReportPath = [] { return QString(); };
    s.openUrl = [](const QUrl&) {};
    window = std::make_unique<MainWindow>(std::move(s));
    window->refreshTimer()->stop();  // only the benchmark refreshes
    window->show();
    // The user looks at the last drive's page, the one with the most to paint.
    window->pages()->setCurrentIndex(window->pages()->count() - 1);
    settle();
  }
};

void runRefreshes(benchmark::State& state, Window& w, bool repaintIcon) {
  const QIcon background = art::icon(decode::Picture::TrayBackground);
  for (auto _ : state) {
    // Setting the background again makes the tray paint its picture once, as it does when a
    // temperature changed; the refresh itself then finds the picture up to date.
    if (repaintIcon) w.tray.setBackground(background);
    w.window->refresh();
    settle();
  }
  if (w.power.requests != 0) state.SkipWithError("a power-off was requested");
  state.counters["drives"] =
      static_cast<double>(w.window->drives().driveCount() + w.window->drives().nvme.size());
  state.counters["alarms"] = w.sound.played;
}

// Critical temperature 60: no alarm.
void BM_Refresh(benchmark::State& state) {
  Window w(static_cast<int>(state.range(0)), 60);
  runRefreshes(state, w, true);
}
BENCHMARK(BM_Refresh)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

// The steady state between changes: the tray picture is already right.
void BM_RefreshSameIcon(benchmark::State& state) {
  Window w(static_cast<int>(state.range(0)), 60);
  runRefreshes(state, w, false);
}
BENCHMARK(BM_RefreshSameIcon)->Arg(4)->Unit(benchmark::kMillisecond);

// A big machine: 4 to 32 drives, three ATA disks to one NVMe drive (24 and 8 at 32), with the last
// drive's page on show. Critical temperature 60: no alarm.
void BM_RefreshManyDrives(benchmark::State& state) {
  const int drives = static_cast<int>(state.range(0));
  Window w(drives - drives / 4, 60, drives / 4);
  runRefreshes(state, w, true);
}
BENCHMARK(BM_RefreshManyDrives)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

// The reading part of the same refreshes alone (the volume list and the emulated drives' files),
// which the program does on its reading thread: a refresh's time less this one is the window's.
void BM_ReadManyDrives(benchmark::State& state) {
  const int drives = static_cast<int>(state.range(0));
  Window w(drives - drives / 4, 60, drives / 4);
  const RefreshSources sources{&w.driver, &w.nvme, w.volumes.get(), {}};
  for (auto _ : state) benchmark::DoNotOptimize(readForRefresh(sources, w.window->drives(), {}));
}
BENCHMARK(BM_ReadManyDrives)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

// Critical temperature 45 with a disk at 52: every refresh raises the alarm (balloon on the real
// tray icon, the sound counted only, the machine kept running).
void BM_RefreshWithAlarm(benchmark::State& state) {
  Window w(static_cast<int>(state.range(0)), 45);
  runRefreshes(state, w, true);
}
BENCHMARK(BM_RefreshWithAlarm)->Arg(4)->Unit(benchmark::kMillisecond);

// Painting the tray picture alone (five sizes).
void BM_PaintTrayIcon(benchmark::State& state) {
  const QIcon background = art::icon(decode::Picture::TrayBackground);
  for (auto _ : state)
    benchmark::DoNotOptimize(platform::paintTrayIcon(background, QStringLiteral("52"), Qt::red));
}
BENCHMARK(BM_PaintTrayIcon)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  // Never the user's own folders or display: a scratch home and the offscreen platform.
  korvane::bench::ScratchDir home;
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
