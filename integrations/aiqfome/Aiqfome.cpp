/*
 * Aiqfome integration: builds an order's header, items and payment from its JSON; keeps an access
 * token with back-off on failures; sends requests, renewing the token once on a 401; and runs the
 * order list, the staged download and the order actions. Polling calls ListarPedidosAF, which
 * stores a placeholder row for each listed id not yet known and switches on the incomplete-order
 * timer while placeholders wait. Each timer tick runs ProcessarPedidoIncompletoAF, which takes one
 * placeholder (ordered by FEspera), downloads it with GetJsonPedidoAF and imports it through
 * TEntradaAF and MontarPedidoAF. The token state (FEstadoAF.Token, FFalhasToken,
 * FProximaTentativa, FRenovar) changes under FTokenLock, while FListando, FProcessando and FDeNovo
 * stop runs from overlapping.
 */
#include "integrations/aiqfome/Aiqfome.h"
#include "core/orders/EstadoPedido.h"
#include "core/orders/VerificacaoPedido.h"

#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/orders/ImportHelpers.h"
#include "core/infra/IniFile.h"
#include "core/infra/Installation.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "core/orders/Valores.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/stages/Etapas.h"
#include "integrations/Plataformas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <algorithm>

using namespace LeituraPedido;

namespace {

const QString kAF = TPlataforma::Aiqfome;
// Thrown by Url whenever the base address is empty, so every request fails before it is built.
const QString kSemEndereco =
    QStringLiteral("endereço do AiqFome não configurado (Instalacao.ini [AIQFOME] URLBASE)");

// A JSON bool is taken as is; otherwise the text, trimmed and lowercased, must be "true" or "1".
bool Verdadeiro(const QJsonValue& v) {
  if (v.isBool()) return v.toBool();
  const QString t = TextoJson(v).trimmed().toLower();
  return t == "true" || t == "1";
}

// "yyyy-mm-ddThh:mm:ss" (anything after the seconds ignored) as written, no
// time-zone shift. Invalid for any other text.
QDateTime DataHoraComoEscrita(const QString& texto) {
  // The text is cut to 19 characters and a blank separator becomes 'T', so milliseconds and zone
  // suffixes are dropped; unlike DataHoraFuso, no FUSO shift is applied.
  QString t = texto.trimmed().left(19);
  if (t.size() == 19 && t[10] == ' ') t[10] = 'T';
  return QDateTime::fromString(t, "yyyy-MM-ddTHH:mm:ss");
}

// A product code: "sku" with its blanks trimmed, or "0" when missing or empty.
QString Sku(const QJsonObject& o) {
  // The "0" default means an item without a sku is stored with CODCARDAPIO 0, and its type is
  // looked up under code "0".
  const QString c = TextoJson(o.value("sku")).trimmed();
  return c.isEmpty() ? QStringLiteral("0") : c;
}

// Both CodigosPedidoAF and PartesAF scan these three arrays, so the loaded types cover every part
// that becomes a row.
const char* const kPartes[] = {"order_mandatory_items", "order_additional_items", "order_item_subitems"};

// Only ASCII digits qualify, and an empty text fails.
bool SoDigitos(const QString& t) {
  return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// ---------------------------------------------------------------------------
// Building an order

QSet<QString> CodigosPedidoAF(const QJsonObject& pedido) {
  // Collects the skus of items and parts for TTiposProduto::Carregar; repeats collapse, and a
  // missing sku adds "0".
  QSet<QString> codigos;
  for (const QJsonValue& iv : pedido.value("items").toArray()) {
    const QJsonObject item = iv.toObject();
    codigos.insert(Sku(item));
    for (const char* lista : kPartes)
      for (const QJsonValue& pv : item.value(lista).toArray()) codigos.insert(Sku(pv.toObject()));
  }
  return codigos;
}

namespace {

// Why the order cannot be taken in as it came, or empty; pickup time read.
TErroPedido ErroPedidoAF(const QJsonObject& pedido, QDateTime& data, QDateTime& retirarEm) {
  // The checks run in this order and the first failure is returned; data is set even when it
  // fails, and retirarEm is set only for a pickup with pickup_at.
  data = DataHoraComoEscrita(TextoJson(pedido.value("created_at")));
  if (!data.isValid())
    return TErroPedido::Recusa("Data do pedido (created_at) ausente ou inválida: " + TextoJson(pedido.value("created_at")));
  if (!Preenchido(pedido, "payment_method.total")) return TErroPedido::Recusa("Pedido sem payment_method.total no JSON");
  if (!Preenchido(pedido, "payment_method.name")) return TErroPedido::Recusa("Pedido sem payment_method.name no JSON");
  // An order without items is reported as a different kind of error from the refusals above.
  if (pedido.value("items").toArray().isEmpty()) return TErroPedido::SemItens("Pedido sem itens no JSON");
  // A pickup without pickup_at is accepted and gets no delivery time.
  if (Verdadeiro(pedido.value("is_pickup")) && Preenchido(pedido, "pickup_at")) {
    retirarEm = DataHoraComoEscrita(TextoJson(pedido.value("pickup_at")));
    if (!retirarEm.isValid())
      return TErroPedido::Recusa("Hora de retirada (pickup_at) inválida: " + TextoJson(pedido.value("pickup_at")));
  }
  return {};
}

// The customer: name, document, phone and e-mail.
void ClienteAF(const QJsonObject& pedido, QVariantMap& h) {
  // NDOC is filled only when user.name exists; otherwise it keeps the NULL that MontarPedidoAF put
  // in first.
  if (Tem(pedido, "user.name")) {
    QString cliente = TextoJson(Membro(pedido, "user.name"));
    if (Preenchido(pedido, "user.surname")) cliente += " " + TextoJson(Membro(pedido, "user.surname"));
    h["CLIENTE"] = NomeCliente(cliente);
    h["NDOC"] = TextoOuNuloJson(pedido, "user.document_receipt");
  }
  if (Tem(pedido, "user.address.phone")) {
    QString ddd, fone;
    // Special characters are removed before the phone is split into area code and number.
    SepararTelefone(RemoverCaracteresEspeciais(TextoJson(Membro(pedido, "user.address.phone"))), ddd, fone);
    h["DDD"] = ddd;
    h["FONE"] = fone;
  }
  // The customer's e-mail is what fills CODCLIIFOOD.
  h["CODCLIIFOOD"] = TextoOuNuloJson(pedido, "user.email");
}

void EnderecoAF(const QJsonObject& pedido, QVariantMap& h) {
  h["END"] = TextoOuNuloJson(pedido, "user.address.street_name");
  h["NUM"] = TextoOuNuloJson(pedido, "user.address.number");
  h["CIDADE"] = TextoOuNuloJson(pedido, "user.address.city_name");
  // Without state_uf, UF keeps its NULL from the prefill.
  if (Tem(pedido, "user.address.state_uf"))
    h["UF"] = SiglaEstado(TextoJson(Membro(pedido, "user.address.state_uf")));
  h["BAIRRO"] = TextoOuNuloJson(pedido, "user.address.neighborhood_name");
  h["REFERENCIA"] = TextoOuNuloJson(pedido, "user.address.reference");
  h["COMPL"] = TextoOuNuloJson(pedido, "user.address.complement");
}

struct TTotaisAF {
  double Total = 0, Troco = 0;
  bool TemTaxaAiq = false;
  double Taxas = 0;  // the store's and Aiqfome's service fees
};

// Fees, products, discount, value, amount paid and change.
TTotaisAF TotaisAF(const QJsonObject& pedido, QVariantMap& h) {
  TTotaisAF t;
  // TemTaxaAiq depends only on the member being present; Num reads an absent fee as 0.
  t.TemTaxaAiq = Tem(pedido, "payment_method.service_fee.aiq");
  const double taxaLoja = Num(Membro(pedido, "payment_method.service_fee.store"));
  const double taxaAiq = Num(Membro(pedido, "payment_method.service_fee.aiq"));
  // With store 1.00 and aiq 2.50, Taxas is 3.50 and TAXAS holds only 2.50; with delivery_tax 5.00,
  // SERVICO becomes 8.50.
  t.Taxas = taxaLoja + taxaAiq;
  if (t.TemTaxaAiq) h["TAXAS"] = taxaAiq;
  if (Tem(pedido, "payment_method.delivery_tax"))
    h["SERVICO"] = taxaLoja + taxaAiq + Num(Membro(pedido, "payment_method.delivery_tax"));
  if (Tem(pedido, "payment_method.subtotal")) h["PRODUTOS"] = Num(Membro(pedido, "payment_method.subtotal"));
  h["DESCONTO"] = Num(Membro(pedido, "payment_method.coupon_value"));
  t.Total = Num(Membro(pedido, "payment_method.total"));
  h["VALOR"] = t.Total;
  h["VALORPAGO"] = t.Total;
  t.Troco = Num(Membro(pedido, "payment_method.change"));
  // A positive change is taken as the cash handed over, so TROCO is change minus total: 50.00 and
  // 42.50 give 7.50. Zero or a negative value is stored as it came, and TROCO is written only when
  // the member is present.
  if (Tem(pedido, "payment_method.change")) h["TROCO"] = t.Troco > 0 ? t.Troco - t.Total : t.Troco;
  return t;
}

// The note: Aiqfome's courier, the platform fee and the customer's text.
QStringList NotaAF(const QJsonObject& pedido, bool retirada, const TTotaisAF& t) {
  QStringList nota;
  // The courier line is added only for deliveries.
  if (!retirada && Verdadeiro(pedido.value("is_aiqentrega_delivery")))
    nota << QStringLiteral("Entrega será realizada pelo entregador do AiqFome");
  // The note shows the sum of the store's and Aiqfome's fees whenever Aiqfome's fee member exists.
  if (t.TemTaxaAiq) nota << "Taxa da plataforma: " + FormatarReais(t.Taxas);
  const QString observacoes = TextoJson(pedido.value("order_observations"));
  if (!observacoes.isEmpty()) nota << observacoes;
  return nota;
}

// An item's chosen parts; each counts once per unit of its item.
std::vector<TOrderItem> PartesAF(const QJsonObject& item, const TTiposProduto& tipos, double quant) {
  // Parts without a "name" are skipped; each part's value is multiplied by the item's quantity, so
  // value 2.00 with quantity 3 gives VALOR 6.00 and QUANT 3.
  std::vector<TOrderItem> partes;
  for (const char* lista : kPartes) {
    for (const QJsonValue& pv : item.value(lista).toArray()) {
      const QJsonObject parte = pv.toObject();
      if (!parte.contains("name")) continue;
      const QString codParte = Sku(parte);
      TOrderItem filho;
      filho.Campos = {{"NOME", TextoJson(parte.value("name"))},
                      {"VALOR", Num(parte.value("value")) * quant},
                      {"QUANT", quant},
                      {"CODCARDAPIO", CodigoCardapioOuNulo(codParte)},
                      {"TIPO", tipos.Tipo(codParte)},
                      {"PLATAFORMA", kAF}};
      partes.push_back(std::move(filho));
    }
  }
  return partes;
}

// The items with their parts; an item without quantity or price stops the
// order (erro says which).
std::vector<TOrderItem> ItensAF(const QJsonObject& pedido, const TTiposProduto& tipos, TErroPedido& erro) {
  std::vector<TOrderItem> itens;
  for (const QJsonValue& iv : pedido.value("items").toArray()) {
    const QJsonObject item = iv.toObject();
    // A numeric 0 counts as filled and passes this check; the first bad item drops every item
    // built so far.
    if (!Preenchido(item, "quantity") || !Preenchido(item, "unit_value")) {
      erro = TErroPedido::Recusa("Item sem quantity ou unit_value: " + TextoJson(item.value("name")));
      return {};
    }
    const QString codigo = Sku(item);
    const double quant = TVerificacaoPedido::LerQuantidade(item.value("quantity"), "quantity");
    TOrderItem linha;
    linha.Campos = {{"NOME", TextoJson(item.value("name"))},
                    {"VALOR", Num(item.value("unit_value")) * quant},
                    {"QUANT", quant},
                    {"CODCARDAPIO", CodigoCardapioOuNulo(codigo)},
                    {"TIPO", tipos.Tipo(codigo)},
                    {"PLATAFORMA", kAF},
                    {"IFOOD", "N"}};
    // OBS is written whenever the key exists, even as an empty text.
    if (item.contains("observations")) linha.Campos["OBS"] = TextoJson(item.value("observations"));
    linha.Filhos = PartesAF(item, tipos, quant);
    itens.push_back(std::move(linha));
  }
  return itens;
}

QVariantMap PagamentoAF(const QJsonObject& pedido, const TTotaisAF& t) {
  // The uppercased method name serves as both NOME and CODE.
  const QString metodo = TextoJson(Membro(pedido, "payment_method.name")).toUpper();
  return {{"NOME", metodo},
          {"CODE", metodo},
          {"VALOR", FormatarValor(t.Total)},
          {"VALORPAGO", t.Troco > 0 ? QVariant(t.Troco) : QVariant(FormatarValor(t.Total))},
          {"PREPAGO", Verdadeiro(Membro(pedido, "payment_method.pre_paid")) ? "S" : "N"},
          {"CODPAGVORSEL", "1"},
          {"TROCO", t.Troco},
          {"PLATAFORMA", kAF}};
}

}  // namespace

TPedidoAF MontarPedidoAF(const QJsonObject& pedido, const TTiposProduto& tipos) {
  TPedidoAF r;
  // The id is trimmed the same way TEntradaAF::Id trims it, so both see the same code.
  r.Id = TextoJson(pedido.value("id")).trimmed();
  if (r.Id.isEmpty()) {
    r.Erro = TErroPedido::Recusa("Pedido sem id no JSON");
    return r;
  }
  // A read or cancelled order is discarded without an error and without checking the rest.
  if (Verdadeiro(pedido.value("is_read")) || Verdadeiro(pedido.value("is_cancelled"))) {
    r.Descartado = true;
    return r;
  }
  QDateTime data, retirarEm;
  r.Erro = ErroPedidoAF(pedido, data, retirarEm);
  if (!r.Erro.Vazio()) return r;
  const bool retirada = Verdadeiro(pedido.value("is_pickup"));

  QVariantMap& h = r.Dados.Cabecalho;
  // Every listed column starts as NULL so the header always has them; the helpers below overwrite
  // what the JSON gives, and EMAIL, CLIENTENOVO and CEP are never filled here.
  for (const char* c : {"CLIENTE", "NDOC", "EMAIL", "DDD", "FONE", "OBS", "CLIENTENOVO", "CODCLIIFOOD",
                        "DATAHORAENTREGA", "PRODUTOS", "SERVICO", "TAXAS", "TROCO", "END", "NUM", "CIDADE", "UF",
                        "BAIRRO", "REFERENCIA", "COMPL", "CEP"})
    h.insert(c, NuloTexto());
  h["CODPEDIDOCURTO"] = r.Id;
  ClienteAF(pedido, h);
  h["STATUS"] = TStatusPedido::Pendente;
  h["DATAHORAPEDIDO"] = data;
  h["ENTREGAR"] = retirada ? "N" : "S";
  h["TIPOPEDIDO"] = retirada ? TTipoPedido::Retirar : TTipoPedido::Entregar;
  h["TIPOATENDIMENTO"] = TTipoAtendimento::Imediato;
  if (retirarEm.isValid()) h["DATAHORAENTREGA"] = retirarEm;
  EnderecoAF(pedido, h);
  const TTotaisAF totais = TotaisAF(pedido, h);
  const QStringList nota = NotaAF(pedido, retirada, totais);
  // Note lines are joined with carriage returns.
  if (!nota.isEmpty()) h["OBS"] = nota.join('\r');

  // On an item error the header stays filled but no items or payment are returned, and r.Erro says
  // why.
  r.Dados.Itens = ItensAF(pedido, tipos, r.Erro);
  if (!r.Erro.Vazio()) return r;
  r.Dados.Pagamentos.push_back(PagamentoAF(pedido, totais));
  return r;
}

// ---------------------------------------------------------------------------

void TConfiguracaoAiqfome::ConfigurarAF() {
  // The address and secret depend on AmbProducaoAF; the client id falls back to a default when it
  // is not configured.
  UrlBaseAF = Instalacao::ValorAmbiente("AIQFOME", "URLBASE", AmbProducaoAF);
  ClientSecretAF = Instalacao::ValorAmbiente("AIQFOME", "CLIENTSECRET", AmbProducaoAF);
  ClientIdAF = Instalacao::Valor("AIQFOME", "CLIENTID", "quorna");
  UserAgentAF = Instalacao::Valor("AIQFOME", "USERAGENT");
}

TAiqfome::TAiqfome(TAppContext& context) : FContext(context) {
  // Addresses and client credentials are read once, at construction.
  FConfigAF.Alterar([](TConfiguracaoAiqfome& c) { c.ConfigurarAF(); });
}

void TAiqfome::CarregarConfiguracao(const QString&, const TConfiguracaoLida& lida) {
  // The stored e-mail and password change only when the tables were read and a configplataformas
  // row exists.
  if (!lida.Tabelas || !lida.TemConfigplataformas) return;
  const QString email = lida.Configplataformas.value("LOGINAF").toString();
  const QString senha = lida.Configplataformas.value("SENHAAF").toString();
  FConfigAF.Alterar([&](TConfiguracaoAiqfome& c) {
    c.EmailAF = email;
    c.SenhaAF = senha;
  });
}

// Matches "AF" in any letter case.
bool TAiqfome::Suporta(const QString& plataforma) const { return plataforma.compare(kAF, Qt::CaseInsensitive) == 0; }

QString TAiqfome::Url(const QString& recurso) const {
  // ComBarra adds the final "/", so Url("orders") gives "<base>/orders".
  const QString base = ComBarra(FConfigAF.Ler().UrlBaseAF);
  if (base.isEmpty()) throw TError(kSemEndereco);
  return base + recurso;
}

void TAiqfome::Memo(TCanalMemo memo, const QString& linha) { FContext.Log.Linha(memo, linha); }

// ---------------------------------------------------------------------------
// Token

void TAiqfome::Token(const QString&) { TokenAF(false); }

void TAiqfome::EsquecerToken(const QString&) {
  // New credentials: asked for at the next token call, without the wait of
  // the old ones' failures.
  QMutexLocker l(&FTokenLock);
  // Clearing FFalhasToken skips TokenAF's back-off check, even though FProximaTentativa keeps its
  // old value.
  FEstadoAF.Token.Limpar();
  FFalhasToken = 0;
}

// Returns true without any request while a token is held, not expired, and neither forced nor
// marked for renewal. Inside the back-off window it reports only whether some token, possibly
// expired, is held; otherwise it asks for a new one.
bool TAiqfome::TokenAF(bool forcar) {
  QMutexLocker l(&FTokenLock);
  const QDateTime agora = TClock::Now();
  const bool tem = !FEstadoAF.Token.Vazio();
  const QDateTime expira = FEstadoAF.Token.Expira();
  // An invalid expiry counts as expired.
  const bool vencido = !expira.isValid() || agora >= expira;
  if (tem && !forcar && !FRenovar && !vencido) return true;
  if (FFalhasToken > 0 && FProximaTentativa.isValid() && TClock::Monotonico() < FProximaTentativa) return tem;
  return PedirToken();
}

// Both callers hold FTokenLock around this call. On failure it returns tinha, so a failed renewal
// still reports true while an old token remains.
bool TAiqfome::PedirToken() {
  const TConfiguracaoAiqfome cfg = FConfigAF.Ler();
  const bool tinha = !FEstadoAF.Token.Vazio();
  THttpResponse resp;
  auto falhou = [&](const QString& linha) {
    ++FFalhasToken;
    // The wait doubles with each failure in a row and is capped at kValidadeTokenS: the first
    // three failures wait 30, 60 and 120 seconds, and the shift stops growing after 10.
    const int espera = std::min(kValidadeTokenS, 30 << std::min(FFalhasToken - 1, 10));
    FProximaTentativa = TClock::Monotonico().addSecs(espera);
    Memo(MemoLogAF, TClock::TextoMemo() + " - (AiqFome) - " + linha);
    // A failure that repeats at every try leaves one log row an hour.
    TVerificacaoPedido::GravarLogLimitado("", "Token | " + linha, resp.StatusCode ? QString::number(resp.StatusCode) : "",
                                          kAF);
    return tinha;
  };
  try {
    THttpRequest r;
    r.Method = "POST";
    r.Url = Url("auth/token");
    r.ContentType = "application/json";
    r.Accept = "*/*";
    r.BasicUser = cfg.ClientIdAF;
    r.BasicPassword = cfg.ClientSecretAF;
    if (!cfg.UserAgentAF.isEmpty()) r.Header("Aiq-User-Agent", cfg.UserAgentAF);
    // LiteralJson quotes the credentials as JSON strings.
    r.Body = ("{\"username\":" + LiteralJson(cfg.EmailAF) + ",\"password\":" + LiteralJson(cfg.SenhaAF) + "}").toUtf8();
    resp = FContext.Http.Send(r);
  } catch (const std::exception& e) {
    const QString msg = QString::fromUtf8(e.what());
    Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (AiqFome) - Desconectado " + msg + ")");
    return falhou("Token não obtido: " + msg);
  }
  if (resp.SemResposta()) {
    Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (AiqFome) - Desconectado " + resp.DescricaoErro() + ")");
    return falhou("Token não obtido: " + resp.DescricaoErro());
  }
  // Any status other than 200, 201 included, is a failure.
  if (resp.StatusCode != 200)
    return falhou("Token não obtido: HTTP " + QString::number(resp.StatusCode));
  const QString token =
      TextoJson(Membro(QJsonDocument::fromJson(resp.Body).object(), "data.access_token")).trimmed();
  if (token.isEmpty()) return falhou("Token não obtido: resposta sem data.access_token");
  // The "Bearer " prefix is stored, so Enviar sends the text as the Authorization header
  // unchanged. The expiry is counted locally from now, not read from the response.
  FEstadoAF.Token.Definir("Bearer " + token, TClock::Now().addSecs(kValidadeTokenS));
  // A success clears the renewal mark and the back-off.
  FRenovar = false;
  FFalhasToken = 0;
  FProximaTentativa = {};
  // Only a masked form of the token reaches the memo.
  Memo(MemoLogAF, TClock::TextoMemo() + " - (AiqFome) - Token: " + MascararSegredo(token) + ")");
  FContext.Painel.StatusConexaoPlataforma(kAF, true);
  return true;
}

THttpResponse TAiqfome::Enviar(THttpRequest r, bool exigeToken) {
  // Reads the token without the lock; a 401 below takes the lock before renewing.
  QString token = FEstadoAF.Token.Texto();
  // Only calls that require a token ask for one here; the listing passes false and checks the
  // token itself beforehand.
  if (token.isEmpty() && exigeToken) {
    TokenAF(false);
    token = FEstadoAF.Token.Texto();
  }
  const QString userAgent = FConfigAF.Ler().UserAgentAF;
  r.ContentType = "application/json";
  r.Accept = "*/*";
  if (!userAgent.isEmpty()) r.Header("Aiq-User-Agent", userAgent);
  auto enviar = [&](const QString& t) {
    THttpRequest c = r;
    if (!t.isEmpty()) c.Header("Authorization", t);
    return FContext.Http.Send(c);
  };
  THttpResponse resp = enviar(token);
  if (resp.StatusCode != 401) return resp;
  // The held token was refused: renew it once (unless another call did
  // meanwhile) and send again.
  QString novo;
  {
    QMutexLocker l(&FTokenLock);
    novo = FEstadoAF.Token.Texto();
    // If another call already replaced the token, the new one is reused without a request.
    // Otherwise FRenovar is set, so a later TokenAF renews even when back-off skips the request
    // here.
    if (novo.isEmpty() || novo == token) {
      FRenovar = true;
      const TInstante agora = TClock::Monotonico();
      // Renewal respects the back-off window of earlier failures.
      if (FFalhasToken == 0 || !FProximaTentativa.isValid() || agora >= FProximaTentativa) PedirToken();
      novo = FEstadoAF.Token.Texto();
      // Also covers a token that was empty before and is still empty.
      if (novo == token) return resp;  // not renewed: the 401 stands
    }
  }
  // The second try is the last; a second 401 goes back to the caller.
  return enviar(novo);
}

// ---------------------------------------------------------------------------
// Order list and staged fetch

void TAiqfome::Polling(const QString&) { ListarPedidosAF(); }

bool TAiqfome::ListarPedidosAF() {
  // A listing already in progress makes this call return false at once.
  TInFlightGuard vez(FListando);
  if (!vez.Owned()) return false;

  // A failed listing shows in the logs window and leaves a log row (one an
  // hour while it repeats).
  auto falhou = [&](const QString& motivo, const QString& status) {
    Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (AiqFome) - Erro ao listar pedidos:  " + motivo + ")");
    TVerificacaoPedido::GravarLogLimitado("", "Listar pedidos | Erro: " + motivo, status, kAF);
    return false;
  };
  // The listing never asks for a token itself; without one it only logs and stops.
  if (FEstadoAF.Token.Vazio()) {
    TVerificacaoPedido::GravarLogLimitado("", "Listar pedidos | Sem token de acesso: pedidos não consultados", "", kAF);
    return false;
  }
  QStringList ids;
  try {
    THttpRequest r;
    r.Method = "GET";
    r.Url = Url("orders");
    const THttpResponse resp = Enviar(r, false);
    if (resp.StatusCode != 200 || resp.SemResposta())
      return falhou(resp.DescricaoErro(), resp.StatusCode ? QString::number(resp.StatusCode) : "");
    Memo(MemoJsonPedidoAF, resp.Text());
    const QJsonDocument doc = QJsonDocument::fromJson(resp.Body);
    // A 200 whose body has no "data" array is treated as a failure and keeps no ids.
    if (!doc.isObject() || !doc.object().value("data").isArray()) return falhou("resposta ilegível", "200");
    for (const QJsonValue& v : doc.object().value("data").toArray()) {
      const QString id = TextoJson(v.toObject().value("order_id")).trimmed();
      // Empty ids are skipped, and repeats keep the order they were first seen in.
      if (!id.isEmpty() && !ids.contains(id)) ids << id;
    }
  } catch (const std::exception& e) {
    return falhou(QString::fromUtf8(e.what()), "");
  }

  bool aguardando = false;
  try {
    auto conn = FContext.Banco.Conexao();
    if (!ids.isEmpty()) {
      // Ids already held live or archived are found in one query and skipped.
      const QSet<QString> conhecidos = PedidosConhecidos(*conn, ids, kAF);
      for (const QString& id : ids) {
        if (conhecidos.contains(id)) continue;
        try {
          // Each id is stored on its own, so an error on one leaves the others stored; database
          // errors also warn the user.
          GravarMarcadorNaEntrada(*conn, id, kAF, {{"STATUS", TStatusPedido::Placeholder}});
        } catch (const TPedidoIncompleto& e) {
          TVerificacaoPedido::RelatarPedidoRecusado(&FContext.Perguntas, kAF, AcoesDe(kAF).Nome, id, e,
                                                    "Listar pedidos | Erro ao registrar o pedido: ");
        } catch (const TDatabaseError& e) {
          GravarLogSeguro(id, QString("Listar pedidos | Erro ao registrar o pedido: ") + e.what(), "", kAF);
          AvisarPedidoNaoGravado(FContext, kAF, id, e);
        } catch (const std::exception& e) {
          GravarLogSeguro(id, QString("Listar pedidos | Erro ao registrar o pedido: ") + e.what(), "", kAF);
        }
      }
    }
    // Counts every waiting placeholder, not only the new ones, so the timer is switched on as long
    // as any wait.
    aguardando = conn->Scalar("select COUNT(*) from ifoodmovimento where STATUS='X' and PLATAFORMA='AF';").toInt() > 0;
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("Listar pedidos | Erro no banco de dados: ") + e.what(), "", kAF);
    return false;
  }
  if (aguardando) FContext.Trabalho.AtivarTimerPlataforma(IPedidoIncompleto::kTimer);
  return true;
}

void TAiqfome::TickTimer(const QString&, const QString&) { ProcessarPedidoIncompletoAF(); }

void TAiqfome::ProcessarPedidoIncompletoAF() {
  bool livre = false;
  // Only one run at a time; a call that finds one running sets FDeNovo and returns.
  if (!FProcessando.compare_exchange_strong(livre, true)) {
    FDeNovo = true;  // the run in flight switches the timer on again
    return;
  }
  // Cleared before reading, so a call arriving during this run is seen at the end.
  FDeNovo = false;
  bool mais = false;
  try {
    QStringList placeholders;
    {
      auto conn = FContext.Banco.Conexao();
      // Placeholders are read in COD order, then FEspera decides which are due and in what order.
      QSqlQuery q = conn->Exec("select CODPEDIDO from ifoodmovimento where STATUS='X' and PLATAFORMA='AF' order by COD;");
      while (q.next()) placeholders << q.value(0).toString();
    }
    QStringList fila = FEspera.Ordem(placeholders);
    if (!fila.isEmpty()) {
      // One order per run; mais switches the timer on again for the rest.
      BaixarEImportar(fila.takeFirst());
      mais = !fila.isEmpty();
    }
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("Pedido incompleto | Erro: ") + e.what(), "", kAF);
  }
  // The flag is released before the timer is switched on, so the next tick is not turned away.
  FProcessando = false;
  // exchange clears FDeNovo while reading it, so each request to run again causes one re-arm.
  if (mais || FDeNovo.exchange(false)) FContext.Trabalho.AtivarTimerPlataforma(IPedidoIncompleto::kTimer);
}

namespace {

// Aiqfome's part of the road: the road's own steps with its rows and memos;
// an order read or cancelled before it was taken in closes its placeholder.
class TEntradaAF final : public TPassosEntrada {
public:
  TEntradaAF() {
    Plataforma = kAF;
    Rotina = "GetPedidoAF";
    MemoJson = MemoJsonPedidoAF;
    MemoLog = TCanalMemo::MemoLogs;
    Nome = "(AiqFome)";
    Anuncio.Titulo = "AiqFome";
  }
  QJsonObject Pedido(const QJsonObject& raiz) const override {
    // The order is the "data" object of the root; anything else is an error.
    if (!raiz.value("data").isObject()) throw TError("JSON do pedido inválido (sem data)");
    return raiz.value("data").toObject();
  }
  QString Id(const QJsonObject& pedido) const override { return TextoJson(pedido.value("id")).trimmed(); }
  TPedidoMontado Montar(TDbConnection& conn, const QJsonObject& pedido) const override {
    // The types of every sku in the order are loaded in one query before the order is built.
    TPedidoAF af = MontarPedidoAF(pedido, TTiposProduto::Carregar(conn, CodigosPedidoAF(pedido)));
    return TPedidoMontado{std::move(af.Dados), af.Id, {}, af.Erro, af.Descartado, {}};
  }
  void Ignorar(TDbConnection& conn, const TPedidoMontado& pedido, TModoEntrada modo) const override {
    // Read or cancelled on Aiqfome before it was taken in: its placeholder
    // is closed and never downloaded again.
    if (modo != TModoEntrada::Teste) {
      TOrderWriter writer(conn);
      // Only a placeholder becomes Rejeitado; an order in any other status is left as it is.
      if (const int cod = writer.BuscarCodMov(pedido.Id, kAF))
        TEstadoPedido::MudarStatusSe(conn, cod, TStatusPedido::Rejeitado, {TStatusPedido::Placeholder});
    }
    GravarLogSeguro(pedido.Id, "Importar pedido | Pedido " + pedido.Id + " lido ou cancelado no AiqFome: não importado",
                    "200", kAF);
  }
};

}  // namespace

bool TAiqfome::BaixarEImportar(const QString& id) {
  // A placeholder whose order could not be stored waits its back-off too.
  const TResultadoEntrada res = BaixarEEntrar(
      id, [this](const QString& i, QByteArray* json) { return GetJsonPedidoAF(i, json); },
      [this, id](const QByteArray& json) {
        return EntrarPedido(FContext, TEntradaAF(), json, TModoEntrada::Listagem, id);
      }, FEspera, true);
  // An ignored order counts as handled, just like one imported.
  return res.Ok() || res.Ignorado();
}

bool TAiqfome::GetJsonPedidoAF(const QString& CodPedido, QByteArray* json) {
  try {
    THttpRequest r;
    r.Method = "GET";
    // The id is encoded as a path segment.
    r.Url = Url("orders/" + CodificarSegmento(CodPedido));
    const THttpResponse resp = Enviar(r, true);
    // A non-200 is shown in the memo here; PedidoBuscado below decides whether the answer is
    // accepted.
    if (resp.StatusCode != 200)
      Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (AiqFome) - Erro ao obter o pedido " + CodPedido + ":  " +
                           resp.DescricaoErro() + ")");
    if (!PedidoBuscado(resp, CodPedido,
                       {.CaminhoId = "data.id", .AparaId = true, .Erro = "Obter o pedido | erro", .Plataforma = kAF,
                        .Formatar = true}))
      return false;
    Memo(MemoJsonPedidoAF, resp.Text());
    // json may be null when only success matters.
    if (json) *json = resp.Body;
    return true;
  } catch (const std::exception& e) {
    GravarLogSeguro(CodPedido, QString("Obter o pedido | erro: ") + e.what(), "0", kAF);
    return false;
  }
}

// ---------------------------------------------------------------------------
// The import


TResultadoEntrada TAiqfome::GetPedidoAF(const QString& JSON, const QString& jsonCarregado) {
  return EntrarPedidoDoTexto(FContext, TEntradaAF(), JSON, jsonCarregado);
}

bool TAiqfome::ImportarJson(const QString&, const QString& marcador, const QString& json, const QString&) {
  // Only the "TESTE" marker imports; any other returns false without parsing.
  return marcador == "TESTE" && GetPedidoAF("TESTE", json).Ok();
}

// ---------------------------------------------------------------------------
// Actions

TAcoesPlataforma TAiqfome::Acoes(const QString& plataforma) const { return AcoesDe(plataforma); }

// FRetornos is handed out only for Aiqfome's own code.
TRetornosAcoes* TAiqfome::RetornosAcoes(const QString& plataforma) { return Suporta(plataforma) ? &FRetornos : nullptr; }

TAcoesPlataforma TAiqfome::AcoesDe(const QString&) {
  TAcoesPlataforma a;
  a.Nome = "Aiqfome";
  a.SecaoSetup = "AIQFOME";
  a.TemToken = true;
  a.Confirmacao = "READ";
  a.Transito = a.Pronto = a.Finalizado = {"READY"};
  // Transit, ready and finished all send the same READY action.
  a.RetornoPassos = TRetornoPassos{.Sucesso = "200", .Qualquer2xx = true, .Recusa = "409", .RecusaMarcaRecusado = true, .CanalMemo = MemoLogAF, .TextoTransito = "(AiqFome)(Saiu para Transito)", .TextoPronto = "(AiqFome)(Pronto para retirada)"};  // done on any 2xx (a MemoLogAF line); 409: refused for good, the order marked 'R'
  a.TemIcone = true;
  a.TesteJson = {.Item = "AIQFOME", .Ordem = 80, .Marcador = "TESTE", .MarcadorLinha = "TESTE"};
  a.Logs.Titulo = "AiqFome";
  a.Logs.Ordem = 90;
  a.Logs.Arranjo = TArranjoLogs::Abas;
  a.Logs.NomeAbas = "tcAF";
  a.Logs.Pecas = {TPecaLogs::DeMemo(MemoLogAF, "Logs"), TPecaLogs::DeMemo(MemoJsonPedidoAF, "Json"),
                  TPecaLogs::DeGrade("GridPollingAF", "Polling")};
  a.Logs.Palavras = {{"READ", "READ"}, {"READY", "READY"}};
  using T = TTipoCampoConfig;
  using G = TGuardaCampoConfig;
  a.Configuracao = {"AiqFome", "tbAF", 8, {
      {.Nome = "edLoginAF", .Rotulo = "E-mail", .Guarda = G::Configplataformas, .Chave = "LOGINAF"},
      {.Nome = "edSenhaAF", .Rotulo = "Senha", .Tipo = T::Senha, .Guarda = G::Configplataformas, .Chave = "SENHAAF"},
      TCampoConfig::Habilitar("AIQFOME", "AF")}};
  // Two developer buttons: the listing, and whether the ready action's answer
  // for the typed order is kept.
  a.Logs.Acoes = {.Escolhas = "cbAcaoAF",
                  .Pedido = "edCodPedidoAF",
                  .Confirmar = TControleLogs::ConfirmarStatus("btConfirmaAF"),
                  .Extras = {{.Nome = "Button15", .Texto = "Button14", .Estado = TEstadoControleLogs::Oculto,
                              .Funcao = TFuncaoControleLogs::ListarPedidos},
                             {.Nome = "Button14", .Texto = "Button14", .Estado = TEstadoControleLogs::Oculto,
                              .Funcao = TFuncaoControleLogs::RetornoPronto, .Memo = MemoLogAF,
                              .Chave = "af.retorno.acoes.ready."}},
                  .GradeEventos = "GridPollingAF"};
  // Position of the connection picture among the others.
  a.LugarImagemConexao = 6;  // after the Open Delivery pictures
  a.Timers = {{.Nome = IPedidoIncompleto::kTimer,
               .Intervalo = 2000,
               .ParaNaExecucao = true,
               .Tarefa = "ProcessarPedidoIncompletoAF",
               .TextoErro = "Pedido incompleto | Erro: "}};
  return a;
}

TResultadoAcao TAiqfome::Acao(const QString&, const QString& acao, const QString& codPedido) {
  return AiqFomeAcoes(acao, codPedido);
}

TResultadoAcao TAiqfome::AiqFomeAcoes(const QString& Acao, const QString& CodPedido) {
  // The action is lowercased into the path: "READ" becomes "orders/mark-as-read".
  const QString acao = Acao.trimmed().toLower();
  const QString id = CodPedido.trimmed();
  // The id goes unquoted into the body as a JSON number, so only digits are accepted.
  if (!SoDigitos(id)) {
    // Aiqfome takes the id as a JSON number: anything else is not sent.
    const QString msg = "Ação " + Acao + " | Código de pedido inválido para o AiqFome: " + CodPedido;
    GravarLogSeguro(CodPedido, msg, "", kAF);
    return {false, 0, msg};
  }
  if (acao.isEmpty()) return {false, 0, "Ação vazia para o AiqFome"};
  TResultadoAcao res;
  try {
    THttpRequest r;
    r.Method = "POST";
    r.Url = Url("orders/mark-as-" + CodificarSegmento(acao));
    // For id 123 the body is {"order_id": 123}.
    r.Body = ("{\"order_id\": " + id + "}").toUtf8();
    const THttpResponse resp = Enviar(r, true);
    // A 2xx with no body or a JSON one; a page of another kind is a failure
    // and is not kept as the marketplace's answer.
    res = JulgarResposta(resp, {{200, 201, 202, 204}, {}});
    // With no response the status is forced to 0, so the branches below report a disconnection.
    if (resp.SemResposta()) res.StatusCode = 0;
    // Only an answer in the expected form is recorded as the marketplace's return for this action
    // and order.
    if (RespostaNaForma(res))
      FRetornos.Registrar(acao, id, res.StatusCode);
    else if (res.StatusCode != 0)
      Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (AiqFome) - Ação " + Acao + " do pedido " + id + ": " +
                                     res.Mensagem);
    else
      Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (AiqFome) - Desconectado " + resp.DescricaoErro() + ")");
  } catch (const std::exception& e) {
    // An exception counts as status 0 and is logged with the order code as typed.
    res = {false, 0, QString::fromUtf8(e.what())};
    GravarLogSeguro(CodPedido, "Ação " + Acao + " | Erro: " + res.Mensagem, "", kAF);
  }
  return res;
}
