// The main window's Delivery Much store panel: opening it shows the store's
// last state, the switch opens or closes the store, and after each token call
// the store is kept open while the integration is on; switched off, the
// window still shows the way to the panel.
#include "EstadoDM.h"
#include "core/infra/Background.h"
#include "core/infra/IniFile.h"
#include "support/Controles.h"
#include "support/ArquivosRecusados.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "support/JanelaInicialTeste.h"
#include "ui/FancyDialog.h"
#include "ui/Inicial.h"
#include "ui/LiveUpdate.h"
#include "ui/LogsActionPanels.h"
#include "ui/LogsWindow.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <QCheckBox>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Fixture for every test here. The DELIVERYMUCH base URL is pointed at the fake server's /api
// before the window is built, and the window's Delivery Much state gets token "tok" and company
// "comp-1". Store open and close calls therefore land on /api/companies/comp-1/online or /offline.
class PainelLoja : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    // With no test database, setup stops here, so frm is never created and no server routes are
    // registered.
    if (SemBanco()) return;
    Work->Instalacao("DELIVERYMUCH", "URLBASE", server.Url() + "/api");
    frm = std::make_unique<TJanelaInicialTeste>();
    EstadoDM(frm->Plataformas()).Token.Definir("tok");
    EstadoDM(frm->Plataformas()).CompanyId.Definir("comp-1");
    // Both store calls answer 204 with an empty body; the tests judge them only by counting the
    // requests recorded on these two paths.
    server.Responder("PATCH", "/api/companies/comp-1/online", {204, ""});
    server.Responder("PATCH", "/api/companies/comp-1/offline", {204, ""});
  }
  // Adds the open and close requests seen so far; one offline PATCH and no online PATCH gives 1.
  int Patches() { return int(server.Requests("PATCH", "/api/companies/comp-1/online").size() +
                             server.Requests("PATCH", "/api/companies/comp-1/offline").size()); }
  TFakeHttpServer server;
  std::unique_ptr<TJanelaInicialTeste> frm;
};

// One row of the token table. habilitado is the HABILITARDM setting ("S" or "N"), online is the
// last known store state handed to EstadoDM, and nome labels the generated test.
struct CasoToken {
  const char* nome;
  const char* habilitado;
  const char* online;
  const char* esperado;  // "online", "offline" or "" for no request
};

class PainelLojaToken : public PainelLoja, public ::testing::WithParamInterface<CasoToken> {};

// Sets the switch and the last store state, fires the platform's AposToken hook, and waits for
// background work to end. It then checks that either nothing was sent, or exactly one PATCH went
// to the expected path carrying the bearer token.
TEST_P(PainelLojaToken, AfterATokenCallTheStoreIsKeptOpenWhileTheIntegrationIsOn) {
  const CasoToken& c = GetParam();
  Work->Setup("DELIVERYMUCH", "HABILITARDM", c.habilitado);
  EstadoDM(frm->Plataformas()).Online.Definir(c.online);
  // The token call's end, as the application hands it to the marketplace.
  frm->Plataformas().Capacidade<IControlesPlataforma>("DM")->AposToken();
  // All background tasks must end within the 20000 bound; otherwise the request counts below could
  // be read too early.
  ASSERT_TRUE(TBackground::AguardarTodas(20000));  // the store call, when one was started, has ended
  if (QString(c.esperado).isEmpty()) {
    EXPECT_EQ(Patches(), 0);
  } else {
    const auto reqs = server.Requests("PATCH", "/api/companies/comp-1/" + std::string(c.esperado));
    // The total must be 1, so a stray request in the opposite direction also fails the case.
    ASSERT_EQ(Patches(), 1);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer tok");
  }
}

// Enabled and closed reopens; enabled with the store open, or with no known state, sends nothing;
// disabled and open closes. The name lambda makes each case report under its nome.
INSTANTIATE_TEST_SUITE_P(Casos, PainelLojaToken,
                         ::testing::Values(CasoToken{"OnAndClosedReopens", "S", "OFFLINE", "online"},
                                           CasoToken{"OnAndOpenSendsNothing", "S", "ONLINE", ""},
                                           CasoToken{"OnAndUnknownSendsNothing", "S", "", ""},
                                           CasoToken{"OffCloses", "N", "ONLINE", "offline"}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(PainelLoja, TheSwitchFollowsTheStoreAndOpensOrClosesIt) {
  frm->resize(1000, 700);
  frm->show();
  EstadoDM(frm->Plataformas()).Online.Definir("ONLINE");
  emit frm->findChild<TLabelClicavel*>("imgConectadoDM")->clicked();
  EXPECT_TRUE(frm->findChild<QFrame*>("panelDetalhes")->isVisible());
  EXPECT_TRUE(frm->findChild<QCheckBox*>("swAbrirLojaDM")->isChecked());
  // Opened from the connected picture, the details panel sits 150 pixels above the window's bottom
  // edge; opened from the disconnected picture it is expected 160 above.
  EXPECT_EQ(frm->findChild<QFrame*>("panelDetalhes")->y(), frm->height() - 150);

  // Closing asks first, naming the store's marketplace; "Não" (the default) keeps it open.
  auto* diag = Controle<TFancyDialog>(*frm, "diag");
  // Waits until the confirmation dialog is open and its second button is visible, meaning the
  // closing question is on screen.
  auto pergunta = [&] {
    return TestEnv::Esperar([&] { return diag->Aberto() && diag->RectBtn2->isVisible(); });
  };
  frm->findChild<QCheckBox*>("swAbrirLojaDM")->click();  // off
  ASSERT_TRUE(pergunta());
  EXPECT_TRUE(diag->LabelMensagem->text().contains("Fechar a loja no Delivery Much?"))
      << diag->LabelMensagem->text().toStdString();
  EXPECT_EQ(diag->LabelBtn2->text(), QString::fromUtf8("Não"));
  // Answering "Não" must leave the switch checked and send no PATCH at all.
  diag->RectBtn2->click();
  EXPECT_TRUE(frm->findChild<QCheckBox*>("swAbrirLojaDM")->isChecked());
  EXPECT_EQ(Patches(), 0);
  // The dialog must be gone before the next click, so the second question is not confused with the
  // first one still closing.
  ASSERT_TRUE(TestEnv::Esperar([&] { return !diag->Aberto(); }));
  frm->findChild<QCheckBox*>("swAbrirLojaDM")->click();  // off, and "Sim"
  ASSERT_TRUE(pergunta());
  // "Sim" writes HABILITARDM=N to the ini, changes the status to "Loja Fechada!" and sends exactly
  // one offline PATCH; the last two happen asynchronously, hence the waits.
  diag->RectBtn1->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return LerIni("DELIVERYMUCH", "HABILITARDM") == "N"; }));
  ASSERT_TRUE(TestEnv::Esperar([&] { return frm->findChild<QLabel*>("lbStatusLojaDM")->text() == "Loja Fechada!"; }));
  EXPECT_EQ(server.Requests("PATCH", "/api/companies/comp-1/offline").size(), 1u);
  // Connected with its store closed, the footer says the store is closed.
  EXPECT_EQ(frm->findChild<QLabel*>("imgConectadoDM")->text(), QString::fromUtf8("Delivery Much conectado (loja fechada)"));
  EXPECT_FALSE(frm->findChild<QCheckBox*>("swAbrirLojaDM")->isChecked());
  frm->grab().save(TestEnv::PastaCapturas() + "/trevalin-painel-loja.png");

  emit frm->findChild<TLabelClicavel*>("lbFecharDetalhes")->clicked();
  EXPECT_FALSE(frm->findChild<QFrame*>("panelDetalhes")->isVisible());
  emit frm->findChild<TLabelClicavel*>("imgDesconectadoDM")->clicked();
  EXPECT_FALSE(frm->findChild<QCheckBox*>("swAbrirLojaDM")->isChecked());
  // Reopened from the disconnected picture, the switch still shows the store closed.
  EXPECT_EQ(frm->findChild<QFrame*>("panelDetalhes")->y(), frm->height() - 160);
  frm->findChild<QCheckBox*>("swAbrirLojaDM")->click();  // on
  // Switching on shows "Aguarde..." and writes HABILITARDM=S at once, while "Loja Aberta!" only
  // appears once the open call has finished.
  EXPECT_EQ(frm->findChild<QLabel*>("lbStatusLojaDM")->text(), "Aguarde...");
  EXPECT_EQ(LerIni("DELIVERYMUCH", "HABILITARDM"), "S");
  ASSERT_TRUE(TestEnv::Esperar([&] { return frm->findChild<QLabel*>("lbStatusLojaDM")->text() == "Loja Aberta!"; }));
  // Closing is confirmed in advance so that close() is not held up by a question.
  frm->ConfirmarFechamento = [] { return true; };
  frm->close();
}

// Setup.ini is refused as a file, so saving the switch fails. After "Sim", a later dialog must
// name Setup.ini, and exactly one offline PATCH must still go out.
TEST_F(PainelLoja, AnUnwritableSetupIniIsNamedAndTheStoreStillSwitches) {
  TArquivosRecusados recusa({}, {Work->File("Setup.ini")});
  frm->resize(1000, 700);
  frm->show();
  EstadoDM(frm->Plataformas()).Online.Definir("ONLINE");
  emit frm->findChild<TLabelClicavel*>("imgConectadoDM")->clicked();
  frm->findChild<QCheckBox*>("swAbrirLojaDM")->click();  // off: the switch cannot be kept in Setup.ini
  ASSERT_TRUE(TestEnv::Esperar([&] { return Controle<TFancyDialog>(*frm, "diag")->RectBtn2->isVisible(); }));
  Controle<TFancyDialog>(*frm, "diag")->RectBtn1->click();  // "Sim" to closing the store
  // Waits for the dialog to reopen with a message naming Setup.ini; the closing question shown
  // just before does not contain it.
  ASSERT_TRUE(TestEnv::Esperar([&] {
    return Controle<TFancyDialog>(*frm, "diag")->Aberto() &&
           Controle<TFancyDialog>(*frm, "diag")->LabelMensagem->text().contains("Setup.ini");
  }));
  EXPECT_TRUE(Controle<TFancyDialog>(*frm, "diag")->LabelMensagem->text().contains("Setup.ini")) << Controle<TFancyDialog>(*frm, "diag")->LabelMensagem->text().toStdString();
  ASSERT_TRUE(TestEnv::Esperar([&] { return Patches() == 1; }));
  EXPECT_EQ(server.Requests("PATCH", "/api/companies/comp-1/offline").size(), 1u);
  frm->ConfirmarFechamento = [] { return true; };
  frm->close();
}

TEST_F(PainelLoja, SwitchedOffItShowsItsDisconnectedPictureAtTheTokenTick) {
  // The way to the store panel (and its switch) stays on the window; other
  // switched-off platforms keep their pictures hidden.
  Work->Setup("DELIVERYMUCH", "HABILITARDM", "N");
  frm->resize(1024, 768);
  frm->show();
  // The connected picture is shown by hand first, so the tick has to be the thing that hides it.
  frm->findChild<QLabel*>("imgConectadoDM")->show();
  // The token timer's handler is called directly, with the database marked connected beforehand.
  frm->Estado().BancoConectado = true;
  frm->Aplicacao().Dispatch().TimerTokensTimer();
  EXPECT_FALSE(frm->findChild<QLabel*>("imgDesconectadoDM")->isHidden());
  EXPECT_TRUE(frm->findChild<QLabel*>("imgConectadoDM")->isHidden());
  // Only Delivery Much keeps its disconnected picture when switched off; the VS and IF pictures
  // stay hidden.
  EXPECT_TRUE(frm->findChild<QLabel*>("imgDesconectadoVS")->isHidden());
  EXPECT_TRUE(frm->findChild<QLabel*>("imgDesconectadoIF")->isHidden());
  // Switched off with no known store state, the tick sends no close request.
  EXPECT_EQ(Patches(), 0);
  frm->grab().save(TestEnv::PastaCapturas() + "/dm-desligado.png");
  frm->ConfirmarFechamento = [] { return true; };
  frm->close();
}

}  // namespace

namespace {

// The typed root "docs.0" in the logs panel's Edit1 selects the first order, so after Button4
// fetches /api/orders the memo shows "dm-9" but not the top-level "total". The request also
// carries the bearer token.
TEST_F(PainelLoja, TheLogsWindowsTestRequestShowsTheListFromTheTypedRoot) {
  server.Responder("GET", "/api/orders", {200, R"({"total":1,"docs":[{"id":"dm-9","code":"X1"}]})"});
  Controle<TPaineisAcoesLogs>(*frm, "PaineisAcoesLogs")->Controle<QLineEdit>("Edit1")->setText("docs.0");
  Controle<TPaineisAcoesLogs>(*frm, "PaineisAcoesLogs")->Controle<QPushButton>("Button4")->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return Controle<TfrmLogs>(*frm, "frmLogs")->Memo("MemoJsonDM")->toPlainText().contains("dm-9"); }));
  EXPECT_FALSE(Controle<TfrmLogs>(*frm, "frmLogs")->Memo("MemoJsonDM")->toPlainText().contains("total"));
  EXPECT_EQ(server.Requests("GET", "/api/orders").at(0).Header("Authorization"), "Bearer tok");
}

}  // namespace
