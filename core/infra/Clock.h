#pragma once
// The program's clocks. The wall clock (Now) dates what is stored and shown and
// is compared with the marketplaces' times; the monotonic clock (Monotonico)
// times back-offs, pauses and waits, so setting the PC clock back or forward
// changes none of them. Tests set a fixed wall time where a rule compares
// times, and move both clocks on with Adiantar.
#include <QDateTime>
#include <QtGlobal>

// A reading of the monotonic clock, in the shape of the QDateTime it stands in
// for where a wait is kept: null until set.
class TInstante {
public:
  TInstante() = default;
  static TInstante DeMs(qint64 ms) {
    TInstante t;
    t.FMs = ms;
    return t;
  }
  bool isValid() const { return FMs >= 0; }
  TInstante addSecs(qint64 segundos) const { return isValid() ? DeMs(FMs + segundos * 1000) : TInstante(); }
  qint64 msecsTo(const TInstante& outro) const { return outro.FMs - FMs; }
  qint64 secsTo(const TInstante& outro) const { return msecsTo(outro) / 1000; }
  friend bool operator<(const TInstante& a, const TInstante& b) { return a.FMs < b.FMs; }
  friend bool operator>=(const TInstante& a, const TInstante& b) { return a.FMs >= b.FMs; }
  friend bool operator==(const TInstante& a, const TInstante& b) { return a.FMs == b.FMs; }

private:
  qint64 FMs = -1;
};

namespace TClock {
QDateTime Now();
// A null time goes back to the system clock (and drops any Adiantar).
void Definir(const QDateTime& fixed);
// Moves both clocks on by segundos and keeps them running (tests of waits
// that last minutes, through the running program).
void Adiantar(qint64 segundos);
// Now on the monotonic clock: it only moves forward, with the time that
// passes and with Adiantar. Definir does not move it: while a fixed wall time
// is set it stands (only Adiantar moves it), whatever wall time is set.
TInstante Monotonico();
// Now as the logs window's lines begin: "dd/mm/yyyy HH:MM:SS".
QString TextoMemo();
}  // namespace TClock
