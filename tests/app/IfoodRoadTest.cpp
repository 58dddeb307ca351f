// The road of one iFood order through the running program: the polling timer
// finds a PLACED event on a fake iFood server, the order is stored whole, its
// event is acknowledged only after that, the card shows, and automatic
// acceptance confirms it. A second poll of the same event creates nothing,
// and neither does a second copy of the program on the same database.
#include "ProgramaEmExecucao.h"
#include "support/RelogioTeste.h"
#include "application/Aplicacao.h"
#include "core/infra/Background.h"
#include "core/infra/Clock.h"
#include "core/infra/EsperaFalhas.h"
#include "core/infra/HttpClient.h"
#include "core/infra/Log.h"
#include "core/app/PollingDispatch.h"
#include "integrations/IfoodFixture.h"
#include "support/Controles.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "ui/Inicial.h"
#include "ui/LogsWindow.h"
#include "ui/OrderListPanel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>

namespace {

using TestEnv::Esperar;


class IfoodRoad : public TDatabaseTest {
protected:
  // A linked, open iFood store on the fake server with automatic acceptance
  // on and the products and payment type of the base order.
  void LojaAberta(TFakeHttpServer& server) {
    LojaIfoodAberta(*Work, server);
  }
  // Every poll offers the PLACED event of order ord-1.
  static void PedidoNovoNoPolling(TFakeHttpServer& server) {
    server.Responder("GET", "/order/v1.0/events:polling",
                     {200, R"([{"id":"ev-1","code":"PLC","fullCode":"PLACED","orderId":"ord-1",)"
                             R"("createdAt":"2024-03-06T13:05:09.000Z","merchantId":"loja-1"}])"});
  }
  // The open store offering ord-1 whole, acknowledging and confirming at once.
  void OfertaComConfirmacao(TFakeHttpServer& server) {
    LojaAberta(server);
    PedidoNovoNoPolling(server);
    server.Responder("GET", "/order/v1.0/orders/ord-1", {200, Texto(PedidoBase("ord-1"))});
    server.Responder("POST", "/order/v1.0/events/acknowledgment", {202, ""});
    server.Responder("POST", "/order/v1.0/orders/ord-1/confirm", {202, ""});
  }
  static size_t Confirmacoes(TFakeHttpServer& server) {
    return server.Requests("POST", "/order/v1.0/orders/ord-1/confirm").size();
  }
  static QVariant StatusPedido() { return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE CODPEDIDO='ord-1'"); }
  // The regular acceptance pass on the clock as it reads now: the liveness
  // ticks start it twice, then it is run once more by hand, and every task
  // it started has ended. What it would send is sent by then.
  static void PasseDeAceites(TAplicacao& app) {
    QSignalSpy sondas(&app, &TAplicacao::BancoVerificado);
    ASSERT_TRUE(Esperar([&] { return sondas.count() >= 2; })) << "the liveness ticks do not run";
    ASSERT_TRUE(TBackground::AguardarTodas(20000));
    app.RetomarAceites();
    ASSERT_TRUE(TBackground::AguardarTodas(20000));
    ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  }
};

}  // namespace

TEST_F(IfoodRoad, RunningProgramStoresAcknowledgesShowsAndConfirmsANewOrderOnce) {
  TFakeHttpServer server;
  LojaAberta(server);
  PedidoNovoNoPolling(server);
  server.Responder("GET", "/order/v1.0/orders/ord-1", {200, Texto(PedidoBase("ord-1"))});
  int linhasNoAck = -1;
  server.Handler("POST", "/order/v1.0/events/acknowledgment", [&](const TRecordedRequest&) {
    if (linhasNoAck < 0) linhasNoAck = TestEnv::Contar("ifooddetmovimento");
    return TCannedReply{202, ""};
  });
  server.Responder("POST", "/order/v1.0/orders/ord-1/confirm", {202, ""});

  TfrmInicial frm;
  ASSERT_TRUE(IniciarJanela(frm));

  ASSERT_TRUE(Esperar([&] { return !server.Requests("POST", "/order/v1.0/orders/ord-1/confirm").empty(); }))
      << "no confirmation sent";
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1' AND PLATAFORMA='IF'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(linhasNoAck, 1) << "the event is acknowledged only after the order is stored";
  ASSERT_TRUE(Esperar([&] { return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento").toString() == "A"; }));
  const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento").toInt();
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->Linha(cod) >= 0; })) << "the card shows";
  EXPECT_TRUE(Esperar([&] { return frm.findChild<QLabel*>("imgConectadoIF")->isVisible(); }))
      << "the token held shows the connected picture";

  // Later polls offer the same event again: nothing new is written or confirmed.
  const size_t polls = server.Requests("GET", "/order/v1.0/events:polling").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/order/v1.0/events:polling").size() >= polls + 2; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(server.Requests("POST", "/order/v1.0/orders/ord-1/confirm").size(), 1u);
  EXPECT_EQ(server.Requests("GET", "/order/v1.0/orders/ord-1").size(), 1u);
  frm.FormClose();
}

// A broken order (no items) is neither stored nor confirmed nor acknowledged
// while iFood serves it so, is logged once however many polls meet it, and is
// taken whole and confirmed once iFood serves it whole.
TEST_F(IfoodRoad, ABrokenOrderIsNotConfirmedAndIsTakenWholeLater) {
  TFakeHttpServer server;
  LojaAberta(server);
  PedidoNovoNoPolling(server);
  std::atomic<bool> inteiro{false};
  server.Handler("GET", "/order/v1.0/orders/ord-1", [&](const TRecordedRequest&) {
    QJsonObject pedido = PedidoBase("ord-1");
    if (!inteiro) pedido["items"] = QJsonArray{};
    return TCannedReply{200, Texto(pedido)};
  });
  server.Responder("POST", "/order/v1.0/events/acknowledgment", {202, ""});
  server.Responder("POST", "/order/v1.0/orders/ord-1/confirm", {202, ""});

  TfrmInicial frm;
  ASSERT_TRUE(IniciarJanela(frm, {.Mostrar = false}));
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/order/v1.0/orders/ord-1").size() >= 3; }))
      << "the broken order is tried again at every poll";
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  ASSERT_TRUE(EsvaziarLogs());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_TRUE(server.Requests("POST", "/order/v1.0/orders/ord-1/confirm").empty());
  EXPECT_TRUE(server.Requests("POST", "/order/v1.0/events/acknowledgment").empty());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ord-1' AND INFO LIKE '%pedido sem itens'"), 1);

  inteiro = true;
  ASSERT_TRUE(Esperar([&] { return !server.Requests("POST", "/order/v1.0/orders/ord-1/confirm").empty(); }))
      << "the order served whole is not confirmed";
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  ASSERT_TRUE(Esperar([&] { return !server.Requests("POST", "/order/v1.0/events/acknowledgment").empty(); }));
  frm.FormClose();
}

TEST_F(IfoodRoad, WorkersReachTheLogsWindowAndTheListThroughTheWindow) {
  TfrmInicial frm;
  // The end of the start-up clears the logs memo: the lines come after it.
  ASSERT_TRUE(IniciarJanela(frm, {.Mostrar = false, .Pedidos = 0}));
  ILogSink& log = frm;
  QThread* t = QThread::create([&] {
    for (int i = 0; i < 50; ++i) log.Linha(TCanalMemo::MemoLogs, QString("linha %1").arg(i));
  });
  t->start();
  ASSERT_TRUE(Esperar([&] { return t->isFinished(); }));
  delete t;
  ASSERT_TRUE(Esperar([&] { return Controle<TfrmLogs>(frm, "frmLogs")->LinhasMemo("MemoLogs").size() == 50; }));
  EXPECT_EQ(Controle<TfrmLogs>(frm, "frmLogs")->LinhasMemo("MemoLogs").first(), "linha 0");
  EXPECT_EQ(Controle<TfrmLogs>(frm, "frmLogs")->LinhasMemo("MemoLogs").last(), "linha 49");
  frm.FormClose();
}

// The copy that the updater starts ("UPDATE") runs beside the old one on the
// same database and the same store; two PCs on one server do the same. In one
// process the argument only skips the single-instance step, so two
// application objects (without windows, each with a recording window) stand
// for the two copies: both poll, both see the same event.
TEST_F(IfoodRoad, SecondCopyOnTheSameDatabaseAddsNoRowRewritesNoItemAndConfirmsOnce) {
  TFakeHttpServer server;
  LojaAberta(server);
  PedidoNovoNoPolling(server);
  // A slow order download keeps both copies' first imports in flight at once.
  server.Responder("GET", "/order/v1.0/orders/ord-1", {200, Texto(PedidoBase("ord-1")), "application/json", 400});
  server.Responder("POST", "/order/v1.0/events/acknowledgment", {202, ""});
  server.Responder("POST", "/order/v1.0/orders/ord-1/confirm", {202, ""});

  TRecordingMainWindow janelaAntigo, janelaAtualizado;
  TAplicacao antigo, atualizado;
  antigo.DefinirJanela(&janelaAntigo);
  atualizado.DefinirJanela(&janelaAtualizado);
  ASSERT_TRUE(IniciarAplicacoes(antigo, atualizado, {}));

  ASSERT_TRUE(Esperar([&] { return !server.Requests("POST", "/order/v1.0/orders/ord-1/confirm").empty(); }))
      << "no confirmation sent";
  ASSERT_TRUE(Esperar([&] { return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento").toString() == "A"; }));
  const auto itens = [] {
    return TestEnv::Valor("SELECT GROUP_CONCAT(CONCAT_WS('|', COD, CODMOV, CODITEM, NOME, VALOR, QUANT) ORDER BY COD) "
                          "FROM ifooddetmovimento")
        .toString();
  };
  const QString itensAntes = itens();

  // Both copies go on polling the same event until each has met the stored order.
  auto viuPedidoGravado = [](TRecordingMainWindow& janela) {
    return !janela.Memo("MemoLogIF").filter("Pedido ord-1 já existe na tabela ifoodmovimento").isEmpty();
  };
  ASSERT_TRUE(Esperar([&] { return viuPedidoGravado(janelaAntigo) && viuPedidoGravado(janelaAtualizado); }));
  const size_t polls = server.Requests("GET", "/order/v1.0/events:polling").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/order/v1.0/events:polling").size() >= polls + 4; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));

  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='ord-1'"), 1);
  EXPECT_EQ(itens(), itensAntes) << "the item rows are untouched";
  EXPECT_EQ(server.Requests("POST", "/order/v1.0/orders/ord-1/confirm").size(), 1u);
  EXPECT_EQ(TestEnv::Valor("SELECT STATUS FROM ifoodmovimento").toString(), "A");
  const int anuncios = janelaAntigo.Memo("MemoLogIF").filter("íncluido na tabela ifoodmovimento").size() +
                       janelaAtualizado.Memo("MemoLogIF").filter("íncluido na tabela ifoodmovimento").size();
  EXPECT_EQ(anuncios, 1) << "one copy announces the order";
  antigo.Fechar();
  atualizado.Fechar();
}

// iFood lists an order's cancellation before the order itself, and the
// confirmation that automatic acceptance sends is slow to answer: the order
// is taken in once, the cancellation applies as soon as the order is stored,
// and the acceptance that finishes afterwards never makes it 'A'.
TEST_F(IfoodRoad, CancellationListedBeforeItsOrderEndsRejectedWhileTheConfirmationIsSlow) {
  TFakeHttpServer server;
  LojaAberta(server);
  server.Responder("GET", "/order/v1.0/events:polling",
                   {200, R"([{"id":"ev-2","fullCode":"CANCELLED","orderId":"ord-1","createdAt":"2024-03-06T13:05:19.000Z"},)"
                         R"({"id":"ev-1","fullCode":"PLACED","orderId":"ord-1","createdAt":"2024-03-06T13:05:09.000Z"}])"});
  server.Responder("GET", "/order/v1.0/events:polling", {204, ""});
  server.Responder("GET", "/order/v1.0/orders/ord-1", {200, Texto(PedidoBase("ord-1"))});
  server.Responder("POST", "/order/v1.0/events/acknowledgment", {202, ""});
  server.Responder("POST", "/order/v1.0/orders/ord-1/confirm", {202, "", "application/json", 1500});

  TAplicacao app;
  ASSERT_TRUE(IniciarAplicacao(app));

  auto reconhecidos = [&] {
    QStringList ids;
    for (const auto& r : server.Requests("POST", "/order/v1.0/events/acknowledgment"))
      for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(r.Body)).array())
        ids << v.toObject().value("id").toString();
    return ids;
  };
  ASSERT_TRUE(Esperar([&] { return reconhecidos().size() >= 2; }));
  // Whatever the acceptance started runs to its end on the workers.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    ASSERT_TRUE(TPollingDispatch::AguardarChamadas(20000));
  }

  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE CODPEDIDO='ord-1'").toString(), "R");
  EXPECT_EQ(TestEnv::Valor("SELECT STATUSIFOOD FROM ifoodmovimento WHERE CODPEDIDO='ord-1'").toString(), "CANCELLED");
  EXPECT_EQ(reconhecidos().mid(0, 2), (QStringList{"ev-1", "ev-2"})) << "each once its order is stored";
  app.Fechar();
}

// The cancellation arrives while the automatic confirmation is still out:
// iFood answers the confirmation only once the cancellation is stored, and
// the order stays 'R'.
TEST_F(IfoodRoad, CancellationStoredWhileTheConfirmationIsOutKeepsTheOrderRejected) {
  TFakeHttpServer server;
  LojaAberta(server);
  std::atomic_bool confirmacaoSaiu{false};
  std::atomic_int pollsDepois{0};
  server.Handler("GET", "/order/v1.0/events:polling", [&](const TRecordedRequest&) {
    if (!confirmacaoSaiu) {
      return TCannedReply{200, R"([{"id":"ev-1","fullCode":"PLACED","orderId":"ord-1",)"
                               R"("createdAt":"2024-03-06T13:05:09.000Z"}])"};
    }
    ++pollsDepois;
    return TCannedReply{200, R"([{"id":"ev-2","fullCode":"CANCELLED","orderId":"ord-1",)"
                             R"("createdAt":"2024-03-06T13:05:19.000Z"}])"};
  });
  server.Responder("GET", "/order/v1.0/orders/ord-1", {200, Texto(PedidoBase("ord-1"))});
  server.Responder("POST", "/order/v1.0/events/acknowledgment", {202, ""});
  std::mutex trava;
  QString statusNaResposta;  // under trava: written by the fake server's thread
  auto respondida = [&] {
    std::lock_guard l(trava);
    return statusNaResposta;
  };
  server.Handler("POST", "/order/v1.0/orders/ord-1/confirm", [&](const TRecordedRequest&) {
    confirmacaoSaiu = true;
    QDeadlineTimer limite(15000);
    while (!limite.hasExpired() && TestEnv::Valor("SELECT STATUS FROM ifoodmovimento").toString() != "R")
      QThread::msleep(20);
    const QString status = TestEnv::Valor("SELECT STATUS FROM ifoodmovimento").toString();
    std::lock_guard l(trava);
    statusNaResposta = status;
    return TCannedReply{202, ""};
  });

  TAplicacao app;
  ASSERT_TRUE(IniciarAplicacao(app));

  ASSERT_TRUE(Esperar([&] { return !respondida().isEmpty(); })) << "no confirmation answered";
  ASSERT_EQ(respondida(), "R") << "the cancellation was stored while the confirmation was out";
  ASSERT_TRUE(Esperar([&] { return pollsDepois >= 3; }));
  app.TimerChecarPedidos.stop();
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    ASSERT_TRUE(TPollingDispatch::AguardarChamadas(20000));
  }

  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE CODPEDIDO='ord-1'").toString(), "R");
  EXPECT_EQ(server.Requests("POST", "/order/v1.0/orders/ord-1/confirm").size(), 1u);
  app.Fechar();
}

// Four iFood orders whose download never ends (a drip, under the size cap)
// come back at every poll; each poll also brings one new good order. Every
// good order is stored and acknowledged in the poll that brought it, also in
// the polls where the stuck ones are tried again after their wait. The
// deadline of each request is cut to 1 s so the stuck downloads end quickly.
TEST_F(IfoodRoad, FourStuckOrdersNeverHoldBackTheGoodOneOfAPoll) {
  struct TPrazoCurto {
    TPrazoCurto() { THttpClient::LimitarPrazo(1000); }
    ~TPrazoCurto() { THttpClient::LimitarPrazo(0); }
  } prazo;
  TFakeHttpServer server;
  LojaAberta(server);
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "N");
  TCannedReply preso{200, R"({"id":")"};
  preso.GotejarMs = 100;
  preso.Anunciar = 100000;
  for (int i = 1; i <= 4; ++i) server.Responder("GET", "/order/v1.0/orders/preso-" + std::to_string(i), preso);
  constexpr int kBons = 40;
  for (int i = 1; i <= kBons; ++i)
    server.Responder("GET", "/order/v1.0/orders/bom-" + std::to_string(i), {200, Texto(PedidoBase(QString("bom-%1").arg(i)))});

  auto reconhecidos = [&] {
    QStringList ids;
    for (const auto& r : server.Requests("POST", "/order/v1.0/events/acknowledgment"))
      for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(r.Body)).array())
        ids << v.toObject().value("id").toString();
    return ids;
  };
  server.Responder("POST", "/order/v1.0/events/acknowledgment", {202, ""});
  // Poll n offers the stuck orders and good order n (the newest event). When
  // poll n+1 comes, poll n has ended: its good order must be in.
  std::mutex lock;
  int polls = 0;
  QStringList atrasados;
  server.Handler("GET", "/order/v1.0/events:polling", [&](const TRecordedRequest&) {
    std::lock_guard l(lock);
    if (polls > 0 && polls <= kBons && !reconhecidos().contains(QString("ev-bom-%1").arg(polls)))
      atrasados << QString("bom-%1").arg(polls);
    ++polls;
    QJsonArray a;
    for (int i = 1; i <= 4; ++i)
      a.append(QJsonObject{{"id", QString("ev-preso-%1").arg(i)}, {"orderId", QString("preso-%1").arg(i)},
                           {"fullCode", "PLACED"}, {"createdAt", QString("2024-03-06T13:05:0%1.000Z").arg(i)}});
    if (polls <= kBons)
      a.append(QJsonObject{{"id", QString("ev-bom-%1").arg(polls)}, {"orderId", QString("bom-%1").arg(polls)},
                           {"fullCode", "PLACED"}, {"createdAt", "2024-03-06T13:05:59.000Z"}});
    return TCannedReply{200, QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString()};
  });
  auto pollsFeitos = [&] {
    std::lock_guard l(lock);
    return polls;
  };
  auto presos = [&] {
    size_t n = 0;
    for (int i = 1; i <= 4; ++i) n += server.Requests("GET", "/order/v1.0/orders/preso-" + std::to_string(i)).size();
    return n;
  };

  TfrmInicial frm;
  ASSERT_TRUE(IniciarJanela(frm, {.Mostrar = false}));
  // The first poll tries everything once; the next ones skip the stuck orders.
  ASSERT_TRUE(Esperar([&] { return pollsFeitos() >= 4; }, 60000));
  EXPECT_EQ(presos(), 4u);
  // Their wait is over: the next poll tries them again, after its good order.
  TRelogioTeste::Adiantar(TEsperaFalhas::kBaseSeg);
  ASSERT_TRUE(Esperar([&] { return presos() == 8u; }, 60000));
  const int depois = pollsFeitos();
  ASSERT_TRUE(Esperar([&] { return pollsFeitos() >= depois + 3; }, 60000));
  frm.FormClose();
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));

  std::lock_guard l(lock);
  EXPECT_TRUE(atrasados.isEmpty()) << "good orders not in within their poll: " << atrasados.join(", ").toStdString();
  EXPECT_EQ(presos(), 8u) << "the stuck orders wait 60 s after their second failure";
  // In the poll that tried the stuck orders again, its good order went first.
  int poll = 0, presosVistos = 0;
  bool bomAntes = false;
  for (const auto& r : server.Requests()) {
    if (r.Path == "/order/v1.0/events:polling") ++poll;
    if (r.Path == "/order/v1.0/orders/bom-" + std::to_string(poll)) bomAntes = true;
    if (r.Path.find("/orders/preso-") != std::string::npos && ++presosVistos == 5) {
      EXPECT_TRUE(bomAntes) << "poll " << poll << " tried a stuck order before its good one";
      break;
    }
    if (r.Path == "/order/v1.0/events:polling") bomAntes = false;
  }
  EXPECT_EQ(presosVistos, 5);
  for (const QString& ev : reconhecidos()) EXPECT_FALSE(ev.startsWith("ev-preso")) << ev.toStdString();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO LIKE 'preso-%'"), 0);
  EXPECT_GE(TestEnv::Contar("ifoodmovimento", "CODPEDIDO LIKE 'bom-%'"), depois + 2);
}

// The automatic confirmation answered 500: the order stays waiting with its
// accept word kept, and it is sent again once its back-off is over; stopped
// before that (the word still kept), the next start sends it at once. Either
// way iFood is asked until it answers, and the order ends 'A' once.
TEST_F(IfoodRoad, AFailedAutomaticConfirmationIsSentAgainOnItsBackOffAndAfterARestart) {
  // The clocks are only moved on (TRelogioTeste::Adiantar), and put back at the end.
  struct TRelogio {
    ~TRelogio() { TRelogioTeste::Definir({}); }
  } relogio;
  TFakeHttpServer server;
  LojaAberta(server);
  PedidoNovoNoPolling(server);
  server.Responder("GET", "/order/v1.0/orders/ord-1", {200, Texto(PedidoBase("ord-1"))});
  server.Responder("POST", "/order/v1.0/events/acknowledgment", {202, ""});
  std::atomic_int respostaConfirmacao{500};
  server.Handler("POST", "/order/v1.0/orders/ord-1/confirm",
                 [&](const TRecordedRequest&) { return TCannedReply{respostaConfirmacao.load(), ""}; });
  auto confirmacoes = [&] { return server.Requests("POST", "/order/v1.0/orders/ord-1/confirm").size(); };
  auto status = [] { return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE CODPEDIDO='ord-1'"); };

  {
    TAplicacao primeira;
    ASSERT_TRUE(IniciarAplicacao(primeira));
    ASSERT_TRUE(Esperar([&] { return confirmacoes() == 1u; })) << "no confirmation sent";
    ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("trevalinpalavras", "TENTATIVAS=1") == 1; }));
    // Within its wait (the liveness tick comes every 100 ms): not sent again.
    const size_t polls = server.Requests("GET", "/order/v1.0/events:polling").size();
    ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/order/v1.0/events:polling").size() >= polls + 3; }));
    EXPECT_EQ(confirmacoes(), 1u);
    TRelogioTeste::Adiantar(30);
    ASSERT_TRUE(Esperar([&] { return confirmacoes() == 2u; })) << "not sent again after its wait";
    ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("trevalinpalavras", "TENTATIVAS=2") == 1; }));
    EXPECT_TRUE(status().isNull());
    primeira.Fechar();
  }

  respostaConfirmacao = 202;
  TAplicacao segunda;
  ASSERT_TRUE(IniciarAplicacao(segunda));
  ASSERT_TRUE(Esperar([&] { return status().toString() == "A"; })) << "not accepted after the restart";
  ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("trevalinpalavras") == 0; }));
  const size_t polls = server.Requests("GET", "/order/v1.0/events:polling").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/order/v1.0/events:polling").size() >= polls + 3; }));
  TRelogioTeste::Adiantar(3600);
  ASSERT_NO_FATAL_FAILURE(PasseDeAceites(segunda));
  EXPECT_EQ(confirmacoes(), 3u);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  segunda.Fechar();
}

// The kept-word table refuses its insert just as the automatic accept of a new
// order begins (for 40 s): nothing goes out then, and the regular pass accepts
// the order once the database takes the word again.
TEST_F(IfoodRoad, AnAcceptWhoseWordTheDatabaseRefusedIsSentOnceTheDatabaseTakesIt) {
  struct TDesfazer {
    ~TDesfazer() {
      TRelogioTeste::Definir({});
      TestEnv::Sql("drop trigger if exists trevalinpalavras_recusa");
    }
  } desfazer;
  TFakeHttpServer server;
  OfertaComConfirmacao(server);
  auto confirmacoes = [&] { return Confirmacoes(server); };
  auto status = [] { return StatusPedido(); };
  TestEnv::Sql("create trigger trevalinpalavras_recusa before insert on trevalinpalavras for each row "
               "signal sqlstate '45000' set message_text='insert refused'");

  TAplicacao app;
  ASSERT_TRUE(IniciarAplicacao(app));
  ASSERT_TRUE(Esperar([&] {
    return TestEnv::Contar("ifoodlogs", "CODPEDIDO='ord-1' and INFO like 'Aceitar Pedido | O aceite não foi registrado%'") > 0;
  })) << "the automatic accept did not begin";
  EXPECT_EQ(confirmacoes(), 0u);
  EXPECT_TRUE(status().isNull());
  TRelogioTeste::Adiantar(40);
  TestEnv::Sql("drop trigger trevalinpalavras_recusa");
  // Some ticks later (the pass leaves an order it has just seen 30 s to its
  // own accept), and 30 s on.
  const size_t ticks = server.Requests("GET", "/order/v1.0/events:polling").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/order/v1.0/events:polling").size() >= ticks + 3; }));
  TRelogioTeste::Adiantar(30);
  ASSERT_TRUE(Esperar([&] { return status().toString() == "A"; })) << "not accepted once the database was back";
  ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("trevalinpalavras") == 0; }));
  const size_t polls = server.Requests("GET", "/order/v1.0/events:polling").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/order/v1.0/events:polling").size() >= polls + 3; }));
  TRelogioTeste::Adiantar(3600);
  ASSERT_NO_FATAL_FAILURE(PasseDeAceites(app));
  EXPECT_EQ(confirmacoes(), 1u);
  app.Fechar();
}

namespace {

// An order committed while automatic acceptance was on, and killed before its
// automatic accept began: the row is there, STATUS NULL, no kept word. What
// the next start does with it.
struct TCasoSemAceite {
  const char* Nome;
  const char* AceiteAuto;  // Setup.ini GERAL ACEITARPEDIDOAUTO at the next start
  const char* Antes;       // SQL run before the next start (empty: none)
  int Copias;              // copies of the program started on the database
  size_t Confirmacoes;     // confirm words iFood receives
  const char* Status;      // the order's STATUS at the end (empty: NULL)
};

const TCasoSemAceite CasosSemAceite[] = {
    {"AceiteAutomaticoLigado", "S", "", 1, 1, "A"},
    {"AceiteAutomaticoDesligado", "N", "", 1, 0, ""},
    {"CanceladoNesseMeioTempo", "S", "update ifoodmovimento set STATUS='R'", 1, 0, "R"},
    {"VerificacaoBloqueia", "S", "delete from integracaotipospag", 1, 0, ""},
    {"JaNoVorsel", "S", "insert into movimento (CODPEDIDOIFOOD) values ('ord-1')", 1, 0, ""},
    {"DuasCopias", "S", "", 2, 1, "A"},
};

void PrintTo(const TCasoSemAceite& c, std::ostream* os) { *os << c.Nome; }

class IfoodSemAceite : public IfoodRoad, public ::testing::WithParamInterface<TCasoSemAceite> {};

}  // namespace

TEST_P(IfoodSemAceite, TheNextStartAcceptsAnOrderAKillCaughtBeforeItsAutomaticAccept) {
  const TCasoSemAceite& c = GetParam();
  TFakeHttpServer server;
  OfertaComConfirmacao(server);
  auto confirmacoes = [&] { return Confirmacoes(server); };
  auto status = [] { return StatusPedido(); };

  // The first run stores the order and stops before any accept word: the
  // state a kill right after the commit leaves.
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "N");
  {
    TAplicacao primeira;
    ASSERT_TRUE(IniciarAplicacao(primeira));
    ASSERT_TRUE(Esperar([&] { return !server.Requests("POST", "/order/v1.0/events/acknowledgment").empty(); }));
    primeira.Fechar();
  }
  ASSERT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1' AND STATUS IS NULL"), 1);
  ASSERT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
  ASSERT_EQ(confirmacoes(), 0u);

  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", c.AceiteAuto);
  if (*c.Antes) TestEnv::Sql(c.Antes);
  TAplicacao segunda, terceira;
  if (c.Copias == 2)
    ASSERT_TRUE(IniciarAplicacoes(segunda, terceira, {}));
  else
    ASSERT_TRUE(IniciarAplicacao(segunda));
  if (c.Confirmacoes > 0)
    ASSERT_TRUE(Esperar([&] { return status().toString() == c.Status; })) << "not accepted at the start";
  // Some ticks later (each start's own look is over): nothing more is sent.
  const size_t polls = server.Requests("GET", "/order/v1.0/events:polling").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/order/v1.0/events:polling").size() >= polls + 4; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(confirmacoes(), c.Confirmacoes);
  if (*c.Status)
    EXPECT_EQ(status().toString(), QString(c.Status));
  else
    EXPECT_TRUE(status().isNull()) << status().toString().toStdString();
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  segunda.Fechar();
  if (c.Copias == 2) terceira.Fechar();
}

INSTANTIATE_TEST_SUITE_P(Casos, IfoodSemAceite, ::testing::ValuesIn(CasosSemAceite),
                         [](const auto& info) { return std::string(info.param.Nome); });
