// Vorsel Delivery through the running program against a fake marketplace:
// one token, polls with the token and the store id, one placeholder per new
// order however often its event comes.
#include "core/PollingDispatch.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "ui/Inicial.h"

#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using TestEnv::Esperar;

class OpenDeliveryRoad : public TDatabaseTest {
protected:
  void Ligar(TFakeHttpServer& server) {
    Work->Instalacao("VORSELDELIVERY", "URLBASE", server.Url() + "/");
    Work->Instalacao("VORSELDELIVERY", "CLIENTID", "cid-vs");
    Work->Instalacao("VORSELDELIVERY", "CLIENTSECRET", "segredo-vs");
    Work->Setup("VORSELDELIVERY", "HABILITARVS", "S");
    Work->Setup("CONFIG", "FUSO", "-03:00");
    TestEnv::Sql("update configplataformas set IDLOJAVS='loja-vs' where COD=1");
    server.Responder("POST", "/authentication/v1/oauth/token",
                     {200, R"({"access_token":"tok-vs","token_type":"bearer","expires_in":7200})"});
  }
};

}  // namespace

TEST_F(OpenDeliveryRoad, RunningProgramHoldsOneTokenAndLeavesOnePlaceholderPerNewOrder) {
  TFakeHttpServer server;
  Ligar(server);
  server.Responder("GET", "/merchant/v3/events:polling",
                   {200, R"([{"eventId":"ev-1","eventType":"CREATED","orderId":"ord-1","createdAt":"2024-03-06T13:05:09Z"},)"
                         R"({"eventId":"ev-2","eventType":"CREATED","orderId":"ord-2","createdAt":"2024-03-06T13:05:10Z"}])"});
  // No order is served: the placeholders stay placeholders here.
  server.Responder("GET", "/merchant/v3/orders/ord-1", {404, "{}"});
  server.Responder("GET", "/merchant/v3/orders/ord-2", {404, "{}"});

  TfrmInicial frm;
  frm.TimerConnectLive.setInterval(100);
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();
  EXPECT_EQ(frm.TimerChecarPedidos.interval(), 30000);  // polls every 30 s
  frm.show();
  frm.TimerChecarPedidos.setInterval(300);
  frm.TimerTokens.setInterval(200);
  ASSERT_TRUE(Esperar([&] { return done.count() > 0; }));

  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/merchant/v3/events:polling").size() >= 4; }));
  ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("ifoodmovimento") == 2; }));
  TPollingDispatch::AguardarChamadas(10000);

  EXPECT_EQ(server.Requests("POST", "/authentication/v1/oauth/token").size(), 1u);
  for (const auto& r : server.Requests("GET", "/merchant/v3/events:polling")) {
    EXPECT_EQ(r.Header("Authorization"), "Bearer tok-vs");
    EXPECT_EQ(r.Header("x-polling-merchants"), "loja-vs");
    EXPECT_EQ(r.Param("eventType[]"), "CREATED");
  }
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1' and PLATAFORMA='VS' and STATUS='X' and ETAPA=1 "
                                              "and IDEVENTOPLATAFORMA='ev-1'"),
            1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-2' and PLATAFORMA='VS' and STATUS='X' and ETAPA=1 "
                                              "and IDEVENTOPLATAFORMA='ev-2'"),
            1);
  EXPECT_TRUE(frm.TimerProcessarEtapas.isActive()) << "the first good token starts the stage pipeline";
  EXPECT_TRUE(frm.imgConectadoVS->isVisible());
  frm.FormClose();
}
