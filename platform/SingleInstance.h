// One desktop Korvane per user session: the first start takes a lock and listens on a local
// socket in the user's runtime folder ($XDG_RUNTIME_DIR, private to the user); a later start
// finds the lock taken, asks the running program through the socket to bring its window forward,
// and ends. A lock or socket left by a program that crashed is taken over.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace korvane::platform {

// $XDG_RUNTIME_DIR when it is set to an absolute path; empty otherwise.
QString defaultRuntimeDir();

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Claim {
    First,       // this process is the one: it listens for later starts
    Forwarded,   // another one runs and was asked to come forward: end with status 0
    Unavailable  // no runtime folder, or it cannot be used: run without the check
  };

  // `runtimeDir` holds the lock "korvane-desktop.lock" and the socket "korvane-desktop.socket".
  explicit SingleInstance(QString runtimeDir);
  ~SingleInstance() override;

  Claim claim();
  QString socketPath() const;

 signals:
  // A later start asked for the window.
  void showRequested();

 private:
  void serve();

  QString dir_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace korvane::platform
