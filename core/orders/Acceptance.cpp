#include "core/orders/Acceptance.h"
#include "core/orders/TravaPedido.h"

#include "core/infra/Background.h"
#include "core/infra/SetupIni.h"
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/orders/EstadoPedido.h"
#include "core/orders/ImportHelpers.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"
#include "core/orders/PalavrasPendentes.h"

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

struct TPedidoAceite {
  QString CodPedido, Plataforma, Status, IdPedido, IdEvento, CodPedidoCurto, Cliente;
  bool StatusNulo = false;
  int Etapa = 0;
  QDateTime DataHoraPedido;  // when the order was placed, in the restaurant's time (null: not known)
  bool SemAceiteAutomatico = false;  // no automatic road accepts it (TEstadoPedido)
};

// An order that still waits for its acceptance.
bool Aguardando(const TPedidoAceite& p) { return p.StatusNulo || p.Status == TStatusPedido::Pendente; }

// The order's code as the operator knows it: its short code, the platform's
// code when it has none.
QString CodigoVisivel(const TPedidoAceite& p) { return CodigoPedidoVisivel(p.CodPedidoCurto, p.CodPedido); }

// The order in a sentence: "pedido 1234 (Maria)".
QString NomePedido(const TPedidoAceite& p) {
  const QString cliente = p.Cliente.trimmed();
  return "pedido " + CodigoVisivel(p) + (cliente.isEmpty() ? QString() : " (" + cliente + ")");
}

// The order on a line of its own under a question or card: "Pedido 1234 - Maria".
QString LinhaPedido(const TPedidoAceite& p) { return IdentificacaoPedido(p.CodPedidoCurto, p.CodPedido, p.Cliente); }

// The order as the subject of a sentence: "O pedido 1234 de Maria".
QString SujeitoPedido(const TPedidoAceite& p) {
  const QString cliente = p.Cliente.trimmed();
  return "O pedido " + CodigoVisivel(p) + (cliente.isEmpty() ? QString() : " de " + cliente);
}

// The operator's question names the order.
QString PerguntaAceitePedido(IConnectionFactory& banco, int codMov) {
  try {
    auto conn = banco.Conexao();
    QSqlQuery q = conn->Exec("select CODPEDIDOCURTO, CODPEDIDO, CLIENTE from ifoodmovimento where COD=:cod;",
                             {{":cod", codMov}});
    if (!q.next()) return PerguntaAceite;
    TPedidoAceite p;
    p.CodPedidoCurto = q.value(0).toString();
    p.CodPedido = q.value(1).toString();
    p.Cliente = q.value(2).toString();
    return PerguntaAceite + "\n" + LinhaPedido(p);
  } catch (const std::exception&) {
    return PerguntaAceite;
  }
}

const QString& kAceite = TPalavrasPendentes::kAceite;
// The notice of a marketplace's card about the accept word.
const QString kCartao = QStringLiteral(".CARTAO");

const QString TituloAceite = QStringLiteral("Aceitar Pedido");

// The claim of an order's automatic accept task (the commit's, the pass's).
QString ChaveTarefa(int codMov) { return "aceite.tarefa." + QString::number(codMov); }

void AvisarSemEnvio(TAppContext& ctx, int codMov, TResultadoAceite r);

}  // namespace

QString ValidarPedido(TDbConnection& conn, const QString& codPedido, const QString& plataforma) {
  // One statement: the order (first by COD), its item counts, its payments
  // and the type mapped to its first payment's code (first mapping row). The
  // payment's code and platform meet the mapping under one explicit
  // collation, so the two tables may differ in character set or collation.
  static const QString primeiro =
      "(select g.%1 from ifoodpagamentos g where g.CODMOV=m.COD and g.PLATAFORMA=:plataforma order by g.COD limit 1)";
  QSqlQuery pedido = conn.Exec(
      "select m.COD, m.STATUS, "
      "(select COUNT(*) from ifooddetmovimento d where d.CODMOV=m.COD and d.PLATAFORMA=:plataforma) ITENS, "
      "(select COUNT(*) from ifooddetmovimento d where d.CODMOV=m.COD and d.TIPO='X' and d.PLATAFORMA=:plataforma) "
      "SEMPRODUTO, "
      "(select COUNT(*) from ifoodpagamentos g where g.CODMOV=m.COD and g.PLATAFORMA=:plataforma) PAGAMENTOS, "
      "(select t.TIPO from tipospagamento t inner join integracaotipospag i on (t.COD = i.CODTIPOPAG) "
      "where i.CODEPAGAMENTO = convert(" + primeiro.arg("CODE") + " using utf8mb4) collate utf8mb4_general_ci "
      "and i.PLATAFORMA = convert(" + primeiro.arg("PLATAFORMA") + " using utf8mb4) collate utf8mb4_general_ci "
      "order by i.COD limit 1) TIPOPAGAMENTO "
      "from ifoodmovimento m where m.CODPEDIDO=:codpedido and m.PLATAFORMA=:plataforma order by m.COD limit 1",
      {{":codpedido", codPedido}, {":plataforma", plataforma}});
  if (!pedido.next()) return "Pedido não existe";
  if (pedido.value(1).toString() == "X") return "Polling";
  if (pedido.value(2).toInt() == 0) return "Sem Itens no pedido";
  if (pedido.value(3).toInt() > 0) return "Itens não reconhecidos no pedido";
  if (pedido.value(4).toInt() == 0) return "Sem pagamentos no pedido";
  return pedido.value(5).toString().isEmpty() ? "Pagamentos não reconhecidos no pedido" : "OK";
}

bool ValidacaoBloqueiaAceite(const QString& retornoValidacao) {
  return retornoValidacao == "Sem pagamentos no pedido" || retornoValidacao == "Pagamentos não reconhecidos no pedido";
}

TExecutorAceite ExecutorSegundoPlano() {
  return [](std::function<void()> passo) { TBackground::Run("AceitarPedido", std::move(passo)); };
}

TAceitePedido::TAceitePedido(TAppContext& ctx, TExecutorAceite executor)
    : FCtx(ctx), FExecutor(std::move(executor)) {}

void TAceitePedido::AceitarPedido(int codMov, bool automatico, std::function<void(TResultadoAceite)> concluido) {
  auto executar = [this](std::function<void()> passo) {
    if (FExecutor)
      FExecutor(std::move(passo));
    else
      passo();
  };
  auto fim = [concluido](TResultadoAceite r) {
    if (concluido) concluido(r);
  };
  executar([this, codMov, automatico, executar, fim] {
    // The automatic path is the order's task, as the regular pass's is: the
    // pass leaves an order alone while it runs.
    std::optional<TInFlightGuard> tarefa;
    if (automatico) {
      tarefa.emplace(FCtx.Estado.EmAndamento, ChaveTarefa(codMov));
      if (!tarefa->Owned()) return fim(TResultadoAceite::EmAndamento);
    }
    const TResultadoAceite verificacao = Verificar(codMov);
    if (verificacao != TResultadoAceite::Aceito) return fim(verificacao);
    if (automatico) return fim(Confirmar(codMov, true));
    FCtx.Perguntas.Perguntar(
        PerguntaAceitePedido(FCtx.Banco, codMov),
        [this, codMov, executar, fim] {
          // The answer arrives on the UI thread, which owns the selection.
          if (FCtx.Estado.CodMovPlataforma == 0) {
            FCtx.Perguntas.Mensagem(TTipoMensagem::Info, SemSelecaoTexto);
            return fim(TResultadoAceite::SemSelecao);
          }
          executar([this, codMov, fim] {
            const TResultadoAceite r = Confirmar(codMov, false);
            AvisarSemEnvio(FCtx, codMov, r);
            fim(r);
          });
        },
        [fim] { fim(TResultadoAceite::Recusado); });
  });
}

TResultadoAceite TAceitePedido::Verificar(int codMov) { return Verificar(codMov, [] { return true; }); }

TResultadoAceite TAceitePedido::Verificar(int codMov, const std::function<bool()>& avisar) {
  auto conn = FCtx.Banco.Conexao();
  QSqlQuery q = conn->Exec(
      "select CODPEDIDO, PLATAFORMA, TIPOATENDIMENTO, CODPEDIDOCURTO, CLIENTE from ifoodmovimento where COD=:cod;",
      {{":cod", codMov}});
  if (!q.next()) return TResultadoAceite::PedidoInexistente;
  const QString codPedido = q.value(0).toString();
  const QString plataforma = q.value(1).toString();
  const QString tipo = q.value(2).toString();
  TPedidoAceite nome;
  nome.CodPedido = codPedido;
  nome.CodPedidoCurto = q.value(3).toString();
  nome.Cliente = q.value(4).toString();
  q.finish();
  // Comanda and table orders are settled at the table: no check.
  const bool comanda = tipo == "CM" || tipo == "C" || tipo == "M";
  const QString retorno = comanda ? QString() : ValidarPedido(*conn, codPedido, plataforma);
  if (ValidacaoBloqueiaAceite(retorno)) {
    if (avisar())
      FCtx.Perguntas.MensagemTitulo(TTipoMensagem::Warning, "Aceitar Pedido", retorno + " (" + NomePedido(nome) + ")");
    return TResultadoAceite::Bloqueado;
  }
  return TResultadoAceite::Aceito;
}

namespace {

std::optional<TPedidoAceite> LerPedidoAceite(TDbConnection& conn, int codMov) {
  QSqlQuery q = conn.Exec(
      "select m.CODPEDIDO, m.PLATAFORMA, m.STATUS, m.IDPEDIDO, m.IDEVENTOPLATAFORMA, m.ETAPA, m.CODPEDIDOCURTO, "
      "m.CLIENTE, m.DATAHORAPEDIDO, " + TEstadoPedido::ColunaSemAceiteAutomatico() +
          " from ifoodmovimento m where m.COD=:cod;",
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
  p.DataHoraPedido = q.value(8).toDateTime();
  p.SemAceiteAutomatico = q.value(9).toString() == "S";
  return p;
}

// Whether the order is still inside its marketplace's accept window (a
// marketplace cancels an order not confirmed in time).
bool NaJanelaAceite(TAppContext& ctx, const TPedidoAceite& pedido, const std::optional<TPalavraPendente>& guardada) {
  return ::NaJanelaAceite(pedido.DataHoraPedido, guardada ? guardada->Criado : QDateTime(), TClock::Now(),
                          ctx.Plataformas.Acoes(pedido.Plataforma).JanelaAceiteSeg);
}

// A cancelled or refused order is never accepted: the operator is told.
TResultadoAceite Cancelado(TAppContext& ctx, int codMov, const TPedidoAceite& p, bool durante) {
  GravarLogSeguro(p.CodPedido,
                  "Aceitar Pedido | Pedido cancelado ou recusado " +
                      QString(durante ? "enquanto era aceito" : "antes do aceite") +
                      ", não foi marcado como aceito (STATUS " + p.Status + ")",
                  "0", p.Plataforma);
  ctx.Perguntas.MensagemTitulo(TTipoMensagem::Warning, TituloAceite,
                               SujeitoPedido(p) + " foi cancelado ou recusado e não foi aceito.");
  ctx.Notificador.EditarPedidoList(codMov);
  return TResultadoAceite::Cancelado;
}

// The operator pressed accept and nothing went to the marketplace: why.
void AvisarSemEnvio(TAppContext& ctx, int codMov, TResultadoAceite r) {
  QString motivo;
  switch (r) {
    case TResultadoAceite::JaAceito: motivo = " já foi aceito"; break;
    case TResultadoAceite::JaNoVorsel: motivo = " já está no Vorsel"; break;
    case TResultadoAceite::NaoPendente: motivo = " ainda não foi baixado da plataforma"; break;
    case TResultadoAceite::EmAndamento: motivo = " já está sendo aceito"; break;
    case TResultadoAceite::NaoIniciado:
      motivo = " não pôde ser registrado no banco de dados agora; o aceite será tentado de novo";
      break;
    default: return;
  }
  TPedidoAceite p;
  try {
    auto conn = ctx.Banco.Conexao();
    if (const std::optional<TPedidoAceite> lido = LerPedidoAceite(*conn, codMov)) p = *lido;
  } catch (const std::exception&) {
  }
  const QString sujeito = p.CodPedido.isEmpty() ? QString("O pedido") : SujeitoPedido(p);
  ctx.Perguntas.MensagemTitulo(TTipoMensagem::Info, TituloAceite,
                               sujeito + motivo + ": nada foi enviado à plataforma.");
}

// The checks before the marketplace is asked: why the order cannot be
// accepted (nothing when it waits and is not in the restaurant system yet).
std::optional<TResultadoAceite> Impedimento(TAppContext& ctx, TDbConnection& conn, int codMov,
                                            const TPedidoAceite& pedido) {
  if (!Aguardando(pedido)) {
    if (TOrderStore::StatusCancelado(pedido.Status)) return Cancelado(ctx, codMov, pedido, false);
    if (pedido.Status == TStatusPedido::Placeholder) return TResultadoAceite::NaoPendente;
    return TResultadoAceite::JaAceito;
  }
  if (conn.Scalar("select COUNT(*) from movimento where CODPEDIDOIFOOD=:codpedido;",
                  {{":codpedido", pedido.CodPedido}})
          .toInt() > 0)
    return TResultadoAceite::JaNoVorsel;
  return std::nullopt;
}

// The question put to the marketplace.
TPedidoAcao PedidoAcao(const TPedidoAceite& pedido) {
  TPedidoAcao acao;
  acao.Plataforma = pedido.Plataforma;
  acao.CodPedido = pedido.CodPedido;
  acao.IdPedido = pedido.IdPedido;
  acao.IdEvento = pedido.IdEvento;
  acao.Etapa = pedido.Etapa;
  return acao;
}

// The marketplace did not take the accept word, or its answer never came:
// the word stays kept and is tried again on its back-off. Each try is
// logged; the operator is alerted once per order, naming it.
TResultadoAceite NaoConfirmado(TAppContext& ctx, TDbConnection& conn, int codMov, const TPedidoAceite& pedido,
                               const TResultadoAceitePlataforma& aceite, bool automatico, bool naJanela,
                               const TInstante& inicio) {
  const QString& plat = pedido.Plataforma;
  const TResultadoAcao& resposta = aceite.Resposta;
  const bool desconhecido = resposta.Desconhecido || resposta.StatusCode == 0;
  const QString motivo = desconhecido ? "sem resposta da plataforma: " + resposta.Mensagem : resposta.Mensagem;
  int tentativas = 0;
  // Inside the accept window the next try is due 30 s after this one began;
  // after it, the doubling back-off.
  try {
    tentativas = naJanela ? ctx.Estado.Palavras.FalhouNaJanela(conn, codMov, kAceite, motivo, inicio)
                          : ctx.Estado.Palavras.Falhou(conn, codMov, kAceite, motivo);
  } catch (const std::exception&) {
    // The wait holds even without the count.
    if (naJanela)
      ctx.Estado.Palavras.AdiarNaJanela(codMov, kAceite, inicio);
    else
      ctx.Estado.Palavras.Adiar(codMov, kAceite);
  }
  const QDateTime proxima = ctx.Estado.Palavras.Proxima(codMov, kAceite);
  GravarLogSeguro(pedido.CodPedido,
                  "Aceitar Pedido | " +
                      QString(desconhecido ? "A plataforma não respondeu ao aceite (" : "A plataforma não confirmou o pedido (") +
                      aceite.Palavra + "): " + resposta.Mensagem +
                      (tentativas > 0 ? " | tentativa " + QString::number(tentativas) : QString()) +
                      (proxima.isValid() ? ", nova tentativa às " + proxima.toString("HH:mm:ss") : QString()),
                  resposta.StatusCode ? QString::number(resposta.StatusCode) : QString("0"), plat);
  if (ctx.Estado.Palavras.PrimeiroAviso(codMov, kAceite)) {
    QString alerta = AlertaAutomatico;
    if (!automatico) {
      const TAcoesPlataforma acoes = ctx.Plataformas.Acoes(plat);
      alerta = !acoes.AlertaAceiteRecusado.isEmpty()
                   ? acoes.AlertaAceiteRecusado
                   : "Não foi possivel confirmar o pedido no " + (acoes.Nome.isEmpty() ? plat : acoes.Nome);
    }
    ctx.Notificador.ShowAlertaTray("ALERTA", alerta + " (" + NomePedido(pedido) + ")");
  }
  // A card the marketplace asks for is shown once per order too (its own
  // notice: a first failure without one does not use it up).
  if (resposta.Aviso && ctx.Estado.Palavras.PrimeiroAviso(codMov, kAceite + kCartao))
    ctx.Perguntas.MostrarMsgPersonalizada(resposta.Aviso->Texto + "\n" + LinhaPedido(pedido), resposta.Aviso->Titulo,
                                          resposta.Aviso->Tipo);
  return TResultadoAceite::NaoAceito;
}

// The status: only an order that still waits becomes 'A'; a cancellation
// stored while the accept word was out stays.
TResultadoAceite MarcarAceito(TAppContext& ctx, TDbConnection& conn, int codMov) {
  if (!TEstadoPedido::MudarStatusSe(conn, codMov, TStatusPedido::Aceito, {QString(), TStatusPedido::Pendente})) {
    const std::optional<TPedidoAceite> agora = LerPedidoAceite(conn, codMov);
    if (!agora) return TResultadoAceite::PedidoInexistente;
    if (TOrderStore::StatusCancelado(agora->Status)) return Cancelado(ctx, codMov, *agora, true);
    return TResultadoAceite::JaAceito;  // accepted meanwhile by another path or copy
  }
  ctx.Notificador.EditarPedidoList(codMov);
  return TResultadoAceite::Aceito;
}

}  // namespace

namespace {

// The marketplace confirmed, and the 'A' is written now; when the database
// fails at this moment the accept is kept and written on a later tick.
TResultadoAceite GravarAceiteConfirmado(TAppContext& ctx, TDbConnection& conn, int codMov,
                                        const TPedidoAceite& pedido) {
  try {
    const TResultadoAceite r = MarcarAceito(ctx, conn, codMov);
    ctx.Estado.AceitesAGravar.Remover(pedido.Plataforma, pedido.CodPedido);
    // Written (or no longer waiting): the kept word is done. Should the
    // database fail just now, the next look finds the order accepted and
    // closes it then.
    try {
      ctx.Estado.Palavras.Concluir(conn, codMov, kAceite);
    } catch (const std::exception&) {
    }
    return r;
  } catch (const std::exception& e) {
    const bool novo = !ctx.Estado.AceitesAGravar.Contem(pedido.Plataforma, pedido.CodPedido);
    ctx.Estado.AceitesAGravar.Guardar({codMov, pedido.Plataforma, pedido.CodPedido});
    // Kept in the table too, as answered, when the database takes that much:
    // a restart writes the 'A' without a second word (and without the mark
    // it sends the word again, which the marketplace answers as done).
    try {
      ctx.Estado.Palavras.MarcarRespondida(conn, codMov, kAceite);
    } catch (const std::exception&) {
    }
    if (novo)
      GravarLogSeguro(pedido.CodPedido,
                      "Aceitar Pedido | Pedido aceito na plataforma, mas o status 'A' não foi gravado (" +
                          QString::fromUtf8(e.what()) + "); será gravado assim que o banco permitir",
                      "0", pedido.Plataforma);
    return TResultadoAceite::AceitoAGravar;
  }
}

}  // namespace

TResultadoAceite TAceitePedido::Confirmar(int codMov, bool automatico) {
  return Confirmar(codMov, automatico, TVez::Qualquer);
}

TResultadoAceite TAceitePedido::Confirmar(int codMov, bool automatico, TVez vez) {
  // The operator's answer, the automatic path, the start's resumption, the
  // regular pass and the stage pipeline can meet on one order: only one of
  // them talks to the marketplace at a time.
  TInFlightGuard emAndamento(FCtx.Estado.EmAndamento, "aceite." + QString::number(codMov));
  if (!emAndamento.Owned()) return TResultadoAceite::EmAndamento;

  auto conn = FCtx.Banco.Conexao();
  // The other copies of the program on the same database (the "UPDATE" copy
  // beside the old one, two PCs on one server): a server lock per order, held
  // while its accept words are out, so only one copy talks to the marketplace.
  const TTravaPedido travaCopias(*conn, codMov);
  if (!travaCopias.Obtida()) return TResultadoAceite::EmAndamento;

  // From here this call holds the order: what it finds now (stage, status,
  // word) is what decides, whatever its caller read before.
  TPalavrasPendentes& palavras = FCtx.Estado.Palavras;
  // The restaurant cancelled it while the database refused the mark: the
  // mark is written first (or still kept), and no accept goes out.
  if (palavras.CancelamentoGuardado(codMov)) {
    try {
      TEstadoPedido::GravarCancelamentosGuardados(*conn, palavras);
    } catch (const std::exception&) {
    }
    if (const std::optional<TPedidoAceite> p = LerPedidoAceite(*conn, codMov)) return Cancelado(FCtx, codMov, *p, false);
    return TResultadoAceite::Cancelado;
  }
  const std::optional<TPedidoAceite> pedido = LerPedidoAceite(*conn, codMov);
  if (!pedido) {
    palavras.ConcluirPedido(*conn, codMov);  // gone: nothing is owed for it
    return TResultadoAceite::PedidoInexistente;
  }
  const std::optional<TPalavraPendente> guardada = palavras.Buscar(*conn, codMov, kAceite);
  if (vez == TVez::SemPalavra && guardada) return TResultadoAceite::EmAndamento;
  // The marketplace already took this order's accept word: its 'A' is what
  // is missing, never a second word.
  if (FCtx.Estado.AceitesAGravar.Contem(pedido->Plataforma, pedido->CodPedido) ||
      (guardada && guardada->Respondida && guardada->CodPedido == pedido->CodPedido))
    return GravarAceiteConfirmado(FCtx, *conn, codMov, *pedido);
  if (const auto impedimento = Impedimento(FCtx, *conn, codMov, *pedido)) {
    // Cancelled, accepted or in the restaurant system: the order no longer
    // needs its accept word.
    if (guardada && *impedimento != TResultadoAceite::NaoPendente) palavras.Concluir(*conn, codMov, kAceite);
    return *impedimento;
  }
  // No automatic road accepts a JSON test import, nor an order whose
  // cancellation the marketplace refused: the operator decides on it.
  if (automatico && pedido->SemAceiteAutomatico) {
    if (guardada) palavras.Concluir(*conn, codMov, kAceite);
    return TResultadoAceite::SemAceiteAutomatico;
  }
  // A staged order the marketplace confirmed (another path took it a moment
  // ago; the pipeline writes its 'A' from this stage): no second word.
  if (pedido->Etapa == TEtapa::Confirmado) {
    const TResultadoAceite r = GravarAceiteConfirmado(FCtx, *conn, codMov, *pedido);
    return r == TResultadoAceite::Aceito ? TResultadoAceite::JaAceito : r;
  }
  // Taken for a kept word that another path has closed meanwhile: that path
  // has spoken for the order.
  if (vez == TVez::ComPalavra && !guardada) return TResultadoAceite::EmAndamento;
  // Recorded before it goes out: a kill while it is out leaves it kept, and
  // the start sends it again. A database that refuses the record sends
  // nothing now: the word waits as a failed one and the regular pass tries
  // it again.
  const bool naJanela = NaJanelaAceite(FCtx, *pedido, guardada);
  const TInstante inicio = TClock::Monotonico();
  try {
    if (!palavras.Registrar(*conn, codMov, pedido->Plataforma, pedido->CodPedido, kAceite) &&
        vez == TVez::SemPalavra)
      return TResultadoAceite::EmAndamento;
  } catch (const std::exception& e) {
    if (naJanela)
      palavras.AdiarNaJanela(codMov, kAceite, inicio);
    else
      palavras.Adiar(codMov, kAceite);
    const QDateTime proxima = palavras.Proxima(codMov, kAceite);
    GravarLogSeguro(pedido->CodPedido,
                    "Aceitar Pedido | O aceite não foi registrado no banco de dados e não foi enviado (" +
                        QString::fromUtf8(e.what()) + ")" +
                        (proxima.isValid() ? ", nova tentativa às " + proxima.toString("HH:mm:ss") : QString()),
                    "0", pedido->Plataforma);
    return TResultadoAceite::NaoIniciado;
  }
  const TResultadoAceitePlataforma aceite = FCtx.Plataformas.Aceitar(PedidoAcao(*pedido), automatico);
  if (!aceite.Confirmado)
    return NaoConfirmado(FCtx, *conn, codMov, *pedido, aceite, automatico, naJanela, inicio);
  if (!aceite.MarcarAceito) {
    // The stage pipeline writes its 'A' from the confirmed stage. A
    // cancellation stored while the confirm was out stays, and is told.
    palavras.Concluir(*conn, codMov, kAceite);
    if (const std::optional<TPedidoAceite> agora = LerPedidoAceite(*conn, codMov);
        agora && TOrderStore::StatusCancelado(agora->Status))
      return Cancelado(FCtx, codMov, *agora, true);
    return TResultadoAceite::ConfirmadoSemStatus;
  }
  return GravarAceiteConfirmado(FCtx, *conn, codMov, *pedido);
}

bool TAceitePedido::RetomarAceite(const TPalavraPendente& p) {
  try {
    const TResultadoAceite r = Confirmar(p.CodMov, true, TVez::ComPalavra);
    if (r == TResultadoAceite::Aceito || r == TResultadoAceite::ConfirmadoSemStatus)
      GravarLogSeguro(p.CodPedido,
                      "Aceitar Pedido | Aceite confirmado na plataforma depois de " +
                          QString::number(p.Tentativas + 1) + " tentativa(s)",
                      "0", p.Plataforma);
    return r != TResultadoAceite::EmAndamento;
  } catch (const std::exception& e) {
    FCtx.Estado.Palavras.Adiar(p.CodMov, kAceite);
    // The server away or out of connections: one row per outage.
    if (RegistrarFalha(e))
      GravarLogSeguro(p.CodPedido, "Aceitar Pedido | Erro ao tentar de novo o aceite: " + QString::fromUtf8(e.what()),
                      "0", p.Plataforma);
    return true;
  }
}

int TAceitePedido::RetomarAceites(const std::function<bool(int codMov, const QString& plataforma)>& deOutro) {
  int enviados = 0;
  std::vector<TPalavraPendente> devidas;
  try {
    devidas = FCtx.Estado.Palavras.Listar(*FCtx.Banco.Conexao(), kAceite, true);
  } catch (const std::exception&) {
    return 0;  // the database is away: the next call tries again
  }
  for (const TPalavraPendente& p : devidas) {
    if (deOutro && deOutro(p.CodMov, p.Plataforma)) continue;
    if (RetomarAceite(p)) ++enviados;
  }
  return enviados;
}

namespace {

// The orders still waiting for their acceptance (STATUS NULL or 'P') that
// have no accept word kept, oldest first.
struct TAguardando {
  int CodMov = 0;
  QString Plataforma, CodPedido;
};
std::vector<TAguardando> AguardandoSemPalavra(TAppContext& ctx, TDbConnection& conn) {
  const QSet<int> comPalavra = ctx.Estado.Palavras.PedidosComPalavra(conn, kAceite);
  std::vector<TAguardando> aguardando;
  QSqlQuery q = conn.Exec("select m.COD, m.PLATAFORMA, m.CODPEDIDO from ifoodmovimento m "
                          "where (m.STATUS is null or m.STATUS=:pendente) and " +
                              TEstadoPedido::CondicaoAceiteAutomatico() + " order by m.COD;",
                          {{":pendente", TStatusPedido::Pendente}});
  while (q.next())
    if (!comPalavra.contains(q.value(0).toInt()))
      aguardando.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
  return aguardando;
}

}  // namespace

bool TAceitePedido::AceitarAguardando(int codMov, const QString& plataforma, const QString& codPedido,
                                      bool aoIniciar) {
  try {
    // The automatic path's own steps. A check that blocks the order shows
    // it (once per order on the regular pass) and stops here: at the start
    // until the next start, on the pass until its back-off is over.
    TPalavrasPendentes& palavras = FCtx.Estado.Palavras;
    const TResultadoAceite verificacao =
        Verificar(codMov, [&] { return palavras.PrimeiroAviso(codMov, kAceite + ".VALIDACAO"); });
    if (verificacao != TResultadoAceite::Aceito) {
      if (!aoIniciar && verificacao == TResultadoAceite::Bloqueado) palavras.Adiar(codMov, kAceite);
      return false;
    }
    const TResultadoAceite r = Confirmar(codMov, true, TVez::SemPalavra);
    // Already in the restaurant system while still waiting here: looked at
    // again only on the back-off, not at every pass.
    if (!aoIniciar && r == TResultadoAceite::JaNoVorsel) palavras.Adiar(codMov, kAceite);
    if (r == TResultadoAceite::EmAndamento || r == TResultadoAceite::JaNoVorsel || r == TResultadoAceite::JaAceito ||
        r == TResultadoAceite::Cancelado || r == TResultadoAceite::NaoPendente ||
        r == TResultadoAceite::PedidoInexistente || r == TResultadoAceite::NaoIniciado ||
        r == TResultadoAceite::SemAceiteAutomatico)
      return false;
    GravarLogSeguro(codPedido,
                    aoIniciar ? QString("Aceitar Pedido | Pedido aguardando o aceite automático ao reiniciar: aceite enviado")
                              : QString("Aceitar Pedido | Pedido aguardando o aceite automático sem aceite em andamento: "
                                        "aceite enviado"),
                    "0", plataforma);
    return true;
  } catch (const std::exception& e) {
    // Not even the check could run: the pass tries again after the wait.
    if (!aoIniciar) FCtx.Estado.Palavras.Adiar(codMov, kAceite);
    // The server away or out of connections: one row per outage.
    if (RegistrarFalha(e))
      GravarLogSeguro(codPedido,
                      (aoIniciar ? QString("Aceitar Pedido | Erro ao aceitar o pedido que aguardava ao reiniciar: ")
                                 : QString("Aceitar Pedido | Erro ao aceitar o pedido que aguardava: ")) +
                          QString::fromUtf8(e.what()),
                      "0", plataforma);
    return false;
  }
}

int TAceitePedido::AceitarAguardandoAoIniciar(
    const std::function<bool(int codMov, const QString& plataforma)>& deOutro) {
  if (!EstadoAceiteAuto().Ativado) return 0;
  std::vector<TAguardando> aguardando;
  {
    auto conn = FCtx.Banco.Conexao();
    aguardando = AguardandoSemPalavra(FCtx, *conn);
  }
  int enviados = 0;
  for (const TAguardando& a : aguardando) {
    if (deOutro && deOutro(a.CodMov, a.Plataforma)) continue;
    if (AceitarAguardando(a.CodMov, a.Plataforma, a.CodPedido, true)) ++enviados;
  }
  return enviados;
}

int TAceitePedido::ReconciliarAceites(const TFiltroAceite& palavraDeOutro, const TFiltroAceite& aguardandoDeOutro) {
  std::vector<TPalavraPendente> devidas;
  std::vector<TAguardando> aguardando;
  try {
    auto conn = FCtx.Banco.Conexao();
    devidas = FCtx.Estado.Palavras.Listar(*conn, kAceite, true);
    if (EstadoAceiteAuto().Ativado) aguardando = AguardandoSemPalavra(FCtx, *conn);
  } catch (const std::exception&) {
    return 0;  // the database is away: the next pass tries again
  }
  auto executar = [this](std::function<void()> passo) {
    if (FExecutor)
      FExecutor(std::move(passo));
    else
      passo();
  };
  // One task per order at a time, whichever list brought it, and a bounded
  // number at once (the others wait for the next pass).
  TInFlight* reservas = &FCtx.Estado.EmAndamento;
  std::atomic_int* emCurso = &FTarefasPasse;
  auto iniciar = [&](int codMov, std::function<void()> tarefa) {
    if (emCurso->load() >= kMaxTarefasPasse) return false;
    const QString chave = ChaveTarefa(codMov);
    if (!reservas->Claim(chave)) return false;
    ++*emCurso;
    try {
      executar([reservas, emCurso, chave, tarefa = std::move(tarefa)] {
        struct TLiberar {
          TInFlight* Reservas;
          std::atomic_int* EmCurso;
          QString Chave;
          ~TLiberar() {
            Reservas->Release(Chave);
            --*EmCurso;
          }
        } liberar{reservas, emCurso, chave};
        tarefa();
      });
    } catch (...) {
      reservas->Release(chave);
      --*emCurso;
      throw;
    }
    return true;
  };
  int iniciados = 0;
  for (const TPalavraPendente& p : devidas) {
    if (palavraDeOutro && palavraDeOutro(p.CodMov, p.Plataforma)) continue;
    if (iniciar(p.CodMov, [this, p] { RetomarAceite(p); })) ++iniciados;
  }
  // An order seen for the first time is its commit-time accept's for a while.
  QSet<int> primeiraVez;
  {
    QMutexLocker l(&FVistosLock);
    QSet<int> vistos;
    for (const TAguardando& a : aguardando) {
      vistos.insert(a.CodMov);
      if (!FVistos.contains(a.CodMov)) primeiraVez.insert(a.CodMov);
    }
    FVistos = std::move(vistos);
  }
  for (const TAguardando& a : aguardando) {
    if (aguardandoDeOutro && aguardandoDeOutro(a.CodMov, a.Plataforma)) continue;
    if (primeiraVez.contains(a.CodMov)) {
      if (FCtx.Estado.Palavras.Liberada(a.CodMov, kAceite))
        FCtx.Estado.Palavras.AdiarNaJanela(a.CodMov, kAceite, TClock::Monotonico());
      continue;
    }
    if (!FCtx.Estado.Palavras.Liberada(a.CodMov, kAceite)) continue;
    if (iniciar(a.CodMov, [this, a] { AceitarAguardando(a.CodMov, a.Plataforma, a.CodPedido, false); })) ++iniciados;
  }
  return iniciados;
}

int TAceitePedido::GravarAceitesConfirmados() {
  // The restaurant's cancellations the database refused to mark go first.
  if (!FCtx.Estado.Palavras.CancelamentosGuardados().empty()) {
    try {
      auto conn = FCtx.Banco.Conexao();
      TEstadoPedido::GravarCancelamentosGuardados(*conn, FCtx.Estado.Palavras);
    } catch (const std::exception&) {
      // The database is still away: the next call tries again.
    }
  }
  for (const TAceitesConfirmados::TAceite& a : FCtx.Estado.AceitesAGravar.Lista()) {
    // Not while another acceptance of the order runs: it writes the 'A' itself.
    TInFlightGuard vez(FCtx.Estado.EmAndamento, "aceite." + QString::number(a.CodMov));
    if (!vez.Owned()) continue;
    try {
      auto conn = FCtx.Banco.Conexao();
      const std::optional<TPedidoAceite> pedido = LerPedidoAceite(*conn, a.CodMov);
      if (!pedido || pedido->Plataforma != a.Plataforma || pedido->CodPedido != a.CodPedido) {
        FCtx.Estado.AceitesAGravar.Remover(a.Plataforma, a.CodPedido);
        if (!pedido) FCtx.Estado.Palavras.ConcluirPedido(*conn, a.CodMov);
        continue;
      }
      if (GravarAceiteConfirmado(FCtx, *conn, a.CodMov, *pedido) == TResultadoAceite::Aceito)
        GravarLogSeguro(a.CodPedido, "Aceitar Pedido | Status 'A' gravado depois da falha do banco", "0",
                        a.Plataforma);
    } catch (const std::exception&) {
      // The database is still away: the next call tries again.
    }
  }
  return static_cast<int>(FCtx.Estado.AceitesAGravar.Lista().size());
}

bool NaJanelaAceite(const QDateTime& dataHoraPedido, const QDateTime& armazenado, const QDateTime& agora,
                    int janelaSeg) {
  if (janelaSeg <= 0) return false;
  const QDateTime agoraUtc = agora.toUTC();
  // The stored time is the restaurant's (FUSO whole hours from UTC): read as
  // that moment, whatever zone this PC runs in.
  QDateTime criado;
  if (dataHoraPedido.isValid())
    criado = QDateTime(dataHoraPedido.date(), dataHoraPedido.time(), Qt::UTC)
                 .addSecs(-static_cast<qint64>(HorasFuso()) * 3600);
  constexpr qint64 kUmDiaSeg = 24 * 3600;
  if (!criado.isValid() || criado > agoraUtc || criado.secsTo(agoraUtc) > kUmDiaSeg)
    criado = armazenado.isValid() ? armazenado.toUTC() : QDateTime();
  if (!criado.isValid()) return true;
  return criado.secsTo(agoraUtc) < janelaSeg;
}

TEstadoAceiteAuto EstadoAceiteAuto() {
  const bool ativo = SetupIni::AceiteAutomatico();
  return {ativo, ativo ? CaptionAtivado : CaptionDesativado, ativo ? "#008000" : "#FF0000"};
}

TEstadoAceiteAuto AlternarAceiteAuto(const QString& captionAtual) {
  if (captionAtual == CaptionAtivado) {
    SetupIni::DefinirAceiteAutomatico(false);
    return {false, CaptionDesativado, "#FF0000"};
  }
  if (captionAtual == CaptionDesativado) {
    SetupIni::DefinirAceiteAutomatico(true);
    return {true, CaptionAtivado, "#008000"};
  }
  return {SetupIni::AceiteAutomatico(), captionAtual, QString()};
}

void AceitarPedidoSelecionado(TAceitePedido& aceite, int codSelecionado) {
  if (codSelecionado == 0) return;
  aceite.AceitarPedido(codSelecionado, false);
}
