#include "core/infra/Clock.h"

#include <QElapsedTimer>

#include <atomic>

namespace {
// The clock that stands in for the system's; none in the program.
std::atomic<const TClock*> gInstancia{nullptr};

// Started on its first read; the function-local static is initialised once, even when several
// threads reach it at the same time.
const QElapsedTimer& Partida() {
  static const QElapsedTimer partida = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return partida;
}
}  // namespace

QDateTime TClock::AgoraSistema() { return QDateTime::currentDateTime(); }
qint64 TClock::DecorridoSistemaMs() { return Partida().elapsed(); }
void TClock::DefinirInstancia(const TClock* relogio) { gInstancia.store(relogio); }

QDateTime TClock::Now() {
  const TClock* relogio = gInstancia.load();
  return relogio ? relogio->Agora() : AgoraSistema();
}

TInstante TClock::Monotonico() {
  const TClock* relogio = gInstancia.load();
  // Both sources give milliseconds, wrapped as a valid TInstante.
  return TInstante::DeMs(relogio ? relogio->DecorridoMs() : DecorridoSistemaMs());
}

QString TClock::TextoMemo() { return Now().toString("dd/MM/yyyy HH:mm:ss"); }
