// Meu Pedido login, order list and fetch, import and actions against a fake
// Meu Pedido server and the test database.
#include "core/infra/Clock.h"
#include "support/RelogioTeste.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"
#include "integrations/ListagemFixture.h"
#include "integrations/meupedido/MeuPedido.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A delivery order paid in cash with one item and one option.
QJsonObject PedidoMP(const QString& id = "mp-1", const char* patch = "{}") {
  // Base order that each test patches. The totals agree with each other: subtotal 40 plus delivery
  // fee 5 minus discount 2 gives total 43, all paid in cash. The item is 2 pizzas at 10, each with
  // 3 Catupiry options at 1.5. The id is left empty here and filled in afterwards.
  const char* json = R"({
    "id": "", "shortReference": "321", "createdDate": "2024-03-05T14:07:09.000Z", "deliveryType": "E",
    "customer": {"id": "c-9", "name": "Ana", "phone": "11 98765 4321"},
    "address": {"street": "Rua B", "house_number": "20", "city": "Campinas", "state": "São Paulo",
                "district": "Centro", "reference": "perto", "complement": "ap 1", "postal_code": "13010000"},
    "subtotal": 40, "deliveryFee": 5, "discount": 2, "cashValue": 43, "change_for": 0, "total": 43,
    "payment": {"paymentForm": "Dinheiro", "external_code": "DIN", "cashValue": 43},
    "items": [{"name": "Pizza", "externalCode": "10", "price": 10, "quantity": 2, "comment": "sem cebola",
               "prodMode": "N",
               "SubItems": [{"name": "Borda", "items": [{"name": "Catupiry", "externalCode": "20", "price": 1.5,
                                                        "quantity": 3, "comment": ""}]}]}]
  })";
  // The id is set before the patch is applied, so a patch such as {"id": ""} can still blank it.
  // ComMembros replaces top-level members whole, so a patched "customer" or "payment" loses every
  // member the patch leaves out.
  QJsonObject o = QJsonDocument::fromJson(json).object();
  o["id"] = id;
  return ComMembros(o, patch);
}

// Builds the pooling reply as a compact JSON array of {id, status} pairs, in the given order.
std::string Lista(const std::vector<std::pair<const char*, const char*>>& pedidos) {
  QJsonArray a;
  for (const auto& [id, status] : pedidos) a.append(QJsonObject{{"id", id}, {"status", status}});
  return Json(a);
}

// Every Meu Pedido test starts from this setup: the base URL points at the fake, there is a fresh
// state and context, and one TMeuPedido. Its credentials need escaping, and it already holds a
// token, so listing and action calls go straight out without a login.
class MeuPedidoBase : public TListagemTest {
protected:
  void SetUp() override {
    TListagemTest::SetUp();
    if (SemBanco()) return;
    // Written before CriarEstado, because the state and context are meant to be built after the
    // installation values exist.
    Work->Instalacao("MEUPEDIDO", "URLBASE", Server->Url());  // no final "/": the program adds it
    CriarEstado();
    Mp = std::make_unique<TMeuPedido>(*Contexto);
    // The password holds a quote and a backslash, so the login body proves they are escaped rather
    // than pasted into the JSON.
    Mp->ConfigMP().Alterar([](TConfiguracaoMeuPedido& s) {
      s.EmailMP = "loja@exemplo.com";
      s.SenhaMP = R"(se"nh\a)";
    });
    // A held token means TokenMP sends no login, and requests carry "Bearer tok-atual" until
    // something drops it.
    Mp->EstadoMP().Token.Definir("tok-atual");
  }
  // The marketplace object must go before the base TearDown resets the context it refers to.
  void TearDown() override {
    Mp.reset();
    TListagemTest::TearDown();
  }
  // Sends later requests to a loopback address the fake never sees. The request then gets no
  // reply, nothing is recorded, and the logs show status 0.
  void SemServidor() {
    Mp->ConfigMP().Alterar([](TConfiguracaoMeuPedido& s) { s.UrlBaseMP = "http://127.0.0.1:1/"; });
  }
  std::unique_ptr<TMeuPedido> Mp;
};

// ---------------------------------------------------------------------------
// Token

struct TokenCaso {
  const char* name;
  const char* tokenGuardado;  // the token held before the call
  bool semServidor;           // no reply at all
  // Status and body the fake answers the login POST with.
  int status;
  const char* resposta;
  bool login;                 // a login request is expected
  const char* tokenDepois;    // the token held after the call
};

// Each TokenCaso runs as its own named test.
class MeuPedidoToken : public MeuPedidoBase, public ::testing::WithParamInterface<TokenCaso> {};

TEST_P(MeuPedidoToken, LogsInOnlyWithoutATokenAndKeepsTheTokenOutOfTheMemos) {
  const TokenCaso c = GetParam();
  // An empty string means the call starts with no token, which forces a login.
  Mp->EstadoMP().Token.Definir(c.tokenGuardado);
  if (c.semServidor) SemServidor();
  // The reply is canned even in the no-server case; it is simply never reached.
  Server->Responder("POST", "/session/auth", {c.status, c.resposta});

  // TokenMP is true when the object is still without a token once it returns, not when a login
  // succeeded.
  const bool semToken = Mp->TokenMP();

  const auto reqs = Server->Requests("POST", "/session/auth");
  // Exactly one login is sent when the case expects one and the fake is reachable; a held token
  // sends none.
  ASSERT_EQ(reqs.size(), c.login && !c.semServidor ? 1u : 0u);
  if (!reqs.empty()) {
    EXPECT_EQ(reqs[0].Body, R"({"email":"loja@exemplo.com","password":"se\"nh\\a"})");
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  }
  EXPECT_EQ(Mp->EstadoMP().Token.Texto(), c.tokenDepois);
  EXPECT_EQ(semToken, QString(c.tokenDepois).isEmpty());
  EXPECT_EQ(!Mp->EstadoMP().Token.Texto().isEmpty(), !semToken);  // what the window shows as connected
  // Neither log memo may carry the new token or the password in clear.
  for (const QString& memo : {"MemoLogs", "MemoLogMP"})
    for (const QString& linha : Janela.Memo(memo)) {
      EXPECT_FALSE(linha.contains("tok-novo-0123456789")) << linha.toStdString();
      EXPECT_FALSE(linha.contains(R"(se"nh\a)")) << linha.toStdString();
    }
  // After a successful login the token appears only as its last four characters, and the user
  // object is kept as compact JSON.
  if (std::string(c.tokenDepois) == "tok-novo-0123456789") {
    EXPECT_TRUE(Janela.Memo("MemoLogs").contains("****6789"));
    EXPECT_EQ(Mp->EstadoMP().Usuario.Valor(), R"({"id":7,"nome":"Loja"})");
  }
  // With no reply at all, the last log line names the marketplace, says it is disconnected, and
  // ends with the closing parenthesis.
  if (c.semServidor) {
    ASSERT_FALSE(Janela.Memo("MemoLogs").isEmpty());
    EXPECT_TRUE(Janela.Memo("MemoLogs").last().contains(" - (MeuPedido) - Desconectado "));
    EXPECT_TRUE(Janela.Memo("MemoLogs").last().endsWith(")"));
  }
}

// Recusado shows that a token inside a 401 body is not taken. NaoJson shows that a 200 carrying
// HTML leaves the token empty. SemResposta sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Casos, MeuPedidoToken,
    ::testing::Values(
        TokenCaso{"SemToken", "", false, 200, R"({"token":"tok-novo-0123456789","user":{"id":7,"nome":"Loja"}})",
                  true, "tok-novo-0123456789"},
        TokenCaso{"TokenGuardado", "tok-atual", false, 200, R"({"token":"tok-novo-0123456789"})", false, "tok-atual"},
        TokenCaso{"Recusado", "", false, 401, R"({"message":"senha inválida","token":"nao-vale"})", true, ""},
        TokenCaso{"NaoJson", "", false, 200, "<html>manutenção</html>", true, ""},
        TokenCaso{"SemResposta", "", true, 200, "{}", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Trace: the 401 on the listing drops the token. The first login fails at t0. At t0+16 s a second
// login is sent and also fails. At t0+36 s, only 20 s after that failure, it still waits, because
// the second failure waits 30 s. At t0+47 s it logs in.
TEST_F(MeuPedidoBase, ARefusedTokenIsDroppedAndTheNextLoginWaitsLongerAfterEachFailure) {
  const QDateTime t0(QDate(2024, 3, 6), QTime(12, 0, 0));
  TRelogioTeste::Definir(t0);
  Server->Responder("GET", "/orders/pooling", {401, R"({"message":"expired"})"});
  // The listing reports false on 401, clears the token and logs the status with the body.
  EXPECT_FALSE(Mp->ListarPedidosMP());
  EXPECT_EQ(Mp->EstadoMP().Token.Texto(), "");
  EXPECT_TRUE(Logs().contains("401 Obter lista de pedidos | Erro: HTTP 401 {\"message\":\"expired\"}")) << Logs().join('\n').toStdString();

  Server->Responder("POST", "/session/auth", {500, R"({"message":"fora"})"});
  // True while still without a token, both when a login failed and when none was sent yet.
  EXPECT_TRUE(Mp->TokenMP());
  EXPECT_TRUE(Mp->TokenMP());  // too soon: nothing sent
  EXPECT_EQ(Server->Requests("POST", "/session/auth").size(), 1u);
  TRelogioTeste::Adiantar(16);
  EXPECT_TRUE(Mp->TokenMP());
  EXPECT_EQ(Server->Requests("POST", "/session/auth").size(), 2u);
  TRelogioTeste::Adiantar(20);  // the second failure waits 30 s
  EXPECT_TRUE(Mp->TokenMP());
  EXPECT_EQ(Server->Requests("POST", "/session/auth").size(), 2u);

  // Forgets the recorded requests, so the count below counts only the successful login.
  Server->Limpar();
  Server->Responder("POST", "/session/auth", {200, R"({"token":"tok-novo"})"});
  TRelogioTeste::Adiantar(11);
  EXPECT_FALSE(Mp->TokenMP());
  EXPECT_EQ(Mp->EstadoMP().Token.Texto(), "tok-novo");
  // A token is now held, so this second call sends nothing.
  EXPECT_FALSE(Mp->TokenMP());
  EXPECT_EQ(Server->Requests("POST", "/session/auth").size(), 1u);
}

// Changed credentials make the held token stale: the next TokenMP logs in again with the new
// settings.
TEST_F(MeuPedidoBase, ANewLoginInTheSettingsReplacesTheHeldToken) {
  Mp->EstadoMP().Token.Limpar();
  Server->Responder("POST", "/session/auth", {200, R"({"token":"tok-1"})"});
  EXPECT_FALSE(Mp->TokenMP());
  // The first token is reused; only one login is recorded.
  EXPECT_FALSE(Mp->TokenMP());
  EXPECT_EQ(Server->Requests("POST", "/session/auth").size(), 1u);

  // Editing the settings is what forces the new login, even though tok-1 is still held.
  Mp->ConfigMP().Alterar([](TConfiguracaoMeuPedido& s) { s.EmailMP = "outra@exemplo.com"; });
  Server->Limpar();
  Server->Responder("POST", "/session/auth", {200, R"({"token":"tok-2"})"});
  EXPECT_FALSE(Mp->TokenMP());
  const auto reqs = Server->Requests("POST", "/session/auth");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].Body.find("outra@exemplo.com"), std::string::npos);
  EXPECT_EQ(Mp->EstadoMP().Token.Texto(), "tok-2");
}

// ---------------------------------------------------------------------------
// Listing

TEST_F(MeuPedidoBase, ANewReceivedOrderIsStoredWholeAnnouncedAndAcceptedOnce) {
  // With automatic acceptance on, the announcement includes an AceitarPedido call.
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  // Only the RECEIVED order is fetched; the CONCLUDED one is skipped without a request.
  Server->Responder("GET", "/orders/pooling", {200, Lista({{"mp-1", "RECEIVED"}, {"mp-2", "CONCLUDED"}})});
  Server->Responder("GET", "/orders/mp-1", {200, Json(PedidoMP("mp-1"))});

  ASSERT_TRUE(Mp->ListarPedidosMP());

  const auto lista = Server->Requests("GET", "/orders/pooling");
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0].Header("Authorization"), "Bearer tok-atual");
  EXPECT_EQ(Server->Requests("GET", "/orders/mp-1").size(), 1u);
  EXPECT_TRUE(Server->Requests("GET", "/orders/mp-2").empty());
  // One movement row with status P, two detail rows (item and option), one payment and one kept
  // JSON.
  EXPECT_EQ(Linhas("PLATAFORMA='MP'"), 1);
  const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento WHERE CODPEDIDO='mp-1'").toInt();
  EXPECT_EQ(TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE COD=:c", {{":c", cod}}).toString(), "P");
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c", {{":c", cod}}), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='mp-1' AND PLATAFORMA='MP'"), 1);
  // The server that took the order in, as for every other marketplace.
  EXPECT_FALSE(TestEnv::Valor("SELECT SERVIDOR FROM ifoodmovimento WHERE COD=:c", {{":c", cod}}).toString().isEmpty());
  // Another marketplace's memo is left alone.
  EXPECT_TRUE(Janela.Chamadas().filter("MemoClear(MemoJsonDM)").isEmpty());
  // Announcements in order: show the order with its delivery type, accept it, play the sound, then
  // the tray alert naming shortReference 321 and the customer.
  const QString c = QString::number(cod);
  const QStringList esperadas{"MostrarPedidoNovo(" + c + ",E)", "AceitarPedido(" + c + ",true)", "PlaySom()",
                              "ShowAlertaTray(MeuPedido Online,Você tem um novo pedido\nPedido 321 - Ana)"};
  EXPECT_EQ(Anuncios(), esperadas);

  // The same order offered again: nothing fetched, written or announced.
  ASSERT_TRUE(Mp->ListarPedidosMP());
  // An order already stored is not fetched again on the next poll.
  EXPECT_EQ(Server->Requests("GET", "/orders/mp-1").size(), 1u);
  EXPECT_EQ(Linhas("1=1"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson"), 1);
  EXPECT_EQ(Anuncios(), esperadas);
}

// With acceptance off, the tray alert still fires once but nothing is accepted.
TEST_F(MeuPedidoBase, WithoutAutomaticAcceptanceTheOrderIsAnnouncedButNotAccepted) {
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "N");
  Server->Responder("GET", "/orders/pooling", {200, Lista({{"mp-1", "RECEIVED"}})});
  Server->Responder("GET", "/orders/mp-1", {200, Json(PedidoMP("mp-1"))});
  ASSERT_TRUE(Mp->ListarPedidosMP());
  EXPECT_EQ(Janela.Chamadas().filter("AceitarPedido").size(), 0);
  EXPECT_EQ(Janela.Chamadas().filter("ShowAlertaTray").size(), 1);
}

// A dropped or stuck transfer is the wire itself: the loopback server.
class MeuPedidoBaseFio : public MeuPedidoBase {
protected:
  // Requests now cross a loopback socket, so a dropped transfer is a real dropped connection.
  bool PeloFio() const override { return true; }
};

// Four orders are listed: mp-1 is good, mp-2 gets a 500, mp-3's connection drops, and mp-4 answers
// with mp-1's body. Only mp-1 may be stored.
TEST_F(MeuPedidoBaseFio, AFailedFetchStoresNothingLeavesTheGoodOrderAndIsTakenNextPoll) {
  Server->Responder("GET", "/orders/pooling",
                    {200, Lista({{"mp-1", "RECEIVED"}, {"mp-2", "RECEIVED"}, {"mp-3", "RECEIVED"}, {"mp-4", "RECEIVED"}})});
  Server->Responder("GET", "/orders/mp-1", {200, Json(PedidoMP("mp-1"))});
  Server->Responder("GET", "/orders/mp-2", {500, R"({"erro":"interno"})"});
  TCannedReply derrubada;
  derrubada.Derrubar = true;
  Server->Responder("GET", "/orders/mp-3", derrubada);
  // The reply's id does not match the requested order, so it must not create a second mp-1 nor
  // double its items.
  Server->Responder("GET", "/orders/mp-4", {200, Json(PedidoMP("mp-1"))});  // another order's reply

  ASSERT_TRUE(Mp->ListarPedidosMP());
  EXPECT_EQ(Linhas("PLATAFORMA='MP'"), 1);
  EXPECT_EQ(Linhas("CODPEDIDO='mp-1'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2) << "the good order keeps its items, none doubled";
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson"), 1);
  EXPECT_EQ(Janela.Chamadas().filter("ShowAlertaTray").size(), 1);
  const QStringList logs = Logs();
  // The three failures are the 500, the dropped connection and the mismatched reply; only the
  // first carries a status code.
  EXPECT_EQ(logs.filter("Obter o pedido | Erro").size(), 3) << logs.join('\n').toStdString();
  EXPECT_TRUE(logs.filter("500 Obter o pedido").size() == 1);

  Server->Limpar();
  // The next poll after the failed download's wait.
  TRelogioTeste::Adiantar(TEsperaFalhas::kBaseSeg);
  Server->Responder("GET", "/orders/pooling",
                    {200, Lista({{"mp-1", "RECEIVED"}, {"mp-2", "RECEIVED"}, {"mp-3", "RECEIVED"}, {"mp-4", "RECEIVED"}})});
  for (const char* id : {"mp-1", "mp-2", "mp-3", "mp-4"})
    Server->Responder("GET", std::string("/orders/") + id, {200, Json(PedidoMP(id))});
  ASSERT_TRUE(Mp->ListarPedidosMP());
  // mp-1 is already stored and is skipped; the other three now arrive, giving 4 rows, 8 detail
  // rows (2 each) and 4 kept JSONs.
  EXPECT_TRUE(Server->Requests("GET", "/orders/mp-1").empty());
  EXPECT_EQ(Linhas("PLATAFORMA='MP'"), 4);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 8);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson"), 4);
}

// An order already in the archive table is not fetched when offered again.
TEST_F(MeuPedidoBase, ListFailuresAndArchivedOrdersCreateNothing) {
  TestEnv::Sql("INSERT INTO ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) VALUES (900, 'mp-velho', 'MP', 'F')");
  Server->Responder("GET", "/orders/pooling", {200, Lista({{"mp-velho", "RECEIVED"}})});
  ASSERT_TRUE(Mp->ListarPedidosMP());
  EXPECT_TRUE(Server->Requests("GET", "/orders/mp-velho").empty());

  Server->Limpar();
  // A 503 makes the listing false but keeps the token.
  Server->Responder("GET", "/orders/pooling", {503, "indisponível"});
  EXPECT_FALSE(Mp->ListarPedidosMP());
  EXPECT_EQ(Mp->EstadoMP().Token.Texto(), "tok-atual") << "only 401/403 drop the token";
  EXPECT_EQ(Logs().filter("503 Obter lista de pedidos | Erro").size(), 1);

  SemServidor();
  EXPECT_FALSE(Mp->ListarPedidosMP());
  // A listing with no reply logs status 0.
  EXPECT_EQ(Logs().filter("0 Obter lista de pedidos | Erro").size(), 1);
  EXPECT_EQ(Linhas("1=1"), 0);
}

// ---------------------------------------------------------------------------
// Import

struct ImportCaso {
  const char* name;
  const char* patch;                       // members replaced in the base order
  std::vector<std::pair<const char*, QVariant>> cabecalho;   // ifoodmovimento column -> value (invalid: NULL)
  std::vector<std::pair<const char*, QVariant>> pagamento;   // ifoodpagamentos column -> value
};

class MeuPedidoImport : public MeuPedidoBase, public ::testing::WithParamInterface<ImportCaso> {};

TEST_P(MeuPedidoImport, WritesTheOrderColumns) {
  const ImportCaso c = GetParam();
  // The one-argument form imports the JSON text directly, without the listing.
  const TResultadoEntrada r = Mp->GetPedidoMP(QString::fromStdString(Json(PedidoMP("mp-1", c.patch))));
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();
  auto conn = TestEnv::Conexao();
  QSqlQuery h = conn->Exec("SELECT * FROM ifoodmovimento WHERE CODPEDIDO='mp-1' AND PLATAFORMA='MP'");
  ASSERT_TRUE(h.next());
  for (const auto& [col, esperado] : c.cabecalho) {
    const QVariant v = h.value(col);
    // An invalid expected value means the column must be NULL. Doubles are compared with
    // tolerance, and anything else is compared as text.
    if (!esperado.isValid()) EXPECT_TRUE(v.isNull()) << col << " = " << v.toString().toStdString();
    else if (esperado.typeId() == QMetaType::Double) EXPECT_DOUBLE_EQ(v.toDouble(), esperado.toDouble()) << col;
    else EXPECT_EQ(v.toString(), esperado.toString()) << col;
  }
  QSqlQuery p = conn->Exec("SELECT * FROM ifoodpagamentos");
  ASSERT_TRUE(p.next());
  for (const auto& [col, esperado] : c.pagamento) {
    if (esperado.typeId() == QMetaType::Double) EXPECT_DOUBLE_EQ(p.value(col).toDouble(), esperado.toDouble()) << col;
    else EXPECT_EQ(p.value(col).toString(), esperado.toString()) << col;
  }
  // Each order writes exactly one payment row.
  EXPECT_FALSE(p.next());
}

// A default QVariant is invalid, and in the cases it stands for a NULL column.
const QVariant kNulo;

// ValoresETrocoPara: change for 50 against a total of 43 gives VALORPAGO 50 and TROCO 7 on the
// order, while the payment row keeps its own changeFor of 50. SemTrocoPara: change "3" and
// cashValue 46, with no fee, give VALOR 38, which is 40 minus 2. DataComFuso: 14:07:09Z is read as
// 11:07:09 at -03:00. NomeHostil: replacing the customer drops the phone, so DDD is NULL.
INSTANTIATE_TEST_SUITE_P(
    Casos, MeuPedidoImport,
    ::testing::Values(
        ImportCaso{"ValoresETrocoPara",
                   R"({"payment": {"paymentForm": "Dinheiro", "external_code": "DIN", "cashValue": 43,
                                   "changeFor": 50}, "change_for": 50})",
                   {{"PRODUTOS", 40.0}, {"SERVICO", 5.0}, {"DESCONTO", 2.0}, {"VALOR", 43.0}, {"VALORPAGO", 50.0},
                    {"TROCO", 7.0}, {"STATUS", "P"}, {"TIPOATENDIMENTO", "E"}, {"CODPEDIDOCURTO", "321"}},
                   {{"NOME", "Dinheiro"}, {"CODE", "DIN"}, {"VALOR", 43.0}, {"VALORPAGO", 50.0}, {"TROCO", 50.0},
                    {"PREPAGO", "N"}, {"CODPAGVORSEL", "1"}, {"PLATAFORMA", "MP"}}},
        ImportCaso{"SemTrocoPara", R"({"change": "3", "cashValue": 46, "deliveryFee": null})",
                   {{"VALORPAGO", 46.0}, {"TROCO", 3.0}, {"VALOR", 38.0}, {"SERVICO", kNulo}},
                   {{"VALORPAGO", 43.0}, {"TROCO", 0.0}}},
        ImportCaso{"SemValores", R"({"subtotal": null, "change": ""})",
                   {{"PRODUTOS", kNulo}, {"VALOR", kNulo}, {"TROCO", kNulo}}, {}},
        ImportCaso{"DataComFusoETelefone", "{}",
                   {{"DATAHORAPEDIDO", QDateTime(QDate(2024, 3, 5), QTime(11, 7, 9))},
                    {"DDD", "11"}, {"FONE", "987654321"}, {"UF", "SP"}, {"END", "Rua B"}, {"NUM", "20"},
                    {"BAIRRO", "Centro"}, {"CEP", "13010000"}, {"REFERENCIA", "perto"}, {"COMPL", "ap 1"},
                    {"CODCLIIFOOD", "c-9"}, {"ENTREGAR", "S"}, {"TIPOPEDIDO", kNulo}, {"NDOC", kNulo}},
                   {}},
        ImportCaso{"RetiradaNoLocal", R"({"deliveryType": "L", "address": null})",
                   {{"ENTREGAR", "N"}, {"TIPOPEDIDO", "LOCAL"}, {"END", kNulo}}, {}},
        ImportCaso{"NomeHostil", R"({"customer": {"name": "Ana'); DROP TABLE ifoodmovimento; -- \"x\" \\ ção"}})",
                   {{"CLIENTE", "Ana'); DROP TABLE ifoodmovimento; -- \"x\" \\ ç"}, {"DDD", kNulo}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Products 10 (P) and 20 (C) exist. The second item has a non-numeric code, and its option has an
// empty code. Trace for Pizza: 10×2 gives 20. Catupiry: 3 per pizza × 2 pizzas gives quantity 6
// and value 1.5×6 = 9.
TEST_F(MeuPedidoBase, ItemsAndOptionsGetTheirQuantitiesPricesCodesAndParents) {
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('10', 'Pizza', 'P', 'N'), ('20', 'Borda', 'C', 'N')");
  QJsonObject pedido = PedidoMP("mp-1");
  QJsonArray itens = pedido.value("items").toArray();
  QJsonObject segundo = itens[0].toObject();
  segundo["prodMode"] = "M";
  segundo["externalCode"] = "ABC";  // not a number
  segundo["name"] = "Lanche";
  QJsonArray grupos = segundo["SubItems"].toArray();
  QJsonObject g = grupos[0].toObject();
  g["items"] = QJsonArray{QJsonObject{{"name", "Bacon"}, {"externalCode", ""}, {"price", 1.5}, {"quantity", 3}}};
  grupos[0] = g;
  segundo["SubItems"] = grupos;
  itens.append(segundo);
  pedido["items"] = itens;
  const TResultadoEntrada r = Mp->GetPedidoMP(QString::fromStdString(Json(pedido)));
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();

  auto conn = TestEnv::Conexao();
  QSqlQuery q = conn->Exec("SELECT COD, CODITEM, NOME, VALOR, QUANT, CODCARDAPIO, TIPO, CODPAI, IFOOD, OBS, PLATAFORMA "
                           "FROM ifooddetmovimento ORDER BY CODITEM");
  struct L { int coditem; const char* nome; double valor, quant; QVariant cardapio; const char* tipo; bool filho; };
  const std::vector<L> esperado{{1, "Pizza", 20, 2, 10, "P", false},
                                {2, "Catupiry", 9, 6, 20, "C", true},
                                {3, "Lanche", 20, 2, kNulo, "X", false},
                                {4, "Bacon", 9, 2, 0, "X", true}};
  // Holds the COD of the last top-level row. Each option's CODPAI must equal it, and top-level
  // rows have no parent.
  int pai = 0;
  for (const L& e : esperado) {
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toInt(), e.coditem);
    EXPECT_EQ(q.value(2).toString(), e.nome);
    EXPECT_DOUBLE_EQ(q.value(3).toDouble(), e.valor) << e.nome;
    EXPECT_DOUBLE_EQ(q.value(4).toDouble(), e.quant) << e.nome;
    if (e.cardapio.isValid()) EXPECT_EQ(q.value(5).toInt(), e.cardapio.toInt()) << e.nome;
    else EXPECT_TRUE(q.value(5).isNull()) << e.nome;
    EXPECT_EQ(q.value(6).toString(), e.tipo) << e.nome;
    EXPECT_EQ(q.value(7).toInt(), e.filho ? pai : 0) << e.nome;
    EXPECT_EQ(q.value(8).toString(), e.filho ? "" : "N") << e.nome;
    EXPECT_EQ(q.value(10).toString(), "MP");
    if (!e.filho) pai = q.value(0).toInt();
  }
  EXPECT_FALSE(q.next());
}

// The test label and the JSON test window import the same order, leaving one row, two items and
// one payment.
TEST_F(MeuPedidoBase, TheTestPathImportsAgainWithoutDoublingAndABadOrderLeavesNothing) {
  const QString json = QString::fromStdString(Json(PedidoMP("mp-t")));
  ASSERT_TRUE(Mp->GetPedidoMP("TESTE", json).Ok());
  ASSERT_TRUE(Mp->ImportarJson("MP", "TESTE", json, {}));  // the JSON test window's way in
  EXPECT_EQ(Linhas("CODPEDIDO='mp-t'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);

  // An unreadable date, an empty item list and an empty id each fail, log an error and write
  // nothing.
  for (const char* patch : {R"({"createdDate": "ontem"})", R"({"items": []})", R"({"id": ""})"}) {
    EXPECT_FALSE(Mp->GetPedidoMP(QString::fromStdString(Json(PedidoMP("mp-ruim", patch)))).Ok()) << patch;
  }
  EXPECT_EQ(Linhas("1=1"), 1);
  EXPECT_EQ(Logs().filter("Erro (GetPedidoMP)").size(), 3);
}

// ---------------------------------------------------------------------------
// Actions

struct AcaoCaso {
  const char* acao;
  // A status of 0 means no reply at all: the request goes to the unreachable address.
  int status;   // 0: no reply
  bool ok;
  const char* caminho;
};

class MeuPedidoAcoes : public MeuPedidoBase, public ::testing::WithParamInterface<AcaoCaso> {};

// Each action POSTs an empty body to /orders/status/<id>/<lowercased word> with the held token.
// Its Ok is true only for a 2xx reply.
TEST_P(MeuPedidoAcoes, PostsTheWordAndIsTrueOnlyOn2xx) {
  const AcaoCaso c = GetParam();
  if (c.status == 0) SemServidor();
  Server->Responder("POST", c.caminho, {c.status, R"({"message":"resposta"})"});

  const TResultadoAcao r = Mp->Acao("MP", c.acao, "pd 7");

  EXPECT_EQ(r.Ok, c.ok);
  EXPECT_EQ(r.StatusCode, c.status);
  const auto reqs = Server->Requests();
  if (c.status == 0) {
    EXPECT_TRUE(reqs.empty());
    EXPECT_FALSE(r.Mensagem.isEmpty());
  } else {
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Method, "POST");
    EXPECT_EQ(reqs[0].Path, c.caminho);
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer tok-atual");
    EXPECT_EQ(reqs[0].Body, "");
  }
  // Each failed action writes one line to the Meu Pedido memo.
  if (!c.ok) EXPECT_EQ(Janela.Memo("MemoLogMP").size(), 1);
  // Of these statuses, only 401 drops the token; 409 and 500 keep it.
  EXPECT_EQ(Mp->EstadoMP().Token.Texto(), c.status == 401 ? "" : "tok-atual");
}

// 200 and 204 both count as success; 401, 409, 500 and no reply each fail.
INSTANTIATE_TEST_SUITE_P(Casos, MeuPedidoAcoes,
                         ::testing::Values(AcaoCaso{"APPROVE", 200, true, "/orders/status/pd 7/approve"},
                                           AcaoCaso{"TRAFFIC", 204, true, "/orders/status/pd 7/traffic"},
                                           AcaoCaso{"READY", 401, false, "/orders/status/pd 7/ready"},
                                           AcaoCaso{"CONCLUDED", 409, false, "/orders/status/pd 7/concluded"},
                                           AcaoCaso{"APPROVE", 500, false, "/orders/status/pd 7/approve"},
                                           AcaoCaso{"APPROVE", 0, false, "/orders/status/pd 7/approve"}));

}  // namespace
