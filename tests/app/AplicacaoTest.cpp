// The application object without a window: questions nobody can answer are
// "no", the work switches do nothing once the close has begun, the close ends
// once with "closed", the update's pause holds a switched-on timer, and a
// window that goes before the application leaves nothing behind that the
// workers could reach.
#include "EstadoDM.h"
#include "ProgramaEmExecucao.h"
#include "application/Aplicacao.h"
#include "core/infra/Background.h"
#include "core/orders/PalavrasPendentes.h"
#include "support/RelogioTeste.h"
#include "integrations/aiqfome/Aiqfome.h"
#include "integrations/opendelivery/OpenDelivery.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "ui/Inicial.h"

#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using TestEnv::Esperar;

class Aplicacao : public TDatabaseTest {};

// Mister Cheff's self-service switch as its marketplace keeps it.
bool ComandasLigadas(TAplicacao& app) {
  return dynamic_cast<TOpenDelivery&>(*app.Plataformas().Buscar(TPlataforma::MisterCheff))
      .ConfigOD()
      .Ler()
      .HabilitarChecagemComandaMC;
}

// The answer a question got: 1 yes, 0 no, -1 none.
int Resposta(TAppContext& ctx) {
  int resposta = -1;
  ctx.Perguntas.Perguntar("Aceitar o pedido?", [&] { resposta = 1; }, [&] { resposta = 0; });
  return resposta;
}

}  // namespace

TEST_F(Aplicacao, RunsHeadlessAndServesTheWindowThatIsAttachedOnly) {
  TAplicacao app;
  EXPECT_EQ(Resposta(app.Contexto()), 0) << "no window: the question is answered no";
  app.Contexto().Log.Linha(TCanalMemo::MemoLogs, "sem janela");
  app.Contexto().Notificador.PlaySom();
  EXPECT_FALSE(app.Contexto().Pendentes.PedidosPendentesVisivel());

  TRecordingMainWindow janela;
  janela.PendentesVisivel = true;
  app.DefinirJanela(&janela);
  EXPECT_EQ(Resposta(app.Contexto()), 1);
  app.Contexto().Log.Linha(MemoLogAF, "com janela");
  app.Contexto().Notificador.MostrarPedidoNovo(7, "E");
  EXPECT_TRUE(app.Contexto().Pendentes.PedidosPendentesVisivel());
  EXPECT_EQ(janela.Memo("MemoLogAF"), QStringList{"com janela"});
  EXPECT_EQ(janela.Memo("MemoLogs"), QStringList{}) << "lines written before it was attached went nowhere";
  EXPECT_EQ(janela.Chamadas(), (QStringList{"Perguntar(Aceitar o pedido?)", "MostrarPedidoNovo(7,E)"}));
  app.DefinirJanela(nullptr);
  EXPECT_EQ(Resposta(app.Contexto()), 0);
  app.Fechar();
}

TEST_F(Aplicacao, StartsWorkTimersAndClosesOnceStoppingEveryTimerAndSwitch) {
  TAplicacao app;
  ASSERT_TRUE(IniciarAplicacao(app, {.Pedidos = 0}));
  EXPECT_TRUE(app.InicializacaoConcluida());
  for (QTimer* t : {&app.TimerConnectLive, &app.TimerTokens, &app.TimerChecarPedidos, &app.TimerMonitorStatus,
                    &app.TimerTarefas})
    EXPECT_TRUE(t->isActive()) << t->objectName().toStdString();
  EXPECT_EQ(app.TimerChecarPedidos.interval(), 30000);
  // A worker switches the stage pipeline on: it starts on the application's thread.
  QThread* t = QThread::create([&] { app.Contexto().Trabalho.AtivarProcessarEtapas(); });
  t->start();
  ASSERT_TRUE(Esperar([&] { return t->isFinished(); }));
  delete t;
  ASSERT_TRUE(Esperar([&] { return app.TimerProcessarEtapas.isActive(); }));

  QSignalSpy fechado(&app, &TAplicacao::Fechado);
  app.IniciarFechamento();
  QTimer* incompletoAF = app.TimerPlataforma("TimerPedidoIncompletoAF");
  QTimer* comandas = app.TimerPlataforma("TimerPollingComandas");
  ASSERT_TRUE(incompletoAF && comandas);
  for (QTimer* timer : {&app.TimerConnectLive, &app.TimerTokens, &app.TimerChecarPedidos, &app.TimerMonitorStatus,
                        &app.TimerTarefas, &app.TimerProcessarEtapas, incompletoAF, comandas})
    EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
  // Switches and acceptance asked for during the close change nothing.
  app.Contexto().Trabalho.AtivarTimerPlataforma("TimerPedidoIncompletoAF");
  app.Contexto().Trabalho.AtivarTimerPlataforma("TimerPollingComandas");
  app.Contexto().Trabalho.AceitarPedido(1, true);
  app.LigarTimerPlataforma("TimerPollingComandas", true);
  app.Fechar();
  app.Fechar();
  QCoreApplication::processEvents();
  EXPECT_FALSE(incompletoAF->isActive());
  EXPECT_FALSE(comandas->isActive());
  EXPECT_EQ(fechado.count(), 1);
  EXPECT_TRUE(app.Encerrado());
}

// The marketplaces' own timers come from their declarations: found by name
// (also among the application's children), off at the start, at their
// declared intervals; a name nobody declares switches nothing. A timer whose
// tick runs its work once goes off at the tick (the run switches it on again).
TEST_F(Aplicacao, MakesTheTimersTheMarketplacesDeclare) {
  TAplicacao app;
  const struct {
    const char* nome;
    int intervalo;
  } casos[] = {{"TimerPedidoIncompletoAF", 2000}, {"TimerPollingComandas", 40000}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    QTimer* t = app.TimerPlataforma(c.nome);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(app.findChild<QTimer*>(c.nome), t);
    EXPECT_EQ(t->interval(), c.intervalo);
    EXPECT_FALSE(t->isActive());
  }
  EXPECT_EQ(app.TimerPlataforma("TimerNenhum"), nullptr);
  app.Contexto().Trabalho.AtivarTimerPlataforma("TimerNenhum");
  app.LigarTimerPlataforma("TimerNenhum", true);

  QTimer* incompletoAF = app.TimerPlataforma("TimerPedidoIncompletoAF");
  app.Estado().BancoConectado = true;
  incompletoAF->start(1);
  EXPECT_TRUE(Esperar([&] { return !incompletoAF->isActive(); }));
  app.Fechar();
}

// The settings window's switch of the self-service poll during an update's
// pause: the timer waits for the pause's end, and switching it off meanwhile
// keeps it off.
TEST_F(Aplicacao, SelfServicePollSwitchedOnDuringTheUpdatePauseStartsWhenTheTimersResume) {
  TAplicacao app;
  QTimer* comandas = app.TimerPlataforma("TimerPollingComandas");
  ASSERT_NE(comandas, nullptr);
  app.PararParaAtualizacao();
  app.LigarTimerPlataforma("TimerPollingComandas", true);
  EXPECT_TRUE(ComandasLigadas(app));
  EXPECT_FALSE(comandas->isActive());
  app.RetomarAposAtualizacao();
  EXPECT_TRUE(comandas->isActive());

  app.PararParaAtualizacao();
  EXPECT_FALSE(comandas->isActive());
  app.LigarTimerPlataforma("TimerPollingComandas", false);
  app.RetomarAposAtualizacao();
  EXPECT_FALSE(comandas->isActive());
  EXPECT_FALSE(ComandasLigadas(app));
  app.Fechar();
}

// Without a window the Delivery Much store is still kept open after a token
// call, and two store requests in a row end with the last one.
TEST_F(Aplicacao, KeepsTheDeliveryMuchStoreOpenWithoutAWindow) {
  TFakeHttpServer server;
  Work->Instalacao("DELIVERYMUCH", "URLBASE", server.Url() + "/api");
  Work->Setup("DELIVERYMUCH", "HABILITARDM", "S");
  server.Responder("PATCH", "/api/companies/comp-1/online", {204, "", "application/json", 200});
  server.Responder("PATCH", "/api/companies/comp-1/offline", {204, ""});
  TAplicacao app;
  TEstadoDeliveryMuch& dm = EstadoDM(app.Plataformas());
  dm.Token.Definir("tok");
  dm.CompanyId.Definir("comp-1");
  dm.Online.Definir("OFFLINE");
  QSignalSpy atualizada(&app, &TAplicacao::LojaAtualizada);
  auto* loja = dynamic_cast<TDeliveryMuch*>(app.Plataformas().Buscar("DM"));
  ASSERT_NE(loja, nullptr);
  loja->AposToken();
  loja->LojaDM("OFFLINE");
  ASSERT_TRUE(Esperar([&] { return atualizada.count() > 0; }));
  ASSERT_TRUE(TBackground::AguardarTodas(20000));
  EXPECT_EQ(server.Requests("PATCH", "/api/companies/comp-1/online").size(), 1u);
  EXPECT_EQ(server.Requests("PATCH", "/api/companies/comp-1/offline").size(), 1u);
  EXPECT_EQ(dm.Online.Valor(), "OFFLINE") << "the last request wins";
  EXPECT_EQ(atualizada.count(), 1);
  EXPECT_EQ(atualizada.at(0).at(0).toString(), "DM");
  app.Fechar();
}

TEST_F(Aplicacao, AWindowThatGoesFirstIsNoLongerReached) {
  TAplicacao app;
  {
    TfrmInicial frm(app);
    EXPECT_EQ(&frm.Estado(), &app.Estado());
    EXPECT_EQ(&frm.Plataformas(), &app.Plataformas());
  }
  // The window closed the application on its way out; what the workers would
  // reach now answers without it.
  EXPECT_TRUE(app.Encerrado());
  EXPECT_EQ(Resposta(app.Contexto()), 0);
  app.Contexto().Log.Linha(TCanalMemo::MemoLogs, "depois da janela");
  app.Contexto().Notificador.MostrarPedidoNovo(1, "E");
}

// The kept words' retries of the running program end at random within the
// last fifth of their wait: a word that failed waits 30 s, and comes back
// between 24 and 30 s, so the words of one outage do not all come back at
// one moment.
TEST_F(Aplicacao, KeptWordsComeBackSpreadOverTheLastFifthOfTheirWait) {
  struct TRelogio {
    ~TRelogio() { TRelogioTeste::Definir({}); }
  } relogio;
  // A fixed wall time: the monotonic clock stands until moved on.
  TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 6), QTime(12, 0)));
  TAplicacao app;
  TPalavrasPendentes& palavras = app.Estado().Palavras;
  constexpr int kPalavras = 40;
  for (int cod = 1; cod <= kPalavras; ++cod) palavras.Adiar(cod, TPalavrasPendentes::kAceite);
  auto liberadas = [&] {
    int n = 0;
    for (int cod = 1; cod <= kPalavras; ++cod) n += palavras.Liberada(cod, TPalavrasPendentes::kAceite) ? 1 : 0;
    return n;
  };

  TRelogioTeste::Adiantar(23);
  EXPECT_EQ(liberadas(), 0) << "none comes back before 24 s";
  TRelogioTeste::Adiantar(4);  // 27 s: each of them by then about half the time
  const int em27 = liberadas();
  EXPECT_GT(em27, 0) << "some come back before the full 30 s";
  EXPECT_LT(em27, kPalavras) << "not all at one moment";
  TRelogioTeste::Adiantar(2);  // 29 s
  EXPECT_GE(liberadas(), em27);
  TRelogioTeste::Adiantar(1);  // 30 s
  EXPECT_EQ(liberadas(), kPalavras) << "none waits past its full 30 s";
}
