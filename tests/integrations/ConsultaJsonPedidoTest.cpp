// The re-fetch of an order's JSON (the order list's double click) from iFood
// and from Delivery Direto's legacy order service, against an in-process fake.
#include "core/infra/Clock.h"
#include "support/RelogioTeste.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/ifood/Ifood.h"
#include "support/FakeHttp.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

// Tests ConsultarJsonPedidoIF and ConsultarJsonPedidoDD against a TFakeHttp whose replies are
// registered by method and path, and whose Requests list records each call. The fixture builds
// both configurations pointing at the fake's URL. The DD password holds '&', '=' and a space to
// test parameter encoding and how logs are scrubbed. Each call returns an Erro flag and (memo
// channel, text) pairs: one memo for IF, and for DD one for the order and one for its items.
// TDatabaseTest supplies the ifoodlogs table that the error cases count.
class OrderJsonFetch : public TDatabaseTest {
protected:
  TFakeHttp Fake;
  TConsultaJsonIF ConfigIF() {
    TConsultaJsonIF c;
    c.UrlBaseIF = Fake.Url();
    c.TokenIF = "tok-123";
    c.TimeoutMs = 5000;
    return c;
  }
  TConsultaJsonDD Config() {
    TConsultaJsonDD c;
    c.UrlPedidosDD = Fake.Url();
    c.EmailDD = "loja@x.com";
    // This password must reach the server as one senha value and must never appear in logs or
    // memos, whether raw or percent-encoded.
    c.SenhaDD = "s&cr=t pass";
    c.IdLojaDD = "77";
    c.TimeoutMs = 5000;
    return c;
  }
};

TEST_F(OrderJsonFetch, IfoodOrderGoesToItsMemo) {
  Fake.Responder("GET", "/order/v1.0/orders/abc-1/", {200, R"({"id":"abc-1"})"});
  // The reply is registered on the path built from the order id, trailing slash included, and
  // exactly one request is expected.
  const auto r = ConsultarJsonPedidoIF("abc-1", ConfigIF(), Fake);
  ASSERT_EQ(Fake.Requests().size(), 1u);
  const auto req = Fake.Requests()[0];
  // The scheme word is sent in lower case as "bearer".
  EXPECT_EQ(req.Header("Authorization"), "bearer tok-123");
  EXPECT_EQ(req.Header("cache-control"), "no-cache");
  EXPECT_EQ(req.Header("Accept"), "application/json");
  EXPECT_FALSE(r.Erro);
  ASSERT_EQ(r.Memos.size(), 1u);
  EXPECT_EQ(r.Memos[0].first, MemoJSonPedidoIF);
  EXPECT_EQ(r.Memos[0].second, R"({"id":"abc-1"})");
}

TEST_F(OrderJsonFetch, IfoodErrorIsShownAndNotOverwritten) {
  // The clock is fixed so the memo's timestamp prefix, day/month/year then time, can be matched
  // exactly.
  TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 6), QTime(10, 0, 0)));
  Fake.Responder("GET", "/order/v1.0/orders/x/", {404, R"({"message":"not found"})"});
  const auto r = ConsultarJsonPedidoIF("x", ConfigIF(), Fake);
  EXPECT_TRUE(r.Erro);
  ASSERT_EQ(r.Memos.size(), 1u);
  // An error memo holds the timestamp, then the status glued to the response body, then the
  // polling message; only this prefix is compared.
  EXPECT_TRUE(r.Memos[0].second.startsWith(
      "06/03/2024 10:00:00 - (ERRO - Polling -404{\"message\":\"not found\"}) - Ocorreu erro ao requisitar o Polling"))
      << r.Memos[0].second.toStdString();
}

TEST_F(OrderJsonFetch, DeliveryDiretoFetchesOrderAndItems) {
  Fake.Responder("GET", "/wspdv/api/selecionaPedidos", {200, R"({"wspdv-response":{"pedido":1}})"});
  Fake.Responder("GET", "/wspdv/api/selecionaItens", {200, R"({"wspdv-response":{"itens":[]}})"});
  // "55&x=1" must arrive whole as codPedido, so each query parameter is encoded on its own rather
  // than joined raw.
  const auto r = ConsultarJsonPedidoDD("55&x=1", Config(), Fake);
  ASSERT_EQ(Fake.Requests().size(), 2u);
  const auto req = Fake.Requests()[0];
  EXPECT_EQ(req.Param("login"), "loja@x.com");
  EXPECT_EQ(req.Param("senha"), "s&cr=t pass");
  EXPECT_EQ(req.Param("idFrn"), "77");
  EXPECT_EQ(req.Param("status"), "00");
  EXPECT_EQ(req.Param("codPedido"), "55&x=1");
  EXPECT_EQ(req.Param("data"), "2019-05-2116:00:00");
  EXPECT_EQ(req.Param("contentType"), "json");
  // The items request goes out second, after the order request.
  EXPECT_EQ(Fake.Requests()[1].Path, "/wspdv/api/selecionaItens");
  EXPECT_FALSE(r.Erro);
  ASSERT_EQ(r.Memos.size(), 2u);
  EXPECT_EQ(r.Memos[0], (std::pair<TCanalMemo, QString>{MemoJsonPedidoDD, R"({"wspdv-response":{"pedido":1}})"}));
  EXPECT_EQ(r.Memos[1].first, MemoJsonItensDD);
  // A successful fetch writes no log line at all.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs"), 0);
}

TEST_F(OrderJsonFetch, DeliveryDiretoErrorsAreLoggedWithoutTheCredentials) {
  Fake.Responder("GET", "/wspdv/api/selecionaPedidos", {500, "falhou s&cr=t pass"});
  Fake.Responder("GET", "/wspdv/api/selecionaItens", {200, "[]"});
  const auto r = ConsultarJsonPedidoDD("55", Config(), Fake);
  EXPECT_TRUE(r.Erro);
  // The 500 is logged once under DD with its status even though the body repeats the password, and
  // neither the log nor the memo may contain it.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='DD' AND STATUSCODE='500' AND INFO LIKE 'Obter o pedido | erro: %'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE '%cr=t%' OR INFO LIKE '%cr%3Dt%'"), 0);
  EXPECT_FALSE(r.Memos[0].second.contains("s&cr=t pass"));
  EXPECT_TRUE(r.Memos[0].second.contains("Obter o pedido | erro: "));
  // The items memo still gets the body of the second reply, which succeeded.
  EXPECT_EQ(r.Memos[1].second, "[]");

  // A server that is not there: the transport error text repeats the address.
  TConsultaJsonDD semServidor = Config();
  semServidor.UrlPedidosDD = "http://127.0.0.1:1";
  const auto r2 = ConsultarJsonPedidoDD("55", semServidor, Fake);
  EXPECT_TRUE(r2.Erro);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE '%cr=t%' OR INFO LIKE '%cr%3Dt%' OR INFO LIKE '%26cr%'"), 0);
  // Both the order request and the items request fail without a status and are logged with
  // STATUSCODE 0, yet no log holds the password, not even encoded.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "STATUSCODE='0'"), 2);
}
