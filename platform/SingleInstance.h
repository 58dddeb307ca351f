#pragma once
// One running copy per user session, and the probe for the updated copy.
#include <QString>
#include <memory>

#include <QLocalServer>
#include <QLockFile>

class TSingleInstance {
public:
  // Takes the named lock in the user's runtime folder and holds it for the
  // process's life. False when another live process holds it.
  bool Adquirir(const QString& nome);

private:
  std::unique_ptr<QLockFile> FLock;
};

// The updated copy announces itself under its window title; a plain start
// asks whether such a copy runs.
class TUpdatedCopyBeacon {
public:
  bool Anunciar(const QString& titulo);
  static bool Existe(const QString& titulo);

private:
  std::unique_ptr<QLocalServer> FServer;
};
