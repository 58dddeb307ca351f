#include "core/infra/Clock.h"

#include <QElapsedTimer>
#include <QMutex>

namespace {
QMutex gLock;
QDateTime gFixed;
qint64 gAdiantadoSeg = 0;
qint64 gAdiantadoMonotonicoMs = 0;  // never goes back
qint64 gCongeladoEm = -1;           // while a fixed wall time is set, the monotonic clock stands too

const QElapsedTimer& Partida() {
  static const QElapsedTimer partida = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return partida;
}
}  // namespace

namespace TClock {
QDateTime Now() {
  QMutexLocker l(&gLock);
  return gFixed.isValid() ? gFixed : QDateTime::currentDateTime().addSecs(gAdiantadoSeg);
}
}  // namespace TClock

// The tests' hooks: declared only in the tests' support (RelogioTeste.h).
namespace TRelogioTeste {
void Definir(const QDateTime& fixed) {
  QMutexLocker l(&gLock);
  gFixed = fixed;
  if (!fixed.isValid()) gAdiantadoSeg = 0;
  // A fixed wall time stops the monotonic clock where it is (only Adiantar
  // moves it on); setting another wall time, earlier or later, leaves it.
  if (fixed.isValid() && gCongeladoEm < 0) gCongeladoEm = Partida().elapsed();
  if (!fixed.isValid()) gCongeladoEm = -1;
}
void Adiantar(qint64 segundos) {
  QMutexLocker l(&gLock);
  if (gFixed.isValid())
    gFixed = gFixed.addSecs(segundos);
  else
    gAdiantadoSeg += segundos;
  if (segundos > 0) gAdiantadoMonotonicoMs += segundos * 1000;
}
}  // namespace TRelogioTeste

namespace TClock {
TInstante Monotonico() {
  const qint64 decorrido = Partida().elapsed();
  QMutexLocker l(&gLock);
  return TInstante::DeMs((gCongeladoEm >= 0 ? gCongeladoEm : decorrido) + gAdiantadoMonotonicoMs);
}
QString TextoMemo() { return Now().toString("dd/MM/yyyy HH:mm:ss"); }
}  // namespace TClock
