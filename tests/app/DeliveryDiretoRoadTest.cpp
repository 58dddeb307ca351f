// Delivery Direto through the running program against a fake admin API: one
// password grant, a listed order taken through the stages into the order
// store, approved on the platform and accepted; no further token request.
#include "ProgramaEmExecucao.h"
#include "core/app/PollingDispatch.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "application/Aplicacao.h"
#include "core/orders/PalavrasPendentes.h"

#include "support/RelogioTeste.h"

#include <gtest/gtest.h>
#include <atomic>

namespace {

using TestEnv::Esperar;

// Delivery Direto's store (LojaDeliveryDireto) with order 4242 listed and
// its status words taken.
void PrepararDeliveryDireto(TWorkDir& work, TFakeHttpServer& server) {
  LojaDeliveryDireto(work, server, "2024-03-06T15:42:10");
  server.Responder("PUT", "/admin-api/v1/orders/4242/status", {204, ""});
}

class DeliveryDiretoRoad : public TDatabaseTest {};

}  // namespace

TEST_F(DeliveryDiretoRoad, RunningProgramGetsATokenOnceAndAcceptsAListedOrder) {
  TFakeHttpServer server;
  PrepararDeliveryDireto(*Work, server);

  TAplicacao app;
  ASSERT_TRUE(IniciarAplicacao(app, {.Pedidos = 300, .Tokens = 200, .Etapas = 300}));

  auto valor = [](const char* col) {
    return TestEnv::Valor(QString("select ") + col + " from ifoodmovimento where CODPEDIDO='4242' and PLATAFORMA='DD'");
  };
  ASSERT_TRUE(Esperar([&] { return valor("STATUS").toString() == "A"; }, 60000)) << "the order is not accepted";
  EXPECT_EQ(valor("ETAPA").toInt(), 5);
  EXPECT_EQ(valor("CLIENTE").toString(), "Ana Lima");
  const int cod = valor("COD").toInt();
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c", {{":c", cod}}), 1);
  const auto acoes = server.Requests("PUT", "/admin-api/v1/orders/4242/status");
  ASSERT_EQ(acoes.size(), 1u);
  EXPECT_EQ(acoes[0].Body, R"({"status":"APPROVED"})");
  EXPECT_EQ(acoes[0].Header("Authorization"), "tok-dd");

  // Many token ticks and listings later: still the one password grant.
  const size_t listagens = server.Requests("GET", "/admin-api/v1/orders").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/admin-api/v1/orders").size() >= listagens + 4; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  const auto tokens = server.Requests("POST", "/admin-api/token");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_NE(tokens[0].Body.find(R"("grant_type":"password")"), std::string::npos);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='4242'"), 1);
  EXPECT_EQ(server.Requests("PUT", "/admin-api/v1/orders/4242/status").size(), 1u);
  app.Fechar();
}

namespace {

// The state a kill leaves an accepted order in, made from the order the first
// run took in, and what the second start must still send.
struct TCasoParada {
  const char* Nome;
  const char* Estado;  // SQL over the order's row (:c its COD)
  bool Apagar;         // items and payment not written yet
  int Palavra;         // 0: no kept accept word; 1: kept (out); 2: kept, answered
  size_t Envios;       // APPROVED words the start sends
  // The answer to those words: the marketplace took the word the kill caught
  // and refuses to approve the order again (settled from its listing).
  int Resposta = 204;
};

const TCasoParada CasosParada[] = {
    {"JsonGuardadoNaEtapa2", "update ifoodmovimento set ETAPA=2, STATUS='X', MSGETAPA='Pegou o JSON e armazenou' "
                             "where COD=:c", true, 0, 1},
    {"ArmazenadoSemValidacao", "update ifoodmovimento set ETAPA=3, STATUS='P', MSGETAPA='Armazenou o pedido' "
                               "where COD=:c", false, 0, 1},
    {"AceiteForaSemResposta", "update ifoodmovimento set ETAPA=4, STATUS='P', NUMTENTATIVAS=0 where COD=:c", false, 1,
     1},
    {"AceiteRespondidoSemStatus", "update ifoodmovimento set STATUS='P' where COD=:c", false, 2, 0},
    {"AceiteForaTomadoERecusadoDeNovo", "update ifoodmovimento set ETAPA=4, STATUS='P', NUMTENTATIVAS=0 where COD=:c",
     false, 1, 1, 422},
};

void PrintTo(const TCasoParada& c, std::ostream* os) { *os << c.Nome; }

class DeliveryDiretoParada : public TDatabaseTest, public ::testing::WithParamInterface<TCasoParada> {};

}  // namespace

TEST_P(DeliveryDiretoParada, TheNextStartFinishesAnOrderAKillLeftHalfWay) {
  const TCasoParada& c = GetParam();
  TFakeHttpServer server;
  PrepararDeliveryDireto(*Work, server);
  auto valor = [](const char* col) {
    return TestEnv::Valor(QString("select ") + col + " from ifoodmovimento where CODPEDIDO='4242' and PLATAFORMA='DD'");
  };
  auto aprovacoes = [&] { return server.Requests("PUT", "/admin-api/v1/orders/4242/status").size(); };

  // The first run takes the order in and accepts it.
  {
    TAplicacao primeira;
    ASSERT_TRUE(IniciarAplicacao(primeira, {.Pedidos = 300, .Tokens = 200, .Etapas = 300}));
    ASSERT_TRUE(Esperar([&] { return valor("STATUS").toString() == "A"; }, 60000));
    primeira.Fechar();
  }
  ASSERT_EQ(aprovacoes(), 1u);
  // ... and is left as a kill at that moment would have left it.
  const int cod = valor("COD").toInt();
  TestEnv::Sql(c.Estado, {{":c", cod}});
  if (c.Apagar) {
    TestEnv::Sql("delete from ifooddetmovimento where CODMOV=:c", {{":c", cod}});
    TestEnv::Sql("delete from ifoodpagamentos where CODMOV=:c", {{":c", cod}});
  }
  if (c.Palavra > 0) {
    auto conn = TestEnv::Conexao();
    TPalavrasPendentes palavras;
    palavras.Registrar(*conn, cod, "DD", "4242", TPalavrasPendentes::kAceite);
    if (c.Palavra == 2) palavras.MarcarRespondida(*conn, cod, TPalavrasPendentes::kAceite);
  }

  server.Handler("PUT", "/admin-api/v1/orders/4242/status", [&c](const TRecordedRequest&) {
    return TCannedReply{c.Resposta, c.Resposta == 204 ? "" : R"({"message":"status change not allowed"})"};
  });
  TAplicacao segunda;
  ASSERT_TRUE(IniciarAplicacao(segunda, {.Pedidos = 300, .Tokens = 200, .Etapas = 300}));
  ASSERT_TRUE(Esperar([&] { return valor("STATUS").toString() == "A" && aprovacoes() == 1u + c.Envios; }, 60000))
      << "STATUS " << valor("STATUS").toString().toStdString() << ", ETAPA " << valor("ETAPA").toInt();
  ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("trevalinpalavras") == 0; }));
  // Some ticks later: nothing more is sent, the order is there once and whole.
  const size_t listagens = server.Requests("GET", "/admin-api/v1/orders").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/admin-api/v1/orders").size() >= listagens + 3; }));
  EXPECT_EQ(aprovacoes(), 1u + c.Envios);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='4242'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c", {{":c", cod}}), 1);
  EXPECT_EQ(valor("ETAPA").toInt(), 5);
  // A refusal settled from the listing says so.
  if (c.Resposta == 422)
    EXPECT_TRUE(Esperar([&] {
      return TestEnv::Contar("ifoodlogs", "CODPEDIDO='4242' and INFO like '%listado como APPROVED%dado como feito%'") == 1;
    })) << TestEnv::Valor("select group_concat(INFO separator '\\n') from ifoodlogs where CODPEDIDO='4242'").toString().toStdString();
  segunda.Fechar();
}

INSTANTIATE_TEST_SUITE_P(Casos, DeliveryDiretoParada, ::testing::ValuesIn(CasosParada),
                         [](const auto& info) { return std::string(info.param.Nome); });

// The approval's answer is cut (the marketplace took it); inside the order's
// accept window the next try goes 30 s after the first began, and Delivery
// Direto refuses to approve an approved order: its listing shows the order
// APPROVED, so the order is accepted, the log row saying how.
TEST_F(DeliveryDiretoRoad, AnApprovalWhoseAnswerWasCutIsSettledFromTheListing) {
  struct TRelogio {
    ~TRelogio() { TRelogioTeste::Definir({}); }
  } relogio;
  TFakeHttpServer server;
  PrepararDeliveryDireto(*Work, server);
  std::atomic_int aprovacoes{0};
  server.Handler("PUT", "/admin-api/v1/orders/4242/status", [&](const TRecordedRequest&) {
    TCannedReply r{422, R"({"message":"status change not allowed"})"};
    if (++aprovacoes == 1) {
      r = TCannedReply{200, R"({"status":"APPROVED"})"};
      r.Derrubar = true;
    }
    return r;
  });
  auto valor = [](const char* col) {
    return TestEnv::Valor(QString("select ") + col + " from ifoodmovimento where CODPEDIDO='4242' and PLATAFORMA='DD'");
  };

  TAplicacao app;
  ASSERT_TRUE(IniciarAplicacao(app, {.Pedidos = 300, .Tokens = 200, .Etapas = 300}));
  ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("trevalinpalavras", "TENTATIVAS=1") == 1; }, 60000))
      << "the cut approval is not kept: " << aprovacoes.load() << " "
      << TestEnv::Valor("select group_concat(concat_ws('|', STATUS, ETAPA, MSGETAPA)) from ifoodmovimento").toString().toStdString()
      << " | " << TestEnv::Valor("select group_concat(concat_ws('|', PALAVRA, TENTATIVAS, ULTIMOERRO)) from trevalinpalavras").toString().toStdString()
      << " | " << TestEnv::Valor("select group_concat(INFO separator '\\n') from ifoodlogs where CODPEDIDO='4242'").toString().toStdString();
  EXPECT_EQ(aprovacoes.load(), 1);
  EXPECT_EQ(valor("STATUS").toString(), "P");
  TRelogioTeste::Adiantar(30);
  ASSERT_TRUE(Esperar([&] { return valor("STATUS").toString() == "A"; }, 60000)) << "not settled from the listing";
  ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("trevalinpalavras") == 0; }));
  EXPECT_EQ(aprovacoes.load(), 2);
  EXPECT_EQ(valor("ETAPA").toInt(), 5);
  EXPECT_TRUE(Esperar([&] {
    return TestEnv::Contar("ifoodlogs", "CODPEDIDO='4242' and INFO like '%listado como APPROVED%dado como feito%'") == 1;
  }));
  const size_t listagens = server.Requests("GET", "/admin-api/v1/orders").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/admin-api/v1/orders").size() >= listagens + 3; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(aprovacoes.load(), 2);
  app.Fechar();
}

// The restaurant sends the accepted order out; the IN_TRANSIT word's answer
// is cut (the marketplace took it), and after its back-off Delivery Direto
// refuses the repeat: its listing shows the order IN_TRANSIT, so the dispatch
// is recorded, the log row saying how, and the word is never sent again.
TEST_F(DeliveryDiretoRoad, ADispatchWhoseAnswerWasCutIsSettledFromTheListing) {
  struct TRelogio {
    ~TRelogio() { TRelogioTeste::Definir({}); }
  } relogio;
  TFakeHttpServer server;
  PrepararDeliveryDireto(*Work, server);
  std::atomic_int transitos{0};
  server.Handler("PUT", "/admin-api/v1/orders/4242/status", [&](const TRecordedRequest& r) {
    if (r.Body.find("IN_TRANSIT") == std::string::npos) return TCannedReply{204, ""};
    TCannedReply resposta{422, R"({"message":"status change not allowed"})"};
    if (++transitos == 1) {
      resposta = TCannedReply{200, R"({"status":"IN_TRANSIT"})"};
      resposta.Derrubar = true;
    }
    return resposta;
  });
  auto valor = [](const char* col) {
    return TestEnv::Valor(QString("select ") + col + " from ifoodmovimento where CODPEDIDO='4242' and PLATAFORMA='DD'");
  };
  auto despacho = [] { return TestEnv::Valor("select STATUSIFOOD from movimento where CODPEDIDOIFOOD='4242'").toString(); };

  TAplicacao app;
  ASSERT_TRUE(IniciarAplicacao(app, {.Pedidos = 300, .Tokens = 200, .Etapas = 300}));
  ASSERT_TRUE(Esperar([&] { return valor("STATUS").toString() == "A"; }, 60000)) << "the order is not accepted";
  TestEnv::Sql("insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, TIPOATENDIMENTO) "
               "values ('4242', 'T', 'I', 'S', 'E')");
  ASSERT_TRUE(Esperar([&] {
    return TestEnv::Contar("trevalinpalavras", "PALAVRA='IN_TRANSIT' and TENTATIVAS=1 and "
                                               "ULTIMOERRO like 'sem resposta da plataforma%'") == 1;
  }, 60000)) << "the cut dispatch is not kept: " << transitos.load();
  EXPECT_EQ(transitos.load(), 1);
  EXPECT_EQ(despacho(), "I");
  TRelogioTeste::Adiantar(35);
  ASSERT_TRUE(Esperar([&] { return despacho() == "T" && valor("STATUS").toString() == "T"; }, 60000))
      << "not settled from the listing: "
      << TestEnv::Valor("select group_concat(INFO separator '\\n') from ifoodlogs where CODPEDIDO='4242'").toString().toStdString();
  EXPECT_EQ(transitos.load(), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='4242' and INFO like '%IN_TRANSIT | recusado (422), mas o pedido "
                                         "está listado como IN_TRANSIT%relato IN_TRANSIT dado como feito pela listagem%'"),
            1);
  ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("trevalinpalavras", "PALAVRA='IN_TRANSIT'") == 0; }));
  // Some ticks later: the word went twice, never again.
  const size_t listagens = server.Requests("GET", "/admin-api/v1/orders").size();
  ASSERT_TRUE(Esperar([&] { return server.Requests("GET", "/admin-api/v1/orders").size() >= listagens + 3; }));
  TPollingDispatch::AguardarChamadas(10000);
  EXPECT_EQ(transitos.load(), 2);
  app.Fechar();
}
