/*
 * Thin wrappers over Qt's host-name lookup and detached process start.
 */
#include "platform/Platform.h"

#include <QProcess>
#include <QSysInfo>

QString NomeComputadorSistema() { return QSysInfo::machineHostName(); }

bool AbrirPrograma(const QString& programa, const QStringList& argumentos) {
  return QProcess::startDetached(programa, argumentos);
}
