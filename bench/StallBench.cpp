// How long the window's event loop can be held up by a refresh of slow drives: 4 emulated ATA
// disks and 20 emulated NVMe drives, each command of each taking `--delay-ms` (100 by default),
// refreshed `--refreshes` times (3). A zero-interval timer runs at every turn of the event loop;
// the longest gap between two of its runs while a refresh is under way is the longest stall. Run
// once with the reading on a thread of its own (as the program runs it) and once in the refresh's
// own call (as before the reading had a thread), the window otherwise as main builds it:
//   korvane_bench_stall [--delay-ms N] [--refreshes N]
// Power-off and sound are stand-ins; the offscreen platform and a scratch home are used.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "EmulatedDriver.h"
#include "EmulatedNvmeDriver.h"
#include "MainWindow.h"
#include "ThreadRunner.h"
#include "TrayIcon.h"
#include "VolumeSystem.h"

namespace {

using namespace korvane;
namespace fs = std::filesystem;

const fs::path kFixtures = KORVANE_FIXTURE_DRIVES;
constexpr int kAtaDisks = 4;
constexpr int kNvmeDrives = 20;

// The 24 drives, each answering every command after `delayMs`.
void makeSlowDrives(const fs::path& folder, int delayMs) {
  bench::makeDriveFolder(kFixtures / "four-disks", folder, kAtaDisks);
  for (int n = 0; n < kNvmeDrives; ++n)
    fs::copy(kFixtures / "nvme-and-ata" / "nvme0", folder / ("nvme" + std::to_string(n)),
             fs::copy_options::recursive);
  for (const auto& entry : fs::directory_iterator(folder))
    std::ofstream(entry.path() / "delay-ms") << delayMs << '\n';
}

struct Figures {
  double longestStallMs = 0;
  double refreshMs = 0;  // from the refresh's start to its result on show, the slowest
  int pages = 0;
};

Figures measure(bool threaded, const fs::path& drives, int refreshes) {
  bench::ScratchDir scratch;
  smart::EmulatedDriver driver(drives);
  smart::EmulatedNvmeDriver nvme(drives);
  const auto volumes = volumes::makeLinuxVolumeSystem();
  platform::QtTrayIcon tray;
  bench::CountingPower power;
  bench::SilentSound sound;
  ThreadRunner runner;
  const auto settings = scratch.path() / "Korvane.conf";
  bench::writeSettings(settings, 60, 120);
  Services s;
  s.driver = &driver;
  s.nvmeDriver = &nvme;
  s.volumes = volumes.get();
  s.power = &power;
  s.sound = &sound;
  s.tray = &tray;
  s.readingRunner = threaded ? &runner : nullptr;
  s.settingsPath = QString::fromStdString(settings.string());
  s.autostartDir = QString::fromStdString((scratch.path() / "autostart").string());
  s.executablePath = QStringLiteral("/nonexistent/korvane");
  s.soundFile = QStringLiteral("/nonexistent/Warning.wav");
  s.showMessage = [](const QString&) {};
  s.askReportPath = [] { return QString(); };
  s.openUrl = [](const QUrl&) {};

  Figures figures;
  QElapsedTimer clock;
  clock.start();
  qint64 lastTurn = 0;
  bool watching = false;
  QTimer turns;
  turns.setInterval(0);
  QObject::connect(&turns, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (watching) figures.longestStallMs = std::max(figures.longestStallMs, (now - lastTurn) / 1e6);
    lastTurn = now;
  });

  // Built before the timer runs: the start-up refresh is not measured.
  MainWindow window(std::move(s));
  window.refreshTimer()->stop();
  window.show();
  while (window.refreshing()) QApplication::processEvents(QEventLoop::AllEvents, 10);
  QApplication::processEvents();

  turns.start();
  for (int n = 0; n < refreshes; ++n) {
    bool finished = false;
    const auto connection =
        QObject::connect(&window, &MainWindow::refreshFinished, [&finished] { finished = true; });
    QApplication::processEvents();
    lastTurn = clock.nsecsElapsed();
    watching = true;
    const qint64 start = lastTurn;
    // Started from the event loop, as the refresh timer starts it.
    QTimer::singleShot(0, &window, [&window] { window.refresh(); });
    while (!finished) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures.refreshMs = std::max(figures.refreshMs, (clock.nsecsElapsed() - start) / 1e6);
    QApplication::processEvents();  // the turn after the result is part of the refresh
    watching = false;
    QObject::disconnect(connection);
  }
  turns.stop();
  figures.pages = window.pages()->count() - window.firstDrivePage();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int delayMs = 100;
  int refreshes = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--delay-ms") == 0) delayMs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--refreshes") == 0) refreshes = std::atoi(argv[i + 1]);
  }
  bench::ScratchDir home;
  bench::useScratchHome(home);
  makeSlowDrives(home.path() / "drives", delayMs);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  for (const bool threaded : {true, false}) {
    const Figures f = measure(threaded, home.path() / "drives", refreshes);
    std::printf(
        "reading=%s drives=%d delay_ms=%d refreshes=%d longest_stall_ms=%.1f "
        "slowest_refresh_ms=%.0f\n",
        threaded ? "thread" : "inline", f.pages, delayMs, refreshes, f.longestStallMs, f.refreshMs);
    std::fflush(stdout);
  }
  return 0;
}
