// The desktop program's entry: builds the platform services and hands them to the main window.
// The `korvane` command starts it for a window; started directly with a command-line mode it
// answers that mode as the command does.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CanberraSound.h"
#include "CommandLine.h"
#include "ControlText.h"
#include "DesktopNotifications.h"
#include "DesktopSetup.h"
#include "DrivesUtils.h"
#include "HelperRights.h"
#include "HistoryRecorder.h"
#include "Launch.h"
#include "LinuxDriver.h"
#include "LogindPower.h"
#include "MainWindow.h"
#include "PrometheusExport.h"
#include "SelfTestControl.h"
#include "SingleInstance.h"
#include "ThreadRunner.h"
#include "TrayIcon.h"

namespace {

using namespace korvane;

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

// Qt's own arguments (-platform, -style, -session, ...) have been taken by QApplication and
// Korvane's answered before it: anything left is unknown. Its exit status, or nothing.
std::optional<int> refuseLeftArguments() {
  QStringList left = QApplication::arguments().mid(1);
  left.removeAll(
      QString::fromUtf8(cli::kTrayOption.data(), static_cast<qsizetype>(cli::kTrayOption.size())));
  if (left.isEmpty()) return std::nullopt;
  std::cerr << "korvane: unknown or incomplete arguments: "
            << escapeControlCharacters(left.join(QLatin1Char(' ')).toStdString()) << '\n'
            << cli::usageText();
  return 2;
}

// The dialogs and links the window asks for through its services.
void addDialogs(Services& services, MainWindow*& reportParent) {
  services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  // Plain text: a message may name a drive by its model, as the drive reports it.
  services.showMessage = [](const QString& text) {
    QMessageBox box(QMessageBox::Information, QApplication::applicationName(), text,
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };
  services.askReportPath = [&reportParent] {
    QFileDialog dialog(reportParent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QStringLiteral("DrivesRPT"));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front()
               : QString();
  };
}

// The session is ending (log-off, shutdown, a signal to end): save and go, never refuse.
void endWithTheSession(QApplication& app, MainWindow& window) {
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager&) { window.exitProgram(); });
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char byte;
    [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
    window.exitProgram();
  });
  struct sigaction action {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // KORVANE_DRIVES points the program at a folder of emulated drives instead of the machine's.
  const char* emulated = std::getenv("KORVANE_DRIVES");
  const auto driver = cli::makeDriver(emulated);
  const auto nvme = cli::makeNvmeDriver(emulated);
  const auto volumeSystem = volumes::makeLinuxVolumeSystem();

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const auto status = cli::runCommandLine(arguments, *driver, nvme.get(), volumeSystem.get(),
                                              std::cout, std::cerr))
    return *status;

  QApplication app(argc, argv);
  if (const auto status = refuseLeftArguments()) return *status;
  setUpApplication();

  // One desktop Korvane per session: a second start brings the running window forward.
  platform::SingleInstance instance(platform::defaultRuntimeDir());
  if (instance.claim() == platform::SingleInstance::Claim::Forwarded) return 0;

  platform::QtTrayIcon tray;
  platform::LogindPower power([] { return QDBusConnection::systemBus(); },
                              platform::showExitErrorBox);
  platform::CanberraSound sound;
  // The session bus is connected when the first notice is sent.
  platform::DesktopNotifications notifications([] { return QDBusConnection::sessionBus(); }, &tray);
  const std::filesystem::path exe = cli::runningExecutable();

  // Made before the window and ended after it: what the last refreshes queued is written first.
  const auto recorder = desktopHistory(processEnvironment());

  // Each refresh reads on a thread of its own; made before the window and ended after it, so that
  // a reading under way (its budget ended by the window's exit) is waited for before the drivers
  // it uses go.
  ThreadRunner readingRunner;

  Services services = desktopServices(*driver, *volumeSystem, power, sound, tray, exe);
  services.nvmeDriver = nvme.get();
  services.history = recorder.get();
  services.readingRunner = &readingRunner;
  services.notifications = &notifications;
  services.noticesPath = QString::fromStdString(desktopNoticesPath(processEnvironment()).string());
  if (!emulated || !*emulated)
    services.helperPath = QString::fromStdString(smart::defaultHelperPath().string());
  // A self-test asked for on a drive's page: started by the next refresh's reading, on its thread
  // and through its drivers, before it reads them.
  services.startSelfTest = [&ata = *driver, nvmeDriver = nvme.get()](const SelfTestOrder& order) {
    if (!order.nvme) return startAtaSelfTest(ata, order.drive, order.request, order.wakeIfAsleep);
    if (nvmeDriver) return startNvmeSelfTest(*nvmeDriver, order.drive, order.request);
    SelfTestStart none;
    none.outcome = SelfTestStart::Outcome::NoSuchDrive;
    none.message = "No NVMe drive is read here.";
    return none;
  };
  services.virtualMachine = [] { return QString::fromStdString(virtualMachineName("/sys")); };
  services.helperRights = [helper = smart::defaultHelperPath()] {
    return QString::fromStdString(platform::describeHelperRights(helper));
  };
  MainWindow* reportParent = nullptr;
  addDialogs(services, reportParent);

  MainWindow window(services);
  reportParent = &window;
  QObject::connect(&instance, &platform::SingleInstance::showRequested, &window,
                   &MainWindow::showMainWindow);
  QObject::connect(&window, &MainWindow::exitFinished, &app, &QApplication::quit);
  endWithTheSession(app, window);

  // Started by the session's autostart entry: in the notification area alone, unless there is
  // none to be reached through (then the window is the only way in).
  const bool inTrayOnly =
      std::find(arguments.begin(), arguments.end(), cli::kTrayOption) != arguments.end();
  if (!inTrayOnly || !tray.isSystemTrayAvailable()) window.show();
  return QApplication::exec();
}
