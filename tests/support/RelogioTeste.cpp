#include "support/RelogioTeste.h"

TRelogioTeste& TRelogioTeste::Instancia() {
  static TRelogioTeste* const relogio = [] {
    auto* r = new TRelogioTeste;
    DefinirInstancia(r);
    return r;
  }();
  return *relogio;
}

void TRelogioTeste::Definir(const QDateTime& fixed) {
  TRelogioTeste& r = Instancia();
  QMutexLocker l(&r.FLock);
  r.FFixo = fixed;
  if (!fixed.isValid()) r.FAdiantadoSeg = 0;
  // A fixed wall time stops the monotonic clock where it is (only Adiantar
  // moves it on); setting another wall time, earlier or later, leaves it.
  if (fixed.isValid() && r.FCongeladoEm < 0) r.FCongeladoEm = DecorridoSistemaMs();
  if (!fixed.isValid()) r.FCongeladoEm = -1;
}

void TRelogioTeste::Adiantar(qint64 segundos) {
  TRelogioTeste& r = Instancia();
  QMutexLocker l(&r.FLock);
  if (r.FFixo.isValid())
    r.FFixo = r.FFixo.addSecs(segundos);
  else
    r.FAdiantadoSeg += segundos;
  if (segundos > 0) r.FAdiantadoMonotonicoMs += segundos * 1000;
}

QDateTime TRelogioTeste::Agora() const {
  QMutexLocker l(&FLock);
  return FFixo.isValid() ? FFixo : AgoraSistema().addSecs(FAdiantadoSeg);
}

qint64 TRelogioTeste::DecorridoMs() const {
  const qint64 decorrido = DecorridoSistemaMs();
  QMutexLocker l(&FLock);
  return (FCongeladoEm >= 0 ? FCongeladoEm : decorrido) + FAdiantadoMonotonicoMs;
}
