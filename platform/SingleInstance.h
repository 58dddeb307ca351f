#pragma once
// One running copy per user session, and the probe for the updated copy.
#include <QString>
#include <memory>

#include <QLocalServer>
#include <QLockFile>

class TSingleInstance {
public:
  // Takes the named lock in the user session's runtime folder (XDG_RUNTIME_DIR,
  // or a folder named after the user when it is unset) and holds it for the
  // process's life. False when another live process holds it; true, with
  // Erro() telling why, when the lock could not be made at all.
  bool Adquirir(const QString& nome);
  QString Erro() const { return FErro; }

private:
  std::unique_ptr<QLockFile> FLock;
  QString FErro;
};

// The updated copy announces itself under its window title, as a local socket
// in the same runtime folder as the lock; a plain start of the same session
// asks whether such a copy runs.
class TUpdatedCopyBeacon {
public:
  bool Anunciar(const QString& titulo);
  static bool Existe(const QString& titulo);

private:
  std::unique_ptr<QLocalServer> FServer;
};
