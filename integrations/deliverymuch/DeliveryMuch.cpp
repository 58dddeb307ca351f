/*
 * Connects the program to the Delivery Much marketplace. It obtains a password-grant access token
 * and reads the restaurant's company id from that token's claims. It polls the order list and
 * imports each order that waits for the restaurant through the shared entry road. It also sends
 * order actions and cancellations, and switches the store online or offline and sets its delivery
 * times. Every request reads the token, company id and online state kept in FEstado, and takes its
 * addresses and time-out from FConfig. A token has to be obtained first: the listing returns early
 * without one, and the store and delivery-time calls need the company id that only a decoded token
 * supplies.
 */
#include "integrations/deliverymuch/DeliveryMuch.h"
#include "core/orders/VerificacaoPedido.h"

#include "core/infra/Background.h"
#include "core/infra/SetupIni.h"
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/HttpClient.h"
#include "core/infra/IniFile.h"
#include "core/infra/Installation.h"
#include "core/orders/ImportHelpers.h"
#include "core/orders/EstadoPedido.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "core/infra/VidaToken.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/LeituraPedido.h"
#include "integrations/deliverymuch/DeliveryMuchPedido.h"
#include "integrations/Plataformas.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace {

// The platform's name. It is written into every log row and passed to the order lookups and the
// entry road.
const QString kDM = TPlataforma::DeliveryMuch;
// A token is renewed this long before Delivery Much says it expires.
constexpr qint64 kMargemExpiracaoSeg = 60;
// The token grant's key in FEsperaToken.
const QString kChaveToken = QStringLiteral("token");

// The reply as it may be shown or logged: token members masked.
QString RespostaMascarada(const QByteArray& body) {
  // Masks the token members, so a grant reply can be shown in the memo or logged without exposing
  // a usable token.
  return JsonMascarado(body, {"access_token", "refresh_token", "id_token"});
}

// A transport error wins when there is one. Otherwise the text is the status plus at most 300
// characters of the masked body. The trim drops the trailing space when the body is empty, so a
// bare 401 gives "HTTP 401".
QString ErroHttp(const THttpResponse& r) {
  if (!r.Error.isEmpty()) return r.Error;
  return QString("HTTP %1 %2").arg(r.StatusCode).arg(RespostaMascarada(r.Body).left(300)).trimmed();
}

// The status as text, for the status column of the log rows.
QString Status(const THttpResponse& r) { return QString::number(r.StatusCode); }

// Pairs an action word the callers use with the path segment that EnviarAcao appends to
// orders/<id>.
struct TPalavraDM {
  const char* Palavra;
  const char* Caminho;
};
// The only words EnviarAcao accepts. Matching is exact and case-sensitive, so "accept" in lower
// case is refused as unknown.
const TPalavraDM kAcoes[] = {
    {"RECEIVE", "receive"}, {"ACCEPT", "accept"}, {"READY", "ready"}, {"OPEN", "open"}, {"PRINT", "print"},
};

}  // namespace

// Picks the base address, token address, client id and client secret from the installation values
// of section DELIVERYMUCH, choosing by the production flag AmbProducaoDM.
void TConfiguracaoDeliveryMuch::ConfigurarDM() {
  const bool p = AmbProducaoDM;
  UrlBaseDM = Instalacao::ValorAmbiente("DELIVERYMUCH", "URLBASE", p);
  UrlTokenDM = Instalacao::ValorAmbiente("DELIVERYMUCH", "URLTOKEN", p);
  ClientIdDM = Instalacao::ValorAmbiente("DELIVERYMUCH", "CLIENTID", p, "NGgN6MqeTEMdAXJlHuT1BnwT9LvBxdO7",
                                         "JTVVLxcI7HLoXYZAplhaFDjTkRaNXRfu");
  ClientPassDM = Instalacao::ValorAmbiente("DELIVERYMUCH", "CLIENTSECRET", p);
}

// A value that is missing, not a number, zero or negative gives 10000 ms. For example, " 15000 "
// trims and parses to 15000, while "abc" or "0" gives 10000.
int LerTimeOutDM() {
  bool ok = false;
  const int v = SetupIni::Valor("DELIVERYMUCH", "TIMEOUT").trimmed().toInt(&ok);
  return ok && v > 0 ? v : 10000;
}

// The addresses are fixed at construction, so UrlBase and the token address exist before any
// configuration is loaded.
TDeliveryMuch::TDeliveryMuch(TAppContext& context) : FContext(context) {
  FConfig.Alterar([](TConfiguracaoDeliveryMuch& c) { c.ConfigurarDM(); });
}

// The time-out is refreshed on every load. The login and password change only when the tables were
// read; otherwise the values held before stay as they were.
void TDeliveryMuch::CarregarConfiguracao(const QString&, const TConfiguracaoLida& lida) {
  const int timeout = LerTimeOutDM();
  const QVariantMap linha = lida.LinhaDe(kDM);
  FConfig.Alterar([&](TConfiguracaoDeliveryMuch& c) {
    c.TimeOutDM = timeout;
    if (!lida.Tabelas) return;
    c.LoginDM = linha.value("LOGIN").toString();
    c.SenhaDM = linha.value("SENHA").toString();
  });
}

// Case-insensitive, so "deliverymuch" in any casing matches kDM.
bool TDeliveryMuch::Suporta(const QString& plataforma) const {
  return plataforma.compare(kDM, Qt::CaseInsensitive) == 0;
}

// Trailing slashes are stripped so that MontarUrl does not produce a doubled separator. A base
// ending in "//" loses both.
QString TDeliveryMuch::UrlBase() const {
  QString base = FConfig.Ler().UrlBaseDM.trimmed();
  while (base.endsWith('/')) base.chop(1);
  return base;
}

// Forwards to the context's log under the given memo channel.
void TDeliveryMuch::Memo(TCanalMemo memo, const QString& linha) { FContext.Log.Linha(memo, linha); }

// Replaces every occurrence of each secret held from the last grant. Values shorter than 4
// characters, the empty one included, are left untouched. The lock is needed because TokenDM
// rewrites FSegredos from another thread.
QString TDeliveryMuch::SemSegredos(const QString& texto) const {
  QString r = texto;
  QMutexLocker l(&FEstadoLock);
  for (const QString& s : FSegredos)
    if (s.size() >= 4) r.replace(s, "****");
  return r;
}

// Valid only when a token is held with a valid expiry and the clock is still more than
// kMargemExpiracaoSeg before it. A token expiring at 12:00:00 counts as expired from 11:59:00 on.
bool TDeliveryMuch::TokenValido() const {
  if (FEstado.Token.Vazio()) return false;
  const QDateTime expira = FEstado.Token.Expira();
  return expira.isValid() && TClock::Now() < expira.addSecs(-kMargemExpiracaoSeg);
}

// The platform argument is ignored; the single token is dropped.
void TDeliveryMuch::EsquecerToken(const QString&) { DescartarToken(); }

// Only the token and the connected flag are cleared. The company id and the online state keep
// their last values.
void TDeliveryMuch::DescartarToken() {
  FEstado.Token.Limpar();
  FEstado.Conectado = false;
}

// Reads the database on every call. A missing row, or an empty login or password, gives false.
bool TDeliveryMuch::TemLoginDM() {
  auto conn = FContext.Banco.Conexao();
  QSqlQuery q = conn->Exec("select LOGINDM, SENHADM from configplataformas where COD=1");
  if (!q.next()) return false;
  return !q.value(0).toString().isEmpty() && !q.value(1).toString().isEmpty();
}

// The clock's memo text prefixes the fixed message.
QString TDeliveryMuch::LinhaSemLoginDM() {
  return TClock::TextoMemo() + " - " +
         QString::fromUtf8("(DELIVERY MUCH) - ERRO: Login e senha não preenchidos em configurações.");
}

// ---------------------------------------------------------------------------
// Token and company

QString TDeliveryMuch::GetCompanyIdDM(const QString& Token, QString* motivo) {
  // Every failure path goes through here: it stores the reason when the caller asked for one and
  // returns an empty id.
  auto falha = [&](const QString& m) {
    if (motivo) *motivo = m;
    return QString();
  };
  // The claims are the second dot-separated segment. A token without a dot, or with an empty
  // second segment, fails here.
  const QStringList partes = Token.split('.');
  if (partes.size() < 2 || partes[1].isEmpty()) return falha("token sem a parte das claims");
  // base64url, with or without its trailing '='.
  QByteArray b64 = partes[1].toLatin1();
  // Converts base64url to standard base64 and pads to a multiple of 4. A 22-character segment gets
  // two '=' signs and becomes 24.
  b64.replace('-', '+').replace('_', '/');
  while (b64.size() % 4) b64.append('=');
  // The abort option turns any invalid character into a failure instead of a partial decode.
  const auto decodificado = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decodificado) return falha("claims do token não são base64");
  const QJsonDocument doc = QJsonDocument::fromJson(*decodificado);
  if (!doc.isObject()) return falha("claims do token não são um objeto JSON");
  const QJsonObject claims = doc.object();
  // The first key, in the object's key order, that ends in "/user_claims" and holds an object
  // decides the result. If its companies list is invalid the call fails without looking at later
  // keys.
  for (auto it = claims.begin(); it != claims.end(); ++it) {
    if (!it.key().endsWith("/user_claims") || !it.value().isObject()) continue;
    const QJsonValue companies = it.value().toObject().value("companies");
    if (!companies.isArray()) return falha("claims sem a lista companies");
    const QJsonArray lista = companies.toArray();
    if (lista.isEmpty()) return falha("lista companies vazia");
    // Only the first element of companies is used, read as text by TextoJson.
    const QString id = TextoJson(lista.first());
    if (id.isEmpty()) return falha("company id vazio");
    return id;
  }
  return falha("token sem o objeto user_claims");
}

// FTokenLock serialises grants. A caller that waited behind a successful grant finds TokenValido
// true and returns without a second request.
bool TDeliveryMuch::TokenDM() {
  QMutexLocker lock(&FTokenLock);
  if (TokenValido()) {
    FEstado.Conectado = true;
    return true;
  }
  try {
    const TConfiguracaoDeliveryMuch cfg = FConfig.Ler();
    auto conn = FContext.Banco.Conexao();
    // Without the platform's row in configplataforma, nothing is requested and the token held is
    // left as it was.
    if (conn->Scalar("select COD from configplataforma where PLATAFORMA=:pplataforma", {{":pplataforma", kDM}})
            .isNull()) {
      GravarLogSeguro("", QString::fromUtf8("Request de Token Erro: Ausencia de configurações da plataforma no config;"),
                      "", kDM);
      return false;
    }
    // A missing row yields an empty login and password, which are still sent in the grant.
    QSqlQuery q = conn->Exec("select LOGINDM, SENHADM from configplataformas where COD=1");
    const bool temLinha = q.next();
    const QString login = temLinha ? q.value(0).toString() : QString();
    const QString senha = temLinha ? q.value(1).toString() : QString();
    // The connection is released before the network request, so it is not held while the grant
    // waits for its reply.
    conn.reset();
    {
      QMutexLocker l(&FEstadoLock);
      // Replaced on each grant so that SemSegredos blots out exactly what this request sent.
      FSegredos = QStringList{senha, cfg.ClientPassDM};
    }

    QString url = cfg.UrlTokenDM.trimmed();
    while (url.endsWith('/')) url.chop(1);
    // An empty token address drops the held token, so the connected picture shows the failure.
    if (url.isEmpty()) {
      GravarLogSeguro("", QString::fromUtf8("Token | erro: endereço de autenticação não configurado "
                                            "(Instalacao.ini [DELIVERYMUCH] URLTOKEN)"),
                      "", kDM);
      DescartarToken();
      return false;
    }

    // The key order and spacing the marketplace expects, with every value escaped.
    const QString corpo = "{\"grant_type\": " + LiteralJson("password") + ",\"client_id\": " +
                          LiteralJson(cfg.ClientIdDM) + ",\"client_secret\": " + LiteralJson(cfg.ClientPassDM) +
                          ",\"username\": " + LiteralJson(login) + ",\"password\": " + LiteralJson(senha) +
                          ",\"scope\": " + LiteralJson("offline_access") + "}";
    // The grant goes to the token address followed by /oauth/token, with the configured time-out.
    THttpRequest r;
    r.Method = "POST";
    r.Url = url + "/oauth/token";
    r.ContentType = "application/json";
    r.Body = corpo.toUtf8();
    r.TimeoutMs = cfg.TimeOutDM;
    const THttpResponse resp = FContext.Http.Send(r);

    // The body is parsed whatever the status. A non-JSON reply gives an empty object and therefore
    // an empty token.
    const QJsonDocument doc = QJsonDocument::fromJson(resp.Body);
    const QJsonObject o = doc.object();
    const QString token = o.value("access_token").isString() ? o.value("access_token").toString() : QString();
    // The memo is cleared first, so it only ever shows the latest grant reply, with tokens masked
    // and the sent secrets blotted out.
    FContext.Log.Limpar(MemoJsonDM);
    FContext.Log.Linha(MemoJsonDM, SemSegredos(RespostaMascarada(resp.Body)));

    // Any one of these three failures drops the token and logs the error; the caller's wait policy
    // decides when the next attempt happens.
    if (!resp.Ok() || !doc.isObject() || token.isEmpty()) {
      DescartarToken();
      GravarLogSeguro("", SemSegredos("Token | erro: " + ErroHttp(resp)), Status(resp), kDM);
      return false;
    }

    // The lifetime read strictly and bounded: one not given still serves a while.
    FEstado.Token.Definir(token, TClock::Now().addSecs(VidaToken::Segundos(o.value("expires_in"))));
    // Set together with the token, so ConectadoDM reports true from the first successful grant on.
    FEstado.Conectado = true;

    QString motivo;
    // The company id is replaced only when this token carries one. A failed decode keeps the
    // earlier id and logs the reason instead.
    const QString company = GetCompanyIdDM(token, &motivo);
    if (!company.isEmpty()) FEstado.CompanyId.Definir(company);
    else GravarLogSeguro("", "Token | company id não obtido: " + motivo, Status(resp), kDM);
    // Only a masked form of the token reaches the log.
    GravarLogSeguro("", "Request de Token : " + MascararSegredo(token), Status(resp), kDM);
    return true;
  } catch (const TDatabaseError& e) {
    // A database error does not drop the token, so the held token and the connected flag stay as
    // they were.
    GravarLogSeguro("", SemSegredos("Erro (TokenDM): " + e.Message()), e.Code(), kDM);
  } catch (const std::exception& e) {
    // Any other exception drops the token before logging.
    DescartarToken();
    GravarLogSeguro("", SemSegredos("Token | erro: " + QString::fromUtf8(e.what())), "", kDM);
  }
  // Reached only through an exception. After a database error this can report true for the token
  // still held; after any other exception it is false, because the token was dropped.
  return !FEstado.Token.Vazio() && FEstado.Conectado;
}

// Without a login and password there is no grant and no backoff step; the memo says why.
void TDeliveryMuch::Token(const QString&) {
  if (!TemLoginDM()) {
    Memo(TCanalMemo::MemoLogs, LinhaSemLoginDM());
    return;
  }
  // A refused grant is not asked again at every tick: no request and no log
  // row until its wait is over.
  if (!FEsperaToken.Liberado(kChaveToken)) return;
  // Success resets the wait and failure lengthens it, per FEsperaToken's policy.
  if (TokenDM())
    FEsperaToken.Conseguiu(kChaveToken);
  else
    FEsperaToken.Falhou(kChaveToken);
}

// ---------------------------------------------------------------------------
// Requests

THttpResponse TDeliveryMuch::Enviar(const QString& metodo, const QStringList& caminho, const QByteArray& corpo) {
  // With no base address no request is made; the reply carries only an error text.
  const QString base = UrlBase();
  if (base.isEmpty()) {
    THttpResponse r;
    r.Error = QString::fromUtf8("endereço da API não configurado (Instalacao.ini [DELIVERYMUCH] URLBASE)");
    return r;
  }
  THttpRequest r;
  r.Method = metodo;
  r.Url = MontarUrl(base, caminho);
  r.ContentType = "application/json";
  // The header carries whatever token is held at the moment of sending.
  r.Header("Authorization", "Bearer " + FEstado.Token.Texto());
  r.Body = corpo;
  r.TimeoutMs = FConfig.Ler().TimeOutDM;
  const THttpResponse resp = FContext.Http.Send(r);
  // A 401 drops the token, so TokenValido fails and the next Token tick asks for a new one.
  if (resp.StatusCode == 401) DescartarToken();
  return resp;
}

// ---------------------------------------------------------------------------
// Order list

void TDeliveryMuch::Polling(const QString&) {
  // Same login check as Token, so both timers report a missing login the same way.
  if (!TemLoginDM()) {
    Memo(TCanalMemo::MemoLogs, LinhaSemLoginDM());
    return;
  }
  // The whole listing, including its error handling, lives in ListarPedidosDM.
  ListarPedidosDM();
}

void TDeliveryMuch::ListarPedidosDM() {
  try {
    // Checked before the token, so a missing address is reported even when no token exists.
    if (UrlBase().isEmpty()) {
      // exchange(true) logs the missing address only on its first occurrence. Later polls return
      // silently, because the flag is never reset here.
      if (!FAvisadoSemEndereco.exchange(true))
        GravarLogSeguro("", QString::fromUtf8("Polling | erro: endereço da API não configurado "
                                              "(Instalacao.ini [DELIVERYMUCH] URLBASE)"),
                        "", kDM);
      return;
    }
    // Without a token the request could only be refused: the token timer gets one.
    if (FEstado.Token.Vazio()) return;

    const THttpResponse resp = Enviar("GET", {"orders"});
    // Only 200 counts as success here, unlike the actions, which accept any of four 2xx codes.
    if (resp.StatusCode != 200) {
      GravarLogSeguro("", "Polling | erro: " + ErroHttp(resp), Status(resp), kDM);
      return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(resp.Body);
    if (!doc.isObject()) {
      GravarLogSeguro("", "Polling | erro: resposta não é um objeto JSON: " + resp.Text().left(300), Status(resp), kDM);
      return;
    }
    const QJsonObject lista = doc.object();
    // total is read as a number, or parsed from its text when it is a string. A string "3" gives
    // 3, while a missing field or 0 ends the listing.
    if (static_cast<int>(lista.value("total").toDouble(TextoJson(lista.value("total")).toDouble())) < 1) return;

    // The orders waiting for the restaurant, in the list's order.
    QStringList ids;
    // ids keeps the list's order and aguardando gives lookup by id. When an id repeats in docs,
    // the first occurrence wins.
    QHash<QString, QJsonObject> aguardando;
    for (const QJsonValue& v : lista.value("docs").toArray()) {
      const QJsonObject pedido = v.toObject();
      // Only orders whose status is OPENED and whose stage is WAITING_COMPANY are taken; every
      // other order is skipped.
      if (TextoJson(pedido.value("status")) != "OPENED" || TextoJson(pedido.value("stage")) != "WAITING_COMPANY")
        continue;
      const QString id = TextoJson(pedido.value("id"));
      // Blank ids are skipped, and so are ids already collected in this listing.
      if (id.trimmed().isEmpty() || aguardando.contains(id)) continue;
      ids << id;
      aguardando.insert(id, pedido);
    }
    if (ids.isEmpty()) return;

    auto conn = FContext.Banco.Conexao();
    // Known orders (live or archived) in one lookup.
    const QSet<QString> conhecidos = LeituraPedido::PedidosConhecidos(*conn, ids, kDM);
    // TomarPedidosNovos gets the ids, the known set and a callback that imports one id from its
    // held object in listing mode. The log row is written only when the result reports a new
    // order.
    TomarPedidosNovos(ids, conhecidos, kDM, [&](const QString& id) {
      const TResultadoEntrada r = Importar(*conn, id, aguardando.value(id), TModoEntrada::Listagem);
      if (r.Novo()) GravarLogSeguro(id, "Request de Polling | Pedido Incluido: " + id, "", kDM);
      return r;
    });
  } catch (const TDatabaseError& e) {
    // Database errors carry their own code into the log row. Other exceptions are logged with an
    // empty code.
    GravarLogSeguro("", "Erro (ListarPedidosDM): " + e.Message(), e.Code(), kDM);
  } catch (const std::exception& e) {
    GravarLogSeguro("", "Polling | erro: " + QString::fromUtf8(e.what()), "", kDM);
  }
}

// ---------------------------------------------------------------------------
// Import

TResultadoEntrada TDeliveryMuch::Importar(TDbConnection& conn, const QString& id, const QJsonObject& pedido,
                                          TModoEntrada modo) {
  // Delivery Much's part of the road: the order handed over as its object,
  // its JSON file kept before the write and its JSON row inside it.
  class TEntradaDM final : public TPassosEntrada {
  public:
    // Holds references to the id and the order object. These stay valid because the object lives
    // only for the duration of the EntrarPedidoJson call.
    TEntradaDM(TDeliveryMuch& dm, const QString& id, const QJsonObject& pedido, bool teste)
        : F(dm), IdPedido(id), Objeto(pedido), Teste(teste) {
      Plataforma = kDM;
      Rotina = "GetPedidoDM";
      Anuncio.Titulo = "Delivery Much";
      // Set to false in the base class's field; this step sets no other value of it.
      MemoNaoImportado = false;
    }
    QString Id(const QJsonObject& o) const override { return TextoJson(o.value("id")); }
    // A status other than OPENED is thrown as an error, so the road logs the order and does not
    // import it. Products are loaded by the order's codes for the current environment, and a
    // non-empty dm.Erro turns the order into a refusal.
    TPedidoMontado Montar(TDbConnection& c, const QJsonObject& o) const override {
      if (TextoJson(o.value("status")) != "OPENED")
        throw TError("Pedido " + IdPedido + " com status " + TextoJson(o.value("status")) + ": não importado");
      const bool producao = F.FConfig.Ler().AmbProducaoDM;
      const TProdutosDM produtos = TProdutosDM::Carregar(c, CodigosPedidoDM(o, producao));
      TPedidoDM dm = MontarPedidoDM(o, produtos, producao);
      TPedidoMontado p;
      p.Dados = std::move(dm.Dados);
      p.Id = IdPedido;
      if (!dm.Erro.isEmpty()) p.Erro = TErroPedido::Recusa(dm.Erro);
      p.LinhasMemo = dm.LinhasMemo;
      return p;
    }
    // In test mode nothing is kept. Otherwise the JSON is built once, kept in Json and saved as a
    // file before the write; Json is mutable because the method is const.
    void AntesDeGravar(TAppContext*, const TPedidoMontado&, TModoEntrada) const override {
      if (Teste) return;
      Json = JsonPedidoDM(Objeto);
      GuardarJsonArquivo(Json, IdPedido, kDM, QStringLiteral("Erro (GetPedidoDM): arquivo JSON não gravado: "));
    }
    // Runs on the write's connection after the order is stored. Prices from complements are
    // computed only when some item asks for a computed price, and the JSON row is saved except in
    // test mode.
    void DepoisDeGravar(TDbConnection& c, int codMov, const TPedidoMontado& p, TModoEntrada,
                        const QByteArray&) const override {
      TEstadoPedido::DefinirServidor(c, codMov);
      // Rows priced from their complements only where a row asks for it.
      if (TemPrecoCalculado(p.Dados.Itens)) {
        CalcularPrecoPaisDM(c, codMov);
        CalcularValorComposicao(c, codMov);
      }
      if (!Teste) GuardarJsonPedido(Json, IdPedido, kDM, c);
    }
    // Memo lines are written only when an order was actually stored, that is, when CodMov is
    // non-zero.
    void AposCommit(TResultadoEntrada& res, const TPedidoMontado& p, TModoEntrada) const override {
      if (res.CodMov == 0) return;
      for (const QString& linha : p.LinhasMemo) F.Memo(MemoJsonDM, linha);
    }
    QString ErroPrefixo(const QString&) const override { return QStringLiteral("Erro (GetPedidoDM): "); }

  private:
    TDeliveryMuch& F;
    const QString& IdPedido;
    const QJsonObject& Objeto;
    const bool Teste;
    // The order as its JSON file and row keep it (not in the test window).
    mutable QString Json;
  };
  // Test mode is derived from the entry mode, so only the JSON window skips the file and the row.
  return EntrarPedidoJson(FContext, TEntradaDM(*this, id, pedido, modo == TModoEntrada::Teste), pedido, modo, id,
                          &conn);
}

// The first document whose id matches is imported directly. When none matches, a log row names the
// order and the result is false.
bool TDeliveryMuch::GetPedidoDM(const QString& CodPedido, const QJsonObject& resposta) {
  try {
    for (const QJsonValue& v : resposta.value("docs").toArray()) {
      const QJsonObject pedido = v.toObject();
      if (TextoJson(pedido.value("id")) != CodPedido) continue;
      auto conn = FContext.Banco.Conexao();
      return Importar(*conn, CodPedido, pedido, TModoEntrada::Direta).Ok();
    }
    GravarLogSeguro(CodPedido, "Erro (GetPedidoDM): pedido " + CodPedido + " não está na resposta", "", kDM);
  } catch (const std::exception& e) {
    GravarLogSeguro(CodPedido, "Erro (GetPedidoDM): " + QString::fromUtf8(e.what()), "", kDM);
  }
  return false;
}

// Any marker other than "TESTE" is refused without a log row.
bool TDeliveryMuch::GetPedidoDM(const QString& CodPedido, const QString& jsonCarregado, const QString& numPedido) {
  if (CodPedido != "TESTE") return false;
  QString id = numPedido.trimmed();
  try {
    const QJsonDocument doc = QJsonDocument::fromJson(jsonCarregado.toUtf8());
    if (!doc.isObject()) throw TError("JSON carregado não é um objeto");
    const QJsonArray docs = doc.object().value("docs").toArray();
    // With no number typed and exactly one document in the list, that document's id is used. Two
    // or more documents and no number raise an error.
    if (id.isEmpty() && docs.size() == 1) id = TextoJson(docs.first().toObject().value("id"));
    if (id.isEmpty()) throw TError("número do pedido não informado");
    for (const QJsonValue& v : docs) {
      const QJsonObject pedido = v.toObject();
      if (TextoJson(pedido.value("id")) != id) continue;
      auto conn = FContext.Banco.Conexao();
      return Importar(*conn, id, pedido, TModoEntrada::Teste).Ok();
    }
    throw TError("pedido " + id + " não está no JSON carregado");
  } catch (const std::exception& e) {
    GravarLogSeguro(id, "Erro (GetPedidoDM): " + QString::fromUtf8(e.what()), "", kDM);
  }
  return false;
}

// Both the marker and the forwarded code have to be "TESTE" for an import to happen.
bool TDeliveryMuch::ImportarJson(const QString&, const QString& marcador, const QString& json,
                                 const QString& numPedido) {
  return marcador == "TESTE" && GetPedidoDM("TESTE", json, numPedido);
}

// ---------------------------------------------------------------------------
// Order actions and cancellation

TResultadoAcao TDeliveryMuch::EnviarAcao(const QString& acao, const QString& codPedido) {
  // An unknown word returns status 0 and a log row, and no request is sent.
  const TPalavraDM* escolhida = nullptr;
  for (const TPalavraDM& a : kAcoes)
    if (acao == a.Palavra) escolhida = &a;
  if (!escolhida) {
    GravarLogSeguro(codPedido, QString::fromUtf8("Ações | erro: ação desconhecida ") + acao + ", pedido " + codPedido,
                    "", kDM);
    return {false, 0, "Ação desconhecida: " + acao};
  }
  TResultadoAcao res;
  try {
    // For example, "READY" on order 42 sends PATCH orders/42/ready.
    const THttpResponse resp = Enviar("PATCH", {"orders", codPedido, escolhida->Caminho});
    // A 2xx with no body or a JSON one; a page of another kind is a failure.
    res = JulgarResposta(resp, {{200, 201, 202, 204}, {}});
    // A message that starts with "Resposta fora" is kept from JulgarResposta; every other failure
    // message is replaced by ErroHttp's text.
    if (!res.Ok && !res.Mensagem.startsWith("Resposta fora")) res.Mensagem = ErroHttp(resp);
  } catch (const std::exception& e) {
    // An exception becomes a failure with status 0 and its text as the message.
    res = {false, 0, QString::fromUtf8(e.what())};
  }
  // The memo gets a line in either case; only a failure also writes a log row with the message.
  if (res.Ok) {
    Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (DELIVERY MUCH) - " + QString::fromUtf8("Ação: ") + acao +
                         " Status: " + QString::number(res.StatusCode));
  } else {
    Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (DELIVERY MUCH) - " + QString::fromUtf8("Ação: ") + acao +
                         " Erro: " + QString::number(res.StatusCode));
    GravarLogSeguro(codPedido,
                    QString::fromUtf8("Ações | erro: ") + acao + ", pedido " + codPedido + ": " + res.Mensagem,
                    QString::number(res.StatusCode), kDM);
  }
  return res;
}

// Reduces the full result to its success flag.
bool TDeliveryMuch::DeliveryMuchAcoes(const QString& Acao, const QString& CodPedido) {
  return EnviarAcao(Acao, CodPedido).Ok;
}

TAcoesPlataforma TDeliveryMuch::Acoes(const QString& plataforma) const { return AcoesDe(plataforma); }

// Static, so callers can read the platform's description without an instance; the platform
// argument is ignored.
TAcoesPlataforma TDeliveryMuch::AcoesDe(const QString&) {
  TAcoesPlataforma a;
  // The main window's connection pictures (a click opens the store panel): after AMO Delivery's.
  a.LugarImagemConexao = 10;
  a.TextoConectado = QString::fromUtf8("Delivery Much conectado");
  a.TextoDesconectado = QString::fromUtf8("Delivery Much desconectado");
  a.Nome = "Delivery Much";
  a.SecaoSetup = "DELIVERYMUCH";
  a.TemToken = true;
  a.DesconectadoQuandoDesligada = true;
  // All the road's words are ones kAcoes knows, so EnviarAcao can map each of them to its path.
  a.AntesDaConfirmacao = {"RECEIVE"};
  a.Confirmacao = "ACCEPT";
  a.Transito = a.Pronto = {"READY"};
  a.Cancelamento = CancelamentoDe();
  a.TemIcone = true;
  a.TesteJson = {.Item = "DELIVERY MUCH", .Ordem = 40, .Marcador = "TESTE", .MarcadorLinha = "TESTE"};
  // Its import reads the order number typed in the window's box.
  a.TesteJson.ItensDoNumeroPedido = true;
  a.TesteJson.RotuloNumeroPedido = "Nº do Pedido Delivery Much:";
  a.TesteJson.NomeNumeroPedido = "edNumPedidoDM";
  a.Logs.Titulo = "Delivery Much";
  a.Logs.Ordem = 50;
  // The test request's grid: the order list's columns first.
  a.Logs.Pecas = {TPecaLogs::DeMemo(MemoJsonDM), TPecaLogs::DeMemo(MemoLogDM),
                  TPecaLogs::DeGrade("gridTesteDM", {}, {"id", "status", "stage", "consumer.name", "payment.total", "created_at"},
                                     {130, 130, 130, 130, 130, 130})};
  // Its row: the listing, the token, and the test request (the order list
  // with the held token, shown from the element typed); two developer buttons.
  a.Logs.Acoes = {
      .Extras = {{.Nome = "btListaPedidosDM", .Texto = "Lista Pedidos DM", .Funcao = TFuncaoControleLogs::ListarPedidos},
                 {.Nome = "btTokenDM", .Texto = "Token DM", .Funcao = TFuncaoControleLogs::Token},
                 {.Nome = "Edit1", .Texto = "docs", .Dica = "Elemento raiz", .Funcao = TFuncaoControleLogs::RaizTeste},
                 {.Nome = "Button3", .Texto = "Definir Raiz", .Funcao = TFuncaoControleLogs::DefinirRaiz},
                 {.Nome = "Button4", .Texto = "Executar Teste", .Funcao = TFuncaoControleLogs::ExecutarTeste,
                  .Memo = MemoJsonDM, .Grade = "gridTesteDM"},
                 {.Nome = "Button1", .Texto = "Button1", .Estado = TEstadoControleLogs::Oculto,
                  .Funcao = TFuncaoControleLogs::TarefaVazia},
                 {.Nome = "Button5", .Texto = "Button5", .Estado = TEstadoControleLogs::Oculto}}};
  using T = TTipoCampoConfig;
  using G = TGuardaCampoConfig;
  // The login and password fields are saved to the LOGINDM and SENHADM columns of
  // configplataformas, the same columns that TemLoginDM and TokenDM read.
  a.Configuracao = {"Delivery Much", "tbDM", 4, {
      {.Nome = "edLoginDM", .Rotulo = "Login", .Guarda = G::Configplataformas, .Chave = "LOGINDM"},
      {.Nome = "edSenhaDM", .Rotulo = "Senha", .Tipo = T::Senha, .Guarda = G::Configplataformas, .Chave = "SENHADM"},
      TCampoConfig::Habilitar("DELIVERYMUCH", "DM")}};
  return a;  // told nothing when the order closes
}

TResultadoAcao TDeliveryMuch::Acao(const QString&, const QString& acao, const QString& codPedido) {
  return EnviarAcao(acao, codPedido);
}

TResultadoAcao TDeliveryMuch::EnviarCancelamento(const QString& motivo, const QString& codPedido) {
  // Ten characters are rejected and eleven are accepted. A rejected reason sends nothing.
  if (motivo.size() <= 10) {
    GravarLogSeguro(codPedido, "Cancelamento de pedido | erro: motivo com 10 caracteres ou menos, nada enviado", "", kDM);
    return {false, 0, "Motivo com 10 caracteres ou menos"};
  }
  THttpResponse resp;
  try {
    // The reason travels as cancellation_description in compact JSON.
    const QByteArray corpo =
        QJsonDocument(QJsonObject{{"cancellation_description", motivo}}).toJson(QJsonDocument::Compact);
    resp = Enviar("PATCH", {"orders", codPedido, "cancel"}, corpo);
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  // The message shows how the stored order is identified, read from the database by its code.
  if (resp.Ok()) {
    FContext.Perguntas.Mensagem(TTipoMensagem::Success, "Pedido cancelado com sucesso!\n" +
                                                            IdentificacaoPedidoArmazenado(FContext.Banco, codPedido, kDM));
    return {true, resp.StatusCode, resp.Text()};
  }
  GravarLogSeguro(codPedido, "Cancelamento de pedido | erro: pedido " + codPedido + ": " + ErroHttp(resp), Status(resp),
                  kDM);
  FContext.Perguntas.Mensagem(TTipoMensagem::Error, QString::fromUtf8("Não foi possivel cancelar o pedido!\n") +
                                                      IdentificacaoPedidoArmazenado(FContext.Banco, codPedido, kDM));
  // The failure text is ErroHttp's, so a transport error wins over the status.
  return {false, resp.StatusCode, ErroHttp(resp)};
}

bool TDeliveryMuch::CancelarPedidoDM(const QString& Motivo, const QString& CodPedido) {
  return EnviarCancelamento(Motivo, CodPedido).Ok;
}

TResultadoAcao TDeliveryMuch::Cancelar(const QString&, const QString& codPedido, const QString& motivo,
                                       const QString&, const QString&) {
  return EnviarCancelamento(motivo, codPedido);
}

// ---------------------------------------------------------------------------
// Store state and delivery time

bool TDeliveryMuch::OnOffDM(const QString& estado) {
  // Any word other than ONLINE or OFFLINE returns false without a memo line.
  if (estado != "ONLINE" && estado != "OFFLINE") return false;
  const QString company = FEstado.CompanyId.Valor();
  // The company id comes only from a decoded token, so before the first successful grant nothing
  // can be sent.
  if (company.isEmpty()) {
    Memo(TCanalMemo::MemoLogs,
         TClock::TextoMemo() + QString::fromUtf8(" - (DELIVERY MUCH) - Loja sem company id: estado não enviado"));
    return false;
  }
  THttpResponse resp;
  try {
    // For example, ONLINE sends PATCH companies/<id>/online.
    resp = Enviar("PATCH", {"companies", company, estado == "ONLINE" ? "online" : "offline"});
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  if (!resp.Ok()) {
    GravarLogSeguro("", "Ações ON/OFF | erro: " + estado + ": " + ErroHttp(resp), Status(resp), kDM);
    Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (DELIVERY MUCH) - " + estado + " recusado: " + Status(resp));
    return false;
  }
  // The state changes only after Delivery Much accepts it, so StatusLojaDM's label follows the
  // accepted state.
  FEstado.Online.Definir(estado);
  Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (DELIVERY MUCH) - " + (estado == "ONLINE" ? "Online!" : "Offline!"));
  return true;
}

// Builds the description of this platform's store panel, delivery-time controls and test list for
// the main window.
TControlesPlataforma TDeliveryMuch::Controles() const {
  TControlesPlataforma c;
  c.PainelLoja = true;
  c.NomePainel = "panelDetalhes";
  c.NomeChave = "swAbrirLojaDM";
  c.NomeStatus = "lbStatusLojaDM";
  c.PainelAcimaConectado = 150;
  c.PainelAcimaDesconectado = 160;
  c.TemposEntrega = true;
  c.TesteLista = true;
  return c;
}

// Combines the label with the connected flag.
TStatusLoja TDeliveryMuch::StatusLoja() const {
  const TStatusLojaDM s = StatusLojaDM();
  return {s.Online, s.Texto, s.Cor, ConectadoDM()};
}

// The switch is written first. The store call follows whether or not the write succeeded, and the
// write's error text is returned.
QString TDeliveryMuch::LigarLoja(bool ligado) {
  // A Setup.ini that cannot be written is named; the store is still switched.
  QString erro;
  try {
    SetupIni::Gravar("DELIVERYMUCH", "HABILITARDM", ligado ? "S" : "N");
  } catch (const std::exception& e) {
    erro = QString::fromUtf8(e.what());
  }
  LojaDM(ligado ? "ONLINE" : "OFFLINE");
  return erro;
}

void TDeliveryMuch::AposTokenDM() {
  // With the switch on, the store opens only if it was last seen OFFLINE. With the switch off, a
  // close is sent every time, even when the store is already offline.
  if (SetupIni::Ligado("DELIVERYMUCH", "HABILITARDM")) {
    if (OnlineDM() == "OFFLINE") LojaDM("ONLINE");
  } else {
    LojaDM("OFFLINE");
  }
}

void TDeliveryMuch::LojaDM(const QString& estado) {
  // Nothing is sent before the application hosts this object, and nothing once its closing has
  // begun.
  if (!FHospedagem.Contexto || (FHospedagem.Fechando && FHospedagem.Fechando())) return;
  // Calls in flight together could end in either order: the store follows
  // the last request.
  if (FLojaEmCurso) {
    // Only the latest request is kept: OFFLINE and then ONLINE arriving during a call send only
    // ONLINE afterwards.
    FLojaPendente = estado;
    return;
  }
  FLojaEmCurso = true;
  // The completion clears the flag and then either sends the pending state or, when none is
  // pending, notifies LojaAtualizada.
  TBackground::Run("OnOffDM", [this, estado] { OnOffDM(estado); }, FHospedagem.Contexto, [this] {
    FLojaEmCurso = false;
    const QString proximo = std::exchange(FLojaPendente, QString());
    if (!proximo.isEmpty()) LojaDM(proximo);
    else if (FHospedagem.LojaAtualizada) FHospedagem.LojaAtualizada();
  });
}

// Any value other than "ONLINE" shows the closed label.
TStatusLojaDM TDeliveryMuch::StatusLojaDM() const {
  const bool online = FEstado.Online.Valor() == "ONLINE";
  return online ? TStatusLojaDM{true, "Loja Aberta!", "#FF008000"} : TStatusLojaDM{false, "Loja Fechada!", "#FF000000"};
}

bool TDeliveryMuch::DefinirTempoEntregaBuscarDM(int TempoEntrega, int TempoBuscar) {
  const QString falhou = QString::fromUtf8("Não foi possivel definir tempo de Entrega e Busca!");
  const QString company = FEstado.CompanyId.Valor();
  // One positive time is enough to send. For example, (0, 20) is sent with delivery_time 0; (0, 0)
  // or a missing company id is refused locally.
  if ((TempoEntrega <= 0 && TempoBuscar <= 0) || company.isEmpty()) {
    FContext.Perguntas.Mensagem(TTipoMensagem::Error, falhou);
    return false;
  }
  THttpResponse resp;
  try {
    const QByteArray corpo = QJsonDocument(QJsonObject{{"delivery_time", TempoEntrega}, {"pickup_time", TempoBuscar}})
                                 .toJson(QJsonDocument::Compact);
    resp = Enviar("PATCH", {"companies", company}, corpo);
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  if (resp.Ok()) {
    FContext.Perguntas.Mensagem(TTipoMensagem::Success, "Tempo de Entrega Definido com sucesso!");
    return true;
  }
  GravarLogSeguro("", "Definir tempo buscar | erro: " + ErroHttp(resp), Status(resp), kDM);
  FContext.Perguntas.Mensagem(TTipoMensagem::Error, falhou);
  return false;
}

// ---------------------------------------------------------------------------
// The logs window's test request

QString TDeliveryMuch::TesteListaDM(const QString& raiz) {
  // The same GET of orders as the listing, but without the token check, so an empty token is sent
  // as it is.
  const QString base = UrlBase();
  if (base.isEmpty()) return QString::fromUtf8("endereço da API não configurado");
  THttpRequest r;
  r.Method = "GET";
  r.Url = MontarUrl(base, {"orders"});
  r.Accept = "application/json";
  r.Header("Authorization", "Bearer " + FEstado.Token.Texto());
  r.TimeoutMs = FConfig.Ler().TimeOutDM;
  const THttpResponse resp = FContext.Http.Send(r);
  // A failure returns the status with the transport error, or with the body's text when there is
  // no transport error.
  if (!resp.Ok()) return QString("HTTP %1 %2").arg(resp.StatusCode).arg(resp.Error.isEmpty() ? resp.Text() : resp.Error);
  const QJsonDocument doc = QJsonDocument::fromJson(resp.Body);
  // A body that is neither an array nor an object parses to an empty object.
  QJsonValue v = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
  // Walks the dotted path: "docs.0.id" takes docs, then element 0 of it, then its id. A numeric
  // part on a non-array is read as a member name, and a missing step yields an undefined value.
  for (const QString& parte : raiz.split('.', Qt::SkipEmptyParts)) {
    bool indice = false;
    const int i = parte.toInt(&indice);
    v = indice && v.isArray() ? v.toArray().at(i) : v.toObject().value(parte);
  }
  // Arrays and objects are returned as indented JSON; scalar values are returned as text through
  // TextoJson.
  if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson());
  if (v.isObject()) return QString::fromUtf8(QJsonDocument(v.toObject()).toJson());
  return TextoJson(v);
}
