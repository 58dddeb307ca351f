// Delivery Much token, order list, actions and store calls against a fake
// Delivery Much server and the test database.
#include "DeliveryMuchFixture.h"
#include "support/RelogioTeste.h"

#include "core/app/PollingDispatch.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"
#include "integrations/Plataformas.h"

#include <QCoreApplication>

namespace {

// The token endpoint path: each test registers the fake server's reply for it and counts the POSTs
// it received there.
const std::string kToken = "/auth/oauth/token";
const std::string kOrders = "/api/orders";

// An address where nothing listens.
QString EnderecoFechado() { return "http://127.0.0.1:1"; }

// Puts the given companies JSON array inside a claims object under a key ending in user_claims,
// and passes that object to TokenDMCom to build a token. For example, Claims(R"(["c-1","c-2"])")
// gives a token whose first company, c-1, GetCompanyIdDM is expected to return.
QString Claims(const char* companies) {
  return TokenDMCom(QByteArray(R"({"sub":"u1","https://plataforma.exemplo/user_claims":{"companies":)") + companies +
                    "}}");
}

// Builds the compact JSON reply of a granted token. An expiresIn of 0 or less leaves expires_in
// out, which is how the tests reach the default lifetime.
std::string RespostaToken(const QString& token, int expiresIn = 3600) {
  QJsonObject o{{"access_token", token}, {"scope", "offline_access"}, {"token_type", "Bearer"}};
  if (expiresIn > 0) o["expires_in"] = expiresIn;
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

// ---------------------------------------------------------------------------
// Token

struct TokenCaseDM {
  const char* name;
  const char* held;     // token held before the call ("" none; held tokens carry no expiry)
  int status;           // reply status; 0 = no reply
  const char* body;     // "" = RespostaToken(valid token)
  bool ok;              // result, token held and connected
  const char* log;      // start of the log row
  // Text expected between square brackets in some log row, for example "401" for "[401]"; "0" when
  // nothing answered.
  const char* logStatus;
};

// Runs the same test body once for each TokenCaseDM row listed below.
class DmToken : public DeliveryMuchTestBase, public ::testing::WithParamInterface<TokenCaseDM> {};

TEST_P(DmToken, StoresOnlyAGrantedTokenAndLogsTheOutcome) {
  const TokenCaseDM c = GetParam();
  // With no reply wanted, the token URL setting points at an address where nothing listens, and
  // Novo runs before any state is set. The request then fails to connect, and the reply registered
  // on the fake server is never fetched.
  if (c.status == 0) {
    Work->Instalacao("DELIVERYMUCH", "URLTOKEN", EnderecoFechado());
    Novo();
  }
  const QString token = Claims(R"(["comp-77","comp-88"])");
  const QDateTime t0(QDate(2024, 3, 6), QTime(12, 0, 0));
  TRelogioTeste::Definir(t0);
  LimparDM();
  // A company id is preset so the test can tell the two outcomes apart: a failure must leave
  // "comp-antigo", and a grant must replace it with the first company of the claims, comp-77.
  EstadoDM().CompanyId.Definir("comp-antigo");
  if (*c.held) EstadoDM().Token.Definir(c.held);
  // An empty body in the case means the valid token reply built from the claims token above.
  Server->Responder("POST", kToken, {c.status, *c.body ? std::string(c.body) : RespostaToken(token)});

  EXPECT_EQ(Dm->TokenDM(), c.ok);

  // A request that never connected is not recorded by the fake server, so the count is only
  // checked when a status was sent.
  if (c.status != 0) EXPECT_EQ(Server->Requests("POST", kToken).size(), 1u);
  EXPECT_EQ(Dm->ConectadoDM(), c.ok);
  if (c.ok) {
    EXPECT_EQ(EstadoDM().Token.Texto(), token);
    // The test clock stands still at t0, so the expiry must be the clock at the call plus
    // expires_in: t0 + 3600 s.
    EXPECT_EQ(EstadoDM().Token.Expira(), t0.addSecs(3600)) << "expires_in";
    EXPECT_EQ(EstadoDM().CompanyId.Valor(), "comp-77");
  } else {
    EXPECT_EQ(EstadoDM().Token.Texto(), "");
    EXPECT_EQ(EstadoDM().CompanyId.Valor(), "comp-antigo");
    // Nothing of a refused reply is stored.
    EXPECT_FALSE(EstadoDM().Token.Expira().isValid());
  }
  const QString logs = Logs();
  EXPECT_TRUE(logs.contains(QString(c.log))) << logs.toStdString();
  // For example, the Refused case needs "[401]" somewhere in the logs.
  EXPECT_TRUE(logs.contains(QString("[") + c.logStatus + "]")) << logs.toStdString();
  // The granted case expects "****" in its log row, and neither the log rows nor the JSON window
  // lines may contain the token text itself.
  EXPECT_FALSE(logs.contains(token)) << "the token reaches no log row";
  for (const QString& linha : Janela.Memo("MemoJsonDM")) EXPECT_FALSE(linha.contains(token));
}

// The lambda names each instance after its case, for example
// DmToken.StoresOnlyAGrantedTokenAndLogsTheOutcome/Refused.
INSTANTIATE_TEST_SUITE_P(
    Respostas, DmToken,
    ::testing::Values(
        TokenCaseDM{"Granted", "", 200, "", true, "Request de Token : ****", "200"},
        TokenCaseDM{"GrantedOverAHeldTokenWithoutExpiry", "tok-velho", 200, "", true, "Request de Token : ****", "200"},
        TokenCaseDM{"Refused", "tok-velho", 401, R"({"error":"invalid_grant","scope":"x"})", false, "Token | erro: HTTP 401",
                  "401"},
        TokenCaseDM{"NoReply", "tok-velho", 0, "", false, "Token | erro: ", "0"},
        TokenCaseDM{"NoAccessToken", "", 200, R"({"error":"x","expires_in":3600})", false, "Token | erro: HTTP 200", "200"},
        TokenCaseDM{"NotJson", "tok-velho", 200, "<html>bad gateway</html>", false, "Token | erro: HTTP 200", "200"}),
    [](const auto& info) { return std::string(info.param.name); });

using DmTokenUso = DeliveryMuchTestBase;

// Shows the renewal margin. The token is granted at t0 for 3600 s. At t0+3539 s it is still
// reused, with one POST. At t0+3540 s it is 60 s from expiry and a new grant is asked, making two
// POSTs. Then a list refused with 401 empties the token, and the next TokenDM posts a third time.
TEST_F(DmTokenUso, KeepsTheTokenUntilAMinuteBeforeItExpiresAndAfterA401AsksAgain) {
  const QDateTime t0(QDate(2024, 3, 6), QTime(12, 0, 0));
  TRelogioTeste::Definir(t0);
  LimparDM();
  Server->Responder("POST", kToken, {200, RespostaToken(Claims(R"(["c"])"), 3600)});
  // Only the list call in this test reads this reply; its 401 is what drops the held token.
  Server->Responder("GET", kOrders, {401, R"({"message":"expired"})"});

  EXPECT_TRUE(Dm->TokenDM());
  TRelogioTeste::Definir(t0.addSecs(3539));
  EXPECT_TRUE(Dm->TokenDM());
  EXPECT_EQ(Server->Requests("POST", kToken).size(), 1u) << "held token reused";
  TRelogioTeste::Definir(t0.addSecs(3540));
  EXPECT_TRUE(Dm->TokenDM());
  EXPECT_EQ(Server->Requests("POST", kToken).size(), 2u) << "renewed a minute before expiry";

  // A list call refused with 401 drops the token; the next token call asks again.
  Dm->ListarPedidosDM();
  EXPECT_EQ(EstadoDM().Token.Texto(), "");
  EXPECT_FALSE(Dm->ConectadoDM());
  EXPECT_TRUE(Dm->TokenDM());
  EXPECT_EQ(Server->Requests("POST", kToken).size(), 3u);
}

// A lifetime not given serves ten minutes (less the minute's margin), not one call.
TEST_F(DmTokenUso, WithoutExpiresInTheTokenServesTenMinutes) {
  const QDateTime t0(QDate(2024, 3, 6), QTime(12, 0, 0));
  TRelogioTeste::Definir(t0);
  LimparDM();
  // The 0 leaves expires_in out of the reply.
  Server->Responder("POST", kToken, {200, RespostaToken(Claims(R"(["c"])"), 0)});
  EXPECT_TRUE(Dm->TokenDM());
  // 480 s is inside the 540 s the default 600 s lifetime allows once the 60 s margin is taken off,
  // so the held token is reused.
  TRelogioTeste::Definir(t0.addSecs(8 * 60));
  EXPECT_TRUE(Dm->TokenDM());
  EXPECT_EQ(Server->Requests("POST", kToken).size(), 1u);
  // At 600 s the 540 s mark has passed, so a second grant is requested.
  TRelogioTeste::Definir(t0.addSecs(10 * 60));
  EXPECT_TRUE(Dm->TokenDM());
  EXPECT_EQ(Server->Requests("POST", kToken).size(), 2u);
}

// The reply carries a field that is not part of the token, with accented text. The window must
// show that text unchanged, which only holds if the bytes are decoded as UTF-8.
TEST_F(DmTokenUso, RepliesAreReadAsUtf8) {
  LimparDM();
  Server->Responder("POST", kToken, {200, R"({"access_token":"a.b.c","usuario":"José Ção"})"});
  EXPECT_TRUE(Dm->TokenDM());
  EXPECT_EQ(EstadoDM().Token.Texto(), "a.b.c");
  // The reply as the logs window shows it.
  EXPECT_TRUE(Janela.Memo("MemoJsonDM").join('\n').contains(QString::fromUtf8("José Ção")))
      << Janela.Memo("MemoJsonDM").join('\n').toStdString();
}

// Back-off after a refused login. The first call at t0 posts and gets 401, and the immediate
// second call sends nothing. At +31 s the 30 s wait is over, so a second POST goes out and fails.
// At +59 s after it, the doubled 60 s wait is not yet over, so no third POST is sent.
TEST_F(DmTokenUso, TheTimerWaitsLongerAfterARefusedLogin) {
  const QDateTime t0(QDate(2024, 3, 6), QTime(12, 0, 0));
  TRelogioTeste::Definir(t0);
  LimparDM();
  Server->Responder("POST", kToken, {401, "{}"});
  Dm->Token("DM");
  Dm->Token("DM");
  EXPECT_EQ(Server->Requests("POST", kToken).size(), 1u);
  TRelogioTeste::Adiantar(31);
  Dm->Token("DM");
  EXPECT_EQ(Server->Requests("POST", kToken).size(), 2u);
  TRelogioTeste::Adiantar(59);
  Dm->Token("DM");
  EXPECT_EQ(Server->Requests("POST", kToken).size(), 2u) << "the second pause is longer";
}

// While the token service refuses, the timer ticks on but the grants (and
// their log rows) follow the wait: 30 s, doubling, at most 5 minutes.
TEST_F(DmTokenUso, ARefusingTokenServiceGetsOneGrantPerWaitNotOnePerTick) {
  // The waits behind the listed grant times are 30, 60, 120 and 240 s, then 300 s repeated:
  // 0+30=30, +60=90, +120=210, +240=450, +300=750, +300=1050. The next grant would be at 1350 s,
  // which is past the last tick of 1190 s.
  struct {
    const char* Nome;
    int Status;
    int TickSeg;    // the token timer's interval
    int DuracaoSeg; // ticks at 0, TickSeg, ... before this
    size_t Pedidos; // grants asked for
  } casos[] = {
      // Grants at 0, 30, 90, 210, 450, 750 and 1050 s.
      {"500 por 20 minutos", 500, 10, 20 * 60, 7},
      {"401 por 20 minutos", 401, 10, 20 * 60, 7},
      // Grants at 0, 30 and 90 s, whatever the timer's interval.
      {"500 a cada segundo", 500, 1, 91, 3},
      // Past the cap the wait stays at 5 minutes: 1050, 1350 and 1650 s.
      {"401 por meia hora", 401, 30, 30 * 60, 9},
  };
  // Each case starts from a fresh instance, an empty token state, no recorded requests and no log
  // rows, so counts from earlier cases cannot leak in.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    Novo();
    LimparDM();
    Server->Limpar();
    TestEnv::Sql("DELETE FROM ifoodlogs");
    Server->Responder("POST", kToken, {c.Status, R"({"error":"recusado"})"});
    // Ticks run at 0, TickSeg, … while below DuracaoSeg. For "500 a cada segundo" that is 0..90 s,
    // and the last tick lands exactly on the 90 s grant.
    for (int t = 0; t < c.DuracaoSeg; t += c.TickSeg) {
      Dm->Token("DM");
      TRelogioTeste::Adiantar(c.TickSeg);
    }
    EXPECT_EQ(Server->Requests("POST", kToken).size(), c.Pedidos);
    // Each refused grant writes exactly one "Token | erro:" row, so the row count must equal the
    // number of POSTs.
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='DM' and INFO like 'Token | erro:%'"), int(c.Pedidos))
        << Logs().toStdString();
    EXPECT_FALSE(Dm->ConectadoDM());

    // The service answers again: the next grant after the wait takes the
    // token, and the held token serves the ticks after it.
    Server->Limpar();
    Server->Responder("POST", kToken, {200, RespostaToken(Claims(R"(["c"])"))});
    // Ticks cover 0..300 s inclusive, which is the longest wait (5 minutes), so exactly one grant
    // falls inside. After it, the 3600 s token covers every later tick.
    for (int t = 0; t <= 5 * 60; t += c.TickSeg) {
      Dm->Token("DM");
      TRelogioTeste::Adiantar(c.TickSeg);
    }
    EXPECT_EQ(Server->Requests("POST", kToken).size(), 1u);
    EXPECT_TRUE(Dm->ConectadoDM());
  }
}

// Without the login or the password the timers' calls only write the memo
// line, on their own workers, each tick; filled in, the next tick asks.
TEST_F(DmTokenUso, WithoutLoginOrPasswordTheTimersOnlyWriteTheMemoLine) {
  // The clock is fixed so the timestamp at the start of the expected memo line is known.
  TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 6), QTime(14, 5, 9)));
  const QString linha = QString::fromUtf8(
      "06/03/2024 14:05:09 - (DELIVERY MUCH) - ERRO: Login e senha não preenchidos em configurações.");
  // The database flag and HABILITARDM being on are what make the dispatch visit DM at all.
  Estado->BancoConectado = true;
  Work->Setup("DELIVERYMUCH", "HABILITARDM", "S");
  Server->Responder("POST", kToken, {200, RespostaToken(Claims(R"(["c"])"))});
  Server->Responder("GET", kOrders, {200, R"({"total":0,"docs":[]})"});
  TPlatformRegistry registro;  // the timers visit the registered codes
  // The no-op deleter stops the registry's shared_ptr from deleting the fixture's Dm when the
  // registry is destroyed.
  registro.Registrar(TPlataforma::DeliveryMuch, std::shared_ptr<IPlatformEntryPoints>(&*Dm, [](IPlatformEntryPoints*) {}));
  TPollingDispatch dispatch(*Estado, Janela, registro);
  QObject janela;
  QStringList fins;  // the skipped calls end too (the store is kept after a token call)
  // Records each finished call as the platform code plus ".token" or ".polling", in the order the
  // calls ended.
  dispatch.DefinirAoTerminar(&janela, [&](const QString& p, bool token) { fins << p + (token ? ".token" : ".polling"); });
  // Runs one timer method, waits up to 60 s for the calls it dispatched, then processes events.
  // That last step lets end callbacks delivered through the event loop to the janela object reach
  // fins before it is checked.
  auto tick = [&](void (TPollingDispatch::*t)()) {
    (dispatch.*t)();
    ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
    QCoreApplication::processEvents();
  };
  struct Caso {
    const char* login;
    const char* senha;  // nullptr: NULL
  };
  // Three ways of lacking credentials: an empty login, an empty password, and a NULL password.
  // Each must give only the memo line.
  for (const Caso& c : {Caso{"", "segredo"}, Caso{"loja@dm", ""}, Caso{"loja@dm", nullptr}}) {
    SCOPED_TRACE(std::string(c.login) + "/" + (c.senha ? c.senha : "NULL"));
    TestEnv::Sql("UPDATE configplataformas SET LOGINDM=:l, SENHADM=:s WHERE COD=1",
                 {{":l", QString(c.login)}, {":s", c.senha ? QVariant(QString(c.senha)) : NuloTexto()}});
    tick(&TPollingDispatch::TimerTokensTimer);
    EXPECT_EQ(Janela.Memo("MemoLogs").join('\n'), linha);
    tick(&TPollingDispatch::TimerChecarPedidosTimer);
    EXPECT_EQ(Janela.Memo("MemoLogs").join('\n'), linha + '\n' + linha);
    EXPECT_EQ(fins.join(' '), "DM.token DM.polling");
    fins.clear();
  }
  // Covers every method, so neither a token POST nor a list GET was sent in any of the three
  // cases.
  EXPECT_TRUE(Server->Requests().empty()) << "a held token is not used either";

  // A database that cannot be reached is the tick's error, logged as before.
  Conexoes.Recusar(true);
  // With the database refusing connections, the token tick fails as a whole and logs one row
  // beginning "Erro (TimerTokensTimer): Can".
  tick(&TPollingDispatch::TimerTokensTimer);
  Conexoes.Recusar(false);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='DM' AND INFO LIKE 'Erro (TimerTokensTimer): Can%'"), 1)
      << Logs().toStdString();

  // With both credentials filled in, the next token tick posts once and the memo line no longer
  // appears. The orders tick then lists once.
  TestEnv::Sql("UPDATE configplataformas SET LOGINDM='loja@dm', SENHADM='senha' WHERE COD=1");
  tick(&TPollingDispatch::TimerTokensTimer);
  EXPECT_EQ(Server->Requests("POST", kToken).size(), 1u);
  EXPECT_FALSE(Janela.Memo("MemoLogs").contains(linha));
  tick(&TPollingDispatch::TimerChecarPedidosTimer);
  EXPECT_EQ(Server->Requests("GET", kOrders).size(), 1u);
}

// Login and password contain quotes, backslashes, a newline and braces. The JSON body must escape
// them so that parsing the body gives back exactly the stored strings.
TEST_F(DmTokenUso, BodyCarriesHostileLoginAndPasswordExactlyAndNoSecretIsLogged) {
  const QString login = QString::fromUtf8("jo\"ão\\\",\"x\":\"");
  const QString senha = QString::fromUtf8("s\"en'ha\nçã}");
  TestEnv::Sql("UPDATE configplataformas SET LOGINDM=:l, SENHADM=:s WHERE COD=1", {{":l", login}, {":s", senha}});
  LimparDM();
  const QString token = Claims(R"(["c"])");
  // The failure reply echoes the password: it must not reach the log either.
  Server->Responder("POST", kToken, {500, "erro para " + senha.toStdString()});
  EXPECT_FALSE(Dm->TokenDM());
  // Clearing the recorded requests keeps only the successful POST, whose body is the one checked.
  Server->Limpar();
  Server->Responder("POST", kToken, {200, RespostaToken(token)});
  EXPECT_TRUE(Dm->TokenDM());

  const auto reqs = Server->Requests("POST", kToken);
  ASSERT_EQ(reqs.size(), 1u);
  const QByteArray corpo = QByteArray::fromStdString(reqs[0].Body);
  // The exact body text, field order included: the quotes, backslashes and newline inside username
  // and password appear in their JSON-escaped form.
  const QString esperado = "{\"grant_type\": \"password\",\"client_id\": \"cid-dm\",\"client_secret\": "
                           "\"segredo-do-cliente-dm\",\"username\": \"jo\\\"ão\\\\\\\",\\\"x\\\":\\\"\","
                           "\"password\": \"s\\\"en'ha\\nçã}\",\"scope\": \"offline_access\"}";
  EXPECT_EQ(QString::fromUtf8(corpo), esperado);
  const QJsonObject o = QJsonDocument::fromJson(corpo).object();
  EXPECT_EQ(o.value("username").toString(), login);
  EXPECT_EQ(o.value("password").toString(), senha);
  // Only the first 16 characters are compared, so a charset parameter after the media type is
  // allowed.
  EXPECT_EQ(QString::fromStdString(reqs[0].Header("Content-Type")).left(16), "application/json");

  const QString logs = Logs();
  // Each secret is searched for in the log rows and in both memo windows: the password, the client
  // secret and the granted token.
  for (const QString& segredo : {senha, QString("segredo-do-cliente-dm"), token}) {
    EXPECT_FALSE(logs.contains(segredo)) << logs.toStdString();
    for (const QString& memo : {"MemoJsonDM", "MemoLogs"})
      for (const QString& linha : Janela.Memo(memo)) EXPECT_FALSE(linha.contains(segredo)) << linha.toStdString();
  }
}

// Two preconditions are checked before any request. First, with no configplataforma row for DM the
// call fails with the "Ausencia de configurações" message. Second, with the row present but
// URLTOKEN empty, the logs name URLTOKEN. Neither case reaches the fake server.
TEST_F(DmTokenUso, WithoutItsConfigurationRowOrHostNothingIsSent) {
  LimparDM();
  TestEnv::Sql("DELETE FROM configplataforma WHERE PLATAFORMA='DM'");
  EXPECT_FALSE(Dm->TokenDM());
  EXPECT_TRUE(Logs().contains(QString::fromUtf8("Request de Token Erro: Ausencia de configurações da plataforma no config;")));
  TestEnv::Sql("INSERT INTO configplataforma (PLATAFORMA) VALUES ('DM')");
  Work->Instalacao("DELIVERYMUCH", "URLTOKEN", "");
  Novo();
  EXPECT_FALSE(Dm->TokenDM());
  EXPECT_TRUE(Logs().contains("URLTOKEN")) << Logs().toStdString();
  EXPECT_TRUE(Server->Requests().empty());
}

// A token whose claims have no user_claims is still granted and TokenDM returns true. Only the
// company id is left as it was, and a log row mentions the company id.
TEST_F(DmTokenUso, ClaimsWithoutCompaniesKeepTheCompanyIdAndSayWhy) {
  LimparDM();
  EstadoDM().CompanyId.Definir("comp-antigo");
  Server->Responder("POST", kToken, {200, RespostaToken(TokenDMCom(R"({"sub":"x"})"))});
  EXPECT_TRUE(Dm->TokenDM());
  EXPECT_EQ(EstadoDM().CompanyId.Valor(), "comp-antigo");
  EXPECT_TRUE(Logs().contains("company id")) << Logs().toStdString();
}

struct ClaimsCaseDM {
  const char* name;
  QString token;
  const char* company;
};

// GetCompanyIdDM is static, so these cases need neither the database nor the fake server.
class DmClaims : public ::testing::TestWithParam<ClaimsCaseDM> {};

TEST_P(DmClaims, TakesTheFirstCompanyOfTheUserClaims) {
  QString motivo;
  // Whenever no company is found, the reason argument must be filled in.
  EXPECT_EQ(TDeliveryMuch::GetCompanyIdDM(GetParam().token, &motivo), GetParam().company);
  if (!*GetParam().company) EXPECT_FALSE(motivo.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, DmClaims,
    ::testing::Values(
        ClaimsCaseDM{"TwoCompanies", Claims(R"(["c-1","c-2"])"), "c-1"},
        ClaimsCaseDM{"NumericCompany", Claims("[123]"), "123"},
        // "ÿ?>" encodes to "_z8-" in base64url: both URL-safe characters, no padding.
        ClaimsCaseDM{"UrlSafeAlphabet", TokenDMCom(QByteArray(R"({"n":"ÿ?>","x/user_claims":{"companies":["c-3"]}})")), "c-3"},
        ClaimsCaseDM{"PaddedStandardBase64",
                   "h." + QString::fromLatin1(QByteArray(R"({"a/user_claims":{"companies":["c-4"]}})").toBase64()) + ".s",
                   "c-4"},
        ClaimsCaseDM{"NoUserClaims", TokenDMCom(R"({"companies":["c"]})"), ""},
        ClaimsCaseDM{"EmptyCompanies", Claims("[]"), ""},
        ClaimsCaseDM{"NotBase64", "a.%%%.b", ""},
        ClaimsCaseDM{"NoDot", "semponto", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Order list

using DmListagem = DeliveryMuchTestBase;

// With automatic acceptance on, only dm-1 qualifies: dm-2 is at another stage and dm-3 is
// cancelled. The second poll sees dm-1 already stored and adds nothing. The window calls show the
// order, accept it, play the sound, and only then raise the tray alert.
TEST_F(DmListagem, TakesInOnlyWaitingOrdersOnceAndAnnouncesAfterAccepting) {
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  QJsonObject outraEtapa = PedidoDMBase("dm-2");
  outraEtapa["stage"] = "IN_PRODUCTION";
  QJsonObject outroStatus = PedidoDMBase("dm-3");
  outroStatus["status"] = "CANCELLED";
  Server->Responder("GET", kOrders, {200, ListaDM({PedidoDMBase("dm-1"), outraEtapa, outroStatus})});

  Dm->ListarPedidosDM();
  Dm->ListarPedidosDM();

  const auto reqs = Server->Requests("GET", kOrders);
  ASSERT_EQ(reqs.size(), 2u);
  // The list request carries the token that the fixture's state holds.
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer tok-atual");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='dm-1' AND PLATAFORMA='DM' AND STATUS='P'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento").toInt();
  EXPECT_EQ(Janela.Chamadas(), QStringList({QString("MostrarPedidoNovo(%1,E)").arg(cod),
                                            QString("AceitarPedido(%1,true)").arg(cod), "PlaySom()",
                                            QString::fromUtf8("ShowAlertaTray(Delivery Much,Você tem um novo pedido\nPedido A1B2 - Maria)")}));
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO='Request de Polling | Pedido Incluido: dm-1' AND CODPEDIDO='dm-1'"), 1);
}

// Three orders in one poll. dm-sem-total fails validation because payment.total is missing.
// dm-barrado passes validation but the trigger rejects its payment row. dm-bom imports. Each
// order's import stands alone: the rejected one leaves no order, item or payment rows, and the
// failures do not stop dm-bom.
TEST_F(DmListagem, AFailingImportLeavesNothingAndIsTakenInOnTheNextPoll) {
  QJsonObject semTotal = PedidoDMBase("dm-sem-total");
  DefinirDM(semTotal, "payment.total", QJsonValue::Undefined);
  const QJsonObject barrado = PedidoDMBase("dm-barrado");
  QJsonObject barradoPagamento = barrado;
  DefinirDM(barradoPagamento, "payment.payment_form.method", "BOOM");
  // The database refuses this order's payment row half way through the import.
  TestEnv::Sql("DROP TRIGGER IF EXISTS dm_test_falha");
  // The trigger raises SQLSTATE 45000 for a payment row named 'BOOM'. Payment rows are written
  // after the order's other rows, which tests the rollback of a half-done import.
  TestEnv::Sql("CREATE TRIGGER dm_test_falha BEFORE INSERT ON ifoodpagamentos FOR EACH ROW "
               "BEGIN IF NEW.NOME='BOOM' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='pagamento recusado'; END IF; END");
  Server->Responder("GET", kOrders, {200, ListaDM({semTotal, barradoPagamento, PedidoDMBase("dm-bom")})});

  Dm->ListarPedidosDM();
  // The trigger is dropped right after the first poll so that the corrected orders of the second
  // poll can import.
  TestEnv::Sql("DROP TRIGGER IF EXISTS dm_test_falha");

  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='dm-bom'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO<>'dm-bom'"), 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2) << "the refused order left no items";
  const QString logs = Logs();
  EXPECT_TRUE(logs.contains("Erro (GetPedidoDM): Pedido dm-sem-total sem payment.total")) << logs.toStdString();
  EXPECT_TRUE(logs.contains("Erro (GetPedidoDM): ") && logs.contains("pagamento recusado")) << logs.toStdString();
  EXPECT_EQ(Janela.Chamadas().filter("PlaySom").size(), 1);

  // Next poll: the orders came right on the platform.
  Server->Limpar();
  // On the second poll the two corrected orders are new, so they import and each plays the sound:
  // three sounds in all. dm-bom is not imported again, so the totals are three orders, six items
  // and three payments.
  Server->Responder("GET", kOrders, {200, ListaDM({PedidoDMBase("dm-sem-total"), barrado, PedidoDMBase("dm-bom")})});
  Dm->ListarPedidosDM();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 3);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 6);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 3);
  EXPECT_EQ(Janela.Chamadas().filter("PlaySom").size(), 3);
}

// Four polls that must create no order. The first lists an order already in the archive table. The
// second gets an empty list. The third is refused with 500, which is logged. The fourth happens
// with no token. Clearing the server between polls leaves only the 500 request recorded; the
// tokenless poll adds none.
TEST_F(DmListagem, ArchivedEmptyRefusedAndTokenlessListsCreateNothing) {
  TestEnv::Sql("INSERT INTO ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) VALUES (900, 'dm-velho', 'DM', 'F')");
  Server->Responder("GET", kOrders, {200, ListaDM({PedidoDMBase("dm-velho")})});
  Dm->ListarPedidosDM();
  Server->Limpar();
  Server->Responder("GET", kOrders, {200, R"({"total":0,"docs":[]})"});
  Dm->ListarPedidosDM();
  Server->Limpar();
  Server->Responder("GET", kOrders, {500, "falhou"});
  Dm->ListarPedidosDM();
  EXPECT_TRUE(Logs().contains("Polling | erro: HTTP 500")) << Logs().toStdString();
  EstadoDM().Token.Limpar();
  Dm->ListarPedidosDM();
  EXPECT_EQ(Server->Requests("GET", kOrders).size(), 1u) << "no list request without a token";

  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_TRUE(Janela.Chamadas().isEmpty()) << Janela.Chamadas().join('|').toStdString();
}

// The order id contains SQL text, path traversal, quotes and a newline, and the customer name
// contains quotes and a newline. Both must be stored unchanged, and the order's JSON file must be
// written inside its month folder, not under a path built from the id.
TEST_F(DmListagem, HostileIdsAndTextsAreStoredAsTheyCame) {
  const QString id = QString::fromUtf8("x'; DROP TABLE ifoodmovimento; --\n../../etc/\"ç");
  QJsonObject p = PedidoDMBase(id);
  DefinirDM(p, "consumer.name", QString::fromUtf8("O'Brien \"Zé\"\nSegunda linha"));
  Server->Responder("GET", kOrders, {200, ListaDM({p})});
  Dm->ListarPedidosDM();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO=:c", {{":c", id}}), 1);
  EXPECT_EQ(TestEnv::Valor("SELECT CLIENTE FROM ifoodmovimento").toString(),
            QString::fromUtf8("O'Brien \"Zé\"\nSegunda linha"));
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO=:c", {{":c", id}}), 1);
  // The JSON file stays inside its month folder.
  QDir pasta(Work->File("JsonLog/" + PastaMes()));
  EXPECT_EQ(pasta.entryList(QDir::Files).size(), 1);
  EXPECT_FALSE(QFileInfo::exists(Work->File("etc")));

  // Actions address the order as one encoded path segment (the fake server
  // cannot route a line break, so this id has none).
  const QString idAcao = QString::fromUtf8("x'; ../../etc/\"ç?a=1#b");
  Server->Responder("PATCH", "/api/orders/" + idAcao.toStdString() + "/receive", {204, ""});
  EXPECT_TRUE(Dm->DeliveryMuchAcoes("RECEIVE", idAcao)) << Logs().toStdString();
  const auto reqs = Server->Requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().Method, "PATCH");
  EXPECT_EQ(reqs.back().Path, "/api/orders/" + idAcao.toStdString() + "/receive");
  // The raw target has exactly four slashes: the three of /api/orders/.../receive plus the leading
  // one. The id's own slashes must therefore be percent-encoded. An empty query shows that its "?"
  // was encoded too, while Path compares the decoded form.
  EXPECT_EQ(std::count(reqs.back().Target.begin(), reqs.back().Target.end(), '/'), 4) << reqs.back().Target;
  EXPECT_EQ(reqs.back().Query, "");
}

// ---------------------------------------------------------------------------
// Actions, cancellation, store state and delivery time

struct ChamadaDM {
  const char* name;
  // Calls the method under test on the fixture's TDeliveryMuch and returns whether it reported
  // success.
  std::function<bool(TDeliveryMuch&)> fazer;
  const char* path;
  const char* body;
};

struct RespostaDM {
  const char* name;
  int status;  // 0: no reply
};

// Every call is paired with every reply: 9 calls × 5 replies gives 45 instances.
class DmAcoes : public DeliveryMuchTestBase, public ::testing::WithParamInterface<std::tuple<ChamadaDM, RespostaDM>> {};

TEST_P(DmAcoes, SendsOnePatchWithTheBearerTokenAndReportsOnlyA2xxAsDone) {
  const auto& [c, r] = GetParam();
  // For no reply, URLBASE points at a closed address. Token and company are then set again after
  // Novo so the call still goes as far as sending.
  if (r.status == 0) {
    Work->Instalacao("DELIVERYMUCH", "URLBASE", EnderecoFechado());
    Novo();
    EstadoDM().Token.Definir("tok-atual");
    EstadoDM().CompanyId.Definir("comp-1");
  }
  // Only the 409 reply has a body, a JSON message; the other statuses answer with an empty body.
  Server->Responder("PATCH", c.path, {r.status, r.status == 409 ? R"({"message":"conflict"})" : ""});
  const QString onlineAntes = EstadoDM().Online.Valor();

  const bool ok = c.fazer(*Dm);

  // Only 200 and 204 count as done; 401, 409 and no reply must all return false.
  const bool esperado = r.status >= 200 && r.status < 300;
  EXPECT_EQ(ok, esperado);
  if (r.status != 0) {
    const auto reqs = Server->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Method, "PATCH");
    EXPECT_EQ(reqs[0].Path, c.path);
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer tok-atual");
    EXPECT_EQ(reqs[0].Body, c.body);
  }
  // The token is emptied exactly when the reply is 401; every other outcome keeps it.
  EXPECT_EQ(EstadoDM().Token.Vazio(), r.status == 401) << "a 401 drops the token";
  if (!esperado) EXPECT_FALSE(Logs().isEmpty()) << "a failure is logged";
  const std::string nome = c.name;
  // The store's online state changes to ONLINE only when the call succeeds; otherwise it keeps its
  // previous value. StatusLojaDM reports the matching text.
  if (nome == "Online") EXPECT_EQ(EstadoDM().Online.Valor(), esperado ? "ONLINE" : onlineAntes);
  if (nome == "Online" && esperado) EXPECT_EQ(Dm->StatusLojaDM().Texto, "Loja Aberta!");
  if (nome == "Online" && !esperado) EXPECT_EQ(Dm->StatusLojaDM().Texto, "Loja Fechada!");
  if (nome == "Tempo")
    EXPECT_EQ(Janela.Chamadas().filter(esperado ? "Tempo de Entrega Definido com sucesso!"
                                                : QString::fromUtf8("Não foi possivel definir tempo")).size(),
              1);
  if (nome == "Cancelar")
    // The message names the order (here not stored: its code alone).
    EXPECT_EQ(Janela.Chamadas().filter(esperado ? "Pedido cancelado com sucesso!\nPedido o-1)"
                                                : QString::fromUtf8("Não foi possivel cancelar o pedido!\nPedido o-1)")).size(),
              1);
}

INSTANTIATE_TEST_SUITE_P(
    Todas, DmAcoes,
    ::testing::Combine(
        ::testing::Values(
            ChamadaDM{"Receive", [](TDeliveryMuch& d) { return d.DeliveryMuchAcoes("RECEIVE", "o-1"); }, "/api/orders/o-1/receive", ""},
            ChamadaDM{"Accept", [](TDeliveryMuch& d) { return d.Acao("DM", "ACCEPT", "o-1").Ok; }, "/api/orders/o-1/accept", ""},
            ChamadaDM{"Ready", [](TDeliveryMuch& d) { return d.DeliveryMuchAcoes("READY", "o-1"); }, "/api/orders/o-1/ready", ""},
            ChamadaDM{"Open", [](TDeliveryMuch& d) { return d.DeliveryMuchAcoes("OPEN", "o-1"); }, "/api/orders/o-1/open", ""},
            ChamadaDM{"Print", [](TDeliveryMuch& d) { return d.DeliveryMuchAcoes("PRINT", "o-1"); }, "/api/orders/o-1/print", ""},
            ChamadaDM{"Online", [](TDeliveryMuch& d) { return d.OnOffDM("ONLINE"); }, "/api/companies/comp-1/online", ""},
            ChamadaDM{"Offline", [](TDeliveryMuch& d) { return d.OnOffDM("OFFLINE"); }, "/api/companies/comp-1/offline", ""},
            ChamadaDM{"Tempo", [](TDeliveryMuch& d) { return d.DefinirTempoEntregaBuscarDM(40, 20); },
                    "/api/companies/comp-1", R"({"delivery_time":40,"pickup_time":20})"},
            ChamadaDM{"Cancelar", [](TDeliveryMuch& d) { return d.Cancelar("DM", "o-1", "Cliente \"desistiu\"", "", "").Ok; },
                    "/api/orders/o-1/cancel", R"({"cancellation_description":"Cliente \"desistiu\""})"}),
        ::testing::Values(RespostaDM{"204", 204}, RespostaDM{"200", 200}, RespostaDM{"401", 401}, RespostaDM{"409", 409},
                          RespostaDM{"NoReply", 0})),
    [](const auto& info) {
      // Instance names join call and reply, for example Receive_204 or Cancelar_NoReply.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

using DmAcoesSemEnvio = DeliveryMuchTestBase;

// Each call here is rejected before sending anything. The reasons are an unknown action word, a
// reason of 10 characters, zero or negative times, an unknown on/off word, and an empty company id
// for the two company calls. The store state stays OFFLINE.
TEST_F(DmAcoesSemEnvio, UnknownWordsShortReasonsZeroTimesAndNoCompanySendNothing) {
  EXPECT_FALSE(Dm->DeliveryMuchAcoes("DISPATCH", "o-1"));
  // "0123456789" is ten characters, one short of the eleven accepted further down.
  EXPECT_FALSE(Dm->CancelarPedidoDM("0123456789", "o-1"));
  EXPECT_FALSE(Dm->DefinirTempoEntregaBuscarDM(0, -5));
  EXPECT_FALSE(Dm->OnOffDM("FECHADO"));
  EstadoDM().CompanyId.Limpar();
  EXPECT_FALSE(Dm->OnOffDM("ONLINE"));
  EXPECT_FALSE(Dm->DefinirTempoEntregaBuscarDM(40, 20));
  EXPECT_TRUE(Server->Requests().empty());
  EXPECT_EQ(EstadoDM().Online.Valor(), "OFFLINE");

  // Eleven characters are enough.
  Server->Responder("PATCH", "/api/orders/o-1/cancel", {204, ""});
  // The eleven-character reason passes the check, so this call does send the cancel request and
  // succeeds.
  EXPECT_TRUE(Dm->CancelarPedidoDM("01234567890", "o-1"));
}

// A store put online stays online when the following offline call fails with 500. The status text
// stays "Loja Aberta!" and the colour stays #FF008000.
TEST_F(DmAcoesSemEnvio, AFailedOfflineLeavesAnOpenStoreOpen) {
  Server->Responder("PATCH", "/api/companies/comp-1/online", {204, ""});
  Server->Responder("PATCH", "/api/companies/comp-1/offline", {500, ""});
  ASSERT_TRUE(Dm->OnOffDM("ONLINE"));
  EXPECT_FALSE(Dm->OnOffDM("OFFLINE"));
  EXPECT_EQ(EstadoDM().Online.Valor(), "ONLINE");
  EXPECT_EQ(Dm->StatusLojaDM().Texto, "Loja Aberta!");
  EXPECT_EQ(Dm->StatusLojaDM().Cor, "#FF008000");
}
