// The services the main window is given by main (or by a test).
#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>

#include <optional>

#include "Alarm.h"
#include "DriveLimitDialog.h"
#include "NvmeDriver.h"
#include "SelfTestOrder.h"
#include "SmartDriver.h"

namespace korvane {

class ReadingRunner;

namespace history {
class HistoryRecorder;
}
namespace desktop {
class NotificationService;
}
namespace platform {
class TrayPresence;
}  // namespace platform
namespace volumes {
class VolumeSystem;
}

struct Services {
  smart::SmartDriver* driver = nullptr;
  smart::NvmeDriver* nvmeDriver = nullptr;  // null: no NVMe drive is read
  volumes::VolumeSystem* volumes = nullptr;
  PowerService* power = nullptr;
  SoundService* sound = nullptr;
  platform::TrayPresence* tray = nullptr;
  // Where each refresh reads the drives and volumes (a thread of its own in the program); null:
  // in the refresh's own call, which then returns with the window up to date (the tests).
  ReadingRunner* readingRunner = nullptr;
  // Where every refresh's temperatures go; null: no history (no window, no sparkline).
  history::HistoryRecorder* history = nullptr;
  // Where the notices of the drives' health go; null: none is sent.
  desktop::NotificationService* notifications = nullptr;
  // Where what they said is kept between runs; empty: for this run only.
  QString noticesPath;
  QString settingsPath;    // the settings file
  QString autostartDir;    // where the autostart entry goes
  QString executablePath;  // what the autostart entry starts
  QString soundFile;       // "Warning.wav" beside the executable
  std::function<void(const QUrl&)> openUrl;
  // A modal message with a system error text.
  std::function<void(const QString&)> showMessage;
  // A question answered Yes or No (starting an extended self-test, waking a sleeping disk for
  // one): true for Yes. Empty: a message box.
  std::function<bool(const QString&)> askYesNo;
  // Starts or aborts a drive's self-test, called on the reading's thread; empty: the drive pages
  // offer no test.
  SelfTestStarter startSelfTest;
  // The report's save dialog: the chosen path, or empty when cancelled.
  std::function<QString()> askReportPath;
  // A drive's alarm temperature (the page's "Change…" and the options' drive list): nothing when
  // cancelled. Empty: the alarm temperature dialog.
  std::function<std::optional<DriveLimitChoice>(const desktop::DriveLimitRequest&)> askDriveLimit;
  // Whether the SMART helper has its capabilities, for the About dialog's bug-report details;
  // empty: not known.
  std::function<QString()> helperRights;
  // The local time the pages show ("Asleep since", the time of a last awake reading); empty: the
  // system clock.
  std::function<QDateTime()> now;
  // The privileged helper the drivers start (empty: the drives are emulated), for the page that
  // says why no drive could be read.
  QString helperPath;
  // The maker of the virtual machine this runs in ("QEMU", "VMware"...), or empty.
  std::function<QString()> virtualMachine;
};

}  // namespace korvane
