// The road of one iFood order through the running program: the polling timer
// finds a PLACED event on a fake iFood server, the order is stored whole, its
// event is acknowledged only after that, the card shows, and automatic
// acceptance confirms it. A second poll of the same event creates nothing.
#include "core/Clock.h"
#include "core/PollingDispatch.h"
#include "integrations/IfoodFixture.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "ui/Inicial.h"
#include "ui/LogsWindow.h"
#include "ui/OrderListPanel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using TestEnv::Esperar;


class IfoodRoad : public TDatabaseTest {};

}  // namespace

TEST_F(IfoodRoad, RunningProgramStoresAcknowledgesShowsAndConfirmsANewOrderOnce) {
  TFakeHttpServer server;
  Work->Instalacao("IFOOD", "URLBASE", server.Url());
  Work->Instalacao("IFOOD", "CLIENTID", "cid");
  Work->Instalacao("IFOOD", "CLIENTSECRET", "segredo");
  Work->Setup("IFOOD", "HABILITARIF", "S");
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  TestEnv::Sql("UPDATE configplataformas SET IDLOJAIF='loja-1', TOKENIF='tok-guardado', REFRESHTOKENIF='ref', "
               "DATAEXPIRATOKENIF=DATE_ADD(NOW(), INTERVAL 3 DAY) WHERE COD=1");
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('123', 'Pizza', 'P', 'N')");
  TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'CARTAO', 'CARTAO')");
  TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "VALUES ('CREONLVISA', 'Crédito', 'ONLINE', 'IF', 'N', 1)");

  server.Responder("GET", "/merchant/v1.0/merchants/loja-1/status", {200, R"([{"state":"OK"}])"});
  server.Responder("GET", "/order/v1.0/events:polling",
                   {200, R"([{"id":"ev-1","code":"PLC","fullCode":"PLACED","orderId":"ord-1",)"
                         R"("createdAt":"2024-03-06T13:05:09.000Z","merchantId":"loja-1"}])"});
  server.Responder("GET", "/order/v1.0/orders/ord-1", {200, Texto(PedidoBase("ord-1"))});
  int linhasNoAck = -1;
  server.Handler("POST", "/order/v1.0/events/acknowledgment", [&](const TRecordedRequest&) {
    if (linhasNoAck < 0) linhasNoAck = TestEnv::Contar("ifooddetmovimento");
    return TCannedReply{202, ""};
  });
  server.Responder("POST", "/order/v1.0/orders/ord-1/confirm", {202, ""});

  TfrmInicial frm;
  frm.TimerConnectLive.setInterval(100);
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();
  frm.show();
  frm.TimerChecarPedidos.setInterval(300);
  ASSERT_TRUE(Esperar([&] { return done.count() > 0; }));

  ASSERT_TRUE(Esperar([&] { return !server.Requests("POST", "/order/v1.0/orders/ord-1/confirm").empty(); }))
      << "no confirmation sent";
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1' AND PLATAFORMA='IF'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(linhasNoAck, 1) << "the event is acknowledged only after the order is stored";
  ASSERT_TRUE(Esperar([&] { return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento").toString() == "A"; }));
  const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento").toInt();
  ASSERT_TRUE(Esperar([&] { return frm.ListaPedidosPanel->Modelo()->Linha(cod) >= 0; })) << "the card shows";

  // Later polls offer the same event again: nothing new is written or confirmed.
  const size_t polls = server.Requests("GET", "/order/v1.0/events:polling").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/order/v1.0/events:polling").size() >= polls + 2; }));
  TPollingDispatch::AguardarChamadas(10000);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(server.Requests("POST", "/order/v1.0/orders/ord-1/confirm").size(), 1u);
  EXPECT_EQ(server.Requests("GET", "/order/v1.0/orders/ord-1").size(), 1u);
  frm.FormClose();
}

TEST_F(IfoodRoad, WorkersReachTheLogsWindowAndTheListThroughTheWindow) {
  TfrmInicial frm;
  frm.FormCreate();
  IMainWindow& janela = frm;
  QThread* t = QThread::create([&] {
    for (int i = 0; i < 50; ++i) janela.MemoAdd("MemoLogs", QString("linha %1").arg(i));
  });
  t->start();
  ASSERT_TRUE(Esperar([&] { return t->isFinished(); }));
  delete t;
  ASSERT_TRUE(Esperar([&] { return frm.frmLogs->LinhasMemo("MemoLogs").size() == 50; }));
  EXPECT_EQ(frm.frmLogs->LinhasMemo("MemoLogs").first(), "linha 0");
  EXPECT_EQ(frm.frmLogs->LinhasMemo("MemoLogs").last(), "linha 49");
  frm.FormClose();
}
