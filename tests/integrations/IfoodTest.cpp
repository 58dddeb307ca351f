// iFood link, token, event polling and acknowledgement, actions and store
// status against a fake iFood server and the test database.
#include "IfoodFixture.h"
#include "support/RelogioTeste.h"
#include "support/PacoteTeste.h"

#include "core/infra/Clock.h"
#include "core/infra/HttpClient.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/Marketplaces.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <atomic>

namespace {

// Endpoint paths that the tests register replies for and filter the recorded requests by. Each
// reply is keyed by method and path, as in Server->Responder("POST", kAck, ...).
const std::string kToken = "/authentication/v1.0/oauth/token";
const std::string kPolling = "/order/v1.0/events:polling";
const std::string kAck = "/order/v1.0/events/acknowledgment";

// Builds a compact JSON array of events in the order given. Every event gets the same fixed
// createdAt, so tests that don't depend on event timing share one instant; EventosEm below takes a
// time per event.
std::string Eventos(const std::vector<std::array<const char*, 3>>& evs) {
  QJsonArray a;
  for (const auto& e : evs)
    a.append(QJsonObject{{"id", e[0]}, {"orderId", e[1]}, {"fullCode", e[2]},
                         {"createdAt", "2024-03-06T13:05:09.123Z"}});
  return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

// Events with their own creation times: {id, orderId, fullCode, createdAt}.
std::string EventosEm(const std::vector<std::array<const char*, 4>>& evs) {
  QJsonArray a;
  for (const auto& e : evs)
    a.append(QJsonObject{{"id", e[0]}, {"orderId", e[1]}, {"fullCode", e[2]}, {"createdAt", e[3]}});
  return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

// Qt::ISODate reads the "Z" or offset suffix, so the test clock can be set to an instant that
// compares directly with the events' createdAt values.
QDateTime Utc(const char* iso) { return QDateTime::fromString(iso, Qt::ISODate); }

// Collects the "id" of every event in every POST to the acknowledgement path, in request order and
// then array order. An event acknowledged twice appears twice, and a body that does not parse as a
// JSON array adds nothing.
QStringList IdsReconhecidos(const TFakeMarketplace& s) {
  QStringList ids;
  for (const auto& r : s.Requests("POST", kAck))
    for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(r.Body)).array())
      ids << v.toObject().value("id").toString();
  return ids;
}

}  // namespace

// ---------------------------------------------------------------------------
// Token

struct TokenCase {
  const char* name;
  const char* refresh;        // stored REFRESHTOKENIF
  int expiraEmMin;            // stored expiry, minutes from now
  bool expiraNula;            // stored expiry NULL
  const char* grant;          // expected grantType, "" = no request
};

// Runs the token test once per TokenCase row, on the shared iFood fixture.
class IfoodToken : public IfoodTestBase, public ::testing::WithParamInterface<TokenCase> {};

// TokenIF30 chooses among three outcomes (no request, the authorization_code grant, or the
// refresh_token grant) from the stored refresh token and the stored expiry, compared against a
// clock frozen at 12:00.
TEST_P(IfoodToken, ChoosesTheGrantFromTheStoredRowAndTheClock) {
  const TokenCase c = GetParam();
  const QDateTime agora(QDate(2024, 3, 6), QTime(12, 0, 0));
  // Freezing the clock makes every expiry offset exact. For example, expiraEmMin=29 stores 12:29,
  // which is 29 minutes ahead.
  TRelogioTeste::Definir(agora);
  // A NULL expiry comes from NuloTexto(), otherwise now plus the case's minutes. The authorization
  // code and verifier are always present, so the first-grant case only differs by its empty
  // refresh token.
  TestEnv::Sql("UPDATE configplataformas SET TOKENIF='tok-guardado', REFRESHTOKENIF=:r, AUTHORIZATIONCODEIF='auth-1', "
               "AUTHORIZATIONCODEVERIFIERIF='ver-1', DATAEXPIRATOKENIF=:e WHERE COD=1",
               {{":r", QString(c.refresh)}, {":e", c.expiraNula ? NuloTexto() : QVariant(agora.addSecs(c.expiraEmMin * 60))}});
  Ifood->EstadoIF().AccessToken.Limpar();
  Server->Responder("POST", kToken,
                    {200, R"({"accessToken":"tok-novo","refreshToken":"ref-novo","type":"bearer","expiresIn":21600})"});

  const bool gravou = Ifood->TokenIF30();

  const auto reqs = Server->Requests("POST", kToken);
  // An empty grant means no token request. The stored token is used as it is, the call reports
  // false because nothing new was written, and the link still counts as connected.
  if (!*c.grant) {
    EXPECT_TRUE(reqs.empty());
    EXPECT_FALSE(gravou);
    EXPECT_EQ(Ifood->EstadoIF().AccessToken.Valor(), "tok-guardado");
    EXPECT_TRUE(Ifood->EstadoIF().Conectado);
    return;
  }
  // Exactly one request: a renewal must never be sent twice in one call.
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.Param("clientId"), "cid-1");
  EXPECT_EQ(r.Param("clientSecret"), "segredo-do-cliente");
  EXPECT_EQ(r.Param("grantType"), c.grant);
  // Both grant types carry the stored authorization code. They differ in the verifier versus the
  // refresh token.
  EXPECT_EQ(r.Param("authorizationCode"), "auth-1");
  // The first grant sends the verifier and must not send a refreshToken parameter at all. A
  // renewal sends the stored refresh token instead.
  if (std::string(c.grant) == "authorization_code") {
    EXPECT_EQ(r.Param("authorizationCodeVerifier"), "ver-1");
    EXPECT_EQ(r.Params.count("refreshToken"), 0u);
  } else {
    EXPECT_EQ(r.Param("refreshToken"), c.refresh);
  }
  EXPECT_TRUE(gravou);
  // Both new tokens are written back to the configuration row, so the next start uses them.
  EXPECT_EQ(TestEnv::Valor("SELECT TOKENIF FROM configplataformas WHERE COD=1").toString(), "tok-novo");
  EXPECT_EQ(TestEnv::Valor("SELECT REFRESHTOKENIF FROM configplataformas WHERE COD=1").toString(), "ref-novo");
  // expiresIn less a minute's margin.
  EXPECT_EQ(TestEnv::Valor("SELECT DATAEXPIRATOKENIF FROM configplataformas WHERE COD=1").toDateTime(),
            agora.addSecs(21600 - 60));
  EXPECT_EQ(Ifood->EstadoIF().AccessToken.Valor(), "tok-novo");
  // ExpiresIn keeps the reply's seconds as text.
  EXPECT_EQ(Ifood->EstadoIF().ExpiresIn.Valor(), "21600");
  EXPECT_TRUE(Ifood->EstadoIF().Conectado);
  // Neither new token may be written to either visible log memo.
  for (const QString& linha : Janela.Memo("MemoLogs") + Janela.Memo("MemoLogIF")) {
    EXPECT_FALSE(linha.contains("tok-novo")) << linha.toStdString();
    EXPECT_FALSE(linha.contains("ref-novo")) << linha.toStdString();
  }
}

// These rows cover both sides of the 30-minute boundary (31 minutes keeps the token, 29 minutes
// renews it), long margins that keep it, an expired token and a NULL expiry. The first row has no
// refresh token, so it asks for the first grant even though its token still has ten hours left.
INSTANTIATE_TEST_SUITE_P(
    Cases, IfoodToken,
    ::testing::Values(TokenCase{"NotLinkedAsksFirstGrant", "", 600, false, "authorization_code"},
                      // A stored token of unknown lifetime is renewed in its last 30 minutes.
                      TokenCase{"FourHours59LeftKeepsStoredToken", "ref-1", 4 * 60 + 59, false, ""},
                      TokenCase{"ThirtyOneMinutesLeftKeepsStoredToken", "ref-1", 31, false, ""},
                      TokenCase{"TwentyNineMinutesLeftRefreshes", "ref-1", 29, false, "refresh_token"},
                      TokenCase{"FiveHoursLeftKeepsStoredToken", "ref-1", 5 * 60, false, ""},
                      TokenCase{"ExpiredSixHoursAgoRefreshes", "ref-1", -6 * 60, false, "refresh_token"},
                      TokenCase{"NoExpiryRefreshes", "ref-1", 0, true, "refresh_token"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the failure test once for each refused token reply.
class IfoodTokenFalha : public IfoodTestBase, public ::testing::WithParamInterface<TCannedReply> {};

// With a NULL expiry TokenIF30 must try a renewal. Each canned failure (401, a 200 HTML page, a
// 200 JSON reply with an empty accessToken) must leave the stored row untouched, mark the link
// disconnected and end MemoLogs with the authentication error.
TEST_P(IfoodTokenFalha, RefusedRequestKeepsTheStoredLink) {
  TestEnv::Sql("UPDATE configplataformas SET TOKENIF='tok-guardado', REFRESHTOKENIF='ref-1', "
               "DATAEXPIRATOKENIF=NULL WHERE COD=1");
  Ifood->EstadoIF().AccessToken.Limpar();
  Server->Responder("POST", kToken, GetParam());
  EXPECT_FALSE(Ifood->TokenIF30());
  EXPECT_EQ(TestEnv::Valor("SELECT TOKENIF FROM configplataformas WHERE COD=1").toString(), "tok-guardado");
  EXPECT_EQ(TestEnv::Valor("SELECT REFRESHTOKENIF FROM configplataformas WHERE COD=1").toString(), "ref-1");
  EXPECT_TRUE(TestEnv::Valor("SELECT DATAEXPIRATOKENIF FROM configplataformas WHERE COD=1").isNull());
  EXPECT_FALSE(Ifood->EstadoIF().Conectado);
  ASSERT_FALSE(Janela.Memo("MemoLogs").isEmpty());
  EXPECT_TRUE(Janela.Memo("MemoLogs").last().contains("erro na autenticação do ifood"));
}

// An error status, a non-JSON page with status 200, and JSON with no usable token: each is
// refused.
INSTANTIATE_TEST_SUITE_P(Cases, IfoodTokenFalha,
                         ::testing::Values(TCannedReply{401, R"({"error":{"code":"Unauthorized"}})"},
                                           TCannedReply{200, "<html>manutenção</html>", "text/html"},
                                           TCannedReply{200, R"({"accessToken":""})"}));

// UserCode asks for a new pairing code with the client id. It stores the code and its verifier,
// and does not clear the token, refresh token, authorization code or expiry of the link already in
// use.
TEST_F(IfoodTestBase, UserCodeStoresTheNewCodeAndKeepsTheLinkInUse) {
  TestEnv::Sql("UPDATE configplataformas SET TOKENIF='t', REFRESHTOKENIF='r', AUTHORIZATIONCODEIF='a', "
               "DATAEXPIRATOKENIF=NOW() WHERE COD=1");
  Server->Responder("POST", "/authentication/v1.0/oauth/userCode",
                    {200, R"({"userCode":"ABCD-EFGH","authorizationCodeVerifier":"v'1","verificationUrl":"u"})"});
  ASSERT_TRUE(Ifood->UserCode());
  EXPECT_EQ(Server->Requests("POST", "/authentication/v1.0/oauth/userCode").at(0).Param("clientId"), "cid-1");
  EXPECT_EQ(Ifood->EstadoIF().UserCode.Valor(), "ABCD-EFGH");
  // 'v''1' is SQL quoting for the verifier v'1, so this checks that the apostrophe was stored as
  // sent.
  EXPECT_EQ(TestEnv::Contar("configplataformas", "USERCODEIF='ABCD-EFGH' AND AUTHORIZATIONCODEVERIFIERIF='v''1' AND "
                                                 "TOKENIF='t' AND REFRESHTOKENIF='r' AND AUTHORIZATIONCODEIF='a' AND "
                                                 "DATAEXPIRATOKENIF IS NOT NULL"),
            1);
}

// One row per token reply to a typed pairing code, with the TOKENIF and AUTHORIZATIONCODEIF
// expected afterwards.
struct VinculoCase {
  const char* name;
  TCannedReply reply;
  bool ok;
  const char* token;    // TOKENIF afterwards
  const char* codigo;   // AUTHORIZATIONCODEIF afterwards
};

class IfoodVinculo : public IfoodTestBase, public ::testing::WithParamInterface<VinculoCase> {};

// VincularIF exchanges the typed code for a token with the authorization_code grant and the stored
// verifier. Only a reply with a non-empty accessToken replaces the stored token and code;
// otherwise the old link stays as it was.
TEST_P(IfoodVinculo, OnlyATokenReplyReplacesTheLinkInUse) {
  TestEnv::Sql("UPDATE configplataformas SET TOKENIF='t', REFRESHTOKENIF='r', AUTHORIZATIONCODEIF='a', "
               "AUTHORIZATIONCODEVERIFIERIF='ver-2' WHERE COD=1");
  Server->Responder("POST", kToken, GetParam().reply);
  QString erro;
  EXPECT_EQ(Ifood->VincularIF("NOVO-1", erro), GetParam().ok);
  // erro is filled exactly when the call fails, and left empty on success.
  EXPECT_EQ(erro.isEmpty(), GetParam().ok);
  const auto req = Server->Requests("POST", kToken).at(0);
  EXPECT_EQ(req.Param("grantType"), "authorization_code");
  EXPECT_EQ(req.Param("authorizationCode"), "NOVO-1");
  EXPECT_EQ(req.Param("authorizationCodeVerifier"), "ver-2");
  EXPECT_EQ(TestEnv::Valor("SELECT TOKENIF FROM configplataformas WHERE COD=1").toString(), GetParam().token);
  EXPECT_EQ(TestEnv::Valor("SELECT AUTHORIZATIONCODEIF FROM configplataformas WHERE COD=1").toString(),
            GetParam().codigo);
}

// A refused code and an empty token both keep "t" and "a". Only the token reply stores "novo" and
// the typed code "NOVO-1".
INSTANTIATE_TEST_SUITE_P(
    Cases, IfoodVinculo,
    ::testing::Values(
        VinculoCase{"CodeRefused", {400, R"({"error":{"code":"BadRequest"}})"}, false, "t", "a"},
        VinculoCase{"NoToken", {200, R"({"accessToken":""})"}, false, "t", "a"},
        VinculoCase{"TokenGiven", {200, R"({"accessToken":"novo","refreshToken":"rn","expiresIn":21600})"}, true,
                    "novo", "NOVO-1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A 500 reply to the user-code request must not touch any stored field, not even the old user
// code.
TEST_F(IfoodTestBase, FailedUserCodeKeepsTheStoredLink) {
  TestEnv::Sql("UPDATE configplataformas SET TOKENIF='t', REFRESHTOKENIF='r', USERCODEIF='OLD' WHERE COD=1");
  Server->Responder("POST", "/authentication/v1.0/oauth/userCode", {500, "falha"});
  EXPECT_FALSE(Ifood->UserCode());
  EXPECT_EQ(TestEnv::Contar("configplataformas", "USERCODEIF='OLD' AND TOKENIF='t' AND REFRESHTOKENIF='r'"), 1);
}

// ---------------------------------------------------------------------------
// Polling

class IfoodPolling : public IfoodTestBase {
protected:
  // Registers the order download for id. A 200 reply serves the fixture's base order for that id;
  // any other status serves a small JSON error body.
  void OfertarPedido(const QString& id, int status = 200) {
    Server->Responder("GET", "/order/v1.0/orders/" + id.toStdString(),
                      {status, status == 200 ? Texto(PedidoBase(id)) : R"({"error":"x"})"});
  }
};

// For a new PLACED event the poll must fetch the order, store it, and only then acknowledge the
// event, all within one Polling call.
TEST_F(IfoodPolling, PlacedEventStoresTheOrderThenAcknowledges) {
  Estado->HabilitarAlarmePedido = true;
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}})});
  OfertarPedido("ord-1");
  // The ack handler records how many detail rows exist when the acknowledgement arrives. It stays
  // -1 if no acknowledgement is sent.
  int linhasNoAck = -1;
  Server->Handler("POST", kAck, [&](const TRecordedRequest&) {
    linhasNoAck = TestEnv::Contar("ifooddetmovimento");
    return TCannedReply{202, ""};
  });

  Ifood->Polling("IF");

  // The exact request sequence: poll, download the order, acknowledge. Nothing else reaches the
  // server.
  std::vector<std::string> caminhos;
  for (const auto& r : Server->Requests()) caminhos.push_back(Caminho(r));
  EXPECT_EQ(caminhos, (std::vector<std::string>{"GET " + kPolling, "GET /order/v1.0/orders/ord-1", "POST " + kAck}));
  EXPECT_EQ(linhasNoAck, 1) << "the event is acknowledged only after the order is stored";
  EXPECT_EQ(IdsReconhecidos(*Server), QStringList{"ev-1"});
  // The raw poll reply is passed once to the window's events grid.
  EXPECT_EQ(Janela.Chamadas().filter("RespostaPolling(IF,[{").size(), 1) << "the reply reaches the events grid";
  const auto polling = Server->Requests("GET", kPolling).at(0);
  // The poll asks only for the ORDER_STATUS group, sends the fixture's token as bearer, and sends
  // the merchant header empty here. Compare the exclusive-merchant test further down.
  EXPECT_EQ(polling.Param("groups"), "ORDER_STATUS");
  EXPECT_EQ(polling.Header("Authorization"), "bearer tok-atual");
  EXPECT_EQ(polling.Header("x-polling-merchants"), "");

  ASSERT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  auto conn = TestEnv::Conexao();
  // Reads back the stored row, checking its columns one by one.
  QSqlQuery q = conn->Exec("SELECT COD, CODPEDIDO, STATUSIFOOD, IDPEDIDO, PLATAFORMA, DATAHORAPEDIDO, STATUS "
                           "FROM ifoodmovimento");
  ASSERT_TRUE(q.next());
  const int cod = q.value(0).toInt();
  EXPECT_EQ(q.value(1).toString(), "ord-1");
  EXPECT_EQ(q.value(2).toString(), "PLACED");
  EXPECT_EQ(q.value(3).toString(), "ev-1");
  EXPECT_EQ(q.value(4).toString(), "IF");
  // The events' createdAt of 13:05:09.123Z is stored as 10:05:09: three hours earlier, without the
  // milliseconds.
  EXPECT_EQ(q.value(5).toDateTime().toString("yyyy-MM-dd HH:mm:ss"), "2024-03-06 10:05:09");
  // A new order is stored with STATUS NULL until something accepts or changes it.
  EXPECT_TRUE(q.value(6).isNull());
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='ord-1'"), 1);
  // The grid updates are removed, and the remaining window calls must come in this order: clear
  // the JSON memo, show the new order under its COD with flag E, play the sound, then show the
  // tray alert, whose text comes from the fixture's base order.
  QStringList chamadas = Janela.Chamadas();
  chamadas.removeIf([](const QString& c) { return c.startsWith("RespostaPolling(IF,"); });
  EXPECT_EQ(chamadas, (QStringList{"MemoClear(MemoJSonPedidoIF)", QString("MostrarPedidoNovo(%1,E)").arg(cod),
                                           "PlaySom()", "ShowAlertaTray(IFood,Você tem um novo pedido\nPedido 1234 - Maria)"}));
  // The running flag is cleared when Polling returns; otherwise PodeIniciar would keep refusing
  // the next poll.
  EXPECT_FALSE(Ifood->EstadoIF().ThreadPollingIF);
}

// A second poll that brings the same event finds the stored order. It creates no row and makes no
// second download, yet still acknowledges the event again.
TEST_F(IfoodPolling, SameEventAgainCreatesNothingNew) {
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}})});
  OfertarPedido("ord-1");
  Server->Responder("POST", kAck, {202, ""});
  Ifood->Polling("IF");
  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(Server->Requests("GET", "/order/v1.0/orders/ord-1").size(), 1u);
  EXPECT_EQ(IdsReconhecidos(*Server), (QStringList{"ev-1", "ev-1"}));
}

// When the order download fails with 500, neither the PLACED event nor the later CANCELLED event
// of the same order is acknowledged, no row is stored, and one error row with status 500 goes to
// the log.
TEST_F(IfoodPolling, FailedFetchLeavesNoRowAndNoAckAndIsImportedNextPoll) {
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}, {"ev-2", "ord-1", "CANCELLED"}})});
  OfertarPedido("ord-1", 500);
  Server->Responder("POST", kAck, {202, ""});
  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_TRUE(IdsReconhecidos(*Server).isEmpty()) << "later events of a failed order wait too";
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ord-1' AND INFO LIKE 'Erro (GetPedidoIF30)%' AND STATUSCODE='500'"), 1);
  EXPECT_TRUE(Janela.Chamadas().filter("ShowAlertaTray(IFood,Você tem").isEmpty());

  // The recorded requests are cleared, so the acknowledgements counted below come only from the
  // second poll, and its replies are registered again.
  Server->Limpar();
  // The next poll after the failed download's wait.
  TRelogioTeste::Adiantar(TEsperaFalhas::kBaseSeg);
  // This time only the placement comes, and the download succeeds, so the order is stored and ev-1
  // acknowledged.
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}})});
  OfertarPedido("ord-1");
  Server->Responder("POST", kAck, {202, ""});
  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1'"), 1);
  EXPECT_EQ(IdsReconhecidos(*Server), QStringList{"ev-1"});
}

// Four orders whose download never ends (a drip under the size cap) and one
// good order per poll: the good one is stored in the poll that brings it, the
// stuck ones wait 30 s, then 60 s, ... and when they are tried again the good
// order goes first.
// A dropped or stuck transfer is the wire itself: the loopback server.
class IfoodPollingFio : public IfoodPolling {
protected:
  // Makes the fixture serve its replies over a real loopback connection, so dripped and stuck
  // bodies behave as they would on a network.
  bool PeloFio() const override { return true; }
};

// Four downloads never complete before the client's deadline. Each poll must still store its one
// good order, and the stuck orders back off 30 s and then 60 s.
TEST_F(IfoodPollingFio, StuckDownloadsNeverDelayTheNextOrder) {
  // Sets the client deadline to 700 and puts 0 back at scope exit, so a failed assertion cannot
  // leak the short limit into other tests.
  struct TPrazoCurto {
    TPrazoCurto() { THttpClient::LimitarPrazo(700); }
    ~TPrazoCurto() { THttpClient::LimitarPrazo(0); }
  } prazo;
  TRelogioTeste::Definir(Utc("2024-03-06T13:06:00Z"));
  // A reply that opens a JSON object, drips every 100 ms and announces 100000 bytes, so it never
  // finishes within the deadline.
  TCannedReply preso{200, R"({"id":")"};
  preso.GotejarMs = 100;
  preso.Anunciar = 100000;
  for (const char* p : {"preso-1", "preso-2", "preso-3", "preso-4"})
    Server->Responder("GET", std::string("/order/v1.0/orders/") + p, preso);
  Server->Responder("POST", kAck, {202, ""});
  std::string eventos;
  // The handler serves whatever eventos holds at request time, so each poll() call can change the
  // event list.
  Server->Handler("GET", kPolling, [&](const TRecordedRequest&) { return TCannedReply{200, eventos}; });
  // poll sets the five events, offers the good order, runs one poll and returns only the paths
  // requested during that poll. It also checks that the good order was stored and its event
  // acknowledged.
  auto poll = [&](const char* bom, const char* evento) {
    // The stuck orders came first; the good one is the newest event.
    eventos = EventosEm({{"ev-p1", "preso-1", "PLACED", "2024-03-06T13:05:01Z"},
                                       {"ev-p2", "preso-2", "PLACED", "2024-03-06T13:05:02Z"},
                                       {"ev-p3", "preso-3", "PLACED", "2024-03-06T13:05:03Z"},
                                       {"ev-p4", "preso-4", "PLACED", "2024-03-06T13:05:04Z"},
                                       {evento, bom, "PLACED", "2024-03-06T13:05:59Z"}});
    OfertarPedido(bom);
    const size_t antes = Server->Requests().size();
    Ifood->Polling("IF");
    std::vector<std::string> caminhos;
    for (const auto& r : Server->Requests()) caminhos.push_back(r.Path);
    // Drops the requests recorded before this poll; antes was counted just before Polling.
    caminhos.erase(caminhos.begin(), caminhos.begin() + static_cast<long>(antes));
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO=:c", {{":c", QString(bom)}}), 1) << bom;
    EXPECT_TRUE(IdsReconhecidos(*Server).contains(evento)) << bom;
    return caminhos;
  };
  // Counts the downloads of stuck orders among the paths of one poll.
  auto presos = [](const std::vector<std::string>& caminhos) {
    return std::count_if(caminhos.begin(), caminhos.end(),
                         [](const std::string& c) { return c.find("/orders/preso-") != std::string::npos; });
  };

  // In the first poll all five orders are new, so they are fetched in createdAt order with the
  // four stuck ones first. bom-1 is still stored after the four timeouts.
  poll("bom-1", "ev-b1");  // all new: tried in the order they happened, the good one too
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);

  // At 29 s the stuck orders are still inside their first 30 s wait, so no download of them is
  // allowed.
  TRelogioTeste::Adiantar(29);
  EXPECT_EQ(presos(poll("bom-2", "ev-b2")), 0) << "a stuck order was tried again before its 30 s";

  // At 30 s all four are tried again. The slice from the start of the poll to bom-3's download
  // holds none of them, which means the good order was fetched first.
  TRelogioTeste::Adiantar(1);
  const auto terceira = poll("bom-3", "ev-b3");
  EXPECT_EQ(presos(terceira), 4);
  const auto bom = std::find(terceira.begin(), terceira.end(), "/order/v1.0/orders/bom-3");
  ASSERT_NE(bom, terceira.end());
  EXPECT_EQ(presos({terceira.begin(), bom}), 0) << "the stuck orders went before the good one";

  // The second wait doubles to 60 s: none are tried at 59 s, all four are tried at 60 s.
  TRelogioTeste::Adiantar(59);
  EXPECT_EQ(presos(poll("bom-4", "ev-b4")), 0) << "the second wait is 60 s";
  TRelogioTeste::Adiantar(1);
  EXPECT_EQ(presos(poll("bom-5", "ev-b5")), 4);
  // No stuck event is ever acknowledged, so iFood keeps offering them.
  for (const char* ev : {"ev-p1", "ev-p2", "ev-p3", "ev-p4"}) EXPECT_FALSE(IdsReconhecidos(*Server).contains(ev));
  // One good order was stored per poll: bom-1 to bom-5.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 5);
}

// A 200 download whose body holds only an id and an empty items list counts as a failed download:
// no row, no acknowledgement, and one error log row.
TEST_F(IfoodPolling, InvalidOrderJsonLeavesNoRow) {
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}})});
  Server->Responder("GET", "/order/v1.0/orders/ord-1", {200, R"({"id":"ord-1","items":[]})"});
  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_TRUE(IdsReconhecidos(*Server).isEmpty());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ord-1' AND INFO LIKE 'Erro (GetPedidoIF30)%'"), 1);
}

// One row per event on an order that is already stored. It holds the stored STATUS and STATUSIFOOD
// before the event, the STATUS and STATUSIFOOD expected after it, and whether the order's line in
// the list is reloaded.
struct KnownCase {
  const char* name;
  const char* status;      // stored STATUS ("" = NULL)
  const char* fullCode;
  const char* statusDepois;
  bool recarrega;          // EditarPedidoList
  const char* statusIfoodAntes = "PLACED";
  const char* statusIfoodDepois = nullptr;  // nullptr: the event's code
};

class IfoodPedidoConhecido : public IfoodPolling, public ::testing::WithParamInterface<KnownCase> {};

// An event for a stored order is written to its row (new status, iFood code and event id) and
// acknowledged. The order is never downloaded again.
TEST_P(IfoodPedidoConhecido, WritesTheEventAndAcknowledgesIt) {
  const KnownCase c = GetParam();
  // An empty status in the case is stored as NULL, for the not-yet-accepted row.
  TestEnv::Sql("INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, STATUSIFOOD) VALUES ('ord-9','IF',:s,:f)",
               {{":s", *c.status ? QVariant(QString(c.status)) : NuloTexto()}, {":f", QString(c.statusIfoodAntes)}});
  const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento").toInt();
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-9", "ord-9", c.fullCode}})});
  Server->Responder("POST", kAck, {202, ""});

  Ifood->Polling("IF");

  EXPECT_EQ(TestEnv::Valor("SELECT STATUS FROM ifoodmovimento").toString(), c.statusDepois);
  // A null expected STATUSIFOOD means the event's own code.
  EXPECT_EQ(TestEnv::Valor("SELECT STATUSIFOOD FROM ifoodmovimento").toString(),
            QString(c.statusIfoodDepois ? c.statusIfoodDepois : c.fullCode));
  EXPECT_EQ(TestEnv::Valor("SELECT IDPEDIDO FROM ifoodmovimento").toString(), "ev-9");
  // The list line is reloaded exactly when the case says the visible state changed.
  EXPECT_EQ(Janela.Chamadas().contains(QString("EditarPedidoList(%1)").arg(cod)), c.recarrega);
  EXPECT_EQ(IdsReconhecidos(*Server), QStringList{"ev-9"});
  EXPECT_TRUE(Server->Requests("GET", "/order/v1.0/orders/ord-9").empty());
}

// CANCELLED turns pending, accepted, NULL, integrated and dispatched orders into R, and leaves R
// and F as they are. CONFIRMED turns P into C but leaves A. After a cancellation, CONFIRMED
// changes neither STATUS nor STATUSIFOOD. A 47-character code is cut to its first 30 characters.
INSTANTIATE_TEST_SUITE_P(Cases, IfoodPedidoConhecido,
                         ::testing::Values(KnownCase{"PendingCancelled", "P", "CANCELLED", "R", true},
                                           KnownCase{"AcceptedCancelled", "A", "CANCELLED", "R", true},
                                           KnownCase{"RejectedCancelledAgain", "R", "CANCELLED", "R", false},
                                           KnownCase{"PendingConfirmed", "P", "CONFIRMED", "C", true},
                                           KnownCase{"AcceptedConfirmed", "A", "CONFIRMED", "A", false},
                                           KnownCase{"AcceptedDispatched", "A", "DISPATCHED", "A", false},
                                           KnownCase{"NotYetAcceptedCancelled", "", "CANCELLED", "R", true},
                                           KnownCase{"IntegratedCancelled", "C", "CANCELLED", "R", true},
                                           KnownCase{"DispatchedCancelled", "T", "CANCELLED", "R", true},
                                           KnownCase{"FinishedStaysFinished", "F", "CANCELLED", "F", false},
                                           KnownCase{"ConfirmedAfterCancellation", "R", "CONFIRMED", "R", false,
                                                     "CANCELLED", "CANCELLED"},
                                           KnownCase{"LongCodeCutToTheColumn", "A",
                                                     "A_VERY_LONG_EVENT_CODE_FROM_A_NEWER_API_VERSION", "A", false,
                                                     "PLACED", "A_VERY_LONG_EVENT_CODE_FROM_A_"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One way to make the database fail during a poll, the statement that undoes it, and the MemoLogIF
// line expected for that failure.
struct DbFailCase {
  const char* name;
  const char* quebra;    // statement that makes the database fail
  const char* conserta;  // statement that undoes it
  const char* linha;     // the MemoLogIF line of the failure
};

class IfoodPollingErroBanco : public IfoodPolling, public ::testing::WithParamInterface<DbFailCase> {};

// When the database fails during a poll, no event is acknowledged and the operator gets a single
// error box. The memo, however, gets the failure line twice, because two events were in the poll.
TEST_P(IfoodPollingErroBanco, TellsTheOperatorOnceAndAcknowledgesNothing) {
  const DbFailCase c = GetParam();
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}, {"ev-2", "ord-2", "PLACED"}})});
  OfertarPedido("ord-1");
  OfertarPedido("ord-2");
  Server->Responder("POST", kAck, {202, ""});
  // The database is broken only for the poll and restored right after, so the checks and the
  // teardown see the normal schema.
  TestEnv::Sql(c.quebra);
  Ifood->Polling("IF");
  TestEnv::Sql(c.conserta);

  EXPECT_TRUE(IdsReconhecidos(*Server).isEmpty());
  // The error box call, with the numeric value of TTipoMensagem::Error as its first argument.
  const QString caixa = QString("Mensagem(%1,Erro de sistema: ").arg(int(TTipoMensagem::Error));
  EXPECT_EQ(Janela.Chamadas().filter(caixa).size(), 1) << Janela.Chamadas().join('\n').toStdString();
  // Two matching memo lines, one for each of the two events in the reply.
  EXPECT_EQ(Janela.Memo("MemoLogIF").filter(QString(" - ") + c.linha).size(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IfoodPollingErroBanco,
    ::testing::Values(
        DbFailCase{"StoreRefusesTheOrder",
                   "CREATE TRIGGER recusa BEFORE INSERT ON ifoodmovimento FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='pedido recusado'",
                   "DROP TRIGGER recusa",
                   "(ERRO - Inclusão de Pedidos Polling) - Ocorreu erro na inclusão do pedido no Vorsel"},
        DbFailCase{"LookupFails", "RENAME TABLE ifoodmovimentoam TO ifoodmovimentoam_fora",
                   "RENAME TABLE ifoodmovimentoam_fora TO ifoodmovimentoam",
                   "(ERRO - Busca Pedidos IFood) - Ocorreu erro ao listar os pedidos"}),
    [](const auto& info) { return std::string(info.param.name); });

// The database refuses every connection (the server down or out of
// connections): nothing is acknowledged, so every event comes back. The
// memo says so; no card pops up over the window (its database light shows
// the server down).
TEST_F(IfoodPolling, ADatabaseThatRefusesConnectionsAcknowledgesNothing) {
  // Both orders are offered, but every connection is refused during the first poll. After
  // connections are allowed again, the second poll must take and acknowledge both.
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}, {"ev-2", "ord-2", "PLACED"}})});
  OfertarPedido("ord-1");
  OfertarPedido("ord-2");
  Server->Responder("POST", kAck, {202, ""});
  Conexoes.Recusar(true);
  Ifood->Polling("IF");
  Conexoes.Recusar(false);

  EXPECT_TRUE(IdsReconhecidos(*Server).isEmpty());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  // A single listing error line, not one per event, and no error box: a refused connection is
  // reported only in the memo.
  EXPECT_EQ(Janela.Memo("MemoLogIF").filter(" - (ERRO - Busca Pedidos IFood) - Ocorreu erro ao listar os pedidos").size(), 1);
  EXPECT_TRUE(Janela.Chamadas().filter("Erro de sistema").isEmpty()) << Janela.Chamadas().join('\n').toStdString();
  Ifood->Polling("IF");
  EXPECT_EQ(IdsReconhecidos(*Server), (QStringList{"ev-1", "ev-2"})) << "taken on the next poll";
  // Conexoes counted the connections it handed out, so the marketplace did use it.
  EXPECT_GT(Conexoes.Entregues(), 0) << "the marketplace reaches the database through its context";
}

// The server refuses new connections ("Too many connections") through
// several polls: nothing is fetched, stored or acknowledged, and the outage
// leaves one log row however many polls meet it. Once the server takes
// connections again, the order is stored, acknowledged and accepted once.
TEST_F(IfoodPolling, ARefusedConnectCostsNoOrderAndIsLoggedOncePerOutage) {
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}})});
  OfertarPedido("ord-1");
  Server->Responder("POST", kAck, {202, ""});
  // Every connection is refused with code "1040" for three polls. At least three refusals are
  // counted, the log text is checked for "Too many connections", and one log row covers all three
  // polls.
  Conexoes.Recusar(true, "1040");
  for (int i = 0; i < 3; ++i) Ifood->Polling("IF");
  const int recusadas = Conexoes.Recusadas();
  Conexoes.Recusar(false);
  // Pending log rows must be flushed before they can be counted.
  ASSERT_TRUE(EsvaziarLogs());
  EXPECT_GE(recusadas, 3) << "every poll asked for a connection";
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE '%Too many connections%'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_TRUE(IdsReconhecidos(*Server).isEmpty());
  EXPECT_TRUE(Server->Requests("GET", "/order/v1.0/orders/ord-1").empty());

  // After recovery, the first poll downloads, stores, acknowledges and accepts ord-1. The second
  // finds it stored and only acknowledges it again, so there is one download and one acceptance.
  Ifood->Polling("IF");
  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1'"), 1);
  EXPECT_EQ(Server->Requests("GET", "/order/v1.0/orders/ord-1").size(), 1u);
  EXPECT_EQ(IdsReconhecidos(*Server), (QStringList{"ev-1", "ev-1"})) << "the second poll's event is stored already";
  EXPECT_EQ(Janela.Chamadas().filter("AceitarPedido(").size(), 1) << Janela.Chamadas().join('\n').toStdString();
}

// An order found in the archive table ifoodmovimentoam counts as known. Its event is acknowledged
// without a new row in ifoodmovimento.
TEST_F(IfoodPolling, ArchivedOrderIsAcknowledgedWithoutNewRow) {
  TestEnv::Sql("INSERT INTO ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) VALUES (77, 'ord-7', 'IF', 'F')");
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-7", "ord-7", "CONCLUDED"}})});
  Server->Responder("POST", kAck, {202, ""});
  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_EQ(IdsReconhecidos(*Server), QStringList{"ev-7"});
}

// One row per event that names an order the database has never seen. It holds the IFOOD/ITREVALIN
// setting, the event code, and whether the order is imported.
struct UnknownCase {
  const char* name;
  const char* itrevalin;
  const char* fullCode;
  bool importa;
};

class IfoodPedidoNovo : public IfoodPolling, public ::testing::WithParamInterface<UnknownCase> {};

// PLACED imports a new order. CONCLUDED and CANCELLED of an unseen order do not.
// PREPARATION_STARTED imports only with ITREVALIN set to S. Every one of these events is
// acknowledged.
TEST_P(IfoodPedidoNovo, OnlyOrderStartingEventsImport) {
  const UnknownCase c = GetParam();
  Work->Setup("IFOOD", "ITREVALIN", c.itrevalin);
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-5", "ord-5", c.fullCode}})});
  OfertarPedido("ord-5");
  Server->Responder("POST", kAck, {202, ""});
  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-5' AND STATUSIFOOD=:f", {{":f", QString(c.fullCode)}}),
            c.importa ? 1 : 0);
  EXPECT_EQ(IdsReconhecidos(*Server), QStringList{"ev-5"});
}

INSTANTIATE_TEST_SUITE_P(Cases, IfoodPedidoNovo,
                         ::testing::Values(UnknownCase{"Placed", "N", "PLACED", true},
                                           UnknownCase{"ConcludedOnlyAcknowledged", "N", "CONCLUDED", false},
                                           UnknownCase{"CancelledOfUnknownOrder", "S", "CANCELLED", false},
                                           UnknownCase{"LaterStateWithItrevalin", "S", "PREPARATION_STARTED", true},
                                           UnknownCase{"LaterStateWithoutItrevalin", "N", "PREPARATION_STARTED", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Events out of order and events that come before their order.

struct OrderCase {
  // The events in the order the reply lists them, each with its own createdAt.
  const char* name;
  std::vector<std::array<const char*, 4>> eventos;  // as the reply lists them
};

class IfoodEventosForaDeOrdem : public IfoodPolling, public ::testing::WithParamInterface<OrderCase> {};

// Whatever the order in the reply, the events are applied by creation instant. The placement
// creates the row and the cancellation then rejects it, each acknowledged right after it is
// stored.
TEST_P(IfoodEventosForaDeOrdem, CancellationOfANewOrderEndsRejectedAndBothEventsAreAcknowledged) {
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  TRelogioTeste::Definir(Utc("2024-03-06T13:06:00Z"));  // the events are a minute old
  Server->Responder("GET", kPolling, {200, EventosEm(GetParam().eventos)});
  OfertarPedido("ord-1");
  std::vector<QString> statusNoAck;
  Server->Handler("POST", kAck, [&](const TRecordedRequest&) {
    // Each acknowledgement records the STATUS at that moment. NULL reads as "", so {"", "R"} means
    // ev-1 was acknowledged before the cancellation was applied.
    statusNoAck.push_back(TestEnv::Valor("SELECT STATUS FROM ifoodmovimento").toString());
    return TCannedReply{202, ""};
  });

  Ifood->Polling("IF");

  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1' AND STATUS='R' AND STATUSIFOOD='CANCELLED'"), 1);
  EXPECT_EQ(IdsReconhecidos(*Server), (QStringList{"ev-1", "ev-2"}));
  EXPECT_EQ(statusNoAck, (std::vector<QString>{"", "R"})) << "each event is acknowledged once it is stored";
  EXPECT_EQ(Server->Requests("GET", "/order/v1.0/orders/ord-1").size(), 1u);
  // No event was treated as lacking its order.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Eventos Polling%'"), 0);
}

// In the offset case, 10:05:10-03:00 is 13:05:10Z. That is 0.1 s after 13:05:09.900Z, although as
// text it would sort first. With equal times the placement still goes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, IfoodEventosForaDeOrdem,
    ::testing::Values(OrderCase{"ReplyListsTheCancellationFirst",
                                {{"ev-2", "ord-1", "CANCELLED", "2024-03-06T13:05:20.000Z"},
                                 {"ev-1", "ord-1", "PLACED", "2024-03-06T13:05:09.000Z"}}},
                      OrderCase{"OffsetTimesCompareAsInstants",
                                {{"ev-2", "ord-1", "CANCELLED", "2024-03-06T10:05:10-03:00"},
                                 {"ev-1", "ord-1", "PLACED", "2024-03-06T13:05:09.900Z"}}},
                      OrderCase{"SameTimeCancellationFirst",
                                {{"ev-2", "ord-1", "CANCELLED", "2024-03-06T13:05:09.000Z"},
                                 {"ev-1", "ord-1", "PLACED", "2024-03-06T13:05:09.000Z"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 200-character event id is stored cut to its first 150 characters, but acknowledged whole.
TEST_F(IfoodPolling, LongEventIdIsCutToItsColumnAndAcknowledgedWhole) {
  TestEnv::Sql("INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, STATUSIFOOD) VALUES ('ord-9','IF','A','PLACED')");
  // 200 copies of 'e', longer than the IDPEDIDO column.
  const QString id = QString(200, 'e');
  const QJsonArray eventos{QJsonObject{{"id", id}, {"orderId", "ord-9"}, {"fullCode", "DISPATCHED"},
                                       {"createdAt", "2024-03-06T13:05:09Z"}}};
  Server->Responder("GET", kPolling, {200, QJsonDocument(eventos).toJson().toStdString()});
  Server->Responder("POST", kAck, {202, ""});
  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Valor("SELECT IDPEDIDO FROM ifoodmovimento").toString(), id.left(150));
  EXPECT_EQ(IdsReconhecidos(*Server), QStringList{id});
}

// The reply lists the events as 14:00, 13:40, 13:50. They are applied and acknowledged as 13:40,
// 13:50, 14:00, so the row ends with the last event's code and id.
TEST_F(IfoodPolling, EventsOfAStoredOrderApplyInTheOrderTheyHappened) {
  TestEnv::Sql("INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, STATUSIFOOD) VALUES ('ord-9','IF','A','PLACED')");
  Server->Responder("GET", kPolling, {200, EventosEm({{"ev-c", "ord-9", "CONCLUDED", "2024-03-06T14:00:00Z"},
                                                      {"ev-p", "ord-9", "READY_TO_PICKUP", "2024-03-06T13:40:00Z"},
                                                      {"ev-d", "ord-9", "DISPATCHED", "2024-03-06T13:50:00Z"}})});
  Server->Responder("POST", kAck, {202, ""});
  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Valor("SELECT STATUSIFOOD FROM ifoodmovimento").toString(), "CONCLUDED");
  EXPECT_EQ(TestEnv::Valor("SELECT IDPEDIDO FROM ifoodmovimento").toString(), "ev-c");
  EXPECT_EQ(IdsReconhecidos(*Server), (QStringList{"ev-p", "ev-d", "ev-c"}));
}

// A CONFIRMED event for an order that is neither stored nor placed is left unacknowledged at 0 s
// and at 9 min 59 s. At exactly ten minutes it is acknowledged and logged as having no order,
// without any download or row.
TEST_F(IfoodPolling, EventOfAnUnknownOrderWaitsTenMinutesThenIsAcknowledgedWithALogRow) {
  Server->Responder("GET", kPolling, {200, EventosEm({{"ev-5", "ord-5", "CONFIRMED", "2024-03-06T13:05:09Z"}})});
  Server->Responder("POST", kAck, {202, ""});

  for (const char* agora : {"2024-03-06T13:05:09Z", "2024-03-06T13:15:08Z"}) {
    TRelogioTeste::Definir(Utc(agora));
    Ifood->Polling("IF");
    EXPECT_TRUE(IdsReconhecidos(*Server).isEmpty()) << agora;
  }
  EXPECT_EQ(TestEnv::Contar("ifoodlogs"), 0);

  TRelogioTeste::Definir(Utc("2024-03-06T13:15:09Z"));
  Ifood->Polling("IF");
  EXPECT_EQ(IdsReconhecidos(*Server), QStringList{"ev-5"});
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ord-5' AND PLATAFORMA='IF' AND INFO LIKE "
                                         "'Eventos Polling | Evento CONFIRMED (ev-5)%sem o pedido%'"),
            1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_TRUE(Server->Requests("GET", "/order/v1.0/orders/ord-5").empty());
}

// The clock is 2 min 40 s past the cancellation. The first poll sees only the cancellation, which
// waits because its order is unknown. The second sees both events, creates the order, rejects it
// and acknowledges both in time order.
TEST_F(IfoodPolling, CancellationThatCameBeforeItsOrderAppliesWhenTheOrderArrives) {
  TRelogioTeste::Definir(Utc("2024-03-06T13:08:00Z"));
  Server->Responder("GET", kPolling, {200, EventosEm({{"ev-2", "ord-1", "CANCELLED", "2024-03-06T13:05:20Z"}})});
  Server->Responder("GET", kPolling, {200, EventosEm({{"ev-2", "ord-1", "CANCELLED", "2024-03-06T13:05:20Z"},
                                                      {"ev-1", "ord-1", "PLACED", "2024-03-06T13:05:09Z"}})});
  OfertarPedido("ord-1");
  Server->Responder("POST", kAck, {202, ""});

  Ifood->Polling("IF");
  EXPECT_TRUE(IdsReconhecidos(*Server).isEmpty());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);

  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1' AND STATUS='R'"), 1);
  EXPECT_EQ(IdsReconhecidos(*Server), (QStringList{"ev-1", "ev-2"}));
}

// A trigger rejects the first insert. The next poll downloads the order again and stores it, and
// ifoodpedidosjson still holds one row for the order, not one per attempt.
TEST_F(IfoodPolling, RetriedImportKeepsOneJsonRow) {
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}})});
  OfertarPedido("ord-1");
  Server->Responder("POST", kAck, {202, ""});
  TestEnv::Sql("CREATE TRIGGER recusa BEFORE INSERT ON ifoodmovimento FOR EACH ROW "
               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='pedido recusado'");
  Ifood->Polling("IF");
  TestEnv::Sql("DROP TRIGGER recusa");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  Ifood->Polling("IF");

  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1'"), 1);
  EXPECT_EQ(Server->Requests("GET", "/order/v1.0/orders/ord-1").size(), 2u);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='ord-1' AND PLATAFORMA='IF'"), 1);
}

// One row per failing status of a poll, with the expected counts of "Erro" and "Msg" log rows for
// it.
struct PollFailCase {
  const char* name;
  int status;
  int logsErro;
  int logsMsg;
};

class IfoodPollingFalha : public IfoodPolling, public ::testing::WithParamInterface<PollFailCase> {};

// The first poll imports ord-1 and acknowledges it. After the tables are emptied, the failing
// second poll must store nothing, acknowledge nothing more and write the case's log rows.
TEST_P(IfoodPollingFalha, LogsAndHandlesNoEvents) {
  const PollFailCase c = GetParam();
  TestEnv::Sql("UPDATE configplataformas SET DATAEXPIRATOKENIF='2030-01-01 00:00:00' WHERE COD=1");
  const QDateTime agora(QDate(2024, 3, 6), QTime(12, 0, 0));
  TRelogioTeste::Definir(agora);
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}})});
  // The second reply registered for the poll path serves the second poll: an empty body for 204, a
  // JSON message otherwise.
  Server->Responder("GET", kPolling, {c.status, c.status == 204 ? "" : R"({"message":"falhou"})"});
  OfertarPedido("ord-1");
  Server->Responder("POST", kAck, {202, ""});
  Ifood->Polling("IF");
  TestEnv::Sql("DELETE FROM ifoodmovimento");
  TestEnv::Sql("DELETE FROM ifoodlogs");

  Ifood->Polling("IF");  // the failing poll does not replay the first one's events

  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_EQ(IdsReconhecidos(*Server).size(), 1);
  const QString st = QString::number(c.status);
  // 401 and 500 write both an "Erro" row and a "Msg" row. 204 and 404 write only the "Msg" row.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Obter JSON Polling | Erro:%' AND STATUSCODE=:s", {{":s", st}}), c.logsErro);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Obter JSON Polling | Msg:%' AND STATUSCODE=:s", {{":s", st}}), c.logsMsg);
  const QDateTime expira = TestEnv::Valor("SELECT DATAEXPIRATOKENIF FROM configplataformas WHERE COD=1").toDateTime();
  // Only 401 moves the expiry to now (12:00). By the token rule tested above, the next TokenIF30
  // then renews.
  EXPECT_EQ(expira == agora, c.status == 401);
}

INSTANTIATE_TEST_SUITE_P(Cases, IfoodPollingFalha,
                         ::testing::Values(PollFailCase{"NoContent", 204, 0, 1}, PollFailCase{"Unauthorized", 401, 1, 1},
                                           PollFailCase{"NotFound", 404, 0, 1}, PollFailCase{"ServerError", 500, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// With exclusive polling on, the store ids are sent in x-polling-merchants with the CR and LF
// between them removed, so no line break reaches a header.
TEST_F(IfoodPolling, ExclusiveMerchantHeaderHasNoLineBreaks) {
  Work->Setup("IFOOD", "POLLINGIDEXCLUSIVO", "S");
  Ifood->ConfigIF().Alterar([](TConfiguracaoIFood& s) { s.IdLojaIF = "loja-1,\r\nloja-2"; });
  Server->Responder("GET", kPolling, {204, ""});
  Ifood->Polling("IF");
  ASSERT_EQ(Server->Requests("GET", kPolling).size(), 1u);
  EXPECT_EQ(Server->Requests("GET", kPolling)[0].Header("x-polling-merchants"), "loja-1,loja-2");
}

// The second argument picks the token call (true) or the poll (false). A running poll blocks only
// another poll, and API version 2 blocks both.
TEST_F(IfoodPolling, TheTimersStartItOnlyWithApiVersion3AndNotWhileItsPollRuns) {
  EXPECT_TRUE(Ifood->PodeIniciar("IF", true));
  EXPECT_TRUE(Ifood->PodeIniciar("IF", false));
  Ifood->EstadoIF().ThreadPollingIF = true;
  EXPECT_TRUE(Ifood->PodeIniciar("IF", true));  // the token is another call
  EXPECT_FALSE(Ifood->PodeIniciar("IF", false));
  Ifood->EstadoIF().ThreadPollingIF = false;
  Ifood->ConfigIF().Alterar([](TConfiguracaoIFood& s) { s.VersaoApiIF = 2; });
  EXPECT_FALSE(Ifood->PodeIniciar("IF", true));
  EXPECT_FALSE(Ifood->PodeIniciar("IF", false));
}

// No request at all is sent while the link is down or while a poll is marked as running.
TEST_F(IfoodPolling, NoPollWhileDisconnectedOrAlreadyRunning) {
  Server->Responder("GET", kPolling, {204, ""});
  Ifood->EstadoIF().Conectado = false;
  Ifood->Polling("IF");
  Ifood->EstadoIF().Conectado = true;
  Ifood->EstadoIF().ThreadPollingIF = true;
  Ifood->Polling("IF");
  EXPECT_TRUE(Server->Requests().empty());
}

// Ids with quotes, backslashes, SQL text and path parts are stored exactly as sent. The order is
// downloaded once under that id, and the event is acknowledged with the same text.
TEST_F(IfoodPolling, HostileIdsAreStoredAsSentAndEncodedInUrls) {
  const QString orderId = "o'1\"; DROP TABLE ifoodlogs; --/../x";
  const QString eventId = "e\"1'\\";
  QJsonArray a{QJsonObject{{"id", eventId}, {"orderId", orderId}, {"fullCode", "PLACED"},
                           {"createdAt", "2024-03-06T13:05:09Z"}}};
  Server->Responder("GET", kPolling, {200, QJsonDocument(a).toJson().toStdString()});
  QJsonObject pedido = PedidoBase(orderId);
  // The customer's name, with quotes and a line break, must reach the CLIENTE column unchanged.
  pedido["customer"] = QJsonObject{{"id", "c'1"}, {"name", "Ana \"Bia\"\nO'Neil"}};
  Server->Responder("GET", "/order/v1.0/orders/" + orderId.toStdString(), {200, Texto(pedido)});
  Server->Responder("POST", kAck, {202, ""});

  Ifood->Polling("IF");

  EXPECT_EQ(Server->Requests("GET", "/order/v1.0/orders/" + orderId.toStdString()).size(), 1u);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO=:p AND IDPEDIDO=:e AND CLIENTE=:c",
                            {{":p", orderId}, {":e", eventId}, {":c", "Ana \"Bia\"\nO'Neil"}}),
            1);
  EXPECT_EQ(IdsReconhecidos(*Server), QStringList{eventId});
}

// Target is the raw request target and Path its decoded form. The poll keeps the colon of
// "events:polling", while the order id's "/", "?" and " " are percent-encoded, both for the
// download and for the confirm action.
TEST_F(IfoodPolling, RequestTargetsKeepTheColonAndEncodeOutsideValues) {
  const QString id = "a/b?c d";
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "a/b?c d", "PLACED"}})});
  OfertarPedido(id);
  Server->Responder("POST", kAck, {202, ""});
  Server->Responder("POST", "/order/v1.0/orders/a/b?c d/confirm", {202, ""});

  Ifood->Polling("IF");
  EXPECT_TRUE(Ifood->IfoodAcoes("CONFIRMATION", id));

  ASSERT_EQ(Server->Requests("GET", kPolling).size(), 1u);
  EXPECT_EQ(Server->Requests("GET", kPolling)[0].Target, "/order/v1.0/events:polling?groups=ORDER_STATUS");
  ASSERT_EQ(Server->Requests("GET", "/order/v1.0/orders/a/b?c d").size(), 1u);
  EXPECT_EQ(Server->Requests("GET", "/order/v1.0/orders/a/b?c d")[0].Target, "/order/v1.0/orders/a%2Fb%3Fc%20d");
  ASSERT_EQ(Server->Requests("POST", "/order/v1.0/orders/a/b?c d/confirm").size(), 1u);
  EXPECT_EQ(Server->Requests("POST", "/order/v1.0/orders/a/b?c d/confirm")[0].Target,
            "/order/v1.0/orders/a%2Fb%3Fc%20d/confirm");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO=:p", {{":p", id}}), 1);
}

// ---------------------------------------------------------------------------
// Actions

struct AcaoCase {
  // caminho is the path the action must POST to ("" means no request). status, corpo and tipo form
  // the reply, and ok is the expected result.
  const char* name;
  const char* acao;
  const char* caminho;   // "" = nothing sent
  int status;
  bool ok;
  const char* corpo = "";
  const char* tipo = "application/json";
};

class IfoodAcao : public IfoodTestBase, public ::testing::WithParamInterface<AcaoCase> {};

// IfoodAcoes sends an empty-bodied POST with the bearer token. It succeeds only for an accepted
// status with a JSON or empty reply, and writes the memo error line exactly when it fails.
TEST_P(IfoodAcao, SendsTheWordsRequest) {
  const AcaoCase c = GetParam();
  // No reply is registered when the action must send nothing.
  if (*c.caminho) Server->Responder("POST", c.caminho, {c.status, c.corpo, c.tipo});
  EXPECT_EQ(Ifood->IfoodAcoes(c.acao, "ped/1"), c.ok);
  const auto reqs = Server->Requests();
  if (!*c.caminho) {
    EXPECT_TRUE(reqs.empty());
    return;
  }
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Method, "POST");
  EXPECT_EQ(reqs[0].Path, c.caminho);
  EXPECT_EQ(reqs[0].Header("Authorization"), "bearer tok-atual");
  EXPECT_EQ(reqs[0].Body, "");
  const QStringList memo = Janela.Memo("MemoLogIF");
  EXPECT_EQ(std::any_of(memo.begin(), memo.end(), [](const QString& l) { return l.contains("Atenção ocorreu um erro no"); }),
            !c.ok);
}

// 202 and 200 succeed, while 400 and 500 fail. An HTML page fails even with a 2xx status, with or
// without its content type. DELIVERY and a lowercase word send nothing and return false.
INSTANTIATE_TEST_SUITE_P(
    Cases, IfoodAcao,
    ::testing::Values(AcaoCase{"Confirmation", "CONFIRMATION", "/order/v1.0/orders/ped/1/confirm", 202, true},
                      AcaoCase{"ConfirmationRefused", "CONFIRMATION", "/order/v1.0/orders/ped/1/confirm", 400, false},
                      AcaoCase{"Pronto", "PRONTO", "/order/v1.0/orders/ped/1/readyToPickup", 200, true},
                      AcaoCase{"Dispatch", "DISPATCH", "/order/v1.0/orders/ped/1/dispatch", 202, true},
                      AcaoCase{"AcceptCancellation", "ACCEPTCANCELLATION",
                               "/order/v1.0/orders/ped/1/acceptCancellation", 202, true},
                      AcaoCase{"DenyCancellation", "DENYCANCELLATION", "/order/v1.0/orders/ped/1/denyCancellation",
                               500, false},
                      AcaoCase{"DeliverySendsNothing", "DELIVERY", "", 0, false},
                      // A maintenance page in front of iFood answers 200: no word reached it.
                      AcaoCase{"ConfirmationAnsweredByAPage", "CONFIRMATION", "/order/v1.0/orders/ped/1/confirm", 200,
                               false, "<html><body>Em manutencao</body></html>", "text/html"},
                      AcaoCase{"DispatchAnsweredByAPageWithoutItsType", "DISPATCH", "/order/v1.0/orders/ped/1/dispatch",
                               202, false, "<html>Service Unavailable</html>", ""},
                      AcaoCase{"ConfirmationWithItsJsonBody", "CONFIRMATION", "/order/v1.0/orders/ped/1/confirm", 202,
                               true, "{\"status\":\"ACCEPTED\"}"},
                      AcaoCase{"LowerCaseWordSendsNothing", "confirmation", "", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// "ACK" acknowledges the given id, which includes a quote and is sent JSON-escaped so it parses
// back unchanged. The call still returns false and adds one empty memo line. Reconhecer itself
// reports Ok.
TEST_F(IfoodTestBase, AckWordAcknowledgesTheEventAndAnswersFalse) {
  Server->Responder("POST", kAck, {202, ""});
  EXPECT_FALSE(Ifood->IfoodAcoes("ACK", "ev-\"1"));
  EXPECT_EQ(IdsReconhecidos(*Server), QStringList{"ev-\"1"});
  EXPECT_EQ(Janela.Memo("MemoLogIF"), QStringList{""});
  EXPECT_TRUE(Ifood->Reconhecer("IF", "ev-2", "ord", "").Ok);
}

// Cancelar sends a body with exactly reason and cancellationCode, with the quote and line break of
// the reason escaped. The exact bytes, with a space after each colon and none after the comma, are
// checked too.
TEST_F(IfoodTestBase, CancellationRequestBodyIsValidJson) {
  Server->Responder("POST", "/order/v1.0/orders/o1/requestCancellation", {202, R"({"ok":true})"});
  const TResultadoAcao r = Ifood->Cancelar("IF", "o1", "Cliente disse \"não\"\nvolto já", "501", "");
  EXPECT_TRUE(r.Ok);
  const auto reqs = Server->Requests("POST", "/order/v1.0/orders/o1/requestCancellation");
  ASSERT_EQ(reqs.size(), 1u);
  const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(reqs[0].Body)).object();
  EXPECT_EQ(body.value("reason").toString(), "Cliente disse \"não\"\nvolto já");
  EXPECT_EQ(body.value("cancellationCode").toString(), "501");
  EXPECT_EQ(body.keys().size(), 2);
  EXPECT_EQ(reqs[0].Body, R"({"reason": "Cliente disse \"não\"\nvolto já","cancellationCode": "501"})");
}

// One action word, its path suffix, the reply, and the MemoLogIF lines expected after it.
struct AcaoMemoCase {
  const char* name;
  const char* acao;
  const char* sufixo;
  int status;
  const char* resposta;
  std::vector<const char*> linhas;  // MemoLogIF; "<erro>" = the dated error line of the word
};

class IfoodAcaoMemo : public IfoodTestBase, public ::testing::WithParamInterface<AcaoMemoCase> {};

// Any memo line carrying the word's error text is replaced by "<erro>", so the comparison does not
// depend on the line's date.
TEST_P(IfoodAcaoMemo, WritesTheLogLinesOfTheWord) {
  const AcaoMemoCase c = GetParam();
  Server->Responder("POST", std::string("/order/v1.0/orders/o1/") + c.sufixo, {c.status, c.resposta});
  Ifood->IfoodAcoes(c.acao, "o1");
  QStringList linhas;
  for (const QString& l : Janela.Memo("MemoLogIF"))
    linhas << (l.contains(QString(" - Atenção ocorreu um erro no ") + c.sufixo + " ") ? "<erro>" : l);
  QStringList esperado;
  for (const char* l : c.linhas) esperado << l;
  EXPECT_EQ(linhas, esperado);
}

// Success adds one empty line, and DISPATCH adds two. A failure adds the error line and then an
// empty one. A cancellation shows the reply body. DELIVERY adds an empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, IfoodAcaoMemo,
    ::testing::Values(AcaoMemoCase{"Confirmation", "CONFIRMATION", "confirm", 202, "", {""}},
                      AcaoMemoCase{"DispatchAddsOneMoreEmptyLine", "DISPATCH", "dispatch", 202, "", {"", ""}},
                      AcaoMemoCase{"DispatchRefused", "DISPATCH", "dispatch", 500, "falha", {"<erro>", ""}},
                      AcaoMemoCase{"CancellationKeepsTheReply", "REQUESTCANCELLATION", "requestCancellation", 202,
                                   R"({"ok":true})", {R"({"ok":true})"}},
                      AcaoMemoCase{"CancellationRefused", "REQUESTCANCELLATION", "requestCancellation", 400,
                                   R"({"error":"x"})", {"<erro>", ""}},
                      AcaoMemoCase{"WordOutsideTheTable", "DELIVERY", "delivery", 202, "", {""}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Store status

struct StatusCase {
  // The store status reply body, whether the store counts as open, and the expected callout text.
  const char* name;
  const char* resposta;
  bool aberta;
  const char* aviso;  // "" = no callout
};

class IfoodStatusLoja : public IfoodTestBase, public ::testing::WithParamInterface<StatusCase> {};

// Given "loja-1,\r\nloja-2", StatusMerchantIF queries only loja-1 (one request). It reads the
// first entry's state into StatusLojaIF and into the ABERTA/FECHADA and callout texts of EstadoIF.
TEST_P(IfoodStatusLoja, ReadsTheStoreState) {
  const StatusCase c = GetParam();
  Server->Responder("GET", "/merchant/v1.0/merchants/loja-1/status", {200, c.resposta});
  Ifood->StatusMerchantIF("loja-1,\r\nloja-2");
  ASSERT_EQ(Server->Requests().size(), 1u);
  const TStatusLojaIF s = Ifood->StatusLojaIF();
  EXPECT_TRUE(s.Conhecido);
  EXPECT_EQ(s.Aberta, c.aberta);
  EXPECT_EQ(s.MostrarAviso, *c.aviso != 0);
  if (*c.aviso) EXPECT_EQ(s.TextoAviso, c.aviso);
  EXPECT_EQ(Ifood->EstadoIF().StatusLoja.Valor(), c.aberta ? "ABERTA" : "FECHADA");
  EXPECT_EQ(Ifood->EstadoIF().AvisoStatusLoja.Valor(), c.aviso);
}

// "OK" means open. "CLOSED" is closed, with the callout "title - subtitle" only when a message is
// present. A bare WARNING object counts as closed with no callout.
INSTANTIATE_TEST_SUITE_P(
    Cases, IfoodStatusLoja,
    ::testing::Values(StatusCase{"Open", R"([{"state":"OK"}])", true, ""},
                      StatusCase{"ClosedUnavailable",
                                 R"([{"state":"CLOSED","reopenable":{"type":"UNAVAILABILITY"},
                                      "message":{"title":"Loja fechada","subtitle":"Sem entregadores"}}])",
                                 false, "Loja fechada - Sem entregadores"},
                      StatusCase{"ClosedWithoutMessage",
                                 R"([{"state":"CLOSED","reopenable":{"type":"UNAVAILABILITY"}}])", false, ""},
                      StatusCase{"WarningObject", R"({"state":"WARNING"})", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The first query answers OK and the second 503. The failed query keeps the store open and ends
// MemoLogs with a line about the restaurant status.
TEST_F(IfoodTestBase, FailedStatusCallKeepsTheLastState) {
  Server->Responder("GET", "/merchant/v1.0/merchants/loja-1/status", {200, R"([{"state":"OK"}])"});
  Server->Responder("GET", "/merchant/v1.0/merchants/loja-1/status", {503, "indisponível"});
  Ifood->StatusMerchantIF("loja-1");
  Ifood->StatusMerchantIF("loja-1");
  EXPECT_TRUE(Ifood->StatusLojaIF().Aberta);
  ASSERT_FALSE(Janela.Memo("MemoLogs").isEmpty());
  EXPECT_TRUE(Janela.Memo("MemoLogs").last().contains("Status do Restaurante"));
}

// ---------------------------------------------------------------------------
// Through the platform registry, as the timers call it

TEST_F(IfoodPolling, RegistryTokenThenPollingStoresANewOrderOnce) {
  // With automatic acceptance on, each stored order should lead to exactly one AceitarPedido call
  // with true.
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  const QDateTime agora(QDate(2024, 3, 6), QTime(12, 0, 0));
  TRelogioTeste::Definir(agora);
  // The stored token is three days from expiry, so the registry's Token call must send no grant.
  TestEnv::Sql("UPDATE configplataformas SET TOKENIF='tok-guardado', REFRESHTOKENIF='ref-1', DATAEXPIRATOKENIF=:e "
               "WHERE COD=1",
               {{":e", agora.addDays(3)}});
  TPlatformRegistry registro;
  // The registry is filled as the timers' code fills it. dynamic_cast to a reference throws if
  // "IF" is not a TIfood.
  RegistrarMarketplaces(registro, *Contexto);
  ASSERT_TRUE(registro.Suporta("IF"));
  dynamic_cast<TIfood&>(*registro.Buscar("IF")).ConfigIF().Alterar([](TConfiguracaoIFood& s) { s.IdLojaIF = "loja-1"; });

  Server->Responder("GET", "/merchant/v1.0/merchants/loja-1/status", {200, R"([{"state":"OK"}])"});
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}})});
  OfertarPedido("ord-1");
  Server->Responder("POST", kAck, {202, ""});

  // Token loads the stored token and connects. The two polls then store ord-1 once and accept it
  // once, and the status query leaves the store ABERTA.
  registro.Token("IF");
  EXPECT_TRUE(Server->Requests("POST", kToken).empty());
  EXPECT_TRUE(registro.Conectado("IF"));
  registro.Polling("IF");
  registro.Polling("IF");

  // The order download used the token loaded from the row, not the fixture's.
  EXPECT_EQ(Server->Requests("GET", "/order/v1.0/orders/ord-1").at(0).Header("Authorization"), "bearer tok-guardado");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento").toInt();
  EXPECT_EQ(Janela.Chamadas().count(QString("AceitarPedido(%1,true)").arg(cod)), 1);
  auto* ifood = dynamic_cast<TIfood*>(registro.Buscar("IF"));
  ASSERT_NE(ifood, nullptr);
  EXPECT_EQ(ifood->EstadoIF().StatusLoja.Valor(), "ABERTA");
}

// ---------------------------------------------------------------------------
// Token lifetimes, failed renewals and their log rows

namespace {

// The token reply's expiresIn text, and the number of grants expected over an hour of 15 s ticks.
struct VidaCase {
  const char* name;
  const char* expiresIn;  // the member's JSON text; nullptr: absent
  int grants;  // over an hour of 15 s ticks
};

class IfoodVidaToken : public IfoodTestBase, public ::testing::WithParamInterface<VidaCase> {};

// Starting from a NULL expiry, TokenIF30 runs every 15 s for an hour (240 ticks) and must stay
// connected on each tick. The first stored expiry must lie after the start and no more than a day
// ahead.
TEST_P(IfoodVidaToken, RenewsAtAMarginThatFitsTheLifetime) {
  const VidaCase c = GetParam();
  const QDateTime inicio(QDate(2024, 3, 6), QTime(12, 0, 0));
  TestEnv::Sql("UPDATE configplataformas SET TOKENIF='tok-velho', REFRESHTOKENIF='ref-1', DATAEXPIRATOKENIF=NULL "
               "WHERE COD=1");
  // The expiresIn member is appended only when the case has one, so "Absent" sends no such member.
  std::string corpo = R"({"accessToken":"tok-novo","refreshToken":"ref-novo")";
  if (c.expiresIn) corpo += std::string(R"(,"expiresIn":)") + c.expiresIn;
  Server->Responder("POST", kToken, {200, corpo + "}"});

  for (int s = 0; s < 3600; s += 15) {
    TRelogioTeste::Definir(inicio.addSecs(s));
    Ifood->TokenIF30();
    ASSERT_TRUE(Ifood->EstadoIF().Conectado) << "at " << s << " s";
    if (s == 0) {
      const QDateTime expira =
          TestEnv::Valor("SELECT DATAEXPIRATOKENIF FROM configplataformas WHERE COD=1").toDateTime();
      EXPECT_GT(expira, inicio);
      EXPECT_LE(expira, inicio.addDays(1));
    }
  }
  EXPECT_EQ(Server->Requests("POST", kToken).size(), size_t(c.grants));
}

// With a 390 s step the grants fall at 0, 390, ..., 3510 s, which is ten. The next one, at 3900 s,
// is past the hour. A huge lifetime is capped at a day, so one grant covers the hour.
INSTANTIATE_TEST_SUITE_P(
    Cases, IfoodVidaToken,
    ::testing::Values(VidaCase{"OneHourServesMostOfItsHour", "3600", 2},
                      // Counted as ten minutes (kept nine, renewed with a quarter left): a grant every
                      // 390 s, never at every tick.
                      VidaCase{"Zero", "0", 10}, VidaCase{"Negative", "-5", 10},
                      VidaCase{"Text", R"("abc")", 10}, VidaCase{"Absent", nullptr, 10},
                      VidaCase{"HugeIsCappedAtADay", "1e12", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A token with ten minutes left must be renewed. The renewal fails with 500, but the stored token
// is still loaded, the link stays connected, and the poll downloads with it.
TEST_F(IfoodPolling, AFailedRenewalKeepsTheValidStoredTokenTakingOrders) {
  const QDateTime agora(QDate(2024, 3, 6), QTime(12, 0, 0));
  TRelogioTeste::Definir(agora);
  // Ten minutes left: inside the renewal margin, still valid.
  TestEnv::Sql("UPDATE configplataformas SET TOKENIF='tok-guardado', REFRESHTOKENIF='ref-1', DATAEXPIRATOKENIF=:e "
               "WHERE COD=1",
               {{":e", agora.addSecs(600)}});
  Ifood->EstadoIF().AccessToken.Limpar();
  Ifood->EstadoIF().Conectado = false;
  Server->Responder("POST", kToken, {500, R"({"error":"indisponivel"})"});
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}})});
  OfertarPedido("ord-1");
  Server->Responder("POST", kAck, {202, ""});

  EXPECT_FALSE(Ifood->TokenIF30());
  EXPECT_EQ(Ifood->EstadoIF().AccessToken.Valor(), "tok-guardado");
  EXPECT_TRUE(Ifood->EstadoIF().Conectado);
  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(Server->Requests("GET", "/order/v1.0/orders/ord-1").at(0).Header("Authorization"), "bearer tok-guardado");

  // The next ticks wait after the failure (30 s, then 60 s: tries at 0, 30
  // and 90 s): no storm, and one log row.
  for (int s = 15; s <= 100; s += 15) {
    TRelogioTeste::Adiantar(15);
    Ifood->TokenIF30();
  }
  EXPECT_EQ(Server->Requests("POST", kToken).size(), 3u);
  ASSERT_TRUE(EsvaziarLogs());
  // Three failed renewals leave one log row, and the stored token is kept.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Token | Erro na autenticação:%' AND STATUSCODE='500'"), 1);
  EXPECT_EQ(TestEnv::Valor("SELECT TOKENIF FROM configplataformas WHERE COD=1").toString(), "tok-guardado");
}

// The token grant always answers an empty accessToken and the poll always answers 500. Forty ticks
// from 0 to 585 s leave one row per kind of failure.
TEST_F(IfoodPolling, FailedGrantEmptyTokenAndFailedListingLeaveLogRows) {
  const QDateTime agora(QDate(2024, 3, 6), QTime(12, 0, 0));
  TRelogioTeste::Definir(agora);
  TestEnv::Sql("UPDATE configplataformas SET TOKENIF='', REFRESHTOKENIF='ref-1', DATAEXPIRATOKENIF=NULL WHERE COD=1");
  Ifood->EstadoIF().AccessToken.Limpar();
  Server->Responder("POST", kToken, {200, R"({"accessToken":""})"});
  Server->Responder("GET", kPolling, {500, R"({"message":"falhou"})"});
  // Repeated every tick for a while: the rows stay one per failure kind.
  for (int s = 0; s < 600; s += 15) {
    // The first tick runs at the starting time, with no advance.
    if (s) TRelogioTeste::Adiantar(15);
    Ifood->TokenIF30();
    Ifood->Polling("IF");  // no token: nothing asked
  }
  // A token and a connection are set by hand, so the next two polls reach the failing server.
  Ifood->EstadoIF().AccessToken.Definir("tok");
  Ifood->EstadoIF().Conectado = true;
  Ifood->Polling("IF");
  Ifood->Polling("IF");
  ASSERT_TRUE(EsvaziarLogs());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Token | Erro na autenticação: resposta sem accessToken%'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Obter JSON Polling | Sem token de acesso%'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Obter JSON Polling | Erro:%' AND STATUSCODE='500'"), 1);
  // Grants after waits of 30, 60, 120 and 240 s: at 0, 30, 90, 210 and 450 s.
  EXPECT_EQ(Server->Requests("POST", kToken).size(), 5u);
}

// A poll refused at the transport is logged like any failed poll.
TEST_F(IfoodPollingFio, APollRefusedAtTheTransportIsLogged) {
  struct Caso {
    const char* nome;
    TCannedReply resposta;
  };
  // The reply says Content-Length 3 but carries a whole event array.
  TCannedReply conflito{200, Eventos({{"ev-1", "ord-1", "PLACED"}}), "application/octet-stream"};
  conflito.Cabecalhos = {{"Content-Length", "3"}};
  // 9u << 20 is 9437184 bytes of spaces.
  const Caso casos[] = {{"InflatesPastTheCap", {200, std::string(9u << 20, ' ')}},
                        {"ConflictingLengths", conflito}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case starts with no recorded requests and no log rows, so the counts below are its own.
    Server->Limpar();
    TestEnv::Sql("DELETE FROM ifoodlogs");
    TestEnv::RelatosNovos();
    Server->Responder("GET", kPolling, c.resposta);
    std::vector<TEventoIF> eventos;
    EXPECT_FALSE(Ifood->GetJsonPollingIF30(eventos));
    EXPECT_TRUE(eventos.empty());
    ASSERT_TRUE(EsvaziarLogs());
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Obter JSON Polling | Erro: Resposta recusada%'"), 1);
    EXPECT_TRUE(Server->Requests("POST", kAck).empty());
  }
}

// A poll answered 200 with something that is not an events array (a captive
// portal's page, a garbled byte, another shape) is a failed poll: no order,
// no acknowledgement, one log row an hour per reason.

struct PollNaoListaCase {
  const char* name;
  std::string corpo;
  const char* motivo;
};

class IfoodPollingNaoLista : public IfoodPolling, public ::testing::WithParamInterface<PollNaoListaCase> {};

// A 200 reply that is not an events list fails both through GetJsonPollingIF30 and through
// Polling. Two failures at 12:00 leave one log row; another failure 3601 s later adds the second.
TEST_P(IfoodPollingNaoLista, IsAFailedPollLoggedWithItsReasonOnceAnHour) {
  const PollNaoListaCase c = GetParam();
  const QDateTime agora(QDate(2024, 3, 6), QTime(12, 0, 0));
  TRelogioTeste::Definir(agora);
  Server->Responder("GET", kPolling, {200, c.corpo});
  OfertarPedido("ord-1");
  Server->Responder("POST", kAck, {202, ""});
  // The LIKE pattern is the reason text followed by %, matched only for rows with status code 200.
  const QVariantMap motivo{{":m", "Obter JSON Polling | Erro: " + QString::fromUtf8(c.motivo) + "%"}};

  std::vector<TEventoIF> eventos;
  EXPECT_FALSE(Ifood->GetJsonPollingIF30(eventos));
  EXPECT_TRUE(eventos.empty());
  Ifood->Polling("IF");
  EXPECT_TRUE(EsvaziarLogs());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE :m AND STATUSCODE='200'", motivo), 1);
  TRelogioTeste::Definir(agora.addSecs(3601));
  Ifood->Polling("IF");
  EXPECT_TRUE(EsvaziarLogs());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE :m AND STATUSCODE='200'", motivo), 2);

  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_TRUE(Server->Requests("GET", "/order/v1.0/orders/ord-1").empty());
  EXPECT_TRUE(IdsReconhecidos(*Server).isEmpty());
  // The memo still shows the reason even when no new log row is written.
  EXPECT_FALSE(Janela.Memo("MemoLogIF").filter(QString::fromUtf8(c.motivo)).isEmpty());
}

// An HTML page and a body with a 0xFF byte inside a string are both invalid JSON. An object that
// wraps an events list is refused as an object.
INSTANTIATE_TEST_SUITE_P(
    Cases, IfoodPollingNaoLista,
    ::testing::Values(
        PollNaoListaCase{"HtmlPage", "<html><body>Entre na rede</body></html>", "a resposta não é um JSON válido"},
        PollNaoListaCase{"InvalidUtf8",
                         "[{\"id\":\"ev-1\",\"orderId\":\"ord-\xff\",\"fullCode\":\"PLACED\","
                         "\"createdAt\":\"2024-03-06T13:05:09Z\"}]",
                         "a resposta não é um JSON válido"},
        PollNaoListaCase{"EventsInsideAnObject",
                         "{\"events\":[{\"id\":\"ev-1\",\"orderId\":\"ord-1\",\"fullCode\":\"PLACED\","
                         "\"createdAt\":\"2024-03-06T13:05:09Z\"}]}",
                         "a resposta é um objeto, não uma lista de eventos"}),
    [](const auto& info) { return std::string(info.param.name); });

// An order id another marketplace already uses (live or archived) is another
// order: iFood's order is fetched, stored and acknowledged, the other left alone.

class IfoodIdDeOutraPlataforma : public IfoodPolling, public ::testing::WithParamInterface<const char*> {};

// A row of platform "DM" with the same order id, live or archived, must not stop iFood's order
// from being downloaded, stored under IF and acknowledged. The DM row stays as it was.
TEST_P(IfoodIdDeOutraPlataforma, DoesNotHideTheIfoodOrder) {
  const QString tabela = GetParam();
  TestEnv::Sql(tabela == "ifoodmovimentoam"
                   ? "INSERT INTO ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) VALUES (900, 'ord-1', 'DM', 'F')"
                   : "INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS) VALUES ('ord-1', 'DM', 'A')");
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}})});
  OfertarPedido("ord-1");
  Server->Responder("POST", kAck, {202, ""});

  Ifood->Polling("IF");

  EXPECT_EQ(Server->Requests("GET", "/order/v1.0/orders/ord-1").size(), 1u);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1' AND PLATAFORMA='IF'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar(tabela, "CODPEDIDO='ord-1' AND PLATAFORMA='DM'"), 1);
  EXPECT_EQ(IdsReconhecidos(*Server), QStringList{"ev-1"});
}

// One run with the DM row in the live table and one with it in the archive.
INSTANTIATE_TEST_SUITE_P(Cases, IfoodIdDeOutraPlataforma, ::testing::Values("ifoodmovimento", "ifoodmovimentoam"));

// A reply nested a thousand deep with 50,000 commas, and one larger than the
// server's packet limit: each order is stored with its JSON row kept within
// bounds (cut when it must be, logged once), and the next order of the same
// poll is stored too.

struct RespostaGrandeCase {
  // profundidade and virgulas shape the extra array added to the order. pacote is the packet limit
  // set during the poll.
  const char* name;
  int profundidade;
  int virgulas;
  qint64 pacote;  // the server's max_allowed_packet during the poll (0: as it is)
};

class IfoodRespostaGrande : public IfoodPolling, public ::testing::WithParamInterface<RespostaGrandeCase> {
protected:
  // The smaller packet limit is released and idle connections closed before the base teardown, so
  // no pooled connection keeps the small limit.
  void TearDown() override {
    if (Pacote) {
      Pacote.reset();
      TConnection::FecharConexoesOciosas();  // none keeps the small limit
    }
    IfoodPolling::TearDown();
  }
  std::unique_ptr<TPacoteMenor> Pacote;
};

// Builds ord-1 with an "extra" member of the given depth and element count. Both ord-1 and ord-2
// must then be stored and acknowledged.
TEST_P(IfoodRespostaGrande, StoresTheOrderAndTheNextOne) {
  const RespostaGrandeCase c = GetParam();
  if (c.pacote > 0) {
    Pacote = std::make_unique<TPacoteMenor>(c.pacote);
    // Closing idle connections makes the poll open a new connection, which sees the smaller limit.
    TConnection::FecharConexoesOciosas();  // the poll's connection takes the new limit
  }
  QJsonObject pedido = PedidoBase("ord-1");
  std::string texto = Texto(pedido);
  // profundidade '[' characters, then virgulas copies of "1,", a final "1", and as many ']'. For
  // example, 1 and 600000 give about 1.2 MB, which is over a 1048576 packet.
  const std::string extra = std::string(c.profundidade, '[') + [&] {
    std::string r;
    for (int i = 0; i < c.virgulas; ++i) r += "1,";
    return r;
  }() + "1" + std::string(c.profundidade, ']');
  // Inserted before the order's closing brace, so the body is still one JSON object.
  texto.insert(texto.size() - 1, ",\"extra\":" + extra);
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}, {"ev-2", "ord-2", "PLACED"}})});
  Server->Responder("GET", "/order/v1.0/orders/ord-1", {200, texto});
  OfertarPedido("ord-2");
  Server->Responder("POST", kAck, {202, ""});

  Ifood->Polling("IF");

  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='IF'"), 2);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(IdsReconhecidos(*Server), (QStringList{"ev-1", "ev-2"}));
  const qint64 guardado =
      TestEnv::Valor("SELECT LENGTH(JSON) FROM ifoodpedidosjson WHERE CODPEDIDO='ord-1'").toLongLong();
  EXPECT_GT(guardado, 0);
  // The stored JSON is at most four times the body plus 4096 characters, and never over 1 MiB.
  EXPECT_LE(guardado, std::min<qint64>(4 * qint64(texto.size()) + 4096, 1048576));
  if (c.pacote > 0) {
    // For a 1048576 packet: (1048576 - 65536) / 2 = 491520 characters, logged once for ord-1.
    EXPECT_EQ(guardado, (c.pacote - 65536) / 2) << "the packet less the statement's room, in hexadecimal";
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ord-1' AND INFO LIKE 'JSON do pedido ord-1 com %registro%'"),
              1);
  }
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='ord-2'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, IfoodRespostaGrande,
                         ::testing::Values(RespostaGrandeCase{"ThousandDeep", 998, 50000, 0},
                                           RespostaGrandeCase{"LargerThanThePacketLimit", 1, 600000, 1048576}),
                         [](const auto& info) { return std::string(info.param.name); });

// The poll's connection is lost while one order downloads (the server killed
// it): that order fails and is taken at the next poll, and the order after it
// in the same poll starts on a connection that answers.
TEST_F(IfoodPolling, AnOrderThatLostTheConnectionDoesNotFailTheNextOne) {
  Server->Responder("GET", kPolling, {200, Eventos({{"ev-1", "ord-1", "PLACED"}, {"ev-2", "ord-2", "PLACED"}})});
  // The poll takes the one connection this thread keeps: only that one is killed.
  TConnection::FecharConexoesOciosas();
  QString idPolling;
  {
    // The scope ends before the poll, so the poll uses the connection whose id was just read.
    auto c = Conexoes.Conexao();
    idPolling = c->Scalar("SELECT CONNECTION_ID()").toString();
  }
  // The flag makes only the first download of ord-1 kill the poll's connection. Its download in
  // the next poll is served normally.
  std::atomic_bool matou{false};
  Server->Handler("GET", "/order/v1.0/orders/ord-1", [&](const TRecordedRequest&) {
    if (!matou.exchange(true)) TestEnv::Sql("KILL CONNECTION " + idPolling);
    return TCannedReply{200, Texto(PedidoBase("ord-1"))};
  });
  OfertarPedido("ord-2");
  Server->Responder("POST", kAck, {202, ""});

  // The first poll loses ord-1 but stores and acknowledges ord-2 on a working connection. The
  // second poll takes ord-1, bringing the total to two orders and two detail rows.
  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-2' AND PLATAFORMA='IF'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1'"), 0);
  EXPECT_EQ(IdsReconhecidos(*Server), QStringList{"ev-2"});

  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='IF'"), 2);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_TRUE(IdsReconhecidos(*Server).contains("ev-1"));
}
