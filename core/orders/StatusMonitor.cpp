#include "core/orders/StatusMonitor.h"

#include "core/orders/EstadoPedido.h"
#include "core/orders/Archive.h"
#include "core/infra/Background.h"
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/HttpClient.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"
#include "core/orders/PalavrasPendentes.h"
#include "core/orders/TravaPedido.h"

#include <QSqlQuery>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

const QString QuebraLinha = QStringLiteral("\r\n");
// How a kept word's last error starts once a try of it went out and its
// answer never came; kept through the failures that follow.
const QString SemResposta = QStringLiteral("sem resposta da plataforma");
const QString Asteriscos = QStringLiteral("************************************");

// A marketplace that keeps its actions' answers reports transit and ready
// through the recorded code, read as it declares (TRetornoPassos).
bool Concluido(const TRetornoPassos& info, const QString& valor) {
  if (!info.Qualquer2xx) return valor == info.Sucesso;
  bool ok = false;
  const int codigo = valor.toInt(&ok);
  return ok && codigo >= 200 && codigo < 300;
}

// An order as the operator knows it: its short code (the marketplace's own
// when it has none) and the customer.
QString NomePedido(const QString& curto, const QString& codPedido, const QString& cliente) {
  return "pedido " + CodigoPedidoVisivel(curto, codPedido) + (cliente.trimmed().isEmpty() ? QString() : " - " + cliente.trimmed());
}

enum class TPasso { Transito, Pronto };

struct TPassoInfo {
  QString StatusMov, StatusIfoodMov;  // what the restaurant set
  QString NovoStatusIfoodMov;         // movimento.STATUSIFOOD once reported
  QString NovoStatus;                 // ifoodmovimento.STATUS once reported
  QString MsgMov, MsgPedido;          // memo messages of the two updates
};

const TPassoInfo& Info(TPasso passo) {
  static const TPassoInfo transito{"T",
                                   "I",
                                   "T",
                                   "T",
                                   "Atualizando Status de pedido na Movimento que saiu para Transito no Vorsel",
                                   "Atualizando Status de pedido na IFoodMovimento que saiu para Transito no Integrador"};
  static const TPassoInfo pronto{"P",
                                 "V",
                                 "I",
                                 "V",
                                 "Atualizando Status de pedido na Movimento para pronto para retirada no Vorsel",
                                 "Atualizando Status de pedido na IFoodMovimento para pronto para retirada no Integrador"};
  return passo == TPasso::Transito ? transito : pronto;
}

class TMonitor {
public:
  explicit TMonitor(TAppContext& ctx) : FCtx(ctx), FConn(ctx.Banco.Conexao()) {}

  // Rounds of the five steps: a round whose words could not all go at the
  // marketplaces' pace is followed by another (its steps read afresh), as
  // long as words still go and the program is not closing.
  void Executar() {
    for (;;) {
      FRodada = TRodada{};
      FRodada.Limite = TClock::Monotonico().addSecs(kRodadaSeg);
      Passo("impressos", [this] { PedidosImpressos(); });
      Passo("cancelamentos", [this] { CancelamentosRestaurante(); });
      Passo("transito", [this] { Reportar(TPasso::Transito); });
      Passo("pronto", [this] { Reportar(TPasso::Pronto); });
      Passo("finalizados", [this] { Finalizados(); });
      if (!FRodada.Adiadas || FRodada.Enviadas == 0 || THttpClient::Interrompido()) return;
    }
  }

private:
  // A round's words wait for their marketplace's turn at most this long
  // from its start; the rest go in the next round.
  static constexpr qint64 kRodadaSeg = 5;

  struct TRodada {
    TInstante Limite;
    int Enviadas = 0;     // calls that got their turn
    bool Adiadas = false; // words left for lack of a turn
    std::set<QString> SemVez;  // marketplaces whose turns are over for the round
    std::optional<std::set<QString>> ComAceites;  // marketplaces with accepts due
  };

  // The marketplaces that have accept words due now (out, failed and past
  // their back-off, or left by a stop): read once per round.
  const std::set<QString>& ComAceitesDevidos() {
    if (!FRodada.ComAceites) {
      std::set<QString> plataformas;
      for (const TPalavraPendente& p : FCtx.Estado.Palavras.Listar(Conn(), TPalavrasPendentes::kAceite, true))
        if (!p.Respondida) plataformas.insert(p.Plataforma);
      FRodada.ComAceites = std::move(plataformas);
    }
    return *FRodada.ComAceites;
  }

  // Whether a word may still go to the marketplace in this round: not while
  // its accepts go first (TRitmoChamadas::CederAosAceites), nor once its
  // turns for the round are over. A word held is left for the next round.
  bool Livre(const QString& plataforma) {
    if (!FRodada.SemVez.count(plataforma) &&
        FCtx.Estado.Ritmo.CederAosAceites(plataforma, ComAceitesDevidos().count(plataforma) > 0))
      FRodada.SemVez.insert(plataforma);
    if (!FRodada.SemVez.count(plataforma)) return true;
    FRodada.Adiadas = true;
    return false;
  }

  // Waits for the marketplace's next turn (its pace, TRitmoChamadas) and
  // takes it; false when it does not come in this round. tomar false only
  // waits until the turn is due (the call may not follow).
  bool Vez(const QString& plataforma, bool tomar = true) {
    if (!Livre(plataforma)) return false;
    if (!FCtx.Estado.Ritmo.Aguardar(plataforma, FRodada.Limite, [] { return THttpClient::Interrompido(); }, tomar)) {
      FRodada.SemVez.insert(plataforma);
      FRodada.Adiadas = true;
      return false;
    }
    if (tomar) ++FRodada.Enviadas;
    return true;
  }

  // Runs one order's words under its server lock (TTravaPedido, the one the
  // accept takes), held on the pass's own connection (a pass costs one):
  // another copy of the program (or an accept) holding it now leaves the
  // order for a later pass. The work checks that its words are still open
  // before sending them. A connection the work replaces after a failure
  // stays until the lock on it is released.
  bool SobTrava(int cod, const std::function<void()>& trabalho) {
    TDbConnection& conn = Conn();
    struct TFim {
      TMonitor& M;
      ~TFim() {
        if (--M.FSobTrava == 0) M.FSubstituidas.clear();
      }
    } fim{*this};
    ++FSobTrava;
    const TTravaPedido trava(conn, cod);
    if (!trava.Obtida()) return false;
    trabalho();
    return true;
  }

  // The words of one order (ifoodmovimento.COD) that its marketplace
  // answered: kept in the kept-word store (TMainState::Palavras) until the
  // report they belong to is written, so a restart or a lost connection never
  // sends them again; and in memory until the order is archived, so that a
  // database failing right after the answer does not either.
  class TPalavrasDoPedido : public IPalavrasRespondidas {
  public:
    TPalavrasDoPedido(TMonitor& monitor, int cod) : FMonitor(monitor), FCod(cod) {}
    bool Respondida(const QString& plataforma, const QString& codPedido, const QString& palavra) override {
      if (FMonitor.FCtx.Estado.lsGeral.Contains(ChavePalavraRespondida(plataforma, codPedido, palavra))) return true;
      const auto kept = FMonitor.FCtx.Estado.Palavras.Buscar(FMonitor.Conn(), FCod, palavra);
      return kept && kept->Respondida;
    }
    void Marcar(const QString& plataforma, const QString& codPedido, const QString& palavra) override {
      FMonitor.FCtx.Estado.lsGeral.SetValue(ChavePalavraRespondida(plataforma, codPedido, palavra), "S");
      FMonitor.GravarComNovaConexao(codPedido, plataforma, [&](TDbConnection& c) {
        TPalavrasPendentes& palavras = FMonitor.FCtx.Estado.Palavras;
        palavras.Registrar(c, FCod, plataforma, codPedido, palavra);
        palavras.MarcarRespondida(c, FCod, palavra);
      });
    }
    bool Vez(const QString& plataforma, const QString&) override { return FMonitor.Vez(plataforma); }

  private:
    TMonitor& FMonitor;
    int FCod;
  };

  // Writes what must not be lost; a connection that fails is replaced and the
  // write tried once more. A second failure is logged (the memory still
  // holds it for this run).
  void GravarComNovaConexao(const QString& codPedido, const QString& plataforma,
                            const std::function<void(TDbConnection&)>& escrita) {
    try {
      escrita(Conn());
      return;
    } catch (const TDatabaseError& e) {
      AposErro(e);
    }
    try {
      escrita(Conn());
    } catch (const TError& e) {
      AposErro(e);
      GravarLogSeguro(codPedido, "Monitor de Pedidos | palavra respondida não gravada: " + e.Message(), "0",
                      plataforma);
    }
  }

  // Whether none of the words waits its back-off.
  bool Liberadas(int cod, const QStringList& palavras) const {
    for (const QString& palavra : palavras)
      if (!FCtx.Estado.Palavras.Liberada(cod, palavra)) return false;
    return true;
  }

  // Records the words before they go out; false when one of them still
  // waits its back-off (nothing is sent then).
  bool PalavrasDevidas(int cod, const QString& plataforma, const QString& codPedido, const QStringList& palavras) {
    if (!Liberadas(cod, palavras)) return false;
    for (const QString& palavra : palavras) FCtx.Estado.Palavras.Registrar(Conn(), cod, plataforma, codPedido, palavra);
    return true;
  }

  // The first of the words that was not answered (the one that failed).
  static QString PrimeiraNaoRespondida(TPalavrasDoPedido& respondidas, const QString& plataforma,
                                       const QString& codPedido, const QStringList& palavras) {
    for (const QString& palavra : palavras)
      if (!respondidas.Respondida(plataforma, codPedido, palavra)) return palavra;
    return palavras.value(palavras.size() - 1);
  }

  // The report is written: its words are closed in the store.
  void ConcluirPalavras(int cod, const QStringList& palavras) {
    for (const QString& palavra : palavras) FCtx.Estado.Palavras.Concluir(Conn(), cod, palavra);
  }

  // A step whose query fails is logged; the next step still runs.
  void Passo(const QString& nome, const std::function<void()>& passo) {
    try {
      passo();
    } catch (const TError& e) {
      AposErro(e);
      GravarLogSeguro("", "Monitor de Pedidos | " + nome + " | " + e.Message(), "0", "QT");
    }
  }

  // Runs one order's work; its failure is logged and the next order goes on.
  void PorPedido(const QString& codPedido, const QString& plataforma, const std::function<void()>& trabalho) {
    try {
      trabalho();
    } catch (const TError& e) {
      AposErro(e);
      GravarLogSeguro(codPedido, "Monitor de Pedidos | " + e.Message(), "0", plataforma);
    }
  }

  // After a database error the pass goes on with a connection of its own
  // again: the one that failed is given back (closed when it lost the
  // server) and the next statement takes a fresh one.
  void AposErro(const TError& e) {
    if (!dynamic_cast<const TDatabaseError*>(&e)) return;
    FArquivo.reset();
    if (FSobTrava > 0 && FConn) FSubstituidas.push_back(std::move(FConn));
    FConn.reset();
  }

  // The pass's connection, replaced after a failure.
  TDbConnection& Conn() {
    if (!FConn) FConn = FCtx.Banco.Conexao();
    return *FConn;
  }
  TArquivoPedidos& Arquivo() {
    if (!FArquivo) FArquivo.emplace(Conn());
    return *FArquivo;
  }

  // Runs the updates of one order in one transaction: both tables or neither.
  void EmTransacao(const std::function<void(TDbConnection&)>& trabalho) {
    TDbConnection& c = Conn();
    c.BeginTransaction();
    try {
      trabalho(c);
      c.Commit();
    } catch (...) {
      c.Rollback();
      throw;
    }
  }

  // A word that was not answered: it waits its back-off and is sent again; a
  // log row per try, and one alert per order and word once it has failed
  // kTentativasAvisoPalavra times. Returns the tries counted so far.
  int PalavraFalhou(int cod, const QString& palavra, const QString& plataforma, const QString& codPedido,
                     const QString& nome, const QString& oque, const TResultadoAcao& r, bool registrar = true) {
    TPalavrasPendentes& kept = FCtx.Estado.Palavras;
    // A failure after a try whose answer was lost keeps saying so: the
    // marketplace may have taken that try (SemRespostaAntes).
    const QString erro = (r.Desconhecido                       ? SemResposta + ": "
                          : SemRespostaAntes(cod, palavra) ? SemResposta + " antes; não confirmado pela plataforma: "
                                                               : QString("não confirmado pela plataforma: ")) +
                         r.Mensagem.left(500);
    const int tentativas = kept.Falhou(Conn(), cod, palavra, erro);
    if (registrar)
      GravarLogSeguro(codPedido,
                      "Monitor de Pedidos | " + oque + " do " + nome + " " + erro + " | nova tentativa em " +
                          QString::number(TClock::Now().secsTo(kept.Proxima(cod, palavra))) + " s",
                      QString::number(r.StatusCode), plataforma);
    if (tentativas < kTentativasAvisoPalavra || !kept.PrimeiroAviso(cod, palavra)) return tentativas;
    const QString nomePlataforma = FCtx.Plataformas.Acoes(plataforma).Nome;
    FCtx.Notificador.ShowAlertaTray(
        "ALERTA", (nomePlataforma.isEmpty() ? plataforma : nomePlataforma) + " ainda não confirmou: " + oque + " do " +
                      nome + ". O Trevalin segue tentando.");
    return tentativas;
  }

  // Whether a try of the order's word went out before and its answer never
  // came (its kept error says so, whichever copy of the program sent it):
  // the marketplace may have taken it, so its refusal of the repeat as a
  // change it cannot make says that it is done.
  bool SemRespostaAntes(int cod, const QString& palavra) {
    const std::optional<TPalavraPendente> kept = FCtx.Estado.Palavras.Buscar(Conn(), cod, palavra);
    return kept && kept->UltimoErro.startsWith(SemResposta);
  }

  // The log row of a report whose repeat the marketplace refused after an
  // earlier try's answer was lost: the refusal counts as done.
  void FeitoPelaRecusa(const QString& codPedido, const QString& plataforma, const QString& palavra,
                       const QString& nome, const QString& oque, const TResultadoAcao& r) {
    GravarLogSeguro(codPedido,
                    "Monitor de Pedidos | " + palavra + " do " + nome + " recusado (" + QString::number(r.StatusCode) +
                        ") depois de uma tentativa sem resposta: " + oque +
                        " dado como feito pela recusa da repetição | " + r.Mensagem.left(500),
                    QString::number(r.StatusCode), plataforma);
  }

  void Memo(const QString& mensagem, const QString& sql) {
    FCtx.Log.Linha(TCanalMemo::MemoLogs, Asteriscos);
    FCtx.Log.Linha(TCanalMemo::MemoLogs, mensagem);
    FCtx.Log.Linha(TCanalMemo::MemoLogs, sql);
  }

  // Step 1: printed by the restaurant system, now integrated.
  void PedidosImpressos() {
    std::vector<int> cods;
    {
      QSqlQuery q = Conn().Exec("select COD from ifoodmovimento where STATUS='I' order by COD;");
      while (q.next()) cods.push_back(q.value(0).toInt());
    }
    for (int cod : cods) {
      PorPedido({}, "QT", [&] {
        if (TEstadoPedido::MudarStatusSe(Conn(), cod, TStatusPedido::Integrado, {TStatusPedido::Impresso})) {
          Memo("Atualizando Status de pedido que foi impresso no Vorsel",
               TEstadoPedido::TextoStatus(cod, TStatusPedido::Integrado));
          FCtx.Notificador.EditarPedidoList(cod);
        }
      });
    }
  }

  // The mode a marketplace takes the restaurant's cancellation requests in
  // (empty: it takes none), asked once per platform and step.
  QString ModoCancelamento(std::map<QString, QString>& modos, const QString& plataforma) {
    auto it = modos.find(plataforma);
    if (it == modos.end())
      it = modos.emplace(plataforma, FCtx.Plataformas.Acoes(plataforma).ModoCancelamentoRestaurante).first;
    return it->second;
  }

  struct TCancelamento {
    int Cod;
    QString CodPedido, Status, Motivo, Plataforma, Modo;
    QVariant CodMotivo;
    QString Nome;
  };

  // Step 2: cancellation requests raised by the restaurant, for the
  // marketplaces that take them (TAcoesPlataforma::ModoCancelamentoRestaurante).
  void CancelamentosRestaurante() {
    std::vector<TCancelamento> linhas;
    std::map<QString, QString> modos;
    {
      QSqlQuery q = Conn().Exec(
          "select COD, CODPEDIDO, STATUS, MOTIVOCANCELAMENTO, PLATAFORMA, CODMOTIVOCANCELAMENTO, CODPEDIDOCURTO, "
          "CLIENTE from ifoodmovimento where ((STATUS='CANSOLICITADO') or (STATUS='CANACEITO')) order by COD;");
      while (q.next()) {
        const QString modo = ModoCancelamento(modos, q.value(4).toString());
        if (!modo.isEmpty())
          linhas.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                            q.value(4).toString(), modo, q.value(5),
                            NomePedido(q.value(6).toString(), q.value(1).toString(), q.value(7).toString())});
      }
    }
    TPalavrasPendentes& kept = FCtx.Estado.Palavras;
    for (const TCancelamento& l : linhas) {
      PorPedido(l.CodPedido, l.Plataforma, [&] {
        if (l.Status != "CANACEITO" && (!kept.Liberada(l.Cod, kPalavraCancela) || !Livre(l.Plataforma))) return;
        SobTrava(l.Cod, [&] { CancelamentoRestaurante(l); });
      });
    }
  }

  // One cancellation request, under the order's lock: still asked for (the
  // other copy may have sent it meanwhile).
  void CancelamentoRestaurante(const TCancelamento& l) {
    TPalavrasPendentes& kept = FCtx.Estado.Palavras;
    if (Conn().Scalar("select STATUS from ifoodmovimento where COD=:cod;", {{":cod", l.Cod}}).toString() != l.Status)
      return;
    if (l.Status == "CANACEITO") {
      // The marketplace took the cancellation: the order is cancelled.
      TEstadoPedido::CancelamentoSolicitadoConcluido(Conn(), l.Cod);
      kept.Concluir(Conn(), l.Cod, kPalavraCancela);
      FCtx.Notificador.EditarPedidoList(l.Cod);
      return;
    }
    // A request that failed waits its back-off before it goes again.
    if (!kept.Liberada(l.Cod, kPalavraCancela)) return;
    const QVariant code =
        l.CodMotivo.isNull() ? QVariant()
                             : Conn().Scalar("select CODE from motivoscancela where COD=:cod", {{":cod", l.CodMotivo}});
    if (!code.isValid()) return;  // no reason the marketplace would know: nothing is sent
    const QString motivo = l.Motivo.isEmpty() ? "Motivo: " + code.toString() : l.Motivo;
    kept.Registrar(Conn(), l.Cod, l.Plataforma, l.CodPedido, kPalavraCancela);
    if (!Vez(l.Plataforma)) return;
    const TResultadoAcao r = FCtx.Plataformas.Cancelar(l.Plataforma, l.CodPedido, motivo, code.toString(), l.Modo);
    if (r.Ok) {
      // Taken: the marketplace's answer moved the order on (CANACEITO).
      kept.Concluir(Conn(), l.Cod, kPalavraCancela);
      return;
    }
    if (PalavraFalhou(l.Cod, kPalavraCancela, l.Plataforma, l.CodPedido, l.Nome, "o pedido de cancelamento", r) >=
        kTentativasCancela) {
      // The restaurant system learns that the cancellation was not made.
      TEstadoPedido::CancelamentoSolicitadoNaoRealizado(Conn(), l.Cod);
      kept.Concluir(Conn(), l.Cod, kPalavraCancela);
    }
  }

  TResultadoAcao EnviarPasso(TPasso passo, const TPedidoAcao& pedido) {
    return passo == TPasso::Transito ? FCtx.Plataformas.EmTransito(pedido) : FCtx.Plataformas.Pronto(pedido);
  }

  // Steps 3 and 4: the restaurant sent the order out or has it ready.
  void Reportar(TPasso passo) {
    const TPassoInfo& info = Info(passo);
    struct TLinha {
      int CodMov;
      QString CodPedido;
    };
    std::vector<TLinha> linhas;
    {
      QSqlQuery q = Conn().Exec(
          "select COD, CODPEDIDOIFOOD from movimento where (STATUS=:status) and (STATUSIFOOD=:statusifood) order by COD;",
          {{":status", info.StatusMov}, {":statusifood", info.StatusIfoodMov}});
      while (q.next()) linhas.push_back({q.value(0).toInt(), q.value(1).toString()});
    }
    for (const TLinha& l : linhas) PorPedido(l.CodPedido, "QT", [&] { ReportarPedido(passo, l.CodMov, l.CodPedido); });
  }

  // The order of the restaurant's row, as the store holds it.
  struct TPedidoLido {
    int Cod = 0;
    QString Plataforma, Status, Nome;  // Status: "" for NULL
  };
  std::optional<TPedidoLido> LerPedido(const QString& codPedido) {
    QSqlQuery q = Conn().Exec(
        "select COD, PLATAFORMA, STATUS, CODPEDIDOCURTO, CLIENTE from ifoodmovimento where CODPEDIDO=:codpedido "
        "order by COD;",
        {{":codpedido", codPedido}});
    if (!q.next()) return std::nullopt;  // not one of the marketplaces' orders
    return TPedidoLido{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                       NomePedido(q.value(3).toString(), codPedido, q.value(4).toString())};
  }

  // Whether the restaurant's row still asks for the step's report: the other
  // copy may have made it meanwhile.
  bool AindaDevido(TPasso passo, int codMovimento) {
    const TPassoInfo& info = Info(passo);
    QSqlQuery q = Conn().Exec("select STATUS, STATUSIFOOD from movimento where COD=:cod;", {{":cod", codMovimento}});
    return q.next() && q.value(0).toString() == info.StatusMov && q.value(1).toString() == info.StatusIfoodMov;
  }

  // One order's report, under the order's lock, once its marketplace has a
  // turn for it (a cancelled order is told nothing and takes none).
  void ReportarPedido(TPasso passo, int codMovimento, const QString& codPedido) {
    const std::optional<TPedidoLido> lido = LerPedido(codPedido);
    if (!lido) return;
    if (!TOrderStore::StatusCancelado(lido->Status) &&
        (!Liberadas(lido->Cod, Palavras(passo, lido->Plataforma)) || !Livre(lido->Plataforma)))
      return;
    SobTrava(lido->Cod, [&] {
      if (!AindaDevido(passo, codMovimento)) return;
      const std::optional<TPedidoLido> pedido = LerPedido(codPedido);
      if (pedido && pedido->Cod == lido->Cod) ReportarSobTrava(passo, codMovimento, codPedido, *pedido);
    });
  }

  QStringList Palavras(TPasso passo, const QString& plataforma) {
    const TAcoesPlataforma acoes = FCtx.Plataformas.Acoes(plataforma);
    return passo == TPasso::Transito ? acoes.Transito : acoes.Pronto;
  }

  void ReportarSobTrava(TPasso passo, int codMovimento, const QString& codPedido, const TPedidoLido& p) {
    const bool cancelado = TOrderStore::StatusCancelado(p.Status);
    bool reportado = false;
    const TAcoesPlataforma acoes = FCtx.Plataformas.Acoes(p.Plataforma);
    const QStringList palavras = Palavras(passo, p.Plataforma);
    if (cancelado) {
      // A cancelled order needs no report: the restaurant's side is marked,
      // nothing is sent and nothing kept for it.
      FCtx.Estado.Palavras.ConcluirPedido(Conn(), p.Cod);
      reportado = true;
    } else if (!PalavrasDevidas(p.Cod, p.Plataforma, codPedido, palavras)) {
      return;  // a failed word waits its back-off
    } else if (FCtx.Plataformas.RetornosAcoes(p.Plataforma) && acoes.RetornoPassos) {
      const std::optional<bool> r = ReportarPorRetorno(passo, codMovimento, codPedido, p, palavras);
      if (!r) return;
      reportado = *r;
    } else {
      TPalavrasDoPedido respondidas(*this, p.Cod);
      const TResultadoAcao r = EnviarPasso(passo, Acao(p.Plataforma, codPedido, respondidas));
      reportado = r.Ok;
      if (!r.Ok && !r.Adiada)
        PalavraFalhou(p.Cod, PrimeiraNaoRespondida(respondidas, p.Plataforma, codPedido, palavras), p.Plataforma,
                      codPedido, p.Nome, TextoPasso(passo), r);
    }
    if (reportado) GravarReporte(passo, codMovimento, p, cancelado, palavras);
    FCtx.Notificador.EditarPedidoList(p.Cod);
  }

  static QString TextoPasso(TPasso passo) {
    return passo == TPasso::Transito ? "saída para entrega" : "pronto para retirada";
  }

  static TPedidoAcao Acao(const QString& plataforma, const QString& codPedido, IPalavrasRespondidas& respondidas) {
    TPedidoAcao pedido;
    pedido.Plataforma = plataforma;
    pedido.CodPedido = codPedido;
    pedido.Respondidas = &respondidas;
    return pedido;
  }

  // A marketplace that keeps its actions' answers (TRetornosAcoes): the
  // answer recorded for the step's last word decides. True when the report
  // is made, false when not (yet); nothing when the order is left as it is.
  std::optional<bool> ReportarPorRetorno(TPasso passo, int codMovimento, const QString& codPedido,
                                         const TPedidoLido& p, const QStringList& palavras) {
    TRetornosAcoes* retornos = FCtx.Plataformas.RetornosAcoes(p.Plataforma);
    const TRetornoPassos declarado = *FCtx.Plataformas.Acoes(p.Plataforma).RetornoPassos;
    const QString palavra = palavras.value(palavras.size() - 1);
    const QString nomeRetorno = retornos->Nome(palavra, codPedido);
    TResultadoAcao r;
    if (!retornos->Valor(palavra, codPedido)) {
      // Not sent again while a request for it is still running.
      TInFlightGuard vez(FCtx.Estado.EmAndamento, nomeRetorno);
      if (!vez.Owned()) return std::nullopt;
      TPalavrasDoPedido respondidas(*this, p.Cod);
      r = EnviarPasso(passo, Acao(p.Plataforma, codPedido, respondidas));
      if (r.Adiada) return false;
      if (RespostaNaForma(r)) retornos->RegistrarSeAusente(palavra, codPedido, r.StatusCode);
    }
    const int codigo = retornos->Valor(palavra, codPedido);
    const QString valor = codigo ? QString::number(codigo) : QString();
    if (valor.isEmpty() && r.Ok && r.StatusCode == 0) return true;  // answered on an earlier pass whose writes were lost
    if (valor.isEmpty()) {
      // No answer recorded: sent again after its back-off.
      PalavraFalhou(p.Cod, palavra, p.Plataforma, codPedido, p.Nome, TextoPasso(passo), r);
      return false;
    }
    if (Concluido(declarado, valor)) {
      retornos->Remover(palavra, codPedido);
      const QString texto = passo == TPasso::Transito ? declarado.TextoTransito : declarado.TextoPronto;
      if (!declarado.CodigoLog.isEmpty())
        GravarLogSeguro(codPedido, texto, declarado.CodigoLog, p.Plataforma);
      else
        FCtx.Log.Linha(declarado.CanalMemo,
                       TClock::TextoMemo() + " - " + texto + " Destruiu o valor do lsGeral: " + nomeRetorno);
      return true;
    }
    if (valor == declarado.Recusa && declarado.RecusaDoRepetidoFeita && SemRespostaAntes(p.Cod, palavra)) {
      // Refused as a change it cannot make after a try whose answer was
      // lost (and its own state did not show it, or could not be read): that
      // try was taken. The report is made.
      retornos->Remover(palavra, codPedido);
      r.StatusCode = codigo;
      FeitoPelaRecusa(codPedido, p.Plataforma, palavra, p.Nome, "relato de " + TextoPasso(passo), r);
      return true;
    }
    if (valor == declarado.Recusa) {
      // A refusal the marketplace will not take back ends this order's
      // reports; where the marketplace says so it is recorded in both tables.
      ConcluirPalavras(p.Cod, {palavra});
      if (declarado.RecusaMarcaRecusado) {
        EmTransacao([&](TDbConnection& c) {
          c.Exec("update movimento set STATUSIFOOD='R' where COD=:cod;", {{":cod", codMovimento}});
          TEstadoPedido::RecusadoNoRelato(c, p.Cod);
        });
        retornos->Remover(palavra, codPedido);
      }
      return false;
    }
    // Any other answer is a passing failure: sent again after its back-off.
    GravarLogSeguro(codPedido, "Monitor de Pedidos | " + palavra + " não confirmado pela plataforma: " + valor, valor,
                    p.Plataforma);
    retornos->Remover(palavra, codPedido);
    PalavraFalhou(p.Cod, palavra, p.Plataforma, codPedido, p.Nome, TextoPasso(passo), r, false);
    return false;
  }

  // The report is made: both tables move together (a connection lost
  // between them leaves both for the next pass, which finds the words
  // answered and sends nothing again).
  void GravarReporte(TPasso passo, int codMovimento, const TPedidoLido& p, bool cancelado,
                     const QStringList& palavras) {
    const TPassoInfo& info = Info(passo);
    bool avancou = false;
    EmTransacao([&](TDbConnection& c) {
      c.Exec("update movimento set STATUSIFOOD=:novo where COD=:cod;",
             {{":novo", info.NovoStatusIfoodMov}, {":cod", codMovimento}});
      // The order moves on only from the state read above, and never out
      // of a cancellation.
      avancou = !cancelado && TEstadoPedido::MudarStatusSe(c, p.Cod, info.NovoStatus, {p.Status});
    });
    if (!cancelado) ConcluirPalavras(p.Cod, palavras);
    Memo(info.MsgMov, "update movimento set STATUSIFOOD='" + info.NovoStatusIfoodMov +
                          "' where COD=" + QString::number(codMovimento) + ";");
    if (avancou)
      Memo(info.MsgPedido,
           TEstadoPedido::TextoStatus(p.Cod, info.NovoStatus));
  }

  // A closed order of the restaurant (live or in its own archive).
  struct TFechado {
    int CodMovimento;
    bool DoArquivoVorsel;
    QString CodPedido;
    int Cod;
    QString Plataforma, IdPedido, Status, Nome;
  };

  // Step 5: closed delivery and scheduled orders, live or already in the
  // restaurant's own archive.
  void Finalizados() {
    std::vector<TFechado> linhas;
    {
      QSqlQuery q = Conn().Exec(
          "select * from ("
          " SELECT movimento.COD, 0 ORIGEM, movimento.CODPEDIDOIFOOD, ifoodmovimento.COD CODMOVIFOOD,"
          "   ifoodmovimento.PLATAFORMA, ifoodmovimento.IDPEDIDO, ifoodmovimento.STATUS,"
          "   ifoodmovimento.CODPEDIDOCURTO, ifoodmovimento.CLIENTE"
          " FROM ifoodmovimento inner join movimento on (ifoodmovimento.CODPEDIDO = movimento.CODPEDIDOIFOOD)"
          " WHERE (movimento.ABERTO='N') and ((movimento.TIPOATENDIMENTO='E') or (movimento.TIPOATENDIMENTO='A'))"
          " UNION ALL"
          " SELECT movimentoam.COD, 1 ORIGEM, movimentoam.CODPEDIDOIFOOD, ifoodmovimento.COD CODMOVIFOOD,"
          "   ifoodmovimento.PLATAFORMA, ifoodmovimento.IDPEDIDO, ifoodmovimento.STATUS,"
          "   ifoodmovimento.CODPEDIDOCURTO, ifoodmovimento.CLIENTE"
          " FROM ifoodmovimento inner join movimentoam on (ifoodmovimento.CODPEDIDO = movimentoam.CODPEDIDOIFOOD)"
          " WHERE (movimentoam.ABERTO='N') and ((movimentoam.TIPOATENDIMENTO='E') or (movimentoam.TIPOATENDIMENTO='A'))"
          ") fechados order by CODMOVIFOOD, ORIGEM, COD");
      while (q.next())
        linhas.push_back({q.value(0).toInt(), q.value(1).toInt() == 1, q.value(2).toString(), q.value(3).toInt(),
                          q.value(4).toString(), q.value(5).toString(), q.value(6).toString(),
                          NomePedido(q.value(7).toString(), q.value(2).toString(), q.value(8).toString())});
    }
    std::set<int> vistos;
    bool mudou = false;
    for (const TFechado& l : linhas) {
      if (!vistos.insert(l.Cod).second) continue;  // one order met in both of the restaurant's tables
      PorPedido(l.CodPedido, l.Plataforma, [&] { mudou |= FinalizarPedido(l); });
    }
    // The details panel may show an order that has just left the list.
    if (mudou) FCtx.Notificador.LimparCampos();
  }

  // Whether the marketplace's answer to the finishing words is a refusal it
  // declares final (the order can never be finished there): the order is
  // archived all the same.
  bool RecusaFinal(const QString& plataforma, const TResultadoAcao& r) {
    if (r.StatusCode == 0 || r.Desconhecido) return false;
    const TAcoesPlataforma acoes = FCtx.Plataformas.Acoes(plataforma);
    return acoes.RetornoPassos && !acoes.RetornoPassos->Recusa.isEmpty() &&
           acoes.RetornoPassos->Recusa == QString::number(r.StatusCode);
  }

  // Whether the order's finishing words are still to be answered: not once
  // STATUS is 'F' (they were), nor for a cancelled order (it is told
  // nothing), nor once this pass remembers them answered.
  bool FinalPendente(const TFechado& l) const {
    return l.Status != "F" && !TOrderStore::StatusCancelado(l.Status) &&
           !FCtx.Estado.lsGeral.Contains(ChaveArquivoFinalizado(l.Cod));
  }

  // A closed order, under its lock, once its marketplace has a turn for its
  // finish: read again there, since the other copy may have finished or
  // archived it meanwhile. True when it was finished or archived now.
  bool FinalizarPedido(const TFechado& l) {
    if (FinalPendente(l) &&
        (!Liberadas(l.Cod, FCtx.Plataformas.Acoes(l.Plataforma).Finalizado) || !Livre(l.Plataforma)))
      return false;
    bool mudou = false;
    SobTrava(l.Cod, [&] {
      QSqlQuery q = Conn().Exec("select STATUS from ifoodmovimento where COD=:cod;", {{":cod", l.Cod}});
      if (!q.next()) return;  // archived meanwhile
      TFechado atual = l;
      atual.Status = q.value(0).toString();
      q.finish();
      mudou = Finalizar(atual);
    });
    return mudou;
  }

  // Reports the order finished and moves it into the archive. The finishing
  // words must be answered first (STATUS 'F' says they were): one that fails
  // keeps the order live and is sent again after its back-off. A cancelled
  // order is told nothing: it is archived as it is. True when the order was
  // finished or archived now.
  bool Finalizar(const TFechado& l) {
    bool mudou = false;
    const bool cancelado = TOrderStore::StatusCancelado(l.Status);
    // STATUS 'F' says the words were answered; a cancelled order keeps its
    // STATUS, so the pass also remembers it.
    if (l.Status != "F" && !FCtx.Estado.lsGeral.Contains(ChaveArquivoFinalizado(l.Cod))) {
      if (!cancelado && !PalavrasFinaisRespondidas(l)) return false;
      MarcarFinalizado(l);
      mudou = true;
    }
    return Arquivar(l) || mudou;
  }

  // Sends the finishing words not answered yet; false when one of them was
  // not answered (or waits its back-off or its turn).
  bool PalavrasFinaisRespondidas(const TFechado& l) {
    const QStringList palavras = FCtx.Plataformas.Acoes(l.Plataforma).Finalizado;
    if (!PalavrasDevidas(l.Cod, l.Plataforma, l.CodPedido, palavras)) return false;
    TPalavrasDoPedido respondidas(*this, l.Cod);
    const TResultadoAcao r = FCtx.Plataformas.Finalizar(Acao(l.Plataforma, l.CodPedido, respondidas));
    if (r.Ok) return true;
    if (!r.Adiada && RecusaFinal(l.Plataforma, r)) {
      // Final either way; after a try whose answer was lost it was taken.
      const QString palavra = PrimeiraNaoRespondida(respondidas, l.Plataforma, l.CodPedido, palavras);
      if (FCtx.Plataformas.Acoes(l.Plataforma).RetornoPassos->RecusaDoRepetidoFeita && SemRespostaAntes(l.Cod, palavra))
        FeitoPelaRecusa(l.CodPedido, l.Plataforma, palavra, l.Nome, "relato de pedido finalizado", r);
      return true;
    }
    if (!r.Adiada)
      PalavraFalhou(l.Cod, PrimeiraNaoRespondida(respondidas, l.Plataforma, l.CodPedido, palavras), l.Plataforma,
                    l.CodPedido, l.Nome, "pedido finalizado", r);
    return false;
  }

  // The order is finished: 'F' in both tables (a cancelled order closed by
  // the restaurant keeps its cancellation), logged.
  void MarcarFinalizado(const TFechado& l) {
    EmTransacao([&](TDbConnection& c) {
      TEstadoPedido::Finalizado(c, l.Cod);
      // A row of the restaurant's archive has no live movimento row to mark.
      if (!l.DoArquivoVorsel)
        c.Exec("update movimento set STATUSIFOOD='F' where COD=:cod;", {{":cod", l.CodMovimento}});
    });
    FCtx.Estado.lsGeral.SetValue(ChaveArquivoFinalizado(l.Cod), "S");
    GravarLog(l.CodPedido,
              "Monitor de Pedidos | Atualizando Status de pedido na IFoodMovimento para Finalizado no Integrador" +
                  QuebraLinha + "[SQL=" + TEstadoPedido::TextoStatus(l.Cod, TStatusPedido::Finalizado) + "]",
              "200", l.Plataforma);
    if (!l.DoArquivoVorsel)
      GravarLog(l.CodPedido,
                "Monitor de Pedidos | Atualizando Status de pedido na Movimento para Finalizado no Vorsel " +
                    QuebraLinha + "[SQL=update movimento set STATUSIFOOD='F' where COD=" +
                    QString::number(l.CodMovimento) + ";]",
                "200", l.Plataforma);
    FCtx.Notificador.EditarPedidoList(l.Cod);
  }

  // Moves the finished order into the archive. An archive copy that keeps
  // failing is tried again at most once every kEsperaArquivoSeg and logged at
  // most once an hour. True when the order was archived now.
  bool Arquivar(const TFechado& l) {
    TKeyValueList& ls = FCtx.Estado.lsGeral;
    const QString chaveProxima = ChaveArquivoProxima(l.Cod);
    const QString chaveLog = ChaveArquivoLog(l.Cod);
    const QDateTime agora = TClock::Now();
    const QDateTime proxima = QDateTime::fromString(ls.Value(chaveProxima), Qt::ISODateWithMs);
    // A clock set back never stretches the wait beyond one interval.
    if (proxima.isValid() && agora < proxima && agora.secsTo(proxima) <= kEsperaArquivoSeg) return false;
    // The acknowledgement that follows the copy waits for its marketplace's
    // turn (taken only when the copy is made).
    if (Reconhece(l) && !Vez(l.Plataforma, false)) return false;

    TResultadoArquivo r;
    QString erro;
    try {
      r = Arquivo().Arquivar(l.Cod);
    } catch (const TError& e) {
      AposErro(e);
      r.Situacao = TResultadoArquivo::Falhou;
      erro = e.Message();
    }
    if (r.Situacao == TResultadoArquivo::Falhou) {
      ls.SetValue(chaveProxima, agora.addSecs(kEsperaArquivoSeg).toString(Qt::ISODateWithMs));
      const QDateTime ultimoLog = QDateTime::fromString(ls.Value(chaveLog), Qt::ISODateWithMs);
      if (ultimoLog.isValid() && ultimoLog <= agora && ultimoLog.secsTo(agora) < kIntervaloLogPresoSeg) return false;
      ls.SetValue(chaveLog, agora.toString(Qt::ISODateWithMs));
      GravarLog(l.CodPedido,
                erro.isEmpty() ? TextoFalhaArquivo("Monitor de Pedidos", l.Cod, r, true)
                               : "Monitor de Pedidos | Erro ao arquivar o pedido COD=" + QString::number(l.Cod) + ": " + erro,
                "0", l.Plataforma);
      return false;
    }
    ls.Remove(chaveProxima);
    ls.Remove(chaveLog);
    ls.Remove(ChaveArquivoFinalizado(l.Cod));
    if (r.Situacao != TResultadoArquivo::Arquivado) return false;
    Arquivado(l, r);
    return true;
  }

  // Whether the marketplace is owed an acknowledgement once the order is
  // copied into the archive (where the marketplace asks for it).
  bool Reconhece(const TFechado& l) {
    return !l.IdPedido.isEmpty() && !FCtx.Plataformas.Acoes(l.Plataforma).ReconhecerAposArquivo.isEmpty();
  }

  // The order is gone from the live tables: what was kept of its words goes
  // too, the moves are logged, and its marketplace is acknowledged.
  void Arquivado(const TFechado& l, const TResultadoArquivo& r) {
    TKeyValueList& ls = FCtx.Estado.lsGeral;
    const TAcoesPlataforma acoes = FCtx.Plataformas.Acoes(l.Plataforma);
    for (const QString& palavra : acoes.Transito + acoes.Pronto + acoes.Finalizado)
      ls.Remove(ChavePalavraRespondida(l.Plataforma, l.CodPedido, palavra));
    FCtx.Estado.Palavras.ConcluirPedido(Conn(), l.Cod);
    static const QStringList textos{
        "Monitor de Pedidos | Transferido para tabela ifoodmovimentoAM e deletado da ifoodmovimento ",
        "Monitor de Pedidos | Transferido para tabela ifooddetmovimentoAM e deletado da ifooddetmovimento ",
        "Monitor de Pedidos | Transferido para tabela ifoodpagamentosAM e deletado da ifoodpagamentos "};
    for (int i = 0; i < textos.size(); ++i)
      GravarLog(l.CodPedido, textos[i] + QuebraLinha + "[SQL=" + r.Exclusoes.value(i) + "]", "200", l.Plataforma);

    // The acknowledgement some marketplaces are owed once the order is
    // actually copied (where the marketplace asks for it).
    if (r.CabecalhoCopiado && Reconhece(l)) {
      try {
        if (FCtx.Estado.Ritmo.TomarAgora(l.Plataforma)) ++FRodada.Enviadas;
        TPedidoAcao pedido;
        pedido.Plataforma = l.Plataforma;
        pedido.CodPedido = l.CodPedido;
        pedido.IdPedido = l.IdPedido;
        FCtx.Plataformas.ReconhecerPedido(pedido);
      } catch (...) {
        // The acknowledgement is a courtesy: its failure changes nothing here.
      }
    }
  }

  TAppContext& FCtx;
  TDbConnectionPtr FConn;
  std::optional<TArquivoPedidos> FArquivo;  // on FConn
  int FSobTrava = 0;  // order locks held (SobTrava)
  std::vector<TDbConnectionPtr> FSubstituidas;  // replaced while a lock on them was held
  TRodada FRodada;
};

}  // namespace

QString ChaveArquivoProxima(int cod) { return "monitor.arquivo.proxima." + QString::number(cod); }
QString ChaveArquivoLog(int cod) { return "monitor.arquivo.log." + QString::number(cod); }
QString ChaveArquivoFinalizado(int cod) { return "monitor.arquivo.finalizado." + QString::number(cod); }
QString ChavePalavraRespondida(const QString& plataforma, const QString& codPedido, const QString& palavra) {
  return "monitor.palavra." + plataforma + "." + palavra + "|" + codPedido;
}


void MonitorarStatusPedidos(TAppContext& ctx) {
  TInFlightGuard vez(ctx.Estado.EmAndamento, "MonitorarStatusPedidos");
  if (!vez.Owned()) return;
  TMonitor(ctx).Executar();
}

void IniciarMonitorarStatusPedidos(TAppContext& ctx) {
  if (ctx.Estado.EmAndamento.Busy("MonitorarStatusPedidos")) return;
  TBackground::Run("MonitorarStatusPedidos", [&ctx] { MonitorarStatusPedidos(ctx); });
}
