// The desktop program put together as main puts it together (real tray icon, volume list and
// settings file), reading four emulated disks through a driver that fails at random: no answer,
// short answers, error statuses, garbage sectors, a handle that cannot be opened, devices that
// leave the driver's device list and come back. It refreshes many times and, at every refresh,
// checks that a disk whose attribute read failed shows no temperature but, marked with its time,
// one its own reads gave at an earlier refresh: in the drive table, the tray text, the tooltip and
// the alarm (never another disk's). Any breach ends the run at once with status 3. After warm-up it
// also checks that no object, widget, descriptor, thread or child process is left behind (status 4
// when one is), and prints the resident memory and heap at checkpoints:
//   korvane-fault-soak [--refreshes N] [--warm-up N] [--seed S] [--fault-percent P]
// Power-off and sound are counting stand-ins: nothing is powered off or played.
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "DesktopSetup.h"
#include "DrivesUtils.h"
#include "EmulatedDriver.h"
#include "FaultyDriver.h"
#include "Format.h"
#include "MainWindow.h"
#include "TrayIcon.h"

namespace {

using namespace korvane;

// The real tray icon, with the balloons it is asked for counted and their texts kept.
class WatchedTray : public platform::TrayPresence {
 public:
  void setBackground(const QIcon& icon) override { tray_.setBackground(icon); }
  void setText(const QString& text) override { tray_.setText(text), text_ = text; }
  void setTextColor(const QColor& color) override { tray_.setTextColor(color); }
  void setFailingMark(bool failing) override { tray_.setFailingMark(failing); }
  void setToolTip(const QString& text) override { tray_.setToolTip(text), toolTip_ = text; }
  void setContextMenu(QMenu* menu) override { tray_.setContextMenu(menu); }
  void setVisible(bool visible) override { tray_.setVisible(visible); }
  bool isVisible() const override { return tray_.isVisible(); }
  bool isSystemTrayAvailable() const override { return tray_.isSystemTrayAvailable(); }
  void showBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                   int ms) override {
    tray_.showBalloon(title, text, icon, ms);
    balloons_.push_back(text);
  }
  const QString& text() const { return text_; }
  const QString& toolTip() const { return toolTip_; }
  QString shownToolTip() const { return tray_.toolTip(); }
  std::vector<std::string>& balloons() { return balloons_; }

 private:
  platform::QtTrayIcon tray_;
  QString text_, toolTip_;
  std::vector<std::string> balloons_;
};

struct Figures {
  long rssKiB, fds, threads, children;
  long long heap, widgets, objects;
};

Figures measure(MainWindow& window) {
  return {bench::statusKiB("VmRSS"),
          bench::openDescriptors(),
          bench::threads(),
          bench::childProcesses(),
          bench::heapInUse(),
          static_cast<long long>(QApplication::allWidgets().size()),
          static_cast<long long>(window.findChildren<QObject*>().size())};
}

void print(const char* phase, int refreshes, const Figures& f, long faults) {
  std::printf(
      "phase=%s refreshes=%d rss_kib=%ld heap_bytes=%lld fds=%ld threads=%ld children=%ld "
      "widgets=%lld objects=%lld faults=%ld\n",
      phase, refreshes, f.rssKiB, f.heap, f.fds, f.threads, f.children, f.widgets, f.objects,
      faults);
  std::fflush(stdout);
}

[[noreturn]] void breach(int refresh, const std::string& what) {
  std::fprintf(stderr, "korvane-fault-soak: refresh %d: %s\n", refresh, what.c_str());
  std::exit(3);
}

// What each device number has read at the refreshes so far.
using Readings = std::map<int, std::set<int>>;

// The invariant of one refresh: every slot shows what its disk's reads of this refresh gave; a
// disk whose attribute read failed shows 0 or, marked with its time, a temperature its own reads
// gave earlier, and so does a disk the scan could not read at all.
void check(int refresh, MainWindow& window, WatchedTray& tray, const bench::FaultyDriver& driver,
           int criticalTemperature, std::size_t balloonsBefore, Readings& readings) {
  const ScanResult& scan = window.lastScan();
  const DriveTable& table = window.drives();
  const auto shownBefore = [&](int device, const DriveSlot& shown) {
    if (shown.readAt.empty()) return shown.temperature == 0;
    return readings[device].contains(shown.temperature);
  };
  std::map<std::string, int> numbers;  // device number by kernel name
  for (const DeviceRecord& d : scan.devices) numbers[d.name] = d.device;
  std::vector<int> expected;  // per slot 1.., in device order
  int hottest = 0;
  for (const DeviceRecord& d : scan.devices) {
    if (!d.smartEnabled) continue;
    const std::size_t k = expected.size();
    if (k >= table.slot.size()) break;  // said below as a count that does not match
    int t = 0;
    if (d.attributes && d.attributes->temperature) t = *d.attributes->temperature;
    if (driver.failedReads().contains(d.device) && d.attributes)
      breach(refresh, "a failed read has attributes");
    if (!d.attributes) {  // its read failed, or the scan stopped before it
      if (!shownBefore(d.device, table.slot[k]))
        breach(refresh, format("slot %d shows %d C, not its disk's",
                               {int(k + 1), table.slot[k].temperature}));
      t = table.slot[k].temperature;
    }
    expected.push_back(t);
    hottest = std::max(hottest, t);
  }
  if (table.driveCount() != static_cast<int>(expected.size()))
    breach(refresh, format("%d slots for %d disks", {table.driveCount(), int(expected.size())}));
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const int shown = table.slot[k].temperature;
    if (shown != expected[k])
      breach(refresh,
             format("slot %d shows %d C, its disk read %d C", {int(k + 1), shown, expected[k]}));
  }
  for (const DriveSlot& unread : table.unread) {
    const auto number = numbers.find(unread.device);
    if (number == numbers.end() || !shownBefore(number->second, unread))
      breach(refresh, format("a disk not read shows %d C", {unread.temperature}));
    hottest = std::max(hottest, unread.temperature);
  }
  for (const DeviceRecord& d : scan.devices)
    if (d.attributes && d.attributes->temperature)
      readings[d.device].insert(*d.attributes->temperature);
  if (window.lastSummary().maxTemperature != hottest)
    breach(refresh, format("the summary's hottest is %d C, the disks' %d C",
                           {window.lastSummary().maxTemperature, hottest}));
  if (tray.text() != QString::number(hottest))
    breach(refresh, "the tray shows " + tray.text().toStdString());
  // The tooltip: one line per slot, then one per disk not read, then one "asleep" line per disk
  // left asleep.
  int asleep = 0;
  for (const DeviceRecord& d : scan.devices) asleep += d.asleep ? 1 : 0;
  if (table.asleep.size() != static_cast<std::size_t>(asleep))
    breach(refresh, format("%d disks asleep, %d in the table", {asleep, int(table.asleep.size())}));
  const int unread = static_cast<int>(table.unread.size());
  const int lineCount = static_cast<int>(expected.size()) + unread + asleep;
  const QStringList lines = lineCount == 0 ? QStringList() : tray.toolTip().split(u'\r');
  if (lines.size() != lineCount)
    breach(refresh, "the tooltip has " + std::to_string(lines.size()) + " lines");
  // (after ", asleep" comes the verdict on the disk's last awake reading, when it had one)
  for (int k = 0; k < asleep; ++k)
    if (!lines[lineCount - asleep + k].contains(QStringLiteral(", asleep")))
      breach(refresh, "tooltip line " + lines[lineCount - asleep + k].toStdString());
  for (int k = 0; k < unread; ++k)
    if (!lines[static_cast<int>(expected.size()) + k].contains(QStringLiteral(", not read (")))
      breach(refresh, "tooltip line " + lines[static_cast<int>(expected.size()) + k].toStdString());
  // Every disk here is judged by the critical temperature; one above it says so.
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const QString& line = lines[static_cast<int>(k)];
    if (!table.slot[k].readFailure.empty()) {
      if (!line.contains(QStringLiteral(", not read (")))
        breach(refresh, "tooltip line " + line.toStdString());
      continue;
    }
    QString ending = QStringLiteral(", %1C").arg(expected[k]);
    if (expected[k] > criticalTemperature)
      ending += QStringLiteral(", over its limit of %1C").arg(criticalTemperature);
    // A disk whose garbled attributes make a warning or failing verdict says so last.
    const DriveSlot& slot = table.slot[k];
    if (slot.verdict == Verdict::Warning || slot.verdict == Verdict::Failing)
      ending += QStringLiteral(", %1: %2")
                    .arg(QString::fromUtf8(verdictName(slot.verdict).data()),
                         QString::fromStdString(slot.healthReason));
    if (!line.endsWith(ending)) breach(refresh, "tooltip line " + line.toStdString());
  }
  if (tray.shownToolTip() !=
      platform::plainTextToolTip(QString(tray.toolTip()).replace(u'\r', u'\n')))
    breach(refresh, "the tray icon's tooltip is not the summary's");
  // The alarm: raised exactly when a disk is past the critical temperature, with the hottest
  // such disk's temperature.
  const bool due = hottest > criticalTemperature;
  const std::size_t raised = tray.balloons().size() - balloonsBefore;
  if (raised != (due ? 1u : 0u)) breach(refresh, "alarm raised " + std::to_string(raised));
  if (due && !tray.balloons().back().starts_with(format(kAlarmTextPattern, {hottest}) + "\n"))
    breach(refresh, "alarm text " + tray.balloons().back());
}

}  // namespace

int main(int argc, char** argv) {
  int refreshes = 10000;
  int warmUp = 1000;
  unsigned seed = 20240611;
  int faultPercent = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--refreshes") == 0) refreshes = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--warm-up") == 0) warmUp = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--fault-percent") == 0) faultPercent = std::atoi(argv[i + 1]);
  }
  warmUp = std::min(warmUp, refreshes);
  // A critical temperature the four disks' real readings cross (the hottest reads 52 C), so the
  // alarm's side is checked too.
  const int criticalTemperature = 45;

  // Never the user's own folders or display.
  bench::ScratchDir home;
  bench::useScratchHome(home);
  bench::writeSettings(home.path() / "config" / "Quibrant" / "Korvane.conf", criticalTemperature,
                       120);

  const char* folder = std::getenv("KORVANE_DRIVES");
  if (!folder || !*folder) {
    std::fprintf(stderr, "korvane-fault-soak: set KORVANE_DRIVES to a folder of emulated drives\n");
    return 2;
  }
  smart::EmulatedDriver emulated(folder);
  bench::FaultyDriver driver(emulated, seed, faultPercent);
  const auto volumeSystem = volumes::makeLinuxVolumeSystem();

  QApplication app(argc, argv);
  setUpApplication();

  WatchedTray tray;
  bench::CountingPower power;
  bench::SilentSound sound;
  Services services = desktopServices(driver, *volumeSystem, power, sound, tray,
                                      std::filesystem::read_symlink("/proc/self/exe"));
  long messages = 0;
  services.openUrl = [](const QUrl&) {};
  services.showMessage = [&messages](const QString&) { ++messages; };
  services.askReportPath = [] { return QString(); };

  MainWindow window(services);
  window.refreshTimer()->stop();  // the loop below refreshes
  window.show();
  QApplication::processEvents();
  print("start", window.refreshCount(), measure(window), driver.faults());
  const long messagesAtStart = messages;

  Figures warm{};
  Readings readings;  // the start-up refresh's too: the window remembers them
  for (const DeviceRecord& d : window.lastScan().devices)
    if (d.attributes && d.attributes->temperature)
      readings[d.device].insert(*d.attributes->temperature);
  for (int n = 1; n <= refreshes; ++n) {
    const std::size_t balloons = tray.balloons().size();
    window.refresh();
    check(n, window, tray, driver, criticalTemperature, balloons, readings);
    if (tray.balloons().size() > 64) tray.balloons().clear();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    // Figures are taken after one refresh without faults, so that every checkpoint shows the
    // same four pages.
    auto clean = [&] {
      driver.setFaultPercent(0);
      const std::size_t before = tray.balloons().size();
      window.refresh();
      check(n, window, tray, driver, criticalTemperature, before, readings);
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
      driver.setFaultPercent(faultPercent);
      return measure(window);
    };
    if (n == warmUp) {
      warm = clean();
      print("warm", n, warm, driver.faults());
    } else if (n % 2500 == 0 || n == refreshes) {
      const Figures now = clean();
      print(n == refreshes ? "end" : "refreshed", n, now, driver.faults());
      if (n > warmUp &&
          (now.fds != warm.fds || now.threads > warm.threads || now.children != warm.children ||
           now.widgets != warm.widgets || now.objects != warm.objects)) {
        std::fprintf(stderr, "korvane-fault-soak: something was left behind after %d refreshes\n",
                     n);
        return 4;
      }
    }
  }
  std::printf("messages=%ld power_requests=%d sounds=%d open_handles=%d\n",
              messages - messagesAtStart, power.requests, sound.played, emulated.openHandles());
  return power.requests == 0 && emulated.openHandles() == 0 ? 0 : 1;
}
