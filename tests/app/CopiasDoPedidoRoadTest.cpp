// The order's JSON file and its ifoodpedidosjson row are archive copies: with
// the JSON folder unwritable (a plain file where the folder should be), the
// disk full or the JSON row refused by the server, the running program still
// stores, acknowledges and accepts a new order of every marketplace that
// keeps them, logs what it could not keep once, tells the operator once that
// a file was not written and leaves no file that looks written. The order
// table refusing each marketplace's first order (a table that cannot grow)
// or its item table refusing the first items (the order recorded before its
// download stays to be completed) costs no order either: it comes back on
// the next poll.
#include "ProgramaEmExecucao.h"
#include "RespostaDupla.h"
#include "application/Aplicacao.h"
#include "core/app/PollingDispatch.h"
#include "core/infra/Crypto.h"
#include "integrations/AnotaAiFixture.h"
#include "integrations/IfoodFixture.h"
#include "support/ArquivosRecusados.h"
#include "support/RecordingFakes.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>

namespace {

using TestEnv::Esperar;

// Serializes the object compactly as the body of a canned reply. Delivery Much's token reply is
// built by concatenating strings, so it returns std::string instead of a JSON document.
std::string Json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// Builds a three-part dotted token. Only the middle part has content: the claims JSON,
// base64url-encoded with no trailing "=", which lists company comp-1. The outer parts are the
// single letters h and s.
std::string TokenDM() {
  const QByteArray claims = R"({"sub":"u","https://dm.exemplo/user_claims":{"companies":["comp-1"]}})";
  return ("h." + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
          ".s")
      .toStdString();
}

// One expected order. Each row is looked up in ifoodmovimento by CODPEDIDO = Id and PLATAFORMA =
// Plataforma.
struct TPedidoRoad {
  const char* Plataforma;
  const char* Id;
};
// Eight marketplaces, one order each. The test waits for every entry's STATUS to be exactly "A",
// and the OrderTableFull case expects one alert per entry, eight in all. The AF id is the text
// form of the numeric order_id 1001 that its fake server lists.
const TPedidoRoad kPedidos[] = {{"IF", "ord-1"}, {"VS", "ord-vs"}, {"DM", "dm-1"}, {"AA", "aa-1"},
                                {"MP", "mp-1"},  {"AD", "ad-1"},   {"DD", "dd-1"}, {"AF", "1001"}};

// Which archive copy (or table) is broken in a case. TabelaCheia serves both the order table and
// the item table, chosen by CopiaCase::tabela.
enum class TCopiaQuebrada { PastaJson, DiscoCheio, LinhaJson, TabelaCheia };

// One instantiation of the suite. name becomes the test's suffix, and log is matched with LIKE
// against ifoodlogs.INFO for each marketplace.
struct CopiaCase {
  const char* name;
  TCopiaQuebrada quebra;
  const char* log;  // the log row every marketplace leaves (LIKE)
  const char* tabela = "";  // TabelaCheia: the table that refuses each marketplace's first row
};

class CopiasDoPedidoRoad : public TDatabaseTest, public ::testing::WithParamInterface<CopiaCase> {
protected:
  // Drops the triggers and table that a case may have created, so the next case does not meet a
  // trigger still refusing its inserts. IF EXISTS lets this run after cases that created none of
  // them.
  void TearDown() override {
    if (!SemBanco()) {
      TestEnv::Sql("DROP TRIGGER IF EXISTS recusa_json");
      TestEnv::Sql("DROP TRIGGER IF EXISTS tabela_cheia");
      // Dropped after the tabela_cheia trigger, whose body reads this table.
      TestEnv::Sql("DROP TABLE IF EXISTS recusas_cheia");
    }
    TDatabaseTest::TearDown();
  }
};

}  // namespace

// Sets up eight fake marketplaces and their stored credentials, breaks one copy, then runs the
// application until every order is accepted. It then checks the alerts, rows, logs and replies.
TEST_P(CopiasDoPedidoRoad, EveryMarketplaceStoresAcknowledgesAndAcceptsItsOrder) {
  const CopiaCase c = GetParam();
  // Declared before app, so these servers are destroyed after the application and outlive every
  // request it makes.
  TFakeHttpServer ifood, vs, dm, aa, mp, ad, dd, af;
  Work->Instalacao("IFOOD", "URLBASE", ifood.Url());
  Work->Instalacao("IFOOD", "CLIENTID", "cid");
  Work->Instalacao("IFOOD", "CLIENTSECRET", "segredo");
  // Each base URL carries the prefix its routes below repeat, for example "/api" here and
  // "/api/orders" on dm, or "/alfredo/" and "/alfredo/orders" on af.
  Work->Instalacao("VORSELDELIVERY", "URLBASE", vs.Url() + "/");
  Work->Instalacao("VORSELDELIVERY", "CLIENTID", "cid-vs");
  Work->Instalacao("VORSELDELIVERY", "CLIENTSECRET", "segredo-vs");
  Work->Instalacao("DELIVERYMUCH", "URLBASE", dm.Url() + "/api");
  Work->Instalacao("DELIVERYMUCH", "URLTOKEN", dm.Url() + "/auth");
  Work->Instalacao("DELIVERYMUCH", "CLIENTSECRET", "segredo");
  Work->Instalacao("ANOTAAI", "URLBASE", aa.Url());
  Work->Instalacao("MEUPEDIDO", "URLBASE", mp.Url());
  Work->Instalacao("AMODELIVERY", "URLBASE", ad.Url() + "/api/");
  Work->Instalacao("DELIVERYDIRETO", "URLBASE", dd.Url());
  Work->Instalacao("DELIVERYDIRETO", "CLIENTID", "cid-dd");
  Work->Instalacao("DELIVERYDIRETO", "CLIENTSECRET", "segredo-dd");
  Work->Instalacao("AIQFOME", "URLBASE", af.Url() + "/alfredo/");
  Work->Instalacao("AIQFOME", "CLIENTSECRET", "segredo-af");
  Work->Instalacao("CHAVES", "CRIPTOGRAFAR", "K3y-Da-Lojaa");
  // Turns on each of the eight marketplaces and automatic acceptance, all with "S".
  for (const auto& [secao, chave] : std::vector<std::pair<const char*, const char*>>{
           {"IFOOD", "HABILITARIF"}, {"VORSELDELIVERY", "HABILITARVS"}, {"DELIVERYMUCH", "HABILITARDM"},
           {"ANOTAAI", "HABILITARAA"}, {"MEUPEDIDO", "HABILITARMP"}, {"AMODELIVERY", "HABILITARAD"},
           {"DELIVERYDIRETO", "HABILITARDD"}, {"AIQFOME", "HABILITARAF"}, {"GERAL", "ACEITARPEDIDOAUTO"}})
    Work->Setup(secao, chave, "S");
  Work->Setup("CONFIG", "FUSO", "-03:00");
  // Credentials for the single configplataformas row COD = 1. The iFood token expires three days
  // after NOW(), and SENHAMP is stored through Criptografar while the other passwords are stored
  // as typed.
  TestEnv::Sql("UPDATE configplataformas SET IDLOJAIF='loja-1', TOKENIF='tok-guardado', REFRESHTOKENIF='ref', "
               "DATAEXPIRATOKENIF=DATE_ADD(NOW(), INTERVAL 3 DAY), IDLOJAVS='loja-vs', EMAILMP='loja@exemplo.com', "
               "SENHAMP=:s, IDLOJAAD='loja-9', TOKENAD='tok-ad', TOKENAA='tok-aa', LOGINDM='loja@dm', "
               "SENHADM='senha', LOGINAF='loja@af.com', SENHAAF='s3nha' WHERE COD=1",
               {{":s", Criptografar("C", "senha")}});
  // Delivery Direto starts with no stored token or refresh expiry; its fake server answers POST
  // /admin-api/token with tok-dd.
  TestEnv::Sql("update configplataforma set IDLOJA='loja-dd', LOGIN='loja@dd', SENHA='senha-dd', TOKEN=NULL, "
               "DATAEXPIRAREFRESHTOKEN=NULL where PLATAFORMA='DD'");
  // The product codes the orders below refer to: "10" for Meu Pedido and AMO, "123" for Delivery
  // Much, and "100" for Vorsel, Delivery Direto and Aiqfome.
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) VALUES ('10', 'Pizza', 'P', 'N', 'N'), "
               "('123', 'Pizza', 'P', 'N', 'N'), ('100', 'Pizza', 'P', 'N', 'N')");
  // The one payment type that every integracaotipospag row maps to through CODTIPOPAG = 1.
  TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'DINHEIRO', 'DINHEIRO')");
  // Gives each of the seven marketplaces the four codes DIN, CRE, MONEY and DINHEIRO. The same
  // value is bound four times under distinct names :p1 to :p4, one per VALUES row.
  for (const char* p : {"MP", "AD", "AA", "DM", "VS", "DD", "AF"})
    TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) VALUES "
                 "('DIN', 'Dinheiro', 'OFFLINE', :p1, 'N', 1), ('CRE', 'Credito', 'OFFLINE', :p2, 'N', 1), "
                 "('MONEY', 'Dinheiro', 'OFFLINE', :p3, 'N', 1), ('DINHEIRO', 'Dinheiro', 'OFFLINE', :p4, 'N', 1)",
                 {{":p1", QString(p)}, {":p2", QString(p)}, {":p3", QString(p)}, {":p4", QString(p)}});
  TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "VALUES ('CREONLVISA', 'Crédito', 'ONLINE', 'IF', 'N', 1)");

  // iFood
  ifood.Responder("GET", "/merchant/v1.0/merchants/loja-1/status", {200, R"([{"state":"OK"}])"});
  // Each event is offered by the first poll alone: the acknowledgments that
  // follow are the program's own, whatever the polls' timing. Where the first
  // intake fails it is offered until acknowledged, as the marketplace does.
  const bool ateConfirmado = c.quebra == TCopiaQuebrada::TabelaCheia;
  // Counts polls in a shared atomic, so copies of the handler share one count and two polls at
  // once cannot both see 1. Trace for OrderTableFull: poll 1 offers ev-1 and the intake fails
  // without an acknowledgment; poll 2 makes the count 2, but no acknowledgment is recorded, so it
  // offers ev-1 again. After the first acknowledgment, every poll gets "[]".
  ifood.Handler("GET", "/order/v1.0/events:polling", [&ifood, ateConfirmado, polls = std::make_shared<std::atomic_int>(0)](const TRecordedRequest&) {
    const bool oferecer =
        ++*polls == 1 || (ateConfirmado && ifood.Requests("POST", "/order/v1.0/events/acknowledgment").empty());
    return TCannedReply{200, oferecer ? R"([{"id":"ev-1","code":"PLC","fullCode":"PLACED","orderId":"ord-1",)"
                                             R"("createdAt":"2024-03-06T13:05:09.000Z","merchantId":"loja-1"}])"
                                           : "[]"};
  });
  // The order, the acknowledgment and the confirmation. The end of the test expects two
  // acknowledgments and one confirm.
  ifood.Responder("GET", "/order/v1.0/orders/ord-1", {200, Texto(PedidoBase("ord-1"))});
  ifood.Responder("POST", "/order/v1.0/events/acknowledgment", {202, ""});
  ifood.Responder("POST", "/order/v1.0/orders/ord-1/confirm", {202, ""});

  // Vorsel Delivery (Open Delivery)
  vs.Responder("POST", "/authentication/v1/oauth/token",
               {200, R"({"access_token":"tok-vs","token_type":"bearer","expires_in":7200})"});
  // Same offering rule as iFood, keyed on Vorsel's own acknowledgment route.
  vs.Handler("GET", "/merchant/v3/events:polling", [&vs, ateConfirmado, polls = std::make_shared<std::atomic_int>(0)](const TRecordedRequest&) {
    const bool oferecer =
        ++*polls == 1 || (ateConfirmado && vs.Requests("POST", "/merchant/v3/events/acknowledgment").empty());
    return TCannedReply{
        200, oferecer
                 ? R"([{"eventId":"ev-vs","eventType":"CREATED","orderId":"ord-vs","createdAt":"2024-03-06T13:05:09Z"}])"
                 : "[]"};
  });
  // Full Vorsel order: one item with externalCode "100" and an orderAmount of 40 fully prepaid.
  vs.Responder("GET", "/merchant/v3/orders/ord-vs",
               {200, R"({"id":"ord-vs","displayId":"1001","createdAt":"2024-03-06T13:05:09Z","type":"DELIVERY",)"
                     R"("orderTiming":"INSTANT","delivery":{"estimatedDeliveryDateTime":"2024-03-06T13:45:00Z",)"
                     R"("deliveryAddress":{"street":"Rua A","number":"10","district":"Centro","city":"Campinas","state":"SP"}},)"
                     R"("customer":{"id":"c-1","name":"Ana","phone":{"number":"5519987654321"}},)"
                     R"("total":{"itemsPrice":{"value":40},"otherFees":{"value":0},"discount":{"value":0},"orderAmount":{"value":40}},)"
                     R"("payments":{"prepaid":40,"methods":[{"value":40,"methodInfo":"cre|Credito"}]},)"
                     R"("items":[{"id":"i1","name":"Pizza","externalCode":"100","quantity":1,"unitPrice":{"value":40}}]})"});
  vs.Responder("POST", "/merchant/v3/events/acknowledgment", {202, ""});
  vs.Responder("POST", "/merchant/v3/orders/ord-vs/confirm", {202, ""});

  // Delivery Much: its orders come whole in the list.
  dm.Responder("POST", "/auth/oauth/token",
               {200, R"({"access_token":")" + TokenDM() + R"(","token_type":"Bearer","expires_in":3600})"});
  // Delivery Much lists the whole order with its products, product id_erp "123" and payment method
  // MONEY. This list answers every poll.
  dm.Responder("GET", "/api/orders", {200, R"({"total":1,"docs":[{)"
                                           R"("id": "dm-1", "code": "R2D2", "status": "OPENED", "stage": "WAITING_COMPANY",)"
                                           R"("created_at": "2024-03-06T15:04:05.000Z", "consumer": {"id": "cli-1", "name": "Ana", "phone": "11987654321"},)"
                                           R"("delivery_form": {"method": "DELIVERY", "address": {"street": "Rua A", "number": "10", "city": "Campinas",)"
                                           R"("state_acronym": "SP", "district": "Centro", "postal_code": "13010000"}},)"
                                           R"("payment": {"delivery": 5, "subtotal": 40, "total": 45, "payment_form": {"method": "MONEY"}},)"
                                           R"("products": [{"name": "Pizza", "id_erp": "123", "total_price": 40, "quantity": 1, "comment": ""}]}]})"});
  // Both PATCH routes answer 204; the test checks that accept is called exactly once.
  dm.Responder("PATCH", "/api/orders/dm-1/receive", {204, ""});
  dm.Responder("PATCH", "/api/orders/dm-1/accept", {204, ""});

  // Anota AI
  aa.Responder("GET", "/partnerauth/ping/list", {200, ListaAA({{"aa-1", 0}})});
  // The fixture order's payments are replaced by one cash payment with code "DIN", which matches a
  // row inserted for AA above.
  QJsonObject pedidoAA = PedidoAA("aa-1");
  pedidoAA["payments"] =
      QJsonArray{QJsonObject{{"name", "Dinheiro"}, {"prepaid", false}, {"cardSelected", ""}, {"code", "DIN"}}};
  aa.Responder("GET", "/partnerauth/ping/get/aa-1", {200, RespostaAA(pedidoAA)});
  aa.Responder("POST", "/partnerauth/order/accept/aa-1", {200, R"({"success":true})"});

  // Meu Pedido
  mp.Responder("POST", "/session/auth", {200, R"({"token":"tok-mp-0123456789"})"});
  // Every poll lists mp-1 again. This is why the later polls meet an order already stored, and the
  // single ifoodmovimento row checked below shows it is not stored twice.
  mp.Responder("GET", "/orders/pooling", {200, R"([{"id":"mp-1","status":"RECEIVED"}])"});
  mp.Responder("GET", "/orders/mp-1",
               {200, Json(QJsonObject{
                         {"id", "mp-1"}, {"shortReference", "12"}, {"createdDate", "2024-03-05T14:07:09"},
                         {"deliveryType", "E"}, {"customer", QJsonObject{{"id", "c1"}, {"name", "Ana"}, {"phone", "11"}}},
                         {"address", QJsonObject{{"street", "Rua A"}, {"city", "Campinas"}, {"state", "SP"}}},
                         {"subtotal", 30}, {"deliveryFee", 5}, {"discount", 0}, {"total", 35},
                         {"payment", QJsonObject{{"paymentForm", "Dinheiro"}, {"external_code", "DIN"}, {"cashValue", 35}}},
                         {"items", QJsonArray{QJsonObject{{"name", "Pizza"}, {"externalCode", "10"}, {"price", 30},
                                                          {"quantity", 1}}}}})});
  mp.Responder("POST", "/orders/status/mp-1/approve", {200, "{}"});

  // AMO Delivery
  ad.Responder("GET", "/api/establishments/loja-9/orders",
               {200, Json(QJsonObject{{"docs", QJsonArray{QJsonObject{{"_id", "ad-1"}, {"status", "new"}}}}})});
  // AMO order: product ref "10", with 20 in products plus a delivery tax of 5 for a total of 25.
  ad.Responder("GET", "/api/establishments/loja-9/orders/ad-1",
               {200, Json(QJsonObject{
                         {"_id", "ad-1"}, {"order", 77}, {"status", "new"}, {"created_at", "2024-03-05T14:07:09.000Z"},
                         {"delivery_type", "delivery"}, {"user", QJsonObject{{"_id", "u1"}, {"name", "Ana"}}},
                         {"delivery_address", QJsonObject{{"street", "Rua A"}, {"city", "Campinas"}, {"state", "SP"}}},
                         {"total_delivery_tax", 5}, {"total_products", 20}, {"total_discount", 0}, {"total_order", 25},
                         {"payment_method", QJsonObject{{"name", "Dinheiro"}, {"ref", "DIN"}}},
                         {"products", QJsonArray{QJsonObject{{"name", "Pizza"}, {"price", 20}, {"qnt", 1}, {"ref", "10"}}}}})});
  ad.Responder("PUT", "/api/establishments/loja-9/orders/ad-1/status", {204, ""});

  // Delivery Direto: the order comes whole in the listing.
  dd.Responder("POST", "/admin-api/token",
               {200, R"({"access_token":"tok-dd","expires_in":3600,"refresh_token":"rt-dd"})"});
  // Delivery Direto listing with the full order: subtotal 4500 plus delivery fee 500 minus
  // discount 0 gives total 5000. It is listed on every poll.
  dd.Responder(
      "GET", "/admin-api/v1/orders",
      {200, Json(QJsonObject{
                {"data",
                 QJsonObject{
                     {"orders",
                      QJsonArray{QJsonObject{
                          {"id", "dd-1"},
                          {"created", "2024-03-06T15:42:10"},
                          {"type", "DELIVERY"},
                          {"customer", QJsonObject{{"firstName", "Ana"}, {"lastName", "Lima"}, {"telephone", "(11) 98765-4321"}}},
                          {"address", QJsonObject{{"street", "Rua A"}, {"number", "10"}, {"neighborhood", "Centro"},
                                                  {"city", "Campinas"}, {"state", "SP"}}},
                          {"total", QJsonObject{{"subtotal", QJsonObject{{"value", 4500}}},
                                                {"deliveryFee", QJsonObject{{"value", 500}}},
                                                {"discount", QJsonObject{{"value", 0}}},
                                                {"total", QJsonObject{{"value", 5000}}}}},
                          {"items", QJsonArray{QJsonObject{{"id", 1}, {"name", "Pizza"}, {"customCode", "100"}, {"amount", 1},
                                                           {"price", QJsonObject{{"value", 4500}}}}}},
                          {"paymentMethod", QJsonObject{{"name", "dinheiro"}, {"cardBrand", ""}}},
                          {"isOnlinePayment", false}}}}}}})});
  dd.Responder("PUT", "/admin-api/v1/orders/dd-1/status", {204, ""});

  // Aiqfome: listed, then downloaded.
  af.Responder("POST", "/alfredo/auth/token", {200, R"({"data":{"access_token":"tok-af-123456789"}})"});
  af.Responder("GET", "/alfredo/orders", {200, R"({"data":[{"order_id":1001}]})"});
  // Aiqfome detail: sku "100", subtotal 30 plus delivery tax 5 gives 35, unpaid, with is_read
  // false.
  af.Responder("GET", "/alfredo/orders/1001",
               {200, Json(QJsonObject{
                         {"data",
                          QJsonObject{{"id", 1001}, {"is_read", false}, {"is_cancelled", false},
                                      {"created_at", "2024-03-05T14:07:09"}, {"is_pickup", false},
                                      {"user", QJsonObject{{"name", "Ana"}, {"surname", "Lima"},
                                                           {"address", QJsonObject{{"street_name", "Rua A"},
                                                                                   {"neighborhood_name", "Centro"}}}}},
                                      {"payment_method", QJsonObject{{"delivery_tax", 5}, {"subtotal", 30}, {"total", 35},
                                                                     {"name", "Dinheiro"}, {"pre_paid", false}}},
                                      {"items", QJsonArray{QJsonObject{{"sku", "100"}, {"name", "Pizza"},
                                                                       {"unit_value", 30}, {"quantity", 1}}}}}}})});
  // The only reply the Aiqfome order gets; the test expects exactly one mark-as-read.
  af.Responder("POST", "/alfredo/orders/mark-as-read", {200, "{}"});

  if (c.quebra == TCopiaQuebrada::PastaJson) {
    // A plain file where the JSON folder should be.
    QFile f(Work->File("JsonLog"));
    // ASSERT stops the case if the file cannot be created, since the case would then not have a
    // file blocking the folder.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a folder");
  } else if (c.quebra == TCopiaQuebrada::LinhaJson) {
    // Every insert into ifoodpedidosjson fails with SQLSTATE 42000. No JSON row is kept (the count
    // checked below is 0), and the log text matches the JsonRowRefused pattern.
    TestEnv::Sql("CREATE TRIGGER recusa_json BEFORE INSERT ON ifoodpedidosjson FOR EACH ROW "
                 "SIGNAL SQLSTATE '42000' SET MESSAGE_TEXT='INSERT command denied on table ifoodpedidosjson'");
  } else if (c.quebra == TCopiaQuebrada::TabelaCheia) {
    // The first row of each marketplace is refused as by a table that
    // cannot grow; the refusals are counted in a table no rollback undoes.
    const QString tabela = c.tabela;
    // The primary key holds at most one refusal per marketplace. The trigger checks it before
    // refusing, so only each marketplace's first insert fails.
    TestEnv::Sql("CREATE TABLE recusas_cheia (PLATAFORMA VARCHAR(20) PRIMARY KEY) ENGINE=Aria");
    // The trigger reads NEW.PLATAFORMA from the target table. The doubled quotes become single
    // quotes, so for ifoodmovimento the message reads The table 'ifoodmovimento' is full, which
    // the pattern "%ifoodmovimento' is full%" matches.
    TestEnv::Sql("CREATE TRIGGER tabela_cheia BEFORE INSERT ON " + tabela + " FOR EACH ROW BEGIN "
                 "IF NOT EXISTS (SELECT 1 FROM recusas_cheia WHERE PLATAFORMA=NEW.PLATAFORMA) THEN "
                 "INSERT INTO recusas_cheia VALUES (NEW.PLATAFORMA); "
                 "SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO=1114, MESSAGE_TEXT='The table ''" + tabela + "'' is full'; "
                 "END IF; END");
  }

  // A full disk: each write says it took every byte, but the copy holds
  // only part of them (the start has nothing to write in Setup.ini).
  TArquivosRecusados disco({}, {});
  // The setting is written before FalharGravacao switches file writes to losing their bytes.
  if (c.quebra == TCopiaQuebrada::DiscoCheio) {
    Work->Setup("IFOOD", "ITREVALIN", "N");
    disco.FalharGravacao(TArquivosRecusados::TFalha::EscritaPerdida);
  }

  // Records the window calls the application makes; the alert checks below read them from
  // Chamadas().
  TRecordingMainWindow janela;
  TAplicacao app;
  app.DefinirJanela(&janela);
  // Starts the application with the given option values. The test body stops if it does not start.
  ASSERT_TRUE(IniciarAplicacao(app, {.Tokens = 200, .Etapas = 200, .PedidoIncompletoAF = 50}));

  // Returns every STATUS of the order joined by commas. A duplicate row gives "A,A" and a missing
  // row gives an empty string, so both keep the wait below from passing.
  auto status = [](const TPedidoRoad& p) {
    return TestEnv::Valor("SELECT GROUP_CONCAT(STATUS) FROM ifoodmovimento WHERE CODPEDIDO=:c AND PLATAFORMA=:p",
                          {{":c", QString(p.Id)}, {":p", QString(p.Plataforma)}})
        .toString();
  };
  // Waits up to 90 s for every order to reach "A". On timeout the message lists each marketplace's
  // statuses and the first 4000 characters of the logs.
  ASSERT_TRUE(Esperar(
      [&] {
        for (const TPedidoRoad& p : kPedidos)
          if (status(p) != "A") return false;
        return true;
      },
      90000))
      << [&] {
           std::string r;
           for (const TPedidoRoad& p : kPedidos) r += std::string(p.Plataforma) + "=" + status(p).toStdString() + " ";
           return r;
         }()
      << "\n"
      << TestEnv::Valor("SELECT GROUP_CONCAT(CONCAT(PLATAFORMA, ':', INFO) SEPARATOR ' || ') FROM ifoodlogs")
             .toString()
             .left(4000)
             .toStdString();
  // More polls meet the stored orders.
  const size_t polls = mp.Requests("GET", "/orders/pooling").size();
  // Waits for three more Meu Pedido polls than were counted when all orders were accepted, so
  // later listings run against the stored orders before the counts are read.
  ASSERT_TRUE(Esperar([&] { return mp.Requests("GET", "/orders/pooling").size() >= polls + 3; }));
  // Asserted true before closing, so the counts below are not read while a dispatched call is
  // still running.
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  // The window is detached after the close. janela is declared before app, so it outlives app
  // either way.
  app.Fechar();
  app.DefinirJanela(nullptr);

  // The operator is told once that a file was not written, the order named;
  // no file looks written.
  QStringList avisos = janela.Chamadas().filter("ShowAlertaTray(ALERTA,O arquivo JSON do pedido ");
  // Only the two cases where the file itself cannot be written expect the single file alert. The
  // refused JSON row and the full tables expect none.
  const bool arquivoRecusado = c.quebra == TCopiaQuebrada::PastaJson || c.quebra == TCopiaQuebrada::DiscoCheio;
  EXPECT_EQ(avisos.size(), arquivoRecusado ? 1 : 0) << avisos.join("\n").toStdString();
  if (!avisos.isEmpty()) {
    // The one alert must say both that the file was not written and that the order was received
    // normally.
    EXPECT_TRUE(avisos[0].contains("não foi gravado") && avisos[0].contains("O pedido foi recebido normalmente"))
        << avisos[0].toStdString();
  }
  // An order the database refused is told to the operator once, naming it:
  // each marketplace's first order here.
  const QStringList naoGravados = janela.Chamadas().filter("ShowAlertaTray(ALERTA,O pedido ");
  // OrderTableFull and ItemTableFull both expect eight alerts, one for each entry of kPedidos.
  EXPECT_EQ(naoGravados.size(), c.quebra == TCopiaQuebrada::TabelaCheia ? 8 : 0) << naoGravados.join("\n").toStdString();
  // The " (" after the id keeps one order's id from matching as a prefix of another's.
  if (c.quebra == TCopiaQuebrada::TabelaCheia)
    for (const TPedidoRoad& p : kPedidos)
      EXPECT_EQ(naoGravados.filter("O pedido " + QString(p.Id) + " (").size(), 1) << p.Plataforma;
  if (c.quebra == TCopiaQuebrada::DiscoCheio) {
    // On a full disk no file may remain anywhere under the JSON folder. next() runs only when the
    // expectation fails, which means a file exists, and it names that file.
    QDirIterator arquivos(Work->File("JsonLog"), QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(arquivos.hasNext()) << arquivos.next().toStdString();
  }

  // For each marketplace: one order row, one item row and one payment row. There is one JSON row
  // except when the JSON row is refused.
  for (const TPedidoRoad& p : kPedidos) {
    SCOPED_TRACE(p.Plataforma);
    const QVariantMap v{{":c", QString(p.Id)}, {":p", QString(p.Plataforma)}};
    ASSERT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO=:c AND PLATAFORMA=:p", v), 1);
    const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento WHERE CODPEDIDO=:c AND PLATAFORMA=:p", v).toInt();
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:m", {{":m", cod}}), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:m", {{":m", cod}}), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO=:c AND PLATAFORMA=:p", v),
              c.quebra == TCopiaQuebrada::LinhaJson ? 0 : 1);
    // The recorded refusal shows the first insert really failed, so the order stored here came
    // from a later poll.
    if (c.quebra == TCopiaQuebrada::TabelaCheia)
      EXPECT_EQ(TestEnv::Contar("recusas_cheia", "PLATAFORMA=:p", {{":p", QString(p.Plataforma)}}), 1)
          << "its first order row was refused";
    // What could not be kept is logged, once.
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA=:p AND INFO LIKE :l",
                              {{":p", QString(p.Plataforma)}, {":l", QString::fromUtf8(c.log)}}),
              1);
  }
  // Each event and order was answered.
  // iFood's event is acknowledged by the poll that stored its order and
  // once more after the confirmation, as iFood's accept does: twice, no more.
  const auto acksIfood = ifood.Requests("POST", "/order/v1.0/events/acknowledgment");
  // An unacknowledged first intake in the full-table cases still leaves only two acknowledgments,
  // because the offering stops once the first one arrives.
  ASSERT_EQ(acksIfood.size(), 2u);
  for (const auto& a : acksIfood) EXPECT_EQ(a.Body, R"([{"id":"ev-1"}])");
  // Every other marketplace's confirm, accept, approve, status or mark-as-read is called once, so
  // repeated listings of stored orders are not answered again.
  EXPECT_EQ(ifood.Requests("POST", "/order/v1.0/orders/ord-1/confirm").size(), 1u);
  EXPECT_EQ(vs.Requests("POST", "/merchant/v3/events/acknowledgment").size(), 1u);
  EXPECT_EQ(vs.Requests("POST", "/merchant/v3/orders/ord-vs/confirm").size(), 1u);
  EXPECT_EQ(dm.Requests("PATCH", "/api/orders/dm-1/accept").size(), 1u);
  EXPECT_EQ(aa.Requests("POST", "/partnerauth/order/accept/aa-1").size(), 1u);
  EXPECT_EQ(mp.Requests("POST", "/orders/status/mp-1/approve").size(), 1u);
  EXPECT_EQ(ad.Requests("PUT", "/api/establishments/loja-9/orders/ad-1/status").size(), 1u);
  EXPECT_EQ(dd.Requests("PUT", "/admin-api/v1/orders/dd-1/status").size(), 1u);
  EXPECT_EQ(af.Requests("POST", "/alfredo/orders/mark-as-read").size(), 1u);
}

// Five cases. The two table-full cases differ only in the refused table and in the log pattern
// naming it.
INSTANTIATE_TEST_SUITE_P(
    Casos, CopiasDoPedidoRoad,
    ::testing::Values(CopiaCase{"JsonFolderIsAFile", TCopiaQuebrada::PastaJson, "%JsonLog%"},
                      CopiaCase{"JsonFileOnAFullDisk", TCopiaQuebrada::DiscoCheio, "%JsonLog%bytes%"},
                      CopiaCase{"JsonRowRefused", TCopiaQuebrada::LinhaJson,
                                "JSON do pedido não gravado em ifoodpedidosjson: %"},
                      CopiaCase{"OrderTableFull", TCopiaQuebrada::TabelaCheia, "%ifoodmovimento' is full%", "ifoodmovimento"},
                      CopiaCase{"ItemTableFull", TCopiaQuebrada::TabelaCheia, "%ifooddetmovimento' is full%",
                                "ifooddetmovimento"}),
    [](const auto& info) { return std::string(info.param.name); });
