// The operator's windows in the running program: a cancellation from the
// order list's menu reaches iFood once with the chosen code, a store id saved
// in the settings window is used by the next store-status request without a
// restart, "Limpar Plataformas" answered No leaves every order in place, and
// the menu's mark and delete reach the database.
#include "core/orders/OrderStore.h"
#include "core/app/PollingDispatch.h"
#include "support/Controles.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "support/JanelaInicialTeste.h"
#include "ui/Cancelamento.h"
#include "ui/Config.h"
#include "ui/FancyDialog.h"
#include <QLabel>
#include "ui/Inicial.h"
#include "ui/OrderDetailsPanel.h"
#include "ui/OrderListPanel.h"
#include "ui/TesteJson.h"

#include <QAction>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using TestEnv::Esperar;

class JanelasOperador : public TDatabaseTest {};

TEST_F(JanelasOperador, CancelSettingsAndCleanUpWorkInTheRunningProgram) {
  TFakeHttpServer server;
  Work->Instalacao("IFOOD", "URLBASE", server.Url());
  Work->Instalacao("IFOOD", "CLIENTID", "cid");
  Work->Instalacao("IFOOD", "CLIENTSECRET", "segredo");
  Work->Setup("IFOOD", "HABILITARIF", "S");
  TestEnv::Sql("UPDATE configplataformas SET IDLOJAIF='loja-1', TOKENIF='tok-guardado', REFRESHTOKENIF='ref', "
               "DATAEXPIRATOKENIF=DATE_ADD(NOW(), INTERVAL 3 DAY) WHERE COD=1");
  server.Responder("GET", "/merchant/v1.0/merchants/loja-1/status", {200, R"([{"state":"OK"}])"});
  server.Responder("GET", "/merchant/v1.0/merchants/loja-nova/status", {200, R"([{"state":"OK"}])"});
  server.Responder("GET", "/order/v1.0/events:polling", {204, ""});
  server.Responder("POST", "/order/v1.0/orders/ord-1/requestCancellation", {202, ""});

  int cod = 0;
  {
    auto conn = TestEnv::Conexao();
    TOrderWriter w(*conn);
    TOrderData d;
    d.Cabecalho = {{"STATUS", "A"}, {"CLIENTE", "Ana"}, {"TIPOATENDIMENTO", "E"}, {"CODPEDIDOCURTO", "1234"}};
    d.Itens.push_back({{{"NOME", "Pizza"}, {"VALOR", 30.0}, {"QUANT", 1.0}}});
    d.Pagamentos.push_back({{"NOME", "Pix"}, {"VALOR", 30.0}});
    cod = w.GravarPedido("ord-1", "IF", d).CodMov;
  }

  TJanelaInicialTeste frm;
  frm.Aplicacao().TimerConnectLive.setInterval(100);
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();
  frm.show();
  ASSERT_TRUE(Esperar([&] { return done.count() > 0 && frm.Estado().BancoConectado; }));
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->Linha(cod) >= 0; }));

  // The operator picks the order, opens "Cancelamento de Pedido" and saves reason 503.
  Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->ListViewPedidosItemClick(Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->index(
      Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->Linha(cod), 0));
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->CodMovExibido() == cod; }));
  Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItemCancelamento")->trigger();
  ASSERT_TRUE(Controle<TfrmCancelamento>(frm, "frmCancelamento")->isVisible());
  Controle<TfrmCancelamento>(frm, "frmCancelamento")->cbRazao->setCurrentIndex(2);  // "503\tITEM INDISPONÍVEL"
  Controle<TfrmCancelamento>(frm, "frmCancelamento")->btSalvar->click();
  ASSERT_TRUE(Esperar([&] { return !Controle<TfrmCancelamento>(frm, "frmCancelamento")->Enviando(); }));
  const auto canc = server.Requests("POST", "/order/v1.0/orders/ord-1/requestCancellation");
  ASSERT_EQ(canc.size(), 1u);
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(canc[0].Body)).object().value("cancellationCode").toString(),
            "503");
  Controle<TfrmCancelamento>(frm, "frmCancelamento")->close();

  // A store id saved in the settings window is used by the next status request.
  frm.btConfigClick();
  ASSERT_TRUE(Controle<TfrmConfig>(frm, "frmConfig")->isVisible());
  ASSERT_TRUE(Esperar([&] { return !Controle<TfrmConfig>(frm, "frmConfig")->Ocupado(); }));
  Controle<TfrmConfig>(frm, "frmConfig")->Confirmar = [](const QString&) { return true; };
  Controle<TfrmConfig>(frm, "frmConfig")->MostrarMensagem = [](const QString&) {};
  Controle<TfrmConfig>(frm, "frmConfig")->Campo<QPlainTextEdit>("edIdLojaIF")->setPlainText("loja-nova");
  Controle<TfrmConfig>(frm, "frmConfig")->btSalvar->click();
  ASSERT_TRUE(Esperar([&] { return !Controle<TfrmConfig>(frm, "frmConfig")->Ocupado(); }));
  Controle<TfrmConfig>(frm, "frmConfig")->close();
  frm.Aplicacao().TimerTokens.setInterval(200);
  frm.Aplicacao().TimerTokens.start();
  ASSERT_TRUE(Esperar([&] { return !server.Requests("GET", "/merchant/v1.0/merchants/loja-nova/status").empty(); }));

  // "Limpar Plataformas" answered No leaves every order where it was.
  frm.Image1Click();
  ASSERT_TRUE(Controle<TfrmTesteJson>(frm, "frmTesteJson")->isVisible());
  Controle<TfrmTesteJson>(frm, "frmTesteJson")->Confirmar = [](const QString&) { return false; };
  Controle<TfrmTesteJson>(frm, "frmTesteJson")->btLimparTabelasPlataformas->click();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", cod}}), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 1);
  Controle<TfrmTesteJson>(frm, "frmTesteJson")->close();

  // "Marcar como Integrado ao Vorsel" and "Deletar pedido selecionado" write on a worker; the
  // deleted order then leaves the list.
  ASSERT_EQ(frm.Estado().CodMovPlataforma, cod);
  // Marking asks first, naming the order; "Sim" marks it.
  Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItem1")->trigger();
  ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->Aberto(); }));
  EXPECT_TRUE(Controle<TFancyDialog>(frm, "diag")->LabelMensagem->text().contains("Nenhum aceite"));
  Controle<TFancyDialog>(frm, "diag")->RectBtn1->click();
  ASSERT_TRUE(Esperar([&] {
    return TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", cod}}).toString() == "C";
  }));
  ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->Aberto(); }));
  EXPECT_TRUE(Controle<TFancyDialog>(frm, "diag")->LabelMensagem->text().endsWith("marcado como integrado ao Vorsel."));
  Controle<TFancyDialog>(frm, "diag")->RectBtn1->click();
  Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItemDeletarPedido")->trigger();
  ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->Aberto(); }));
  Controle<TFancyDialog>(frm, "diag")->RectBtn1->click();
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->Linha(cod) < 0; }));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", cod}}), 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 0);

  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  frm.ConfirmarFechamento = [] { return true; };
  frm.close();
}

}  // namespace
