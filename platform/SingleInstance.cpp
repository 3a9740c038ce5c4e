#include "SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace korvane::platform {

namespace {

constexpr char kRequest[] = "show\n";
constexpr int kConnectWaitMs = 2000;  // the running one may be between its lock and its socket
constexpr int kIoWaitMs = 1000;

}  // namespace

QString defaultRuntimeDir() {
  const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return QDir::isAbsolutePath(dir) ? dir : QString();
}

SingleInstance::SingleInstance(QString runtimeDir) : dir_(std::move(runtimeDir)) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();  // removes the socket file
}

QString SingleInstance::socketPath() const {
  return dir_ + QStringLiteral("/korvane-desktop.socket");
}

SingleInstance::Claim SingleInstance::claim() {
  if (dir_.isEmpty() || !QFileInfo(dir_).isDir()) return Claim::Unavailable;
  // The lock decides, so two starts at once cannot both win; a lock whose process is gone is
  // stale and taken over at once.
  lock_ = std::make_unique<QLockFile>(dir_ + QStringLiteral("/korvane-desktop.lock"));
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath());  // left by a program that crashed
    if (!server_->listen(socketPath())) {
      delete server_;
      server_ = nullptr;
      return Claim::First;  // still the one: later starts will find the lock and give up
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::serve);
    return Claim::First;
  }
  if (lock_->error() != QLockFile::LockFailedError) return Claim::Unavailable;
  lock_.reset();

  QElapsedTimer waited;
  waited.start();
  while (true) {
    QLocalSocket socket;
    socket.connectToServer(socketPath(), QIODevice::WriteOnly);
    if (socket.waitForConnected(kIoWaitMs)) {
      socket.write(kRequest);
      const bool sent = socket.waitForBytesWritten(kIoWaitMs) || socket.bytesToWrite() == 0;
      socket.disconnectFromServer();
      if (sent) return Claim::Forwarded;
    }
    if (waited.elapsed() > kConnectWaitMs) return Claim::Forwarded;  // it runs, but will not hear
    QThread::msleep(50);
  }
}

void SingleInstance::serve() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Only whole requests of our own are acted on; anything else is dropped with the socket.
      while (socket->canReadLine()) {
        if (socket->readLine(64) == kRequest) emit showRequested();
      }
      if (socket->bytesAvailable() > 64) socket->abort();
    });
  }
}

}  // namespace korvane::platform
