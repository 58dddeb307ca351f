// The news banner and the update window, offscreen, against a fake update
// service and the real database.
#include "core/infra/Crypto.h"
#include "support/Controles.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "support/JanelaInicialTeste.h"
#include "ui/FancyDialog.h"
#include "ui/Inicial.h"
#include "ui/LiveUpdate.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace {

using TestEnv::Esperar;

// The same key is written into the installation's CHAVES entry and used to encrypt the AUTENT
// value stored in config.
const QString kChaveAES = "0123456789abcdefghijABCDEFGHIJ!@";

// Saves a window to a PNG in the run's pictures folder.
void Grab(QWidget* w, const QString& nome) {
  w->grab().save(TestEnv::PastaCapturas() + "/" + nome + ".png");
}

// Each test gets an installation pointed at a fake update service, a stored encrypted token, and a
// shown main window. TearDown closes that window before the database is released.
class NewsBanner : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    // Without a database, setup stops here and frm stays null, which TearDown checks.
    if (SemBanco()) return;
    Work->Instalacao("CHAVES", "AES", kChaveAES);
    Work->Instalacao("ATUALIZACAO", "URL", server.Url() + "/v1");
    TestEnv::Sql("INSERT INTO config (AUTENT) VALUES (:a)", {{":a", CriptografarAESComChave("C", "tk", kChaveAES)}});
    // The fake check answers with versao 20991231, versaoMinimaVorsel 20240102 and a 64-character
    // hash made of one repeated letter.
    server.Responder("GET", "/v1/atualizacoes/checar",
                     {200, R"({"descricao":"- Novo painel de pedidos\n- Correções na integração do iFood",)"
                           R"("versao":"20991231","versaoMinimaVorsel":"20240102","sha256":")" +
                               std::string(64, 'a') + R"("})"});
    frm = std::make_unique<TJanelaInicialTeste>();
    frm->FormCreate();
    // A short news delay keeps the banner's timing inside the test's waits.
    frm->AtrasoNewsMs = 20;
    frm->resize(1024, 500);
    frm->show();
  }
  void TearDown() override {
    if (frm) frm->FormClose();
    frm.reset();
    TDatabaseTest::TearDown();
  }
  // The banner counts as at a height only when its maximum height equals that height and its
  // animation has stopped, meaning it has settled.
  bool BannerEm(int altura) {
    return Controle<QFrame>(*frm, "rcPanelNews")->maximumHeight() == altura &&
           Controle<QVariantAnimation>(*frm, "FloatAnimationNews")->state() != QAbstractAnimation::Running;
  }
  // Oferta runs one check, waits for ChecagemConcluida with true as its first argument, and then
  // waits for the banner to settle at 50.
  void Oferta() {
    QSignalSpy checado(Controle<TfrmLiveUpdate>(*frm, "frmLiveUpdate"), &TfrmLiveUpdate::ChecagemConcluida);
    ASSERT_TRUE(Controle<TfrmLiveUpdate>(*frm, "frmLiveUpdate")->ChecarAtualizacao());
    ASSERT_TRUE(Esperar([&] { return checado.count() > 0; }));
    ASSERT_TRUE(checado.at(0).at(0).toBool());
    ASSERT_TRUE(Esperar([&] { return BannerEm(50); })) << "the banner slides in";
  }
  TFakeHttpServer server;
  std::unique_ptr<TJanelaInicialTeste> frm;
};

TEST_F(NewsBanner, OfferSlidesTheBannerInAndFillsTheUpdateWindow) {
  EXPECT_EQ(Controle<QFrame>(*frm, "rcPanelNews")->maximumHeight(), 0);
  // Clicking the title before any offer must leave the banner closed for the whole 300 ms wait.
  frm->findChild<TLabelClicavel*>("Label1")->clicked();
  EXPECT_FALSE(Esperar([&] { return Controle<QFrame>(*frm, "rcPanelNews")->maximumHeight() > 0; }, 300)) << "no offer, no banner";
  ASSERT_TRUE(Controle<TfrmLiveUpdate>(*frm, "frmLiveUpdate")->ChecarAtualizacao());
  // A second check while the first is still running must be refused.
  EXPECT_FALSE(Controle<TfrmLiveUpdate>(*frm, "frmLiveUpdate")->ChecarAtualizacao()) << "one check at a time";
  ASSERT_TRUE(Esperar([&] { return BannerEm(50); }));
  EXPECT_TRUE(Esperar([&] { return !frm->Estado().EmAndamento.Busy("LU.checar"); }));
  EXPECT_EQ(server.Requests("GET", "/v1/atualizacoes/checar").size(), 1u);
  // The minimum 20240102 is shown as 2024.01.02, and below the version 20991231 appears as
  // v.2099.12.31.
  EXPECT_EQ(Controle<QLabel>(*frm, "lbNews")->text(), QString::fromUtf8("Disponível nova versão! Para atualizar, será necessário ter no "
                                                   "mínimo o Vorsel na versão: 2024.01.02"));
  EXPECT_EQ(Controle<QPushButton>(*frm, "btNewsOK")->text(), QString::fromUtf8("Mais Informações"));
  TfrmLiveUpdate* w = Controle<TfrmLiveUpdate>(*frm, "frmLiveUpdate");
  EXPECT_EQ(w->windowTitle(), "Live Update");
  EXPECT_EQ(w->lbNovaVersao->text(), "v.2099.12.31");
  EXPECT_TRUE(w->MemoDescricao->toPlainText().startsWith("- Novo painel"));
  EXPECT_EQ(w->TabControl1->currentWidget(), w->tbEtapa1);
  EXPECT_EQ(frm->Estado().GVersaoMinimaVorsel, 20240102);
  // Esperar with a condition that is never true is used as a plain 100 ms pause before the
  // pictures.
  Esperar([] { return false; }, 100);
  Grab(frm.get(), "news-banner");
  Grab(w, "live-update-etapa1");
}

// "Mais Informações": a restaurant system older than the minimum gets the
// warning and keeps the banner; one at the minimum opens the update window.
TEST_F(NewsBanner, MoreInformationDependsOnTheRestaurantSystemVersion) {
  struct Caso {
    int versaoVorsel;
    bool abreJanela;
  };
  // 20240102 equals the minimum and opens the window. 20240101, one below it, gets the warning.
  for (const Caso& c : {Caso{20240102, true}, Caso{20240101, false}}) {
    SCOPED_TRACE(c.versaoVorsel);
    // Each round runs a fresh check, so the banner is back in before the button is clicked.
    Oferta();
    frm->Estado().GVersaoVorsel = c.versaoVorsel;
    Controle<QPushButton>(*frm, "btNewsOK")->click();
    if (c.abreJanela) {
      EXPECT_TRUE(Controle<TfrmLiveUpdate>(*frm, "frmLiveUpdate")->isVisible());
      EXPECT_FALSE(Controle<TFancyDialog>(*frm, "diag")->Aberto());
      EXPECT_TRUE(Esperar([&] { return BannerEm(0); })) << "the banner slides out";
      Controle<TfrmLiveUpdate>(*frm, "frmLiveUpdate")->hide();
    } else {
      EXPECT_FALSE(Controle<TfrmLiveUpdate>(*frm, "frmLiveUpdate")->isVisible());
      EXPECT_TRUE(Controle<TFancyDialog>(*frm, "diag")->Aberto());
      EXPECT_EQ(Controle<TFancyDialog>(*frm, "diag")->Tag, 1);
      EXPECT_EQ(Controle<QFrame>(*frm, "rcPanelNews")->maximumHeight(), 50) << "the banner stays";
      Esperar([] { return false; }, 600);
      Grab(frm.get(), "news-warning");
    }
  }
  // The title brings the banner back.
  frm->ShowNews(false);
  ASSERT_TRUE(Esperar([&] { return BannerEm(0); }));
  frm->findChild<TLabelClicavel*>("Label1")->clicked();
  EXPECT_TRUE(Esperar([&] { return BannerEm(50); }));
}

TEST_F(NewsBanner, TheTwoHourTickRunsTheCheck) {
  ASSERT_TRUE(Esperar([&] { return frm->InicializacaoConcluida() && frm->Estado().BancoConectado; }));
  QSignalSpy checado(Controle<TfrmLiveUpdate>(*frm, "frmLiveUpdate"), &TfrmLiveUpdate::ChecagemConcluida);
  // The tasks timer's timeout signal is invoked directly instead of waiting for the tick.
  ASSERT_TRUE(QMetaObject::invokeMethod(&frm->Aplicacao().TimerTarefas, "timeout"));
  ASSERT_TRUE(Esperar([&] { return checado.count() > 0; }));
  EXPECT_EQ(server.Requests("GET", "/v1/atualizacoes/checar").size(), 1u);
  EXPECT_TRUE(Esperar([&] { return BannerEm(50); }));
}

TEST_F(NewsBanner, FailedUpdateShowsItsReasonAndTheWindowCloses) {
  Oferta();
  TfrmLiveUpdate* w = Controle<TfrmLiveUpdate>(*frm, "frmLiveUpdate");
  w->show();
  QSignalSpy fim(w, &TfrmLiveUpdate::AtualizacaoConcluida);
  w->btAtualizar->click();  // no [ATUALIZACAO] URLPACOTE in Instalacao.ini
  ASSERT_TRUE(Esperar([&] { return fim.count() > 0; }));
  EXPECT_FALSE(fim.at(0).at(0).toBool());
  EXPECT_EQ(w->TabControl1->currentWidget(), w->tbEtapa2);
  EXPECT_TRUE(w->lbStatus->text().startsWith(QString::fromUtf8("Falha na atualização: "))) << w->lbStatus->text().toStdString();
  EXPECT_TRUE(w->lbStatus->text().contains("URLPACOTE"));
  EXPECT_TRUE(w->btAtualizar->isEnabled());
  EXPECT_TRUE(frm->Aplicacao().TimerTokens.isActive()) << "the program goes on";
  // The failure must be logged exactly once, with platform QT and the missing entry's name in
  // INFO.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='QT' AND INFO LIKE '%URLPACOTE%'"), 1);
  Grab(w, "live-update-falha");
  w->btVoltar->click();
  EXPECT_EQ(w->TabControl1->currentWidget(), w->tbEtapa1) << "the operator can try again";
  // The window is put back on stage 2 so the progress display can be driven by hand.
  w->TabControl1->setCurrentWidget(w->tbEtapa2);

  // The progress as the download reports it.
  w->lbStatus->setText("Baixando Trevalin...");
  // The expected 400 is 1000000 out of 2500000, that is 0.4 of 1000.
  w->IdHTTP1WorkBegin(2500000);
  w->IdHTTP1Work(1000000);
  EXPECT_EQ(w->lbStatusProgresso->text(), "1000000/2500000 bytes");
  EXPECT_EQ(w->ProgressBar->value(), 400);
  Grab(w, "live-update-progresso");
  // When the download ends, the bar must stand at its maximum whatever the last reported count
  // was.
  w->IdHTTP1WorkEnd();
  EXPECT_EQ(w->ProgressBar->value(), w->ProgressBar->maximum());

  w->btClose->click();
  EXPECT_FALSE(w->isVisible());
}

}  // namespace
