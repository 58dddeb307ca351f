// The road of one Anota AI order through the running program: the polling
// timer lists a new order on a fake Anota AI server, the order is stored
// whole (a half-and-half pizza with edge and extra, and a plain item), the
// card shows, automatic acceptance sends "accept" with the token as it is and
// sets STATUS 'A'; later polls of the same listing create and fetch nothing.
#include "ProgramaEmExecucao.h"
#include "core/app/PollingDispatch.h"
#include "integrations/AnotaAiFixture.h"
#include "support/Controles.h"
#include "ui/Inicial.h"
#include "ui/MsgPersonalizada.h"
#include "ui/OrderListPanel.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using TestEnv::Esperar;

class AnotaAiRoad : public TDatabaseTest {
protected:
  // An enabled Anota AI store on the fake server with automatic acceptance on
  // and the payment type of the road order.
  void LojaAA(TFakeHttpServer& server) {
    Work->Instalacao("ANOTAAI", "URLBASE", server.Url());
    Work->Setup("ANOTAAI", "HABILITARAA", "S");
    Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
    TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'CARTAO', 'CARTAO')");
    TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
                 "VALUES ('CRE', 'Crédito', 'CARTAO', 'AA', 'N', 1)");
  }
};

QJsonObject PedidoDaEstrada() {
  return PedidoAACom(R"({
    "items": [
      {"externalId": "124", "name": "Pizza Grande", "quantity": 1, "totalPrice": 71, "subItems": [
        {"externalId": "201", "name": "Calabresa", "quantity": 1, "externalCode": "flavor", "totalPrice": 60},
        {"externalId": "202", "name": "Mussarela", "quantity": 1, "externalCode": "flavor", "totalPrice": 60},
        {"externalId": "203", "name": "Borda Catupiry", "quantity": 1, "externalCode": "edge", "new_unitPrice": 8},
        {"externalId": "204", "name": "Bacon", "quantity": 1, "externalCode": "extra", "new_unitPrice": 3}]},
      {"externalId": "123", "name": "Refrigerante", "quantity": 2, "new_unitPrice": 6, "subItems": []}],
    "total": 90, "deliveryFee": 7,
    "payments": [{"name": "Cartão de crédito", "prepaid": false, "cardSelected": "", "code": "CRE"}]
  })");
}

}  // namespace

TEST_F(AnotaAiRoad, RunningProgramStoresAcceptsAndShowsANewOrderOnce) {
  TFakeHttpServer server;
  LojaAA(server);
  TestEnv::Sql("UPDATE configplataformas SET TOKENAA='tok-aa-loja' WHERE COD=1");
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) VALUES "
               "('124','Pizza Grande','P','M','N'), ('201','Calabresa','C',NULL,'N'), ('202','Mussarela','C',NULL,'N'), "
               "('203','Borda Catupiry','C',NULL,'N'), ('204','Bacon','D',NULL,'N'), ('123','Refrigerante','P','N','N')");

  server.Responder("GET", "/partnerauth/ping/list", {200, ListaAA({{"aa-1", 0}})});
  server.Responder("GET", "/partnerauth/ping/get/aa-1", {200, RespostaAA(PedidoDaEstrada())});
  server.Responder("POST", "/partnerauth/order/accept/aa-1", {200, R"({"success":true})"});

  TfrmInicial frm;
  ASSERT_TRUE(IniciarJanela(frm));

  ASSERT_TRUE(Esperar([&] { return !server.Requests("POST", "/partnerauth/order/accept/aa-1").empty(); }))
      << "no acceptance sent";
  const auto aceite = server.Requests("POST", "/partnerauth/order/accept/aa-1").front();
  EXPECT_EQ(aceite.Header("Authorization"), "tok-aa-loja");
  EXPECT_EQ(aceite.Header("ContentType"), "application/x-www-form-urlencoded");
  ASSERT_TRUE(Esperar([&] { return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento").toString() == "A"; }));

  // Stored whole: header, the pizza with its four sub-item rows, the plain item, the payment.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='aa-1' AND PLATAFORMA='AA' AND VALOR=90 AND SERVICO=7"), 1);
  const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento").toInt();
  const int pizza = TestEnv::Valor("SELECT COD FROM ifooddetmovimento WHERE CODCARDAPIO=124 AND CODPAI=0").toInt();
  ASSERT_GT(pizza, 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODPAI=:p AND CODMOV=:c", {{":p", pizza}, {":c", cod}}), 4);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODPAI=:p AND VALOR=30", {{":p", pizza}}), 2);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODCARDAPIO=123 AND CODPAI=0 AND VALOR=12"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 6);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c AND CODE='CRE'", {{":c", cod}}), 1);
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->Linha(cod) >= 0; })) << "the card shows";
  ASSERT_TRUE(Esperar([&] { return frm.findChild<QLabel*>("imgConectadoAA")->isVisible(); }));
  EXPECT_FALSE(frm.findChild<QLabel*>("imgDesconectadoAA")->isVisible());

  // Later polls list the same order: nothing new is written, fetched or accepted.
  const size_t listas = server.Requests("GET", "/partnerauth/ping/list").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/partnerauth/ping/list").size() >= listas + 2; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 6);
  EXPECT_EQ(server.Requests("GET", "/partnerauth/ping/get/aa-1").size(), 1u);
  EXPECT_EQ(server.Requests("POST", "/partnerauth/order/accept/aa-1").size(), 1u);
  EXPECT_FALSE(Controle<TfrmMsgPersonalizada>(frm, "frmMsgPersonalizada")->isVisible());
  frm.FormClose();
}

TEST_F(AnotaAiRoad, AnAcceptanceAnotaAiRefusesLeavesTheOrderPendingAndShowsTheBox) {
  TFakeHttpServer server;
  LojaAA(server);
  server.Responder("GET", "/partnerauth/ping/list", {200, ListaAA({{"aa-1", 0}})});
  server.Responder("GET", "/partnerauth/ping/get/aa-1", {200, RespostaAA(PedidoDaEstrada())});
  server.Responder("POST", "/partnerauth/order/accept/aa-1", {500, R"({"message":"falha"})"});

  TfrmInicial frm;
  frm.Aplicacao().TimerConnectLive.setInterval(100);
  frm.FormCreate();
  frm.show();
  frm.Aplicacao().TimerChecarPedidos.setInterval(300);

  ASSERT_TRUE(Esperar([&] { return Controle<TfrmMsgPersonalizada>(frm, "frmMsgPersonalizada")->isVisible(); }))
      << "the box is not shown; requests: " << server.Requests().size() << " "
      << TestEnv::Valor("SELECT GROUP_CONCAT(INFO SEPARATOR ' || ') FROM ifoodlogs").toString().left(1000).toStdString();
  EXPECT_EQ(Controle<TfrmMsgPersonalizada>(frm, "frmMsgPersonalizada")->lbTitulo->text(), "Aceite de pedido Anota ai");
  // One word per try: the next waits its back-off. The card names the order.
  EXPECT_EQ(server.Requests("POST", "/partnerauth/order/accept/aa-1").size(), 1u);
  EXPECT_EQ(Controle<TfrmMsgPersonalizada>(frm, "frmMsgPersonalizada")->lbMensagem->text(),
            "Anota ai não processou o aceite do pedido, selecione o pedido e clique em aceitar!\nPedido 101 - Maria");
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(TestEnv::Valor("SELECT STATUS FROM ifoodmovimento").toString(), "P");
  Controle<TfrmMsgPersonalizada>(frm, "frmMsgPersonalizada")->btDialogOK->click();
  EXPECT_FALSE(Controle<TfrmMsgPersonalizada>(frm, "frmMsgPersonalizada")->isVisible());
  frm.FormClose();
}
