#pragma once
// The program's clocks. The wall clock (Now) dates what is stored and shown and
// is compared with the marketplaces' times; the monotonic clock (Monotonico)
// times back-offs, pauses and waits, so setting the PC clock back or forward
// changes none of them. The program reads the system's clocks; only a clock
// of the tests' own support (a fixed wall time where a rule compares times,
// both clocks moved on for long waits) stands in for them, through the
// protected members below: the program has no way to set them.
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
  TInstante addSecs(qint64 segundos) const { return addMs(segundos * 1000); }
  TInstante addMs(qint64 ms) const { return isValid() ? DeMs(FMs + ms) : TInstante(); }
  qint64 msecsTo(const TInstante& outro) const { return outro.FMs - FMs; }
  qint64 secsTo(const TInstante& outro) const { return msecsTo(outro) / 1000; }
  friend bool operator<(const TInstante& a, const TInstante& b) { return a.FMs < b.FMs; }
  friend bool operator>=(const TInstante& a, const TInstante& b) { return a.FMs >= b.FMs; }
  friend bool operator==(const TInstante& a, const TInstante& b) { return a.FMs == b.FMs; }

private:
  qint64 FMs = -1;
};

class TClock {
public:
  static QDateTime Now();
  // Now on the monotonic clock: it only moves forward, with the time that
  // passes, and with the tests' clock only (a fixed wall time stops it where
  // it is; moving the clocks on moves it on).
  static TInstante Monotonico();
  // Now as the logs window's lines begin: "dd/mm/yyyy HH:MM:SS".
  static QString TextoMemo();

protected:
  TClock() = default;
  virtual ~TClock() = default;
  TClock(const TClock&) = delete;
  TClock& operator=(const TClock&) = delete;

  // A clock that stands in for the system's: the wall time, and the
  // monotonic clock's milliseconds since the program's start.
  virtual QDateTime Agora() const = 0;
  virtual qint64 DecorridoMs() const = 0;
  // The system's own readings.
  static QDateTime AgoraSistema();
  static qint64 DecorridoSistemaMs();
  // Puts relogio in place of the system's clocks for every thread (nullptr
  // puts the system's back). It must live to the process's end.
  static void DefinirInstancia(const TClock* relogio);
};
