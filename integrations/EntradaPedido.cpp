/*
 * Carries a marketplace order from its JSON to a stored, announced row, with the marketplace's own
 * steps supplied by TPassosEntrada. Entrar reads the text or takes the object, finds the order id,
 * opens a connection when none was given, builds the rows (Montar), checks them (Exigir) and
 * writes them in one transaction with the after-write steps. It then runs AposCommit and Concluir,
 * which announces a new order. Each kind of failure becomes a TResultadoEntrada outcome, so no
 * exception leaves the entry functions. For listings, TomarPedidosNovos keeps only unknown ids in
 * back-off order, and BaixarEEntrar downloads each one before entering it.
 */
#include "integrations/EntradaPedido.h"
#include "core/orders/EstadoPedido.h"

#include "core/infra/Clock.h"
#include "core/infra/SetupIni.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/EsperaFalhas.h"
#include "core/infra/HttpClient.h"
#include "core/orders/ImportHelpers.h"
#include "core/orders/OrderStore.h"
#include "core/infra/IniFile.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "core/app/AppContext.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/LeituraPedido.h"

#include <QJsonDocument>
#include <QSqlQuery>

// Names come from conn when given, else from ctx.Banco; orders the store cannot identify are left
// out. Singular or plural follows the number of codes, not of names found.
void BalaoPedidoNovo(TAppContext& ctx, const QString& titulo, const std::vector<int>& cods, TDbConnection* conn) {
  // The balloon names the orders it announces (those the store can tell).
  QStringList pedidos;
  for (int cod : cods)
    if (const QString nome = conn ? IdentificacaoPedidoArmazenado(*conn, cod) : IdentificacaoPedidoArmazenado(ctx.Banco, cod);
        !nome.isEmpty())
      pedidos << nome;
  const QString texto = cods.size() > 1 ? QStringLiteral("Você tem novos pedidos") : QStringLiteral("Você tem um novo pedido");
  ctx.Notificador.ShowAlertaTray(titulo, pedidos.isEmpty() ? texto : texto + "\n" + pedidos.join("\n"));
}

void AlertaPedidoNovo(TAppContext& ctx, int codMov, const TAnuncio& anuncio, TDbConnection* conn) {
  if (anuncio.Cartao) {
    // A non-immediate order with ListaSeNaoImediato filters the list to immediate orders instead
    // of showing its card, and may light the scheduling alert.
    if (anuncio.ListaSeNaoImediato && anuncio.TipoAtendimento != TTipoAtendimento::Imediato) {
      ctx.Notificador.FiltrarPedidos(TTipoAtendimento::Imediato);
      if (anuncio.AvisoAgendamento) ctx.Painel.AlertaAgendamentos(true);
    } else {
      ctx.Notificador.MostrarPedidoNovo(codMov, anuncio.TipoAtendimento);
    }
  }
  // Steps run card, accept, sound, balloon, so an automatic accept is requested before the order
  // is heard or named.
  if (anuncio.Aceitar) AceitarNovosAutomaticamente(ctx, {codMov});
  if (anuncio.Som) ctx.Notificador.PlaySom();
  if (anuncio.Balao) BalaoPedidoNovo(ctx, anuncio.Titulo, {codMov}, conn);
}

void AvisarPedidoNaoGravado(TAppContext& ctx, const QString& plataforma, const QString& id,
                            const TDatabaseError& e) {
  // No tray alert when the server is unreachable or for these two error codes.
  if (ErroSemServidor(e) || e.Code() == "1205" || e.Code() == "1213") return;
  try {
    // At most once per hour per platform and order; the key's prefix keeps it apart from other
    // hourly keys.
    if (!PrimeiraVezNaHora("QT\npedido nao gravado\n" + plataforma + '\n' + id)) return;
    const QString nome = ctx.Plataformas.Acoes(plataforma).Nome;
    ctx.Notificador.ShowAlertaTray(
        QStringLiteral("ALERTA"),
        "O pedido " + id + " (" + (nome.isEmpty() ? plataforma : nome) +
            ") não foi gravado no banco de dados: " + e.Message() +
            ". O Trevalin tenta gravá-lo de novo na próxima consulta; confira o pedido no portal da plataforma.");
  } catch (const std::exception&) {
  }
}

void AceitarNovosAutomaticamente(TAppContext& ctx, const std::vector<int>& cods, TDbConnection* conn) {
  // Nothing happens when automatic accept is off in the setup.
  if (cods.empty() || !SetupIni::AceiteAutomatico()) return;
  for (int cod : cods) {
    if (conn) {
      try {
        QSqlQuery q = conn->Exec("SELECT STATUS FROM ifoodmovimento WHERE COD=:c", {{":c", cod}});
        // With a connection, a missing or cancelled order is skipped; without one, every code is
        // passed on to AceitarPedido.
        if (!q.next() || TOrderStore::StatusCancelado(q.value(0).toString())) continue;
      } catch (const std::exception&) {
        // The accept reads the order again itself.
      }
    }
    ctx.Trabalho.AceitarPedido(cod, true);
  }
}

std::vector<TResultadoEntrada> TomarPedidosNovos(const QStringList& ids, const QSet<QString>& conhecidos,
                                                 const QString& plataforma,
                                                 const std::function<TResultadoEntrada(const QString& id)>& entrar,
                                                 const TEsperaFalhas* espera) {
  // Known ids are skipped and the rest are put in back-off order when espera is given. Results
  // come in that order, one per new id.
  QStringList novos;
  for (const QString& id : ids)
    if (!conhecidos.contains(id)) novos << id;
  if (espera) novos = espera->Ordem(novos);
  std::vector<TResultadoEntrada> resultados;
  for (const QString& id : novos) {
    try {
      // An exception of one order is logged and recorded as a failed result, so the orders after
      // it are still entered.
      resultados.push_back(entrar(id));
    } catch (const std::exception& e) {
      GravarLogSeguro(id, QString("Obter lista de pedidos | Erro no pedido: ") + e.what(), "", plataforma);
      resultados.push_back(TResultadoEntrada::Falha(QString::fromUtf8(e.what())));
    }
  }
  return resultados;
}

bool PedidoBuscado(const THttpResponse& resp, const QString& codPedido, const TBuscaPedido& busca) {
  // A non-200 answer is logged with its status code and the order is not taken.
  if (resp.StatusCode != 200) {
    GravarLogSeguro(codPedido, busca.Erro + ": " + resp.DescricaoErro(), QString::number(resp.StatusCode),
                    busca.Plataforma);
    return false;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(resp.Body);
  QString id = doc.isObject() ? TextoJson(LeituraPedido::Membro(doc.object(), busca.CaminhoId)) : QString();
  if (busca.AparaId) id = id.trimmed();
  // The reply must be an object whose id at CaminhoId equals codPedido, e.g. an array, or "123 "
  // without AparaId against "123", logs and returns false.
  if (!doc.isObject() || id != codPedido) {
    GravarLogSeguro(codPedido, busca.Erro + ": a resposta não traz o pedido " + codPedido, "200", busca.Plataforma);
    return false;
  }
  // Only a matching reply is kept as a JSON file, formatted first when Formatar is set.
  GuardarJsonArquivo(busca.Formatar ? FormatarJSON(resp.Text()) : resp.Text(), codPedido, busca.Plataforma,
                     QStringLiteral("Obter o pedido | Arquivo JSON não gravado: "));
  return true;
}

// Searches lines and all their descendants; one non-empty CALCPRECOPROD anywhere is enough.
bool TemPrecoCalculado(const std::vector<TOrderItem>& itens) {
  for (const TOrderItem& i : itens) {
    const QVariant v = i.Campos.value("CALCPRECOPROD");
    if (!v.isNull() && !v.toString().isEmpty()) return true;
    if (TemPrecoCalculado(i.Filhos)) return true;
  }
  return false;
}

void AtualizarPrecoPais(TDbConnection& conn, int codMov) {
  // Read, summed here and written by primary key: a joined UPDATE would scan
  // the item table and lock the rows of orders being written meanwhile.
  TOrderStore::SomarOpcoesNosPais(conn, codMov);
}

void PassosDepoisDeGravar(TDbConnection& c, int codMov, bool precoCalculado, const QString& json, const QString& id,
                          const QString& plataforma, bool guardarJson) {
  // Runs inside the write with the new codMov: the server is marked first, then parent prices are
  // summed before the composition value is computed, then the JSON is kept.
  TEstadoPedido::DefinirServidor(c, codMov);
  if (precoCalculado) {
    AtualizarPrecoPais(c, codMov);
    CalcularValorComposicao(c, codMov);
  }
  if (guardarJson) GuardarJsonPedido(json, id, plataforma, c);
}

TResultadoEntrada GravarNaEntrada(TDbConnection& conn, const QString& id, const QString& plataforma,
                                  const TOrderData& dados,
                                  const std::function<void(TDbConnection& c, int codMov)>& depois) {
  // The check throws before the writer touches the database, so a refused order writes nothing.
  TVerificacaoPedido::Exigir(dados);
  TOrderWriter writer(conn);
  const TGravacaoResultado g = writer.GravarPedido(id, plataforma, dados, depois);
  TResultadoEntrada res;
  // Arquivado takes precedence over Novo, and Novo over Conhecido.
  res.Valor = g.Arquivado ? TDesfecho::Arquivado : g.Novo ? TDesfecho::Novo : TDesfecho::Conhecido;
  res.CodMov = g.CodMov;
  res.TipoAtendimento = dados.Cabecalho.value("TIPOATENDIMENTO").toString();
  return res;
}

TGravacaoResultado GravarMarcadorNaEntrada(TDbConnection& conn, const QString& id, const QString& plataforma,
                                           const QVariantMap& campos) {
  TOrderWriter writer(conn);
  return writer.InserirSeNovo(id, plataforma, campos);
}

namespace {

// The announcement of a stored order as passos and modo say.
void Anunciar(TAppContext& ctx, TDbConnection& conn, const TPassosEntrada& passos, const TResultadoEntrada& res,
              TModoEntrada modo) {
  const TAnuncio anuncio = passos.AnuncioDe(res, modo);
  // Only a new order is announced; an order already stored during a test import opens its edit
  // view instead.
  if (res.Novo()) AlertaPedidoNovo(ctx, res.CodMov, anuncio, &conn);
  else if (modo == TModoEntrada::Teste) passos.JaGravadoNoTeste(ctx, res);
}

}  // namespace

QJsonObject TPassosEntrada::Ler(TDbConnection*, const QByteArray& texto, TModoEntrada) const {
  const QJsonDocument doc = QJsonDocument::fromJson(texto);
  // A body that is not a JSON object throws TError(JsonInvalido); Pedido then picks the order out
  // of the root, which the base keeps whole.
  if (!doc.isObject()) throw TError(JsonInvalido);
  return Pedido(doc.object());
}

QJsonObject TPassosEntrada::Pedido(const QJsonObject& raiz) const { return raiz; }

void TPassosEntrada::Ignorar(TDbConnection&, const TPedidoMontado&, TModoEntrada) const {}

void TPassosEntrada::AntesDeGravar(TAppContext* ctx, const TPedidoMontado& p, TModoEntrada) const {
  if (!ctx) return;
  // Writes the first line's NOME and then the build's memo lines to MemoJson; without ctx nothing
  // is written.
  ctx->Log.Linha(MemoJson, p.Dados.Itens.front().Campos.value("NOME").toString());
  for (const QString& linha : p.LinhasMemo) ctx->Log.Linha(MemoJson, linha);
}

void TPassosEntrada::DepoisDeGravar(TDbConnection& c, int codMov, const TPedidoMontado& p, TModoEntrada modo,
                                    const QByteArray& texto) const {
  // Rows priced from their complements only where a row asks for it.
  PassosDepoisDeGravar(c, codMov, TemPrecoCalculado(p.Dados.Itens), QString::fromUtf8(texto), p.Id, Plataforma,
                       modo != TModoEntrada::Teste);
}

void TPassosEntrada::AposCommit(TResultadoEntrada&, const TPedidoMontado&, TModoEntrada) const {}

void TPassosEntrada::Concluir(TAppContext* ctx, TDbConnection& conn, const QJsonObject&, const TPedidoMontado&,
                              const TResultadoEntrada& res, TModoEntrada modo) const {
  if (ctx) Anunciar(*ctx, conn, *this, res, modo);
}

TAnuncio TPassosEntrada::AnuncioDe(const TResultadoEntrada& res, TModoEntrada modo) const {
  TAnuncio anuncio = Anuncio;
  anuncio.TipoAtendimento = res.TipoAtendimento;
  // Only a listing keeps automatic accept, sound and balloon; direct and test imports only show
  // the card. The order's own service type replaces the configured one.
  if (modo != TModoEntrada::Listagem) anuncio.Aceitar = anuncio.Som = anuncio.Balao = false;
  return anuncio;
}

void TPassosEntrada::JaGravadoNoTeste(TAppContext& ctx, const TResultadoEntrada& res) const {
  // CodMov 0 means no stored row, so nothing is opened.
  if (res.CodMov) ctx.Notificador.EditarPedidoList(res.CodMov);
}

// E.g. Rotina "X" and id "42" give "Erro (X): Pedido 42: ".
QString TPassosEntrada::ErroPrefixo(const QString& id) const { return "Erro (" + Rotina + "): Pedido " + id + ": "; }

void TPassosEntrada::AposRecusa(const QString&, const TPedidoIncompleto&) const {}

void TPassosEntrada::Falhou(const QString& id, const QString& prefixo, const QString& erro,
                            const QString& codigo) const {
  GravarLogSeguro(id, prefixo + erro, codigo, Plataforma);
}

namespace {

// The rows of the order, checked against idEsperado; throws why not.
TPedidoMontado MontarPedido(const TPassosEntrada& passos, TDbConnection& conn, const QJsonObject& pedido,
                            const QString& idEsperado, QString& id) {
  TPedidoMontado p = passos.Montar(conn, pedido);
  // The built id replaces the caller's id even when the build failed, so the reports name the
  // order the JSON holds.
  if (!p.Id.isEmpty()) id = p.Id;
  // SemItens becomes a refusal (reported and counted as Recusado), while Recusa becomes a plain
  // error logged through Falhou.
  switch (p.Erro.Tipo) {
    case TErroPedido::TTipo::Nenhum:
      break;
    case TErroPedido::TTipo::SemItens:
      throw TPedidoIncompleto(p.Erro.Texto);
    case TErroPedido::TTipo::Recusa:
      throw TError(p.Erro.Texto);
  }
  // The id is compared only when the caller expected one.
  if (!idEsperado.isEmpty() && p.Id != idEsperado) throw TError("o JSON traz outro pedido (" + p.Id + ")");
  return p;
}

// The order written in one transaction with its after-write steps; without
// ctx no memo line is written.
TResultadoEntrada Gravar(TAppContext* ctx, const TPassosEntrada& passos, TDbConnection& conn, TPedidoMontado& p,
                         const QByteArray& texto, TModoEntrada modo) {
  // The memo lines are written before a test import is switched to reimport mode.
  passos.AntesDeGravar(ctx, p, modo);
  if (modo == TModoEntrada::Teste) p.Dados.Modo = TModoGravacao::Reimportar;
  // The callback runs inside the write with the stored codMov; it holds p and texto by reference,
  // which live until GravarNaEntrada returns.
  return GravarNaEntrada(conn, p.Id, passos.Plataforma, p.Dados, [&](TDbConnection& c, int codMov) {
    passos.DepoisDeGravar(c, codMov, p, modo, texto);
    // A test import is the operator's to accept: no automatic road takes it.
    if (modo == TModoEntrada::Teste) TEstadoPedido::SemAceiteAutomatico(c, codMov);
  });
}

// A failure of the order, logged as passos says, and the outcome it gives.
TResultadoEntrada Falha(const TPassosEntrada& passos, const QString& id, const QString& prefixo,
                        const QString& erro, const QString& codigo, TDesfecho desfecho) {
  passos.Falhou(id, prefixo, erro, codigo);
  return TResultadoEntrada::Falha(erro, desfecho);
}

// The road of one order: its text (texto) or its object (objeto), on conexao
// when given (else one from banco). Without ctx no window is told.
TResultadoEntrada Entrar(TAppContext* ctx, IConnectionFactory& banco, const TPassosEntrada& passos,
                         const QByteArray* texto, const QJsonObject* objeto, TModoEntrada modo,
                         const QString& idEsperado, TDbConnection* conexao) {
  TResultadoEntrada res;
  // The id starts as the expected one or IdAntesDeLer, so a failure before the JSON is read still
  // has a name.
  QString id = idEsperado.isEmpty() ? passos.IdAntesDeLer : idEsperado;
  // A lambda, so the prefix uses the id as it stands when the error happens.
  const auto prefixo = [&] { return passos.ErroPrefixo(id); };
  try {
    TDbConnectionPtr propria;
    // Opens at most one connection of its own, kept alive by propria until the try block ends.
    // With ConexaoAposId the order is read first, so Ler may get a null connection.
    const auto abrir = [&] {
      if (conexao) return;
      propria = banco.Conexao();
      conexao = propria.get();
    };
    if (!passos.ConexaoAposId) abrir();
    const QJsonObject pedido = texto ? passos.Ler(conexao, *texto, modo) : *objeto;
    // The order's id before its rows are built: a refusal while building names it.
    if (idEsperado.isEmpty()) id = passos.Id(pedido);
    abrir();
    TPedidoMontado p = MontarPedido(passos, *conexao, pedido, idEsperado, id);
    // An ignored order is handed to Ignorar and reported as Ignorado; nothing is written or
    // announced.
    if (p.Ignorado) {
      passos.Ignorar(*conexao, p, modo);
      res.Valor = TDesfecho::Ignorado;
      return res;
    }
    res = Gravar(ctx, passos, *conexao, p,
                 texto ? *texto : QJsonDocument(*objeto).toJson(QJsonDocument::Compact), modo);
    passos.AposCommit(res, p, modo);
    passos.Concluir(ctx, *conexao, pedido, p, res, modo);
  } catch (const TPedidoIncompleto& e) {
    // Descartado only when the steps allow it and the refusal is Definitivo; every other refusal
    // is Recusado.
    res = TResultadoEntrada::Falha(e.Motivo(), passos.DefinitivoDescartado && e.Definitivo() ? TDesfecho::Descartado
                                                                                             : TDesfecho::Recusado);
    // The name is NomeRecusa, else the platform's declared name, else empty, in which case the
    // report falls back to the platform code.
    const QString nome = !passos.NomeRecusa.isEmpty() ? passos.NomeRecusa
                         : ctx                        ? ctx->Plataformas.Acoes(passos.Plataforma).Nome
                                                      : QString();
    TVerificacaoPedido::RelatarPedidoRecusado(ctx ? &ctx->Perguntas : nullptr, passos.Plataforma, nome, id, e,
                                              prefixo());
    passos.AposRecusa(id, e);
  } catch (const TDatabaseError& e) {
    // The server away or out of connections: the order waits for a later
    // pass, and the outage has one log row.
    if (RegistrarFalha(e))
      res = Falha(passos, id, prefixo(), e.Message(), e.Code(),
                  passos.FalhaBancoErroBanco ? TDesfecho::ErroBanco : TDesfecho::Recusado);
    else
      res = TResultadoEntrada::Falha(e.Message(), passos.FalhaBancoErroBanco ? TDesfecho::ErroBanco : TDesfecho::Recusado);
    // Marks the outcome when the server was unreachable, as opposed to other database errors.
    res.SemServidor = ErroSemServidor(e);
    // The tray alert needs a window context and a known id.
    if (ctx && !id.isEmpty()) AvisarPedidoNaoGravado(*ctx, passos.Plataforma, id, e);
  } catch (const THttpError& e) {
    // Only a marketplace's own fetch (Ler) throws it.
    res = Falha(passos, id, "Erro (" + passos.Rotina + "): ", e.Message(), QString::number(e.Status()),
                TDesfecho::Recusado);
  } catch (const std::exception& e) {
    res = Falha(passos, id, prefixo(), QString::fromUtf8(e.what()), "", TDesfecho::Recusado);
  }
  // Every failed outcome, refusal or error, adds a timed memo line when MemoNaoImportado is set.
  if (!res.Ok() && ctx && passos.MemoNaoImportado)
    ctx->Log.Linha(passos.MemoLog,
                   TClock::TextoMemo() + " - " + passos.Nome + " - Pedido " + id + " não importado: " + res.Erro);
  return res;
}

}  // namespace

TResultadoEntrada EntrarPedido(TAppContext& ctx, const TPassosEntrada& passos, const QByteArray& texto,
                               TModoEntrada modo, const QString& idEsperado, TDbConnection* conexao) {
  // Each entry point fills one of texto or objeto; EntrarPedidoSemJanela passes no context, so no
  // window, memo or announcement is touched.
  return Entrar(&ctx, ctx.Banco, passos, &texto, nullptr, modo, idEsperado, conexao);
}

TResultadoEntrada EntrarPedidoJson(TAppContext& ctx, const TPassosEntrada& passos, const QJsonObject& pedido,
                                   TModoEntrada modo, const QString& id, TDbConnection* conexao) {
  return Entrar(&ctx, ctx.Banco, passos, nullptr, &pedido, modo, id, conexao);
}

TResultadoEntrada EntrarPedidoSemJanela(IConnectionFactory& banco, const TPassosEntrada& passos,
                                        const QByteArray& texto, TModoEntrada modo) {
  return Entrar(nullptr, banco, passos, &texto, nullptr, modo, {}, nullptr);
}

TResultadoEntrada BaixarEEntrar(const QString& id, const std::function<bool(const QString& id, QByteArray* json)>& buscar,
                                const std::function<TResultadoEntrada(const QByteArray& json)>& entrar,
                                TEsperaFalhas& espera, bool esperaAposFalha) {
  QByteArray json;
  // A failed download counts against the id's back-off and nothing is entered.
  if (!buscar(id, &json)) {
    espera.Falhou(id);
    return {};
  }
  // A successful download clears the id's back-off before the order is entered.
  espera.Conseguiu(id);
  const TResultadoEntrada res = entrar(json);
  // Downloaded whole: the failure is not the download's, it waits 30 s.
  if (esperaAposFalha && !res.Ok() && !res.Ignorado()) espera.Falhou(id, false);
  return res;
}

TResultadoEntrada EntrarPedidoDoTexto(TAppContext& ctx, const TPassosEntrada& passos, const QString& JSON,
                                      const QString& jsonCarregado) {
  // The text "TESTE" selects a test import of the JSON loaded earlier; any other text is imported
  // directly.
  if (JSON == "TESTE") return EntrarPedido(ctx, passos, jsonCarregado.toUtf8(), TModoEntrada::Teste);
  return EntrarPedido(ctx, passos, JSON.toUtf8(), TModoEntrada::Direta);
}

void EntrarPedidosListados(TAppContext& ctx, const TPassosEntrada& passos, const QStringList& ids,
                           const QSet<QString>& conhecidos,
                           const std::function<bool(const QString& id, QByteArray* json)>& buscar,
                           TEsperaFalhas& espera) {
  // Listed ids go through TomarPedidosNovos and are each downloaded and entered in listing mode,
  // with the listed id as the one expected.
  TomarPedidosNovos(ids, conhecidos, passos.Plataforma, [&](const QString& id) {
    return BaixarEEntrar(id, buscar, [&](const QByteArray& json) {
      return EntrarPedido(ctx, passos, json, TModoEntrada::Listagem, id);
    }, espera);
  }, &espera);
}
