/*
 * Starts the program under test, as its main window or as the headless application object, and
 * waits until its database start-up has ended. Each starter sets the live check to 100 ms,
 * attaches a QSignalSpy to the start-up signal, starts the program, applies the timer overrides of
 * TInicioJanela, then polls the spy through TestEnv::Esperar. The two-copy variants start both
 * programs before waiting on either, so the second starts while the first is still in its
 * start-up. LojaDeliveryDireto seeds the configuration, database rows and fake replies for a
 * Delivery Direto store.
 */
#include "ProgramaEmExecucao.h"

#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "application/Aplicacao.h"
#include "ui/Inicial.h"

#include <QCursor>
#include <QSignalSpy>
#include <memory>
#include <vector>

namespace {

// A value of 0 or less keeps the interval the start-up set. The starters call this after Iniciar
// or FormCreate, so the start-up cannot overwrite these intervals.
void Ajustar(TAplicacao& app, const TInicioJanela& o) {
  if (o.Tokens > 0) app.TimerTokens.setInterval(o.Tokens);
  if (o.Pedidos > 0) app.TimerChecarPedidos.setInterval(o.Pedidos);
  if (o.Etapas > 0) app.TimerProcessarEtapas.setInterval(o.Etapas);
  if (o.PedidoIncompletoAF > 0) app.TimerPlataforma("TimerPedidoIncompletoAF")->setInterval(o.PedidoIncompletoAF);
}

void Ajustar(TfrmInicial& frm, const TInicioJanela& o) {
  // The pointer is moved 400 px past the window's bottom-right corner, so it is off the window.
  if (o.Mostrar) frm.show();
  // The operator is away from the window: new cards show as they arrive
  // (while the pointer rests on the active window they wait behind a notice).
  if (o.Mostrar) QCursor::setPos(frm.frameGeometry().bottomRight() + QPoint(400, 400));
  // The window's timers are its application's, so the window case forwards to the application
  // case.
  Ajustar(frm.Aplicacao(), o);
}

}  // namespace

bool IniciarJanela(TfrmInicial& frm, const TInicioJanela& o) {
  frm.Aplicacao().TimerConnectLive.setInterval(100);
  // The spy is attached before FormCreate, so a signal emitted during FormCreate is still counted.
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();
  Ajustar(frm, o);
  return TestEnv::Esperar([&] { return done.count() > 0; });
}

bool IniciarCopias(TfrmInicial& primeira, TfrmInicial& segunda, const TInicioJanela& o) {
  // QSignalSpy cannot be copied or moved, so the vector holds each spy by pointer.
  std::vector<std::unique_ptr<QSignalSpy>> prontos;
  for (TfrmInicial* frm : {&primeira, &segunda}) {
    frm->Aplicacao().TimerConnectLive.setInterval(100);
    prontos.push_back(std::make_unique<QSignalSpy>(frm, &TfrmInicial::InicializacaoBancoConcluida));
    frm->FormCreate();
    Ajustar(*frm, o);
  }
  // This is true only once both copies have emitted their signal.
  return TestEnv::Esperar([&] { return prontos[0]->count() > 0 && prontos[1]->count() > 0; });
}

bool IniciarAplicacao(TAplicacao& app, const TInicioJanela& o) {
  app.TimerConnectLive.setInterval(100);
  QSignalSpy done(&app, &TAplicacao::InicializacaoBancoConcluida);
  // If Iniciar fails, this returns false without waiting and without applying the overrides.
  if (!app.Iniciar()) return false;
  Ajustar(app, o);
  return TestEnv::Esperar([&] { return done.count() > 0; });
}

bool IniciarAplicacoes(TAplicacao& primeira, TAplicacao& segunda, const TInicioJanela& o) {
  std::vector<std::unique_ptr<QSignalSpy>> prontos;
  for (TAplicacao* app : {&primeira, &segunda}) {
    app->TimerConnectLive.setInterval(100);
    prontos.push_back(std::make_unique<QSignalSpy>(app, &TAplicacao::InicializacaoBancoConcluida));
    // If either Iniciar fails, this returns false at once, and the first copy may already be
    // running.
    if (!app->Iniciar()) return false;
    Ajustar(*app, o);
  }
  return TestEnv::Esperar([&] { return prontos[0]->count() > 0 && prontos[1]->count() > 0; });
}

void LojaDeliveryDireto(TWorkDir& work, TFakeHttpServer& server, const std::string& criado) {
  work.Instalacao("DELIVERYDIRETO", "URLBASE", server.Url());
  work.Instalacao("DELIVERYDIRETO", "CLIENTID", "cid-dd");
  work.Instalacao("DELIVERYDIRETO", "CLIENTSECRET", "segredo-dd");
  work.Setup("DELIVERYDIRETO", "HABILITARDD", "S");
  work.Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  work.Setup("CONFIG", "FUSO", "-03:00");
  // TOKEN and its refresh expiry are cleared, so the program must request a token from the fake.
  TestEnv::Sql("update configplataforma set IDLOJA='loja-dd', LOGIN='loja@dd', SENHA='senha-dd', TOKEN=NULL, "
               "DATAEXPIRAREFRESHTOKEN=NULL where PLATAFORMA='DD'");
  TestEnv::Sql("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values ('100', 'Pizza', 'P', 'N', 'N')");
  TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'DINHEIRO', 'DINHEIRO')");
  TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "values ('DINHEIRO', 'Dinheiro', 'OFFLINE', 'DD', 'N', 1)");
  // Tokens live one hour.
  server.Responder("POST", "/admin-api/token",
                   {200, R"({"access_token":"tok-dd","expires_in":3600,"refresh_token":"rt-dd"})"});
  // The amounts add up as subtotal 4500 + fee 500 − discount 0 = total 5000. Item 1 carries
  // customCode 100, which matches the product inserted above.
  server.Responder(
      "GET", "/admin-api/v1/orders",
      {200, R"({"data":{"orders":[{"id":4242,"created":")" + criado + R"(","type":"DELIVERY",)"
            R"("customer":{"firstName":"Ana","lastName":"Lima","telephone":"(11) 98765-4321"},)"
            R"("address":{"street":"Rua A","number":"10","neighborhood":"Centro","city":"Campinas","state":"SP"},)"
            R"("total":{"subtotal":{"value":4500},"deliveryFee":{"value":500},"discount":{"value":0},)"
            R"("total":{"value":5000},"requiredChange":{"value":0}},)"
            R"("items":[{"id":1,"name":"Pizza","customCode":"100","amount":1,"price":{"value":4500}}],)"
            R"("paymentMethod":{"name":"dinheiro","cardBrand":""},"isOnlinePayment":false}]}})"});
}
