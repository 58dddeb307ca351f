#pragma once
// The wait of something that failed (an order's download, a step of a staged
// order) before it is tried again: kBaseSeg after a failure, doubling with
// each failure in a row, at most kMaximoSeg; forgotten at its first success.
// It is kept across polls and listings, so a thing that keeps failing waits
// longer and longer while the others go on. Waits run on the monotonic clock
// (TClock::Monotonico): setting the PC clock back or forward changes none.
// A wait may carry a random spread (DefinirEspalhamento): it ends somewhere
// in its last part, never later than its full length, so things that failed
// together (a marketplace's outage) do not all come back at one moment.
// Safe to use from any thread.
#include "core/infra/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

class TEsperaFalhas {
public:
  static constexpr int kBaseSeg = 30;
  static constexpr int kMaximoSeg = 10 * 60;

  // maximoSeg == baseSeg gives a fixed wait.
  explicit TEsperaFalhas(int baseSeg = kBaseSeg, int maximoSeg = kMaximoSeg);

  // Not waiting: it never failed, or its wait is over.
  bool Liberado(const QString& chave) const;
  // It failed now: its wait starts. dobrar false waits the base time and does
  // not count the failure towards a longer wait (a failure that is not the
  // thing's own, such as the database being away).
  void Falhou(const QString& chave, bool dobrar = true);
  // It failed in a try that began at inicio, and is tried again segundos
  // after that start, however long the try took to fail (a time-out's wait
  // does not push the next try out). Not counted towards the doubling.
  void FalhouDesde(const QString& chave, const TInstante& inicio, int segundos);
  // The waits that follow end at random within their last fracao (0 to 0.5;
  // 0, the default, waits their full length).
  void DefinirEspalhamento(double fracao);
  // It worked: its failures are forgotten.
  void Conseguiu(const QString& chave);
  // Failures in a row (0: none or forgotten).
  int Falhas(const QString& chave) const;
  // When it may be tried again, on the wall clock as it reads now; null when
  // it is not waiting.
  QDateTime Proxima(const QString& chave) const;
  // The chaves to try now, in this order: those that did not fail, then
  // those whose wait is over, each group in the given order. Those still
  // waiting are left out.
  QStringList Ordem(const QStringList& chaves) const;

private:
  struct TEstado {
    int Falhas = 0;
    TInstante Proxima;
  };
  // The wait of ms, shortened by the spread. Under FLock.
  qint64 Espalhar(qint64 ms) const;
  int FBaseSeg, FMaximoSeg;
  double FEspalhamento = 0;
  mutable QMutex FLock;
  QHash<QString, TEstado> FEstados;
};
