#include "LogindPower.h"

#include <QDBusMessage>
#include <QMessageBox>
#include <QMetaType>
#include <QVariant>
#include <utility>

namespace korvane::platform {
namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

QDBusMessage managerCall(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kPath, kManager, method);
}

// CanPowerOff answers "yes", "no", "challenge" (allowed only after authenticating) or "na" (not
// supported here). Only "yes" lets a non-interactive request succeed.
bool mayPowerOff(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage) return false;
  const QList<QVariant> args = reply.arguments();
  return args.size() == 1 && args.front().metaType() == QMetaType::fromType<QString>() &&
         args.front().toString() == QLatin1String("yes");
}

}  // namespace

void showExitErrorBox(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
  box.exec();
}

LogindPower::LogindPower(QDBusConnection bus, ExitErrorBox showError)
    : bus_(std::move(bus)), showError_(std::move(showError)) {}

LogindPower::LogindPower(std::function<QDBusConnection()> connect, ExitErrorBox showError)
    : connect_(std::move(connect)), showError_(std::move(showError)) {}

QDBusConnection& LogindPower::bus() {
  if (!bus_) bus_ = connect_();
  return *bus_;
}

void LogindPower::shutDownComputer() {
  if (!mayPowerOff(bus().call(managerCall(QStringLiteral("CanPowerOff")), QDBus::Block))) {
    showError_(kExitErrorText, QStringLiteral("CanPowerOff() Failed"));
    return;
  }
  // interactive=false: no password prompt. Running applications are not asked; they are
  // stopped as the system goes down.
  QDBusMessage powerOff = managerCall(QStringLiteral("PowerOff"));
  powerOff << false;
  if (bus().call(powerOff, QDBus::Block).type() != QDBusMessage::ReplyMessage)
    showError_(kExitErrorText, QStringLiteral("PowerOff() Failed"));
}

}  // namespace korvane::platform
