// Vorsel Delivery through the running program against a fake marketplace:
// one token, polls with the token and the store id, one placeholder per new
// order however often its event comes.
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
#include "ui/PedidosPendentes.h"

#include <QListView>
#include <QListWidget>
#include <QPushButton>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using TestEnv::Esperar;

// Fixture for the Vorsel Delivery tests. Each test calls Ligar, and sometimes PedidoOferecido, on
// its fake server before the program starts, and may then add or replace replies of its own.
class OpenDeliveryRoad : public TDatabaseTest {
protected:
  // Fills in the installation and setup rows that the tests below check: the store id, the bearer
  // token and the -03:00 zone used by the date assertions.
  void Ligar(TFakeHttpServer& server) {
    Work->Instalacao("VORSELDELIVERY", "URLBASE", server.Url() + "/");
    Work->Instalacao("VORSELDELIVERY", "CLIENTID", "cid-vs");
    Work->Instalacao("VORSELDELIVERY", "CLIENTSECRET", "segredo-vs");
    Work->Setup("VORSELDELIVERY", "HABILITARVS", "S");
    // With this zone, the order times 13:05:09Z and 13:45:00Z are expected back as 10:05:09 and
    // 10:45:00 in the second test.
    Work->Setup("CONFIG", "FUSO", "-03:00");
    // Every poll must carry this store id in its x-polling-merchants header, as checked in the
    // first test.
    TestEnv::Sql("update configplataformas set IDLOJAVS='loja-vs' where COD=1");
    // The token reply lasts 7200 s, and the first test expects only one POST to this path across
    // four or more polls.
    server.Responder("POST", "/authentication/v1/oauth/token",
                     {200, R"({"access_token":"tok-vs","token_type":"bearer","expires_in":7200})"});
  }  // Automatic acceptance on, and order ord-1 (a pizza, with its edge as an
  // option when comBorda) offered by every poll and served whole.
  void PedidoOferecido(TFakeHttpServer& server, bool comBorda) {
    // Without automatic acceptance on, the second and fourth tests, which wait for STATUS 'A',
    // would have nothing driving the order there.
    Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
    // CODPERS 100 and 200 are the externalCode values of the served item and its option. With
    // comBorda the insert gets a second value tuple, and the second test then expects two detail
    // rows.
    TestEnv::Sql(QString("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values ('100', 'Pizza', 'P', 'N', 'N')") +
                 (comBorda ? ", ('200', 'Borda', 'C', 'N', 'N')" : ""));
    TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'CARTAO', 'CARTAO')");
    // Maps the platform payment code 'CRE' for VS to payment type 1, the only tipospagamento row,
    // and one payment row is expected per stored order.
    TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
                 "values ('CRE', 'Crédito', 'OFFLINE', 'VS', 'N', 1)");
    server.Responder("GET", "/merchant/v3/events:polling",
                     {200, R"([{"eventId":"ev-1","eventType":"CREATED","orderId":"ord-1","createdAt":"2024-03-06T13:05:09Z"}])"});
    // Either empty or an options array. It is spliced just before the item's closing brace, so the
    // body stays valid JSON in both cases.
    const std::string opcoes =
        comBorda ? R"(,"options":[{"id":"o1","name":"Borda","externalCode":"200","quantity":1,"unitPrice":{"value":0}}])" : "";
    // Totals agree: 40 items plus 5 fees minus 0 discount gives 45, which is both the prepaid
    // amount and the single method's value. The displayId 1001 and the customer name are what the
    // alert in the last test must name.
    server.Responder(
        "GET", "/merchant/v3/orders/ord-1",
        {200, R"({"id":"ord-1","displayId":"1001","createdAt":"2024-03-06T13:05:09Z","type":"DELIVERY",)"
              R"("orderTiming":"INSTANT","delivery":{"estimatedDeliveryDateTime":"2024-03-06T13:45:00Z",)"
              R"("deliveryAddress":{"street":"Rua A","number":"10","district":"Centro","city":"Campinas","state":"SP"}},)"
              R"("customer":{"id":"c-1","name":"Maria Souza","phone":{"number":"5519987654321"}},)"
              R"("total":{"itemsPrice":{"value":40},"otherFees":{"value":5},"discount":{"value":0},"orderAmount":{"value":45}},)"
              R"("payments":{"prepaid":45,"methods":[{"value":45,"methodInfo":"cre|Credito"}]},)"
              R"("items":[{"id":"i1","name":"Pizza","externalCode":"100","quantity":1,"unitPrice":{"value":40})" +
                  opcoes + "}]}"});
  }
};

}  // namespace

// Each poll offers two CREATED events while both orders answer 404. Through four or more polls,
// the database must still hold exactly one placeholder row per order.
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
  // Only the connection timer is shortened before FormCreate. The polling and token timers are
  // shortened after it, once its own 30000 ms polling interval has been checked.
  frm.Aplicacao().TimerConnectLive.setInterval(100);
  // The spy exists before FormCreate, so the database-ready signal is caught even if it is emitted
  // early.
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();
  EXPECT_EQ(frm.Aplicacao().TimerChecarPedidos.interval(), 30000);  // polls every 30 s
  frm.show();
  frm.Aplicacao().TimerChecarPedidos.setInterval(300);
  frm.Aplicacao().TimerTokens.setInterval(200);
  ASSERT_TRUE(Esperar([&] { return done.count() > 0; }));

  // Four polls means each event was offered at least four times, so a duplicate row would show in
  // the count below.
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/merchant/v3/events:polling").size() >= 4; }));
  ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("ifoodmovimento") == 2; }));
  // Lets calls still pending finish, with a 60000 ms cap, so the request and row counts below are
  // final.
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));

  EXPECT_EQ(server.Requests("POST", "/authentication/v1/oauth/token").size(), 1u);
  // Every poll, not just the first, must carry the same token, the store header and the CREATED
  // filter.
  for (const auto& r : server.Requests("GET", "/merchant/v3/events:polling")) {
    EXPECT_EQ(r.Header("Authorization"), "Bearer tok-vs");
    EXPECT_EQ(r.Header("x-polling-merchants"), "loja-vs");
    EXPECT_EQ(r.Param("eventType[]"), "CREATED");
  }
  // STATUS 'X' at ETAPA 1 holding the event id is the placeholder left when the order itself could
  // not be fetched.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1' and PLATAFORMA='VS' and STATUS='X' and ETAPA=1 "
                                              "and IDEVENTOPLATAFORMA='ev-1'"),
            1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-2' and PLATAFORMA='VS' and STATUS='X' and ETAPA=1 "
                                              "and IDEVENTOPLATAFORMA='ev-2'"),
            1);
  // This timer runs the stage pipeline.
  EXPECT_TRUE(frm.Aplicacao().TimerProcessarEtapas.isActive()) << "the first good token starts the stage pipeline";
  EXPECT_TRUE(frm.findChild<QLabel*>("imgConectadoVS")->isVisible());
  frm.FormClose();
}

// The order is served whole with its edge option, then acknowledged, stored and confirmed. Later
// polls repeat the same event and must change nothing.
TEST_F(OpenDeliveryRoad, RunningProgramStoresAcknowledgesAndConfirmsANewOrderOnce) {
  TFakeHttpServer server;
  Ligar(server);
  PedidoOferecido(server, true);
  // -1 marks "no acknowledgment yet". Only the first acknowledgment records the detail-row count,
  // so a value of 2 proves the order was stored before it was acknowledged.
  int itensNoAck = -1;
  server.Handler("POST", "/merchant/v3/events/acknowledgment", [&](const TRecordedRequest&) {
    if (itensNoAck < 0) itensNoAck = TestEnv::Contar("ifooddetmovimento");
    return TCannedReply{202, ""};
  });
  server.Responder("POST", "/merchant/v3/orders/ord-1/confirm", {202, ""});

  TfrmInicial frm;
  frm.Aplicacao().TimerConnectLive.setInterval(100);
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();
  frm.show();
  frm.Aplicacao().TimerChecarPedidos.setInterval(300);
  frm.Aplicacao().TimerTokens.setInterval(200);
  // The 3000 ms default is checked before the interval is shortened to 300 ms for the test.
  EXPECT_EQ(frm.Aplicacao().TimerProcessarEtapas.interval(), 3000);  // a pass every 3 s
  frm.Aplicacao().TimerProcessarEtapas.setInterval(300);
  ASSERT_TRUE(Esperar([&] { return done.count() > 0; }));

  ASSERT_TRUE(Esperar(
      [&] { return TestEnv::Valor("select STATUS from ifoodmovimento where CODPEDIDO='ord-1'").toString() == "A"; },
      60000))
      << "the order is not accepted";
  // ETAPA 5 together with STATUS 'A' is the end state of an accepted order.
  EXPECT_EQ(TestEnv::Valor("select ETAPA from ifoodmovimento where CODPEDIDO='ord-1'").toInt(), 5);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(itensNoAck, 2) << "the event is acknowledged only after the order is stored";
  const auto acks = server.Requests("POST", "/merchant/v3/events/acknowledgment");
  ASSERT_FALSE(acks.empty());
  // The acknowledgment body must list the event id, its order and its type, in this exact form.
  EXPECT_EQ(acks[0].Body, R"([{"id":"ev-1","orderId":"ord-1","eventType":"CREATED"}])");
  EXPECT_EQ(server.Requests("POST", "/merchant/v3/orders/ord-1/confirm").size(), 1u);
  // Its times in the restaurant's -03:00 (13:05:09Z and 13:45:00Z), as an
  // iFood order of the same instant; the confirm dates itself in UTC.
  EXPECT_EQ(TestEnv::Valor("select DATAHORAPEDIDO from ifoodmovimento where CODPEDIDO='ord-1'").toDateTime(),
            QDateTime(QDate(2024, 3, 6), QTime(10, 5, 9)));
  EXPECT_EQ(TestEnv::Valor("select DATAHORAENTREGA from ifoodmovimento where CODPEDIDO='ord-1'").toDateTime(),
            QDateTime(QDate(2024, 3, 6), QTime(10, 45, 0)));
  // Only createdAt is read from the confirm body. It must end in Z, parse as ISO, and lie within
  // 120 s of the current UTC time. A local 10:05 stamp would fail the Z check.
  const QJsonObject confirm =
      QJsonDocument::fromJson(QByteArray::fromStdString(server.Requests("POST", "/merchant/v3/orders/ord-1/confirm")[0].Body))
          .object();
  const QString enviado = confirm.value("createdAt").toString();
  EXPECT_TRUE(enviado.endsWith('Z')) << enviado.toStdString();
  const QDateTime momento = QDateTime::fromString(enviado, Qt::ISODate);
  ASSERT_TRUE(momento.isValid()) << enviado.toStdString();
  EXPECT_LE(std::abs(momento.secsTo(QDateTime::currentDateTimeUtc())), 120) << enviado.toStdString();

  // Later polls offer the same event again: nothing new is stored or confirmed.
  const size_t polls = server.Requests("GET", "/merchant/v3/events:polling").size();
  // Two more polls, each offering ev-1 again, before the counts are checked for repeats.
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/merchant/v3/events:polling").size() >= polls + 2; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(server.Requests("POST", "/merchant/v3/orders/ord-1/confirm").size(), 1u);
  // A single GET of the order shows that the repeated event did not fetch it again.
  EXPECT_EQ(server.Requests("GET", "/merchant/v3/orders/ord-1").size(), 1u);
  const int cod = TestEnv::Valor("select COD from ifoodmovimento").toInt();
  // A Linha result of 0 or more means the list model has a card for that COD.
  EXPECT_TRUE(Esperar([&] { return Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->Linha(cod) >= 0; })) << "the card shows";
  frm.FormClose();
}

// Rows are inserted straight into the database. The pending window lists only the two VS rows, C
// first, while the main list's second row is B. Selection must therefore follow the COD, not the
// row position.
TEST_F(OpenDeliveryRoad, PendingWindowClickSelectsTheSameOrderInTheMainList) {
  // Returns max(COD) right after its own insert, so it relies on each insert receiving the largest
  // COD so far.
  auto pedido = [](const QString& cod, const QString& plat, const QVariant& etapa) {
    TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, CODPEDIDOCURTO, PLATAFORMA, STATUS, ETAPA, TIPOATENDIMENTO, "
                 "CLIENTE, VALOR, MSGETAPA, DATAHORAPEDIDO) values (:c, :c, :p, 'P', :e, 'E', :c, 10, 'motivo', NOW())",
                 {{":c", cod}, {":p", plat}, {":e", etapa}});
    return TestEnv::Valor("select max(COD) from ifoodmovimento").toInt();
  };
  const int a = pedido("A", "VS", 4);
  // A null-valued QVariant of Int type binds ETAPA as SQL NULL.
  pedido("B", "IF", QVariant(QMetaType(QMetaType::Int)));
  const int c = pedido("C", "VS", 3);

  TfrmInicial frm;
  ASSERT_TRUE(IniciarJanela(frm, {.Pedidos = 0}));
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->rowCount() == 3; }));

  frm.ListarPedidosPendentes(false);
  TfrmPedidosPendentes* p = Controle<TfrmPedidosPendentes>(frm, "frmPedidosPendentes");
  ASSERT_TRUE(Esperar([&] { return p->isVisible() && p->ListViewPedidosPendentes->count() == 2; }));
  EXPECT_TRUE(frm.PedidosPendentesVisivel());
  // Each card keeps its order's COD under Qt::UserRole.
  ASSERT_EQ(p->ListViewPedidosPendentes->item(0)->data(Qt::UserRole).toInt(), c);
  // The second card is order A; the main list's second row is order B.
  p->ListViewPedidosPendentesItemClick(p->ListViewPedidosPendentes->item(1));
  const QModelIndex atual = Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->ListViewPedidos->currentIndex();
  ASSERT_TRUE(atual.isValid());
  EXPECT_EQ(Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->Cartao(atual.row()).Cod, a);
  // The click must also set the program's current platform order, not only the list selection.
  EXPECT_EQ(frm.Estado().CodMovPlataforma, a);
  ASSERT_TRUE(p->AguardarCargas());
  // rcOK is checked only after AguardarCargas returns true.
  EXPECT_FALSE(p->rcOK->isHidden());
  frm.grab().save(TestEnv::PastaCapturas() + "/od-inicial.png");
  p->btCancelar->click();
  EXPECT_FALSE(frm.PedidosPendentesVisivel());
  frm.FormClose();
}

// The marketplace takes the confirm but its answer never arrives whole (the
// connection drops after the status line): that try is unknown, not failed,
// and the word stays kept; the next try, after its back-off, is answered.
// The order ends accepted, and the operator hears of it once, by name.
TEST_F(OpenDeliveryRoad, AConfirmWhoseAnswerIsLostIsKeptAndTriedAgainUntilAnswered) {
  // The destructor resets the test clock on every exit, including failed ASSERTs, so the 30 s
  // advance below cannot leak into later tests.
  struct TRelogio {
    ~TRelogio() { TRelogioTeste::Definir({}); }
  } relogio;
  TFakeHttpServer server;
  Ligar(server);
  PedidoOferecido(server, false);
  server.Responder("POST", "/merchant/v3/events/acknowledgment", {202, ""});
  // The same path gets two replies, first the dropped one and then 202. The test counts on them
  // being used in that order, one per call.
  TCannedReply perdida{202, ""};
  perdida.Derrubar = true;
  server.Responder("POST", "/merchant/v3/orders/ord-1/confirm", perdida);
  server.Responder("POST", "/merchant/v3/orders/ord-1/confirm", {202, ""});
  auto confirmacoes = [&] { return server.Requests("POST", "/merchant/v3/orders/ord-1/confirm").size(); };
  auto status = [] { return TestEnv::Valor("select STATUS from ifoodmovimento where CODPEDIDO='ord-1'"); };

  // Records the window calls as strings, and the alert count is taken from them at the end.
  TRecordingMainWindow janela;
  TAplicacao app;
  app.DefinirJanela(&janela);
  ASSERT_TRUE(IniciarAplicacao(app, {.Pedidos = 300, .Tokens = 200, .Etapas = 300}));

  ASSERT_TRUE(Esperar([&] { return confirmacoes() == 1u; }, 60000)) << "no confirm sent";
  ASSERT_TRUE(Esperar([&] {
    // The kept word must show one try and an error starting with the no-answer text, which is what
    // marks the try as unknown rather than failed.
    return TestEnv::Contar("trevalinpalavras", "TENTATIVAS=1 AND ULTIMOERRO LIKE 'sem resposta da plataforma%'") == 1;
  })) << "the unanswered confirm is not kept as unknown";
  EXPECT_EQ(status().toString(), "P");

  // Moves the test clock past the back-off instead of waiting it out in real time.
  TRelogioTeste::Adiantar(30);
  ASSERT_TRUE(Esperar([&] { return status().toString() == "A"; }, 60000)) << "not accepted on the next try";
  // Once the confirm is answered, the kept word is removed from the table.
  ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("trevalinpalavras") == 0; }));
  // Some polls later: no third confirm, one row, one alert naming the order.
  const size_t polls = server.Requests("GET", "/merchant/v3/events:polling").size();
  // Three more polls re-offer ev-1, so any third confirm, second row or second alert would appear
  // by then.
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/merchant/v3/events:polling").size() >= polls + 3; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(confirmacoes(), 2u);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Valor("select ETAPA from ifoodmovimento where CODPEDIDO='ord-1'").toInt(), 5);
  const QStringList alertas = janela.Chamadas().filter("ShowAlertaTray(ALERTA,");
  // Exactly one alert naming the order, with all recorded calls printed if the count is wrong.
  ASSERT_EQ(alertas.size(), 1) << janela.Chamadas().join("\n").toStdString();
  EXPECT_TRUE(alertas[0].contains("pedido 1001 (Maria Souza)")) << alertas[0].toStdString();
  app.Fechar();
}
