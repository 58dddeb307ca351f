#pragma once
// The program's wall clock. Tests set a fixed time where a rule compares times.
#include <QDateTime>

namespace TClock {
QDateTime Now();
// A null time goes back to the system clock.
void Definir(const QDateTime& fixed);
// Now as the logs window's lines begin: "dd/mm/yyyy HH:MM:SS".
QString TextoMemo();
}  // namespace TClock
