#include "application/Aplicacao.h"
#include "core/orders/OrderStore.h"

#include "core/infra/Background.h"
#include "core/infra/SetupIni.h"
#include "core/infra/Connection.h"
#include "core/infra/HttpClient.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/app/Startup.h"
#include "core/orders/EstadoPedido.h"
#include "core/orders/PalavrasPendentes.h"
#include "core/orders/StatusMonitor.h"
#include "integrations/Marketplaces.h"
#include "core/app/Capabilities.h"
#include "integrations/stages/Etapas.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QSqlDatabase>
#include <algorithm>
#include <cstdio>

// --- the window interfaces, forwarded -----------------------------------------

void TJanelaEncaminhada::Definir(const TServicos& s) {
  FNotificador = s.Notificador;
  FLog = s.Log;
  FPerguntas = s.Perguntas;
  FPainel = s.Painel;
  FPendentes = s.Pendentes;
}

void TJanelaEncaminhada::MostrarPedidoNovo(int codMov, const QString& tipoAtendimento) {
  if (INotificador* n = FNotificador) n->MostrarPedidoNovo(codMov, tipoAtendimento);
}
void TJanelaEncaminhada::EditarPedidoList(int codMov) {
  if (INotificador* n = FNotificador) n->EditarPedidoList(codMov);
}
void TJanelaEncaminhada::FiltrarPedidos(const QString& tipoAtendimento) {
  if (INotificador* n = FNotificador) n->FiltrarPedidos(tipoAtendimento);
}
void TJanelaEncaminhada::AtualizarLista() {
  if (INotificador* n = FNotificador) n->AtualizarLista();
}
void TJanelaEncaminhada::LimparCampos() {
  if (INotificador* n = FNotificador) n->LimparCampos();
}
void TJanelaEncaminhada::PlaySom() {
  if (INotificador* n = FNotificador) n->PlaySom();
}
void TJanelaEncaminhada::PararSom() {
  if (INotificador* n = FNotificador) n->PararSom();
}
void TJanelaEncaminhada::ShowAlertaTray(const QString& titulo, const QString& mensagem) {
  if (INotificador* n = FNotificador) n->ShowAlertaTray(titulo, mensagem);
}

void TJanelaEncaminhada::PedidoCancelado(int codMov, const QString& aviso) {
  if (INotificador* n = FNotificador) n->PedidoCancelado(codMov, aviso);
}
void TJanelaEncaminhada::Linha(TCanalMemo memo, const QString& linha) {
  // A line is cut to what a memo can show, however large the reply it carries.
  if (ILogSink* l = FLog) l->Linha(memo, CortarTexto(linha, kLimiteLinhaMemo));
}
void TJanelaEncaminhada::Limpar(TCanalMemo memo) {
  if (ILogSink* l = FLog) l->Limpar(memo);
}
void TJanelaEncaminhada::Mensagem(TTipoMensagem tipo, const QString& texto) {
  if (IPerguntas* p = FPerguntas) p->Mensagem(tipo, texto);
}
void TJanelaEncaminhada::MensagemTitulo(TTipoMensagem tipo, const QString& titulo, const QString& texto) {
  if (IPerguntas* p = FPerguntas) p->MensagemTitulo(tipo, titulo, texto);
}
void TJanelaEncaminhada::Perguntar(const QString& texto, std::function<void()> onSim, std::function<void()> onNao) {
  if (IPerguntas* p = FPerguntas) {
    p->Perguntar(texto, std::move(onSim), std::move(onNao));
    return;
  }
  // Nobody to ask: "no".
  if (onNao) onNao();
}
void TJanelaEncaminhada::MostrarMsgPersonalizada(const QString& texto, const QString& titulo, const QString& tipo) {
  if (IPerguntas* p = FPerguntas) p->MostrarMsgPersonalizada(texto, titulo, tipo);
}
void TJanelaEncaminhada::StatusConexaoPlataforma(const QString& plataforma, bool conectado) {
  if (IPainelStatus* p = FPainel) p->StatusConexaoPlataforma(plataforma, conectado);
}
void TJanelaEncaminhada::AlertaAgendamentos(bool mostrar) {
  if (IPainelStatus* p = FPainel) p->AlertaAgendamentos(mostrar);
}
void TJanelaEncaminhada::RespostaPolling(const QString& plataforma, const QString& json) {
  if (IPainelStatus* p = FPainel) p->RespostaPolling(plataforma, json);
}
void TJanelaEncaminhada::ListarPedidosPendentes(bool alarme) {
  if (IPedidosPendentes* p = FPendentes) p->ListarPedidosPendentes(alarme);
}
bool TJanelaEncaminhada::PedidosPendentesVisivel() const {
  IPedidosPendentes* p = FPendentes;
  return p && p->PedidosPendentesVisivel();
}

// --- the application ------------------------------------------------------------

TAplicacao::TAplicacao(QObject* parent)
    : QObject(parent),
      FContexto(FEstado, FJanela, FJanela, FJanela, FJanela, FJanela, *this, FPlataformas, FabricaConexoesPadrao(),
                ClienteHttpPadrao()),
      FProbe(FEstado, FContexto.Banco),
      FDispatch(FEstado, FJanela, FPlataformas),
      FAceite(FContexto, ExecutorSegundoPlano()) {
  setObjectName("Aplicacao");
  // The kept words' retries end at random in the last fifth of their wait,
  // so an outage's backlog does not come back as one wave.
  FEstado.Palavras.DefinirEspalhamento(0.2);
  // The log rows go to this installation's database from every thread.
  InstalarConexoesLog(FContexto.Banco);
  // An order's JSON file that the disk refused is told to the operator.
  DefinirAvisoArquivoNaoGravado(this, [this](const QString& texto) { FJanela.ShowAlertaTray("ALERTA", texto); });
  RegistrarMarketplaces(FPlataformas, FContexto);
  FEtapas = std::make_unique<TProcessadorEtapas>(FContexto, EtapasDoRegistro(FPlataformas));
  // A marketplace's own controls end their calls here, and say when its
  // store may have changed.
  for (const QString& codigo : FPlataformas.Codigos())
    if (auto* controles = FPlataformas.Capacidade<IControlesPlataforma>(codigo))
      controles->Hospedar({this, [this] { return FFechando.load(); }, [this, codigo] { emit LojaAtualizada(codigo); }});

  struct TimerDef {
    QTimer* timer;
    const char* name;
    int interval;
    bool active;
  };
  for (const TimerDef& t : {TimerDef{&TimerConnectLive, "TimerConnectLive", 3000, true},
                            TimerDef{&TimerTokens, "TimerTokens", 15000, true},
                            TimerDef{&TimerChecarPedidos, "TimerChecarPedidos", 30000, true},
                            TimerDef{&TimerMonitorStatus, "TimerMonitorStatus", 10000, true},
                            TimerDef{&TimerTarefas, "TimerTarefas", 7200000, true},
                            TimerDef{&TimerProcessarEtapas, "TimerProcessarEtapas", 3000, false}}) {
    t.timer->setObjectName(t.name);
    t.timer->setInterval(t.interval);
    t.timer->setProperty("ativoNoInicio", t.active);
  }
  connect(&TimerConnectLive, &QTimer::timeout, this, &TAplicacao::TimerConnectLiveTimer);
  // The timers that work on the state wait until the start-up's database
  // steps have run; each tick then checks the database itself.
  auto gated = [this](void (TPollingDispatch::*tick)()) {
    return [this, tick] {
      if (FEstado.InicializacaoConcluida && !FFechando && !FPausadoAtualizacao) (FDispatch.*tick)();
    };
  };
  FDispatch.DefinirMonitorStatus([this] { IniciarMonitorarStatusPedidos(FContexto); });
  FDispatch.DefinirDesligada([this](const QString& plataforma) { emit PlataformaDesligada(plataforma); });
  FDispatch.DefinirAoTerminar(this, [this](const QString& plataforma, bool token) {
    emit TrabalhoTerminou(plataforma, token);
    if (!token) return;
    if (auto* controles = FPlataformas.Capacidade<IControlesPlataforma>(plataforma)) controles->AposToken();
  });
  connect(&TimerTokens, &QTimer::timeout, this, gated(&TPollingDispatch::TimerTokensTimer));
  connect(&TimerChecarPedidos, &QTimer::timeout, this, gated(&TPollingDispatch::TimerChecarPedidosTimer));
  connect(&TimerMonitorStatus, &QTimer::timeout, this, gated(&TPollingDispatch::TimerMonitorStatusTimer));
  connect(&TimerTarefas, &QTimer::timeout, this, gated(&TPollingDispatch::TimerTarefasTimer));
  // The 30-day clean-up of the log tables, once a day while the program runs
  // (the start runs the first).
  connect(&TimerTarefas, &QTimer::timeout, this, [this] {
    if (!FEstado.InicializacaoConcluida || FFechando || !FEstado.BancoConectado || !TarefasDiariasDevidas()) return;
    TBackground::Run("TarefasDiarias", [this] { ExecutarTarefasDiarias(FContexto.Banco); });
  });
  connect(&TimerProcessarEtapas, &QTimer::timeout, this, &TAplicacao::TimerProcessarEtapasTimer);
  CriarTimersPlataformas();
}

void TAplicacao::CriarTimersPlataformas() {
  for (const QString& codigo : FPlataformas.Codigos()) {
    for (const TTimerPlataforma& declarado : FPlataformas.Acoes(codigo).Timers) {
      auto* timer = new QTimer(this);
      timer->setObjectName(declarado.Nome);
      timer->setInterval(declarado.Intervalo);
      timer->setProperty("ativoNoInicio", false);
      connect(timer, &QTimer::timeout, this,
              [this, codigo, declarado, timer] { TickTimerPlataforma(codigo, declarado, *timer); });
      FTimersPlataformas.push_back({codigo, timer});
    }
  }
}

QTimer* TAplicacao::TimerPlataforma(const QString& nome) const {
  for (const TTimerDeclarado& d : FTimersPlataformas)
    if (d.Timer->objectName() == nome) return d.Timer;
  return nullptr;
}

TAplicacao::~TAplicacao() {
  Fechar();
  DefinirAvisoArquivoNaoGravado(this, {});
  // A worker that outlived the close's deadline must still end before the
  // state and the marketplaces go.
  if (!TBackground::AguardarTodas(60000))
    GravarLogSeguro("", "Fechamento | tarefas ainda em andamento ao fechar o programa", "", "QT");
  // The workers' and this thread's kept database connections close now.
  TBackground::Encerrar(5000);
  TConnection::FecharConexoesOciosas();
}

QList<QTimer*> TAplicacao::Timers() {
  QList<QTimer*> timers{&TimerConnectLive, &TimerTokens,  &TimerChecarPedidos,
                        &TimerMonitorStatus, &TimerTarefas, &TimerProcessarEtapas};
  for (const TTimerDeclarado& d : FTimersPlataformas) timers << d.Timer;
  return timers;
}

bool TAplicacao::Iniciar() {
  if (FIniciada) return FIniciadaOk;
  FIniciada = true;
  // Without the database driver nothing that touches the database can run:
  // the rest of the start-up is skipped and the timers stay stopped.
  if (!QSqlDatabase::isDriverAvailable("QMYSQL")) {
    GravarLogSeguro("", "Erro ao conectar ao banco de dados: driver QMYSQL indisponível", "", "QT");
    return false;
  }
  QLocale::setDefault(QLocale::c());
  FEstado.CodMovPlataforma = 0;
  // What cannot be read or written does not stop the program: it is named to
  // the operator (the window, the standard error, and the log once the
  // database answers) and the program runs on what it has.
  FProblemasArquivos = VerificarArquivosConfiguracao();
  // The defaults the start fills in: a write that fails is named unless the
  // file's problem already is.
  QStringList falhasPadroes;
  QString erroPadroes;
  if (!GravarPadroesSetup(&erroPadroes)) falhasPadroes << erroPadroes;
  DefinirIPServer(SetupIni::IPServer());
  FEstado.HabilitarAlarmePedido = SetupIni::AlarmePedido();
  TConfiguracaoLida lidaSetup;  // what each marketplace reads from Setup.ini
  lidaSetup.ProblemasArquivos = &falhasPadroes;
  FPlataformas.CarregarConfiguracao(lidaSetup);
  if (FProblemasArquivos.isEmpty() && !falhasPadroes.isEmpty()) FProblemasArquivos << falhasPadroes.first();
  for (const QString& problema : std::as_const(FProblemasArquivos))
    std::fprintf(stderr, "Trevalin: %s\n", problema.toLocal8Bit().constData());
  if (!FProblemasArquivos.isEmpty()) FJanela.Mensagem(TTipoMensagem::Warning, FProblemasArquivos.join("\n\n"));

  // Timers run from here; the ones that need the database's start-up steps
  // wait for them (InicializacaoConcluida).
  for (QTimer* t : {&TimerConnectLive, &TimerTokens, &TimerChecarPedidos, &TimerMonitorStatus, &TimerTarefas})
    t->start();
  FIniciadaOk = true;
  TimerConnectLiveTimer();
  return true;
}

void TAplicacao::TimerConnectLiveTimer() {
  if (FFechando) return;
  try {
    FProbe.ConnectionLifeTime(this, [this](bool ok) { ConnectionLifeTimeFinish(ok); });
  } catch (...) {
  }
}

void TAplicacao::ConnectionLifeTimeFinish(bool conectado) {
  emit BancoVerificado(conectado);
  if (conectado && !FEstado.InicializacaoConcluida) IniciarInicializacaoBanco();
  if (conectado) GravarAceitesConfirmados();
  if (conectado) RetomarAceites();
}

void TAplicacao::RetomarAceites() {
  // The regular pass that reconciles acceptance with the store: the kept
  // accept words whose back-off is over (failed, unanswered, or out when the
  // program stopped) and the orders automatic acceptance should take that
  // have no accept under way (their commit-time accept could not be
  // recorded or never ran). One pass at a time, once the start-up's database
  // steps have run (the table is theirs); each order's accept on its own
  // worker.
  static const QString kVez = QStringLiteral("aceites.retomar");
  if (FFechando || FPausadoAtualizacao || !FEstado.InicializacaoConcluida || FEstado.EmAndamento.Busy(kVez)) return;
  TBackground::Run("RetomarAceites", [this] {
    TInFlightGuard vez(FEstado.EmAndamento, kVez);
    if (!vez.Owned()) return;
    try {
      // The stage pipeline drives its own automatic tries until they run
      // out, and takes its orders' first accept itself.
      FAceite.ReconciliarAceites([this](int codMov, const QString&) { return FEtapas->ConduzAceite(codMov); },
                                 [this](int, const QString& plat) { return FEtapas->Etapada(plat); });
    } catch (const std::exception& e) {
      GravarLogSeguro("", QString("Aceitar Pedido | Erro ao retomar os aceites: ") + e.what(), "", "QT");
    }
  });
}

void TAplicacao::RetomarPedidosInterrompidos() {
  // The staged orders a stop left half-way are carried on, and the orders a
  // stop caught before their automatic accept began are accepted.
  if (FFechando) return;
  TBackground::Run("RetomarPedidos", [this] {
    try {
      FEtapas->RetomarAposInicio();
    } catch (const std::exception& e) {
      GravarLogSeguro("", QString("Processar Etapas | Erro ao retomar os pedidos: ") + e.what(), "", "QT");
    }
    try {
      FAceite.AceitarAguardandoAoIniciar([this](int, const QString& plat) { return FEtapas->Etapada(plat); });
    } catch (const std::exception& e) {
      GravarLogSeguro("", QString("Aceitar Pedido | Erro ao aceitar os pedidos que aguardavam: ") + e.what(), "", "QT");
    }
  });
}

void TAplicacao::GravarAceitesConfirmados() {
  // Accepts the marketplace confirmed while the database failed: their 'A'
  // is written as soon as the database answers again, one run at a time.
  static const QString kVez = QStringLiteral("aceites.confirmados");
  if (FFechando || FEstado.AceitesAGravar.Vazio() || FEstado.EmAndamento.Busy(kVez)) return;
  TBackground::Run("GravarAceitesConfirmados", [this] {
    TInFlightGuard vez(FEstado.EmAndamento, kVez);
    if (vez.Owned()) FAceite.GravarAceitesConfirmados();
  });
}

void TAplicacao::IniciarInicializacaoBanco() {
  if (FInicializandoBanco || FFechando) return;
  FInicializandoBanco = true;
  auto result = std::make_shared<TStartupResult>();
  TMainState* estado = &FEstado;
  TPlatformRegistry* plataformas = &FPlataformas;
  QPointer<TAplicacao> self(this);
  auto mostrar = [self](const QString& erro) {
    TBackground::NaThreadDe(self.data(), [self, erro] {
      if (self && self->MostrarErroBanco) self->MostrarErroBanco(erro);
    });
  };
  TBackground::Run(
      "Inicializacao",
      [estado, plataformas, banco = &FContexto.Banco, result, mostrar] {
        *result = ExecutarInicializacaoBanco(*estado, *plataformas, *banco, mostrar,
                                             {&TPalavrasPendentes::CriarTabela, &TEstadoPedido::CriarTabela});
      },
      this,
      [this, result] {
        FInicializandoBanco = false;
        if (result->Concluida && !FFechando) FDispatch.TimerTokensTimer();
        if (result->Concluida && !FFechando && !FRetomadaFeita) {
          FRetomadaFeita = true;
          RetomarPedidosInterrompidos();
        }
        if (result->Concluida && !FProblemasArquivosRegistrados) {
          FProblemasArquivosRegistrados = true;
          for (const QString& problema : std::as_const(FProblemasArquivos))
            GravarLogSeguro("", "Inicialização | " + problema, "", "QT");
        }
        emit InicializacaoBancoConcluida(result->Concluida);
      });
}

void TAplicacao::TimerProcessarEtapasTimer() {
  try {
    if (FEstado.BancoConectado && !FFechando) FEtapas->IniciarPasse();
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("Processar Etapas | Erro: ") + e.what(), "", "");
  }
}

void TAplicacao::TickTimerPlataforma(const QString& codigo, const TTimerPlataforma& declarado, QTimer& timer) {
  try {
    // While the database is unreachable the timer stays on and tries again.
    if (!FEstado.BancoConectado || FFechando) return;
    if (!declarado.ChaveSetup.isEmpty() && !SetupIni::Ligado(FPlataformas.Acoes(codigo).SecaoSetup, declarado.ChaveSetup))
      return;
    if (declarado.ParaNaExecucao) timer.stop();
    auto* marketplace = FPlataformas.Capacidade<ITimerPlataforma>(codigo);
    if (marketplace)
      TBackground::Run(declarado.Tarefa, [marketplace, codigo, nome = declarado.Nome] {
        marketplace->TickTimer(codigo, nome);
      });
  } catch (const std::exception& e) {
    GravarLogSeguro("", declarado.TextoErro + e.what(), "", codigo);
  }
}

void TAplicacao::LigarTimerPlataforma(const QString& nome, bool ligado) {
  auto it = std::find_if(FTimersPlataformas.begin(), FTimersPlataformas.end(),
                         [&](const TTimerDeclarado& d) { return d.Timer->objectName() == nome; });
  if (it == FTimersPlataformas.end()) return;
  QTimer* timer = it->Timer;
  if (auto* marketplace = FPlataformas.Capacidade<ITimerPlataforma>(it->Codigo))
    marketplace->LigarTimer(it->Codigo, nome, ligado);
  FTimersPausados.removeAll(timer);
  if (!ligado) {
    timer->stop();
    return;
  }
  // Not once the close has begun; during an update's pause it starts when
  // the timers resume.
  if (FFechando) return;
  if (FPausadoAtualizacao)
    FTimersPausados << timer;
  else
    timer->start();
}

void TAplicacao::DefinirChecarAtualizacao(std::function<void()> checar) {
  FDispatch.DefinirChecarAtualizacao(std::move(checar));
}

void TAplicacao::AceitarPedido(int codMov, bool automatico) {
  // On the caller's thread: the acceptance's steps run as background tasks.
  if (FFechando) return;
  FAceite.AceitarPedido(codMov, automatico);
}

void TAplicacao::AtivarTimer(QTimer& timer) {
  TBackground::NaThreadDe(this, [this, &timer] {
    if (FFechando || timer.isActive()) return;
    // While an update holds the timers, it starts with them when they resume.
    if (FPausadoAtualizacao) {
      if (!FTimersPausados.contains(&timer)) FTimersPausados << &timer;
      return;
    }
    timer.start();
  });
}

void TAplicacao::AtivarProcessarEtapas() { AtivarTimer(TimerProcessarEtapas); }

void TAplicacao::AtivarTimerPlataforma(const QString& nome) {
  // The timers are made once, in the constructor: any thread may look them up.
  if (QTimer* timer = TimerPlataforma(nome)) AtivarTimer(*timer);
}

void TAplicacao::PararParaAtualizacao() {
  FPausadoAtualizacao = true;
  FTimersPausados.clear();
  for (QTimer* t : Timers()) {
    if (!t->isActive()) continue;
    FTimersPausados << t;
    t->stop();
  }
}

void TAplicacao::RetomarAposAtualizacao() {
  if (!FPausadoAtualizacao) return;
  FPausadoAtualizacao = false;
  if (FFechando) return;
  for (QTimer* t : FTimersPausados) t->start();
  FTimersPausados.clear();
}

void TAplicacao::IniciarFechamento() {
  if (FFechando) return;
  FFechando = true;
  for (QTimer* t : Timers()) t->stop();
  // The windows answer the questions still waiting "no" and close.
  emit FechamentoIniciado();
  // Workers waiting on a marketplace stop waiting: their requests end now.
  THttpClient::Interromper();
  FPrazoFechamento = QDeadlineTimer(kPrazoFechamentoMs);
}

bool TAplicacao::TarefasTerminaram() {
  if (TBackground::TarefasAtivas() > 0) return false;
  // What the last workers handed to this thread runs now; should any of it
  // start more work, the wait goes on.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  return TBackground::TarefasAtivas() == 0;
}

void TAplicacao::ConcluirFechamento() {
  if (FEncerrado) return;
  THttpClient::Liberar();
  FEncerrado = true;
  emit Fechado();
}

bool TAplicacao::TarefasAbandonadas() { return TBackground::TarefasAtivas() > 0; }

void TAplicacao::Fechar() {
  IniciarFechamento();
  if (FEncerrado) return;
  // Workers hold references to the state, the marketplaces and the windows:
  // they end (their requests were aborted) before any of these go. This
  // thread's events keep running meanwhile.
  while (!TarefasTerminaram() && !FPrazoFechamento.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    TBackground::AguardarTodas(20);
  }
  ConcluirFechamento();
}
