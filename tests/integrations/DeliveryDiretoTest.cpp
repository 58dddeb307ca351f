// Delivery Direto against a fake admin API and order service, and the Rappi
// order from JSON text, on the test database.
#include "core/infra/Clock.h"
#include "support/RelogioTeste.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"
#include "integrations/MarketplaceFixture.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/opendelivery/OpenDelivery.h"
#include "integrations/stages/Etapas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Compact JSON text as std::string, the form the fake server replies with and request bodies are
// compared against.
std::string Texto(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }
// The same text as a QString, for the import entry points and the placeholder rows.
QString QTexto(const QJsonObject& o) { return QString::fromStdString(Texto(o)); }

// An admin-api token reply. Passing nullptr for refresh leaves refresh_token out, which the
// 'short' case relies on to make the reply incomplete.
QJsonObject Token(const char* access, int segundos = 3600, const char* refresh = "rt-novo") {
  QJsonObject o{{"access_token", access}, {"expires_in", segundos}};
  if (refresh) o["refresh_token"] = refresh;
  return o;
}

// A delivery order: one item of product 100 (mode N), one payment.
QJsonObject PedidoDD(const QString& id) {
  // Amounts are in cents: subtotal 4500, fee 500, total 5000 and change for 10000 read back as
  // PRODUTOS 45, SERVICO 5, VALOR 50, VALORPAGO 100 and TROCO 50. The item's 2 × 2590 gives the
  // detail row's 51.80. The id goes in as a number, so callers pass digits.
  return QJsonObject{
      {"id", id.toLongLong()},
      {"created", "2024-03-06T15:42:10.000-03:00"},
      {"type", "DELIVERY"},
      {"customer", QJsonObject{{"firstName", "Ana"}, {"lastName", "Lima"}, {"telephone", "(11) 98765-4321"}, {"id", 77}}},
      {"address", QJsonObject{{"street", "Rua A"}, {"number", "10"}, {"neighborhood", "Centro"}, {"city", "Campinas"},
                              {"state", "São Paulo"}, {"zipcode", "13000-000"}}},
      {"total", QJsonObject{{"subtotal", QJsonObject{{"value", 4500}}},
                            {"deliveryFee", QJsonObject{{"value", 500}}},
                            {"discount", QJsonObject{{"value", 0}}},
                            {"total", QJsonObject{{"value", 5000}}},
                            {"requiredChange", QJsonObject{{"value", 10000}}}}},
      {"items", QJsonArray{QJsonObject{{"id", 1}, {"name", "Pizza"}, {"customCode", "100"}, {"amount", 2},
                                       {"price", QJsonObject{{"value", 2590}}}, {"comments", "sem cebola"}}}},
      {"paymentMethod", QJsonObject{{"name", "dinheiro"}, {"cardBrand", ""}}},
      {"isOnlinePayment", false}};
}

// Marketplace fixture with the Delivery Direto settings pointed at the fake server, a DD config
// row, products and payment mappings. Dd is the object under test.
class DeliveryDiretoTest : public TMarketplaceTest {
protected:
  void SetUp() override {
    TMarketplaceTest::SetUp();
    // When SemBanco() is true, the rest of the setup is skipped.
    if (SemBanco()) return;
    // URLBASE ends in a slash and URLPEDIDOS does not; both point at the fake server.
    Work->Instalacao("DELIVERYDIRETO", "URLBASE", Server->Url() + "/");
    Work->Instalacao("DELIVERYDIRETO", "CLIENTID", "cid-DD");
    Work->Instalacao("DELIVERYDIRETO", "CLIENTSECRET", "segredo-DD");
    Work->Instalacao("DELIVERYDIRETO", "URLPEDIDOS", Server->Url());
    // The order-service key and the store password contain '&', so the legacy action test can tell
    // whether they are sent encoded as single query values.
    Work->Instalacao("DELIVERYDIRETO", "CHAVEPEDIDOS", "chave&1");
    CriarEstado();
    CriarDd();
    TestEnv::Sql("update configplataforma set IDLOJA='loja-9', LOGIN='ana@x.com', SENHA='s&nha' where PLATAFORMA='DD'");
    // Products by mode: 100 (N), 300 (S) with flavours 301 and 302, and 400 (M) with component
    // 401. The pizza and legacy cases use them.
    TestEnv::Sql("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values ('100', 'Pizza', 'P', 'N', 'N'), "
                 "('300', 'Pizza meia', 'P', 'S', 'N'), ('301', 'Sabor A', 'C', 'N', 'N'), ('302', 'Sabor B', 'C', "
                 "'N', 'N'), ('400', 'Combo', 'P', 'M', 'N'), ('401', 'Comp', 'C', 'N', 'N')");
    TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'DINHEIRO', 'DINHEIRO'), (2, 'CARTAO', 'CARTAO')");
    // Only 'DINHEIRO' and 'VISA' map to local payment types, so a 'pix' payment without a card
    // brand stays unrecognised.
    TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) values "
                 "('DINHEIRO', 'Dinheiro', 'OFFLINE', 'DD', 'N', 1), ('VISA', 'Visa', 'OFFLINE', 'DD', 'N', 2)");
  }
  void TearDown() override {
    // Dd was built on *Contexto, so it is released before the base fixture tears down.
    Dd.reset();
    TMarketplaceTest::TearDown();
  }

public:
  // A new object with the store's id and login.
  void CriarDd() {
    // Each call builds a fresh object, so the in-memory token, back-off and kept replies start
    // over. The token tests call it once per case.
    Dd = std::make_unique<TDeliveryDireto>(*Contexto);
    // The store id, e-mail and password match the configplataforma row written in SetUp.
    Dd->ConfigDD().Alterar([](TConfiguracaoDeliveryDireto& s) {
      s.IDLojaDD = "loja-9";
      s.EmailDD = "ana@x.com";
      s.SenhaDD = "s&nha";
    });
  }
  // Pass QVariant(QMetaType(QMetaType::QDateTime)) as expira for a null expiry, which the token
  // tests show leads to a password grant.
  void Linha(const QVariant& token, const QVariant& expira, const QVariant& refresh = "rt-velho") {
    TestEnv::Sql("update configplataforma set TOKEN=:t, DATAEXPIRAREFRESHTOKEN=:e, REFRESHTOKEN=:r where PLATAFORMA='DD'",
                 {{":t", token}, {":e", expira}, {":r", refresh}});
  }
  // A downloaded but not yet imported header row (STATUS 'X', ETAPA 2) holding the order text, as
  // the listing leaves it.
  void Placeholder(const QString& id, const QString& json) {
    TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, ETAPA, NUMTENTATIVAS, JSONPEDIDO) values "
                 "(:c, 'DD', 'X', 2, 0, :j)",
                 {{":c", id}, {":j", json}});
  }
  // The column name is pasted into the SQL, so only literal names from the tests go here.
  QVariant Cab(const QString& coluna, const QString& id, const QString& plat = "DD") {
    return TestEnv::Valor("select " + coluna + " from ifoodmovimento where CODPEDIDO=:c and PLATAFORMA=:p",
                          {{":c", id}, {":p", plat}});
  }
  // Counts log rows whose INFO matches a LIKE pattern.
  int Logs(const QString& like) { return TestEnv::Contar("ifoodlogs", "INFO like :l", {{":l", like}}); }

  using TMarketplaceTest::Janela;  // the import cases' checks read it
  // Replaced by each CriarDd. AFailingOrderLeavesNothingAndThePipelineGoesOn releases it into a
  // shared_ptr, after which it is null.
  std::unique_ptr<TDeliveryDireto> Dd;
};

// ---------------------------------------------------------------------------
// Token

TEST_F(DeliveryDiretoTest, TokenChoiceOverTheStoredRow) {
  // One stored-row state and what TokenDD must do with it: grant names the request expected, or
  // nullptr when the stored token is kept.
  struct Caso {
    const char* nome;
    bool semLinha;
    QVariant token;
    int minutosExpira;  // 0: null expiry
    qint64 vidaConhecida;  // seconds of a previous grant (0: after a restart)
    const char* grant;  // nullptr: no request
  };
  // Expiries are set 30 s past whole minutes. With an unknown lifetime, 90 minutes left asks for a
  // refresh and 3 hours does not. After a one-hour grant, the line falls between 40 and 20 minutes
  // left.
  const Caso casos[] = {
      {"no row", true, "t", 180, 0, nullptr},
      {"null expiry", false, "t", 0, 0, "password"},
      {"past expiry", false, "t", -1, 0, "password"},
      {"90 minutes left", false, "t", 90, 0, "refresh_token"},
      {"3 hours left", false, "t", 180, 0, nullptr},
      {"empty TOKEN", false, "", 180, 0, "password"},
      {"one-hour token, 40 minutes left", false, "t", 40, 3600, nullptr},
      {"one-hour token, 20 minutes left", false, "t", 20, 3600, "refresh_token"},
  };
  // Now without its seconds, so expiries land at a fixed offset within the minute; the
  // milliseconds remain.
  const QDateTime agora = QDateTime::currentDateTime().addSecs(-QDateTime::currentDateTime().time().second());
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Server->Limpar();
    // The reply's lifetime is the case's known one, or 7200 s when none is known.
    Server->Responder("POST", "/admin-api/token", {200, Texto(Token("novo", c.vidaConhecida ? int(c.vidaConhecida) : 7200))});
    CriarDd();
    // The clock is pinned so the expiry and the 2 s check below do not drift.
    TRelogioTeste::Definir(agora);
    // A first TokenDD over a null expiry makes a grant of vidaConhecida seconds, so the object
    // knows the lifetime before the case's row is written. The server is then reset so that grant
    // is not counted.
    if (c.vidaConhecida) {
      // A grant of that lifetime first, then the row as the case has it.
      Linha("t", QVariant(QMetaType(QMetaType::QDateTime)));
      Dd->TokenDD();
      Server->Limpar();
      Server->Responder("POST", "/admin-api/token", {200, Texto(Token("novo", int(c.vidaConhecida)))});
    }
    // The row is rebuilt per case; semLinha cases leave the table without a DD row.
    TestEnv::Sql("delete from configplataforma where PLATAFORMA='DD'");
    if (!c.semLinha) {
      TestEnv::Sql("insert into configplataforma (PLATAFORMA, IDLOJA, LOGIN, SENHA) values ('DD', 'loja-9', 'ana@x.com', 's&nha')");
      // Expiry at minutes × 60 + 30 s from now: 20 minutes gives 1230 s, 0 writes null, and -1
      // gives -30 s, already past.
      Linha(c.token, c.minutosExpira ? QVariant(agora.addSecs(c.minutosExpira * 60 + 30)) : QVariant(QMetaType(QMetaType::QDateTime)));
    }
    // A marker in memory, so the no-request cases show that TokenDD took the row's token over it
    // (or nothing, when there is no row).
    Dd->EstadoDD().Token.Definir("anterior");
    Dd->TokenDD();
    const auto reqs = Server->Requests("POST", "/admin-api/token");
    if (!c.grant) {
      EXPECT_TRUE(reqs.empty());
      // With no row, the in-memory token becomes an empty string, not 'anterior'.
      EXPECT_EQ(Dd->EstadoDD().Token.Texto(), c.semLinha ? QString() : c.token.toString());
      continue;
    }
    // Exactly one grant per tick, and both kinds carry the store and client ids as headers.
    ASSERT_EQ(reqs.size(), 1u);
    const TRecordedRequest& r = reqs[0];
    EXPECT_EQ(r.Header("x-deliverydireto-id"), "loja-9");
    EXPECT_EQ(r.Header("x-deliverydireto-client-id"), "cid-DD");
    // A password grant sends the login from configplataforma. A refresh grant sends the same
    // fields plus the row's refresh token, rt-velho.
    if (std::string(c.grant) == "password")
      EXPECT_EQ(r.Body, "{\"grant_type\":\"password\",\"client_id\":\"cid-DD\",\"client_secret\":\"segredo-DD\","
                        "\"username\":\"ana@x.com\",\"password\":\"s&nha\"}");
    else
      EXPECT_EQ(r.Body, "{\"grant_type\":\"refresh_token\",\"client_id\":\"cid-DD\",\"client_secret\":\"segredo-DD\","
                        "\"username\":\"ana@x.com\",\"password\":\"s&nha\",\"refresh_token\":\"rt-velho\"}");
    // Either grant replaces both tokens from the reply.
    EXPECT_EQ(Dd->EstadoDD().Token.Texto(), "novo");
    EXPECT_EQ(Dd->EstadoDD().RefreshToken.Texto(), "rt-novo");
    // A password grant dates the access token, a refresh grant the refresh token.
    const bool senha = std::string(c.grant) == "password";
    const QDateTime expira = (senha ? Dd->EstadoDD().Token : Dd->EstadoDD().RefreshToken).Expira();
    // Within 2 s of now plus the granted lifetime (7200 s when none was known before).
    EXPECT_LE(qAbs(expira.secsTo(agora.addSecs(c.vidaConhecida ? c.vidaConhecida : 7200))), 2);
  }
}

TEST_F(DeliveryDiretoTest, TokenRepliesToKeysRowLogAndBackOff) {
  struct Caso {
    const char* nome;
    int status;  // 0: no server
    std::string body;
    bool bom;
    const char* log;
  };
  // Each reply kind, with whether it yields a token and the log row it must leave. 'short' lacks
  // refresh_token, and 'none' has no server at all.
  const Caso casos[] = {
      {"full", 200, Texto(Token("acc-1", 3600)), true, "Request de Token | \r%"},
      {"short", 200, Texto(Token("acc-1", 3600, nullptr)), false, "Request de Token | erro: resposta incompleta%"},
      {"401", 401, "{\"error\":\"invalid_grant\"}", false, "Request de Token | erro \r%"},
      {"none", 0, "", false, "Request de Token | erro: %"},
  };
  // Not rounded: the checks below compare expiries as text to the second.
  const QDateTime agora = QDateTime::currentDateTime();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    TestEnv::Sql("delete from ifoodlogs");
    // Stored token 'velho' with a null expiry, so each case's first tick must ask for a grant.
    Linha("velho", QVariant(QMetaType(QMetaType::QDateTime)), "rt-velho");
    CriarDd();
    // Starts with no token in memory, so only the reply can set one.
    Dd->EstadoDD().Token.Limpar();
    TRelogioTeste::Definir(agora);
    Server->Limpar();
    if (c.status == 0) {
      // Port 1 on loopback: the request gets no reply.
      Dd->ConfigDD().Alterar([](TConfiguracaoDeliveryDireto& s) { s.UrlBaseDD = "http://127.0.0.1:1"; });
    } else {
      Dd->ConfigDD().Alterar([this](TConfiguracaoDeliveryDireto& s) { s.UrlBaseDD = Server->Url(); });
      Server->Responder("POST", "/admin-api/token", {c.status, c.body});
    }
    Dd->TokenDD();
    // Exactly one log row per token attempt, whatever the reply.
    EXPECT_EQ(Logs(c.log), 1);
    EXPECT_EQ(Logs("%acc-1%"), 0);  // the token never reaches a log row
    if (c.bom) {
      EXPECT_EQ(Dd->EstadoDD().Token.Texto(), "acc-1");
      EXPECT_EQ(Dd->EstadoDD().RefreshToken.Texto(), "rt-novo");
      // A 3600 s lifetime dates the access token at now + 1 h, to the second.
      EXPECT_EQ(Dd->EstadoDD().Token.Expira().toString("yyyy-MM-dd HH:mm:ss"), agora.addSecs(3600).toString("yyyy-MM-dd HH:mm:ss"));
      // The new token, refresh token and expiry are written back to the row.
      EXPECT_EQ(TestEnv::Valor("select TOKEN from configplataforma where PLATAFORMA='DD'").toString(), "acc-1");
      EXPECT_EQ(TestEnv::Valor("select REFRESHTOKEN from configplataforma where PLATAFORMA='DD'").toString(), "rt-novo");
      EXPECT_EQ(TestEnv::Valor("select DATAEXPIRAREFRESHTOKEN from configplataforma where PLATAFORMA='DD'")
                    .toDateTime()
                    .toString("yyyy-MM-dd HH:mm:ss"),
                agora.addSecs(3600).toString("yyyy-MM-dd HH:mm:ss"));
      continue;
    }
    // On any failure, the memory token stays empty and the row keeps 'velho'.
    EXPECT_TRUE(Dd->EstadoDD().Token.Vazio());
    EXPECT_EQ(TestEnv::Valor("select TOKEN from configplataforma where PLATAFORMA='DD'").toString(), "velho");
    // The error of a request without a reply is kept; a reply leaves none.
    EXPECT_EQ(Dd->EstadoDD().ErroToken.Vazio(), c.status != 0);
    // The next tick waits; after 15 s it asks again; the wait then doubles.
    const size_t antes = Server->Requests().size();
    Dd->TokenDD();
    EXPECT_EQ(Server->Requests().size(), antes);
    TRelogioTeste::Adiantar(16);
    Dd->TokenDD();
    // With no server nothing is recorded, so request counts are checked only when a status is
    // served.
    if (c.status) EXPECT_EQ(Server->Requests().size(), antes + 1);
    // This is 36 s after the failure but only 20 s after the retry, inside the doubled 30 s wait,
    // so there is no new request.
    TRelogioTeste::Adiantar(20);
    Dd->TokenDD();
    if (c.status) EXPECT_EQ(Server->Requests().size(), antes + 1);
    // A new login is tried at once.
    TestEnv::Sql("update configplataforma set SENHA='outra' where PLATAFORMA='DD'");
    Dd->TokenDD();
    if (c.status) EXPECT_EQ(Server->Requests().size(), antes + 2);
    // The password is restored so the next case starts from the fixture's login.
    TestEnv::Sql("update configplataforma set SENHA='s&nha' where PLATAFORMA='DD'");
  }
}

TEST_F(DeliveryDiretoTest, NoAddressSendsNothingAndLogsOnce) {
  // With no base URL, two token ticks and a listing send nothing, and the missing address is
  // logged only once across them.
  Dd->ConfigDD().Alterar([](TConfiguracaoDeliveryDireto& s) { s.UrlBaseDD.clear(); });
  Linha("", QVariant(QMetaType(QMetaType::QDateTime)));
  Dd->TokenDD();
  Dd->TokenDD();
  // A token is set, so only the missing address can hold the listing back.
  Dd->EstadoDD().Token.Definir("t");
  Dd->ListarPedidosDD();
  EXPECT_TRUE(Server->Requests().empty());
  EXPECT_EQ(Logs("Delivery Direto | endereço da API não configurado%"), 1);
}

// ---------------------------------------------------------------------------
// Listing

TEST_F(DeliveryDiretoTest, ListingStoresNewOrdersAtStageTwoOnly) {
  // A token in memory, so the listing goes out without a grant.
  Dd->EstadoDD().Token.Definir("tok-1");
  // Order 2 is already stored at stage 5 and order 3 is archived in ifoodmovimentoam; neither may
  // be stored again.
  TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, ETAPA) values ('2', 'DD', 'A', 5)");
  TestEnv::Sql("insert into ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) values (900, '3', 'DD', 'F')");
  // Five entries: three full orders, one without an id, and one with the string id '5' and nothing
  // else, which is still stored.
  QJsonArray pedidos{PedidoDD("1"), PedidoDD("2"), PedidoDD("3"), QJsonObject{{"name", "sem id"}},
                     QJsonObject{{"id", "5"}, {"type", "TAKEOUT"}}};
  const std::string corpo = Texto(QJsonObject{{"data", QJsonObject{{"orders", pedidos}}}});
  Server->Responder("GET", "/admin-api/v1/orders", {200, corpo});

  // Two listings with the same reply: the first asks for WAITING, the second for APPROVED, and
  // nothing is stored twice.
  Dd->ListarPedidosDD();
  Dd->ListarPedidosDD();  // the same orders again
  const auto reqs = Server->Requests("GET", "/admin-api/v1/orders");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Param("status"), "WAITING");
  EXPECT_EQ(reqs[1].Param("status"), "APPROVED");
  EXPECT_EQ(reqs[0].Param("showItems"), "true");
  // The token goes raw in Authorization, with the store id beside it.
  EXPECT_EQ(reqs[0].Header("Authorization"), "tok-1");
  EXPECT_EQ(reqs[0].Header("x-deliverydireto-id"), "loja-9");

  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='DD'"), 3);  // 1, 5 and the stored 2
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='DD' and CODPEDIDO='3'"), 0);  // archived: not new
  for (const char* id : {"1", "5"}) {
    EXPECT_EQ(Cab("STATUS", id).toString(), "X");
    EXPECT_EQ(Cab("ETAPA", id).toInt(), 2);
    EXPECT_EQ(Cab("MSGETAPA", id).toString(), "Pegou o JSON e armazenou");
    // The stored text is the order itself. Its id, read as a string, matches both the numeric 1
    // and the string '5'.
    EXPECT_EQ(QJsonDocument::fromJson(Cab("JSONPEDIDO", id).toByteArray()).object().value("id").toVariant().toString(), id);
    // A copy also goes to ifoodpedidosjson, one row per order.
    EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO=:c and PLATAFORMA='DD'", {{":c", id}}), 1);
  }
  // The stored order 2 keeps its stage.
  EXPECT_EQ(Cab("ETAPA", "2").toInt(), 5);
  // The id-less entry is logged on each of the two listings.
  EXPECT_EQ(Logs("%pedido sem id ignorado%"), 2);
  // A good listing reports the connection up and starts stage processing.
  EXPECT_TRUE(Janela.Chamadas().contains("StatusConexaoPlataforma(DD,true)"));
  EXPECT_TRUE(Janela.Chamadas().contains("AtivarProcessarEtapas()"));
}

TEST_F(DeliveryDiretoTest, ListingRefusedClearsTheStoredExpiry) {
  Dd->EstadoDD().Token.Definir("tok-1");
  // A stored expiry two hours ahead, which the 401 must clear.
  Linha("tok-1", QDateTime::currentDateTime().addSecs(7200));
  Server->Responder("GET", "/admin-api/v1/orders", {401, "{\"message\":\"Unauthorized\"}"});
  Dd->ListarPedidosDD();
  // Clearing the expiry is what makes the next token tick ask again.
  EXPECT_TRUE(TestEnv::Valor("select DATAEXPIRAREFRESHTOKEN from configplataforma where PLATAFORMA='DD'").isNull());
  EXPECT_EQ(Logs("Polling de pedidos e armazenamento de JSON | Erro:  %"), 1);
  // A refused listing reports the connection down and stores no orders.
  EXPECT_TRUE(Janela.Chamadas().contains("StatusConexaoPlataforma(DD,false)"));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  // The next token tick asks for a new token.
  Server->Responder("POST", "/admin-api/token", {200, Texto(Token("tok-2"))});
  Dd->TokenDD();
  ASSERT_EQ(Server->Requests("POST", "/admin-api/token").size(), 1u);
  // A password grant, not a refresh.
  EXPECT_NE(Server->Requests("POST", "/admin-api/token")[0].Body.find("\"password\""), std::string::npos);
  EXPECT_EQ(Dd->EstadoDD().Token.Texto(), "tok-2");
}

TEST_F(DeliveryDiretoTest, ALongListingKeepsItsLogRow) {
  Dd->EstadoDD().Token.Definir("tok-1");
  QJsonArray pedidos;
  // 120 orders in one reply still leave a single success row for the listing.
  for (int i = 0; i < 120; ++i) pedidos.append(PedidoDD(QString::number(1000 + i)));
  Server->Responder("GET", "/admin-api/v1/orders", {200, Texto(QJsonObject{{"data", QJsonObject{{"orders", pedidos}}}})});
  Dd->ListarPedidosDD();
  EXPECT_EQ(Logs("Polling de pedidos e armazenamento de JSON | Sucesso:  %"), 1);
  // All 120 are stored at stage 2.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='DD' and ETAPA=2"), 120);
}

// ---------------------------------------------------------------------------
// Import

TEST_F(DeliveryDiretoTest, ImportWritesTheWholeOrderAndMovesItToStageFour) {
  QJsonObject p = PedidoDD("10");
  // Importar is given the placeholder row the listing would have written.
  Placeholder("10", QTexto(p));
  // Importar takes the platform, order id and text; ProcessaPedidoDD below takes only the text.
  ASSERT_TRUE(Dd->Importar("DD", "10", QTexto(p)));
  EXPECT_EQ(Cab("STATUS", "10").toString(), "P");
  // A validated order moves to stage 4 with status 'P'.
  EXPECT_EQ(Cab("ETAPA", "10").toInt(), 4);
  EXPECT_EQ(Cab("MSGETAPA", "10").toString(), "Pedido validado com sucesso!");
  EXPECT_EQ(Cab("CLIENTE", "10").toString(), "Ana Lima");
  // '(11) 98765-4321' splits into DDD 11 and FONE '98765-4321'.
  EXPECT_EQ(Cab("DDD", "10").toString(), "11");
  EXPECT_EQ(Cab("FONE", "10").toString(), "98765-4321");
  EXPECT_DOUBLE_EQ(Cab("PRODUTOS", "10").toDouble(), 45.0);
  EXPECT_DOUBLE_EQ(Cab("SERVICO", "10").toDouble(), 5.0);
  // Without a service fee, TAXAS stays null.
  EXPECT_TRUE(Cab("TAXAS", "10").isNull());
  EXPECT_DOUBLE_EQ(Cab("VALOR", "10").toDouble(), 50.0);
  EXPECT_DOUBLE_EQ(Cab("VALORPAGO", "10").toDouble(), 100.0);
  EXPECT_DOUBLE_EQ(Cab("TROCO", "10").toDouble(), 50.0);
  EXPECT_EQ(Cab("ENTREGAR", "10").toString(), "S");
  EXPECT_EQ(Cab("TIPOPEDIDO", "10").toString(), "ENTREGAR");
  // The state's full name, 'São Paulo', is stored as its code 'SP'.
  EXPECT_EQ(Cab("UF", "10").toString(), "SP");
  EXPECT_EQ(Cab("DATAHORAPEDIDO", "10").toDateTime(), QDateTime(QDate(2024, 3, 6), QTime(15, 42, 10)));
  const int cod = Cab("COD", "10").toInt();
  // Detail VALOR is 2 items × 25.90 = 51.80.
  EXPECT_EQ(TestEnv::Valor("select VALOR from ifooddetmovimento where CODMOV=:c", {{":c", cod}}).toDouble(), 51.80);
  EXPECT_EQ(TestEnv::Valor("select IFOOD from ifooddetmovimento where CODMOV=:c", {{":c", cod}}).toString(), "N");
  // The payment row reads NOME|VALOR|VALORPAGO|TROCO|TIPO.
  EXPECT_EQ(TestEnv::Valor("select concat(NOME,'|',VALOR,'|',VALORPAGO,'|',TROCO,'|',TIPO) from ifoodpagamentos "
                           "where CODMOV=:c",
                           {{":c", cod}})
                .toString(),
            "DINHEIRO|50|100|100|DINHEIRO");
  // The new-order card is shown with service type E, with one tray alert for the platform.
  EXPECT_TRUE(Janela.Chamadas().contains("MostrarPedidoNovo(" + QString::number(cod) + ",E)"));
  EXPECT_EQ(Janela.Chamadas().filter("ShowAlertaTray(DD").size(), 1);
  // Again: nothing changes.
  ASSERT_TRUE(Dd->ProcessaPedidoDD(QTexto(p)));
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 1);
  EXPECT_EQ(Janela.Chamadas().filter("ShowAlertaTray(DD").size(), 1);
}

TEST_F(DeliveryDiretoTest, TheCardComesFirstAndTheStageCheckDecidesTheRest) {
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");  // a staged order is accepted by the pipeline, not here
  // Per order: whether its payment maps, and the announcement calls expected after the card.
  struct {
    const char* id;
    bool pagamentoConhecido;
    QStringList depoisDoCartao;
  } casos[] = {
      {"30", true, {"PlaySom()", "ShowAlertaTray(DD,Você tem um novo pedido\nPedido 30 - Ana Lima)"}},
      {"31", false, {"ListarPedidosPendentes(true)"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.id);
    QJsonObject p = PedidoDD(c.id);
    // A 'pix' payment without a card brand has no mapping.
    if (!c.pagamentoConhecido) p["paymentMethod"] = QJsonObject{{"name", "pix"}, {"cardBrand", ""}};
    Placeholder(c.id, QTexto(p));
    // Calls made before this import are skipped.
    const qsizetype antes = Janela.Chamadas().size();
    ASSERT_TRUE(Dd->Importar("DD", c.id, QTexto(p)));
    QStringList anuncio;
    // Only the announcement calls are kept, in the order made. FiltrarPedidos and AceitarPedido
    // are watched so that any call to them fails the comparison.
    for (const QString& chamada : Janela.Chamadas().mid(antes))
      for (const char* nome : {"MostrarPedidoNovo(", "FiltrarPedidos(", "AceitarPedido(", "PlaySom(", "ShowAlertaTray(",
                               "ListarPedidosPendentes("})
        if (chamada.startsWith(nome)) anuncio << chamada;
    // The card comes first. A mapped payment then plays the sound and shows the alert; an unmapped
    // one only refreshes the pending list.
    const QStringList esperado = QStringList{"MostrarPedidoNovo(" + Cab("COD", c.id).toString() + ",E)"} + c.depoisDoCartao;
    EXPECT_EQ(anuncio.join(" | ").toStdString(), esperado.join(" | ").toStdString());
  }
}

TEST_F(DeliveryDiretoTest, ImportCasesToRowsAndStage) {
  // Each case edits the base order 20 and then checks the rows; conferir receives the order's COD.
  struct Caso {
    const char* nome;
    std::function<void(QJsonObject&)> mudar;
    std::function<void(DeliveryDiretoTest&, int cod)> conferir;
  };
  // Reads a header column of order 20.
  auto cab = [](DeliveryDiretoTest& t, const char* col) { return t.Cab(col, "20"); };
  const Caso casos[] = {
      {"service fee",
       [](QJsonObject& p) {
         QJsonObject t = p["total"].toObject();
         t["serviceFee"] = QJsonObject{{"value", 150}};
         p["total"] = t;
       },
       [&](DeliveryDiretoTest& t, int) {
         // A 150-cent service fee makes SERVICO 5 + 1.50 = 6.50, and TAXAS holds the 5.00 delivery
         // fee.
         EXPECT_DOUBLE_EQ(cab(t, "SERVICO").toDouble(), 6.5);
         EXPECT_DOUBLE_EQ(cab(t, "TAXAS").toDouble(), 5.0);
       }},
      {"takeout, no change, 60-character name",
       [](QJsonObject& p) {
         p["type"] = "TAKEOUT";
         QJsonObject t = p["total"].toObject();
         t.remove("requiredChange");
         p["total"] = t;
         QJsonObject c = p["customer"].toObject();
         // 40 + 1 + 19 = 60 characters of name, of which 44 are stored.
         c["firstName"] = QString(40, 'a');
         c["lastName"] = QString(19, 'b');
         p["customer"] = c;
       },
       [&](DeliveryDiretoTest& t, int cod) {
         EXPECT_EQ(cab(t, "ENTREGAR").toString(), "N");
         EXPECT_EQ(cab(t, "TIPOPEDIDO").toString(), "RETIRAR");
         EXPECT_EQ(cab(t, "TIPOATENDIMENTO").toString(), "E");
         EXPECT_EQ(cab(t, "CLIENTE").toString().size(), 44);
         // Without requiredChange, the amount paid is the 50.00 total and TROCO stays null.
         EXPECT_DOUBLE_EQ(cab(t, "VALORPAGO").toDouble(), 50.0);
         EXPECT_TRUE(cab(t, "TROCO").isNull());
         EXPECT_EQ(TestEnv::Valor("select VALORPAGO from ifoodpagamentos where CODMOV=:c", {{":c", cod}}).toDouble(), 50.0);
       }},
      {"other type",
       [](QJsonObject& p) { p["type"] = "INDOOR"; },
       [&](DeliveryDiretoTest& t, int) {
         // An unknown type leaves the delivery columns unset.
         for (const char* c : {"ENTREGAR", "TIPOPEDIDO", "TIPOATENDIMENTO", "DATAHORAENTREGA"})
           EXPECT_TRUE(cab(t, c).isNull()) << c;
       }},
      {"phone order",
       [](QJsonObject& p) { p["source"] = "Telefone"; },
       [&](DeliveryDiretoTest& t, int) {
         // An order whose source is 'Telefone' goes straight to stage 5.
         EXPECT_EQ(cab(t, "ETAPA").toInt(), 5);
         EXPECT_EQ(cab(t, "MSGETAPA").toString(), QString::fromUtf8("Pedido PDV DD, já vem confirmado"));
       }},
      {"online card payment",
       [](QJsonObject& p) {
         p["isOnlinePayment"] = true;
         p["paymentMethod"] = QJsonObject{{"name", "pix"}, {"cardBrand", "visa"}};
       },
       [&](DeliveryDiretoTest&, int cod) {
         // An online payment is matched by its card brand, so 'visa' maps to 'VISA' despite the
         // 'pix' name.
         EXPECT_EQ(TestEnv::Valor("select CODE from ifoodpagamentos where CODMOV=:c", {{":c", cod}}).toString(), "VISA");
       }},
      {"unmapped payment: stage 3 with the reason",
       [](QJsonObject& p) { p["paymentMethod"] = QJsonObject{{"name", "pix"}, {"cardBrand", ""}}; },
       [&](DeliveryDiretoTest& t, int) {
         // The order is still stored ('P'), but held at stage 3, and the pending list is
         // refreshed.
         EXPECT_EQ(cab(t, "ETAPA").toInt(), 3);
         EXPECT_EQ(cab(t, "MSGETAPA").toString(), QString::fromUtf8("Pagamentos não reconhecidos no pedido"));
         EXPECT_TRUE(t.Janela.Chamadas().contains("ListarPedidosPendentes(true)"));
       }},
      {"pizza in mode S with flavours, a product option and a reward",
       [](QJsonObject& p) {
         // Builds an option with id, name, code and price in cents, quantity 1.
         auto op = [](int id, const char* nome, const char* cod, int preco) {
           return QJsonObject{{"id", id}, {"name", nome}, {"customCode", cod}, {"amount", 1},
                              {"price", QJsonObject{{"value", preco}}}};
         };
         // One mode-S item whose options are two flavours, the mode-N product 100, a repeated
         // flavour at 500, and an option with only an id.
         p["items"] = QJsonArray{QJsonObject{
             {"id", 7}, {"name", "Pizza meia"}, {"customCode", "300"}, {"amount", 1},
             {"price", QJsonObject{{"value", 0}}},
             {"properties", QJsonArray{QJsonObject{
                                {"id", 1},
                                {"options", QJsonArray{op(71, "Sabor A", "301", 3000), op(72, "Sabor B", "302", 4000),
                                                       op(73, "Pizza", "100", 1000), op(74, "Sabor A", "301", 500),
                                                       QJsonObject{{"id", 75}}}}}}}}};
         // A loyalty reward with no product code, stored under the programme id 9.
         p["loyaltyprogramReward"] = QJsonObject{{"benefitValue", "Brinde"}, {"customCode", ""}, {"loyaltyprogramId", 9}};
       },
       [&](DeliveryDiretoTest& t, int cod) {
         // Reads the first row (lowest COD) named 'Pizza meia' for 1, 'Pizza' for 4, and 'Brinde'
         // otherwise.
         auto item = [&](int coditem, const char* col) {
           return TestEnv::Valor(QString("select ") + col + " from ifooddetmovimento where CODMOV=:c and NOME=:n order by COD limit 1",
                                 {{":c", cod}, {":n", coditem == 1 ? "Pizza meia" : coditem == 4 ? "Pizza" : "Brinde"}});
         };
         EXPECT_EQ(item(1, "PRODMODO").toString(), "S");
         EXPECT_EQ(item(1, "CALCPRECOPROD").toString(), "S");
         const int pizzaMeia = item(1, "COD").toInt(), pizza = item(4, "COD").toInt();
         // Two rows hang under the mode-S item.
         EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c and CODPAI=:p", {{":c", cod}, {":p", pizzaMeia}}), 2);
         // The product option 100 becomes a line of its own, not a child of the pizza.
         EXPECT_EQ(item(4, "CODPAI").toInt(), 0);
         EXPECT_EQ(item(4, "CALCPRECOPROD").toString(), "S");
         EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c and CODPAI=:p", {{":c", cod}, {":p", pizza}}), 1);
         EXPECT_EQ(item(9, "IDITEMPLATAFORMA").toString(), "9");
         // Six rows: pizza meia with two children, product 100 with one, and the reward.
         EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 6);
         EXPECT_EQ(t.Cab("ETAPA", "20").toInt(), 4);  // the reward's product is unknown: still taken
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case starts from empty order tables, so order 20 is new every time.
    TestEnv::Sql("delete from ifoodmovimento");
    TestEnv::Sql("delete from ifooddetmovimento");
    TestEnv::Sql("delete from ifoodpagamentos");
    QJsonObject p = PedidoDD("20");
    c.mudar(p);
    Placeholder("20", QTexto(p));
    ASSERT_TRUE(Dd->ProcessaPedidoDD(QTexto(p)));
    EXPECT_EQ(Cab("STATUS", "20").toString(), "P");
    c.conferir(*this, Cab("COD", "20").toInt());
  }
}

TEST_F(DeliveryDiretoTest, AFailingOrderLeavesNothingAndThePipelineGoesOn) {
  QJsonObject ruim = PedidoDD("31");
  QJsonArray itens = ruim["items"].toArray();
  itens.append(QJsonObject{{"id", 2}, {"name", "X"}, {"customCode", "abc"}, {"amount", 1}});  // not a whole number
  ruim["items"] = itens;
  // Both orders wait at stage 2 for the pipeline.
  Placeholder("31", QTexto(ruim));
  Placeholder("32", QTexto(PedidoDD("32")));
  TPlatformRegistry registro;
  // Ownership moves to the registry; Dd is null from here on.
  auto dd = std::shared_ptr<TDeliveryDireto>(Dd.release());
  registro.Registrar("DD", dd);
  // Stages are built from the registry, with every acceptance answered Aceito.
  TProcessadorEtapas etapas(*Contexto, EtapasDoRegistro(registro), [](int) { return TResultadoAceite::Aceito; });
  // The run succeeds although order 31 fails.
  ASSERT_TRUE(etapas.ProcessarEtapas());
  // The failed order stays as downloaded, with the bad code in its message and no detail or
  // payment rows.
  EXPECT_EQ(Cab("ETAPA", "31").toInt(), 2);
  EXPECT_EQ(Cab("STATUS", "31").toString(), "X");
  EXPECT_TRUE(Cab("MSGETAPA", "31").toString().contains("abc"));
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", Cab("COD", "31")}}), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c", {{":c", Cab("COD", "31")}}), 0);
  // Order 32 is still imported after it.
  EXPECT_EQ(Cab("ETAPA", "32").toInt(), 4);
  // Tried again later: logged once for the same reason.
  dd->ProcessaPedidoDD(QTexto(ruim));
  EXPECT_EQ(Logs("Erro (ProcessaPedidoDD): %abc%"), 1);
}

// ---------------------------------------------------------------------------
// Actions

TEST_F(DeliveryDiretoTest, ActionWordTimesReply) {
  // An action word, the reply status, and the expected result, kept key and stage.
  struct Caso {
    const char* acao;
    int status;  // 0: no server
    bool ok;
    const char* chave;  // expected key value, nullptr: none
    int etapa;
    bool listado = false;  // the listing of APPROVED orders holds the order
  };
  // For example, APPROVED with 204 keeps 204 and moves to stage 5, while IN_TRANSIT with 204 stays
  // at 4. A 422 keeps 422; 401, 500 and no reply keep nothing.
  const Caso casos[] = {
      {"APPROVED", 204, true, "204", 5},  {"IN_TRANSIT", 204, true, "204", 4}, {"DONE", 422, false, "422", 4},
      {"APPROVED", 422, false, "422", 4}, {"APPROVED", 401, false, nullptr, 4}, {"IN_TRANSIT", 500, false, nullptr, 4},
      {"DONE", 0, false, nullptr, 4},
      // Refused as a change it cannot make, while its listing shows the order
      // approved (an earlier APPROVED whose answer was lost): done.
      {"APPROVED", 422, true, "204", 5, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.acao) + " " + std::to_string(c.status));
    TestEnv::Sql("delete from ifoodmovimento");
    TestEnv::Sql("delete from ifoodlogs");
    // Order 123, accepted locally at stage 4.
    TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, ETAPA) values ('123', 'DD', 'P', 4)");
    // A valid stored expiry, so only a 401 can null it.
    Linha("tok", QDateTime::currentDateTime().addSecs(7200));
    // No earlier reply for this word and order.
    Dd->EstadoDD().Retornos.Remover(c.acao, "123");
    Dd->EstadoDD().Token.Definir("tok");
    Server->Limpar();
    // Status 0 points at a loopback port with no server.
    Dd->ConfigDD().Alterar([&](TConfiguracaoDeliveryDireto& s) { s.UrlBaseDD = c.status ? Server->Url() : "http://127.0.0.1:1"; });
    // A 204 replies with an empty body; other statuses carry a small JSON one.
    Server->Responder("PUT", "/admin-api/v1/orders/123/status", {c.status, c.status == 204 ? "" : "{\"m\":1}"});
    // The listing shows order 123 only in the 'listado' case, and otherwise just 999.
    Server->Responder("GET", "/admin-api/v1/orders",
                      {200, std::string("{\"data\":{\"orders\":[{\"id\":\"") + (c.listado ? "123" : "999") + "\"}]}}"});
    // Acao returns success and the HTTP status, which is 0 when no reply came.
    const TResultadoAcao r = Dd->Acao("DD", c.acao, "123");
    EXPECT_EQ(r.Ok, c.ok);
    EXPECT_EQ(r.StatusCode, c.status);
    // Retornos keeps the reply status per word and order; 0 means none was kept.
    const int gravado = Dd->EstadoDD().Retornos.Valor(c.acao, "123");
    EXPECT_EQ(gravado != 0, c.chave != nullptr);
    if (c.chave) EXPECT_EQ(QString::number(gravado), c.chave);
    EXPECT_EQ(Cab("ETAPA", "123").toInt(), c.etapa);
    // One log row per action, whatever the outcome.
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like :l", {{":l", QString("Request de A%") + c.acao + "%"}}), 1);
    // A 401 on the action clears the stored expiry, as a refused listing does.
    EXPECT_EQ(TestEnv::Valor("select DATAEXPIRAREFRESHTOKEN from configplataforma where PLATAFORMA='DD'").isNull(),
              c.status == 401);
    if (c.status) {
      const auto req = Server->Requests("PUT", "/admin-api/v1/orders/123/status");
      ASSERT_EQ(req.size(), 1u);
      // The body carries only the word, as status.
      EXPECT_EQ(req[0].Body, "{\"status\":\"" + std::string(c.acao) + "\"}");
      EXPECT_EQ(req[0].Header("Authorization"), "tok");
    }
    // Only a refused word asks the listing, for orders in the word's state
    // (DONE has no later one).
    const auto listagens = Server->Requests("GET", "/admin-api/v1/orders");
    const bool consulta = c.status == 422;
    ASSERT_EQ(listagens.size(), consulta ? 1u : 0u);
    if (consulta) {
      // The listing asks for orders in the word's own state.
      EXPECT_EQ(listagens[0].Param("status"), c.acao);
      // Only the refused-but-listed APPROVED case logs the acceptance as done.
      EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like '%listado como APPROVED%aceite dado como feito%'"),
                c.listado ? 1 : 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Legacy order service

TEST_F(DeliveryDiretoTest, LegacySmallRoutines) {
  // The scheduled date and time after 'agendada para', with 'às' dropped and a trailing period
  // ignored.
  EXPECT_EQ(ExtrairDataAgendamento(QString::fromUtf8("Obs. Entrega agendada para 06/03/2024 às 19:30")), "06/03/2024 19:30");
  EXPECT_EQ(ExtrairDataAgendamento(QString::fromUtf8("Retirada agendada para 07/03/2024 às 11:00.")), "07/03/2024 11:00");
  // No schedule in the text gives a single space, not an empty string.
  EXPECT_EQ(ExtrairDataAgendamento("nada"), " ");
  EXPECT_EQ(FormatarTelefone("98765-4321"), "98765-4321");
  // Eight digits with no hyphen are refused as 'INVALIDO'.
  EXPECT_EQ(FormatarTelefone("98765432"), "INVALIDO");
}

TEST_F(DeliveryDiretoTest, LegacyImportFromOrderAndItemTexts) {
  // Wraps a body in the order service's wspdv-response/response-body envelope.
  auto envelope = [](const QJsonValue& corpo) {
    return QTexto(QJsonObject{{"wspdv-response", QJsonObject{{"response-body", corpo}}}});
  };
  // Order 555: a new customer, not to go, scheduled for 19:30, with amounts in reais rather than
  // cents and one cash payment coded 'DIN'.
  const QString pedido = envelope(QJsonObject{
      {"codPedido", 555}, {"nome", "Bia"}, {"numTelefone", "98765-4321"}, {"clienteNovo", true},
      {"dataPedido", "2024-03-06T22:10:00"}, {"togo", false}, {"obsPedido", QString::fromUtf8("Entrega agendada para 06/03/2024 às 19:30")},
      {"vlrTaxa", 5}, {"vlrPratos", 22}, {"vlrTotal", 27}, {"vlrDesconto", 0},
      {"pagamentos", QJsonObject{{"descricaoFormaPagto", "Dinheiro"}, {"codFormaPagto", "DIN"}, {"valor", 27}}}});
  // A component before any product, the mode-M combo 400 with two components, and an unknown
  // product 999.
  const QString itens = envelope(QJsonObject{
      {"item", QJsonArray{QJsonObject{{"sequencia", 1}, {"codProdutoPdv", "401"}, {"descricao", "Antes"}, {"vlrUnitLiq", 3}, {"quantidade", 1}},
                          QJsonObject{{"sequencia", 2}, {"codProdutoPdv", "400"}, {"descricao", "Combo"}, {"vlrUnitLiq", 0}, {"quantidade", 1}},
                          QJsonObject{{"sequencia", 3}, {"codProdutoPdv", "401"}, {"descricao", "C1"}, {"vlrUnitLiq", 10}, {"quantidade", 1}},
                          QJsonObject{{"sequencia", 4}, {"codProdutoPdv", "401"}, {"descricao", "C2"}, {"vlrUnitLiq", 12}, {"quantidade", 1}},
                          QJsonObject{{"sequencia", 5}, {"codProdutoPdv", "999"}, {"descricao", "Sumiu"}, {"vlrUnitLiq", 1}, {"quantidade", 1}}}}});
  // Imported twice: the second run must leave the same single order.
  for (int vez = 0; vez < 2; ++vez) {
    // ImportarJson takes the order text and the items text separately.
    ASSERT_TRUE(Dd->ImportarJson("DD", "LEGADO", pedido, itens));
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='555' and PLATAFORMA='DD'"), 1);
    EXPECT_EQ(Cab("FONE", "555").toString(), "98765-4321");
    EXPECT_EQ(Cab("CLIENTENOVO", "555").toString(), "S");
    EXPECT_EQ(Cab("BAIRRO", "555").toString(), "VEM BUSCAR");
    EXPECT_EQ(Cab("TIPOATENDIMENTO", "555").toString(), "A");
    // The delivery time comes from the schedule in obsPedido.
    EXPECT_EQ(Cab("DATAHORAENTREGA", "555").toDateTime(), QDateTime(QDate(2024, 3, 6), QTime(19, 30)));
    // 22:10 in the text is stored three hours earlier, as 19:10.
    EXPECT_EQ(Cab("DATAHORAPEDIDO", "555").toDateTime(), QDateTime(QDate(2024, 3, 6), QTime(19, 10)));
    EXPECT_DOUBLE_EQ(Cab("VALOR", "555").toDouble(), 27.0);
    const int cod = Cab("COD", "555").toInt();
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 4);  // the unknown product is not stored
    auto valor = [&](const char* nome) {
      return TestEnv::Valor("select VALOR from ifooddetmovimento where CODMOV=:c and NOME=:n", {{":c", cod}, {":n", nome}});
    };
    // Mode "M": the product takes the sum of its lines, which the flavour
    // pricing then splits (10 and 12 become 5 and 6; the product 11).
    EXPECT_DOUBLE_EQ(valor("Combo").toDouble(), 11.0);
    EXPECT_DOUBLE_EQ(valor("C1").toDouble(), 5.0);
    // The component before the combo gets no value and no parent.
    EXPECT_TRUE(valor("Antes").isNull());
    EXPECT_EQ(TestEnv::Valor("select CODPAI from ifooddetmovimento where CODMOV=:c and NOME='Antes'", {{":c", cod}}).toInt(), 0);
    // The payment is stored under its code, 'DIN'.
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c and CODE='DIN'", {{":c", cod}}), 1);
  }
  // The new-order card shows service type A.
  EXPECT_TRUE(Janela.Chamadas().contains("MostrarPedidoNovo(" + Cab("COD", "555").toString() + ",A)"));
}

// A legacy order that cannot be stored: nothing written, no card and no
// memo line, one log row under the order with the import's routine.
TEST_F(DeliveryDiretoTest, LegacyOrderNotStoredIsLoggedUnderItsRoutine) {
  auto envelope = [](const QJsonValue& corpo) {
    return QTexto(QJsonObject{{"wspdv-response", QJsonObject{{"response-body", corpo}}}});
  };
  // Order 556, to go; only the items text changes between cases.
  const QString pedido = envelope(QJsonObject{
      {"codPedido", 556}, {"nome", "Bia"}, {"clienteNovo", false}, {"dataPedido", "2024-03-06T22:10:00"},
      {"togo", true}, {"vlrTaxa", 5}, {"vlrPratos", 10}, {"vlrTotal", 15}});
  // An items text with one product of the given code.
  auto item = [&](const char* codigo) {
    return envelope(QJsonObject{{"item", QJsonArray{QJsonObject{{"sequencia", 1}, {"codProdutoPdv", codigo},
                                                                {"descricao", "Pizza"}, {"vlrUnitLiq", 10},
                                                                {"quantidade", 1}}}}});
  };
  // Three ways the items fail; each must leave just its one log row.
  const struct {
    const char* caso;
    QString itens;
    QString log;  // the log row's INFO (LIKE pattern)
  } casos[] = {
      {"items text is no JSON", "{\"wspdv-response\":", QString::fromUtf8("Erro (GetPedidoDD): JSON inválido: %")},
      {"no product of the restaurant", item("999"), "Erro (GetPedidoDD): pedido sem itens"},
      {"code not a whole number", item("1x"),
       QString::fromUtf8("Erro (GetPedidoDD): Código de produto não numérico: 1x")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    // Logs are cleared per case, so each count covers that case alone.
    TestEnv::Sql("delete from ifoodlogs");
    // Each bad items text makes the import return false and store no header.
    EXPECT_FALSE(Dd->ImportarJson("DD", "LEGADO", pedido, c.itens));
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='556'"), 0);
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='556' and PLATAFORMA='DD' and INFO like :l", {{":l", c.log}}), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodlogs"), 1);
  }
  // No card is shown for any of the failed orders.
  for (const QString& chamada : Janela.Chamadas())
    EXPECT_FALSE(chamada.startsWith("MostrarPedidoNovo(")) << chamada.toStdString();
  // Nothing is written to the window's log or order memos.
  EXPECT_TRUE(Janela.Memo("MemoLogs").isEmpty());
  EXPECT_TRUE(Janela.Memo("MemoJsonPedidoDD").isEmpty());
}

TEST_F(DeliveryDiretoTest, LegacyActionEncodesTheLoginAndAnswersByTheReply) {
  // The legacy action is a GET with its parameters in the query string.
  Server->Responder("GET", "/wspdv/api/confirmaProcessamento", {200, "{}"});
  EXPECT_TRUE(Dd->DeliveryDiretoAcoes("APP", "77"));
  const auto reqs = Server->Requests("GET", "/wspdv/api/confirmaProcessamento");
  ASSERT_EQ(reqs.size(), 1u);
  // 's&nha' and 'chave&1' arrive as whole parameter values, so the '&' was encoded.
  EXPECT_EQ(reqs[0].Param("senha"), "s&nha");
  EXPECT_EQ(reqs[0].Param("key"), "chave&1");
  EXPECT_EQ(reqs[0].Param("statusProcessamento"), "APP");
  EXPECT_EQ(reqs[0].Param("codPedido"), "77");
  Server->Responder("GET", "/wspdv/api/confirmaProcessamento", {500, "s&nha"});
  Server->Limpar();
  Server->Responder("GET", "/wspdv/api/confirmaProcessamento", {500, "erro"});
  // A 500 reply makes the action fail and is logged with its status.
  EXPECT_FALSE(Dd->DeliveryDiretoAcoes("PRO", "77"));
  EXPECT_EQ(Logs("Ações | erro: HTTP 500%"), 1);
  // Neither the password nor the key, raw or percent-encoded, appears in any log row.
  EXPECT_EQ(Logs("%s&nha%") + Logs("%chave&1%") + Logs("%s\\%26nha%"), 0);
}

// ---------------------------------------------------------------------------
// Rappi

QJsonObject PedidoRP(const char* metodo, QJsonValue sku = "100") {
  // Prices are in reais, 25.5 × 2. sku is left out when passed undefined.
  QJsonObject item{{"id", 11}, {"name", "Pizza"}, {"unit_price_with_discount", 25.5}, {"quantity", 2},
                   {"comments", "bem passada"}, {"subitems", QJsonArray{}}};
  if (!sku.isUndefined()) item["sku"] = sku;
  return QJsonObject{
      {"order_detail",
       QJsonObject{{"order_id", 9001},
                   {"created_at", "2024-03-06T13:05:09Z"},
                   {"delivery_method", metodo},
                   {"totals", QJsonObject{{"total_products", 51}, {"total_discounts", 1}, {"total_order", 56},
                                          {"total_to_pay", 56}}},
                   {"delivery_information", QJsonObject{{"street_name", "Rua B"}, {"city", "Recife"}}},
                   {"items", QJsonArray{item}}}},
      {"customer", QJsonObject{{"first_name", "Caio"}, {"last_name", "Reis"}, {"phone_number", "81999990000"}}}};
}

TEST_F(DeliveryDiretoTest, RappiOrderFromJsonText) {
  struct Caso {
    const char* nome;
    QJsonObject pedido;
    bool placeholder;
    const char* entregar, *tipoAtendimento, *tipoPedido, *codCardapio;
  };
  // By delivery_method, pickup stores N/R/VEM BUSCAR and delivery stores S/E/ENTREGAR; no sku
  // stores menu code 0.
  const Caso casos[] = {
      {"pickup", PedidoRP("pickup"), false, "N", "R", "VEM BUSCAR", "100"},
      {"delivery", PedidoRP("delivery"), false, "S", "E", "ENTREGAR", "100"},
      {"no sku", PedidoRP("delivery", QJsonValue(QJsonValue::Undefined)), false, "S", "E", "ENTREGAR", "0"},
      {"placeholder present", PedidoRP("delivery"), true, "S", "E", "ENTREGAR", "100"},
  };
  TOpenDelivery rappi(*Contexto);  // stands for RP in the registry
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    TestEnv::Sql("delete from ifoodmovimento");
    TestEnv::Sql("delete from ifooddetmovimento");
    if (c.placeholder)
      TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, ETAPA) values ('9001', 'RP', 'X', 1)");
    // The Rappi order carries its own items, so the items text is empty.
    ASSERT_TRUE(rappi.ImportarJson("RP", "TESTE", QTexto(c.pedido), ""));
    ASSERT_TRUE(rappi.ImportarJson("RP", "TESTE", QTexto(c.pedido), ""));  // imported twice
    // Two imports, one header row.
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='9001' and PLATAFORMA='RP'"), 1);
    EXPECT_EQ(Cab("STATUS", "9001", "RP").toString(), "P");
    EXPECT_EQ(Cab("ENTREGAR", "9001", "RP").toString(), c.entregar);
    EXPECT_EQ(Cab("TIPOATENDIMENTO", "9001", "RP").toString(), c.tipoAtendimento);
    EXPECT_EQ(Cab("TIPOPEDIDO", "9001", "RP").toString(), c.tipoPedido);
    EXPECT_EQ(Cab("CLIENTE", "9001", "RP").toString(), "Caio Reis");
    // 13:05:09Z in the restaurant's time (FUSO -03:00).
    EXPECT_EQ(Cab("DATAHORAPEDIDO", "9001", "RP").toDateTime(), QDateTime(QDate(2024, 3, 6), QTime(10, 5, 9)));
    EXPECT_DOUBLE_EQ(Cab("SERVICO", "9001", "RP").toDouble(), 6.0);
    const int cod = Cab("COD", "9001", "RP").toInt();
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 1);
    // CODCARDAPIO|IDITEMPLATAFORMA|VALOR|QUANT: the sku, the item id 11, the discounted unit price
    // and the quantity.
    EXPECT_EQ(TestEnv::Valor("select concat(CODCARDAPIO,'|',IDITEMPLATAFORMA,'|',VALOR,'|',QUANT) from ifooddetmovimento "
                             "where CODMOV=:c",
                             {{":c", cod}})
                  .toString(),
              QString(c.codCardapio) + "|11|25.5|2");
  }
  // Importing from text sends no HTTP request.
  EXPECT_TRUE(Server->Requests().empty());
  // A non-numeric order id with nothing else fails and logs once under GetOrderFromJson.
  EXPECT_FALSE(rappi.ImportarJson("RP", "TESTE", "{\"order_detail\":{\"order_id\":\"x1\"}}", ""));
  EXPECT_EQ(Logs("Erro (GetOrderFromJson): %"), 1);
}

}  // namespace

namespace {

// Token replies by lifetime over an hour of 15 s ticks: a lifetime not given
// or unreadable serves ten minutes, a huge one is capped at a day and still
// stored, and the listing goes on with the token.
TEST_F(DeliveryDiretoTest, TokenLifetimesAreReadStrictlyAndBounded) {
  // An expires_in value and the number of grants expected over the hour.
  struct Caso {
    const char* nome;
    QJsonValue expiresIn;  // undefined: absent
    size_t grants;
  };
  // Ten minutes are renewed with less than five left: a grant every 315 s.
  const Caso casos[] = {
      {"hora", 3600, 2},         {"zero", 0, 12},
      {"negativa", -5, 12},      {"texto", "abc", 12},
      {"ausente", QJsonValue(QJsonValue::Undefined), 12},
      {"enorme", 1e12, 1},
  };
  // A fixed start, so the hour of ticks is the same for every case.
  const QDateTime inicio(QDate(2024, 3, 6), QTime(12, 0, 0));
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Empty token and refresh token with a null expiry: the first tick makes a password grant.
    Linha("", QVariant(QMetaType(QMetaType::QDateTime)), "");
    CriarDd();
    Server->Limpar();
    QJsonObject resposta{{"access_token", "acc-1"}, {"refresh_token", "rt-1"}};
    if (!c.expiresIn.isUndefined()) resposta["expires_in"] = c.expiresIn;
    Server->Responder("POST", "/admin-api/token", {200, Texto(resposta)});
    // An empty listing, so the listing call can be checked with the fresh token.
    Server->Responder("GET", "/admin-api/v1/orders", {200, Texto(QJsonObject{{"data", QJsonObject{{"orders", QJsonArray{}}}}})});
    // 240 ticks, 15 s apart, from 0 to 3585 s.
    for (int s = 0; s < 3600; s += 15) {
      TRelogioTeste::Definir(inicio.addSecs(s));
      Dd->TokenDD();
      // Right after the first grant, the row holds the token, its expiry lies within the next day,
      // and one listing goes out.
      if (s == 0) {
        EXPECT_EQ(TestEnv::Valor("select TOKEN from configplataforma where PLATAFORMA='DD'").toString(), "acc-1");
        const QDateTime expira =
            TestEnv::Valor("select DATAEXPIRAREFRESHTOKEN from configplataforma where PLATAFORMA='DD'").toDateTime();
        EXPECT_GT(expira, inicio);
        EXPECT_LE(expira, inicio.addDays(1));
        Dd->ListarPedidosDD();
        EXPECT_EQ(Server->Requests("GET", "/admin-api/v1/orders").size(), 1u);
      }
    }
    // With the ten-minute default, grants come at 0, 315, …, 3465 s, which is 12 in the hour. The
    // token capped at a day needs only the first.
    EXPECT_EQ(Server->Requests("POST", "/admin-api/token").size(), c.grants);
  }
}

}  // namespace
