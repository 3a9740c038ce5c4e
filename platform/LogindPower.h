// Powers the machine off through systemd-logind on the system bus. The request is made without
// interaction and without giving running applications a veto; a step that fails or is refused
// is reported in a message box whose caption names the step.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <optional>

#include "Alarm.h"

namespace korvane::platform {

// Shows a failure to the user: the box's text and its window caption.
using ExitErrorBox = std::function<void(const QString& text, const QString& caption)>;

// The box the program uses: the text, the caption as window title, an OK button only, no owner.
void showExitErrorBox(const QString& text, const QString& caption);

inline constexpr const char* kExitErrorText = "Exit Error";

class LogindPower : public PowerService {
 public:
  // bus: the system bus in the program, a private bus in tests.
  LogindPower(QDBusConnection bus, ExitErrorBox showError);
  // Connects only when a power-off is first asked for, so a program that never needs one keeps
  // no bus connection (and its thread).
  LogindPower(std::function<QDBusConnection()> connect, ExitErrorBox showError);

  // Asks logind whether this user may power off now (CanPowerOff must answer "yes"), then asks
  // for the power-off with interactive=false. Returns once logind has answered; the power-off
  // itself then proceeds on its own.
  void shutDownComputer() override;

 private:
  QDBusConnection& bus();

  std::function<QDBusConnection()> connect_;
  std::optional<QDBusConnection> bus_;
  ExitErrorBox showError_;
};

}  // namespace korvane::platform
