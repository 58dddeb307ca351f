#include "core/infra/RitmoChamadas.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

namespace {
// A wait is checked this often (and for a stop).
constexpr qint64 kPassoEsperaMs = 20;
// How much longer than its turn's distance a wait may last before the clock
// counts as standing still.
constexpr qint64 kFolgaEsperaMs = 250;

qint64 Ms(const TInstante& t) { return TInstante::DeMs(0).msecsTo(t); }
}  // namespace

TRitmoChamadas::TRitmoChamadas(int porSegundo, int rajada)
    : FIntervaloMs(1000 / std::max(1, porSegundo)), FToleranciaMs(FIntervaloMs * (std::max(1, rajada) - 1)) {}

bool TRitmoChamadas::Tomar(const QString& chave, qint64 agora, qint64& vez, bool tomar) {
  // The key's calls are due at one interval from each other; a burst may run
  // ahead of that pace by the tolerance, and a key left idle earns no more
  // than one burst.
  const qint64 chegada = std::max(agora, FChegada.value(chave, agora));
  vez = chegada - FToleranciaMs;
  if (vez > agora) return false;
  if (tomar) FChegada[chave] = chegada + FIntervaloMs;
  return true;
}

bool TRitmoChamadas::TomarAgora(const QString& chave) {
  const qint64 agora = Ms(TClock::Monotonico());
  QMutexLocker l(&FLock);
  qint64 vez = 0;
  return Tomar(chave, agora, vez);
}

bool TRitmoChamadas::Aguardar(const QString& chave, const TInstante& ate, const std::function<bool()>& parar,
                              bool tomar) {
  QElapsedTimer real;
  real.start();
  qint64 prazoReal = -1;  // how long the first turn's wait may last
  for (;;) {
    const qint64 agora = Ms(TClock::Monotonico());
    qint64 vez = 0;
    {
      QMutexLocker l(&FLock);
      if (Tomar(chave, agora, vez, tomar)) return true;
    }
    if (vez > Ms(ate)) return false;
    if (prazoReal < 0) prazoReal = vez - agora + kFolgaEsperaMs;
    if (real.elapsed() > prazoReal || (parar && parar())) return false;
    QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(vez - agora, 1, kPassoEsperaMs)));
  }
}

bool TRitmoChamadas::CederAosAceites(const QString& chave, bool aceitesDevidos) {
  const qint64 agora = Ms(TClock::Monotonico());
  QMutexLocker l(&FLock);
  if (!aceitesDevidos) {
    FCedendoDesde.remove(chave);
    return false;
  }
  const qint64 desde = FCedendoDesde.value(chave, agora);
  FCedendoDesde.insert(chave, desde);
  return agora - desde < qint64(kCederMaxSeg) * 1000;
}
