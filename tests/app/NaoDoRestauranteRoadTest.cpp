// The restaurant's no through the running program: an iFood order whose
// automatic confirm keeps failing is cancelled by the operator from the
// order list's menu; iFood takes the cancellation, and no road sends the
// order a confirm afterwards: not the regular pass as the clock goes on, not
// "Aceitar Auto." switched off and on again, not the next start.
#include "ProgramaEmExecucao.h"
#include "application/Aplicacao.h"
#include "core/app/PollingDispatch.h"
#include "core/infra/Background.h"
#include "core/infra/IniFile.h"
#include "integrations/IfoodFixture.h"
#include "support/Controles.h"
#include "support/FakeHttpServer.h"
#include "support/JanelaInicialTeste.h"
#include "support/RelogioTeste.h"
#include "support/TestEnv.h"
#include "ui/Cancelamento.h"
#include "ui/Inicial.h"
#include "ui/OrderDetailsPanel.h"
#include "ui/OrderListPanel.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using TestEnv::Esperar;

const std::string kConfirm = "/order/v1.0/orders/ord-1/confirm";

class NaoDoRestauranteRoad : public TDatabaseTest {
protected:
  void TearDown() override {
    TRelogioTeste::Definir({});
    TDatabaseTest::TearDown();
  }

  // The clock goes on by segundos, and the regular pass has run after it:
  // two liveness probes answered (each starts a pass unless one runs), then
  // every worker done.
  static void PassarTempo(TfrmInicial& frm, int segundos) {
    TRelogioTeste::Adiantar(segundos);
    QSignalSpy vistos(&frm.Aplicacao(), &TAplicacao::BancoVerificado);
    ASSERT_TRUE(Esperar([&] { return vistos.count() >= 2; }));
    ASSERT_TRUE(TBackground::AguardarTodas(20000));
  }
};

}  // namespace

TEST_F(NaoDoRestauranteRoad, AnOrderTheRestaurantCancelledIsNeverConfirmedByAnyRoad) {
  TFakeHttpServer server;
  LojaIfoodAberta(*Work, server);
  server.Responder("GET", "/order/v1.0/events:polling",
                   {200, R"([{"id":"ev-1","code":"PLC","fullCode":"PLACED","orderId":"ord-1",)"
                         R"("createdAt":"2024-03-06T13:05:09.000Z","merchantId":"loja-1"}])"});
  server.Responder("GET", "/order/v1.0/orders/ord-1", {200, Texto(PedidoBase("ord-1"))});
  server.Responder("POST", "/order/v1.0/events/acknowledgment", {202, ""});
  server.Responder("POST", kConfirm, {500, R"({"message":"indisponível"})"});
  server.Responder("POST", "/order/v1.0/orders/ord-1/requestCancellation", {202, ""});

  // The clocks stand still but where the test moves them on: the failed
  // confirm's next try waits for the test.
  TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 6), QTime(10, 6, 0)));
  int cod = 0;
  {
    TJanelaInicialTeste frm;
    ASSERT_TRUE(IniciarJanela(frm));
    ASSERT_TRUE(Esperar([&] { return !server.Requests("POST", kConfirm).empty(); })) << "no confirm tried";
    server.Responder("GET", "/order/v1.0/events:polling", {204, ""});
    cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento WHERE CODPEDIDO='ord-1'").toInt();
    auto* lista = Controle<TOrderListPanel>(frm, "ListaPedidosPanel");
    ASSERT_TRUE(Esperar([&] { return lista->Modelo()->Linha(cod) >= 0; }));

    // The operator picks the order and cancels it: reason 503.
    lista->ListViewPedidosItemClick(lista->Modelo()->index(lista->Modelo()->Linha(cod), 0));
    ASSERT_TRUE(Esperar([&] { return Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->CodMovExibido() == cod; }));
    Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItemCancelamento")->trigger();
    auto* cancelamento = Controle<TfrmCancelamento>(frm, "frmCancelamento");
    ASSERT_TRUE(cancelamento->isVisible());
    cancelamento->cbRazao->setCurrentIndex(2);
    cancelamento->btSalvar->click();
    ASSERT_TRUE(Esperar([&] { return !cancelamento->Enviando(); }));
    cancelamento->close();
    ASSERT_EQ(server.Requests("POST", "/order/v1.0/orders/ord-1/requestCancellation").size(), 1u);
    EXPECT_EQ(TestEnv::Valor("SELECT concat(STATUS,'/',STATUSIFOOD) FROM ifoodmovimento WHERE COD=:c", {{":c", cod}})
                  .toString(),
              "R/CANCELLED");
    ASSERT_EQ(server.Requests("POST", kConfirm).size(), 1u);

    // The regular pass as the minutes go by.
    for (int i = 0; i < 4; ++i) PassarTempo(frm, 60);
    // "Aceitar Auto." switched off and on again, then more passes.
    auto* aceitarAuto = Controle<QPushButton>(frm, "btAceitarAuto");
    aceitarAuto->click();
    aceitarAuto->click();
    ASSERT_EQ(LerIni("GERAL", "ACEITARPEDIDOAUTO"), "S");
    for (int i = 0; i < 2; ++i) PassarTempo(frm, 60);
    TPollingDispatch::AguardarChamadas(10000);
    EXPECT_EQ(server.Requests("POST", kConfirm).size(), 1u);
    frm.ConfirmarFechamento = [] { return true; };
    frm.close();
  }

  // The next start carries on what a stop left: nothing for this order.
  {
    TJanelaInicialTeste frm;
    ASSERT_TRUE(IniciarJanela(frm));
    for (int i = 0; i < 2; ++i) PassarTempo(frm, 60);
    TPollingDispatch::AguardarChamadas(10000);
    // Still cancelled, where it is now (the archive takes a cancelled order).
    EXPECT_EQ(TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE CODPEDIDO='ord-1' UNION ALL "
                             "SELECT STATUS FROM ifoodmovimentoam WHERE CODPEDIDO='ord-1'")
                  .toString(),
              "R");
    frm.ConfirmarFechamento = [] { return true; };
    frm.close();
  }
  EXPECT_EQ(server.Requests("POST", kConfirm).size(), 1u);
}
