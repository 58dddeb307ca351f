// The road of Meu Pedido and AMO Delivery orders through the running program:
// the token timer logs in to Meu Pedido once, the polling timer lists the new
// orders on fake servers, each is stored whole and shown, automatic acceptance
// sends "approve" and "confirmed" and the orders become 'A'; an order whose
// approval Meu Pedido refuses stays 'P' with a log row; later polls offering
// the same orders create nothing.
#include "ProgramaEmExecucao.h"
#include "application/Aplicacao.h"
#include "core/infra/Crypto.h"
#include "core/app/PollingDispatch.h"
#include "support/Controles.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "ui/Inicial.h"
#include "ui/LogsActionPanels.h"
#include "ui/OrderListPanel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

using TestEnv::Esperar;

// Serializes compactly; any value that is not an array goes through toObject, so only arrays and
// objects give meaningful text.
std::string Json(const QJsonValue& v) {
  return (v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
      .toJson(QJsonDocument::Compact)
      .toStdString();
}

// A whole Meu Pedido order: one pizza (externalCode "10") with one crust group holding one option
// (externalCode "20"), which the test expects as two detail rows; the customer's name carries the
// id.
QJsonObject PedidoMP(const QString& id) {
  return QJsonObject{
      {"id", id}, {"shortReference", "12"}, {"createdDate", "2024-03-05T14:07:09"}, {"deliveryType", "E"},
      {"customer", QJsonObject{{"id", "c1"}, {"name", "Cliente " + id}, {"phone", "11 98765 4321"}}},
      {"address", QJsonObject{{"street", "Rua A"}, {"house_number", "1"}, {"city", "Campinas"}, {"state", "SP"}}},
      {"subtotal", 30}, {"deliveryFee", 5}, {"discount", 0}, {"cashValue", 35}, {"total", 35},
      {"payment", QJsonObject{{"paymentForm", "Dinheiro"}, {"external_code", "DIN"}, {"cashValue", 35}}},
      {"items", QJsonArray{QJsonObject{
                    {"name", "Pizza"}, {"externalCode", "10"}, {"price", 30}, {"quantity", 1}, {"comment", ""},
                    {"prodMode", "N"},
                    {"SubItems", QJsonArray{QJsonObject{
                                     {"name", "Borda"},
                                     {"items", QJsonArray{QJsonObject{{"name", "Catupiry"}, {"externalCode", "20"},
                                                                      {"price", 0}, {"quantity", 1}}}}}}}}}}};
}

// A whole AMO Delivery order with a single product, expected as one detail row.
QJsonObject PedidoAD(const QString& id) {
  return QJsonObject{
      {"_id", id}, {"order", 77}, {"status", "new"}, {"created_at", "2024-03-05T14:07:09.000Z"},
      {"delivery_type", "delivery"}, {"user", QJsonObject{{"_id", "u1"}, {"name", "Cliente AD"}, {"phone", "11"}}},
      {"delivery_address", QJsonObject{{"street", "Rua B"}, {"number", "2"}, {"city", "Campinas"}, {"state", "SP"}}},
      {"total_delivery_tax", 5}, {"total_products", 20}, {"total_discount", 0}, {"total_order", 25},
      {"payment_method", QJsonObject{{"name", "Dinheiro"}, {"ref", "din"}}},
      {"products", QJsonArray{QJsonObject{{"name", "Açaí"}, {"price", 20}, {"qnt", 1}, {"ref", "10"}}}}};
}

class MeuPedidoAmoRoad : public TDatabaseTest {};

}  // namespace

TEST_F(MeuPedidoAmoRoad, RunningProgramLogsInOnceStoresAcceptsAndNeverTakesAnOrderTwice) {
  // One fake server per marketplace, so each one's requests are counted on its own.
  TFakeHttpServer mp, ad;
  Work->Instalacao("MEUPEDIDO", "URLBASE", mp.Url());
  // The AMO base URL ends in "/api/", so every AMO path below starts with "/api/".
  Work->Instalacao("AMODELIVERY", "URLBASE", ad.Url() + "/api/");
  Work->Instalacao("CHAVES", "CRIPTOGRAFAR", "K3y-Da-Lojaa");
  Work->Setup("MEUPEDIDO", "HABILITARMP", "S");
  Work->Setup("AMODELIVERY", "HABILITARAD", "S");
  // Automatic acceptance makes the program send approve and confirmed without the operator.
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  TestEnv::Sql("UPDATE configplataformas SET EMAILMP='loja@exemplo.com', SENHAMP=:s, IDLOJAAD='loja-9', "
               "TOKENAD='tok-ad' WHERE COD=1",
               {{":s", Criptografar("C", "s3nha\"forte")}});
  // The product codes match the orders' externalCode values "10" and "20".
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('10', 'Pizza', 'P', 'N'), ('20', 'Borda', 'C', 'N')");
  TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'DINHEIRO', 'DINHEIRO')");
  TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "VALUES ('DIN', 'Dinheiro', 'OFFLINE', 'MP', 'N', 1), ('DIN', 'Dinheiro', 'OFFLINE', 'AD', 'N', 1)");

  mp.Responder("POST", "/session/auth", {200, R"({"token":"tok-mp-0123456789","user":{"id":3}})"});
  mp.Responder("GET", "/orders/pooling",
               {200, Json(QJsonArray{QJsonObject{{"id", "mp-1"}, {"status", "RECEIVED"}},
                                     QJsonObject{{"id", "mp-2"}, {"status", "RECEIVED"}},
                                     QJsonObject{{"id", "mp-3"}, {"status", "CANCELLED"}}})});
  mp.Responder("GET", "/orders/mp-1", {200, Json(PedidoMP("mp-1"))});
  mp.Responder("GET", "/orders/mp-2", {200, Json(PedidoMP("mp-2"))});
  mp.Responder("POST", "/orders/status/mp-1/approve", {200, "{}"});
  // The refused approval for mp-2 must leave it 'P' and write a log row with status code 409.
  mp.Responder("POST", "/orders/status/mp-2/approve", {409, R"({"message":"pedido já cancelado"})"});
  ad.Responder("GET", "/api/establishments/loja-9/orders",
               {200, Json(QJsonObject{{"docs", QJsonArray{QJsonObject{{"_id", "ad-1"}, {"status", "new"}}}}})});
  ad.Responder("GET", "/api/establishments/loja-9/orders/ad-1", {200, Json(PedidoAD("ad-1"))});
  // AMO answers the status change with 204 and an empty body.
  ad.Responder("PUT", "/api/establishments/loja-9/orders/ad-1/status", {204, ""});

  TfrmInicial frm;
  // Tokens = 200 sets the token timer for this run.
  ASSERT_TRUE(IniciarJanela(frm, {.Tokens = 200}));

  auto status = [](const char* cod) {
    return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE CODPEDIDO=:c", {{":c", QString(cod)}}).toString();
  };
  // Both accepted orders must reach 'A'; on a timeout the current statuses are printed.
  ASSERT_TRUE(Esperar([&] { return status("mp-1") == "A" && status("ad-1") == "A"; }))
      << "mp-1 " << status("mp-1").toStdString() << ", ad-1 " << status("ad-1").toStdString();
  // Waits for mp-2's approve attempt first, then for its log row, before checking that it is still
  // pending.
  ASSERT_TRUE(Esperar([&] { return !mp.Requests("POST", "/orders/status/mp-2/approve").empty(); }));
  ASSERT_TRUE(Esperar([&] {
    return TestEnv::Contar("ifoodlogs", "CODPEDIDO='mp-2' AND INFO LIKE 'Aceitar Pedido%' AND STATUSCODE='409'") == 1;
  }));
  EXPECT_EQ(status("mp-2"), "P") << "a refused approval leaves the order pending";

  const auto login = mp.Requests("POST", "/session/auth");
  ASSERT_EQ(login.size(), 1u);
  // Exactly one login, carrying the decrypted password.
  EXPECT_EQ(login[0].Body, R"({"email":"loja@exemplo.com","password":"s3nha\"forte"})");
  for (const auto& r : mp.Requests("GET", "/orders/pooling")) EXPECT_EQ(r.Header("Authorization"), "Bearer tok-mp-0123456789");
  const auto confirmado = ad.Requests("PUT", "/api/establishments/loja-9/orders/ad-1/status");
  ASSERT_EQ(confirmado.size(), 1u);
  // The body is compared byte for byte, including the space after the colon.
  EXPECT_EQ(confirmado[0].Body, R"({"status": "confirmed"})");
  EXPECT_EQ(confirmado[0].Header("Authorization"), "Bearer tok-ad");

  // Whole orders, on the list.
  // Meu Pedido's pizza with its crust, AMO's one product.
  for (const auto& [cod, itens] : {std::pair{"mp-1", 2}, {"mp-2", 2}, {"ad-1", 1}}) {
    const int c = TestEnv::Valor("SELECT COD FROM ifoodmovimento WHERE CODPEDIDO=:c", {{":c", QString(cod)}}).toInt();
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", c}}), itens) << cod;
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c", {{":c", c}}), 1) << cod;
    EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO=:c", {{":c", QString(cod)}}), 1) << cod;
    // The order must also reach the list panel's model, found by its row code.
    EXPECT_TRUE(Esperar([&] { return Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->Linha(c) >= 0; })) << cod << " shows";
  }

  // The connection pictures follow the token and the last list reply.
  for (const char* nome : {"imgConectadoMP", "imgConectadoAD"})
    EXPECT_TRUE(Esperar([&] { return frm.findChild<QLabel*>(nome)->isVisible(); })) << nome;
  // With both marketplaces connected, neither "disconnected" picture may show.
  EXPECT_FALSE(frm.findChild<QLabel*>("imgDesconectadoMP")->isVisible());
  EXPECT_FALSE(frm.findChild<QLabel*>("imgDesconectadoAD")->isVisible());

  // The logs window fetches one Meu Pedido order's JSON on demand.
  Controle<TPaineisAcoesLogs>(frm, "PaineisAcoesLogs")->Controle<QLineEdit>("edCodPedidoMP")->setText("mp-1");
  Controle<TPaineisAcoesLogs>(frm, "PaineisAcoesLogs")->Controle<QPushButton>("Button10")->click();
  ASSERT_TRUE(Esperar([&] { return mp.Requests("GET", "/orders/mp-1").size() == 2; }));
  // Waits until the logs panel is no longer busy, so its fetch has finished before later counts.
  ASSERT_TRUE(Esperar([&] { return !Controle<TPaineisAcoesLogs>(frm, "PaineisAcoesLogs")->Ocupado(); }));

  // Later polls offer the same orders: nothing new is written, fetched or sent.
  const size_t pollsMp = mp.Requests("GET", "/orders/pooling").size();
  // Baselines taken after the first round; the wait below needs at least two further polls on each
  // server.
  const size_t pollsAd = ad.Requests("GET", "/api/establishments/loja-9/orders").size();
  ASSERT_TRUE(Esperar([&] {
    return mp.Requests("GET", "/orders/pooling").size() >= pollsMp + 2 &&
           ad.Requests("GET", "/api/establishments/loja-9/orders").size() >= pollsAd + 2;
  }));
  // Waits up to 60 seconds for dispatched calls to finish, so the counts below see every request
  // those polls caused.
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  // Three orders in all: mp-1, mp-2 and ad-1, with no duplicates from the repeated polls.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 3);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 5);
  EXPECT_EQ(mp.Requests("GET", "/orders/mp-1").size(), 2u);  // the poll's and the logs window's
  EXPECT_EQ(mp.Requests("GET", "/orders/mp-2").size(), 1u);
  EXPECT_TRUE(mp.Requests("GET", "/orders/mp-3").empty());
  EXPECT_EQ(ad.Requests("GET", "/api/establishments/loja-9/orders/ad-1").size(), 1u);
  EXPECT_EQ(mp.Requests("POST", "/orders/status/mp-1/approve").size(), 1u);
  // The token timer kept the first session: one login in the whole run.
  EXPECT_EQ(mp.Requests("POST", "/session/auth").size(), 1u);
  frm.FormClose();
}

// The database fails while the accept word is out: the program's connections
// are killed when the marketplace receives it. The marketplace has the order
// accepted: the running program writes its 'A' once the database answers
// again, and the word goes out once. One marketplace per run, so the kill
// meets no other marketplace's work.
class MeuPedidoAmoFalhaBanco : public TDatabaseTest, public ::testing::WithParamInterface<const char*> {};

// Each instance enables only one marketplace, chosen by the parameter "MP" or "AD".
TEST_P(MeuPedidoAmoFalhaBanco, AnAcceptTheMarketplaceTookIsWrittenAfterTheDatabaseFailedAtThatMoment) {
  const bool mpCaso = QString(GetParam()) == "MP";
  TFakeHttpServer srv;
  Work->Instalacao("CHAVES", "CRIPTOGRAFAR", "K3y-Da-Lojaa");
  if (mpCaso) {
    Work->Instalacao("MEUPEDIDO", "URLBASE", srv.Url());
    Work->Setup("MEUPEDIDO", "HABILITARMP", "S");
  } else {
    Work->Instalacao("AMODELIVERY", "URLBASE", srv.Url() + "/api/");
    Work->Setup("AMODELIVERY", "HABILITARAD", "S");
  }
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  TestEnv::Sql("UPDATE configplataformas SET EMAILMP='loja@exemplo.com', SENHAMP=:s, IDLOJAAD='loja-9', "
               "TOKENAD='tok-ad' WHERE COD=1",
               {{":s", Criptografar("C", "s3nha")}});
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('10', 'Pizza', 'P', 'N'), ('20', 'Borda', 'C', 'N')");
  TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'DINHEIRO', 'DINHEIRO')");
  TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "VALUES ('DIN', 'Dinheiro', 'OFFLINE', 'MP', 'N', 1), ('DIN', 'Dinheiro', 'OFFLINE', 'AD', 'N', 1)");
  // Every other connection to this suite's database goes: the accepting
  // worker's among them, while it waits for the reply.
  auto derrubarConexoes = [] {
    auto conn = TestEnv::Conexao();
    // Lists every connection on this database except the one issuing the kill.
    QSqlQuery q = conn->Exec("SELECT ID FROM information_schema.PROCESSLIST WHERE DB=DATABASE() AND ID<>CONNECTION_ID()");
    QStringList ids;
    while (q.next()) ids << q.value(0).toString();
    // Kills each listed connection; a kill that throws, for a connection already gone, is ignored.
    for (const QString& id : ids) {
      try {
        conn->Exec("KILL " + id);
      } catch (const std::exception&) {
        // gone already
      }
    }
  };
  // Paths and method for the chosen marketplace: Meu Pedido approves by POST, AMO sets the status
  // by PUT.
  const std::string lista = mpCaso ? "/orders/pooling" : "/api/establishments/loja-9/orders";
  const std::string metodo = mpCaso ? "POST" : "PUT";
  const std::string aceite = mpCaso ? "/orders/status/mp-1/approve" : "/api/establishments/loja-9/orders/ad-1/status";
  const QString pedido = mpCaso ? "mp-1" : "ad-1";
  if (mpCaso) {
    srv.Responder("POST", "/session/auth", {200, R"({"token":"tok-mp-0123456789","user":{"id":3}})"});
    srv.Responder("GET", lista, {200, Json(QJsonArray{QJsonObject{{"id", "mp-1"}, {"status", "RECEIVED"}}})});
    srv.Responder("GET", "/orders/mp-1", {200, Json(PedidoMP("mp-1"))});
  } else {
    srv.Responder("GET", lista,
                  {200, Json(QJsonObject{{"docs", QJsonArray{QJsonObject{{"_id", "ad-1"}, {"status", "new"}}}}})});
    srv.Responder("GET", "/api/establishments/loja-9/orders/ad-1", {200, Json(PedidoAD("ad-1"))});
  }
  // The accept handler kills the program's database connections before answering 200, so the
  // marketplace holds the order as accepted while the program's write of 'A' meets a dead
  // connection.
  srv.Handler(metodo, aceite, [&](const TRecordedRequest&) {
    derrubarConexoes();
    return TCannedReply{200, "{}"};
  });

  // Runs the application without the main window.
  TAplicacao app;
  ASSERT_TRUE(IniciarAplicacao(app, {.Tokens = 200}));
  auto status = [&] {
    return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE CODPEDIDO=:c", {{":c", pedido}}).toString();
  };
  // The 'A' must appear once the database answers again.
  ASSERT_TRUE(Esperar([&] { return status() == "A"; })) << status().toStdString();
  // The queue of accepts still to be written must empty once the write has gone through.
  ASSERT_TRUE(Esperar([&] { return app.Estado().AceitesAGravar.Vazio(); }));

  // Later polls offer the same order: no second accept word.
  const size_t polls = srv.Requests("GET", lista).size();
  // Two more polls offer the same order again; they must not cause a second accept.
  ASSERT_TRUE(Esperar([&] { return srv.Requests("GET", lista).size() >= polls + 2; }));
  // The application is closed before the counts, so no call is still in flight.
  app.Fechar();
  // The accept went out exactly once, and the order was stored once.
  EXPECT_EQ(srv.Requests(metodo, aceite).size(), 1u);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
}

// Names the instances "MP" and "AD" after their parameter.
INSTANTIATE_TEST_SUITE_P(Marketplaces, MeuPedidoAmoFalhaBanco, ::testing::Values("MP", "AD"),
                         [](const auto& info) { return std::string(info.param); });
