#pragma once
// The pace of the calls a program sends to one party (a marketplace), so a
// backlog (the words kept through an outage) drains at a bounded rate instead
// of in one wave the party would refuse: at most kPorSegundo calls per second
// per key, with a burst of at most kRajada calls at once. Turns are kept on
// the monotonic clock (TClock::Monotonico). Safe to use from any thread.
//
// Accepts go first: while accepts of a key are due, its other calls wait
// (CederAosAceites), but never longer than kCederMaxSeg in a row, so an
// accept that stays due for its own reasons never stops the rest.
#include "core/infra/Clock.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>

class TRitmoChamadas {
public:
  static constexpr int kPorSegundo = 5;
  static constexpr int kRajada = 5;
  static constexpr int kCederMaxSeg = 60;

  explicit TRitmoChamadas(int porSegundo = kPorSegundo, int rajada = kRajada);

  // Takes the key's next turn, waiting for it on the calling thread when it
  // comes no later than ate. False (nothing taken) when it would come later,
  // when parar says so while waiting, or when the clock did not reach it in
  // the time it should have taken (a clock that stands still).
  // tomar false only waits until a turn is due, leaving it to be taken.
  bool Aguardar(const QString& chave, const TInstante& ate, const std::function<bool()>& parar = {},
                bool tomar = true);
  // Takes the key's turn only when it is due now.
  bool TomarAgora(const QString& chave);

  // Whether the key's other calls wait now for its accepts, given whether
  // accepts of the key are due.
  bool CederAosAceites(const QString& chave, bool aceitesDevidos);

private:
  // Takes the turn when it is due at agora (ms of the monotonic clock);
  // otherwise answers, in vez, when it comes. FLock held.
  bool Tomar(const QString& chave, qint64 agora, qint64& vez, bool tomar = true);

  const qint64 FIntervaloMs;
  const qint64 FToleranciaMs;  // how far ahead of the pace a burst may run
  QMutex FLock;
  QHash<QString, qint64> FChegada;  // when the key's next call would be due at the pace
  QHash<QString, qint64> FCedendoDesde;
};
