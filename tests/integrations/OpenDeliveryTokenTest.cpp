// Open Delivery tokens and event polling against a fake marketplace and the
// test database.
#include "OpenDeliveryFixture.h"
#include "support/RelogioTeste.h"

#include <QThread>
#include <thread>

namespace {

// Fixed instant the tests set on the test clock, so expiry arithmetic is exact: a held token with
// 11 minutes left expires at 12:11 and a 3600 s grant expires at 13:00.
const QDateTime kAgora(QDate(2024, 3, 6), QTime(12, 0, 0));

// Token route on the fake marketplace for a platform code. VS and RP have their own paths, and the
// other codes use the base path plus "/oauth/token". Each test registers its reply and counts its
// requests through this one function, so both always name the same route.
std::string CaminhoToken(const QString& p) {
  if (p == "VS") return "/authentication/v1/oauth/token";
  if (p == "RP") return "/api/rs-open-delivery/v1/oauth/token";
  return OpenDeliveryTestBase::Base(p) + "/oauth/token";
}

// ---------------------------------------------------------------------------
// When a token is asked for

struct QuandoCase {
  const char* name;
  const char* plat;
  int heldMin;      // minutes left on the held token; kNenhum: no token held
  int rpStoredMin;  // RP: configplataforma expiry in minutes; kNenhum: NULL; kSemLinha: no row
  // True when exactly one POST to the token route is expected, and false when none is.
  bool pede;
  const char* logGerenciador;  // expected Token Manager row (RP), "" none
};
// Sentinel values far outside any minute offset a case uses, so they never collide with a real
// count. For rpStoredMin, kNenhum stores a NULL expiry and kSemLinha deletes the RP row.
constexpr int kNenhum = -100000;
constexpr int kSemLinha = -200000;

class OdTokenQuando : public OpenDeliveryTestBase, public ::testing::WithParamInterface<QuandoCase> {};

// Each case sets the clock, optionally gives the platform a held token, shapes the RP
// configplataforma row, and then asks once for a token. It checks whether the grant was sent, what
// the grant contained, and which Token Manager log rows were written.
TEST_P(OdTokenQuando, RequestsOnlyWhenNoUsableTokenIsHeld) {
  const QuandoCase c = GetParam();
  TRelogioTeste::Definir(kAgora);
  const QString p = c.plat;
  // The held expiry is kAgora plus heldMin minutes. The table shows 11 minutes left sends nothing,
  // while 10 minutes left, or an hour past, sends a grant.
  if (c.heldMin != kNenhum) {
    OD->EstadoOD().Token(p)->Definir("Bearer antigo", kAgora.addSecs(c.heldMin * 60));
  }
  // Only the RP row is touched, whatever platform the case uses. A NULL expiry is written through
  // NuloTexto, and a real one as kAgora plus rpStoredMin minutes.
  if (c.rpStoredMin == kSemLinha)
    TestEnv::Sql("delete from configplataforma where PLATAFORMA='RP'");
  else
    TestEnv::Sql("update configplataforma set TOKEN='guardado', DATAEXPIRATOKEN=:e where PLATAFORMA='RP'",
                 {{":e", c.rpStoredMin == kNenhum ? NuloTexto() : QVariant(kAgora.addSecs(c.rpStoredMin * 60))}});
  // The reply is registered even when no request is expected, so an unexpected grant still
  // succeeds and is caught only by the request count below.
  Server->Responder("POST", CaminhoToken(p), {200, R"({"access_token":"novo","expires_in":3600})"});

  OD->TokenOD(p);

  const auto reqs = Server->Requests("POST", CaminhoToken(p));
  // ASSERT rather than EXPECT, so reqs[0] below is never read from an empty list.
  ASSERT_EQ(reqs.size(), c.pede ? 1u : 0u);
  if (c.pede) {
    const auto& r = reqs[0];
    // Client id and secret follow the fixture's per-code pattern: "cid-" or "segredo-" followed by
    // the platform code.
    EXPECT_EQ(r.Param("client_id"), "cid-" + p.toStdString());
    EXPECT_EQ(r.Param("client_secret"), "segredo-" + p.toStdString());
    EXPECT_EQ(r.Param("grant_type"), "client_credentials");
    // Param("scope") cannot tell an empty value from a missing key, so the raw body is searched to
    // prove the scope field is always sent, even when it is empty.
    EXPECT_NE(r.Body.find("&scope="), std::string::npos);
    // Only AM asks for the "od.all" scope.
    EXPECT_EQ(r.Param("scope"), p == "AM" ? "od.all" : "");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    // The stored token carries the "Bearer " prefix. Its expiry is kAgora plus expires_in, so
    // 12:00 plus 3600 s gives 13:00.
    EXPECT_EQ(Token(p), "Bearer novo");
    EXPECT_EQ(Expira(p), kAgora.addSecs(3600));
  }
  // GROUP_CONCAT joins every Token Manager row with newlines. With no such row the result is NULL,
  // which converts to an empty string, so empty means no row was written.
  const QString logs = TestEnv::Valor("select GROUP_CONCAT(INFO SEPARATOR '\\n') from ifoodlogs where INFO like "
                                      "'Token Manager%'")
                           .toString();
  // An empty expected message means no Token Manager row may exist. Otherwise a substring match is
  // used, which is why "RpStoredPast" can list its message without the prefix.
  if (*c.logGerenciador)
    EXPECT_TRUE(logs.contains(QString::fromUtf8(c.logGerenciador))) << logs.toStdString();
  else
    EXPECT_TRUE(logs.isEmpty()) << logs.toStdString();
}

// RP cases: a stored token 180 minutes ahead is reused, while 90 minutes ahead, 5 minutes past, or
// a NULL expiry forces a grant. With no row, RP falls back to its own held token: 180 minutes left
// keeps it, 5 minutes left requests a new one.
INSTANTIATE_TEST_SUITE_P(
    Tabela, OdTokenQuando,
    ::testing::Values(
        QuandoCase{"VsFirstTick", "VS", kNenhum, kNenhum, true, ""},
        QuandoCase{"VsElevenMinutesLeft", "VS", 11, kNenhum, false, ""},
        QuandoCase{"VsTenMinutesLeft", "VS", 10, kNenhum, true, ""},
        QuandoCase{"VsExpiredAnHourAgo", "VS", -60, kNenhum, true, ""},
        QuandoCase{"DiFirstTick", "DI", kNenhum, kNenhum, true, ""},
        QuandoCase{"McFirstTick", "MC", kNenhum, kNenhum, true, ""},
        QuandoCase{"AmFirstTickWithScope", "AM", kNenhum, kNenhum, true, ""},
        QuandoCase{"RpStoredThreeHoursAhead", "RP", kNenhum, 180, false,
                   "Token Manager | Token dentro do período. Tempo restante: 180 Minutos"},
        QuandoCase{"RpStoredNinetyMinutesAhead", "RP", kNenhum, 90, true, "Token Manager | Data do token menor que 5 horas."},
        QuandoCase{"RpStoredPast", "RP", kNenhum, -5, true, "Data do token menor que a data atual"},
        QuandoCase{"RpStoredNone", "RP", kNenhum, kNenhum, true, "Data do token vazia"},
        QuandoCase{"RpNoRow", "RP", kNenhum, kSemLinha, true, ""},
        QuandoCase{"RpKeepsItsOwnToken", "RP", 180, kSemLinha, false, ""},
        QuandoCase{"RpOwnTokenNearExpiry", "RP", 5, kSemLinha, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored RP token ahead of its window replaces the held token's text but not its expiry. The
// held expiry of 12:30 stays, even though the row says 15:00.
TEST_F(OpenDeliveryTestBase, RpStoredTokenIsUsedAsBearer) {
  TRelogioTeste::Definir(kAgora);
  TestEnv::Sql("update configplataforma set TOKEN='guardado', DATAEXPIRATOKEN=:e where PLATAFORMA='RP'",
               {{":e", kAgora.addSecs(180 * 60)}});
  // The held expiry stays with the stored token; the other codes' tokens are untouched.
  OD->EstadoOD().TokenRP.Definir("Bearer antigo", kAgora.addSecs(30 * 60));
  // VS gets its own token so the check below proves an RP refresh leaves other codes' tokens
  // alone.
  DarToken("VS", "vs");
  OD->TokenOD("RP");
  EXPECT_EQ(Token("RP"), "Bearer guardado");
  EXPECT_EQ(Expira("RP"), kAgora.addSecs(30 * 60));
  EXPECT_EQ(Token("VS"), "Bearer vs");
  // Lookup by code ignores case: "rp" resolves to the same TokenRP object. A code outside the Open
  // Delivery set, such as "IF", yields nullptr.
  EXPECT_EQ(OD->EstadoOD().Token("rp"), &OD->EstadoOD().TokenRP);
  EXPECT_EQ(OD->EstadoOD().Token("IF"), nullptr);
}

// ---------------------------------------------------------------------------
// What a reply does

struct RespostaCase {
  const char* name;
  const char* plat;
  int status;
  const char* body;
  // Sets HabilitarChecagemComandaMC before the grant. With MC, this adds the self-service polling
  // timer to the window calls.
  bool comandasLigadas;
  // True when the reply must store both token and expiry; false when it must store neither.
  bool guarda;
  QStringList janela;  // expected window calls
};

class OdTokenResposta : public OpenDeliveryTestBase, public ::testing::WithParamInterface<RespostaCase> {};

// For each reply, checks what is stored, the exact ordered window calls, that no secret is logged,
// and that exactly one request log row exists for the platform.
TEST_P(OdTokenResposta, StoresTokenAndExpiryTogetherOnlyFromAGoodReply) {
  const RespostaCase c = GetParam();
  TRelogioTeste::Definir(kAgora);
  const QString p = c.plat;
  // The configuration change goes through Alterar's callback before TokenOD runs, so the grant
  // sees it.
  OD->ConfigOD().Alterar([&](TConfiguracaoOpenDelivery& s) { s.HabilitarChecagemComandaMC = c.comandasLigadas; });
  Server->Responder("POST", CaminhoToken(p), {c.status, c.body});

  OD->TokenOD(p);

  EXPECT_EQ(Token(p), c.guarda ? "Bearer abc123segredo" : "");
  // The expiry is null exactly when no token is stored. Token and expiry are never written one
  // without the other.
  EXPECT_EQ(Expira(p).isNull(), !c.guarda);
  EXPECT_EQ(Janela.Chamadas(), c.janela);
  // The token never reaches a log row.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like '%abc123segredo%' or INFO like '%segredo-%'"), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like 'Request de Token |%' and PLATAFORMA=:p", {{":p", p}}), 1);
}

// AM sends expires_in as the string "3600" and is still stored. A reply lacking access_token
// stores nothing and triggers no window calls. MC's 401 only marks the connection down.
INSTANTIATE_TEST_SUITE_P(
    Tabela, OdTokenResposta,
    ::testing::Values(
        RespostaCase{"VsGood", "VS", 200, R"({"access_token":"abc123segredo","expires_in":3600})", false, true,
                     {"AtivarProcessarEtapas()", "StatusConexaoPlataforma(VS,true)"}},
        RespostaCase{"AmGoodStartsThePipeline", "AM", 200, R"({"access_token":"abc123segredo","expires_in":"3600"})",
                     false, true, {"AtivarProcessarEtapas()", "StatusConexaoPlataforma(AM,true)"}},
        RespostaCase{"McGoodWithSelfService", "MC", 200, R"({"access_token":"abc123segredo","expires_in":3600})", true,
                     true,
                     {"AtivarProcessarEtapas()", "StatusConexaoPlataforma(MC,true)", "AtivarTimerPlataforma(TimerPollingComandas)"}},
        RespostaCase{"WithoutAccessToken", "VS", 200, R"({"expires_in":3600})", false, false, {}},
        // A lifetime not given serves ten minutes.
        RespostaCase{"WithoutExpiresIn", "VS", 200, R"({"access_token":"abc123segredo"})", false, true,
                     {"AtivarProcessarEtapas()", "StatusConexaoPlataforma(VS,true)"}},
        RespostaCase{"McRefused", "MC", 401, R"({"error":"invalid_client"})", true, false,
                     {"StatusConexaoPlataforma(MC,false)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Traced times: the grant at 12:00:00 fails, and an immediate retry sends nothing. At +31 s a
// second grant goes out and fails. At +76 s, 45 s after that failure, nothing is sent. At +92 s,
// 61 s after it, a third grant goes out. Throughout, the held "Bearer antigo" survives.
TEST_F(OpenDeliveryTestBase, AFailedGrantKeepsTheHeldTokenAndWaitsLongerEachTime) {
  TRelogioTeste::Definir(kAgora);
  OD->EstadoOD().TokenVS.Definir("Bearer antigo", kAgora.addSecs(60));
  Server->Responder("POST", CaminhoToken("VS"), {500, "{}"});
  OD->TokenOD("VS");
  OD->TokenOD("VS");  // 15 s tick right after: waits
  EXPECT_EQ(Server->Requests().size(), 1u);
  EXPECT_EQ(Token("VS"), "Bearer antigo");
  TRelogioTeste::Adiantar(31);
  OD->TokenOD("VS");
  EXPECT_EQ(Server->Requests().size(), 2u);
  TRelogioTeste::Adiantar(45);  // the second failure waits 60 s
  OD->TokenOD("VS");
  EXPECT_EQ(Server->Requests().size(), 2u);
  TRelogioTeste::Adiantar(16);
  Server->Responder("POST", CaminhoToken("VS"), {200, R"({"access_token":"novo","expires_in":3600})"});
  // (the canned 500 repeats until replaced; the route now answers 200)
  Server->Limpar();
  Server->Responder("POST", CaminhoToken("VS"), {200, R"({"access_token":"novo","expires_in":3600})"});
  // 61 s after the second failure, past its 60 s wait, the grant is sent and the good reply
  // replaces the held token.
  OD->TokenOD("VS");
  EXPECT_EQ(Token("VS"), "Bearer novo");
}

// Port 1 on loopback refuses the connection, so the VS grant gets no reply at all and an error
// text is kept for VS only.
TEST_F(OpenDeliveryTestBase, ATokenRequestWithoutReplyKeepsItsErrorForThatCodeOnly) {
  TRelogioTeste::Definir(kAgora);
  OD->ConfigOD().Alterar([](TConfiguracaoOpenDelivery& s) { s.UrlBaseVS = "http://127.0.0.1:1/"; });
  OD->TokenOD("VS");
  EXPECT_FALSE(OD->EstadoOD().ErroTokenVS.Vazio());
  EXPECT_EQ(OD->EstadoOD().ErroToken("vs"), &OD->EstadoOD().ErroTokenVS);
  EXPECT_EQ(OD->EstadoOD().ErroToken("IF"), nullptr);
  // Dereferences each lookup directly, relying on every one of these four codes resolving to a
  // non-null error slot.
  for (const char* outro : {"DI", "MC", "AM", "RP"}) EXPECT_TRUE(OD->EstadoOD().ErroToken(outro)->Vazio()) << outro;
  // A later reply, even a good one, leaves the error as it was.
  const QString erro = OD->EstadoOD().ErroTokenVS.Valor();
  OD->ConfigOD().Alterar([this](TConfiguracaoOpenDelivery& s) { s.UrlBaseVS = Server->Url() + "/"; });
  Server->Responder("POST", CaminhoToken("VS"), {200, R"({"access_token":"novo","expires_in":3600})"});
  // Moving 31 s ahead clears the wait after the failed grant, the same interval the backoff test
  // uses, so the next call actually sends.
  TRelogioTeste::Adiantar(31);
  OD->TokenOD("VS");
  EXPECT_EQ(Token("VS"), "Bearer novo");
  EXPECT_EQ(OD->EstadoOD().ErroTokenVS.Valor(), erro);
}

// ---------------------------------------------------------------------------
// Polling

struct PollCase {
  const char* name;
  const char* plat;
  bool comanda;
  // Poll path on the fake server. The MC order poll and the MC self-service poll share it and
  // differ only in the event filter.
  const char* caminho;
  // Header expected to carry the bearer token; RP uses "x-authorization".
  const char* headerAuth;
  // Expected x-polling-merchants value. VS, AM and RP send a bare id, while DI and MC send a JSON
  // array of ids.
  const char* merchants;
  const char* filtroNome;  // "" none
  const char* filtroValor;
};

class OdPolling : public OpenDeliveryTestBase, public ::testing::WithParamInterface<PollCase> {};

// Two CREATED events for two new orders must produce one outgoing poll with the platform's headers
// and filter. They must also produce two placeholder rows and one request log row with status 200.
TEST_P(OdPolling, SendsThePlatformsRequestAndStoresOnePlaceholderPerNewOrder) {
  const PollCase c = GetParam();
  const QString p = c.plat;
  DarToken(p, "tok-" + p);
  Server->Responder("GET", c.caminho, {200, Eventos({{"e1", "o1", "CREATED"}, {"e2", "o2", "CREATED"}})});

  if (c.comanda) OD->ListarPedidosODComanda(p);
  else OD->ListarPedidosOD(p);

  const auto reqs = Server->Requests("GET", c.caminho);
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.Header(c.headerAuth), "Bearer tok-" + p.toStdString());
  // When the token goes in another header, Authorization must be absent, which Header reports as
  // empty.
  if (std::string(c.headerAuth) != "Authorization") EXPECT_EQ(r.Header("Authorization"), "");
  EXPECT_EQ(r.Header("x-polling-merchants"), c.merchants);
  if (*c.filtroNome) {
    EXPECT_EQ(r.Param(c.filtroNome), c.filtroValor);
  } else {
    // With no filter name, the poll carries no query parameters at all; AM polls every event type.
    EXPECT_TRUE(r.Params.empty());
  }
  // A new order is stored as a placeholder: STATUS X, ETAPA 1, NUMTENTATIVAS 0, for the polled
  // platform.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA=:p and STATUS='X' and ETAPA=1 and NUMTENTATIVAS=0 and "
                                              "CODPEDIDO in ('o1','o2')",
                            {{":p", p}}),
            2);
  EXPECT_EQ(TestEnv::Valor("select IDEVENTOPLATAFORMA from ifoodmovimento where CODPEDIDO='o2'").toString(), "e2");
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like :i and STATUSCODE='200'",
                            {{":i", c.comanda ? "Request de Polling Comandas | %" : "Request de Polling | %"}}),
            1);
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, OdPolling,
    ::testing::Values(PollCase{"Vs", "VS", false, "/merchant/v3/events:polling", "Authorization", "123", "eventType[]",
                               "CREATED"},
                      PollCase{"Di", "DI", false, "/open-delivery/v1/events:polling", "Authorization", "[\"123\"]",
                               "eventType", "CREATED"},
                      PollCase{"Mc", "MC", false, "/v2/events:polling", "Authorization", "[\"mc-1\"]", "eventType",
                               "CREATED"},
                      PollCase{"McSelfService", "MC", true, "/v2/events:polling", "Authorization", "[\"mc-1\"]",
                               "eventType", "AUTOATENDIMENTO"},
                      PollCase{"AmAllEvents", "AM", false, "/v1/events:polling", "Authorization", "loja-AM", "", ""},
                      PollCase{"Rp", "RP", false, "/api/rs-open-delivery/v1/events:polling", "x-authorization", "rp-1",
                               "eventType[]", "CREATED"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RespostaPollCase {
  const char* name;
  int status;
  // Number of ifoodmovimento rows expected after one poll answering a single CREATED event.
  int linhas;
  // Whether the VS token's expiry must be cleared by this reply.
  bool expiraLimpa;
};

class OdPollingResposta : public OpenDeliveryTestBase, public ::testing::WithParamInterface<RespostaPollCase> {};

// 200 and 202 store the event's order, while 204 and 500 store nothing. A 401 clears the held
// expiry so the token is treated as unusable. Every status still writes one request log row
// carrying that status.
TEST_P(OdPollingResposta, OnlyTwoHundredAndTwoHundredTwoStoreAndA401AsksForANewToken) {
  const RespostaPollCase c = GetParam();
  DarToken("VS");
  Server->Responder("GET", "/merchant/v3/events:polling", {c.status, Eventos({{"e1", "o1", "CREATED"}})});
  OD->ListarPedidosOD("VS");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), c.linhas);
  EXPECT_EQ(Expira("VS").isNull(), c.expiraLimpa);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like 'Request de Polling |%' and STATUSCODE=:s", {{":s", c.status}}), 1);
}

INSTANTIATE_TEST_SUITE_P(Tabela, OdPollingResposta,
                         ::testing::Values(RespostaPollCase{"Ok", 200, 1, false}, RespostaPollCase{"Accepted", 202, 1, false},
                                           RespostaPollCase{"NoContent", 204, 0, false},
                                           RespostaPollCase{"Unauthorized", 401, 0, true},
                                           RespostaPollCase{"ServerError", 500, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a token, a poll sends nothing and logs nothing. With a token but an empty store id, it
// sends nothing and writes one log row naming the missing id.
TEST_F(OpenDeliveryTestBase, PollWithoutTokenSendsNothingAndWithoutStoreIdLogsOnce) {
  OD->ListarPedidosOD("VS");
  EXPECT_TRUE(Server->Requests().empty());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs"), 0);
  DarToken("VS");
  OD->ConfigOD().Alterar([](TConfiguracaoOpenDelivery& s) { s.IdLojaVS = ""; });
  OD->ListarPedidosOD("VS");
  EXPECT_TRUE(Server->Requests().empty());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like '%Id do Restaurante não definido%' and PLATAFORMA='VS'"), 1);
}

// ThreadListarPedidosODFinish takes the reply body directly, so no HTTP is involved. Four
// concurrent runs over events e1 and e1b for o1, and e2 for o2, must leave one row per order. o1
// keeps e1, the first of its events in the body.
TEST_F(OpenDeliveryTestBase, AnOrderGetsOneRowHoweverOftenAndConcurrentlyItsEventsCome) {
  DarToken("MC");
  const QString resposta = QString::fromStdString(
      Eventos({{"e1", "o1", "CREATED"}, {"e1b", "o1", "CREATED"}, {"e2", "o2", "CREATED"}}));
  // The order poll and the self-service poll, and a slow poll overlapping the
  // next: several runs over the same events at once.
  std::vector<std::thread> runs;
  // The lambdas capture resposta and OD by reference. This holds only because every thread is
  // joined before the test returns.
  for (int i = 0; i < 4; ++i)
    runs.emplace_back([&] { OD->ThreadListarPedidosODFinish("MC", resposta, 200); });
  for (auto& t : runs) t.join();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='o1' and PLATAFORMA='MC'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='o2' and PLATAFORMA='MC'"), 1);
  EXPECT_EQ(TestEnv::Valor("select IDEVENTOPLATAFORMA from ifoodmovimento where CODPEDIDO='o1'").toString(), "e1");
  EXPECT_TRUE(Server->Requests().empty());  // nothing stored yet is acknowledged
}

// Seeds an AM order archived in ifoodmovimentoam, a validated one at ETAPA 5, a pending one at
// ETAPA 3, and a VS order with the same id as a new AM event. Archived and validated events are
// acknowledged. The pending one is neither acknowledged nor duplicated, and the new AM order gets
// a placeholder.
TEST_F(OpenDeliveryTestBase, EventsOfArchivedOrValidatedOrdersAreAcknowledgedAndCreateNothing) {
  DarToken("AM");
  TestEnv::Sql("insert into ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) values (900, 'arq', 'AM', 'F')");
  TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, ETAPA) values ('val', 'AM', 'A', 5)");
  TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, ETAPA) values ('pend', 'AM', 'P', 3)");
  // The same order id on another platform is another order.
  TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, ETAPA) values ('novo', 'VS', 'A', 5)");
  Server->Responder("POST", "/v1/events/acknowledgment", {202, ""});

  OD->ThreadListarPedidosODFinish(
      "AM",
      QString::fromStdString(Eventos({{"e1", "arq", "CREATED"}, {"e2", "val", "DISPATCHED"}, {"e3", "pend", "CREATED"},
                                      {"e4", "novo", "CREATED"}})),
      200);

  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='AM'"), 3);  // val, pend and the new placeholder
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='arq'"), 0);
  QStringList corpos;
  // Each acknowledgment is its own POST whose body is a one-element JSON array of id, orderId and
  // eventType. The requests are compared in order.
  for (const auto& r : Server->Requests("POST", "/v1/events/acknowledgment")) corpos << QString::fromStdString(r.Body);
  EXPECT_EQ(corpos, (QStringList{R"([{"id":"e1","orderId":"arq","eventType":"CREATED"}])",
                                 R"([{"id":"e2","orderId":"val","eventType":"DISPATCHED"}])"}));
}

// Americanas Delivery's poll brings every event type: only a creation starts
// an order; a cancellation closes a stored order and stores nothing for an
// order never received; each of these is acknowledged once.

struct EventoAmCase {
  const char* name;
  const char* guardado;  // the order's STATUS before the poll ("" none)
  // Each event is an id, order id and event type triple, in the order the poll returns them.
  std::vector<std::array<const char*, 3>> eventos;
  const char* statusDepois;  // "" no row
  // Expected acknowledgment bodies, one per POST, in order; empty means none may be sent.
  QStringList acks;
};

class OdEventosAmericanas : public OpenDeliveryTestBase, public ::testing::WithParamInterface<EventoAmCase> {};

// Optionally stores AM order o1 with the given STATUS, plus a VS order with the same id. After one
// poll it checks o1's AM status, that the VS row is untouched, and that no order detail is
// fetched. It also checks the exact acknowledgments sent.
TEST_P(OdEventosAmericanas, OnlyACreationStartsAnOrderAndACancellationClosesIt) {
  const EventoAmCase c = GetParam();
  DarToken("AM");
  if (*c.guardado)
    TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, ETAPA) values ('o1', 'AM', :s, 5)",
                 {{":s", QString(c.guardado)}});
  // The same id at another marketplace is another order.
  TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, ETAPA) values ('o1', 'VS', 'A', 5)");
  Server->Responder("GET", "/v1/events:polling", {200, Eventos(c.eventos)});
  Server->Responder("POST", "/v1/events/acknowledgment", {202, ""});

  OD->ListarPedidosOD("AM");

  const QString status = TestEnv::Valor("select STATUS from ifoodmovimento where CODPEDIDO='o1' and PLATAFORMA='AM'")
                             .toString();
  EXPECT_EQ(status, QString(c.statusDepois));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='o1' and PLATAFORMA='AM'"), *c.statusDepois ? 1 : 0);
  // The VS row sharing o1's id must keep STATUS A whatever the AM events do.
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where PLATAFORMA='VS'").toString(), "A");
  // A cancelled order is never fetched, and nothing about it is confirmed.
  if (QString(c.statusDepois) != "X")
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='AM' and ETAPA in (1,2)"), 0);
  // No request may target an order detail path, even for a CREATED event; creation only leaves a
  // placeholder here.
  for (const auto& r : Server->Requests()) {
    EXPECT_EQ(r.Path.find("/v1/orders/"), std::string::npos) << r.Method << " " << r.Path;
  }
  QStringList corpos;
  for (const auto& r : Server->Requests("POST", "/v1/events/acknowledgment")) corpos << QString::fromStdString(r.Body);
  EXPECT_EQ(corpos, c.acks);
}

// Expected outcomes per case: a creation alone gives placeholder X with no acknowledgment. A
// cancellation turns A into R, or a same-poll creation into R, acknowledging only the
// cancellation. A cancellation of an unknown order stores nothing but is acknowledged. Other
// events and cancellations of finished orders leave STATUS unchanged.
INSTANTIATE_TEST_SUITE_P(
    Tabela, OdEventosAmericanas,
    ::testing::Values(
        EventoAmCase{"Created", "", {{"e1", "o1", "CREATED"}}, "X", {}},
        EventoAmCase{"CancelledAfterItWasAccepted",
                     "A",
                     {{"e2", "o1", "CANCELLED"}},
                     "R",
                     {R"([{"id":"e2","orderId":"o1","eventType":"CANCELLED"}])"}},
        EventoAmCase{"CreatedAndCancelledInOnePoll",
                     "",
                     {{"e1", "o1", "CREATED"}, {"e2", "o1", "CANCELLED"}},
                     "R",
                     {R"([{"id":"e2","orderId":"o1","eventType":"CANCELLED"}])"}},
        EventoAmCase{"CancelledOnly",
                     "",
                     {{"e2", "o1", "CANCELLED"}},
                     "",
                     {R"([{"id":"e2","orderId":"o1","eventType":"CANCELLED"}])"}},
        EventoAmCase{"OtherEventOfAStoredOrder",
                     "A",
                     {{"e3", "o1", "DISPATCHED"}},
                     "A",
                     {R"([{"id":"e3","orderId":"o1","eventType":"DISPATCHED"}])"}},
        EventoAmCase{"FinishedOrderCancelledStaysFinished",
                     "F",
                     {{"e2", "o1", "CANCELLED"}},
                     "F",
                     {R"([{"id":"e2","orderId":"o1","eventType":"CANCELLED"}])"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
