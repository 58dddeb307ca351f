#include "core/infra/Clock.h"

#include <QMutex>

namespace {
QMutex gLock;
QDateTime gFixed;
qint64 gAdiantadoSeg = 0;
}  // namespace

namespace TClock {
QDateTime Now() {
  QMutexLocker l(&gLock);
  return gFixed.isValid() ? gFixed : QDateTime::currentDateTime().addSecs(gAdiantadoSeg);
}
void Definir(const QDateTime& fixed) {
  QMutexLocker l(&gLock);
  gFixed = fixed;
  if (!fixed.isValid()) gAdiantadoSeg = 0;
}
void Adiantar(qint64 segundos) {
  QMutexLocker l(&gLock);
  if (gFixed.isValid())
    gFixed = gFixed.addSecs(segundos);
  else
    gAdiantadoSeg += segundos;
}
QString TextoMemo() { return Now().toString("dd/MM/yyyy HH:mm:ss"); }
}  // namespace TClock
