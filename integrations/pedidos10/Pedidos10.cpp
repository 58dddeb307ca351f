/*
 * Talks to Pedidos10 over HTTP and stores its orders. TokenP10 posts the installation's
 * credentials to "auth" and keeps the returned access token in the shared TEstadoPedidos10.
 * GetOrdersP10 sends that token to "orders" and logs the reply. It does nothing until a token is
 * stored. ImportarPedidoP10 passes one order's JSON to the shared EntrarPedidoSemJanela flow, with
 * TEntradaP10 supplying the id, the header row, the item rows and the print-server step after the
 * rows are written. Replies that are logged have their token members masked first.
 */
#include "integrations/pedidos10/Pedidos10.h"
#include "core/orders/VerificacaoPedido.h"

#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/HttpClient.h"
#include "core/orders/ImportHelpers.h"
#include "core/orders/EstadoPedido.h"
#include "core/infra/Installation.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "core/app/WindowServices.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/LeituraPedido.h"
#include "integrations/EntradaPedido.h"
#include "integrations/Plataformas.h"

#include <QJsonArray>
#include <cmath>
#include <QJsonDocument>

using namespace LeituraPedido;

namespace Pedidos10 {

namespace {

const QString kP10 = TPlataforma::Pedidos10;

// The resource is appended to the configured base after ComBarra. A missing URLBASE throws here,
// inside the callers' try blocks, so TokenP10 and GetOrdersP10 log it and return false instead of
// sending anything.
QString Url(const QString& recurso) {
  const QString base = ComBarra(Instalacao::Valor("PEDIDOS10", "URLBASE"));
  if (base.isEmpty()) throw TError("endereço do Pedidos10 não configurado (Instalacao.ini [PEDIDOS10] URLBASE)");
  return base + recurso;
}

// Every member whose name holds "token" masked, at any depth.
QJsonValue MascararTokens(const QJsonValue& v) {
  // Only string values under a key containing "token" (in any case) are masked. An object or array
  // under such a key is walked into instead, so nested members keep being checked.
  if (v.isObject()) {
    QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
      if (it.key().contains("token", Qt::CaseInsensitive) && it.value().isString())
        it.value() = MascararSegredo(it.value().toString());
      else
        it.value() = MascararTokens(it.value());
    }
    return o;
  }
  if (v.isArray()) {
    QJsonArray a = v.toArray();
    for (int i = 0; i < a.size(); ++i) a[i] = MascararTokens(a[i]);
    return a;
  }
  return v;
}

// The reply as it may be logged: indented, tokens masked.
QString RespostaParaLog(const QByteArray& corpo) {
  QJsonParseError erro;
  const QJsonDocument doc = QJsonDocument::fromJson(corpo, &erro);
  // A body that is not valid JSON is logged as plain text, with nothing masked.
  if (erro.error != QJsonParseError::NoError) return FormatarJSON(QString::fromUtf8(corpo));
  const QJsonValue m = MascararTokens(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
  const QJsonDocument saida = m.isObject() ? QJsonDocument(m.toObject()) : QJsonDocument(m.toArray());
  return FormatarJSON(QString::fromUtf8(saida.toJson(QJsonDocument::Compact)));
}

// The transport error text wins. Without one the message is built from the status code, so a reply
// that never arrived reads "HTTP 0".
QString Erro(const THttpResponse& r) { return r.Error.isEmpty() ? QString("HTTP %1").arg(r.StatusCode) : r.Error; }

// Date and time as written in the ISO text (no shift); invalid when unreadable.
QDateTime ComoEscrita(const QString& texto) {
  const QDateTime d = LerDataIso(texto);
  // Rebuilding from date() and time() keeps the written clock reading and drops any zone carried
  // by d.
  return d.isValid() ? QDateTime(d.date(), d.time()) : QDateTime();
}

QVariant NumeroOuNulo(const QJsonObject& o, const QString& caminho) {
  const QJsonValue v = Membro(o, caminho);
  // A missing or JSON-null member gives a null QVariant, so the column is left empty rather than
  // set to 0.
  return v.isUndefined() || v.isNull() ? QVariant() : QVariant(Num(v));
}

// A number is accepted only when it is whole and within range. For example, 3.0 gives n = 3 and
// true, while 12.5 gives false because the cast back to double no longer matches. Other values go
// through their text, trimmed, so " 42 " gives 42.
bool Inteiro(const QJsonValue& v, qlonglong& n) {
  if (v.isDouble()) {
    const double d = v.toDouble();
    // Outside the 64-bit range the conversion would be undefined.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return false;
    n = static_cast<qlonglong>(d);
    return static_cast<double>(n) == d;
  }
  bool ok = false;
  n = TextoJson(v).trimmed().toLongLong(&ok);
  return ok;
}

}  // namespace

// Failures split two ways. A transport failure or a missing URLBASE sets ErroToken and returns
// false without touching the panel. A reply that comes back without data.access_token marks the
// platform disconnected and logs the masked body. On success the token is stored, ErroToken is
// cleared, the masked token is shown and the platform is marked connected.
bool TokenP10(TEstadoPedidos10& estado, IPerguntas& perguntas, IPainelStatus& painel, IHttpClient& http) {
  THttpResponse resp;
  try {
    THttpRequest r;
    r.Method = "POST";
    r.Url = Url("auth");
    r.ContentType = "application/json";
    r.Accept = "application/json";
    // Each setting is written as a JSON literal by LiteralJson, so quotes in a setting keep the
    // body valid.
    r.Body = ("{\"integration_token\": " + LiteralJson(Instalacao::Valor("PEDIDOS10", "CLIENTSECRET")) +
              ",\"username\": " + LiteralJson(Instalacao::Valor("PEDIDOS10", "USUARIO", "timsozglvy85")) +
              ",\"password\": " + LiteralJson(Instalacao::Valor("PEDIDOS10", "SENHA")) + "}")
                 .toUtf8();
    resp = http.Send(r);
    // A status of 0 means no HTTP reply came back, and it is handled like a transport error.
    if (!resp.Error.isEmpty() || resp.StatusCode == 0) throw TError(Erro(resp));
  } catch (const std::exception& e) {
    const QString msg = QString::fromUtf8(e.what());
    estado.ErroToken.Definir(msg);
    GravarLogSeguro("", "Request de Token | erro: " + msg, "", kP10);
    return false;
  }
  const QString status = QString::number(resp.StatusCode);
  // The body is read only on status 200. Any other status leaves the token empty.
  const QString token =
      resp.StatusCode == 200 ? TextoJson(Membro(QJsonDocument::fromJson(resp.Body).object(), "data.access_token")) : QString();
  if (token.isEmpty()) {
    painel.StatusConexaoPlataforma(kP10, false);
    GravarLogSeguro("", "Request de Token | erro \r" + RespostaParaLog(resp.Body), status, kP10);
    return false;
  }
  estado.Token.Definir(token);
  estado.ErroToken.Limpar();
  perguntas.Mensagem(TTipoMensagem::Info, "Token Pedidos10: " + MascararSegredo(token));
  painel.StatusConexaoPlataforma(kP10, true);
  GravarLogSeguro("", "Request de Token | \r" + RespostaParaLog(resp.Body), status, kP10);
  return true;
}

// Returns false at once when no token is stored, so TokenP10 must have succeeded first. Any reply
// that carries a status, even an error status, is logged and gives true. The orders in the reply
// are not imported here.
bool GetOrdersP10(const TEstadoPedidos10& estado, IHttpClient& http) {
  const QString token = estado.Token.Texto();
  if (token.isEmpty()) return false;
  try {
    THttpRequest r;
    r.Method = "GET";
    r.Url = Url("orders");
    r.ContentType = "application/json";
    r.Accept = "application/json";
    // The stored token is sent as the whole Authorization value, with nothing added in front of
    // it.
    r.Header("Authorization", token);
    const THttpResponse resp = http.Send(r);
    if (!resp.Error.isEmpty() || resp.StatusCode == 0) throw TError(Erro(resp));
    GravarLogSeguro("", "Request de Polling | \r" + FormatarJSON(resp.Text()), QString::number(resp.StatusCode),
                    kP10);
    return true;
  } catch (const std::exception& e) {
    GravarLogSeguro("", "Request de Polling | erro: \r" + QString::fromUtf8(e.what()), "", kP10);
    return false;
  }
}

namespace {

// The header row of an order; the id and creation time are read already.
QVariantMap CabecalhoP10(const QJsonObject& o, const QDateTime& criado) {
  // The type, displayId and customer members are read at the top level, while the totals, address
  // and delivery method come from order_detail. Each branch of the order is read separately.
  const QString tipo = TextoJson(o.value("type"));
  QVariantMap h;
  h["CODPEDIDOCURTO"] = TextoOuNuloJson(o, "displayId");
  h["CLIENTE"] = TextoOuNuloJson(o, "customer.name");
  h["NDOC"] = TextoOuNuloJson(o, "customer.documentNumber");
  for (const char* c : {"EMAIL", "DDD", "OBS", "CLIENTENOVO", "REFERENCIA"}) h[c] = QString("");
  h["FONE"] = TextoOuNuloJson(o, "customer.phone.number");
  h["STATUS"] = TStatusPedido::Pendente;
  h["CODCLIIFOOD"] = TextoOuNuloJson(o, "customer.id");
  h["DATAHORAPEDIDO"] = criado;
  QDateTime entrega;
  if (tipo == "DELIVERY") entrega = ComoEscrita(TextoJson(Membro(o, "delivery.estimatedDeliveryDateTime")));
  else if (tipo == "TAKEOUT") entrega = ComoEscrita(TextoJson(Membro(o, "takeout.takeoutDateTime")));
  // Types other than DELIVERY and TAKEOUT, or an unreadable time, store a null of the QDateTime
  // type, so the column keeps its date type.
  h["DATAHORAENTREGA"] = entrega.isValid() ? QVariant(entrega) : QVariant(QMetaType::fromType<QDateTime>());
  h["ENTREGAR"] = tipo == "DELIVERY" ? "S" : "N";
  h["PRODUTOS"] = NumeroOuNulo(o, "order_detail.totals.total_products");
  h["SERVICO"] = 0;  // the order carries no fee member
  h["DESCONTO"] = NumeroOuNulo(o, "order_detail.totals.total_discounts");
  h["VALOR"] = NumeroOuNulo(o, "order_detail.totals.total_order");
  h["VALORPAGO"] = NumeroOuNulo(o, "order_detail.totals.total_to_pay");
  h["TROCO"] = 0;
  const QString end = "order_detail.delivery_information.";
  h["END"] = TextoOuNuloJson(o, end + "street_name");
  h["NUM"] = TextoOuNuloJson(o, end + "street_number");
  h["CIDADE"] = TextoOuNuloJson(o, end + "city");
  h["UF"] = TextoOuNuloJson(o, end + "federal_unit");
  h["BAIRRO"] = TextoOuNuloJson(o, end + "neighborhood");
  h["COMPL"] = TextoOuNuloJson(o, end + "complement");
  h["CEP"] = TextoOuNuloJson(o, end + "postal_code");
  const QString metodo = TextoJson(Membro(o, "order_detail.delivery_method"));
  h["TIPOATENDIMENTO"] = TipoEntregaSigla(metodo);
  h["TIPOPEDIDO"] = TipoEntregaDescricao(metodo);
  h["MESA"] = 0;
  h["COMANDA"] = 0;
  return h;
}

// The item rows, with the products of every item code read in one query.
std::vector<TOrderItem> ItensP10(TDbConnection& conn, const QJsonObject& o) {
  // The first pass only gathers the codes, with a blank sku taken as "0", so the product lookup
  // needs one query. The second pass rejects the whole order if an item's id or sku is not an
  // integer. For example, a sku of " 15 " is trimmed to "15" and stored in CODCARDAPIO as the int
  // 15.
  QStringList codigos;
  for (const QJsonValue& iv : Membro(o, "order_detail.items").toArray()) {
    const QString codigo = TextoJson(iv.toObject().value("sku")).trimmed();
    codigos << (codigo.isEmpty() ? QString("0") : codigo);
  }
  const auto produtos = LeituraPedido::TProdutosPedido::Carregar(conn, codigos);
  std::vector<TOrderItem> itens;
  for (const QJsonValue& iv : Membro(o, "order_detail.items").toArray()) {
    const QJsonObject item = iv.toObject();
    qlonglong idItem = 0;
    if (!Inteiro(item.value("id"), idItem)) throw TError("id de item não é um número: " + TextoJson(item.value("id")));
    QString codigo = TextoJson(item.value("sku")).trimmed();
    if (codigo.isEmpty()) codigo = "0";
    bool ok = false;
    const int codPers = codigo.toInt(&ok);
    if (!ok) throw TError("sku de item não é um número: " + codigo);
    TOrderItem linha;
    linha.Campos = {{"NOME", TextoJson(item.value("name"))},
                    {"VALOR", Num(item.value("unit_price_with_discount"))},
                    {"QUANT", TVerificacaoPedido::LerQuantidade(item.value("quantity"), "quantity")},
                    {"CODCARDAPIO", codPers},
                    {"OBS", TextoOuNuloJson(item, "comments")},
                    {"TIPO", produtos.TipoProduto(codigo)},
                    {"PLATAFORMA", kP10},
                    {"IDITEMPLATAFORMA", QString::number(idItem)}};
    // Mode M or S sets IFOOD to "S" and carries PRODMODO with CALCPRECOPROD. Mode N or T sets
    // IFOOD to "N". Any other mode, such as an unknown code, leaves IFOOD unset.
    const QString modo = produtos.ProdModoInteiro(codigo);
    if (modo == "M" || modo == "S") {
      linha.Campos["IFOOD"] = "S";
      linha.Campos["PRODMODO"] = modo;
      linha.Campos["CALCPRECOPROD"] = "S";
    } else if (modo == "N" || modo == "T") {
      linha.Campos["IFOOD"] = "N";
    }
    itens.push_back(std::move(linha));
  }
  return itens;
}

}  // namespace

namespace {

qlonglong NumeroPedido(const QJsonObject& o) {
  qlonglong numero = 0;
  // The raw id text goes into the message, so an order with a bad id can be found in the log.
  if (!Inteiro(o.value("id"), numero)) throw TError("id do pedido não é um número: " + TextoJson(o.value("id")));
  return numero;
}

QDateTime CriadoEm(const QJsonObject& o) {
  // A missing createdAt gives empty text, which is an invalid date and throws here like any
  // unreadable time.
  const QDateTime criado = ComoEscrita(TextoJson(o.value("createdAt")));
  if (!criado.isValid()) throw TError("createdAt ausente ou inválido: " + TextoJson(o.value("createdAt")));
  return criado;
}

// Pedidos10's part of the road: its own rows, only the print server after
// them, nothing told to a window.
class TEntradaP10 final : public TPassosEntrada {
public:
  TEntradaP10() {
    Plataforma = kP10;
    NomeRecusa = TPedidos10::AcoesDe(kP10).Nome;
    ConexaoAposId = true;
  }
  // The id and the creation time are read before the database is reached.
  QString Id(const QJsonObject& o) const override {
    const QString id = QString::number(NumeroPedido(o));
    // The result is discarded. The call is there so that an order with a bad createdAt throws
    // during Id, before any connection is opened.
    CriadoEm(o);
    return id;
  }
  TPedidoMontado Montar(TDbConnection& conn, const QJsonObject& o) const override {
    // The id and createdAt are parsed again here rather than carried over from Id. Dados.Modo
    // stays at its default.
    TPedidoMontado p;
    p.Id = QString::number(NumeroPedido(o));
    p.Dados.Cabecalho = CabecalhoP10(o, CriadoEm(o));
    p.Dados.Itens = ItensP10(conn, o);
    p.Dados.SemPagamentos = true;  // Pedidos10 orders keep their amounts in the header
    return p;
  }
  void DepoisDeGravar(TDbConnection& c, int codMov, const TPedidoMontado&, TModoEntrada,
                      const QByteArray&) const override {
    // Runs after the rows are stored, for the movement code just written.
    TEstadoPedido::DefinirServidor(c, codMov);
  }
  QString ErroPrefixo(const QString&) const override { return QStringLiteral("Erro (ImportarPedidoP10): "); }
};

}  // namespace

TResultadoImportacaoP10 ImportarPedidoP10(const QString& json, IConnectionFactory& banco) {
  // TModoEntrada::Direta is used for the direct import path.
  const TResultadoEntrada r = EntrarPedidoSemJanela(banco, TEntradaP10(), json.toUtf8(), TModoEntrada::Direta);
  TResultadoImportacaoP10 res;
  res.Ok = r.Ok();
  res.Novo = r.Novo();
  // CodMov is forced to 0 on failure, so callers never get a movement code from an order that was
  // not stored.
  res.CodMov = r.Ok() ? r.CodMov : 0;
  res.Erro = r.Erro;
  return res;
}

}  // namespace Pedidos10
