// Two copies of the running program on one database take in the same new
// Delivery Direto and Aiqfome orders: Aiqfome holds its order reply until both
// copies asked, Delivery Direto lists the order to both, and both accept words
// answer slowly. Each order is stored once and whole under its exact id (a
// Delivery Direto id with quotes, a blank and an accent), its hostile customer
// name kept from its start, and each accept word goes out once.
#include "ProgramaEmExecucao.h"
#include "RespostaDupla.h"
#include "core/app/PollingDispatch.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "application/Aplicacao.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace {

using TestEnv::Esperar;

// Serialises an object compactly, so each canned reply body is one line of JSON text.
std::string Json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// Holds quotes, a line break, a path, an emoji (two UTF-16 units, at positions 42 and 43) and 150
// 'ç' characters. It fills the customer, address, note and item texts of both orders.
const QString NomeHostil = QString("Zé \"Aspas\" O'Brien\n../../etc/passwd 12345") +
                           QString::fromUtf8("\U0001F355") + QString(150, QChar(0x00E7));
// Holds double quotes, a blank, an accented letter and a single quote. It is used both as a JSON
// value and inside the URL path.
const QString IdDD = QString::fromUtf8("dd \"7\" é'");

class DuasCopiasDdAf : public TDatabaseTest {};

}  // namespace

TEST_F(DuasCopiasDdAf, TwoRunningCopiesStoreEachOrderOnceWholeAndSendEachAcceptWordOnce) {
  TFakeHttpServer dd, af;
  Work->Instalacao("DELIVERYDIRETO", "URLBASE", dd.Url());
  Work->Instalacao("DELIVERYDIRETO", "CLIENTID", "cid-dd");
  Work->Instalacao("DELIVERYDIRETO", "CLIENTSECRET", "segredo-dd");
  Work->Instalacao("AIQFOME", "URLBASE", af.Url() + "/alfredo/");
  Work->Instalacao("AIQFOME", "CLIENTSECRET", "segredo-af");
  Work->Setup("DELIVERYDIRETO", "HABILITARDD", "S");
  Work->Setup("AIQFOME", "HABILITARAF", "S");
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  Work->Setup("CONFIG", "FUSO", "-03:00");
  // The Delivery Direto store row starts with no token and no refresh expiry, so each copy must
  // get a token before it can list orders.
  TestEnv::Sql("update configplataforma set IDLOJA='loja-dd', LOGIN='loja@dd', SENHA='senha-dd', TOKEN=NULL, "
               "DATAEXPIRAREFRESHTOKEN=NULL where PLATAFORMA='DD'");
  TestEnv::Sql("UPDATE configplataformas SET LOGINAF='loja@af.com', SENHAAF='s3nha' WHERE COD=1");
  TestEnv::Sql("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values ('100', 'Pizza', 'P', 'N', 'N')");
  TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'DINHEIRO', 'DINHEIRO')");
  // One cash mapping per platform points to payment type 1. Without it, neither order could store
  // its payment row, and the count at 562 would fail.
  TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) values "
               "('DINHEIRO', 'Dinheiro', 'OFFLINE', 'DD', 'N', 1), ('DINHEIRO', 'Dinheiro', 'OFFLINE', 'AF', 'N', 1)");
  // The trailing 300 makes the accept answers slow. Both copies can then be inside their accept
  // step at the same time.
  const TCannedReply lento{204, "", "application/json", 300};

  // Delivery Direto: the order comes whole in the listing.
  dd.Responder("POST", "/admin-api/token",
               {200, R"({"access_token":"tok-dd","expires_in":3600,"refresh_token":"rt-dd"})"});
  // The total adds up: subtotal 4500 + fee 500 − discount 0 = 5000.
  const QJsonObject pedidoDD{
      {"id", IdDD},
      {"created", "2024-03-06T15:42:10"},
      {"type", "DELIVERY"},
      {"customer", QJsonObject{{"firstName", NomeHostil}, {"lastName", "Lima"}, {"telephone", "(11) 98765-4321"}}},
      {"address", QJsonObject{{"street", NomeHostil}, {"number", "10"}, {"neighborhood", "Centro"},
                              {"city", "Campinas"}, {"state", "SP"}}},
      {"notes", NomeHostil},
      {"total", QJsonObject{{"subtotal", QJsonObject{{"value", 4500}}}, {"deliveryFee", QJsonObject{{"value", 500}}},
                            {"discount", QJsonObject{{"value", 0}}}, {"total", QJsonObject{{"value", 5000}}}}},
      {"items", QJsonArray{QJsonObject{{"id", 1}, {"name", NomeHostil}, {"customCode", "100"}, {"amount", 1},
                                       {"price", QJsonObject{{"value", 4500}}}, {"comments", NomeHostil}}}},
      {"paymentMethod", QJsonObject{{"name", "dinheiro"}, {"cardBrand", ""}}},
      {"isOnlinePayment", false}};
  // Every listing returns the full order, so both copies see it on each poll.
  dd.Responder("GET", "/admin-api/v1/orders",
               {200, Json(QJsonObject{{"data", QJsonObject{{"orders", QJsonArray{pedidoDD}}}}})});
  // The action path embeds IdDD exactly as built here. The PUT count at 567 only counts requests
  // sent to this exact path.
  const std::string acaoDD = ("/admin-api/v1/orders/" + IdDD + "/status").toStdString();
  dd.Responder("PUT", acaoDD, lento);

  // Aiqfome: listed, then downloaded.
  af.Responder("POST", "/alfredo/auth/token", {200, R"({"data":{"access_token":"tok-af-123456789"}})"});
  // The listing only gives the id; each copy must then fetch order 1001 from the handler below.
  af.Responder("GET", "/alfredo/orders", {200, R"({"data":[{"order_id":1001}]})"});
  af.Handler("GET", "/alfredo/orders/1001",
             TRespostaDupla(Json(QJsonObject{
                 {"data",
                  QJsonObject{{"id", 1001}, {"is_read", false}, {"is_cancelled", false},
                              {"created_at", "2024-03-05T14:07:09"}, {"is_pickup", false},
                              {"order_observations", NomeHostil},
                              {"user", QJsonObject{{"name", NomeHostil}, {"surname", "Lima"},
                                                   {"address", QJsonObject{{"street_name", NomeHostil},
                                                                           {"neighborhood_name", NomeHostil}}}}},
                              {"payment_method", QJsonObject{{"delivery_tax", 5}, {"subtotal", 30}, {"total", 35},
                                                             {"name", "Dinheiro"}, {"pre_paid", false}}},
                              {"items", QJsonArray{QJsonObject{{"sku", "100"}, {"name", NomeHostil},
                                                               {"unit_value", 30}, {"quantity", 1},
                                                               {"observations", NomeHostil}}}}}}})));
  // The mark-as-read answer is slow too, like the Delivery Direto accept.
  af.Responder("POST", "/alfredo/orders/mark-as-read", {200, "{}", "application/json", 300});

  TAplicacao antigo, atualizado;
  ASSERT_TRUE(
      IniciarAplicacoes(antigo, atualizado, {.Tokens = 200, .Etapas = 200, .PedidoIncompletoAF = 50}));

  struct Pedido {
    QString Plataforma, Id;
  };
  // Orders are matched by platform as well as id, since only the pair identifies a row.
  const Pedido pedidos[] = {{"DD", IdDD}, {"AF", "1001"}};
  // GROUP_CONCAT joins the STATUS of every matching row. A duplicate would read "A,A", so the wait
  // below also fails when an order is stored twice.
  auto status = [](const Pedido& p) {
    return TestEnv::Valor("SELECT GROUP_CONCAT(STATUS) FROM ifoodmovimento WHERE CODPEDIDO=:c AND PLATAFORMA=:p",
                          {{":c", p.Id}, {":p", p.Plataforma}})
        .toString();
  };
  ASSERT_TRUE(Esperar([&] { return status(pedidos[0]) == "A" && status(pedidos[1]) == "A"; }, 60000))
      << status(pedidos[0]).toStdString() << " " << status(pedidos[1]).toStdString() << "\n"
      << TestEnv::Valor("SELECT GROUP_CONCAT(CONCAT(PLATAFORMA, ':', INFO) SEPARATOR ' || ') FROM ifoodlogs")
             .toString()
             .left(3000)
             .toStdString();

  // More polls of both copies meet the stored orders.
  const size_t polls = af.Requests("GET", "/alfredo/orders").size();
  // Waits for four more Aiqfome listings, counted across both copies, so the checks run after
  // later polls have met the stored orders.
  ASSERT_TRUE(Esperar([&] { return af.Requests("GET", "/alfredo/orders").size() >= polls + 4; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));

  for (const Pedido& p : pedidos) {
    SCOPED_TRACE(p.Plataforma.toStdString());
    const QVariantMap c{{":c", p.Id}, {":p", p.Plataforma}};
    // ASSERT rather than EXPECT, because the COD read next only identifies the order when exactly
    // one row exists.
    ASSERT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO=:c AND PLATAFORMA=:p", c), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO=:c AND PLATAFORMA=:p", c), 1);
    const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento WHERE CODPEDIDO=:c AND PLATAFORMA=:p", c).toInt();
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:m", {{":m", cod}}), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:m", {{":m", cod}}), 1);
    const QString cliente = TestEnv::Valor("SELECT CLIENTE FROM ifoodmovimento WHERE COD=:m", {{":m", cod}}).toString();
    // The stored name must be a prefix of NomeHostil that keeps at least the quotes, the line
    // break and "../". It may be cut at the end but not changed.
    EXPECT_TRUE(NomeHostil.startsWith(cliente) && cliente.startsWith("Zé \"Aspas\" O'Brien\n../"))
        << cliente.toStdString();
  }
  const auto acoes = dd.Requests("PUT", acaoDD);
  ASSERT_EQ(acoes.size(), 1u);
  // Only the single APPROVED body is accepted here, not a retry or a second word.
  EXPECT_EQ(acoes[0].Body, R"({"status":"APPROVED"})");
  EXPECT_EQ(af.Requests("POST", "/alfredo/orders/mark-as-read").size(), 1u);
  // Exactly two fetches of order 1001, one from each copy.
  EXPECT_EQ(af.Requests("GET", "/alfredo/orders/1001").size(), 2u) << "each copy fetched it once";
  antigo.Fechar();
  atualizado.Fechar();
}
