// The real program killed (SIGKILL, nothing of its close runs) at the moments
// that hurt most, and started again on the same database and working folder:
// nothing is lost and no word the marketplace answered before the kill goes
// out again. A word whose answer never came (the kill caught it in flight) may
// go out once more, never more than that. Each kill waits on the request it
// catches arriving at the fake marketplace, whose reply is held until then.
#include "ProgramaEmExecucao.h"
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

// A kill at one more step of an iFood order's road. Where the step is a word
// whose answer came, the database refuses what follows the answer (a trigger
// stands for a server that cannot take the write), so the kill finds the
// answer kept and its mark not written; the trigger goes before the restart.
const std::string kDispatchIF = "/order/v1.0/orders/ord-1/dispatch";

struct TCasoIfood {
  const char* nome;
  bool relato;            // the kill comes in the dispatch report of the accepted order
  std::string segurada;   // the route whose first request the kill catches (empty: none)
  const char* barreira;   // a trigger in force until the kill (empty: none)
  const char* respondida; // the kept word found answered before the kill (with the trigger)
  size_t confirms;        // the confirms at the end, both runs together
  size_t dispatches;      // the dispatches at the end, both runs together
  bool travaPagamentos = false;  // another session holds the payment table: the kill finds the writer waiting
                                 // on it, the order's header and items written in its open transaction
  size_t downloads = 1;       // the order's downloads, both runs together
};

const TCasoIfood kCasosIfood[] = {
    // Stored and its event's acknowledgment out: the automatic accept has
    // not begun, no word is kept. The restart accepts it once.
    {"AcknowledgmentAfterTheCommitHeld", false, kAckIF, "", "", 1, 0},
    // The writer waits inside the order's transaction: nothing of it stays,
    // the event is not acknowledged, and the restart takes the order whole.
    {"KilledInsideTheWritersTransaction", false, "", "", "", 1, 0, true, 2},
    // iFood answered the confirm, the 'A' was refused: the kept accept is
    // marked answered. The restart writes the 'A' without a second confirm.
    {"ConfirmAnsweredItsStatusNotWritten", false, "",
     "CREATE TRIGGER barreira BEFORE UPDATE ON ifoodmovimento FOR EACH ROW "
     "IF NEW.STATUS='A' AND (OLD.STATUS IS NULL OR OLD.STATUS<>'A') THEN "
     "SIGNAL SQLSTATE 'HY000' SET MESSAGE_TEXT='barreira'; END IF",
     "ACEITE", 1, 0},
    // The dispatch out: its answer never came, it goes once more.
    {"DispatchHeld", true, kDispatchIF, "", "", 1, 2},
    // iFood answered the dispatch, the report was refused: the restart
    // writes the report without a second dispatch.
    {"DispatchAnsweredItsReportNotWritten", true, "",
     "CREATE TRIGGER barreira BEFORE UPDATE ON movimento FOR EACH ROW "
     "IF NEW.STATUSIFOOD<>OLD.STATUSIFOOD THEN SIGNAL SQLSTATE 'HY000' SET MESSAGE_TEXT='barreira'; END IF",
     "DISPATCH", 1, 1},
};

void PrintTo(const TCasoIfood& c, std::ostream* os) { *os << c.nome; }

class ProgramaMortoIfoodCasos : public ProgramaMortoIfood, public ::testing::WithParamInterface<TCasoIfood> {
protected:
  void TearDown() override {
    if (!SemBanco()) TestEnv::Sql("DROP TRIGGER IF EXISTS barreira");
    ProgramaMortoIfood::TearDown();
  }
  static QString Despacho() {
    return TestEnv::Valor("select STATUSIFOOD from movimento where CODPEDIDOIFOOD='ord-1'").toString();
  }
};

TEST_P(ProgramaMortoIfoodCasos, KilledAtAStepTheRestartEndsTheOrderWithEachWordOnce) {
  const TCasoIfood& c = GetParam();
  LojaAberta();
  Server->Responder("GET", kPedidoIF, {200, PedidoDeAgora()});
  for (const std::string& rota : {kAckIF, kConfirmIF, kDispatchIF})
    if (rota != c.segurada) Server->Responder("POST", rota, {202, ""});
  std::shared_ptr<TPortao> portao;
  if (!c.segurada.empty()) portao = Segurar("POST", c.segurada, {202, ""});
  if (*c.barreira) TestEnv::Sql(c.barreira);

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  if (c.relato) {
    ASSERT_TRUE(Esperar([&] { return Status() == "A" && TestEnv::Contar("trevalinpalavras") == 0; }, kEsperaPoll))
        << "the order is not accepted\n" << Relato();
    // The restaurant sends it out.
    TestEnv::Sql("insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, TIPOATENDIMENTO) "
                 "values ('ord-1', 'T', 'I', 'S', 'E')");
  }
  TDbConnectionPtr trava;
  if (c.travaPagamentos) {
    trava = TestEnv::Conexao();
    trava->Exec("LOCK TABLES ifoodpagamentos WRITE");
  }
  if (portao) {
    ASSERT_TRUE(Esperar([&] { return portao->Chegadas() == 1; }, kEsperaPoll)) << "the word is not sent\n" << Relato();
  } else if (trava) {
    ASSERT_TRUE(Esperar([&] {
      return TestEnv::Valor("select COUNT(*) from information_schema.PROCESSLIST where DB=:db and STATE like '%lock%' "
                            "and ID<>CONNECTION_ID()",
                            {{":db", TestEnv::NomeBanco()}})
                 .toInt() > 0;
    }, kEsperaPoll)) << "the writer does not wait on the lock\n" << Relato();
  } else {
    ASSERT_TRUE(Esperar([&] {
      return TestEnv::Contar("trevalinpalavras", "PALAVRA=:p and RESPONDIDA='S'", {{":p", QString(c.respondida)}}) == 1;
    }, kEsperaPoll)) << "the answer is not kept\n" << Relato();
  }
  ASSERT_NO_FATAL_FAILURE(Matar());
  if (trava) {
    trava->Exec("UNLOCK TABLES");
    trava.reset();
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 0);
    EXPECT_EQ(Pedidos("POST", kAckIF), 0u);
  } else {
    ASSERT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1'"), 1) << Relato();
  }
  if (c.relato) EXPECT_EQ(Despacho(), "I");
  else EXPECT_NE(Status(), "A");
  TestEnv::Sql("DROP TRIGGER IF EXISTS barreira");

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  ASSERT_TRUE(Esperar([&] {
    return (c.relato ? Despacho() == "T" && Status() == "T" : Status() == "A") &&
           TestEnv::Contar("trevalinpalavras") == 0;
  }, kEsperaPoll)) << "the restart did not end the step\n" << Relato();
  ASSERT_NO_FATAL_FAILURE(Encerrar());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(Status(), c.relato ? "T" : "A");
  EXPECT_EQ(Pedidos("GET", kPedidoIF), c.downloads) << Relato();
  EXPECT_EQ(Pedidos("POST", kConfirmIF), c.confirms) << Relato();
  EXPECT_EQ(Pedidos("POST", kDispatchIF), c.dispatches) << Relato();
  // Once when stored, once after the accept.
  EXPECT_EQ(Pedidos("POST", kAckIF), 2u) << Relato();
}

INSTANTIATE_TEST_SUITE_P(Casos, ProgramaMortoIfoodCasos, ::testing::ValuesIn(kCasosIfood),
                         [](const auto& info) { return std::string(info.param.nome); });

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

// Delivery Direto (listed) ---------------------------------------------------

const std::string kStatusDD = "/admin-api/v1/orders/4242/status";

struct TCasoDD {
  const char* nome;
  bool fechado;          // the kill comes when the restaurant has closed the accepted order
  bool aprovacaoSegura;  // the kill catches the approval out
  const char* barreira;  // a trigger in force until the kill (empty: none)
  bool travaArquivo;     // another session holds the archive table: the kill finds the archive waiting on it
  size_t aprovacoes, finalizacoes;  // the APPROVED and DONE words at the end, both runs together
};

const TCasoDD kCasosDD[] = {
    // The approval out: its answer never came, it goes once more.
    {"ApprovalHeld", false, true, "", false, 2, 0},
    // Delivery Direto answered DONE, the finish's 'F' was refused: the
    // restart finishes and archives it without a second DONE.
    {"DoneAnsweredItsFinishNotWritten", true, false,
     "CREATE TRIGGER barreira BEFORE UPDATE ON ifoodmovimento FOR EACH ROW "
     "IF NEW.STATUS='F' AND OLD.STATUS<>'F' THEN SIGNAL SQLSTATE 'HY000' SET MESSAGE_TEXT='barreira'; END IF",
     false, 1, 1},
    // Finished, and killed inside the archive's transaction.
    {"KilledWhileArchiving", true, false, "", true, 1, 1},
};

void PrintTo(const TCasoDD& c, std::ostream* os) { *os << c.nome; }

class ProgramaMortoDD : public ProgramaMorto, public ::testing::WithParamInterface<TCasoDD> {
protected:
  void TearDown() override {
    FTrava.reset();
    if (!SemBanco()) TestEnv::Sql("DROP TRIGGER IF EXISTS barreira");
    ProgramaMorto::TearDown();
  }
  // Delivery Direto with automatic acceptance; its fake lists order 4242
  // (placed now) and takes its status words.
  void LojaAberta(bool aprovacaoSegura) {
    LojaDeliveryDireto(*Work, *Server,
                       QDateTime::currentDateTime().addSecs(-60).toString("yyyy-MM-ddTHH:mm:ss").toStdString());
    if (aprovacaoSegura)
      FPortao = Segurar("PUT", kStatusDD, {204, ""});
    else
      Server->Responder("PUT", kStatusDD, {204, ""});
  }
  size_t Palavras(const std::string& status) const {
    size_t n = 0;
    for (const auto& r : Server->Requests("PUT", kStatusDD))
      if (r.Body == R"({"status":")" + status + R"("})") ++n;
    return n;
  }
  static QString Valor(const char* coluna) {
    return TestEnv::Valor(QString("select ") + coluna + " from ifoodmovimento where CODPEDIDO='4242' and PLATAFORMA='DD'")
        .toString();
  }

  std::shared_ptr<TPortao> FPortao;
  TDbConnectionPtr FTrava;
};

TEST_P(ProgramaMortoDD, KilledAtAStepTheRestartEndsTheOrderWithEachWordOnce) {
  const TCasoDD& c = GetParam();
  LojaAberta(c.aprovacaoSegura);
  if (*c.barreira) TestEnv::Sql(c.barreira);

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  if (c.fechado) {
    ASSERT_TRUE(Esperar([&] { return Valor("STATUS") == "A" && TestEnv::Contar("trevalinpalavras") == 0; }, kEsperaPoll))
        << "the order is not accepted\n" << Relato();
    if (c.travaArquivo) {
      FTrava = TestEnv::Conexao();
      FTrava->Exec("LOCK TABLES ifoodmovimentoam WRITE");
    }
    // The restaurant closes the delivered order.
    TestEnv::Sql("insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, TIPOATENDIMENTO) "
                 "values ('4242', 'F', 'I', 'N', 'E')");
  }
  if (c.aprovacaoSegura) {
    ASSERT_TRUE(Esperar([&] { return FPortao->Chegadas() == 1; }, kEsperaPoll)) << "no approval sent\n" << Relato();
  } else if (*c.barreira) {
    ASSERT_TRUE(Esperar([&] {
      return TestEnv::Contar("trevalinpalavras", "PALAVRA='DONE' and RESPONDIDA='S'") == 1;
    }, kEsperaPoll)) << "the answer is not kept\n" << Relato();
  } else {
    ASSERT_TRUE(Esperar([&] {
      return TestEnv::Valor("select COUNT(*) from information_schema.PROCESSLIST where DB=:db and STATE like '%lock%' "
                            "and ID<>CONNECTION_ID()",
                            {{":db", TestEnv::NomeBanco()}})
                 .toInt() > 0;
    }, kEsperaPoll)) << "the archive does not wait on the lock\n" << Relato();
  }
  ASSERT_NO_FATAL_FAILURE(Matar());
  if (FTrava) {
    FTrava->Exec("UNLOCK TABLES");
    FTrava.reset();
  }
  TestEnv::Sql("DROP TRIGGER IF EXISTS barreira");
  ASSERT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='4242'"), 1) << Relato();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimentoam"), 0);

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  ASSERT_TRUE(Esperar([&] {
    return (c.fechado ? TestEnv::Contar("ifoodmovimentoam", "CODPEDIDO='4242'") == 1 &&
                            TestEnv::Contar("ifoodmovimento") == 0
                      : Valor("STATUS") == "A") &&
           TestEnv::Contar("trevalinpalavras") == 0;
  }, kEsperaPoll)) << "the restart did not end the step\n" << Relato();
  // Some listings later nothing more is sent.
  const size_t listagens = Pedidos("GET", "/admin-api/v1/orders");
  ASSERT_TRUE(Esperar([&] { return Pedidos("GET", "/admin-api/v1/orders") >= listagens + 1; }, kEsperaPoll));
  ASSERT_NO_FATAL_FAILURE(Encerrar());
  if (c.fechado) {
    EXPECT_EQ(TestEnv::Contar("ifoodmovimentoam", "CODPEDIDO='4242'"), 1);
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimentoam"), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentosam"), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 0);
  } else {
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='4242'"), 1);
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
    EXPECT_EQ(Valor("ETAPA"), "5");
  }
  EXPECT_EQ(Palavras("APPROVED"), c.aprovacoes) << Relato();
  EXPECT_EQ(Palavras("DONE"), c.finalizacoes) << Relato();
}

INSTANTIATE_TEST_SUITE_P(Casos, ProgramaMortoDD, ::testing::ValuesIn(kCasosDD),
                         [](const auto& info) { return std::string(info.param.nome); });

// Aiqfome (listed, then downloaded) --------------------------------------------

const std::string kListaAF = "/alfredo/orders";
const std::string kPedidoAF = "/alfredo/orders/1001";
const std::string kLidoAF = "/alfredo/orders/mark-as-read";
const std::string kProntoAF = "/alfredo/orders/mark-as-ready";

struct TCasoAF {
  const char* nome;
  bool relato;                  // the kill comes in the ready report of the accepted order
  std::string segurada;         // the route whose first request the kill catches
  size_t downloads, lidos, prontos;  // the requests at the end, both runs together
};

const TCasoAF kCasosAF[] = {
    // Listed and recorded, its download out: the restart downloads it.
    {"DownloadHeld", false, kPedidoAF, 2, 1, 0},
    // Stored, its mark-as-read (the accept) out: it goes once more.
    {"MarkAsReadHeld", false, kLidoAF, 1, 2, 0},
    // The ready report out: it goes once more.
    {"ReadyHeld", true, kProntoAF, 1, 1, 2},
};

void PrintTo(const TCasoAF& c, std::ostream* os) { *os << c.nome; }

class ProgramaMortoAF : public ProgramaMorto, public ::testing::WithParamInterface<TCasoAF> {
protected:
  void LojaAberta(const std::string& segurada) {
    Work->Instalacao("AIQFOME", "URLBASE", Server->Url() + "/alfredo/");
    Work->Instalacao("AIQFOME", "CLIENTSECRET", "segredo-af");
    Work->Setup("AIQFOME", "HABILITARAF", "S");
    Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
    Work->Setup("CONFIG", "FUSO", "-03:00");
    TestEnv::Sql("UPDATE configplataformas SET LOGINAF='loja@af.com', SENHAAF='s3nha' WHERE COD=1");
    TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) VALUES ('100', 'Pizza', 'P', 'N', 'N')");
    TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'DINHEIRO', 'DINHEIRO')");
    TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
                 "VALUES ('DINHEIRO', 'Dinheiro', 'OFFLINE', 'AF', 'N', 1)");
    Server->Responder("POST", "/alfredo/auth/token", {200, R"({"data":{"access_token":"tok-af-123456789"}})"});
    Server->Responder("GET", kListaAF, {200, R"({"data":[{"order_id":1001}]})"});
    const std::string criado =
        QDateTime::currentDateTime().addSecs(-60).toString("yyyy-MM-ddTHH:mm:ss").toStdString();
    const TCannedReply pedido{
        200, R"({"data":{"id":1001,"is_read":false,"is_cancelled":false,"created_at":")" + criado +
                 R"(","is_pickup":false,"user":{"name":"Ana","surname":"Lima","address":{"street_name":"Rua A",)"
                 R"("neighborhood_name":"Centro"}},"payment_method":{"delivery_tax":5,"subtotal":30,"total":35,)"
                 R"("name":"Dinheiro","pre_paid":false},"items":[{"sku":"100","name":"Pizza","unit_value":30,)"
                 R"("quantity":1}]}})"};
    const std::pair<std::string, TCannedReply> rotas[] = {
        {kPedidoAF, pedido}, {kLidoAF, {200, "{}"}}, {kProntoAF, {204, ""}}};
    for (const auto& [rota, resposta] : rotas) {
      if (rota == segurada)
        FPortao = Segurar(rota == kPedidoAF ? "GET" : "POST", rota, resposta);
      else
        Server->Responder(rota == kPedidoAF ? "GET" : "POST", rota, resposta);
    }
  }
  static QString Status() {
    return TestEnv::Valor("select STATUS from ifoodmovimento where CODPEDIDO='1001' and PLATAFORMA='AF'").toString();
  }
  static QString Pronto() {
    return TestEnv::Valor("select STATUSIFOOD from movimento where CODPEDIDOIFOOD='1001'").toString();
  }

  std::shared_ptr<TPortao> FPortao;
};

TEST_P(ProgramaMortoAF, KilledAtAStepTheRestartEndsTheOrderWithEachWordOnce) {
  const TCasoAF& c = GetParam();
  LojaAberta(c.segurada);

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  if (c.relato) {
    ASSERT_TRUE(Esperar([&] { return Status() == "A" && TestEnv::Contar("trevalinpalavras") == 0; }, kEsperaPoll))
        << "the order is not accepted\n" << Relato();
    // The restaurant has it ready for pickup.
    TestEnv::Sql("insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, TIPOATENDIMENTO) "
                 "values ('1001', 'P', 'V', 'S', 'E')");
  }
  ASSERT_TRUE(Esperar([&] { return FPortao->Chegadas() == 1; }, kEsperaPoll)) << "not sent\n" << Relato();
  ASSERT_NO_FATAL_FAILURE(Matar());
  if (c.relato) EXPECT_EQ(Pronto(), "V");
  else EXPECT_NE(Status(), "A");

  ASSERT_NO_FATAL_FAILURE(Iniciar());
  ASSERT_TRUE(Esperar([&] {
    return (c.relato ? Pronto() != "V" && Status() != "A" : Status() == "A") &&
           TestEnv::Contar("trevalinpalavras") == 0;
  }, kEsperaPoll)) << "the restart did not end the step\n" << Relato();
  // Some listings later nothing more is sent.
  const size_t listagens = Pedidos("GET", kListaAF);
  ASSERT_TRUE(Esperar([&] { return Pedidos("GET", kListaAF) >= listagens + 1; }, kEsperaPoll));
  ASSERT_NO_FATAL_FAILURE(Encerrar());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='1001' and PLATAFORMA='AF'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  if (c.relato) EXPECT_NE(Status(), "R") << "a repeated report is no refusal";
  EXPECT_EQ(Pedidos("GET", kPedidoAF), c.downloads) << Relato();
  EXPECT_EQ(Pedidos("POST", kLidoAF), c.lidos) << Relato();
  EXPECT_EQ(Pedidos("POST", kProntoAF), c.prontos) << Relato();
}

INSTANTIATE_TEST_SUITE_P(Casos, ProgramaMortoAF, ::testing::ValuesIn(kCasosAF),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
