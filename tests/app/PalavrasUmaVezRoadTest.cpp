// The words to the marketplaces through the running program: two copies on
// one database (two PCs of one restaurant, started together after a kill)
// send each report and finish once; an order the marketplace cancelled is told
// nothing, its finish included; an iFood order cancelled in the poll that
// brought it is never confirmed; and a backlog of kept words after an outage
// drains at the marketplace's pace, its accepts first.
#include "ProgramaEmExecucao.h"
#include "application/Aplicacao.h"
#include "core/app/PollingDispatch.h"
#include "core/infra/Crypto.h"
#include "core/infra/RitmoChamadas.h"
#include "core/orders/PalavrasPendentes.h"
#include "integrations/IfoodFixture.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>

namespace {

using TestEnv::Esperar;

class PalavrasUmaVezRoad : public TDatabaseTest {
protected:
  // A Meu Pedido store on the fake server, logged in, whose polls list
  // nothing new and whose order words answer after respostaMs (the accepts
  // after aceiteMs).
  void LojaMeuPedido(TFakeHttpServer& mp, int respostaMs, int aceiteMs = 0) {
    Work->Instalacao("MEUPEDIDO", "URLBASE", mp.Url());
    Work->Setup("MEUPEDIDO", "HABILITARMP", "S");
    Work->Instalacao("CHAVES", "CRIPTOGRAFAR", "K3y-Da-Lojaa");
    TestEnv::Sql("UPDATE configplataformas SET EMAILMP='loja@exemplo.com', SENHAMP=:s WHERE COD=1",
                 {{":s", Criptografar("C", "senha")}});
    mp.Responder("POST", "/session/auth", {200, R"({"token":"tok-mp-0123456789"})"});
    mp.Responder("GET", "/orders/pooling", {200, "[]"});
    Palavra(mp, "approve", aceiteMs);
    for (const char* palavra : {"traffic", "ready", "concluded"}) Palavra(mp, palavra, respostaMs);
  }
  // Every order's word answers 204 after ms.
  static void Palavra(TFakeHttpServer& mp, const std::string& palavra, int ms) {
    for (int i = 0; i < 64; ++i)
      mp.Responder("POST", "/orders/status/p" + std::to_string(i) + "/" + palavra, {204, "", "application/json", ms});
  }
  // An order of the store and the restaurant's row of it.
  static int Pedido(const QString& codPedido, const QVariant& status, const QString& statusMov,
                    const QString& statusIfood, const QString& aberto = "S") {
    auto conn = TestEnv::Conexao();
    conn->Exec("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, TIPOATENDIMENTO) values (:c, 'MP', :s, 'E')",
               {{":c", codPedido}, {":s", status}});
    const int cod = conn->Scalar("select LAST_INSERT_ID()").toInt();
    conn->Exec("insert into ifooddetmovimento (CODMOV, NOME, PLATAFORMA) values (:m, 'Item', 'MP')", {{":m", cod}});
    if (!statusMov.isEmpty())
      conn->Exec("insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, TIPOATENDIMENTO) "
                 "values (:c, :s, :si, :a, 'E')",
                 {{":c", codPedido}, {":s", statusMov}, {":si", statusIfood}, {":a", aberto}});
    return cod;
  }
  // A word kept in the table, as a kill or an outage left it.
  static void Guardada(int cod, const QString& codPedido, const QString& palavra, int tentativas) {
    TestEnv::Sql("insert into trevalinpalavras (CODMOV, PLATAFORMA, CODPEDIDO, PALAVRA, TENTATIVAS, CRIADO) "
                 "values (:m, 'MP', :c, :p, :t, NOW())",
                 {{":m", cod}, {":c", codPedido}, {":p", palavra}, {":t", tentativas}});
  }
  static void MonitorRapido(TAplicacao& app) { app.TimerMonitorStatus.setInterval(150); }
};

}  // namespace

TEST_F(PalavrasUmaVezRoad, TwoCopiesStartedTogetherAfterAKillSendEachWordOnceAndNoneForACancelledOrder) {
  TFakeHttpServer mp;
  LojaMeuPedido(mp, 150);
  // What a kill left: orders sent out, ready and closed, some of their words
  // kept as out; two orders the marketplace cancelled, one while it was out
  // and then closed by the restaurant.
  for (int i = 0; i < 4; ++i) {
    const QString n = QString::number(i);
    const int fora = Pedido("p" + n, "C", "T", "I");
    Pedido("p1" + n, "C", "P", "V");
    const int fechado = Pedido("p2" + n, "V", "F", "I", "N");
    if (i % 2 == 0) {
      Guardada(fora, "p" + n, "TRAFFIC", 0);
      Guardada(fechado, "p2" + n, "CONCLUDED", 1);
    }
  }
  Pedido("p30", "R", "F", "I", "N");
  Pedido("p31", "R", "T", "I");

  TAplicacao um, outro;
  ASSERT_TRUE(IniciarAplicacoes(um, outro, {.Tokens = 200}));
  MonitorRapido(um);
  MonitorRapido(outro);

  ASSERT_TRUE(Esperar(
      [] {
        return TestEnv::Contar("ifoodmovimento", "STATUS='T'") == 4 && TestEnv::Contar("ifoodmovimento", "STATUS='V'") == 4 &&
               TestEnv::Contar("ifoodmovimentoam") == 5 && TestEnv::Contar("trevalinpalavras") == 0;
      },
      60000))
      << TestEnv::Contar("ifoodmovimento", "STATUS='T'") << " " << TestEnv::Contar("ifoodmovimento", "STATUS='V'")
      << " " << TestEnv::Contar("ifoodmovimentoam") << " " << TestEnv::Contar("trevalinpalavras");
  // Both copies' monitors pass over the orders again.
  const size_t polls = mp.Requests("GET", "/orders/pooling").size();
  ASSERT_TRUE(Esperar([&] { return mp.Requests("GET", "/orders/pooling").size() >= polls + 6; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));

  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string n = std::to_string(i);
    EXPECT_EQ(mp.Requests("POST", "/orders/status/p" + n + "/traffic").size(), 1u);
    EXPECT_EQ(mp.Requests("POST", "/orders/status/p1" + n + "/ready").size(), 1u);
    EXPECT_EQ(mp.Requests("POST", "/orders/status/p2" + n + "/concluded").size(), 1u);
  }
  // The cancelled orders: nothing sent, the closed one archived as cancelled.
  for (const auto& r : mp.Requests())
    EXPECT_TRUE(r.Path.find("/p30/") == std::string::npos && r.Path.find("/p31/") == std::string::npos) << r.Path;
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimentoam where CODPEDIDO='p30'").toString(), "R");
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where CODPEDIDO='p31'").toString(), "R");
  um.Fechar();
  outro.Fechar();
}

TEST_F(PalavrasUmaVezRoad, AnIfoodOrderCancelledInThePollThatBroughtItIsNeverConfirmed) {
  TFakeHttpServer server;
  LojaIfoodAberta(*Work, server);
  // ord-1 is placed and cancelled in one poll; ord-2 only placed.
  server.Responder(
      "GET", "/order/v1.0/events:polling",
      {200, R"([{"id":"ev-1","code":"PLC","fullCode":"PLACED","orderId":"ord-1","createdAt":"2024-03-06T13:05:09.000Z"},)"
            R"({"id":"ev-2","code":"PLC","fullCode":"PLACED","orderId":"ord-2","createdAt":"2024-03-06T13:05:10.000Z"},)"
            R"({"id":"ev-3","code":"CAN","fullCode":"CANCELLED","orderId":"ord-1","createdAt":"2024-03-06T13:05:11.000Z"}])"});
  for (const char* id : {"ord-1", "ord-2"}) {
    server.Responder("GET", std::string("/order/v1.0/orders/") + id, {200, Texto(PedidoBase(id))});
    server.Responder("POST", std::string("/order/v1.0/orders/") + id + "/confirm", {202, ""});
  }
  server.Responder("POST", "/order/v1.0/events/acknowledgment", {202, ""});

  TAplicacao app;
  ASSERT_TRUE(IniciarAplicacao(app));
  ASSERT_TRUE(Esperar([] {
    return TestEnv::Valor("select STATUS from ifoodmovimento where CODPEDIDO='ord-2'").toString() == "A";
  })) << "the order of the same poll that was not cancelled is accepted";
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where CODPEDIDO='ord-1'").toString(), "R");
  // Later polls and the accept's own retries meet the cancelled order.
  const size_t polls = server.Requests("GET", "/order/v1.0/events:polling").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/order/v1.0/events:polling").size() >= polls + 4; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_TRUE(server.Requests("POST", "/order/v1.0/orders/ord-1/confirm").empty());
  EXPECT_EQ(server.Requests("POST", "/order/v1.0/orders/ord-2/confirm").size(), 1u);
  app.Fechar();
}

TEST_F(PalavrasUmaVezRoad, AKeptBacklogAfterAnOutageDrainsAtTheMarketplacesPaceItsAcceptsFirst) {
  TFakeHttpServer mp;
  // The accepts answer slowly: the finishes wait for all of them.
  LojaMeuPedido(mp, 0, 700);
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  // Thirty finishes and three accepts failed through the outage.
  constexpr int kFinais = 30;
  for (int i = 0; i < kFinais; ++i) {
    const QString n = QString::number(i + 10);
    Guardada(Pedido("p" + n, "V", "F", "I", "N"), "p" + n, "CONCLUDED", 3);
  }
  for (int i = 0; i < 3; ++i) {
    const QString n = QString::number(i);
    Guardada(Pedido("p" + n, QVariant(), {}, {}), "p" + n, TPalavrasPendentes::kAceite, 3);
  }

  TAplicacao app;
  ASSERT_TRUE(IniciarAplicacao(app));
  MonitorRapido(app);
  ASSERT_TRUE(Esperar(
      [] { return TestEnv::Contar("ifoodmovimentoam") == kFinais && TestEnv::Contar("ifoodmovimento", "STATUS='A'") == 3; },
      60000))
      << TestEnv::Contar("ifoodmovimentoam") << " " << TestEnv::Contar("ifoodmovimento", "STATUS='A'");
  app.Fechar();

  std::vector<std::chrono::steady_clock::time_point> aceites, finais;
  for (const auto& r : mp.Requests()) {
    if (r.Path.size() > 8 && r.Path.ends_with("/approve")) aceites.push_back(r.Recebido);
    if (r.Path.ends_with("/concluded")) finais.push_back(r.Recebido);
  }
  ASSERT_EQ(aceites.size(), 3u);
  ASSERT_EQ(finais.size(), size_t(kFinais)) << "each finish once";
  EXPECT_LT(*std::max_element(aceites.begin(), aceites.end()), *std::min_element(finais.begin(), finais.end()))
      << "the accepts go before the finishes";
  // The finishes at the pace: one burst, then one every 1/kPorSegundo s (as
  // the server saw them, so with a margin for the way there).
  std::sort(finais.begin(), finais.end());
  using std::chrono::milliseconds;
  const auto minimo = milliseconds(1000 * (kFinais - TRitmoChamadas::kRajada) / TRitmoChamadas::kPorSegundo);
  EXPECT_GE(finais.back() - finais.front(), minimo - milliseconds(1000));
  size_t maximoEmDoisSegundos = 0;
  for (size_t i = 0; i < finais.size(); ++i) {
    const auto fim = std::lower_bound(finais.begin() + i, finais.end(), finais[i] + milliseconds(2000));
    maximoEmDoisSegundos = std::max(maximoEmDoisSegundos, size_t(fim - (finais.begin() + i)));
  }
  EXPECT_LE(maximoEmDoisSegundos, size_t(TRitmoChamadas::kRajada + 2 * TRitmoChamadas::kPorSegundo + 2))
      << "calls in two seconds";
}
