/*
 * Keeps, per key, the failures in a row and the monotonic instant before which the key waits, in
 * one hash guarded by FLock. Falhou and FalhouDesde set that instant, Conseguiu drops the key, and
 * Liberado, Proxima and Ordem compare it with the same clock.
 */
#include "core/infra/EsperaFalhas.h"

#include <QRandomGenerator>
#include <algorithm>

namespace {
// A thing not tried again this long after its wait ended (an order that left
// the listing) is forgotten, so the table does not grow for ever.
constexpr qint64 kEsquecerSeg = 24 * 60 * 60;
}  // namespace

// A negative base counts as 0, and a maximum below the base is raised to it.
TEsperaFalhas::TEsperaFalhas(int baseSeg, int maximoSeg)
    : FBaseSeg(std::max(0, baseSeg)), FMaximoSeg(std::max(FBaseSeg, maximoSeg)) {}

bool TEsperaFalhas::Liberado(const QString& chave) const {
  const TInstante agora = TClock::Monotonico();
  QMutexLocker l(&FLock);
  auto it = FEstados.constFind(chave);
  return it == FEstados.cend() || agora >= it->Proxima;
}

void TEsperaFalhas::Falhou(const QString& chave, bool dobrar) {
  const TInstante agora = TClock::Monotonico();
  QMutexLocker l(&FLock);
  for (auto it = FEstados.begin(); it != FEstados.end();)
    it = it->Proxima.secsTo(agora) > kEsquecerSeg ? FEstados.erase(it) : std::next(it);
  TEstado& e = FEstados[chave];
  // An undoubled failure still leaves a count of at least 1.
  if (dobrar || e.Falhas == 0) ++e.Falhas;
  qint64 espera = FBaseSeg;
  if (dobrar)
    for (int i = 1; i < e.Falhas && espera < FMaximoSeg; ++i) espera *= 2;
  e.Proxima = agora.addMs(Espalhar(std::min<qint64>(espera, FMaximoSeg) * 1000));
}

void TEsperaFalhas::FalhouDesde(const QString& chave, const TInstante& inicio, int segundos) {
  const TInstante agora = TClock::Monotonico();
  QMutexLocker l(&FLock);
  TEstado& e = FEstados[chave];
  // An invalid start, or one in the future, counts from now.
  const TInstante base = inicio.isValid() && !(agora < inicio) ? inicio : agora;
  e.Proxima = base.addMs(Espalhar(qint64(std::max(0, segundos)) * 1000));
}

void TEsperaFalhas::DefinirEspalhamento(double fracao) {
  QMutexLocker l(&FLock);
  FEspalhamento = std::clamp(fracao, 0.0, 0.5);
}

qint64 TEsperaFalhas::Espalhar(qint64 ms) const {
  const qint64 faixa = static_cast<qint64>(static_cast<double>(ms) * FEspalhamento);
  if (faixa <= 0) return ms;
  // With 60000 ms and a spread of 0.2 the wait ends between 48000 and 60000 ms, since the bound
  // given is inclusive.
  return ms - static_cast<qint64>(QRandomGenerator::global()->bounded(static_cast<quint64>(faixa) + 1));
}

void TEsperaFalhas::Conseguiu(const QString& chave) {
  QMutexLocker l(&FLock);
  FEstados.remove(chave);
}

int TEsperaFalhas::Falhas(const QString& chave) const {
  QMutexLocker l(&FLock);
  return FEstados.value(chave).Falhas;
}

QDateTime TEsperaFalhas::Proxima(const QString& chave) const {
  const TInstante agora = TClock::Monotonico();
  QMutexLocker l(&FLock);
  auto it = FEstados.constFind(chave);
  if (it == FEstados.cend() || agora >= it->Proxima) return {};
  // The remaining time is rounded up to whole seconds, so 1500 ms gives 2 s.
  return TClock::Now().addSecs((agora.msecsTo(it->Proxima) + 999) / 1000);
}

QStringList TEsperaFalhas::Ordem(const QStringList& chaves) const {
  const TInstante agora = TClock::Monotonico();
  QMutexLocker l(&FLock);
  QStringList novas, retentativas;
  for (const QString& c : chaves) {
    auto it = FEstados.constFind(c);
    if (it == FEstados.cend())
      novas << c;
    else if (agora >= it->Proxima)
      retentativas << c;
  }
  return novas + retentativas;
}
