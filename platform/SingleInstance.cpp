#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {
// The user session's runtime folder (XDG_RUNTIME_DIR). Without one, a folder
// of the temporary folder that carries the user's id: copies of other users
// on the machine never meet this one's lock or beacon.
QString RuntimeDir() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) {
    dir = QDir(QDir::tempPath()).filePath("trevalin-" + QString::number(::getuid()));
    if (!QDir(dir).exists() && QDir().mkpath(dir))
      QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QDir().mkpath(dir);
  return dir;
}

// A full path: the socket lives in the runtime folder, not in the machine-wide
// temporary folder where a bare name would put it.
QString SocketName(const QString& titulo) {
  return QDir(RuntimeDir())
      .filePath("trevalin-" + QString::fromLatin1(
                                  QCryptographicHash::hash(titulo.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)));
}
}  // namespace

bool TSingleInstance::Adquirir(const QString& nome) {
  FErro.clear();
  const QString caminho = QDir(RuntimeDir()).filePath(nome + ".lock");
  FLock = std::make_unique<QLockFile>(caminho);
  FLock->setStaleLockTime(0);  // a lock is stale only when its process is gone
  if (FLock->tryLock(0)) return true;
  if (FLock->error() == QLockFile::LockFailedError) return false;
  // The lock could not be made at all (a runtime folder that takes no file):
  // nobody else holds it, so this copy runs and says why it runs without one.
  FErro = "Não foi possível criar a trava de cópia única " + QDir::toNativeSeparators(caminho);
  return true;
}

bool TUpdatedCopyBeacon::Anunciar(const QString& titulo) {
  FServer = std::make_unique<QLocalServer>();
  const QString name = SocketName(titulo);
  QLocalServer::removeServer(name);
  return FServer->listen(name);
}

bool TUpdatedCopyBeacon::Existe(const QString& titulo) {
  QLocalSocket s;
  s.connectToServer(SocketName(titulo));
  const bool ok = s.waitForConnected(300);
  s.abort();
  return ok;
}
