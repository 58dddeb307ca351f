/*
 * Builds Meu Pedido orders from their JSON into order-store rows and runs the platform's HTTP
 * side: the login token, the order list, fetching one order and posting status actions. TokenMP
 * stores the token in FEstadoMP; ListarPedidosMP reads it, keeps the new "RECEIVED" ids and hands
 * them to the shared order road with TEntradaMP. The road fetches each order through
 * GetJsonPedidoMP and builds it with MontarPedidoMP. A 401 or 403 on the list or on an action
 * clears the token, so the next token tick logs in again. The address comes from ConfigurarMP at
 * construction; the e-mail and password come from CarregarConfiguracao.
 */
#include "integrations/meupedido/MeuPedido.h"

#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Crypto.h"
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

// Written as PLATAFORMA on every item, option and payment row, and used as the source of every log
// line.
const QString kMP = TPlataforma::MeuPedido;
// Waits between failed logins: 15 s, doubling, at most 5 minutes.
constexpr int kEsperaLoginSeg = 15;
constexpr int kEsperaLoginMaxSeg = 300;

// A product code: externalCode, or "0" when it is empty.
QString Codigo(const QJsonObject& o) {
  // A missing or empty externalCode becomes "0". CodigosPedidoMP and the item rows apply the same
  // rule, so the product lookup and TIPO agree.
  const QString c = TextoJson(o.value("externalCode"));
  return c.isEmpty() ? QStringLiteral("0") : c;
}

// The login reply as it may be shown: the token masked.
QString RespostaMascarada(const QJsonObject& resposta) { return JsonMascarado(resposta, {"token"}); }

}  // namespace

// ---------------------------------------------------------------------------
// Building an order

QSet<QString> CodigosPedidoMP(const QJsonObject& pedido) {
  QSet<QString> codigos;
  // Takes the code of each item and of each option inside the items of each SubItems group. The
  // set drops repeats, and an order with no items gives an empty set.
  for (const QJsonValue& iv : pedido.value("items").toArray()) {
    const QJsonObject item = iv.toObject();
    codigos.insert(Codigo(item));
    for (const QJsonValue& gv : item.value("SubItems").toArray())
      for (const QJsonValue& ov : gv.toObject().value("items").toArray()) codigos.insert(Codigo(ov.toObject()));
  }
  return codigos;
}

namespace {

// The customer; returns the whole name.
QString ClienteMP(const QJsonObject& pedido, QVariantMap& h) {
  QString cliente;
  // The header gets NomeCliente's form of the name, while the caller gets the whole name. Without
  // customer.name, CLIENTE keeps the null set by MontarPedidoMP.
  if (Tem(pedido, "customer.name")) {
    cliente = TextoJson(Membro(pedido, "customer.name"));
    h["CLIENTE"] = NomeCliente(cliente);
  }
  if (Tem(pedido, "customer.phone")) {
    QString ddd, fone;
    SepararTelefone(TextoJson(Membro(pedido, "customer.phone")), ddd, fone);
    h["DDD"] = ddd;
    h["FONE"] = fone;
  }
  // Null when the order has no customer.id.
  h["CODCLIIFOOD"] = TextoOuNuloJson(pedido, "customer.id");
  return cliente;
}

// Now, due in an hour: delivery, takeout or eat-in.
void AtendimentoMP(const QJsonObject& pedido, QVariantMap& h) {
  // The due time is not read from the JSON: it is always one hour after TClock::Now().
  h["DATAHORAENTREGA"] = TClock::Now().addSecs(60 * 60);
  h["TIPOATENDIMENTO"] = TTipoAtendimento::Imediato;
  const QString tipoEntrega = TextoJson(pedido.value("deliveryType"));
  // "E" is delivery, and "R" or "L" is not. "L" is also an eat-in order. Any other value leaves
  // ENTREGAR at its prefilled null.
  if (tipoEntrega == "E") h["ENTREGAR"] = "S";
  else if (tipoEntrega == "R" || tipoEntrega == "L") h["ENTREGAR"] = "N";
  if (tipoEntrega == "L") h["TIPOPEDIDO"] = TTipoPedido::Local;
}

void EnderecoMP(const QJsonObject& pedido, QVariantMap& h) {
  h["END"] = TextoOuNuloJson(pedido, "address.street");
  h["NUM"] = TextoOuNuloJson(pedido, "address.house_number");
  h["CIDADE"] = TextoOuNuloJson(pedido, "address.city");
  // UF is set only when address.state exists; otherwise it stays null from the prefill.
  if (Tem(pedido, "address.state")) h["UF"] = SiglaEstado(TextoJson(Membro(pedido, "address.state")));
  h["BAIRRO"] = TextoOuNuloJson(pedido, "address.district");
  h["REFERENCIA"] = TextoOuNuloJson(pedido, "address.reference");
  h["COMPL"] = TextoOuNuloJson(pedido, "address.complement");
  h["CEP"] = TextoOuNuloJson(pedido, "address.postal_code");
}

// Fee, products, discount, value, amount paid and change; returns the amount
// the customer pays with (changeFor).
double TotaisMP(const QJsonObject& pedido, QVariantMap& h) {
  const double subtotal = Num(pedido.value("subtotal"));
  const double taxa = Num(pedido.value("deliveryFee"));
  const double desconto = Num(pedido.value("discount"));
  // For example, subtotal 50, deliveryFee 8 and discount 5 give VALOR 53.
  const double valor = subtotal + taxa - desconto;
  // A key counts only when it is present and not JSON null, so each total column is left at its
  // prefilled null otherwise.
  auto dado = [&](const char* k) { return pedido.contains(k) && !pedido.value(k).isNull(); };
  if (dado("deliveryFee")) h["SERVICO"] = FormatarValor(taxa);
  if (dado("subtotal")) {
    h["PRODUTOS"] = FormatarValor(subtotal);
    h["VALOR"] = FormatarValor(valor);
  }
  if (dado("discount")) h["DESCONTO"] = FormatarValor(desconto);
  const bool temTrocoPara = Tem(pedido, "payment.changeFor");
  const double trocoPara = Num(Membro(pedido, "payment.changeFor"));
  // A positive payment.changeFor wins. Otherwise the root cashValue is the amount paid.
  h["VALORPAGO"] = temTrocoPara && trocoPara > 0 ? trocoPara : Num(pedido.value("cashValue"));
  if (Preenchido(pedido, "change")) h["TROCO"] = FormatarValor(Num(pedido.value("change")));
  // A positive changeFor replaces any "change" value. With changeFor 100 and VALOR 53, TROCO is
  // 47.
  if (temTrocoPara && trocoPara > 0) h["TROCO"] = FormatarValor(trocoPara - valor);
  // Returned even when it is absent or zero; PagamentoMP uses it only when payment.changeFor is
  // filled.
  return trocoPara;
}

// An item's options (its groups are not rows); the group names go to grupos.
std::vector<TOrderItem> OpcoesMP(const QJsonObject& item, const TTiposProduto& tipos, double quant,
                                 QStringList& grupos) {
  std::vector<TOrderItem> filhos;
  // prodMode "N" gives each option row its own scaled quantity. Any other mode gives option rows
  // the parent item's quantity.
  const bool porOpcao = TextoJson(item.value("prodMode")) == "N";
  for (const QJsonValue& gv : item.value("SubItems").toArray()) {
    const QJsonObject grupo = gv.toObject();
    // Names are appended for every item, so a group shared by two items appears twice.
    if (grupo.contains("name")) grupos << TextoJson(grupo.value("name"));
    for (const QJsonValue& ov : grupo.value("items").toArray()) {
      const QJsonObject op = ov.toObject();
      const QString codOpcao = Codigo(op);
      // The option quantity is multiplied by the item quantity. Option quantity 2 inside an item
      // of 3 gives q = 6 and VALOR = price × 6. QUANT is 6 under "N" and 3 otherwise.
      const double q = TVerificacaoPedido::LerQuantidade(op.value("quantity"), "quantity") * quant;
      TOrderItem filho;
      filho.Campos = {{"NOME", TextoJson(op.value("name"))},
                      {"VALOR", Num(op.value("price")) * q},
                      {"QUANT", porOpcao ? q : quant},
                      {"CODCARDAPIO", CodigoCardapioOuNulo(codOpcao)},
                      {"OBS", TextoJson(op.value("comment"))},
                      {"TIPO", tipos.Tipo(codOpcao)},
                      {"PLATAFORMA", kMP}};
      filhos.push_back(std::move(filho));
    }
  }
  return filhos;
}

std::vector<TOrderItem> ItensMP(const QJsonObject& pedido, const TTiposProduto& tipos, QStringList& grupos) {
  std::vector<TOrderItem> itens;
  for (const QJsonValue& iv : pedido.value("items").toArray()) {
    const QJsonObject item = iv.toObject();
    const QString codigo = Codigo(item);
    const double quant = TVerificacaoPedido::LerQuantidade(item.value("quantity"), "quantity");
    TOrderItem linha;
    // VALOR is the line total, unit price times quantity. Only top-level rows carry IFOOD "N";
    // option rows do not.
    linha.Campos = {{"NOME", TextoJson(item.value("name"))},
                    {"VALOR", Num(item.value("price")) * quant},
                    {"QUANT", quant},
                    {"CODCARDAPIO", CodigoCardapioOuNulo(codigo)},
                    {"OBS", TextoJson(item.value("comment"))},
                    {"TIPO", tipos.Tipo(codigo)},
                    {"PLATAFORMA", kMP},
                    {"IFOOD", "N"}};
    // The options become this row's children; the groups themselves produce no rows.
    linha.Filhos = OpcoesMP(item, tipos, quant, grupos);
    itens.push_back(std::move(linha));
  }
  return itens;
}

QVariantMap PagamentoMP(const QJsonObject& pedido, double trocoPara) {
  // Reads the root change_for, not payment.changeFor. The payment's VALORPAGO is that value when
  // positive, else the root total.
  const double trocoParaRaiz = Num(pedido.value("change_for"));
  // Each order gets exactly one payment row, always marked not prepaid with CODPAGVORSEL "1".
  return {{"NOME", TextoJson(Membro(pedido, "payment.paymentForm"))},
          {"CODE", TextoJson(Membro(pedido, "payment.external_code"))},
          {"VALOR", FormatarValor(Num(Membro(pedido, "payment.cashValue")))},
          {"VALORPAGO", trocoParaRaiz > 0 ? trocoParaRaiz : Num(pedido.value("total"))},
          {"PREPAGO", "N"},
          {"CODPAGVORSEL", "1"},
          {"TROCO", Preenchido(pedido, "payment.changeFor") ? FormatarValor(trocoPara) : QStringLiteral("0")},
          {"PLATAFORMA", kMP}};
}

}  // namespace

// Checks run in order: id, then createdDate, then items. The first one that fails returns with
// Erro set and no rows built. A missing items array is told apart from a refusal.
TPedidoMP MontarPedidoMP(const QJsonObject& pedido, const TTiposProduto& tipos) {
  TPedidoMP r;
  r.Id = TextoJson(pedido.value("id"));
  if (r.Id.trimmed().isEmpty()) {
    r.Erro = TErroPedido::Recusa("Pedido sem id no JSON");
    return r;
  }
  const QDateTime data = DataHoraFuso(TextoJson(pedido.value("createdDate")));
  if (!data.isValid()) {
    r.Erro = TErroPedido::Recusa("Data do pedido (createdDate) ausente ou inválida: " +
                                 TextoJson(pedido.value("createdDate")));
    return r;
  }
  if (pedido.value("items").toArray().isEmpty()) {
    r.Erro = TErroPedido::SemItens("Pedido sem itens no JSON");
    return r;
  }

  QVariantMap& h = r.Dados.Cabecalho;
  // Prefills every optional header column with a null so the row has all of them. This must run
  // before the helpers, which only overwrite the keys they find.
  for (const char* c : {"CODPEDIDOCURTO", "CLIENTE", "NDOC", "EMAIL", "DDD", "FONE", "OBS", "CLIENTENOVO",
                        "CODCLIIFOOD", "ENTREGAR", "PRODUTOS", "SERVICO", "DESCONTO", "VALOR", "TROCO", "END", "NUM",
                        "CIDADE", "UF", "BAIRRO", "REFERENCIA", "COMPL", "CEP", "TIPOPEDIDO"})
    h.insert(c, NuloTexto());
  r.CodPedidoCurto = TextoJson(pedido.value("shortReference"));
  // r.CodPedidoCurto is always the text read. The header column is set only when shortReference is
  // present and not null.
  if (!pedido.value("shortReference").isNull() && pedido.contains("shortReference"))
    h["CODPEDIDOCURTO"] = r.CodPedidoCurto;
  r.Cliente = ClienteMP(pedido, h);
  h["STATUS"] = TStatusPedido::Pendente;
  h["DATAHORAPEDIDO"] = data;
  AtendimentoMP(pedido, h);
  EnderecoMP(pedido, h);
  // Must run before PagamentoMP, because its changeFor value feeds the payment's TROCO.
  const double trocoPara = TotaisMP(pedido, h);
  r.Dados.Itens = ItensMP(pedido, tipos, r.Grupos);
  r.Dados.Pagamentos.push_back(PagamentoMP(pedido, trocoPara));
  return r;
}

// ---------------------------------------------------------------------------

void TConfiguracaoMeuPedido::ConfigurarMP() { UrlBaseMP = Instalacao::Valor("MEUPEDIDO", "URLBASE"); }

TMeuPedido::TMeuPedido(TAppContext& context) : FContext(context) {
  // Only the address is read here; the e-mail and password arrive later through
  // CarregarConfiguracao.
  FConfigMP.Alterar([](TConfiguracaoMeuPedido& c) { c.ConfigurarMP(); });
}

void TMeuPedido::CarregarConfiguracao(const QString&, const TConfiguracaoLida& lida) {
  // Without read tables or configplataformas the current e-mail and password are kept unchanged.
  if (!lida.Tabelas || !lida.TemConfigplataformas) return;
  QString senha;
  try {
    // Deciphers the stored password. If that throws, it is logged and an empty password is still
    // stored, so logins use it.
    senha = Criptografar("D", lida.Configplataformas.value("SENHAMP").toString());
  } catch (const TError& e) {
    GravarLogSeguro("", "Inicialização | Senha do Meu Pedido ilegível: " + e.Message(), "", "QT");
  }
  const QString email = lida.Configplataformas.value("EMAILMP").toString();
  FConfigMP.Alterar([&](TConfiguracaoMeuPedido& c) {
    c.EmailMP = email;
    c.SenhaMP = senha;
  });
}

bool TMeuPedido::Suporta(const QString& plataforma) const { return plataforma.compare(kMP, Qt::CaseInsensitive) == 0; }

// Connected means only that a token is held; it is never checked against the server here.
bool TMeuPedido::Conectado(const QString&) const { return !FEstadoMP.Token.Vazio(); }

QString TMeuPedido::UrlBase() const { return ComBarra(FConfigMP.Ler().UrlBaseMP); }

QString TMeuPedido::BaseExigida() const {
  const QString base = UrlBase();
  // Every caller in this file calls this inside a try and logs the message.
  if (base.isEmpty()) throw TError("endereço do Meu Pedido não configurado (Instalacao.ini [MEUPEDIDO] URLBASE)");
  return base;
}

void TMeuPedido::Memo(TCanalMemo memo, const QString& linha) { FContext.Log.Linha(memo, linha); }

void TMeuPedido::TokenRecusado(int status) {
  // Only 401 and 403 drop the token; other errors keep it.
  if (status != 401 && status != 403) return;
  // The next token tick logs in again.
  FEstadoMP.Token.Limpar();
}

void TMeuPedido::Token(const QString&) { TokenMP(); }

bool TMeuPedido::TokenMP() {
  // Serializes token ticks so two threads never log in at the same time.
  QMutexLocker lock(&FTokenLock);
  TTokenAcesso& tokenMP = FEstadoMP.Token;
  const TConfiguracaoMeuPedido cfg = FConfigMP.Ler();
  // Joins e-mail and password with a NUL character, so a change to either one gives a different
  // key than the held token's.
  const QString login = cfg.EmailMP + QChar(0) + cfg.SenhaMP;
  if (!tokenMP.Vazio()) {
    // Returns false, meaning a token is held, when no login has been recorded yet or the settings
    // still match the login the token came from.
    if (FLoginDoToken.isNull() || FLoginDoToken == login) return false;
    // The settings changed the login: the token of the old one goes.
    tokenMP.Limpar();
    // Clears the wait so the new login is tried at once.
    FProximoLogin = {};
  }
  const TInstante agora = TClock::Monotonico();
  // Still inside the back-off after a failure: reports no token without sending a request.
  if (FProximoLogin.isValid() && agora < FProximoLogin) return true;

  bool conectado = false;
  try {
    const QString base = BaseExigida();
    THttpRequest r;
    r.Method = "POST";
    r.Url = base + "session/auth";
    r.ContentType = "application/json";
    // QJsonObject keeps its keys sorted: "email" comes before "password".
    r.Body = QJsonDocument(QJsonObject{{"email", cfg.EmailMP}, {"password", cfg.SenhaMP}})
                 .toJson(QJsonDocument::Compact);
    const THttpResponse resp = FContext.Http.Send(r);
    // No reply at all, such as a network error, clears the token and is only written to the memo.
    if (resp.SemResposta()) {
      tokenMP.Limpar();
      Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (MeuPedido) - Desconectado " + resp.DescricaoErro() + ")");
    } else {
      const QJsonDocument doc = QJsonDocument::fromJson(resp.Body);
      // A reply that is not a JSON object leaves the token empty. Its first 500 characters go to
      // the log memo.
      if (!doc.isObject()) {
        Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (MeuPedido) - Desconectado resposta inválida do login (HTTP " +
                             QString::number(resp.StatusCode) + ")");
        Memo(MemoLogMP, resp.Text().left(500));
      } else {
        const QJsonObject o = doc.object();
        QString token;
        // Key names are matched case-insensitively. "user" is kept in FEstadoMP.Usuario even when
        // the login is refused.
        for (auto it = o.begin(); it != o.end(); ++it) {
          if (it.key().compare("token", Qt::CaseInsensitive) == 0) token = TextoJson(it.value());
          else if (it.key().compare("user", Qt::CaseInsensitive) == 0)
            FEstadoMP.Usuario.Definir(TextoJson(it.value()));
        }
        // A token counts only from an accepted login.
        tokenMP.Definir(resp.Ok() ? token : QString());
        Memo(TCanalMemo::MemoLogs, MascararSegredo(tokenMP.Texto()));
        Memo(MemoLogMP, RespostaMascarada(o));
      }
    }
    conectado = !tokenMP.Vazio();
    // A refused login is written to the log only when the server answered; a missing reply was
    // already noted in the memo.
    if (!conectado && !resp.SemResposta())
      GravarLogSeguro("", "Token Meu Pedido | Erro: login recusado (HTTP " + QString::number(resp.StatusCode) + ")",
                      QString::number(resp.StatusCode), kMP);
  } catch (const std::exception& e) {
    Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (MeuPedido) - Desconectado " + QString::fromUtf8(e.what()) + ")");
    GravarLogSeguro("", QString("Token Meu Pedido | Erro: ") + e.what(), "", kMP);
  }
  // A success resets the failure count and the wait, and records which login the token belongs to.
  if (conectado) {
    FLoginDoToken = login;
    FFalhasLogin = 0;
    FProximoLogin = {};
  } else {
    ++FFalhasLogin;
    // The first failure waits 15 s, then 30, 60, 120 and 240. After that the shift would give 480,
    // which is capped at 300. The shift stops at 5, so it can never overflow.
    const int espera = std::min(kEsperaLoginMaxSeg, kEsperaLoginSeg << std::min(FFalhasLogin - 1, 5));
    FProximoLogin = agora.addSecs(espera);
  }
  // True means no token is held after the call.
  return !conectado;
}

// ---------------------------------------------------------------------------
// Order list and fetch

void TMeuPedido::Polling(const QString&) { ListarPedidosMP(); }

bool TMeuPedido::ListarPedidosMP() {
  // A second listing that starts while one is running returns false at once.
  TInFlightGuard vez(FListando);
  if (!vez.Owned()) return false;

  const QString token = FEstadoMP.Token.Texto();
  // Without a token no request is sent; the token tick has to log in first.
  if (token.isEmpty()) return false;  // the token tick logs in first
  try {
    const QString base = BaseExigida();
    THttpRequest r;
    r.Method = "GET";
    r.Url = base + "orders/pooling";
    r.ContentType = "application/x-www-form-urlencoded";
    r.Header("Authorization", "Bearer " + token);
    const THttpResponse resp = FContext.Http.Send(r);
    // Any status other than 200 fails the listing. A 401 or 403 also drops the token.
    if (resp.StatusCode != 200) {
      TokenRecusado(resp.StatusCode);
      GravarLogSeguro("", "Obter lista de pedidos | Erro: " + resp.DescricaoErro(), QString::number(resp.StatusCode), kMP);
      return false;
    }
    // Returns true once a 200 arrives, even if ListaPedidosMPFinish then rejects the body.
    ListaPedidosMPFinish(resp.Body);
    return true;
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("Obter lista de pedidos | Erro: ") + e.what(), "", kMP);
    return false;
  }
}

namespace {

// Meu Pedido's part of the road: the road's own steps with its rows and memos.
class TEntradaMP final : public TPassosEntrada {
public:
  // The shared road uses these names, routines and memos for its logs, JSON display and new-order
  // notice.
  TEntradaMP() {
    Plataforma = kMP;
    Rotina = "GetPedidoMP";
    MemoJson = MemoJsonMP;
    MemoLog = MemoLogMP;
    Nome = "(MeuPedido)";
    Anuncio.Titulo = "MeuPedido Online";
  }
  QString Id(const QJsonObject& pedido) const override { return TextoJson(pedido.value("id")); }
  TPedidoMontado Montar(TDbConnection& conn, const QJsonObject& pedido) const override {
    // The connection is used only to load the product types of this order's codes; MontarPedidoMP
    // itself never queries.
    TPedidoMP mp = MontarPedidoMP(pedido, TTiposProduto::Carregar(conn, CodigosPedidoMP(pedido)));
    return TPedidoMontado{std::move(mp.Dados), mp.Id, {}, mp.Erro, false, mp.Grupos};
  }
};

}  // namespace

void TMeuPedido::ListaPedidosMPFinish(const QByteArray& lista) {
  const QJsonDocument doc = QJsonDocument::fromJson(lista);
  if (!doc.isArray()) {
    GravarLogSeguro("", "Obter lista de pedidos | Erro: a resposta não é uma lista de pedidos", "200", kMP);
    return;
  }
  QStringList ids;
  for (const QJsonValue& v : doc.array()) {
    const QJsonObject o = v.toObject();
    const QString id = TextoJson(o.value("id"));
    // Keeps each non-blank "RECEIVED" id only once. For example, [A RECEIVED, A RECEIVED, B
    // CONFIRMED] gives [A].
    if (TextoJson(o.value("status")) == "RECEIVED" && !id.trimmed().isEmpty() && !ids.contains(id)) ids << id;
  }
  if (ids.isEmpty()) return;

  QSet<QString> conhecidos;
  try {
    auto conn = FContext.Banco.Conexao();
    // A database error here logs the problem and drops the whole list until the next poll.
    conhecidos = PedidosConhecidos(*conn, ids, kMP);
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("Obter lista de pedidos | Erro: ") + e.what(), "", kMP);
    return;
  }

  // FEsperaDownload is a member, so the back-off for failed downloads lasts across polls. Each
  // order is fetched through GetJsonPedidoMP.
  EntrarPedidosListados(FContext, TEntradaMP(), ids, conhecidos,
                        [this](const QString& i, QByteArray* json) { return GetJsonPedidoMP(i, json); }, FEsperaDownload);
}

bool TMeuPedido::GetJsonPedidoMP(const QString& CodPedido, QByteArray* json) {
  try {
    const QString base = BaseExigida();
    THttpRequest r;
    r.Method = "GET";
    r.Url = MontarUrl(base, {"orders", CodPedido});
    r.ContentType = "application/x-www-form-urlencoded";
    const THttpResponse resp = FContext.Http.Send(r);
    // No reply is logged with status "0" and returns false without calling PedidoBuscado.
    if (resp.SemResposta()) {
      Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (MeuPedido) - Desconectado " + resp.DescricaoErro() + ")");
      GravarLogSeguro(CodPedido, "Obter o pedido | Erro: " + resp.DescricaoErro(), "0", kMP);
      return false;
    }
    // PedidoBuscado checks the reply against this order's id at "id"; a failed check returns
    // false.
    if (!PedidoBuscado(resp, CodPedido, {.CaminhoId = "id", .Erro = "Obter o pedido | Erro", .Plataforma = kMP}))
      return false;
    Memo(MemoLogMP, "---------- JSON -------------");
    Memo(MemoLogMP, resp.Text());
    // json may be null: the logs window's BuscarJson passes none, so the reply only goes to the
    // memo.
    if (json) *json = resp.Body;
    return true;
  } catch (const std::exception& e) {
    GravarLogSeguro(CodPedido, QString("Obter o pedido | Erro: ") + e.what(), "", kMP);
    return false;
  }
}

// ---------------------------------------------------------------------------
// The import


TResultadoEntrada TMeuPedido::GetPedidoMP(const QString& JSON, const QString& jsonCarregado) {
  return EntrarPedidoDoTexto(FContext, TEntradaMP(), JSON, jsonCarregado);
}

// ---------------------------------------------------------------------------
// Actions

bool TMeuPedido::ImportarJson(const QString&, const QString& marcador, const QString& json, const QString&) {
  // Only the marker "TESTE" imports. Any other marker returns false without doing anything.
  return marcador == "TESTE" && GetPedidoMP("TESTE", json).Ok();
}

TAcoesPlataforma TMeuPedido::Acoes(const QString& plataforma) const { return AcoesDe(plataforma); }

TAcoesPlataforma TMeuPedido::AcoesDe(const QString&) {
  TAcoesPlataforma a;
  // The main window's connection pictures: after Pedidos10's.
  a.LugarImagemConexao = 8;
  a.TextoConectado = QString::fromUtf8("Meu Pedido conectado");
  a.TextoDesconectado = QString::fromUtf8("Meu Pedido desconectado");
  a.Nome = "Meu Pedido";
  a.SecaoSetup = "MEUPEDIDO";
  a.TemToken = true;
  a.ConexaoAposToken = a.ConexaoAposPolling = true;
  // Status words are written in upper case here. MeuPedidoAcoes lowers them into the URL path.
  a.Confirmacao = "APPROVE";
  a.Transito = {"TRAFFIC"};
  a.Pronto = {"READY"};
  a.Finalizado = {"CONCLUDED"};
  a.TemIcone = true;
  a.TesteJson = {.Item = "MEU PEDIDO", .Ordem = 60, .Marcador = "TESTE", .MarcadorLinha = "TESTE"};
  a.Logs.Titulo = "MeuPedido";
  a.Logs.Ordem = 70;
  a.Logs.Pecas = {TPecaLogs::DeMemo(MemoLogMP), TPecaLogs::DeMemo(MemoJsonMP)};
  a.Logs.Palavras = {{"APPROVE", "approve"}, {"READY", "ready"}, {"TRAFFIC", "traffic"}, {"CONCLUDED", "concluded"}};
  // Its settings page; the password is stored ciphered.
  using T = TTipoCampoConfig;
  using G = TGuardaCampoConfig;
  // The password field is marked ciphered, which matches the deciphering done in
  // CarregarConfiguracao.
  a.Configuracao = {"Meu Pedido", "tbMP", 5, {
      {.Nome = "edLoginMP", .Rotulo = "E-mail", .Guarda = G::Configplataformas, .Chave = "EMAILMP"},
      {.Nome = "edSenhaMP", .Rotulo = "Senha", .Tipo = T::Senha, .Guarda = G::Configplataformas, .Chave = "SENHAMP",
       .Cifrado = true},
      TCampoConfig::Habilitar("MEUPEDIDO", "MP")}};
  a.Logs.Acoes = {.Escolhas = "cbAcoesMP",
                  .Pedido = "edCodPedidoMP",
                  .Confirmar = TControleLogs::ConfirmarStatus("Button9"),
                  .Extras = {{.Nome = "Button10", .Texto = "Get Json", .Funcao = TFuncaoControleLogs::BuscarJson}}};
  return a;
}

TResultadoAcao TMeuPedido::Acao(const QString&, const QString& acao, const QString& codPedido) {
  return MeuPedidoAcoes(acao, codPedido);
}

TResultadoAcao TMeuPedido::MeuPedidoAcoes(const QString& Acao, const QString& CodPedido) {
  TResultadoAcao res;
  try {
    const QString base = BaseExigida();
    THttpRequest r;
    r.Method = "POST";
    // For example, action APPROVE on order 123 posts to base + orders/status/123/approve.
    r.Url = MontarUrl(base, {"orders", "status", CodPedido, Acao.toLower()});
    // Uses whatever token is held; this method never logs in.
    r.Header("Authorization", "Bearer " + FEstadoMP.Token.Texto());
    const THttpResponse resp = FContext.Http.Send(r);
    // A 2xx with no body or a JSON one; a page of another kind is a failure.
    res = JulgarResposta(resp, {{200, 201, 202, 204}, {}});
    // Runs after the reply is judged, so a 401 or 403 both fails the action and drops the token.
    TokenRecusado(resp.StatusCode);
  } catch (const std::exception& e) {
    // An exception, such as a missing base address, becomes a failure with status 0 and its
    // message.
    res = {false, 0, QString::fromUtf8(e.what())};
  }
  if (!res.Ok)
    Memo(MemoLogMP, TClock::TextoMemo() + " - (MeuPedido) - Ação " + Acao + " do pedido " + CodPedido +
                          " não realizada: " + res.Mensagem);
  return res;
}
