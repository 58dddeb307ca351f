#pragma once
// The tests' hold on the program's clocks (core/infra/Clock): a clock that
// stands in for the system's from the first Definir or Adiantar on. The
// program itself has no way to set them.
#include "core/infra/Clock.h"

#include <QDateTime>
#include <QMutex>
#include <QtGlobal>

class TRelogioTeste : public TClock {
public:
  // A fixed wall time (a null time goes back to the system clock and drops any
  // Adiantar). While a fixed wall time is set the monotonic clock stands; only
  // Adiantar moves it, whatever wall time is set.
  static void Definir(const QDateTime& fixed);
  // Moves both clocks on by segundos and keeps them running (tests of waits
  // that last minutes, through the running program).
  static void Adiantar(qint64 segundos);

protected:
  QDateTime Agora() const override;
  qint64 DecorridoMs() const override;

private:
  TRelogioTeste() = default;
  // The one test clock, put in place on first use; it lives to the process's
  // end, since the program's threads read the clocks until then.
  static TRelogioTeste& Instancia();

  mutable QMutex FLock;
  QDateTime FFixo;
  qint64 FAdiantadoSeg = 0;
  qint64 FAdiantadoMonotonicoMs = 0;  // never goes back
  qint64 FCongeladoEm = -1;           // while a fixed wall time is set, the monotonic clock stands too
};
