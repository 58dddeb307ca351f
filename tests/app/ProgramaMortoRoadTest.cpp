// The real program killed (SIGKILL, nothing of its close runs) at the moments
// that hurt most, and started again on the same database and working folder:
// nothing is lost and no word the marketplace answered before the kill goes
// out again. A word whose answer never came (the kill caught it in flight) may
// go out once more, never more than that. Each kill waits on the request it
// catches arriving at the fake marketplace, whose reply is held until then.
#include "integrations/IfoodFixture.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"

#include "core/infra/Connection.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using TestEnv::Esperar;

// Orders are placed now: the start archives orders left unaccepted for two days.
std::string Agora() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString(); }

// The program's order poll runs every 30 s from its start, so a step that
// waits on a poll waits that long.
constexpr int kEsperaPoll = 75000;

// Holds the first request of a route until opened; later ones are answered at
// once. Opened at the latest when the test ends, so the server's threads end.
class TPortao {
public:
  TCannedReply Passar(TCannedReply resposta) {
    std::unique_lock<std::mutex> trava(FLock);
    if (++FChegadas == 1) FSinal.wait_for(trava, std::chrono::minutes(2), [this] { return FAberto; });
    return resposta;
  }
  void Abrir() {
    {
      std::lock_guard<std::mutex> trava(FLock);
      FAberto = true;
    }
    FSinal.notify_all();
  }
  int Chegadas() const {
    std::lock_guard<std::mutex> trava(FLock);
    return FChegadas;
  }

private:
  mutable std::mutex FLock;
  std::condition_variable FSinal;
  bool FAberto = false;
  int FChegadas = 0;
};

class ProgramaMorto : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    Server = std::make_unique<TFakeHttpServer>();
  }
  void TearDown() override {
    Parar();
    for (auto& p : FPortoes) p->Abrir();
    Server.reset();
    TDatabaseTest::TearDown();
  }

  // A route of the fake marketplace whose first request is held.
  std::shared_ptr<TPortao> Segurar(const std::string& method, const std::string& path, TCannedReply resposta) {
    auto portao = std::make_shared<TPortao>();
    FPortoes.push_back(portao);
    Server->Handler(method, path, [portao, resposta](const TRecordedRequest&) { return portao->Passar(resposta); });
    return portao;
  }
  // The polling offers the event until it is acknowledged, as the marketplace does.
  void EventoAteConfirmado(const std::string& polling, const std::string& ack, const std::string& evento) {
    Server->Handler("GET", polling, [this, ack, evento](const TRecordedRequest&) {
      return TCannedReply{200, Server->Requests("POST", ack).empty() ? evento : "[]"};
    });
  }

  // Starts the real program in the working folder, headless, in its own
  // session folder (kept across restarts: the lock a kill leaves is stale).
  void Iniciar() {
    Parar();
    FPrograma = std::make_unique<QProcess>();
    FPrograma->setWorkingDirectory(Work->Path());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", FSessao.path());
    FPrograma->setProcessEnvironment(env);
    FPrograma->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FPrograma->start(QStringLiteral(TREVALIN_BINARY_DIR) + "/trevalin");
    ASSERT_TRUE(FPrograma->waitForStarted(5000));
    QLockFile trava(QDir(FSessao.path()).filePath("Trevalin.exe.lock"));
    ASSERT_TRUE(Esperar([&] {
      qint64 pid = 0;
      return trava.getLockInfo(&pid, nullptr, nullptr) && pid == FPrograma->processId();
    }, 15000)) << "the program did not start";
  }
  // SIGKILL: no close, no flush, no goodbye.
  void Matar() {
    ASSERT_EQ(FPrograma->state(), QProcess::Running) << "the program ended before its kill";
    FPrograma->kill();
    ASSERT_TRUE(FPrograma->waitForFinished(10000));
    EXPECT_EQ(FPrograma->exitStatus(), QProcess::CrashExit);
  }
  // The normal close (SIGTERM): it waits for the work under way, so every
  // request the program was making has reached the server once it ended.
  void Encerrar() {
    ASSERT_EQ(FPrograma->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(FPrograma->processId()), SIGTERM);
    ASSERT_TRUE(FPrograma->waitForFinished(90000));
    EXPECT_EQ(FPrograma->exitStatus(), QProcess::NormalExit);
  }
  void Parar() {
    if (!FPrograma || FPrograma->state() == QProcess::NotRunning) return;
    FPrograma->kill();
    FPrograma->waitForFinished(10000);
  }
  size_t Pedidos(const std::string& method, const std::string& path) const { return Server->Requests(method, path).size(); }
  // What the database and the marketplace saw, for a failure's message.
  std::string Relato() const {
    std::string r = TestEnv::Valor("select group_concat(concat_ws('|', CODPEDIDO, STATUS, ETAPA)) from ifoodmovimento")
                        .toString()
                        .toStdString();
    r += "\nwords: " + TestEnv::Valor("select group_concat(concat_ws('|', PALAVRA, TENTATIVAS, ULTIMOERRO, RESPONDIDA)) "
                                       "from trevalinpalavras")
                           .toString()
                           .toStdString();
    r += "\narchived: " + TestEnv::Valor("select group_concat(concat_ws('|', CODPEDIDO, STATUS)) from ifoodmovimentoam")
                              .toString()
                              .toStdString();
    r += "\nlog: " + TestEnv::Valor("select group_concat(concat_ws('|', PLATAFORMA, CODPEDIDO, INFO) separator '\\n') "
                                     "from ifoodlogs")
                          .toString()
                          .toStdString();
    r += "\nrequests:";
    for (const auto& q : Server->Requests()) r += "\n" + q.Method + " " + q.Path + " " + q.Body.substr(0, 120);
    return r;
  }

  std::unique_ptr<TFakeHttpServer> Server;

private:
  QTemporaryDir FSessao;
  std::unique_ptr<QProcess> FPrograma;
  std::vector<std::shared_ptr<TPortao>> FPortoes;
};

// iFood ----------------------------------------------------------------------

const std::string kPollingIF = "/order/v1.0/events:polling";
const std::string kAckIF = "/order/v1.0/events/acknowledgment";
const std::string kPedidoIF = "/order/v1.0/orders/ord-1";
const std::string kConfirmIF = "/order/v1.0/orders/ord-1/confirm";

class ProgramaMortoIfood : public ProgramaMorto {
protected:
  // A linked, open iFood store with automatic acceptance, a valid stored
  // token, and order ord-1 placed.
  void LojaAberta() {
    LojaIfoodAberta(*Work, *Server);
    EventoAteConfirmado(kPollingIF, kAckIF,
                        R"([{"id":"ev-1","code":"PLC","fullCode":"PLACED","orderId":"ord-1","createdAt":")" + Agora() +
                            R"(","merchantId":"loja-1"}])");
  }
  static std::string PedidoDeAgora() {
    QJsonObject pedido = PedidoBase("ord-1");
    pedido["createdAt"] = QString::fromStdString(Agora());
    return Texto(pedido);
  }
  static QString Status() { return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE CODPEDIDO='ord-1'").toString(); }
  // The order is there once, whole, accepted, and its accept word closed.
  void AceitoUmaVez() const {
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1' AND PLATAFORMA='IF'"), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
    EXPECT_EQ(Status(), "A");
    EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
    // As in a run never killed: once when stored, once after the accept.
    const auto acks = Server->Requests("POST", kAckIF);
    ASSERT_EQ(acks.size(), 2u) << Relato();
    for (const auto& a : acks) EXPECT_EQ(a.Body, R"([{"id":"ev-1"}])");
  }
};

// Killed while iFood holds its answer to the automatic accept: the order is
// stored and its event acknowledged, the accept word kept. The start carries
// the word on.
TEST_F(ProgramaMortoIfood, KilledWhileTheAcceptIsUnansweredTheRestartAcceptsTheOrderOnce) {
  LojaAberta();
  Server->Responder("GET", kPedidoIF, {200, PedidoDeAgora()});
  Server->Responder("POST", kAckIF, {202, ""});
  auto aceite = Segurar("POST", kConfirmIF, {202, ""});

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  ASSERT_TRUE(Esperar([&] { return aceite->Chegadas() == 1; }, kEsperaPoll)) << "no accept sent";
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras", "PALAVRA='ACEITE' AND CODPEDIDO='ord-1'"), 1)
      << "the accept is kept before it goes out";
  ASSERT_NO_FATAL_FAILURE(Matar());
  ASSERT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1'"), 1) << "the order was stored before the kill\n" << Relato();
  EXPECT_NE(Status(), "A");

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  ASSERT_TRUE(Esperar([&] { return Status() == "A" && TestEnv::Contar("trevalinpalavras") == 0; }, kEsperaPoll))
      << "the restart did not accept the order\n" << Relato();
  ASSERT_NO_FATAL_FAILURE(Encerrar());
  AceitoUmaVez();
  EXPECT_EQ(Pedidos("POST", kConfirmIF), 2u) << "the unanswered accept goes out once more, never more";
  EXPECT_EQ(Pedidos("GET", kPedidoIF), 1u);
}

// Killed while iFood holds the order's details: nothing is stored and the
// event is not acknowledged, so the restart's poll takes the order as new.
TEST_F(ProgramaMortoIfood, KilledWhileTheOrderIsFetchedTheRestartTakesItOnce) {
  LojaAberta();
  auto detalhes = Segurar("GET", kPedidoIF, {200, PedidoDeAgora()});
  Server->Responder("POST", kAckIF, {202, ""});
  Server->Responder("POST", kConfirmIF, {202, ""});

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  ASSERT_TRUE(Esperar([&] { return detalhes->Chegadas() == 1; }, kEsperaPoll)) << "the order is not fetched";
  ASSERT_NO_FATAL_FAILURE(Matar());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_EQ(Pedidos("POST", kAckIF), 0u);
  EXPECT_EQ(Pedidos("POST", kConfirmIF), 0u);

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  ASSERT_TRUE(Esperar([&] { return Status() == "A" && TestEnv::Contar("trevalinpalavras") == 0; }, kEsperaPoll))
      << "the restart did not take and accept the order\n" << Relato();
  ASSERT_NO_FATAL_FAILURE(Encerrar());
  AceitoUmaVez();
  EXPECT_EQ(Pedidos("GET", kPedidoIF), 2u);
  EXPECT_EQ(Pedidos("POST", kConfirmIF), 1u) << "the order is announced and accepted once";
}

// SIGTERM while the order's import waits on a table another session holds
// locked: the program ends within 10 s all the same, the import abandoned
// (nothing of it stored, its event not acknowledged), and the next start takes
// the order, stores it once and accepts it once.
TEST_F(ProgramaMortoIfood, SigtermWhileTheImportWaitsOnALockedTableEndsWithinTenSeconds) {
  LojaAberta();
  auto detalhes = Segurar("GET", kPedidoIF, {200, PedidoDeAgora()});
  Server->Responder("POST", kAckIF, {202, ""});
  Server->Responder("POST", kConfirmIF, {202, ""});

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  ASSERT_TRUE(Esperar([&] { return detalhes->Chegadas() == 1; }, kEsperaPoll)) << "the order is not fetched";
  // Another session (a long report, a backup) locks the order table.
  TDbConnectionPtr trava = TestEnv::Conexao();
  trava->Exec("LOCK TABLES ifoodmovimento WRITE");
  detalhes->Abrir();
  ASSERT_TRUE(Esperar([&] {
    return TestEnv::Valor("select COUNT(*) from information_schema.PROCESSLIST where DB=:db and STATE like '%lock%' "
                          "and ID<>CONNECTION_ID()",
                          {{":db", TestEnv::NomeBanco()}})
               .toInt() > 0;
  })) << "the import does not wait on the lock\n" << Relato();

  ASSERT_NO_FATAL_FAILURE(Encerrar());
  // It ended with the table still locked, and by its own account within its
  // 10 s: from the signal's row to the row of the import it gave up on, the
  // close's 6 s deadline (rows dated in whole seconds, and a second of
  // slack), before the log rows' last 2 s. Read from the program's rows, not the test's clock,
  // which also counts the process's start-up, its exit and a loaded
  // machine's scheduling.
  const QDateTime sinal =
      TestEnv::Valor("select DATAHORA from ifoodlogs where INFO like 'Fechamento | SIGTERM recebido%'").toDateTime();
  const QDateTime desistiu =
      TestEnv::Valor("select DATAHORA from ifoodlogs where INFO like 'Fechamento | tarefas ainda em andamento%"
                     "retomadas no próximo início'")
          .toDateTime();
  ASSERT_TRUE(sinal.isValid() && desistiu.isValid()) << Relato();
  EXPECT_GE(sinal.secsTo(desistiu), 5) << "it gave up before its deadline";
  EXPECT_LE(sinal.secsTo(desistiu), 8) << "SIGTERM waited for the database past the close's deadline";
  trava->Exec("UNLOCK TABLES");
  trava.reset();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_EQ(Pedidos("POST", kAckIF), 0u);

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  ASSERT_TRUE(Esperar([&] { return Status() == "A" && TestEnv::Contar("trevalinpalavras") == 0; }, kEsperaPoll))
      << "the next start did not take and accept the order\n" << Relato();
  ASSERT_NO_FATAL_FAILURE(Encerrar());
  AceitoUmaVez();
  EXPECT_EQ(Pedidos("POST", kConfirmIF), 1u);
}

// Vorsel Delivery (staged) ------------------------------------------------------

const std::string kPollingVS = "/merchant/v3/events:polling";
const std::string kAckVS = "/merchant/v3/events/acknowledgment";
const std::string kPedidoVS = "/merchant/v3/orders/ord-1";
const std::string kConfirmVS = "/merchant/v3/orders/ord-1/confirm";

class ProgramaMortoEtapas : public ProgramaMorto {
protected:
  void LojaAberta() {
    Work->Instalacao("VORSELDELIVERY", "URLBASE", Server->Url() + "/");
    Work->Instalacao("VORSELDELIVERY", "CLIENTID", "cid-vs");
    Work->Instalacao("VORSELDELIVERY", "CLIENTSECRET", "segredo-vs");
    Work->Setup("VORSELDELIVERY", "HABILITARVS", "S");
    Work->Setup("CONFIG", "FUSO", "-03:00");
    Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
    TestEnv::Sql("update configplataformas set IDLOJAVS='loja-vs' where COD=1");
    TestEnv::Sql("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values ('100', 'Pizza', 'P', 'N', 'N')");
    TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'CARTAO', 'CARTAO')");
    TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
                 "values ('CRE', 'Crédito', 'OFFLINE', 'VS', 'N', 1)");
    Server->Responder("POST", "/authentication/v1/oauth/token",
                      {200, R"({"access_token":"tok-vs","token_type":"bearer","expires_in":7200})"});
    EventoAteConfirmado(
        kPollingVS, kAckVS,
        R"([{"eventId":"ev-1","eventType":"CREATED","orderId":"ord-1","createdAt":")" + Agora() + R"("}])");
  }
  static TCannedReply Pedido() {
    return TCannedReply{
        200, R"({"id":"ord-1","displayId":"1001","createdAt":")" + Agora() + R"(","type":"DELIVERY",)"
             R"("orderTiming":"INSTANT","delivery":{"estimatedDeliveryDateTime":"2024-03-06T13:45:00Z",)"
             R"("deliveryAddress":{"street":"Rua A","number":"10","district":"Centro","city":"Campinas","state":"SP"}},)"
             R"("customer":{"id":"c-1","name":"Maria Souza","phone":{"number":"5519987654321"}},)"
             R"("total":{"itemsPrice":{"value":40},"otherFees":{"value":5},"discount":{"value":0},"orderAmount":{"value":45}},)"
             R"("payments":{"prepaid":45,"methods":[{"value":45,"methodInfo":"cre|Credito"}]},)"
             R"("items":[{"id":"i1","name":"Pizza","externalCode":"100","quantity":1,"unitPrice":{"value":40}}]})"};
  }
};

struct TCasoEtapas {
  const char* nome;
  std::string segurada;   // the route whose first request the kill catches
  size_t acks;      // the acknowledgments at the end, both runs together
  size_t confirms;  // the confirms at the end, both runs together
};

class ProgramaMortoEtapasCasos : public ProgramaMortoEtapas, public ::testing::WithParamInterface<TCasoEtapas> {};

// Killed while one word of the stage pipeline is out: the restart carries the
// order through its stages to the end it would have reached. The words
// answered before the kill are not sent again; a confirm caught goes out
// once more (its answer never came).
TEST_P(ProgramaMortoEtapasCasos, KilledWhileAPipelineWordIsOutTheRestartCompletesTheOrder) {
  const TCasoEtapas& c = GetParam();
  LojaAberta();
  Server->Responder("GET", kPedidoVS, Pedido());
  for (const std::string& rota : {kAckVS, kConfirmVS})
    if (rota != c.segurada) Server->Responder("POST", rota, {202, ""});
  auto portao = Segurar("POST", c.segurada, {202, ""});

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  ASSERT_TRUE(Esperar([&] { return portao->Chegadas() == 1; }, kEsperaPoll)) << "the word is not sent";
  const size_t antes = Pedidos("POST", c.segurada == kAckVS ? kConfirmVS : kAckVS);
  ASSERT_NO_FATAL_FAILURE(Matar());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_NE(TestEnv::Valor("select STATUS from ifoodmovimento").toString(), "A");

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  ASSERT_TRUE(Esperar([&] {
    return TestEnv::Valor("select STATUS from ifoodmovimento where CODPEDIDO='ord-1'").toString() == "A" &&
           TestEnv::Contar("trevalinpalavras") == 0;
  }, kEsperaPoll)) << "the restart did not complete the order\n" << Relato();
  ASSERT_NO_FATAL_FAILURE(Encerrar());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Valor("select ETAPA from ifoodmovimento where CODPEDIDO='ord-1'").toInt(), 5);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(Pedidos("POST", kAckVS), c.acks) << Relato();
  EXPECT_EQ(Pedidos("POST", kConfirmVS), c.confirms) << Relato();
  if (c.segurada == kConfirmVS) EXPECT_EQ(antes, 1u) << "the acknowledgment was answered before the kill";
}

INSTANTIATE_TEST_SUITE_P(Casos, ProgramaMortoEtapasCasos,
                         ::testing::Values(TCasoEtapas{"AcknowledgmentHeld", kAckVS, 1, 1},
                                           TCasoEtapas{"ConfirmHeld", kConfirmVS, 1, 2}),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
