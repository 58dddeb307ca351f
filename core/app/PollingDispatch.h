#pragma once
// What each tick of the work timers does. The application object owns the
// QTimer objects (tokens 15 s, order polling 30 s, status monitor 10 s, update
// check 2 h) and calls the matching method here on its thread; the tick only
// decides and starts work.
//
// Every tick does nothing while the database is unreachable. A platform takes
// part while its Setup.ini switch (HABILITAR + code, in its section) reads "S",
// read again on every tick. Each platform's token and polling call runs as a
// background task and holds a claim ("IF.token", "AA.polling", ...) in
// TMainState::EmAndamento while it runs: a tick that finds the previous call
// still running skips that platform. No error leaves a tick: each platform's
// failure is logged on its own and the other platforms still run.
//
// The state, the log sink and the entry points given to the constructor must
// outlive the calls started by the ticks: stop the timers and wait with
// AguardarChamadas before they go.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class TMainState;
class ILogSink;
class IPlatformEntryPoints;

class TPollingDispatch {
public:
  TPollingDispatch(TMainState& estado, ILogSink& log, IPlatformEntryPoints& plataformas);

  // The status monitor's pass and the update check, run by their ticks on the
  // calling (UI) thread.
  void DefinirMonitorStatus(std::function<void()> monitorar) { FMonitorar = std::move(monitorar); }
  void DefinirChecarAtualizacao(std::function<void()> checar) { FChecarAtualizacao = std::move(checar); }
  // Called by the token tick, on its thread, for each platform whose switch
  // is off (e.g. to show its disconnected picture).
  void DefinirDesligada(std::function<void(const QString& plataforma)> mostrar) { FDesligada = std::move(mostrar); }

  // Runs on contexto's thread after each token or polling call has ended
  // (also after a failure or a call the marketplace skipped), e.g. to refresh a
  // platform's connected picture. token tells which of the two ended.
  void DefinirAoTerminar(QObject* contexto, std::function<void(const QString& plataforma, bool token)> fim);

  void TimerTokensTimer();
  void TimerChecarPedidosTimer();
  void TimerMonitorStatusTimer();
  void TimerTarefasTimer();

  // Waits until the background calls started by the ticks have ended (tests
  // and shut-down); true when none is left.
  static bool AguardarChamadas(int msecs);

  // The claim in TMainState::EmAndamento that a platform's token or polling
  // call holds while it runs ("MC.polling"): the poll is free while it is not
  // held.
  static QString Reserva(const QString& plataforma, bool token);

  // A platform as the ticks see it: its Setup.ini section and code.
  struct TPlataformaTimer {
    QString Secao;
    QString Codigo;
  };
  // The platforms a tick visits, in the order it visits them: each code of
  // the entry points that declares its Setup.ini section (the token tick:
  // those that also declare a token step).
  std::vector<TPlataformaTimer> PlataformasDoTimer(bool token) const;

private:
  enum class TTrabalho { Token, Polling };
  void Iniciar(const TPlataformaTimer& p, TTrabalho trabalho);
  bool Habilitada(const TPlataformaTimer& p) const;

  TMainState& FEstado;
  ILogSink& FLog;
  IPlatformEntryPoints& FPlataformas;
  std::function<void()> FMonitorar;
  std::function<void()> FChecarAtualizacao;
  std::function<void(const QString&)> FDesligada;
  QPointer<QObject> FContextoFim;
  std::function<void(const QString&, bool)> FAoTerminar;
};
