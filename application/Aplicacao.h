#pragma once
// The application object: the program without its windows. It owns the shared
// state, the marketplaces' registry, the context they are given, the liveness
// probe, the polling dispatch, acceptance, the stage pipeline, the work timers
// with their ticks' decisions, and the start (the database's start-up steps
// once the database answers) and close sequence.
//
// The windows are reached through the window interfaces. Until a window is
// attached (and after it is detached) the application runs headless: lines,
// cards and sounds go nowhere and questions are answered "no". The work
// switches (ITrabalhoAplicacao) are the application's own: automatic
// acceptance runs on the worker that asks for it.
//
// Everything here lives on the thread that created the object (the UI
// thread); the work switches and the window interfaces may be called from any
// thread.
#include "core/orders/Acceptance.h"
#include "core/orders/Lembrancas.h"
#include "core/orders/PalavrasPendentes.h"
#include "core/app/AppContext.h"
#include "core/app/Liveness.h"
#include "core/app/Platforms.h"
#include "core/app/PollingDispatch.h"
#include "core/app/State.h"
#include "core/app/WindowServices.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TProcessadorEtapas;

// Forwards the window interfaces to the window attached, or does nothing
// while none is.
class TJanelaEncaminhada : public INotificador,
                           public ILogSink,
                           public IPerguntas,
                           public IPainelStatus,
                           public IPedidosPendentes {
public:
  struct TServicos {
    INotificador* Notificador = nullptr;
    ILogSink* Log = nullptr;
    IPerguntas* Perguntas = nullptr;
    IPainelStatus* Painel = nullptr;
    IPedidosPendentes* Pendentes = nullptr;
  };
  void Definir(const TServicos& s);

  void MostrarPedidoNovo(int codMov, const QString& tipoAtendimento) override;
  void EditarPedidoList(int codMov) override;
  void FiltrarPedidos(const QString& tipoAtendimento) override;
  void AtualizarLista() override;
  void LimparCampos() override;
  void PlaySom() override;
  void PararSom() override;
  void ShowAlertaTray(const QString& titulo, const QString& mensagem) override;
  void PedidoCancelado(int codMov, const QString& aviso) override;
  void Linha(TCanalMemo memo, const QString& linha) override;
  void Limpar(TCanalMemo memo) override;
  void Mensagem(TTipoMensagem tipo, const QString& texto) override;
  void MensagemTitulo(TTipoMensagem tipo, const QString& titulo, const QString& texto) override;
  void Perguntar(const QString& texto, std::function<void()> onSim, std::function<void()> onNao) override;
  void MostrarMsgPersonalizada(const QString& texto, const QString& titulo, const QString& tipo) override;
  void StatusConexaoPlataforma(const QString& plataforma, bool conectado) override;
  void AlertaAgendamentos(bool mostrar) override;
  void RespostaPolling(const QString& plataforma, const QString& json) override;
  void ListarPedidosPendentes(bool alarme) override;
  bool PedidosPendentesVisivel() const override;

private:
  std::atomic<INotificador*> FNotificador{nullptr};
  std::atomic<ILogSink*> FLog{nullptr};
  std::atomic<IPerguntas*> FPerguntas{nullptr};
  std::atomic<IPainelStatus*> FPainel{nullptr};
  std::atomic<IPedidosPendentes*> FPendentes{nullptr};
};

class TAplicacao : public QObject, public ITrabalhoAplicacao {
  Q_OBJECT
public:
  explicit TAplicacao(QObject* parent = nullptr);
  // Closes (waiting for the workers) if nobody did.
  ~TAplicacao() override;

  // Attaches the window that serves the window interfaces (one object serving
  // them all: the main window, or a recording fake), or detaches it (nullptr).
  // Detach only once no worker runs any more (after Fechar).
  template <class TJanela>
  void DefinirJanela(TJanela* janela) {
    FJanela.Definir({janela, janela, janela, janela, janela});
  }
  void DefinirJanela(std::nullptr_t) { FJanela.Definir({}); }

  TMainState& Estado() { return FEstado; }
  TPlatformRegistry& Plataformas() { return FPlataformas; }
  TAppContext& Contexto() { return FContexto; }
  TPollingDispatch& Dispatch() { return FDispatch; }
  TAceitePedido& Aceite() { return FAceite; }
  TProcessadorEtapas& Etapas() { return *FEtapas; }
  bool InicializacaoConcluida() const { return FEstado.InicializacaoConcluida; }
  // What the start found it cannot read or write among the settings files
  // and the working folder (VerificarArquivosConfiguracao), as the operator
  // was told.
  const QStringList& ProblemasArquivos() const { return FProblemasArquivos; }

  // The start: settings read and written, the work timers started and the
  // first liveness probe; the database's start-up steps follow once it
  // answers (InicializacaoBancoConcluida). Once per run; false (and nothing
  // started) without the database driver.
  bool Iniciar();

  // The work timers: liveness 3 s, tokens 15 s, order polling 30 s (10 s
  // until Iniciar), status monitor 10 s, update check 2 h; switched on by
  // the work: stage pipeline 3 s, and the marketplaces' own timers as each
  // declares them (TAcoesPlataforma::Timers).
  QTimer TimerConnectLive, TimerTokens, TimerChecarPedidos, TimerMonitorStatus, TimerTarefas;
  QTimer TimerProcessarEtapas;
  // A marketplace's own timer by its declared name (null: none declares it).
  QTimer* TimerPlataforma(const QString& nome) const;
  void TimerConnectLiveTimer();
  // Starts one pass of the stage pipeline on a worker (none while the
  // database is unreachable or a pass still runs).
  void TimerProcessarEtapasTimer();
  // Runs the start-up's database steps once the database answers, and then
  // (each probe that finds it) writes the pending 'A' of accepts the
  // marketplace confirmed while the database failed.
  void ConnectionLifeTimeFinish(bool conectado);
  void GravarAceitesConfirmados();
  // The regular pass that reconciles acceptance with the store, on a worker
  // (each probe that finds the database, once the start-up's database steps
  // have run): the kept accept words whose back-off is over, and the orders
  // automatic acceptance should take that have no accept under way
  // (TAceitePedido::ReconciliarAceites). After a restart every kept word is
  // due at once.
  void RetomarAceites();
  // Carries on, on a worker, the staged orders a stop left half-way, and
  // accepts the orders it caught before their automatic accept began (once,
  // after the start-up's database steps).
  void RetomarPedidosInterrompidos();
  // The operator's switch of a marketplace's own timer (the settings
  // window's): the marketplace keeps it, and the timer follows it.
  void LigarTimerPlataforma(const QString& nome, bool ligado);
  // The update check of the two-hourly tick (the update window's).
  void DefinirChecarAtualizacao(std::function<void()> checar);
  // Where the version-step write error of the start-up is shown (the window's
  // message box); nothing headless.
  std::function<void(const QString&)> MostrarErroBanco;

  // The update's restart: the timers stop, and start again when the new copy
  // could not be started.
  void PararParaAtualizacao();
  void RetomarAposAtualizacao();

  // ITrabalhoAplicacao (any thread). Nothing once the close has begun.
  void AceitarPedido(int codMov, bool automatico) override;
  void AtivarProcessarEtapas() override;
  void AtivarTimerPlataforma(const QString& nome) override;

  // The close: stops the timers, tells the windows (FechamentoIniciado: questions
  // still waiting are answered "no"), aborts the requests in flight.
  void IniciarFechamento();
  // True when no worker runs any more (what the last ones handed to this
  // thread has run).
  bool TarefasTerminaram();
  // Whether the close's wait for the workers has run out of time.
  bool PrazoFechamentoEsgotado() const { return FPrazoFechamento.hasExpired(); }
  // Ends the close: "closed" (Fechado). Once.
  void ConcluirFechamento();
  // The whole close: IniciarFechamento, then waits (running this thread's
  // events) until the workers have ended, at most a few seconds, then
  // ConcluirFechamento.
  void Fechar();
  // Whether workers still run after the close (they outlived its deadline,
  // e.g. waiting on a database lock): the program then ends without them.
  static bool TarefasAbandonadas();
  bool Fechando() const { return FFechando; }
  bool Encerrado() const { return FEncerrado; }

signals:
  // Each liveness probe's answer.
  void BancoVerificado(bool conectado);
  void InicializacaoBancoConcluida(bool ok);
  // A platform's token (token) or polling call started by the ticks has
  // ended (also after a failure or a skipped call).
  void TrabalhoTerminou(const QString& plataforma, bool token);
  // The token tick found a platform switched off.
  void PlataformaDesligada(const QString& plataforma);
  // A marketplace's own store calls have ended: its store may have changed
  // (IControlesPlataforma).
  void LojaAtualizada(const QString& plataforma);
  // The close has begun (timers stopped).
  void FechamentoIniciado();
  // The close has finished: no worker runs any more (the program may end).
  void Fechado();

private:
  void IniciarInicializacaoBanco();
  // Starts a timer switched on by a worker (this thread, respects the update
  // pause and the close).
  void AtivarTimer(QTimer& timer);
  QList<QTimer*> Timers();
  // Makes the timers the registered marketplaces declare.
  void CriarTimersPlataformas();
  // One tick of a marketplace's own timer.
  void TickTimerPlataforma(const QString& codigo, const TTimerPlataforma& declarado, QTimer& timer);

  // A marketplace's own timer (a child of this object), with the code that
  // declares it.
  struct TTimerDeclarado {
    QString Codigo;
    QTimer* Timer = nullptr;
  };

  // First made, last gone: whatever the members below read is remembered here.
  TLembrancas FLembrancas;
  TPalavrasPendentes FPalavras;  // lent to the state
  TMainState FEstado{FPalavras};
  TPlatformRegistry FPlataformas;
  TJanelaEncaminhada FJanela;
  TAppContext FContexto;
  TLivenessProbe FProbe;
  TPollingDispatch FDispatch;
  TAceitePedido FAceite;
  std::unique_ptr<TProcessadorEtapas> FEtapas;
  bool FIniciada = false;
  bool FIniciadaOk = false;
  bool FInicializandoBanco = false;
  bool FRetomadaFeita = false;
  QStringList FProblemasArquivos;
  bool FProblemasArquivosRegistrados = false;
  std::atomic_bool FFechando{false};
  bool FEncerrado = false;
  bool FPausadoAtualizacao = false;
  QList<QTimer*> FTimersPausados;
  std::vector<TTimerDeclarado> FTimersPlataformas;  // made once, in the constructor
  // The close waits this long for the workers (and the program's end at
  // most 2 s more for its log rows): a signal ends the program within 10 s
  // whatever the database does (what was still waiting is
  // carried on at the next start, as after a kill).
  static constexpr int kPrazoFechamentoMs = 6000;
  QDeadlineTimer FPrazoFechamento;
};
