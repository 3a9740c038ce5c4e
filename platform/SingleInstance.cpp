#include "SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>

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

QString runtimeDirProblem(const QString& dir) {
  struct stat st {};
  // lstat: a link is judged as itself, never by the folder it leads to.
  if (::lstat(QFile::encodeName(dir).constData(), &st) != 0)
    return QStringLiteral("%1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
  if (S_ISLNK(st.st_mode)) return QStringLiteral("%1 is a symbolic link").arg(dir);
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(dir);
  if (st.st_uid != ::geteuid())
    return QStringLiteral("%1 belongs to another user (uid %2)").arg(dir).arg(st.st_uid);
  if ((st.st_mode & 0777) != 0700)
    return QStringLiteral("%1 has mode %2, not 0700")
        .arg(dir)
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
  return {};
}

SingleInstance::SingleInstance(QString runtimeDir) : dir_(std::move(runtimeDir)) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();  // removes the socket file
}

QString SingleInstance::socketPath() const {
  return dir_ + QStringLiteral("/korvane-desktop.socket");
}

SingleInstance::Claim SingleInstance::claim() {
  if (dir_.isEmpty()) return Claim::Unavailable;
  problem_ = runtimeDirProblem(dir_);
  if (!problem_.isEmpty()) {
    qWarning(
        "korvane: the runtime folder cannot be used (%s): running without the check for "
        "another Korvane in this session",
        qUtf8Printable(problem_));
    return Claim::Unavailable;
  }
  // The lock decides, so two starts at once cannot both win; a lock whose process is gone is
  // stale and taken over at once.
  lock_ = std::make_unique<QLockFile>(dir_ + QStringLiteral("/korvane-desktop.lock"));
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Connections beyond these wait in the system's queue, holding no descriptor of ours.
    server_->setMaxPendingConnections(kMaxPendingConnections);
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
  // Connections left waiting here are taken when one being served is dropped.
  while (serving_.size() < kMaxConnections && server_->hasPendingConnections()) {
    QLocalSocket* socket = server_->nextPendingConnection();
    if (!socket) break;
    serving_.insert(socket);
    // Only a whole request of our own is acted on; anything else is dropped with the socket.
    // `last`: the other end has gone, so what it sent is all there is.
    const auto read = [this, socket](bool last) {
      if (!serving_.contains(socket)) return;
      if (!last && !socket->canReadLine() && socket->bytesAvailable() <= 64) return;
      const bool request = socket->canReadLine() && socket->readLine(64) == kRequest;
      drop(socket);
      if (request) emit showRequested();
    };
    connect(socket, &QLocalSocket::readyRead, this, [read] { read(false); });
    connect(socket, &QLocalSocket::disconnected, this, [read] { read(true); });
    // A start sends its request at once: one that has said nothing by then is dropped.
    QTimer::singleShot(kRequestDeadlineMs, socket, [this, socket] { drop(socket); });
    read(socket->state() != QLocalSocket::ConnectedState);  // what came before it was taken
  }
}

void SingleInstance::drop(QLocalSocket* socket) {
  if (!serving_.remove(socket)) return;  // dropped already
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  // Room for the next one waiting; later, so that no drop runs inside another.
  QTimer::singleShot(0, this, &SingleInstance::serve);
}

}  // namespace korvane::platform
