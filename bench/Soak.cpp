// The desktop program put together as main puts it together (real tray icon, sound, volume list
// and settings file, the emulated driver), then refreshed many times by its own refresh timer
// set to fire at once. After start-up, after 10, 100 and 500 refreshes and after all of them it
// prints its resident memory, heap in use, descriptors, threads, child processes, widgets and
// objects, and the commands each emulated device received in the last refresh:
//   korvane-soak [--refreshes N] [--warn-temp T] [--settle-ms MS]
// Power-off is a counting stand-in: the machine is never powered off, whatever the options say.
#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "CanberraSound.h"
#include "DesktopSetup.h"
#include "DrivesUtils.h"
#include "EmulatedDriver.h"
#include "HistoryRecorder.h"
#include "MainWindow.h"
#include "TrayIcon.h"

namespace {

using namespace korvane;

// The commands that reached each device in the last refresh, "0:4,1:1" (device:commands): a
// disk in standby gets one, the power question.
std::string deviceCommands(const smart::EmulatedDriver& driver) {
  int counts[smart::kMaxDevices] = {};
  for (const smart::EmulatedCall& call : driver.calls())
    if (call.reachedDevice && call.request.bDriveNumber < smart::kMaxDevices)
      ++counts[call.request.bDriveNumber];
  std::string text;
  for (int d = 0; d < smart::kMaxDevices; ++d) {
    if (counts[d] == 0) continue;
    if (!text.empty()) text += ',';
    text += std::to_string(d) + ':' + std::to_string(counts[d]);
  }
  return text.empty() ? "none" : text;
}

void report(const char* phase, MainWindow& window, const bench::CountingPower& power,
            const smart::EmulatedDriver& driver) {
  std::printf(
      "phase=%s refreshes=%d rss_kib=%ld heap_bytes=%lld fds=%ld threads=%ld children=%ld "
      "widgets=%lld objects=%lld power_requests=%d device_commands=%s\n",
      phase, window.refreshCount(), bench::statusKiB("VmRSS"), bench::heapInUse(),
      bench::openDescriptors(), bench::threads(), bench::childProcesses(),
      static_cast<long long>(QApplication::allWidgets().size()),
      static_cast<long long>(window.findChildren<QObject*>().size()), power.requests,
      deviceCommands(driver).c_str());
  std::fflush(stdout);
}

// Runs the event loop for `ms` milliseconds.
void wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  int refreshes = 1000;
  int criticalTemperature = 60;
  int settleMs = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--refreshes") == 0) refreshes = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--warn-temp") == 0) criticalTemperature = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--settle-ms") == 0) settleMs = std::atoi(argv[i + 1]);
  }

  // Never the user's own folders or display.
  bench::ScratchDir home;
  bench::useScratchHome(home);
  bench::writeSettings(home.path() / "config" / "Quibrant" / "Korvane.conf", criticalTemperature,
                       1);

  const char* folder = std::getenv("KORVANE_DRIVES");
  if (!folder || !*folder) {
    std::fprintf(stderr, "korvane-soak: set KORVANE_DRIVES to a folder of emulated drives\n");
    return 2;
  }
  smart::EmulatedDriver driver(folder);
  const auto volumeSystem = volumes::makeLinuxVolumeSystem();

  QApplication app(argc, argv);
  setUpApplication();

  platform::QtTrayIcon tray;
  bench::CountingPower power;
  platform::CanberraSound sound;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");

  const auto recorder = desktopHistory(processEnvironment());
  Services services = desktopServices(driver, *volumeSystem, power, sound, tray, exe);
  services.history = recorder.get();
  services.openUrl = [](const QUrl&) {};
  services.showMessage = [](const QString& text) {
    std::fprintf(stderr, "korvane-soak: message: %s\n", qPrintable(text));
  };
  services.askReportPath = [] { return QString(); };

  MainWindow window(services);
  window.show();
  wait(settleMs);
  report("start", window, power, driver);

  // The first refreshes fill the caches a refresh uses (glyphs, icons, the allocator's free
  // lists); growth after them would be a leak. Figures after 10, 100 and 500 refreshes show
  // where that stops.
  int done = 0;
  for (const int checkpoint : {10, 100, 500, refreshes}) {
    if (checkpoint > refreshes || checkpoint <= done) continue;
    const int target = window.refreshCount() + (checkpoint - done);
    const auto stop = QObject::connect(window.refreshTimer(), &QTimer::timeout, &window, [&] {
      if (window.refreshCount() >= target) window.refreshTimer()->stop();
    });
    window.refreshTimer()->setInterval(0);
    window.refreshTimer()->start();
    while (window.refreshTimer()->isActive())
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(stop);
    done = checkpoint;
    wait(settleMs);
    report(checkpoint == refreshes ? "end" : "refreshed", window, power, driver);
  }
  return power.requests == 0 ? 0 : 1;
}
