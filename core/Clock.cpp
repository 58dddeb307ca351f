/*
 * Returns the fixed time while one is set and the system time otherwise, with a mutex guarding the
 * shared fixed value across threads.
 */
#include "core/Clock.h"

#include <QMutex>

namespace {
QMutex gLock;
QDateTime gFixed;
}  // namespace

namespace TClock {
QDateTime Now() {
  QMutexLocker l(&gLock);
  return gFixed.isValid() ? gFixed : QDateTime::currentDateTime();
}
void Definir(const QDateTime& fixed) {
  QMutexLocker l(&gLock);
  gFixed = fixed;
}
QString TextoMemo() { return Now().toString("dd/MM/yyyy HH:mm:ss"); }
}  // namespace TClock
