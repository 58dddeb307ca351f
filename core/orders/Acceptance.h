#pragma once
// Acceptance of an imported order: the order check, the operator's
// confirmation, each marketplace's accept words and the STATUS 'A' that marks
// the order accepted in the order store.
//
// The database work and the marketplace calls are synchronous and belong on a
// worker. AceitarPedido chains the steps: the check and the marketplace calls
// run through the executor it is given (a background task in the program, the
// calling thread in tests); the operator's question goes through
// IPerguntas::Perguntar, whose answer the window must run on the UI thread
// (the answer reads the selected order, CodMovPlataforma); the marketplace
// calls then go back to the executor.
//
// Wiring in the application object: one TAceitePedido(ctx, ExecutorSegundoPlano())
// for the program's life; ITrabalhoAplicacao::AceitarPedido(cod, auto) calls its
// AceitarPedido on the calling thread (a worker, for the automatic path).
#include "core/app/AppContext.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>

class TDbConnection;

// "OK" or the first failure: "Pedido não existe", "Polling", "Sem Itens no
// pedido", "Itens não reconhecidos no pedido", "Sem pagamentos no pedido",
// "Pagamentos não reconhecidos no pedido".
QString ValidarPedido(TDbConnection& conn, const QString& codPedido, const QString& plataforma);

// The validation results that stop acceptance on both paths.
bool ValidacaoBloqueiaAceite(const QString& retornoValidacao);

enum class TResultadoAceite {
  PedidoInexistente,   // no ifoodmovimento row with that COD
  Bloqueado,           // a payment failure of the order check (shown in the overlay)
  Recusado,            // the operator answered No
  SemSelecao,          // the operator answered Yes with no order selected
  JaNoVorsel,          // the restaurant system already holds the order: nothing sent
  JaAceito,            // STATUS is already 'A' or a later state: nothing sent
  NaoPendente,         // STATUS 'X': the order is not downloaded yet, nothing sent
  Cancelado,           // cancelled or refused, before or while the accept word was out:
                       // STATUS unchanged, logged and shown
  EmAndamento,         // another acceptance of the same order is running: nothing sent
  Aceito,              // the marketplace confirmed; STATUS 'A'
  ConfirmadoSemStatus, // confirmed; STATUS left to the stage pipeline (Open Delivery)
  NaoAceito,           // the marketplace refused or did not answer; STATUS unchanged, logged,
                       // alerted once per order, and the word kept to be tried again
  AceitoAGravar,       // the marketplace confirmed but the database did not take the 'A'
                       // then: kept (TMainState::AceitesAGravar) and written by
                       // GravarAceitesConfirmados; never sent again
  NaoIniciado,         // the database did not take the accept word's record: nothing sent,
                       // logged, and tried again on the word's back-off (ReconciliarAceites)
  SemAceiteAutomatico  // the automatic path met an order no automatic road accepts (a JSON
                       // test import, or one whose cancellation the marketplace refused):
                       // nothing sent, its kept accept word closed; the operator may accept it
};

// Runs a step off the UI thread. An empty executor runs it at once.
using TExecutorAceite = std::function<void(std::function<void()>)>;
// The executor of the program: a background task per step.
TExecutorAceite ExecutorSegundoPlano();

class TAceitePedido {
public:
  explicit TAceitePedido(TAppContext& ctx, TExecutorAceite executor = {});

  // The whole acceptance of the order whose ifoodmovimento.COD is codMov.
  // automatico false is the operator's path (question first, then the
  // selection check); true is the automatic path. concluido, when given,
  // receives the outcome (on the thread that finished the work).
  void AceitarPedido(int codMov, bool automatico, std::function<void(TResultadoAceite)> concluido = {});

  // Steps 1-3: reads the order and runs the check (comanda and table orders
  // are not checked). Returns PedidoInexistente, Bloqueado (after showing the
  // overlay) or Aceito when acceptance may go on.
  TResultadoAceite Verificar(int codMov);
  // The marketplace calls and STATUS 'A'. The accept word is kept
  // (TMainState::Palavras) from before it goes out until the marketplace
  // answers it or the order no longer needs it; a failure or a missing
  // answer leaves it kept, tried again by RetomarAceites on its back-off,
  // and alerts the operator once per order. Only one acceptance of an order
  // runs at a time. The accept word goes out only for an order still waiting
  // (STATUS NULL or 'P'; the staged marketplaces' imported rows are 'P' from
  // stage 3 on), and 'A' is written only while it still waits, so a
  // cancellation that arrives meanwhile stays.
  // An order the marketplace already confirmed but whose 'A' is still to
  // be written gets that 'A' here instead of a second accept word; so does
  // a staged order at the confirmed stage (5), whichever path confirmed it
  // (JaAceito: nothing sent). What decides is read again under the order's
  // locks (this program's and the server's), never what the caller read.
  // Inside the marketplace's accept window (TAcoesPlataforma::JanelaAceiteSeg,
  // counted on the marketplace's clock, see NaJanelaAceite) a failed try is
  // due again 30 s after it began; after it, the doubling back-off. A
  // database that refuses the word's record sends nothing (NaoIniciado) and
  // the word waits the same way. The automatic path never sends a word for
  // an order no automatic road accepts (SemAceiteAutomatico).
  TResultadoAceite Confirmar(int codMov, bool automatico);
  // Writes the 'A' of the accepts the marketplace confirmed while the
  // database failed (still the conditional UPDATE from NULL/'P'). An order
  // written, gone or no longer waiting is forgotten; one the database still
  // refuses stays for the next call. Returns how many still wait. On a worker.
  int GravarAceitesConfirmados();
  // Tries again every kept accept word whose back-off is over (the words
  // that failed, went unanswered, or were out when the program stopped),
  // as the automatic path does. deOutro, when given, leaves out the orders
  // another part drives itself (the stage pipeline's own tries). Returns how
  // many were taken up. On a worker.
  int RetomarAceites(const std::function<bool(int codMov, const QString& plataforma)>& deOutro = {});
  // The start, while automatic acceptance is on (Setup.ini GERAL
  // ACEITARPEDIDOAUTO "S"): an order committed but stopped before its
  // automatic accept began still waits (STATUS NULL or 'P') with no kept
  // word. Each such order is taken once on the automatic path (the check,
  // then the accept word). An order whose word is kept meanwhile (by another
  // copy of the program on the same database, or by this one's own paths) is
  // left to that word: this never sends a second one. deOutro leaves out the
  // orders another part accepts itself (the stage pipeline's). Returns how
  // many accept words went out. On a worker.
  int AceitarAguardandoAoIniciar(const std::function<bool(int codMov, const QString& plataforma)>& deOutro = {});
  // The regular pass that reconciles acceptance with the store, whatever
  // became of the order's commit-time accept: every kept accept word whose
  // back-off is over, and, while automatic acceptance is on, every order
  // still waiting (STATUS NULL or 'P') with no accept word kept and no wait
  // running (its word could not be recorded or its task never ran), 30 s
  // after the pass first saw it without one. Each
  // order goes through the executor on its own (one stuck try holds back no
  // other), at most one per order at a time (the commit-time automatic
  // accept of an order counts as its task). palavraDeOutro and
  // aguardandoDeOutro leave out, from each list, the orders another part
  // accepts itself (the stage pipeline's). A check that blocks an order is
  // shown once and tried again on its back-off. Returns how many orders
  // were started. On a worker.
  using TFiltroAceite = std::function<bool(int codMov, const QString& plataforma)>;
  int ReconciliarAceites(const TFiltroAceite& palavraDeOutro = {}, const TFiltroAceite& aguardandoDeOutro = {});

private:
  // Which call takes the order: any; only one with no accept word kept yet,
  // which this call records (EmAndamento otherwise, nothing sent); only one
  // whose accept word is still kept (EmAndamento when another path closed it).
  enum class TVez { Qualquer, SemPalavra, ComPalavra };
  TResultadoAceite Confirmar(int codMov, bool automatico, TVez vez);
  // Verificar; avisar says whether a check that blocks the order is shown.
  TResultadoAceite Verificar(int codMov, const std::function<bool()>& avisar);
  // One kept word due (RetomarAceites and the pass): the automatic path.
  bool RetomarAceite(const struct TPalavraPendente& p);
  // One order waiting with no word (the start and the pass); true when an
  // accept word went out.
  bool AceitarAguardando(int codMov, const QString& plataforma, const QString& codPedido, bool aoIniciar);

  TAppContext& FCtx;
  TExecutorAceite FExecutor;
  // The pass's accept tasks running now, and at most how many: a backlog of
  // accepts that time out does not take every worker of the program.
  std::atomic_int FTarefasPasse{0};
  static constexpr int kMaxTarefasPasse = 8;
  // The orders waiting with no word that the pass has seen: one seen for
  // the first time is left kRepetirNaJanelaSeg to its own commit-time accept
  // (and to a cancellation that came in the same poll) before the pass
  // takes it.
  QMutex FVistosLock;
  QSet<int> FVistos;
};

// Whether an order placed at dataHoraPedido (DATAHORAPEDIDO: the
// restaurant's time, Setup.ini CONFIG FUSO) is still inside an accept window
// of janelaSeg seconds at agora (in whatever zone agora reads: both are
// compared as instants, so the PC's own zone changes nothing). A time that cannot be right (ahead
// of agora, or more than a day old) or none says nothing of the window: it
// is counted from armazenado (when the program first kept the order's accept
// word), and is inside when that is not known either. No window (0) is never
// inside.
bool NaJanelaAceite(const QDateTime& dataHoraPedido, const QDateTime& armazenado, const QDateTime& agora,
                    int janelaSeg);

// The automatic-acceptance button: its caption and fill colour.
struct TEstadoAceiteAuto {
  bool Ativado = false;
  QString Caption;  // "Aceitar Auto. (Ativado)" / "Aceitar Auto. (Desativado)"
  QString Cor;      // "#008000" when on, "#FF0000" when off
};
// As Setup.ini "GERAL"/"ACEITARPEDIDOAUTO" says now (start-up).
TEstadoAceiteAuto EstadoAceiteAuto();
// The switch turned by the operator: from the caption it shows, switches the
// Setup.ini key and returns the new look. A caption that is neither of the
// two changes nothing and comes back as it was (with an empty colour).
TEstadoAceiteAuto AlternarAceiteAuto(const QString& captionAtual);
// The operator accepts the selected order (its COD); 0 (nothing selected)
// does nothing.
void AceitarPedidoSelecionado(TAceitePedido& aceite, int codSelecionado);
