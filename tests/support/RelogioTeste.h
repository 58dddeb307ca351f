#pragma once
// The tests' hold on the program's clocks (core/infra/Clock): the product
// has no way to set them.
#include <QDateTime>
#include <QtGlobal>

namespace TRelogioTeste {
// A fixed wall time (a null time goes back to the system clock and drops any
// Adiantar). While a fixed wall time is set the monotonic clock stands; only
// Adiantar moves it, whatever wall time is set.
void Definir(const QDateTime& fixed);
// Moves both clocks on by segundos and keeps them running (tests of waits
// that last minutes, through the running program).
void Adiantar(qint64 segundos);
}  // namespace TRelogioTeste
