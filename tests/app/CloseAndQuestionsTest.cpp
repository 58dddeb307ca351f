// The main window's questions from workers and its close: questions queue and
// each keeps its own answers, a closing window answers them "no", and the
// close ends promptly while a marketplace holds its reply, with no worker left
// to touch the window afterwards.
#include "core/infra/Background.h"
#include "core/infra/HttpClient.h"
#include "core/app/Platforms.h"
#include "support/Controles.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "support/JanelaInicialTeste.h"
#include "ui/FancyDialog.h"
#include "ui/Inicial.h"
#include "ui/LogsWindow.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using TestEnv::Esperar;

class WindowQuestions : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    Frm = std::make_unique<TJanelaInicialTeste>();
    Frm->ConfirmarFechamento = [] { return true; };
    Controle<TFancyDialog>(*Frm, "diag")->Velocidade = 0.2;
    Frm->show();
  }
  void TearDown() override {
    Frm.reset();
    TDatabaseTest::TearDown();
  }
  bool NaTela(const QString& texto) {
    return Esperar([&] { return Controle<TFancyDialog>(*Frm, "diag")->Aberto() && Controle<TFancyDialog>(*Frm, "diag")->LabelMensagem->text() == texto; }, 5000);
  }
  // Raised from a worker thread, as acceptance does.
  void PerguntarDeUmWorker(const QString& texto) {
    std::thread([this, texto] {
      Frm->Perguntar(
          texto, [this, texto] { Respostas << texto + ":sim"; }, [this, texto] { Respostas << texto + ":nao"; });
    }).join();
  }
  std::unique_ptr<TJanelaInicialTeste> Frm;
  QStringList Respostas;  // written on the UI thread only
};

}  // namespace

TEST_F(WindowQuestions, TwoQuestionsBackToBackAreBothAnsweredEachWithItsOwnCallback) {
  PerguntarDeUmWorker("Pedido 11?");
  PerguntarDeUmWorker("Pedido 12?");
  std::thread([this] { Frm->Mensagem(TTipoMensagem::Info, "aviso"); }).join();

  ASSERT_TRUE(NaTela("Pedido 11?"));
  Controle<TFancyDialog>(*Frm, "diag")->RectBtn1->click();
  ASSERT_TRUE(NaTela("Pedido 12?")) << "the later question and message did not replace the first";
  Controle<TFancyDialog>(*Frm, "diag")->RectBtn2->click();
  ASSERT_TRUE(NaTela("aviso"));
  Controle<TFancyDialog>(*Frm, "diag")->RectBtn1->click();
  ASSERT_TRUE(Esperar([&] { return !Controle<TFancyDialog>(*Frm, "diag")->Aberto(); }, 5000));
  EXPECT_EQ(Respostas, QStringList({"Pedido 11?:sim", "Pedido 12?:nao"}));

  // A look at an acceptance question as the operator sees it (saved for the
  // developer, not compared).
  PerguntarDeUmWorker("Confirma aprovação do pedido?\nPedido 7731 - Maria Aparecida dos Santos Oliveira");
  ASSERT_TRUE(NaTela("Confirma aprovação do pedido?\nPedido 7731 - Maria Aparecida dos Santos Oliveira"));
  auto* opacidade = qobject_cast<QGraphicsOpacityEffect*>(Controle<TFancyDialog>(*Frm, "diag")->Layout->graphicsEffect());
  ASSERT_TRUE(Esperar([&] { return qFuzzyCompare(opacidade->opacity(), 1.0); }, 5000));
  Frm->grab().save(TestEnv::PastaCapturas() + "/pergunta-aceite.png");
}

TEST_F(WindowQuestions, ClosingAnswersTheWaitingQuestionsNo) {
  PerguntarDeUmWorker("Pedido 21?");
  PerguntarDeUmWorker("Pedido 22?");
  ASSERT_TRUE(NaTela("Pedido 21?"));
  Frm->FormClose();
  EXPECT_EQ(Respostas, QStringList({"Pedido 21?:nao", "Pedido 22?:nao"}));
  // Asked after the close began: answered "no" at once, never shown.
  PerguntarDeUmWorker("Pedido 23?");
  ASSERT_TRUE(Esperar([&] { return Respostas.size() == 3; }, 5000));
  EXPECT_EQ(Respostas.last(), "Pedido 23?:nao");
  EXPECT_FALSE(Controle<TFancyDialog>(*Frm, "diag")->Aberto());
}

namespace {

// A marketplace whose poll waits on a fake server that holds its reply for
// 20 s, and then writes to the window's state: after the close that write
// must have happened already, or never.
class TMarketplaceLento : public TPlatformBase {
public:
  void Polling(const QString&) override {
    Registrar("inicio");
    THttpRequest r;
    r.Url = Url + "/lento";
    const THttpResponse resp = THttpClient::Send(r);
    Estado->lsGeral.SetValue("lento.fim", resp.Error);
    Registrar("fim:" + QString::number(resp.StatusCode));
  }
  void Registrar(const QString& e) {
    QMutexLocker l(&Lock);
    Eventos << e;
  }
  QStringList Lidos() {
    QMutexLocker l(&Lock);
    return Eventos;
  }
  QString Url;
  TMainState* Estado = nullptr;
  QMutex Lock;
  QStringList Eventos;
};

}  // namespace

TEST_F(WindowQuestions, CloseWhileAMarketplaceHoldsItsReplyEndsPromptlyAndNothingRunsAfter) {
  std::mutex m;
  std::condition_variable cv;
  bool liberar = false;
  TFakeHttpServer servidor;
  servidor.Handler("GET", "/lento", [&](const TRecordedRequest&) {
    std::unique_lock l(m);
    cv.wait_for(l, std::chrono::seconds(20), [&] { return liberar; });
    return TCannedReply{200, "{}"};
  });
  auto lento = std::make_shared<TMarketplaceLento>();
  lento->Url = servidor.Url();
  lento->Estado = &Frm->Estado();
  Work->Setup("IFOOD", "HABILITARIF", "S");
  Frm->Plataformas().Registrar("IF", lento);
  Controle<TfrmLogs>(*Frm, "frmLogs")->show();  // an open logs window does not keep the program running

  Frm->Aplicacao().TimerConnectLive.setInterval(100);
  Frm->FormCreate();
  Frm->Aplicacao().TimerChecarPedidos.setInterval(100);
  ASSERT_TRUE(Esperar([&] { return !servidor.Requests("GET", "/lento").empty(); }, 20000));

  QSignalSpy fechado(Frm.get(), &TfrmInicial::Fechado);
  bool janelaRespondeu = false;
  QElapsedTimer relogio;
  relogio.start();
  Frm->close();
  EXPECT_FALSE(Frm->isVisible()) << "the window goes at once";
  // When the aborted worker has already ended, the close completes inside
  // close(); otherwise the window waits for it with its event loop running.
  const bool concluidoNoClose = fechado.count() == 1;
  QTimer::singleShot(0, [&] { janelaRespondeu = true; });
  ASSERT_TRUE(Esperar([&] { return fechado.count() == 1; }, 30000));
  const qint64 duracao = relogio.elapsed();
  if (!concluidoNoClose) EXPECT_TRUE(janelaRespondeu) << "the event loop kept running while the workers ended";
  EXPECT_LT(duracao, 8000) << "the held request was aborted, not waited for";
  EXPECT_EQ(TBackground::TarefasAtivas(), 0);
  EXPECT_EQ(lento->Lidos().join(","), "inicio,fim:0");
  EXPECT_FALSE(Controle<TfrmLogs>(*Frm, "frmLogs")->isVisible());
  EXPECT_TRUE(Frm->Encerrado());

  Frm.reset();  // the state goes; the marketplace outlives it
  {
    std::lock_guard l(m);
    liberar = true;
  }
  cv.notify_all();
  EXPECT_TRUE(TBackground::AguardarTodas(5000));
  EXPECT_EQ(lento->Lidos().join(","), "inicio,fim:0");
  EXPECT_FALSE(THttpClient::Interrompido()) << "requests work again for whatever comes next";
}
