// The road of Aiqfome orders through the running program: the token timer
// gets one token, the polling timer lists the store's orders on a fake
// Aiqfome, each new one is recorded once and downloaded by the incomplete-
// orders timer, stored whole, shown, marked read and made 'A'; an order whose
// first download fails arrives whole after a later list; a movimento row that
// shows one dispatched makes the monitor send "ready" and write 'T'; later
// polls create and download nothing again. The hidden developer buttons get a
// Pedidos10 token and import a Pedidos10 order from the hidden memo.
#include "core/infra/Clock.h"
#include "support/RelogioTeste.h"
#include "core/infra/Connection.h"
#include "core/infra/HttpClient.h"
#include "core/infra/EsperaFalhas.h"
#include "core/app/PollingDispatch.h"
#include "ProgramaEmExecucao.h"
#include "support/Controles.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "core/infra/Background.h"
#include "integrations/pedidos10/Pedidos10.h"
#include "ui/Inicial.h"
#include "ui/OrderListPanel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using TestEnv::Esperar;

std::string Json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

std::string PedidoAF(int id) {
  const QJsonObject pedido{
      {"id", id}, {"is_read", false}, {"is_cancelled", false}, {"created_at", "2024-03-05T14:07:09"},
      {"is_pickup", false}, {"is_aiqentrega_delivery", false},
      {"user", QJsonObject{{"name", "Cliente"}, {"surname", QString::number(id)}, {"email", "c@x.com"},
                           {"address", QJsonObject{{"phone", "(44) 99999-8888"}, {"street_name", "Rua A"},
                                                   {"number", "1"}, {"city_name", "Maringá"}, {"state_uf", "PR"}}}}},
      {"payment_method", QJsonObject{{"delivery_tax", 5}, {"subtotal", 30}, {"total", 35}, {"name", "Dinheiro"},
                                     {"pre_paid", false}}},
      {"items", QJsonArray{QJsonObject{
                    {"sku", "10"}, {"name", "Pizza"}, {"unit_value", 30}, {"quantity", 1},
                    {"order_mandatory_items", QJsonArray{QJsonObject{{"sku", "20"}, {"name", "Borda"}, {"value", 0}}}}}}}};
  return Json(QJsonObject{{"data", pedido}});
}

class AiqfomeRoad : public TDatabaseTest {};

}  // namespace

TEST_F(AiqfomeRoad, RunningProgramGetsOneTokenStoresReadsAcceptsAndReportsReady) {
  TFakeHttpServer af;
  Work->Instalacao("AIQFOME", "URLBASE", af.Url() + "/alfredo/");
  Work->Instalacao("AIQFOME", "CLIENTID", "integrador");
  Work->Instalacao("AIQFOME", "CLIENTSECRET", "segredo-af");
  Work->Instalacao("AIQFOME", "USERAGENT", "dev@restaurante.com");
  Work->Instalacao("PEDIDOS10", "URLBASE", af.Url() + "/p10");
  Work->Setup("AIQFOME", "HABILITARAF", "S");
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  TestEnv::Sql("UPDATE configplataformas SET LOGINAF='loja@af.com', SENHAAF='s3nha' WHERE COD=1");
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('10', 'Pizza', 'P', 'N'), ('20', 'Borda', 'C', 'N')");
  // Aiqfome payments are mapped by their upper-case method name.
  TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'DINHEIRO', 'DINHEIRO')");
  TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "VALUES ('DINHEIRO', 'Dinheiro', 'OFFLINE', 'AF', 'N', 1)");

  af.Responder("POST", "/alfredo/auth/token", {200, R"({"data":{"access_token":"tok-af-123456789"}})"});
  af.Responder("GET", "/alfredo/orders", {200, R"({"data":[{"order_id":1001},{"order_id":1002}]})"});
  af.Responder("GET", "/alfredo/orders/1001", {503, R"({"message":"indisponível"})"});
  af.Responder("GET", "/alfredo/orders/1001", {200, PedidoAF(1001)});
  af.Responder("GET", "/alfredo/orders/1002", {200, PedidoAF(1002)});
  af.Responder("POST", "/alfredo/orders/mark-as-read", {200, "{}"});
  af.Responder("POST", "/alfredo/orders/mark-as-ready", {204, ""});
  af.Responder("POST", "/p10/auth", {200, R"({"data":{"access_token":"tok-p10-123456"}})"});

  TfrmInicial frm;
  frm.Aplicacao().TimerConnectLive.setInterval(100);
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();
  frm.show();
  frm.Aplicacao().TimerTokens.setInterval(200);
  frm.Aplicacao().TimerChecarPedidos.setInterval(400);
  frm.Aplicacao().TimerMonitorStatus.setInterval(300);
  frm.Aplicacao().TimerPlataforma("TimerPedidoIncompletoAF")->setInterval(50);
  ASSERT_TRUE(Esperar([&] { return done.count() > 0; }));

  auto status = [](const char* cod) {
    return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE CODPEDIDO=:c AND PLATAFORMA='AF'",
                          {{":c", QString(cod)}})
        .toString();
  };
  auto cod = [](const char* c) {
    return TestEnv::Valor("SELECT COD FROM ifoodmovimento WHERE CODPEDIDO=:c", {{":c", QString(c)}}).toInt();
  };
  // 1001's download failed first, so 1002 went on; 1001 waits its back-off:
  // the clock moves past it once 1002 (after 1001's failure) is in.
  ASSERT_TRUE(Esperar([&] { return !status("1002").isEmpty() && status("1002") != "X"; }));
  TRelogioTeste::Adiantar(TEsperaFalhas::kBaseSeg);
  ASSERT_TRUE(Esperar([&] { return status("1001") == "A" && status("1002") == "A"; }))
      << "1001 " << status("1001").toStdString() << ", 1002 " << status("1002").toStdString() << "\n"
      << [] {
           QStringList l;
           auto c = TestEnv::Conexao();
           QSqlQuery q = c->Exec("SELECT CONCAT(IFNULL(STATUSCODE,''), ' ', INFO) FROM ifoodlogs ORDER BY COD");
           while (q.next()) l << q.value(0).toString();
           return l.join('\n').toStdString();
         }();
  EXPECT_EQ(af.Requests("GET", "/alfredo/orders/1001").size(), 2u) << "the failed download came back once, later";

  EXPECT_TRUE(Esperar([&] { return frm.findChild<QLabel*>("imgConectadoAF")->isVisible(); }));
  EXPECT_FALSE(frm.findChild<QLabel*>("imgDesconectadoAF")->isVisible());
  const auto token = af.Requests("POST", "/alfredo/auth/token");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].Body, R"({"username":"loja@af.com","password":"s3nha"})");
  EXPECT_EQ(token[0].Header("Authorization"), "Basic " + QByteArray("integrador:segredo-af").toBase64().toStdString());
  const auto lidos = af.Requests("POST", "/alfredo/orders/mark-as-read");
  ASSERT_EQ(lidos.size(), 2u);
  QStringList corpos;
  for (const auto& r : lidos) {
    corpos << QString::fromStdString(r.Body);
    EXPECT_EQ(r.Header("Authorization"), "Bearer tok-af-123456789");
    EXPECT_EQ(r.Header("Aiq-User-Agent"), "dev@restaurante.com");
  }
  corpos.sort();
  EXPECT_EQ(corpos, (QStringList{R"({"order_id": 1001})", R"({"order_id": 1002})"}));

  for (const char* c : {"1001", "1002"}) {
    const int m = cod(c);
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", m}}), 2) << c;
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c", {{":c", m}}), 1) << c;
    EXPECT_TRUE(Esperar([&] { return Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->Linha(m) >= 0; })) << c << " shows";
  }

  // The restaurant sends 1002 out: Aiqfome is told "ready" (a 204 counts) and the order becomes 'T'.
  TestEnv::Sql("INSERT INTO movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, TIPOATENDIMENTO) "
               "VALUES ('1002', 'T', 'I', 'S', 'E')");
  ASSERT_TRUE(Esperar([&] { return status("1002") == "T"; })) << status("1002").toStdString();
  const auto prontos = af.Requests("POST", "/alfredo/orders/mark-as-ready");
  ASSERT_EQ(prontos.size(), 1u);
  EXPECT_EQ(prontos[0].Body, R"({"order_id": 1002})");
  EXPECT_EQ(TestEnv::Valor("SELECT STATUSIFOOD FROM movimento WHERE CODPEDIDOIFOOD='1002'").toString(), "T");

  // Later polls offer the same orders: nothing new is written, downloaded or sent.
  const size_t listas = af.Requests("GET", "/alfredo/orders").size();
  ASSERT_TRUE(Esperar([&] { return af.Requests("GET", "/alfredo/orders").size() >= listas + 2; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 4);
  EXPECT_EQ(af.Requests("GET", "/alfredo/orders/1001").size(), 2u);
  EXPECT_EQ(af.Requests("GET", "/alfredo/orders/1002").size(), 1u);
  EXPECT_EQ(af.Requests("POST", "/alfredo/orders/mark-as-read").size(), 2u);
  EXPECT_EQ(af.Requests("POST", "/alfredo/orders/mark-as-ready").size(), 1u);
  EXPECT_EQ(af.Requests("POST", "/alfredo/auth/token").size(), 1u);

  // Pedidos10's own calls in the running program: a token, and an order
  // imported from its JSON text.
  auto* p10 = frm.Plataformas().Capacidade<IPedidos10>("P10");
  ASSERT_NE(p10, nullptr);
  TBackground::Run("TokenP10", [p10, &frm] { p10->TokenP10(frm, frm); });
  ASSERT_TRUE(Esperar([&] { return af.Requests("POST", "/p10/auth").size() == 1; }));
  const QString json =
      R"({"id": "7001", "displayId": "P1", "type": "TAKEOUT", "createdAt": "2024-03-05T14:07:09Z",
          "customer": {"name": "Dev"}, "order_detail": {"totals": {"total_order": 10},
          "items": [{"id": 1, "sku": "10", "name": "Pizza", "unit_price_with_discount": 10, "quantity": 1}]}})";
  TBackground::Run("ImportarPedidoP10", [p10, json] { p10->ImportarPedidoP10(json); });
  ASSERT_TRUE(Esperar([&] { return TestEnv::Contar("ifoodmovimento", "PLATAFORMA='P10' AND CODPEDIDO='7001'") == 1; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "PLATAFORMA='P10'"), 1);
  frm.FormClose();
}

// Two order downloads that never end (a drip, under the size cap) and a
// normal order: the normal one is stored while the stuck ones wait their
// back-off, kept across the lists of every 30 s timer; a new order listed
// after their wait is over is stored too, and the stuck ones are tried once
// per wait, not at every list. The deadline of each request is cut to 1 s
// so the stuck downloads end quickly.
TEST_F(AiqfomeRoad, TwoNeverEndingDownloadsDoNotHoldBackANormalOrder) {
  struct TPrazoCurto {
    TPrazoCurto() { THttpClient::LimitarPrazo(1000); }
    ~TPrazoCurto() { THttpClient::LimitarPrazo(0); }
  } prazo;
  TFakeHttpServer af;
  Work->Instalacao("AIQFOME", "URLBASE", af.Url() + "/alfredo/");
  Work->Instalacao("AIQFOME", "CLIENTID", "integrador");
  Work->Instalacao("AIQFOME", "CLIENTSECRET", "segredo-af");
  Work->Setup("AIQFOME", "HABILITARAF", "S");
  TestEnv::Sql("UPDATE configplataformas SET LOGINAF='loja@af.com', SENHAAF='s3nha' WHERE COD=1");
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('10', 'Pizza', 'P', 'N'), ('20', 'Borda', 'C', 'N')");
  TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'DINHEIRO', 'DINHEIRO')");
  TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "VALUES ('DINHEIRO', 'Dinheiro', 'OFFLINE', 'AF', 'N', 1)");
  af.Responder("POST", "/alfredo/auth/token", {200, R"({"data":{"access_token":"tok-af-123456789"}})"});
  std::mutex lock;
  std::string lista = R"({"data":[{"order_id":2001},{"order_id":2002},{"order_id":2003}]})";
  af.Handler("GET", "/alfredo/orders", [&](const TRecordedRequest&) {
    std::lock_guard l(lock);
    return TCannedReply{200, lista};
  });
  TCannedReply preso{200, R"({"data":{"id":)"};
  preso.GotejarMs = 100;
  preso.Anunciar = 100000;
  af.Responder("GET", "/alfredo/orders/2001", preso);
  af.Responder("GET", "/alfredo/orders/2002", preso);
  af.Responder("GET", "/alfredo/orders/2003", {200, PedidoAF(2003)});
  af.Responder("GET", "/alfredo/orders/2004", {200, PedidoAF(2004)});

  auto status = [](const char* cod) {
    return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE CODPEDIDO=:c AND PLATAFORMA='AF'",
                          {{":c", QString(cod)}})
        .toString();
  };
  auto guardado = [&](const char* cod) { return !status(cod).isEmpty() && status(cod) != "X"; };
  auto baixados = [&](const char* cod) { return af.Requests("GET", std::string("/alfredo/orders/") + cod).size(); };

  TfrmInicial frm;
  ASSERT_TRUE(IniciarJanela(frm, {.Mostrar = false, .Pedidos = 400, .Tokens = 200, .PedidoIncompletoAF = 50}));
  ASSERT_TRUE(Esperar([&] { return guardado("2003"); }, 120000)) << "the normal order was held back";
  EXPECT_EQ(baixados("2001"), 1u);
  EXPECT_EQ(baixados("2002"), 1u);

  // Lists go on (each used to clear the failures): the stuck ones still wait.
  const size_t listas = af.Requests("GET", "/alfredo/orders").size();
  ASSERT_TRUE(Esperar([&] { return af.Requests("GET", "/alfredo/orders").size() >= listas + 3; }));
  EXPECT_EQ(baixados("2001"), 1u);
  EXPECT_EQ(baixados("2002"), 1u);

  // Their wait is over and a new order is listed: it is stored, and each stuck
  // one is tried once more, then waits 60 s.
  {
    std::lock_guard l(lock);
    lista = R"({"data":[{"order_id":2001},{"order_id":2002},{"order_id":2003},{"order_id":2004}]})";
  }
  TRelogioTeste::Adiantar(TEsperaFalhas::kBaseSeg);
  ASSERT_TRUE(Esperar([&] { return guardado("2004"); }, 120000));
  ASSERT_TRUE(Esperar([&] { return baixados("2001") == 2u && baixados("2002") == 2u; }));
  const size_t depois = af.Requests("GET", "/alfredo/orders").size();
  ASSERT_TRUE(Esperar([&] { return af.Requests("GET", "/alfredo/orders").size() >= depois + 3; }));
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(baixados("2001"), 2u);
  EXPECT_EQ(baixados("2002"), 2u);
  EXPECT_EQ(status("2001"), "X");
  EXPECT_EQ(status("2002"), "X");
  EXPECT_EQ(baixados("2003"), 1u);
  frm.FormClose();
}
