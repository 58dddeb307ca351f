#pragma once
// The program's wall clock. Tests set a fixed time where a rule compares times.
#include <QDateTime>

namespace TClock {
QDateTime Now();
// A null time goes back to the system clock (and drops any Adiantar).
void Definir(const QDateTime& fixed);
// Moves the clock on by segundos and keeps it running (tests of waits that
// last minutes, through the running program).
void Adiantar(qint64 segundos);
// Now as the logs window's lines begin: "dd/mm/yyyy HH:MM:SS".
QString TextoMemo();
}  // namespace TClock
