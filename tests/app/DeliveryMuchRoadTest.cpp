// The road of one Delivery Much order through the running program: the token
// timer logs in once and the token is kept over several polls, the polling
// timer finds a waiting order on a fake Delivery Much server, the order is
// stored whole, automatic acceptance sends "receive" then "accept" with the
// bearer token and marks it accepted, and later polls create nothing new.
#include "ProgramaEmExecucao.h"
#include "support/RelogioTeste.h"
#include "application/Aplicacao.h"
#include "core/infra/Clock.h"
#include "core/app/PollingDispatch.h"
#include "support/Controles.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "ui/Inicial.h"
#include "ui/OrderListPanel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using TestEnv::Esperar;

std::string Token() {
  const QByteArray claims = R"({"sub":"u","https://dm.exemplo/user_claims":{"companies":["comp-1"]}})";
  const QString jwt =
      "h." + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) + ".s";
  return jwt.toStdString();
}

class DeliveryMuchRoad : public TDatabaseTest {
protected:
  // A logged-in store on the fake server with automatic acceptance on and
  // the products and payment type of the listed order.
  void LojaLigada(TFakeHttpServer& server) {
    Work->Instalacao("DELIVERYMUCH", "URLBASE", server.Url() + "/api");
    Work->Instalacao("DELIVERYMUCH", "URLTOKEN", server.Url() + "/auth");
    Work->Instalacao("DELIVERYMUCH", "CLIENTSECRET", "segredo");
    Work->Setup("DELIVERYMUCH", "HABILITARDM", "S");
    Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
    TestEnv::Sql("UPDATE configplataformas SET LOGINDM='loja@dm', SENHADM='senha' WHERE COD=1");
    TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('123', 'Pizza', 'P', 'N'), "
                 "('456', 'Catupiry', 'C', 'N')");
    TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'DINHEIRO', 'DINHEIRO')");
    TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
                 "VALUES ('MONEY', 'Dinheiro', 'OFFLINE', 'DM', 'N', 1)");
    server.Responder("POST", "/auth/oauth/token",
                     {200, R"({"access_token":")" + Token() + R"(","token_type":"Bearer","expires_in":3600})"});
  }
};

std::string Lista() {
  const char* json = R"({"total": 1, "docs": [{
    "id": "dm-road-1", "code": "R2D2", "status": "OPENED", "stage": "WAITING_COMPANY",
    "created_at": "2024-03-06T15:04:05.000Z",
    "consumer": {"id": "cli-1", "name": "Maria", "phone": "11987654321"},
    "delivery_form": {"method": "DELIVERY", "address": {"street": "Rua A", "number": "10", "city": "Campinas",
                      "state_acronym": "SP", "district": "Centro", "postal_code": "13010000"}},
    "payment": {"delivery": 5, "subtotal": 40, "total": 45, "change": 55,
                "payment_form": {"method": "MONEY", "change": 100}},
    "products": [{"name": "Pizza", "id_erp": "123", "total_price": 40, "quantity": 1,
                  "size_options": {"size": {"price": 38}},
                  "groups": [{"name": "Borda", "subgroups": [{"name": "Recheio",
                              "items": [{"id_erp": "456", "name": "Catupiry", "price": 2}]}]}]}]}]})";
  return QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

TEST_F(DeliveryMuchRoad, RunningProgramLogsInOnceStoresAcceptsAndMarksANewOrderOnce) {
  TFakeHttpServer server;
  LojaLigada(server);
  const std::string token = Token();
  // Orders stored when each list request arrives: the first poll stores it.
  std::mutex lock;
  std::vector<int> linhasNaListagem;
  server.Handler("GET", "/api/orders", [&](const TRecordedRequest&) {
    const int n = TestEnv::Contar("ifoodmovimento");
    std::lock_guard l(lock);
    linhasNaListagem.push_back(n);
    return TCannedReply{200, Lista()};
  });
  server.Responder("PATCH", "/api/orders/dm-road-1/receive", {204, ""});
  server.Responder("PATCH", "/api/orders/dm-road-1/accept", {204, ""});

  TfrmInicial frm;
  ASSERT_TRUE(IniciarJanela(frm, {.Tokens = 300}));

  ASSERT_TRUE(Esperar([&] { return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento").toString() == "A"; }))
      << "the order was not accepted";
  const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento").toInt();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='dm-road-1' AND PLATAFORMA='DM' AND CODPEDIDOCURTO='R2D2' "
                                              "AND CLIENTE='Maria' AND VALOR=45 AND TROCO=55"),
            1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c AND CODPAI=0 AND NOME='Pizza' AND VALOR=38", {{":c", cod}}), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c AND CODPAI<>0 AND NOME='Catupiry' AND VALOR=2", {{":c", cod}}), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c AND CODE='MONEY' AND VALOR=45 AND VALORPAGO=100 AND TROCO=100",
                            {{":c", cod}}),
            1);

  // "receive" then "accept", each once, with the bearer token (the store's
  // online/offline calls after each token are the store panel's).
  std::vector<std::string> acoes;
  for (const auto& r : server.Requests())
    if (r.Method == "PATCH" && r.Path.rfind("/api/orders/", 0) == 0) {
      acoes.push_back(r.Path);
      EXPECT_EQ(r.Header("Authorization"), "Bearer " + token);
    }
  EXPECT_EQ(acoes, (std::vector<std::string>{"/api/orders/dm-road-1/receive", "/api/orders/dm-road-1/accept"}));
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->Linha(cod) >= 0; })) << "the card shows";

  // Several more polls and token ticks: one login, nothing new.
  const size_t polls = server.Requests("GET", "/api/orders").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/api/orders").size() >= polls + 3; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(server.Requests("POST", "/auth/oauth/token").size(), 1u);
  {
    std::lock_guard l(lock);
    ASSERT_GE(linhasNaListagem.size(), 2u);
    EXPECT_EQ(linhasNaListagem[0], 0);
    EXPECT_EQ(linhasNaListagem[1], 1) << "stored within one polling interval";
  }
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(server.Requests("PATCH", "/api/orders/dm-road-1/accept").size(), 1u);
  for (const auto& r : server.Requests("GET", "/api/orders")) EXPECT_EQ(r.Header("Authorization"), "Bearer " + token);
  frm.FormClose();
}

// The marketplace takes the accept but its answer comes after the client's
// time-out (Setup.ini DELIVERYMUCH TIMEOUT): that try is unknown, not failed,
// and the word stays kept; the next try, after its back-off, is answered. The
// order ends accepted, and the operator hears of it once, by name.
TEST_F(DeliveryMuchRoad, AnAcceptAnsweredAfterTheTimeOutIsKeptAndTriedAgainUntilAnswered) {
  struct TRelogio {
    ~TRelogio() { TRelogioTeste::Definir({}); }
  } relogio;
  TFakeHttpServer server;
  LojaLigada(server);
  Work->Setup("DELIVERYMUCH", "TIMEOUT", "300");
  server.Responder("GET", "/api/orders", {200, Lista()});
  server.Responder("PATCH", "/api/orders/dm-road-1/receive", {204, ""});
  server.Responder("PATCH", "/api/orders/dm-road-1/accept", {204, "", "application/json", 3000});
  server.Responder("PATCH", "/api/orders/dm-road-1/accept", {204, ""});
  auto aceites = [&] { return server.Requests("PATCH", "/api/orders/dm-road-1/accept").size(); };
  auto status = [] { return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE CODPEDIDO='dm-road-1'"); };

  TRecordingMainWindow janela;
  TAplicacao app;
  app.DefinirJanela(&janela);
  ASSERT_TRUE(IniciarAplicacao(app, {.Tokens = 300}));

  ASSERT_TRUE(Esperar([&] { return aceites() == 1u; })) << "no accept sent";
  ASSERT_TRUE(Esperar([&] {
    return TestEnv::Contar("trevalinpalavras", "TENTATIVAS=1 AND ULTIMOERRO LIKE 'sem resposta da plataforma%'") == 1;
  })) << "the unanswered accept is not kept as unknown";
  EXPECT_EQ(status().toString(), "P");

  TRelogioTeste::Adiantar(30);
  ASSERT_TRUE(Esperar([&] { return status().toString() == "A"; })) << "not accepted on the next try";
  ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("trevalinpalavras") == 0; }));
  // Some polls later: no third accept, one row, one alert naming the order.
  const size_t polls = server.Requests("GET", "/api/orders").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/api/orders").size() >= polls + 3; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(aceites(), 2u);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='DM' AND INFO LIKE '%Aceite confirmado na plataforma depois de 2%'"), 1);
  const QStringList alertas = janela.Chamadas().filter("ShowAlertaTray(ALERTA,");
  ASSERT_EQ(alertas.size(), 1) << janela.Chamadas().join("\n").toStdString();
  EXPECT_TRUE(alertas[0].contains("pedido R2D2 (Maria)")) << alertas[0].toStdString();
  app.Fechar();
}
