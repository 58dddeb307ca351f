#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {
QString RuntimeDir() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  QDir().mkpath(dir);
  return dir;
}

QString SocketName(const QString& titulo) {
  return "trevalin-" +
         QString::fromLatin1(QCryptographicHash::hash(titulo.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}
}  // namespace

bool TSingleInstance::Adquirir(const QString& nome) {
  FLock = std::make_unique<QLockFile>(QDir(RuntimeDir()).filePath(nome + ".lock"));
  FLock->setStaleLockTime(0);  // a lock is stale only when its process is gone
  return FLock->tryLock(0);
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
