#pragma once
// Internet time: one SNTP exchange over UDP with the installation's time
// server (Instalacao.ini [HORA] SERVIDOR and PORTA), bounded by a time-out.
// Blocking: call it from a worker, never from the UI thread.
#include <QDateTime>
#include <QString>

struct TRespostaSntp {
  enum TSituacao {
    Ok,           // Hora holds internet time at the moment of the answer
    SemResposta,  // no answer in time, no address, or a socket error
    Rejeitada     // an answer came but is not a usable time (bad mode, stratum 0, unsynchronised, zero time)
  };
  TSituacao Situacao = SemResposta;
  QDateTime Hora;
  QString Erro;
};

// One SNTP request to servidor:porta. Hora is the program clock (TClock) moved
// by the measured offset, so it compares directly with TClock::Now().
TRespostaSntp ConsultarSntp(const QString& servidor, quint16 porta, int timeoutMs);

// Internet time plus one second. Without an answer (no network, time-out) it
// is the PC's own time, so callers treat that as agreement; an answer that is
// not a usable time gives the zero date-time (30/12/1899), which no clock
// agrees with.
QDateTime GetTimeWeb(int timeoutMs = 3000);

// The zero date-time returned for a rejected answer.
QDateTime DataHoraZero();
