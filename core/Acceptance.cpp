/*
 * Accepts marketplace orders stored in ifoodmovimento, either for the operator or automatically,
 * and keeps the automatic-accept switch in the ini file. TAceitePedido::AceitarPedido first runs
 * Verificar, which blocks an order whose payments are missing or not recognized. It then either
 * confirms at once (automatic) or asks the operator through FCtx.Perguntas and confirms on a yes.
 * Confirmar holds an in-process guard and a server lock for the order, rereads the row and sends
 * the platform's accept words through FCtx.Plataformas. It marks STATUS only when the platform
 * took them and the order still waits, and each path reports one TResultadoAceite to the optional
 * completion callback.
 */
#include "core/Acceptance.h"

#include "core/Background.h"
#include "core/Connection.h"
#include "core/ImportHelpers.h"
#include "core/IniFile.h"
#include "core/Log.h"
#include "core/OrderStore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <map>
#include <optional>

namespace {

const QString PerguntaAceite = QStringLiteral("Confirma aprovação do pedido?");
const QString SemSelecaoTexto =
    QStringLiteral("Não foi selecionado nenhum pedido, por favor selecione antes de continuar!");
const QString AlertaAutomatico =
    QStringLiteral("Existe um pedido pendente no Trevalin, selecione o pedido e clique em aceitar!");
const QString CaptionAtivado = QStringLiteral("Aceitar Auto. (Ativado)");
const QString CaptionDesativado = QStringLiteral("Aceitar Auto. (Desativado)");

// Maps a platform code to the name used in the operator's alert; an unknown code comes back
// unchanged, so "XX" gives "XX".
QString NomePlataforma(const QString& codigo) {
  static const std::map<QString, QString> nomes{
      {"IF", "iFood"},         {"DM", "Delivery Much"}, {"DD", "Delivery Direto"},     {"AA", "Anota Ai"},
      {"MP", "Meu Pedido"},    {"AD", "AMO Delivery"},  {"AF", "Aiqfome"},             {"VS", "Vorsel Delivery"},
      {"DI", "Delivery InBox"}, {"MC", "Mister Cheff"}, {"AM", "Americanas Delivery"}, {"RP", "Rappi"}};
  auto it = nomes.find(codigo);
  return it == nomes.end() ? codigo : it->second;
}

// The platforms whose acceptance is one accept word; its result decides.
const std::map<QString, QString>& PalavraUnica() {
  // Any platform that is not IF, DM or one of these codes falls to the Open Delivery branch of
  // Confirmar.
  static const std::map<QString, QString> palavras{
      {"DD", "APPROVED"}, {"MP", "APPROVE"}, {"AD", "CONFIRMED"}, {"AF", "READ"}, {"AA", "A"}};
  return palavras;
}

// The operator's question names the order: its short code (the platform's
// code when it has none) and the customer.
QString PerguntaAceitePedido(int codMov) {
  // Any database failure falls back to the bare question, so asking never fails for lack of order
  // details.
  try {
    auto conn = TConnection::CreateConnection(IPServer());
    QSqlQuery q = conn->Exec("select CODPEDIDOCURTO, CODPEDIDO, CLIENTE from ifoodmovimento where COD=:cod;",
                             {{":cod", codMov}});
    if (!q.next()) return PerguntaAceite;
    QString pedido = q.value(0).toString().trimmed();
    // Example: with CODPEDIDOCURTO blank, CODPEDIDO "123" and CLIENTE blank, the result is the
    // question followed by "\nPedido 123", with no " - " part.
    if (pedido.isEmpty()) pedido = q.value(1).toString().trimmed();
    const QString cliente = q.value(2).toString().trimmed();
    return PerguntaAceite + "\nPedido " + pedido + (cliente.isEmpty() ? QString() : " - " + cliente);
  } catch (const std::exception&) {
    return PerguntaAceite;
  }
}

// One ifoodmovimento row as Confirmar reads it. StatusNulo is kept apart because toString turns a
// NULL STATUS into an empty text, and Aguardando counts NULL as waiting.
struct TPedidoAceite {
  QString CodPedido, Plataforma, Status, IdPedido, IdEvento, CodPedidoCurto, Cliente;
  bool StatusNulo = false;
  int Etapa = 0;
};

// An order that still waits for its acceptance.
bool Aguardando(const TPedidoAceite& p) { return p.StatusNulo || p.Status == TStatusPedido::Pendente; }

const QString TituloAceite = QStringLiteral("Aceitar Pedido");

}  // namespace

// Opens its own connection on IPServer() for a single check; the connection closes when it leaves
// scope.
QString ValidarPedido(const QString& codPedido, const QString& plataforma) {
  auto conn = TConnection::CreateConnection(IPServer());
  return ValidarPedido(*conn, codPedido, plataforma);
}

// Returns "OK" or the text of the first failed check, in this order: the order exists, its status
// is not "X", it has items, no item has TIPO 'X', it has a payment, and the first payment's type
// resolves. With several rows for one CODPEDIDO and platform, the lowest COD is checked.
QString ValidarPedido(TDbConnection& conn, const QString& codPedido, const QString& plataforma) {
  QSqlQuery pedido = conn.Exec(
      "select COD, STATUS from ifoodmovimento where CODPEDIDO=:codpedido and PLATAFORMA=:plataforma order by COD",
      {{":codpedido", codPedido}, {":plataforma", plataforma}});
  if (!pedido.next()) return "Pedido não existe";
  const int codMov = pedido.value(0).toInt();
  const QString status = pedido.value(1).toString();
  // finish() frees this result set before the next statements run on the same connection.
  pedido.finish();
  if (status == "X") return "Polling";

  const QVariantMap p{{":codmov", codMov}, {":plataforma", plataforma}};
  if (conn.Scalar("select COUNT(*) from ifooddetmovimento where CODMOV=:codmov and PLATAFORMA=:plataforma;", p)
          .toInt() == 0)
    return "Sem Itens no pedido";
  if (conn.Scalar("select COUNT(*) from ifooddetmovimento where CODMOV=:codmov and TIPO='X' and "
                  "PLATAFORMA=:plataforma;",
                  p)
          .toInt() > 0)
    return "Itens não reconhecidos no pedido";

  // Only the first payment, by lowest COD, decides whether payments are recognized.
  QSqlQuery pag = conn.Exec(
      "select CODE, PLATAFORMA from ifoodpagamentos where CODMOV=:codmov and PLATAFORMA=:plataforma order by COD",
      p);
  if (!pag.next()) return "Sem pagamentos no pedido";
  const QString code = pag.value(0).toString();
  const QString platPag = pag.value(1).toString();
  pag.finish();
  return GetTipoPagamento(conn, code, platPag).isEmpty() ? "Pagamentos não reconhecidos no pedido" : "OK";
}

// Only the two payment failures block acceptance; a missing order, "Polling" or item problems let
// it go on.
bool ValidacaoBloqueiaAceite(const QString& retornoValidacao) {
  return retornoValidacao == "Sem pagamentos no pedido" || retornoValidacao == "Pagamentos não reconhecidos no pedido";
}

// Texts for logs and callers; a value outside the enum gives an empty text.
QString TextoResultadoAceite(TResultadoAceite r) {
  switch (r) {
    case TResultadoAceite::PedidoInexistente: return "PedidoInexistente";
    case TResultadoAceite::Bloqueado: return "Bloqueado";
    case TResultadoAceite::Recusado: return "Recusado";
    case TResultadoAceite::SemSelecao: return "SemSelecao";
    case TResultadoAceite::JaNoVorsel: return "JaNoVorsel";
    case TResultadoAceite::JaAceito: return "JaAceito";
    case TResultadoAceite::NaoPendente: return "NaoPendente";
    case TResultadoAceite::Cancelado: return "Cancelado";
    case TResultadoAceite::EmAndamento: return "EmAndamento";
    case TResultadoAceite::Aceito: return "Aceito";
    case TResultadoAceite::ConfirmadoSemStatus: return "ConfirmadoSemStatus";
    case TResultadoAceite::NaoAceito: return "NaoAceito";
  }
  return {};
}

// Runs each acceptance step as a background task named "AceitarPedido", off the caller's thread.
TExecutorAceite ExecutorSegundoPlano() {
  return [](std::function<void()> passo) { TBackground::Run("AceitarPedido", std::move(passo)); };
}

TAceitePedido::TAceitePedido(TAppContext& ctx, TExecutorAceite executor)
    : FCtx(ctx), FExecutor(std::move(executor)) {}

// The steps run in this order: Verificar, then either Confirmar straight away (automatico) or the
// operator's question. A yes confirms in a second executor step, and a no reports Recusado.
// Without an executor, every step runs inline in the caller's thread.
void TAceitePedido::AceitarPedido(int codMov, bool automatico, std::function<void(TResultadoAceite)> concluido) {
  auto executar = [this](std::function<void()> passo) {
    if (FExecutor)
      FExecutor(std::move(passo));
    else
      passo();
  };
  // An empty concluido is allowed; the result is then dropped, as btAceitarClick does.
  auto fim = [concluido](TResultadoAceite r) {
    if (concluido) concluido(r);
  };
  // executar and fim are captured by value, so the question's callbacks can still schedule and
  // report after this function has returned.
  executar([this, codMov, automatico, executar, fim] {
    const TResultadoAceite verificacao = Verificar(codMov);
    // From Verificar, Aceito only means nothing blocks, so the flow goes on.
    if (verificacao != TResultadoAceite::Aceito) return fim(verificacao);
    if (automatico) return fim(Confirmar(codMov, true));
    FCtx.Perguntas.Perguntar(
        PerguntaAceitePedido(codMov),
        [this, codMov, executar, fim] {
          // The answer arrives on the UI thread, which owns the selection.
          if (FCtx.Estado.CodMovPlataforma == 0) {
            // A yes given when no order is selected any more stops here, before any marketplace
            // call.
            FCtx.Perguntas.Mensagem(TTipoMensagem::Info, SemSelecaoTexto);
            return fim(TResultadoAceite::SemSelecao);
          }
          // Confirmar does network and database work, so it is handed back to the executor instead
          // of running on the UI thread.
          executar([this, codMov, fim] { fim(Confirmar(codMov, false)); });
        },
        [fim] { fim(TResultadoAceite::Recusado); });
  });
}

// Skips ValidarPedido for comanda and table orders (TIPOATENDIMENTO CM, C or M); their empty
// result never blocks. A blocking result warns the operator and gives Bloqueado; anything else
// gives Aceito.
TResultadoAceite TAceitePedido::Verificar(int codMov) {
  auto conn = TConnection::CreateConnection(IPServer());
  QSqlQuery q = conn->Exec("select CODPEDIDO, PLATAFORMA, TIPOATENDIMENTO from ifoodmovimento where COD=:cod;",
                           {{":cod", codMov}});
  if (!q.next()) return TResultadoAceite::PedidoInexistente;
  const QString codPedido = q.value(0).toString();
  const QString plataforma = q.value(1).toString();
  const QString tipo = q.value(2).toString();
  q.finish();
  // Comanda and table orders are settled at the table: no check.
  const bool comanda = tipo == "CM" || tipo == "C" || tipo == "M";
  const QString retorno = comanda ? QString() : ValidarPedido(*conn, codPedido, plataforma);
  if (ValidacaoBloqueiaAceite(retorno)) {
    FCtx.Perguntas.MensagemTitulo(TTipoMensagem::Warning, "Aceitar Pedido", retorno);
    return TResultadoAceite::Bloqueado;
  }
  return TResultadoAceite::Aceito;
}

// The cheap refusals come before any marketplace call: another holder, a missing row, an order not
// waiting, or an order already in movimento.
TResultadoAceite TAceitePedido::Confirmar(int codMov, bool automatico) {
  // The operator's answer, the automatic path and the stage pipeline can meet
  // on one order: only one of them talks to the marketplace at a time.
  TInFlightGuard vez(FCtx.Estado.EmAndamento, "aceite." + QString::number(codMov));
  // Another thread of this process is already accepting this order.
  if (!vez.Owned()) return TResultadoAceite::EmAndamento;

  auto conn = TConnection::CreateConnection(IPServer());
  // The other copies of the program on the same database (the "UPDATE" copy
  // beside the old one, two PCs on one server): a server lock per order, held
  // while its accept words are out, so only one copy talks to the marketplace.
  const TTravaNomeada travaCopias(*conn, "trevalin.aceite.",
                                  conn->Db().databaseName() + '\n' + QString::number(codMov), 0);
  // With zero wait, a call finding another copy's lock gives up at once instead of queueing a
  // second accept. Example: database "food" and order 42 give the key "food\n42", so equal order
  // codes on different databases of one server do not collide.
  if (!travaCopias.Obtida()) return TResultadoAceite::EmAndamento;
  // Reads the row afresh; it is used before the marketplace call and again after a failed status
  // update, to learn what changed.
  auto ler = [&]() -> std::optional<TPedidoAceite> {
    QSqlQuery q = conn->Exec(
        "select CODPEDIDO, PLATAFORMA, STATUS, IDPEDIDO, IDEVENTOPLATAFORMA, ETAPA, CODPEDIDOCURTO, CLIENTE "
        "from ifoodmovimento where COD=:cod;",
        {{":cod", codMov}});
    if (!q.next()) return std::nullopt;
    TPedidoAceite p;
    p.CodPedido = q.value(0).toString();
    p.Plataforma = q.value(1).toString();
    p.StatusNulo = q.value(2).isNull();
    p.Status = q.value(2).toString();
    p.IdPedido = q.value(3).toString();
    p.IdEvento = q.value(4).toString();
    p.Etapa = q.value(5).toInt();
    p.CodPedidoCurto = q.value(6).toString();
    p.Cliente = q.value(7).toString();
    return p;
  };
  // A cancelled or refused order is never accepted: the operator is told.
  auto cancelado = [&](const TPedidoAceite& p, bool durante) {
    GravarLogSeguro(p.CodPedido,
                    "Aceitar Pedido | Pedido cancelado ou recusado " +
                        QString(durante ? "enquanto era aceito" : "antes do aceite") +
                        ", não foi marcado como aceito (STATUS " + p.Status + ")",
                    "0", p.Plataforma);
    const QString nome = p.CodPedidoCurto.isEmpty() ? p.CodPedido : p.CodPedidoCurto;
    FCtx.Perguntas.MensagemTitulo(TTipoMensagem::Warning, TituloAceite,
                               "O pedido " + nome + (p.Cliente.isEmpty() ? QString() : " de " + p.Cliente) +
                                   " foi cancelado ou recusado e não foi aceito.");
    FCtx.Notificador.EditarPedidoList(codMov);
    return TResultadoAceite::Cancelado;
  };

  const std::optional<TPedidoAceite> lido = ler();
  if (!lido) return TResultadoAceite::PedidoInexistente;
  const TPedidoAceite& pedido = *lido;
  // For an order that no longer waits, a cancelled status goes to the operator and the placeholder
  // status gives NaoPendente; any other status counts as already accepted.
  if (!Aguardando(pedido)) {
    if (TOrderStore::StatusCancelado(pedido.Status)) return cancelado(pedido, false);
    if (pedido.Status == TStatusPedido::Placeholder) return TResultadoAceite::NaoPendente;
    return TResultadoAceite::JaAceito;
  }
  // An order already present in the movimento table, found by CODPEDIDOIFOOD, is not accepted
  // again.
  if (conn->Scalar("select COUNT(*) from movimento where CODPEDIDOIFOOD=:codpedido;",
                   {{":codpedido", pedido.CodPedido}})
          .toInt() > 0)
    return TResultadoAceite::JaNoVorsel;

  IPlatformEntryPoints& plataformas = FCtx.Plataformas;
  const QString& plat = pedido.Plataforma;
  bool confirmado = false;  // the marketplace took the accept word
  bool marcar = false;      // STATUS becomes 'A'
  QString acaoDecisiva;
  TResultadoAcao resposta;

  // For IF, CONFIRMATION decides. The ACK by IdPedido is sent only after a taken confirmation with
  // a non-empty id, and its answer is not checked.
  if (plat == "IF") {
    acaoDecisiva = "CONFIRMATION";
    resposta = plataformas.Acao(plat, acaoDecisiva, pedido.CodPedido);
    confirmado = resposta.Ok;
    if (confirmado && !pedido.IdPedido.isEmpty()) plataformas.Acao(plat, "ACK", pedido.IdPedido);
    marcar = confirmado;
  } else if (plat == "DM") {
    // For DM, the RECEIVE answer is ignored and only ACCEPT decides.
    plataformas.Acao(plat, "RECEIVE", pedido.CodPedido);
    acaoDecisiva = "ACCEPT";
    resposta = plataformas.Acao(plat, acaoDecisiva, pedido.CodPedido);
    confirmado = marcar = resposta.Ok;
  } else if (auto it = PalavraUnica().find(plat); it != PalavraUnica().end()) {
    acaoDecisiva = it->second;
    resposta = plataformas.Acao(plat, acaoDecisiva, pedido.CodPedido);
    confirmado = marcar = resposta.Ok;
  } else {
    // Open Delivery marketplaces: the stage pipeline marks these orders
    // accepted once the confirmation moved them to stage 5.
    const bool etapaConfirmada = pedido.Etapa == 5;
    // Etapa comes from the row read before this call. So a manual accept, or an automatic one of
    // an order not yet at stage 5, ends as ConfirmadoSemStatus and leaves the marking to the
    // pipeline.
    acaoDecisiva = "confirm";
    resposta = plataformas.Acao(plat, acaoDecisiva, pedido.CodPedido);
    confirmado = resposta.Ok;
    // Only the manual path acknowledges the CREATED event here.
    if (!automatico) plataformas.Reconhecer(plat, pedido.IdEvento, pedido.CodPedido, "CREATED");
    marcar = automatico && etapaConfirmada && confirmado;
  }

  // The log carries the HTTP status, or "0" when there was none. The tray alert is the generic one
  // on the automatic path and names the platform on the manual one.
  if (!confirmado) {
    GravarLogSeguro(pedido.CodPedido,
                    "Aceitar Pedido | A plataforma não confirmou o pedido (" + acaoDecisiva + "): " + resposta.Mensagem,
                    resposta.StatusCode ? QString::number(resposta.StatusCode) : QString("0"), plat);
    QString alerta = AlertaAutomatico;
    if (!automatico)
      alerta = plat == "AA" ? QString("Não foi possivel confirmar pedidos no Anota Ai")
                            : "Não foi possivel confirmar o pedido no " + NomePlataforma(plat);
    FCtx.Notificador.ShowAlertaTray("ALERTA", alerta);
    return TResultadoAceite::NaoAceito;
  }
  // Confirmed but not to be marked here, so STATUS stays as it was.
  if (!marcar) return TResultadoAceite::ConfirmadoSemStatus;

  // Only an order that still waits becomes 'A': a cancellation stored while
  // the accept word was out stays.
  if (!TOrderStore::AtualizarStatusSe(*conn, codMov, TStatusPedido::Aceito, {QString(), TStatusPedido::Pendente})) {
    // The update changed nothing. The reread tells a cancellation stored meanwhile apart from an
    // acceptance by another path, and a vanished row gives PedidoInexistente.
    const std::optional<TPedidoAceite> agora = ler();
    if (!agora) return TResultadoAceite::PedidoInexistente;
    if (TOrderStore::StatusCancelado(agora->Status)) return cancelado(*agora, true);
    return TResultadoAceite::JaAceito;  // accepted meanwhile by another path or copy
  }
  FCtx.Notificador.EditarPedidoList(codMov);
  return TResultadoAceite::Aceito;
}

// Reads GERAL/ACEITARPEDIDOAUTO; only "S" turns it on, with a green caption, and anything else,
// missing included, is off and red.
TEstadoAceiteAuto EstadoAceiteAuto() {
  const bool ativo = LerIni("GERAL", "ACEITARPEDIDOAUTO") == "S";
  return {ativo, ativo ? CaptionAtivado : CaptionDesativado, ativo ? "#008000" : "#FF0000"};
}

// Toggles by the button's current caption and saves the new value. A caption matching neither
// leaves the setting alone, reports what the ini says and returns no colour.
TEstadoAceiteAuto btAceitarAutoClick(const QString& captionAtual) {
  if (captionAtual == CaptionAtivado) {
    GravarIni("GERAL", "ACEITARPEDIDOAUTO", "N");
    return {false, CaptionDesativado, "#FF0000"};
  }
  if (captionAtual == CaptionDesativado) {
    GravarIni("GERAL", "ACEITARPEDIDOAUTO", "S");
    return {true, CaptionAtivado, "#008000"};
  }
  return {LerIni("GERAL", "ACEITARPEDIDOAUTO") == "S", captionAtual, QString()};
}

// 0 means nothing is selected; the manual path runs without a completion callback.
void btAceitarClick(TAceitePedido& aceite, int codSelecionado) {
  if (codSelecionado == 0) return;
  aceite.AceitarPedido(codSelecionado, false);
}
