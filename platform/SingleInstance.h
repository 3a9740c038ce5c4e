// One desktop Korvane per user session: the first start takes a lock and listens on a local
// socket in the user's runtime folder ($XDG_RUNTIME_DIR, private to the user); a later start
// finds the lock taken, asks the running program through the socket to bring its window forward,
// and ends. A lock or socket left by a program that crashed is taken over.
//
// The runtime folder is used only when it is the user's own: a folder (not a link to one) owned
// by this user with mode 0700, as the XDG base-directory rules require of $XDG_RUNTIME_DIR. In any
// other folder (unset, a shared sticky folder like /tmp, another user's) a lock file of someone
// else could make every start end at once, so the program runs without the check instead.
//
// The socket serves a few connections at a time: at most kMaxConnections are read at once, each
// for at most kRequestDeadlineMs, and at most kMaxPendingConnections more wait in the program
// (the rest wait in the system's queue), so connections that never send their request cannot use
// up the program's descriptors.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace korvane::platform {

// $XDG_RUNTIME_DIR when it is set to an absolute path; empty otherwise.
QString defaultRuntimeDir();

// Why `dir` may not hold the lock and the socket: it is missing, a link, not a folder, another
// user's, or has another mode than 0700 (each said with the folder's path). Empty when it may.
QString runtimeDirProblem(const QString& dir);

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Claim {
    First,       // this process is the one: it listens for later starts
    Forwarded,   // another one runs and was asked to come forward: end with status 0
    Unavailable  // no runtime folder, or it cannot be used: run without the check
  };
  static constexpr int kMaxConnections = 8;
  static constexpr int kMaxPendingConnections = 8;
  static constexpr int kRequestDeadlineMs = 1000;

  // `runtimeDir` holds the lock "korvane-desktop.lock" and the socket "korvane-desktop.socket".
  explicit SingleInstance(QString runtimeDir);
  ~SingleInstance() override;

  Claim claim();
  QString socketPath() const;
  // Why the claim was Unavailable although a runtime folder was given; empty otherwise.
  const QString& problem() const { return problem_; }

 signals:
  // A later start asked for the window.
  void showRequested();

 private:
  void serve();
  void drop(QLocalSocket* socket);

  QString dir_;
  QString problem_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  QSet<QLocalSocket*> serving_;
};

}  // namespace korvane::platform
