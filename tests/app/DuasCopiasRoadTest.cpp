// Two copies of the running program on one database (the "UPDATE" copy beside
// the old one, two PCs on one server) take in the same new orders of Meu
// Pedido, AMO Delivery, Anota AI and Delivery Much at the same moment: each
// marketplace holds its order reply until both copies asked, and its accept
// word answers slowly. Each order is stored once and whole, with its hostile
// customer texts cut to the column and not to a failure, and each accept word
// goes out once.
#include "ProgramaEmExecucao.h"
#include "RespostaDupla.h"
#include "core/infra/Crypto.h"
#include "core/app/PollingDispatch.h"
#include "integrations/AnotaAiFixture.h"
#include "application/Aplicacao.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace {

using TestEnv::Esperar;

// Serialises an object compactly for use as a reply body.
std::string Json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// Quotes, a line break, a path, non-ASCII letters, an emoji across the 44th
// character and more characters than any name column holds.
const QString NomeHostil =
    QString("Zé \"Aspas\" O'Brien\n../../etc/passwd 1234567") + QString::fromUtf8("\U0001F355") + QString(150, QChar(0x00E7));

// Builds a three-part token whose middle part is the unpadded base64url encoding of the claims.
// The outer parts are only placeholders.
std::string TokenDM() {
  const QByteArray claims = R"({"sub":"u","https://dm.exemplo/user_claims":{"companies":["comp-1"]}})";
  return ("h." + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
          ".s")
      .toStdString();
}

class DuasCopiasRoad : public TDatabaseTest {};

}  // namespace

// All four marketplaces run at once in both copies. Each order's detail reply is held until both
// copies asked, which forces the two copies to race on storing the order.
TEST_F(DuasCopiasRoad, TwoRunningCopiesStoreEachNewOrderOnceWholeAndSendEachAcceptWordOnce) {
  TFakeHttpServer mp, ad, aa, dm;
  Work->Instalacao("MEUPEDIDO", "URLBASE", mp.Url());
  Work->Instalacao("AMODELIVERY", "URLBASE", ad.Url() + "/api/");
  Work->Instalacao("ANOTAAI", "URLBASE", aa.Url());
  Work->Instalacao("DELIVERYMUCH", "URLBASE", dm.Url() + "/api");
  Work->Instalacao("DELIVERYMUCH", "URLTOKEN", dm.Url() + "/auth");
  Work->Instalacao("DELIVERYMUCH", "CLIENTSECRET", "segredo");
  // Sets the installation key value alongside the platform settings. The encrypted Meu Pedido
  // password below is written after it.
  Work->Instalacao("CHAVES", "CRIPTOGRAFAR", "K3y-Da-Lojaa");
  // Enables the four platforms and automatic acceptance, each with "S".
  for (const auto& [secao, chave] : std::vector<std::pair<const char*, const char*>>{
           {"MEUPEDIDO", "HABILITARMP"}, {"AMODELIVERY", "HABILITARAD"}, {"ANOTAAI", "HABILITARAA"},
           {"DELIVERYMUCH", "HABILITARDM"}, {"GERAL", "ACEITARPEDIDOAUTO"}})
    Work->Setup(secao, chave, "S");
  Work->Setup("CONFIG", "FUSO", "-03:00");
  // The Meu Pedido password is stored as Criptografar returns it, not in plain text. The other
  // platforms get login, store id or token fields in the same row.
  TestEnv::Sql("UPDATE configplataformas SET EMAILMP='loja@exemplo.com', SENHAMP=:s, IDLOJAAD='loja-9', "
               "TOKENAD='tok-ad', TOKENAA='tok-aa', LOGINDM='loja@dm', SENHADM='senha' WHERE COD=1",
               {{":s", Criptografar("C", "senha")}});
  // Product code 10 serves Meu Pedido and AMO Delivery, and 123 serves Delivery Much. Both are
  // named Pizza, which the item check at 753 allows for.
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('10', 'Pizza', 'P', 'N'), "
               "('123', 'Pizza', 'P', 'N')");
  TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'DINHEIRO', 'DINHEIRO')");
  // For each platform, maps the codes DIN, CRE and MONEY to payment type 1. The one platform code
  // is bound under three names, one per row.
  for (const char* p : {"MP", "AD", "AA", "DM"})
    TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) VALUES "
                 "('DIN', 'Dinheiro', 'OFFLINE', :p, 'N', 1), ('CRE', 'Credito', 'OFFLINE', :p2, 'N', 1), "
                 "('MONEY', 'Dinheiro', 'OFFLINE', :p3, 'N', 1)",
                 {{":p", p}, {":p2", p}, {":p3", p}});
  // A 200 answer with a trailing 300, the slow approve for Meu Pedido.
  const TCannedReply lento{200, "{}", "application/json", 300};

  // Meu Pedido
  mp.Responder("POST", "/session/auth", {200, R"({"token":"tok-mp-0123456789"})"});
  // Every pooling answer lists mp-1 as RECEIVED, so each later poll meets the already stored order
  // again.
  mp.Responder("GET", "/orders/pooling", {200, R"([{"id":"mp-1","status":"RECEIVED"}])"});
  mp.Handler("GET", "/orders/mp-1",
             TRespostaDupla(Json(QJsonObject{
                 {"id", "mp-1"}, {"shortReference", "12"}, {"createdDate", "2024-03-05T14:07:09"},
                 {"deliveryType", "E"}, {"customer", QJsonObject{{"id", "c1"}, {"name", NomeHostil}, {"phone", "11"}}},
                 {"address", QJsonObject{{"street", NomeHostil}, {"city", "Campinas"}, {"state", "SP"}}},
                 {"subtotal", 30}, {"deliveryFee", 5}, {"discount", 0}, {"total", 35},
                 {"payment", QJsonObject{{"paymentForm", "Dinheiro"}, {"external_code", "DIN"}, {"cashValue", 35}}},
                 {"items", QJsonArray{QJsonObject{{"name", NomeHostil}, {"externalCode", "10"}, {"price", 30},
                                                  {"quantity", 1}, {"comment", NomeHostil}}}}})));
  mp.Responder("POST", "/orders/status/mp-1/approve", lento);

  // AMO Delivery
  ad.Responder("GET", "/api/establishments/loja-9/orders",
               {200, Json(QJsonObject{{"docs", QJsonArray{QJsonObject{{"_id", "ad-1"}, {"status", "new"}}}}})});
  ad.Handler("GET", "/api/establishments/loja-9/orders/ad-1",
             TRespostaDupla(Json(QJsonObject{
                 {"_id", "ad-1"}, {"order", 77}, {"status", "new"}, {"created_at", "2024-03-05T14:07:09.000Z"},
                 {"delivery_type", "delivery"}, {"user", QJsonObject{{"_id", "u1"}, {"name", NomeHostil}}},
                 {"delivery_address", QJsonObject{{"street", NomeHostil}, {"city", "Campinas"}, {"state", "SP"}}},
                 {"total_delivery_tax", 5}, {"total_products", 20}, {"total_discount", 0}, {"total_order", 25},
                 {"payment_method", QJsonObject{{"name", "Dinheiro"}, {"ref", "DIN"}}},
                 {"products", QJsonArray{QJsonObject{{"name", NomeHostil}, {"price", 20}, {"qnt", 1}, {"ref", "10"},
                                                     {"obs", NomeHostil}}}}})));
  // The AMO Delivery status update answers 204 with the same 300.
  ad.Responder("PUT", "/api/establishments/loja-9/orders/ad-1/status", {204, "", "application/json", 300});

  // Anota AI
  aa.Responder("GET", "/partnerauth/ping/list", {200, ListaAA({{"aa-1", 0}})});
  // Starts from the shared fixture order. It replaces the customer name and the observation with
  // the hostile text, and the payment with code DIN so it matches the mapping above.
  QJsonObject pedidoAA = PedidoAA("aa-1");
  // toObject returns a copy, so the edited customer must be assigned back to take effect.
  QJsonObject clienteAA = pedidoAA["customer"].toObject();
  clienteAA["name"] = NomeHostil;
  pedidoAA["customer"] = clienteAA;
  pedidoAA["observation"] = NomeHostil;
  pedidoAA["payments"] = QJsonArray{QJsonObject{{"name", "Dinheiro"}, {"prepaid", false}, {"cardSelected", ""}, {"code", "DIN"}}};
  aa.Handler("GET", "/partnerauth/ping/get/aa-1", TRespostaDupla(RespostaAA(pedidoAA)));
  // Anota AI accepts with a success body, again with the 300.
  aa.Responder("POST", "/partnerauth/order/accept/aa-1", {200, R"({"success":true})", "application/json", 300});

  // Delivery Much: its orders come whole in the list.
  dm.Responder("POST", "/auth/oauth/token",
               {200, R"({"access_token":")" + TokenDM() + R"(","token_type":"Bearer","expires_in":3600})"});
  // Empty strings mark the fields that receive the hostile text below. Each nested object or array
  // is copied out, edited and written back, because toObject and toArray return copies.
  QJsonObject pedidoDM = QJsonDocument::fromJson(R"({
    "id": "dm-1", "code": "R2D2", "status": "OPENED", "stage": "WAITING_COMPANY",
    "created_at": "2024-03-06T15:04:05.000Z", "consumer": {"id": "cli-1", "name": "", "phone": "11987654321"},
    "delivery_form": {"method": "DELIVERY", "address": {"street": "Rua A", "number": "10", "city": "Campinas",
                      "state_acronym": "SP", "district": "Centro", "postal_code": "13010000"}},
    "payment": {"delivery": 5, "subtotal": 40, "total": 45, "payment_form": {"method": "MONEY"}},
    "products": [{"name": "", "id_erp": "123", "total_price": 40, "quantity": 1, "comment": ""}]})")
                           .object();
  QJsonObject consumidor = pedidoDM["consumer"].toObject();
  consumidor["name"] = NomeHostil;
  pedidoDM["consumer"] = consumidor;
  QJsonArray produtos = pedidoDM["products"].toArray();
  QJsonObject produto = produtos[0].toObject();
  produto["name"] = NomeHostil;
  produto["comment"] = NomeHostil;
  produtos[0] = produto;
  pedidoDM["products"] = produtos;
  // Delivery Much sends whole orders in its list, so the list reply itself is the one held for
  // both copies.
  dm.Handler("GET", "/api/orders", TRespostaDupla(Json(QJsonObject{{"total", 1}, {"docs", QJsonArray{pedidoDM}}})));
  dm.Responder("PATCH", "/api/orders/dm-1/receive", {204, ""});
  // Receive answers at once; only accept is slow, and the count at 759 checks accept alone.
  dm.Responder("PATCH", "/api/orders/dm-1/accept", {204, "", "application/json", 300});

  TAplicacao antigo, atualizado;
  ASSERT_TRUE(IniciarAplicacoes(antigo, atualizado, {.Tokens = 200}));

  // Orders are matched by CODPEDIDO only, since the four ids differ across platforms.
  const char* pedidos[] = {"mp-1", "ad-1", "aa-1", "dm-1"};
  auto status = [](const char* cod) {
    return TestEnv::Valor("SELECT GROUP_CONCAT(STATUS) FROM ifoodmovimento WHERE CODPEDIDO=:c", {{":c", QString(cod)}})
        .toString();
  };
  // Passes only when each id has exactly one row, with STATUS "A". A duplicate row joins as "A,A"
  // and fails the check.
  ASSERT_TRUE(Esperar(
      [&] {
        for (const char* p : pedidos)
          if (status(p) != "A") return false;
        return true;
      },
      60000))
      << status("mp-1").toStdString() << " " << status("ad-1").toStdString() << " " << status("aa-1").toStdString()
      << " " << status("dm-1").toStdString() << "\n"
      << TestEnv::Valor("SELECT GROUP_CONCAT(CONCAT(PLATAFORMA, ':', INFO) SEPARATOR ' || ') FROM ifoodlogs "
                        "WHERE PLATAFORMA<>'DM'")
             .toString()
             .left(3000)
             .toStdString()
      << "\n" << [&] {
           // On failure, appends every Anota AI request as method and path, so a missing fetch or
           // accept shows up.
           std::string r;
           for (const auto& q : aa.Requests()) r += q.Method + " " + q.Path + "; ";
           return r;
         }();

  // Several more polls of both copies meet the stored orders.
  const size_t polls = mp.Requests("GET", "/orders/pooling").size();
  // Waits for four more Meu Pedido polls across both copies. This shows the copies kept running
  // after the orders were stored.
  ASSERT_TRUE(Esperar([&] { return mp.Requests("GET", "/orders/pooling").size() >= polls + 4; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));

  for (const char* p : pedidos) {
    SCOPED_TRACE(p);
    const QVariantMap c{{":c", QString(p)}};
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO=:c", c), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO=:c", c), 1);
    // Reads COD after the row count check. If the count is wrong, COD comes from some matching row
    // and the child counts may mislead.
    const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento WHERE CODPEDIDO=:c", c).toInt();
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:m", {{":m", cod}}), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:m", {{":m", cod}}), 1);
    // The hostile name is kept from its start, cut to its column and never
    // inside the emoji.
    const QString cliente = TestEnv::Valor("SELECT CLIENTE FROM ifoodmovimento WHERE COD=:m", {{":m", cod}}).toString();
    // The stored name is a start of NomeHostil: cut to the column, never rewritten, and keeping at
    // least quotes, line break and "../".
    EXPECT_TRUE(NomeHostil.startsWith(cliente) && cliente.startsWith("Zé \"Aspas\" O'Brien\n../"))
        << cliente.toStdString();
    const QString item = TestEnv::Valor("SELECT NOME FROM ifooddetmovimento WHERE CODMOV=:m", {{":m", cod}}).toString();
    // toUcs4 counts code points, so the emoji counts as one. The item name is either a prefix of
    // the hostile text of at most 100 code points, or the registered product name "Pizza".
    EXPECT_TRUE(item.toUcs4().size() <= 100 && (NomeHostil.startsWith(item) || item == "Pizza"))
        << item.toStdString();
  }
  EXPECT_EQ(mp.Requests("POST", "/orders/status/mp-1/approve").size(), 1u);
  EXPECT_EQ(ad.Requests("PUT", "/api/establishments/loja-9/orders/ad-1/status").size(), 1u);
  EXPECT_EQ(aa.Requests("POST", "/partnerauth/order/accept/aa-1").size(), 1u);
  EXPECT_EQ(dm.Requests("PATCH", "/api/orders/dm-1/accept").size(), 1u);
  // Exactly two detail fetches, one per copy, show that both copies reached the held reply.
  EXPECT_EQ(mp.Requests("GET", "/orders/mp-1").size(), 2u) << "each copy fetched it once";
  antigo.Fechar();
  atualizado.Fechar();
}

// Both copies run the order stage pipeline over the same Vorsel Delivery
// order while its confirmation answers slowly: one confirmation goes out and
// the order ends accepted once.
TEST_F(DuasCopiasRoad, TwoRunningCopiesConfirmAnOpenDeliveryOrderOnce) {
  TFakeHttpServer server;
  Work->Instalacao("VORSELDELIVERY", "URLBASE", server.Url() + "/");
  Work->Instalacao("VORSELDELIVERY", "CLIENTID", "cid-vs");
  Work->Instalacao("VORSELDELIVERY", "CLIENTSECRET", "segredo-vs");
  Work->Setup("VORSELDELIVERY", "HABILITARVS", "S");
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  Work->Setup("CONFIG", "FUSO", "-03:00");
  TestEnv::Sql("update configplataformas set IDLOJAVS='loja-vs' where COD=1");
  TestEnv::Sql("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values ('100', 'Pizza', 'P', 'N', 'N')");
  TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'CARTAO', 'CARTAO')");
  TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "values ('CRE', 'Crédito', 'OFFLINE', 'VS', 'N', 1)");
  server.Responder("POST", "/authentication/v1/oauth/token",
                   {200, R"({"access_token":"tok-vs","token_type":"bearer","expires_in":7200})"});
  // Each poll returns the same CREATED event, so every pass of both pipelines meets ord-1 again.
  server.Responder("GET", "/merchant/v3/events:polling",
                   {200, R"([{"eventId":"ev-1","eventType":"CREATED","orderId":"ord-1","createdAt":"2024-03-06T13:05:09Z"}])"});
  // The customer's name is the hostile one (as a JSON string, quotes included).
  std::string nome = QJsonDocument(QJsonArray{NomeHostil}).toJson(QJsonDocument::Compact).toStdString();
  // Strips the enclosing [ and ], leaving the quoted, escaped string to splice in as the customer
  // name. For example, ["x"] becomes "x".
  nome = nome.substr(1, nome.size() - 2);
  server.Handler(
      "GET", "/merchant/v3/orders/ord-1",
      TRespostaDupla(std::string(R"({"id":"ord-1","displayId":"1001","createdAt":"2024-03-06T13:05:09Z","type":"DELIVERY",)"
                     R"("orderTiming":"INSTANT","delivery":{"estimatedDeliveryDateTime":"2024-03-06T13:45:00Z",)"
                     R"("deliveryAddress":{"street":"Rua A","number":"10","district":"Centro","city":"Campinas","state":"SP"}},)"
                     R"("customer":{"id":"c-1","name":)" + nome + R"(,"phone":{"number":"5519987654321"}},)"
                     R"("total":{"itemsPrice":{"value":40},"otherFees":{"value":0},"discount":{"value":0},"orderAmount":{"value":40}},)"
                     R"("payments":{"prepaid":40,"methods":[{"value":40,"methodInfo":"cre|Credito"}]},)"
                     R"("items":[{"id":"i1","name":"Pizza","externalCode":"100","quantity":1,"unitPrice":{"value":40}}]})")));
  // Acknowledgment is answered 202 with no body.
  server.Responder("POST", "/merchant/v3/events/acknowledgment", {202, ""});
  server.Responder("POST", "/merchant/v3/orders/ord-1/confirm", {202, "", "application/json", 1500});

  TAplicacao antigo, atualizado;
  ASSERT_TRUE(IniciarAplicacoes(antigo, atualizado, {.Tokens = 200, .Etapas = 200}));

  ASSERT_TRUE(Esperar(
      [&] { return TestEnv::Valor("select STATUS from ifoodmovimento where CODPEDIDO='ord-1'").toString() == "A"; },
      60000))
      << "the order is not accepted";
  // More passes of both pipelines meet the accepted order.
  const size_t polls = server.Requests("GET", "/merchant/v3/events:polling").size();
  // Waits for four more event polls so that both pipelines pass over the accepted order again.
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/merchant/v3/events:polling").size() >= polls + 4; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));

  // One confirm across both copies, despite the 1.5 s during which the other copy could also have
  // sent one.
  EXPECT_EQ(server.Requests("POST", "/merchant/v3/orders/ord-1/confirm").size(), 1u);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  // Stage 5 with STATUS "A" is the finished state the other road tests also expect.
  EXPECT_EQ(TestEnv::Valor("select ETAPA from ifoodmovimento").toInt(), 5);
  const QString cliente = TestEnv::Valor("select CLIENTE from ifoodmovimento").toString();
  // At least 40 UTF-16 units of the escaped name survive, decoded back to NomeHostil's own text.
  EXPECT_TRUE(NomeHostil.startsWith(cliente) && cliente.size() >= 40) << cliente.toStdString();
  antigo.Fechar();
  atualizado.Fechar();
}
