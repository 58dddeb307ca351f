/*
 * Turns AMO Delivery order JSON into order-store rows, and drives the platform's order list, order
 * fetch, import and status-change requests. A poll calls ListarPedidosAD. It refuses to overlap
 * with a running listing, asks for the store's "new" and "scheduled" orders, and hands the ids not
 * yet known to the shared intake together with TEntradaAD. The intake fetches each order through
 * GetJsonPedidoAD and builds it with MontarPedidoAD. That function pre-fills a header map, then
 * fills it through the client, service, address and totals helpers, and adds the item tree and one
 * payment row. Every request carries the bearer token from FEstadoAD, and its URL is built from
 * the base address and store id kept in FConfigAD.
 */
#include "integrations/amodelivery/AmoDelivery.h"

#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/HttpClient.h"
#include "core/orders/ImportHelpers.h"
#include "core/infra/IniFile.h"
#include "core/infra/Installation.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/Plataformas.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace LeituraPedido;

namespace {

// Platform key written into every log row, item row and payment row built here.
const QString kAD = TPlataforma::AmoDelivery;
// UrlLoja throws this exact text, and AmoDeliveryAcoes compares the caught message with it to
// choose between an order log row and a memo line, so both uses depend on the same string.
const QString kSemEndereco =
    QStringLiteral("endereço do AMO Delivery não configurado (Instalacao.ini [AMODELIVERY] URLBASE)");

// A product code: "ref", or "0" when it is missing or empty.
QString Codigo(const QJsonObject& o) {
  // A missing or empty "ref" becomes "0", so every product still has a code for the type and
  // menu-code lookups.
  const QString c = TextoJson(o.value("ref"));
  return c.isEmpty() ? QStringLiteral("0") : c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building an order

QSet<QString> CodigosPedidoAD(const QJsonObject& pedido) {
  // Collects the codes of every product and of every item inside its variations, so that
  // TTiposProduto::Carregar can load, in one call, all the types that ProdutosAD and VariacoesAD
  // will later ask for. Being a set, repeated codes collapse, and products without a ref all add
  // the single code "0".
  QSet<QString> codigos;
  for (const QJsonValue& pv : pedido.value("products").toArray()) {
    const QJsonObject prod = pv.toObject();
    codigos.insert(Codigo(prod));
    for (const QJsonValue& vv : prod.value("variations").toArray())
      for (const QJsonValue& iv : vv.toObject().value("items").toArray()) codigos.insert(Codigo(iv.toObject()));
  }
  return codigos;
}

namespace {

// Why the order cannot be taken in as it came, or empty.
TErroPedido ErroPedidoAD(const QJsonObject& pedido, const QDateTime& data) {
  // Checks run in this order, and the first failure is returned: the date, then total_order, then
  // products. A null total_order counts as missing, but a total of 0 passes. An empty product list
  // is reported as SemItens rather than as a refusal.
  if (!data.isValid())
    return TErroPedido::Recusa("Data do pedido (created_at) ausente ou inválida: " + TextoJson(pedido.value("created_at")));
  if (!pedido.contains("total_order") || pedido.value("total_order").isNull())
    return TErroPedido::Recusa("Pedido sem total_order no JSON");
  if (pedido.value("products").toArray().isEmpty()) return TErroPedido::SemItens("Pedido sem produtos no JSON");
  return {};
}

// The customer; returns the whole name.
QString ClienteAD(const QJsonObject& pedido, QVariantMap& h) {
  QString cliente;
  // The short order number comes from the order's "order" member.
  h["CODPEDIDOCURTO"] = TextoOuNuloJson(pedido, "order");
  // CLIENTE is written only when user.name exists. Otherwise it keeps the null placeholder set by
  // MontarPedidoAD, and the returned name is empty.
  if (Tem(pedido, "user.name")) {
    cliente = TextoJson(Membro(pedido, "user.name"));
    h["CLIENTE"] = NomeCliente(cliente);
  }
  h["FONE"] = TextoOuNuloJson(pedido, "user.phone");
  h["CODCLIIFOOD"] = TextoOuNuloJson(pedido, "user._id");
  return cliente;
}

// Delivery or pickup, now or scheduled; the service type (empty for another
// delivery type).
QString AtendimentoAD(const QJsonObject& pedido, bool agendado, QVariantMap& h) {
  const QString tipoEntrega = TextoJson(pedido.value("delivery_type"));
  // Any other delivery type returns an empty service type and leaves ENTREGAR, TIPOPEDIDO and
  // TIPOATENDIMENTO at their null placeholders.
  if (tipoEntrega != "delivery" && tipoEntrega != "pickup") return {};
  const bool entrega = tipoEntrega == "delivery";
  h["ENTREGAR"] = entrega ? "S" : "N";
  h["TIPOPEDIDO"] = entrega ? TTipoPedido::Entregar : TTipoPedido::Retirar;
  const QString tipo = agendado ? TTipoAtendimento::Agendado : TTipoAtendimento::Imediato;
  h["TIPOATENDIMENTO"] = tipo;
  // DATAHORAENTREGA is set only for a scheduled order whose scheduled_at parses to a valid time;
  // otherwise it keeps its placeholder.
  if (agendado) {
    const QDateTime entregaEm = DataHoraFuso(TextoJson(pedido.value("scheduled_at")));
    if (entregaEm.isValid()) h["DATAHORAENTREGA"] = entregaEm;
  }
  return tipo;
}

// Copies the delivery address into the header. UF is converted through SiglaEstado only when a
// state is present. CEP is never written here, so it keeps the placeholder from MontarPedidoAD.
void EnderecoAD(const QJsonObject& pedido, QVariantMap& h) {
  h["END"] = TextoOuNuloJson(pedido, "delivery_address.street");
  h["NUM"] = TextoOuNuloJson(pedido, "delivery_address.number");
  h["CIDADE"] = TextoOuNuloJson(pedido, "delivery_address.city");
  if (Tem(pedido, "delivery_address.state"))
    h["UF"] = SiglaEstado(TextoJson(Membro(pedido, "delivery_address.state")));
  h["BAIRRO"] = TextoOuNuloJson(pedido, "delivery_address.neighborhood");
  h["REFERENCIA"] = TextoOuNuloJson(pedido, "delivery_address.ref");
  h["COMPL"] = TextoOuNuloJson(pedido, "delivery_address.complement");
}

// Carries the totals from TotaisAD into PagamentoAD and into the order's Total. Troco holds the
// payback amount the customer pays with, not the change.
struct TTotaisAD {
  double Total = 0, Troco = 0;
};

// Fee, products, discount, value, amount paid and change.
TTotaisAD TotaisAD(const QJsonObject& pedido, QVariantMap& h) {
  TTotaisAD t;
  // Fee, products and discount are written only when their key exists, so an absent key leaves the
  // null placeholder rather than a zero.
  if (pedido.contains("total_delivery_tax")) h["SERVICO"] = FormatarValor(Num(pedido.value("total_delivery_tax")));
  if (pedido.contains("total_products")) h["PRODUTOS"] = FormatarValor(Num(pedido.value("total_products")));
  if (pedido.contains("total_discount")) h["DESCONTO"] = FormatarValor(Num(pedido.value("total_discount")));
  // ErroPedidoAD has already required total_order to be present and non-null. VALOR and VALORPAGO
  // in the header both take this total.
  t.Total = Num(pedido.value("total_order"));
  h["VALOR"] = FormatarValor(t.Total);
  h["VALORPAGO"] = FormatarValor(t.Total);
  // When payback is positive, the header's TROCO is the change. For example, a total of 42.50 paid
  // with 50 gives 7.50. A payback of 0 is written as 0. TROCO is written only when the payback
  // path exists, while t.Troco keeps the raw payback.
  t.Troco = Num(Membro(pedido, "payment_method.payback"));
  if (Tem(pedido, "payment_method.payback")) h["TROCO"] = FormatarValor(t.Troco > 0 ? t.Troco - t.Total : t.Troco);
  return t;
}

// The chosen items of a product's variations, per unit of the product.
std::vector<TOrderItem> VariacoesAD(const QJsonObject& prod, const TTiposProduto& tipos, double qnt) {
  // Each chosen item's quantity is scaled by the parent's quantity, and its value is its price
  // times that quantity. For example, a product with qnt 2 and an item with qnt 1 and price 3.00
  // gives QUANT 2 and VALOR 6.00. Unlike product rows, these child rows carry no IFOOD field.
  std::vector<TOrderItem> filhos;
  for (const QJsonValue& vv : prod.value("variations").toArray()) {
    for (const QJsonValue& iv : vv.toObject().value("items").toArray()) {
      const QJsonObject item = iv.toObject();
      const QString codItem = Codigo(item);
      const double q = TVerificacaoPedido::LerQuantidade(item.value("qnt"), "qnt") * qnt;
      TOrderItem filho;
      filho.Campos = {{"NOME", TextoJson(item.value("name"))},
                      {"VALOR", Num(item.value("price")) * q},
                      {"QUANT", q},
                      {"CODCARDAPIO", CodigoCardapioOuNulo(codItem)},
                      {"TIPO", tipos.Tipo(codItem)},
                      {"PLATAFORMA", kAD}};
      filhos.push_back(std::move(filho));
    }
  }
  return filhos;
}

// Builds one row per product with VALOR equal to price times quantity, so price 10 with qnt 3
// gives 30. The product's variation items are attached as its child rows.
std::vector<TOrderItem> ProdutosAD(const QJsonObject& pedido, const TTiposProduto& tipos) {
  std::vector<TOrderItem> itens;
  for (const QJsonValue& pv : pedido.value("products").toArray()) {
    const QJsonObject prod = pv.toObject();
    const QString codigo = Codigo(prod);
    const double qnt = TVerificacaoPedido::LerQuantidade(prod.value("qnt"), "qnt");
    TOrderItem linha;
    linha.Campos = {{"NOME", TextoJson(prod.value("name"))},
                    {"VALOR", Num(prod.value("price")) * qnt},
                    {"QUANT", qnt},
                    {"CODCARDAPIO", CodigoCardapioOuNulo(codigo)},
                    {"TIPO", tipos.Tipo(codigo)},
                    {"PLATAFORMA", kAD},
                    {"IFOOD", "N"}};
    // OBS is set only when the product has a "note".
    if (prod.contains("note")) linha.Campos["OBS"] = TextoJson(prod.value("note"));
    linha.Filhos = VariacoesAD(prod, tipos, qnt);
    itens.push_back(std::move(linha));
  }
  return itens;
}

// One payment row: pix, a card paid online (by its reply) or the method named.
QVariantMap PagamentoAD(const QJsonObject& pedido, const TTotaisAD& t) {
  // With a payment_response, a "pix" origin gives the name "pix" and the code DEBONLPIX after
  // upper-casing. Otherwise a non-empty response Type gives a code made of the first three letters
  // of that Type, the first three of payment_method.Type, and the brand without spaces. For
  // example, "credit", "online" and "Master Card" give CREONLMASTERCARD. If neither applies, name
  // and code stay empty. Without a payment_response, the method's own name and ref are used.
  QString nome, code;
  const QString origem = TextoJson(pedido.value("sale_origin"));
  if (pedido.contains("payment_response")) {
    const QString tipoResposta = TextoJson(Membro(pedido, "payment_response.Type"));
    if (origem == "pix") {
      nome = QString(origem).remove(' ');
      code = "DEBONL" + nome;
    } else if (!tipoResposta.isEmpty()) {
      nome = TextoJson(Membro(pedido, "payment_method.name"));
      code = tipoResposta.left(3) + TextoJson(Membro(pedido, "payment_method.Type")).left(3) +
             TextoJson(Membro(pedido, "payment_method.brand")).remove(' ');
    }
  } else {
    nome = TextoJson(Membro(pedido, "payment_method.name"));
    code = TextoJson(Membro(pedido, "payment_method.ref"));
  }
  // VALORPAGO is the payback when it is positive, and the total otherwise. TROCO here is the raw
  // payback, unlike the header's TROCO, which holds the change. PREPAGO is "S" only when
  // payment_status is "paid".
  return {{"NOME", nome.toUpper()},
          {"CODE", code.toUpper()},
          {"VALOR", FormatarValor(t.Total)},
          {"VALORPAGO", FormatarValor(t.Troco > 0 ? t.Troco : t.Total)},
          {"PREPAGO", TextoJson(pedido.value("payment_status")) == "paid" ? "S" : "N"},
          {"CODPAGVORSEL", "1"},
          {"TROCO", t.Troco},
          {"PLATAFORMA", kAD}};
}

}  // namespace

// Checks come in this order: a blank _id is a refusal, and any status other than "new" or
// "scheduled" marks the order Ignorado with no error. Validation follows. Rows are built only when
// all three pass, so an ignored or refused result has an empty Dados.
TPedidoAD MontarPedidoAD(const QJsonObject& pedido, const TTiposProduto& tipos) {
  TPedidoAD r;
  r.Id = TextoJson(pedido.value("_id"));
  r.Status = TextoJson(pedido.value("status"));
  if (r.Id.trimmed().isEmpty()) {
    r.Erro = TErroPedido::Recusa("Pedido sem _id no JSON");
    return r;
  }
  if (r.Status != "new" && r.Status != "scheduled") {
    r.Ignorado = true;
    return r;
  }
  const QDateTime data = DataHoraFuso(TextoJson(pedido.value("created_at")));
  r.Erro = ErroPedidoAD(pedido, data);
  if (!r.Erro.Vazio()) return r;

  QVariantMap& h = r.Dados.Cabecalho;
  // Every header key starts as the null text. This way, keys that no helper sets (NDOC, EMAIL,
  // DDD, OBS, CLIENTENOVO, CEP) and keys set only conditionally still exist. It must run before
  // the helpers, which overwrite these values.
  for (const char* c : {"CODPEDIDOCURTO", "CLIENTE", "NDOC", "EMAIL", "DDD", "FONE", "OBS", "CLIENTENOVO",
                        "CODCLIIFOOD", "DATAHORAENTREGA", "ENTREGAR", "PRODUTOS", "SERVICO", "DESCONTO", "VALOR",
                        "VALORPAGO", "TROCO", "END", "NUM", "CIDADE", "UF", "BAIRRO", "REFERENCIA", "COMPL", "CEP",
                        "TIPOATENDIMENTO", "TIPOPEDIDO"})
    h.insert(c, NuloTexto());
  r.Numero = TextoJson(pedido.value("order"));
  r.Cliente = ClienteAD(pedido, h);
  h["STATUS"] = TStatusPedido::Pendente;
  h["DATAHORAPEDIDO"] = data;
  // The "scheduled" status alone decides whether the service is scheduled and whether scheduled_at
  // is read.
  r.TipoAtendimento = AtendimentoAD(pedido, r.Status == "scheduled", h);
  EnderecoAD(pedido, h);
  // The totals must be computed before the payment row, which takes its paid value and payback
  // from them.
  const TTotaisAD totais = TotaisAD(pedido, h);
  r.Total = totais.Total;
  r.Dados.Itens = ProdutosAD(pedido, tipos);
  r.Dados.Pagamentos.push_back(PagamentoAD(pedido, totais));
  return r;
}

// ---------------------------------------------------------------------------

void TConfiguracaoAmoDelivery::ConfigurarAD() {
  // Reads URLBASE for the production or test environment chosen by AmbProducaoAD, which defaults
  // to true.
  UrlBaseAD = Instalacao::ValorAmbiente("AMODELIVERY", "URLBASE", AmbProducaoAD);
}

TAmoDelivery::TAmoDelivery(TAppContext& context) : FContext(context) {
  // The address is loaded once, at construction, under the settings lock.
  FConfigAD.Alterar([](TConfiguracaoAmoDelivery& c) { c.ConfigurarAD(); });
}

bool TAmoDelivery::Suporta(const QString& plataforma) const {
  return plataforma.compare(kAD, Qt::CaseInsensitive) == 0;
}

void TAmoDelivery::CarregarConfiguracao(const QString&, const TConfiguracaoLida& lida) {
  // Without the tables or a configplataformas row, the token and the store id keep their previous
  // values.
  if (!lida.Tabelas || !lida.TemConfigplataformas) return;
  FEstadoAD.Token.Definir(lida.Configplataformas.value("TOKENAD").toString());
  const QString loja = lida.Configplataformas.value("IDLOJAAD").toString();
  FConfigAD.Alterar([&](TConfiguracaoAmoDelivery& c) { c.IdLojaAD = loja; });
}

bool TAmoDelivery::Conectado(const QString&) const { return ConectadoAD(); }

// An empty base makes UrlLoja throw kSemEndereco. Otherwise the URL is the base, then
// "establishments", then the store id, then the given segments.
QString TAmoDelivery::UrlBase() const { return ComBarra(FConfigAD.Ler().UrlBaseAD); }

QString TAmoDelivery::UrlLoja(const QStringList& segmentos) const {
  const QString base = UrlBase();
  // The callers catch this exception. ListarPedidosAD reports it with status 0, and
  // AmoDeliveryAcoes recognises it by its text.
  if (base.isEmpty()) throw TError(kSemEndereco);
  return MontarUrl(base, QStringList{"establishments", FConfigAD.Ler().IdLojaAD} + segmentos);
}

void TAmoDelivery::Memo(TCanalMemo memo, const QString& linha) { FContext.Log.Linha(memo, linha); }

// ---------------------------------------------------------------------------
// Order list and fetch

void TAmoDelivery::Polling(const QString&) { ListarPedidosAD(); }

bool TAmoDelivery::ListarPedidosAD() {
  // A call made while another listing holds FListando returns false at once, without a request.
  TInFlightGuard vez(FListando);
  if (!vez.Owned()) return false;

  try {
    THttpRequest r;
    r.Method = "GET";
    // The list is asked for both statuses, and ListaPedidosADFinish filters the docs again by
    // status.
    r.Url = UrlLoja({"orders"}) + "?fields=status&status=new&status=scheduled&fields=payment_method";
    r.ContentType = "application/x-www-form-urlencoded";
    r.Header("Authorization", "Bearer " + FEstadoAD.Token.Texto());
    const THttpResponse resp = FContext.Http.Send(r);
    // Any reply other than 200, including 2xx codes, counts as a failure and marks the platform
    // disconnected.
    if (resp.StatusCode != 200) {
      ListaPedidosADErro(resp.StatusCode, resp.DescricaoErro());
      return false;
    }
    ListaPedidosADFinish(resp.Body);
    return true;
  } catch (const std::exception& e) {
    ListaPedidosADErro(0, QString::fromUtf8(e.what()));
    return false;
  }
}

void TAmoDelivery::ListaPedidosADErro(int statusCode, const QString& erro) {
  // Clearing Conectado is what ConectadoAD and the connection picture read.
  FEstadoAD.Conectado = false;
  GravarLogSeguro("", "Obter lista de pedidos | Erro" + (erro.isEmpty() ? QString() : ": " + erro),
                  QString::number(statusCode), kAD);
}

namespace {

// AMO Delivery's part of the road: the road's own steps with its rows and
// memos; an order no longer new is only logged.
class TEntradaAD final : public TPassosEntrada {
public:
  // Fixed settings of AMO Delivery's intake: its routine name, memos and announcement title.
  TEntradaAD() {
    Plataforma = kAD;
    Rotina = "GetPedidoAD";
    MemoJson = MemoJsonAD;
    MemoLog = MemoLogAD;
    Nome = "(Amo Delivery)";
    Anuncio.Titulo = "Amo Delivery";
    // The list goes to (or stays on) deliveries, also for a scheduled order.
    Anuncio.ListaSeNaoImediato = true;
  }
  QString Id(const QJsonObject& pedido) const override { return TextoJson(pedido.value("_id")); }
  TPedidoMontado Montar(TDbConnection& conn, const QJsonObject& pedido) const override {
    // Product types for every code in the order are loaded in one call before the order is built.
    // Error and Ignorado pass through, so the shared intake decides what to do with them.
    TPedidoAD ad = MontarPedidoAD(pedido, TTiposProduto::Carregar(conn, CodigosPedidoAD(pedido)));
    return TPedidoMontado{std::move(ad.Dados), ad.Id, ad.Status, ad.Erro, ad.Ignorado, {}};
  }
  void Ignorar(TDbConnection&, const TPedidoMontado& pedido, TModoEntrada) const override {
    // Cancelled (or otherwise gone) before it was taken in: nothing to store.
    GravarLogSeguro(pedido.Id, "Importar pedido | Pedido " + pedido.Id + " com status " + pedido.Status +
                                   " não importado", "200", kAD);
  }
};

}  // namespace

void TAmoDelivery::ListaPedidosADFinish(const QByteArray& lista) {
  // Connected is set before parsing. A body that is not JSON, or has no "docs" array, yields no
  // ids, so nothing more happens.
  FEstadoAD.Conectado = true;
  GravarLogSeguro("", "Obter lista de pedidos | Sucesso", "200", kAD);
  const QJsonValue docs = QJsonDocument::fromJson(lista).object().value("docs");
  QStringList ids;
  for (const QJsonValue& v : docs.toArray()) {
    const QJsonObject o = v.toObject();
    const QString id = TextoJson(o.value("_id"));
    const QString status = TextoJson(o.value("status"));
    // Keeps only new or scheduled orders with a non-blank id, and keeps the first occurrence of
    // each id in list order.
    if ((status == "new" || status == "scheduled") && !id.trimmed().isEmpty() && !ids.contains(id)) ids << id;
  }
  if (ids.isEmpty()) return;

  // A database failure is logged and skips the whole batch. The next poll lists them again.
  QSet<QString> conhecidos;
  try {
    auto conn = FContext.Banco.Conexao();
    conhecidos = PedidosConhecidos(*conn, ids, kAD);
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("Obter lista de pedidos | Erro no banco de dados: ") + e.what(), "", kAD);
    return;
  }

  // The shared intake downloads each id through GetJsonPedidoAD. FEsperaDownload keeps the
  // back-off of failed downloads from one poll to the next.
  EntrarPedidosListados(FContext, TEntradaAD(), ids, conhecidos,
                        [this](const QString& i, QByteArray* json) { return GetJsonPedidoAD(i, json); }, FEsperaDownload);
}

// PedidoBuscado judges the reply against this order's _id. Only a reply it accepts is logged to
// the memo and copied to json, which may be null when only the check is wanted.
bool TAmoDelivery::GetJsonPedidoAD(const QString& CodPedido, QByteArray* json) {
  try {
    THttpRequest r;
    r.Method = "GET";
    r.Url = UrlLoja({"orders", CodPedido});
    r.ContentType = "application/x-www-form-urlencoded";
    r.Header("Authorization", "Bearer " + FEstadoAD.Token.Texto());
    const THttpResponse resp = FContext.Http.Send(r);
    if (!PedidoBuscado(resp, CodPedido, {.CaminhoId = "_id", .Erro = "Obter o pedido | erro", .Plataforma = kAD}))
      return false;
    Memo(MemoLogAD, "---------- JSON -------------");
    Memo(MemoLogAD, resp.Text());
    if (json) *json = resp.Body;
    return true;
  } catch (const std::exception& e) {
    GravarLogSeguro(CodPedido, QString("Obter o pedido | erro: ") + e.what(), "0", kAD);
    return false;
  }
}

// ---------------------------------------------------------------------------
// The import


TResultadoEntrada TAmoDelivery::GetPedidoAD(const QString& JSON, const QString& jsonCarregado) {
  // TEntradaAD is stateless, so a fresh one per call is enough.
  return EntrarPedidoDoTexto(FContext, TEntradaAD(), JSON, jsonCarregado);
}

// ---------------------------------------------------------------------------
// Actions

bool TAmoDelivery::ImportarJson(const QString&, const QString& marcador, const QString& json, const QString&) {
  // Any marker other than "TESTE" returns false without importing anything.
  return marcador == "TESTE" && GetPedidoAD("TESTE", json).Ok();
}

TAcoesPlataforma TAmoDelivery::Acoes(const QString& plataforma) const { return AcoesDe(plataforma); }

TAcoesPlataforma TAmoDelivery::AcoesDe(const QString&) {
  TAcoesPlataforma a;
  // The main window's connection pictures: after Meu Pedido's.
  a.LugarImagemConexao = 9;
  a.TextoConectado = QString::fromUtf8("AMO Delivery conectado");
  a.TextoDesconectado = QString::fromUtf8("AMO Delivery desconectado");
  a.Nome = "AMO Delivery";
  a.SecaoSetup = "AMODELIVERY";
  // The connection picture is updated after a token change and after each poll.
  a.ConexaoAposToken = a.ConexaoAposPolling = true;
  a.Confirmacao = "CONFIRMED";
  // Transit, ready and finished all send the same word, SENT.
  a.Transito = a.Pronto = a.Finalizado = {"SENT"};
  a.Cancelamento = CancelamentoDe();
  a.TemIcone = true;
  a.TesteJson = {.Item = "AMO DELIVERY", .Ordem = 70, .Marcador = "TESTE", .MarcadorLinha = {}};  // no stored row
  a.Logs.Titulo = "Amo Delivery";
  a.Logs.Ordem = 80;
  a.Logs.Pecas = {TPecaLogs::DeMemo(MemoJsonAD), TPecaLogs::DeMemo(MemoLogAD)};
  // Its action row sends its own words (a cancellation needs its reason:
  // it goes through the cancellation window).
  a.Logs.Palavras = {{"CONFIRMED", "CONFIRMED"}, {"SENT", "SENT"}, {"COMPLETED", "COMPLETED"}};
  using T = TTipoCampoConfig;
  using G = TGuardaCampoConfig;
  // The token and store id fields are stored in configplataformas under TOKENAD and IDLOJAAD,
  // which CarregarConfiguracao reads back.
  a.Configuracao = {"Amo Delivery", "tbAD", 7, {
      {.Nome = "MemoTokenAD", .Rotulo = "Token de Acesso", .Tipo = T::Memo, .Guarda = G::Configplataformas,
       .Chave = "TOKENAD"},
      {.Nome = "edIdLojaAD", .Rotulo = "ID Loja", .Guarda = G::Configplataformas, .Chave = "IDLOJAAD"},
      TCampoConfig::Habilitar("AMODELIVERY", "AD")}};
  // The extra button runs a listing (ListarPedidos) for this platform.
  a.Logs.Acoes = {.Escolhas = "cbAcoesAD",
                  .Pedido = "edCodPedidoAD",
                  .Confirmar = TControleLogs::ConfirmarStatus("Button11"),
                  .Extras = {{.Nome = "Button12", .Texto = "Confirmar Status", .Dica = "Lista os pedidos da AMO Delivery.",
                              .Funcao = TFuncaoControleLogs::ListarPedidos}}};
  return a;
}

TResultadoAcao TAmoDelivery::Acao(const QString&, const QString& acao, const QString& codPedido) {
  return AmoDeliveryAcoes(acao, codPedido);
}

TResultadoAcao TAmoDelivery::Cancelar(const QString&, const QString& codPedido, const QString& motivo,
                                      const QString& codigo, const QString&) {
  // The cancellation code becomes the cancellation type and the reason text becomes the reason,
  // because AmoDeliveryAcoes takes them in that order.
  return AmoDeliveryAcoes("CANCELED", codPedido, codigo, motivo);
}

TResultadoAcao TAmoDelivery::AmoDeliveryAcoes(const QString& Acao, const QString& CodPedido,
                                              const QString& TipoCancelamento, const QString& Razao) {
  // The members in the order AMO Delivery documents them; values escaped.
  QString corpo;
  // CONFIRMED and COMPLETED send only their lowercase status. SENT also sends
  // estimated_delivery_time "20". CANCELED adds the type, the reason and a fixed card-code field.
  // Any other word returns a failure with status 0, before any request is made.
  if (Acao == "CONFIRMED" || Acao == "COMPLETED")
    corpo = "{\"status\": " + LiteralJson(Acao.toLower()) + "}";
  else if (Acao == "SENT")
    corpo = "{\"status\": " + LiteralJson("sent") + ",\"estimated_delivery_time\": " + LiteralJson("20") + "}";
  else if (Acao == "CANCELED")
    corpo = "{\"status\": " + LiteralJson("canceled") + ",\"cancellation_type\":" + LiteralJson(TipoCancelamento) +
            ",\"cancellation_reason\":" + LiteralJson(Razao) + ",\"payment_card_security_code\":" + LiteralJson("0000") + "}";
  else
    return {false, 0, "Ação desconhecida para o AMO Delivery: " + Acao};

  TResultadoAcao res;
  try {
    THttpRequest r;
    r.Method = "PUT";
    // A PUT to establishments/<store>/orders/<id>/status with a JSON body.
    r.Url = UrlLoja({"orders", CodPedido, "status"});
    r.ContentType = "application/json";
    r.Header("Authorization", "Bearer " + FEstadoAD.Token.Texto());
    r.Body = corpo.toUtf8();
    const THttpResponse resp = FContext.Http.Send(r);
    // A 2xx with no body or a JSON one; 409: AMO Delivery has the order in
    // that state already, which is done too.
    res = JulgarResposta(resp, {{200, 201, 202, 204}, {409}});
    // When no reply arrived, a disconnected line goes to the logs memo. The result from
    // JulgarResposta is kept.
    if (resp.SemResposta())
      Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (Amo Delivery) - Desconectado " + resp.DescricaoErro() + ")");
  } catch (const std::exception& e) {
    res = {false, 0, QString::fromUtf8(e.what())};
    // A missing address becomes an order log row. Any other exception becomes a disconnected line
    // in the logs memo.
    if (res.Mensagem == kSemEndereco) GravarLogSeguro(CodPedido, "Ação " + Acao + " | Erro: " + kSemEndereco, "", kAD);
    else Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (Amo Delivery) - Desconectado " + res.Mensagem + ")");
  }
  return res;
}
