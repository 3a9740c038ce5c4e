// Program entry: builds the platform services and hands them to the main window, or runs the
// command-line report without a window.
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
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "CommandLine.h"
#include "DesktopSetup.h"
#include "DrivesUtils.h"
#include "EmulatedDriver.h"
#include "LinuxDriver.h"
#include "LogindPower.h"
#include "Sound.h"
#include "TForm1.h"
#include "TrayIcon.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane;

  // KORVANE_DRIVES points the program at a folder of emulated drives instead of the machine's.
  std::unique_ptr<smart::SmartDriver> driver;
  if (const char* folder = std::getenv("KORVANE_DRIVES"); folder && *folder)
    driver = std::make_unique<smart::EmulatedDriver>(folder);
  else
    driver = std::make_unique<smart::LinuxDriver>(smart::DefaultHelperPath());
  const auto volumeSystem = volumes::MakeLinuxVolumeSystem();

  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (const auto status =
          RunCommandLine(arguments, *driver, volumeSystem.get(), std::cout, std::cerr))
    return *status;

  QApplication app(argc, argv);
  SetUpApplication();

  platform::QtTrayIcon tray;
  platform::LogindPower power([] { return QDBusConnection::systemBus(); },
                              platform::ShowExitErrorBox);
  platform::QtSound sound;
  const std::filesystem::path exe = ExecutablePath();

  Services services = DesktopServices(*driver, *volumeSystem, power, sound, tray, exe);
  services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  services.showMessage = [](const QString& text) {
    QMessageBox::information(nullptr, QApplication::applicationName(), text);
  };
  TForm1* window = nullptr;
  services.askReportPath = [&window] {
    QFileDialog dialog(window);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QStringLiteral("DrivesRPT"));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front()
               : QString();
  };

  TForm1 form(services);
  window = &form;
  QObject::connect(&form, &TForm1::ExitFinished, &app, &QApplication::quit);

  // The session is ending (log-off, shutdown): save and go, never refuse.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                   [&form](QSessionManager&) { form.SessionEnding(); });
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
      char byte;
      [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
      form.SessionEnding();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }

  form.show();
  return app.exec();
}
