// Anota AI listing, download, intake and actions against a fake Anota AI
// server and the test database.
#include "AnotaAiFixture.h"
#include "support/RelogioTeste.h"
#include "support/EstadoTeste.h"

#include "core/infra/Clock.h"
#include "core/infra/HttpClient.h"
#include "core/infra/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QThread>
#include <atomic>

namespace {

const std::string kLista = "/partnerauth/ping/list";
std::string Get(const QString& id) { return "/partnerauth/ping/get/" + id.toStdString(); }

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Ids of the order downloads in request order; rfind with position 0 tests for the path prefix,
// and the id is what follows it.
QStringList Baixados(const TFakeMarketplace& s) {
  QStringList r;
  for (const auto& req : s.Requests())
    if (req.Method == "GET" && req.Path.rfind("/partnerauth/ping/get/", 0) == 0)
      r << QString::fromStdString(req.Path.substr(std::string("/partnerauth/ping/get/").size()));
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Listing

struct ListagemCaseAA {
  const char* name;
  // Any value other than 200 makes the listing reply an error body with that status.
  int status;                                   // listing reply status
  std::vector<std::pair<QString, int>> lista;   // listed (id, check)
  QStringList vivos, arquivados;                // stored before the poll
  QStringList baixados;                         // orders downloaded
  int linhasLista;                              // "Obtendo lista de pedidos" rows
  bool conectado;
};

class AnotaAiListagem : public AnotaAiTestBase, public ::testing::WithParamInterface<ListagemCaseAA> {};

// Every listed id gets a whole order reply, so only the listing logic decides what is downloaded.
// Stored orders use STATUS A, which the STATUS='P' count below leaves out.
TEST_P(AnotaAiListagem, TakesInOnlyNewUnknownOrdersAndLogsEachListedOrder) {
  const ListagemCaseAA c = GetParam();
  if (c.status == 200) Server->Responder("GET", kLista, {200, ListaAA(c.lista)});
  else Server->Responder("GET", kLista, {c.status, R"({"message":"erro interno"})"});
  for (const auto& [id, check] : c.lista) Server->Responder("GET", Get(id), {200, RespostaAA(PedidoAA(id))});
  for (const QString& id : c.vivos)
    TestEnv::Sql("INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS) VALUES (:p, 'AA', 'A')", {{":p", id}});
  for (const QString& id : c.arquivados)
    TestEnv::Sql("INSERT INTO ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) VALUES (900, :p, 'AA', 'F')",
                 {{":p", id}});
  // Auto-accept is off, so no AceitarPedido call may appear.
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "N");

  AA->Polling("AA");

  EXPECT_EQ(Baixados(*Server), c.baixados);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Obtendo lista de pedidos | %'"), c.linhasLista);
  EXPECT_EQ(bool(AA->EstadoAA().Conectado), c.conectado);
  // The running flag must be clear after the poll, also when the listing failed.
  EXPECT_FALSE(AA->EstadoAA().ThreadChecarPedidosAA);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "STATUS='P'"), c.baixados.size());
  // Each downloaded order raises one tray alert with its short reference and customer from
  // PedidoAA.
  EXPECT_EQ(Janela.Chamadas().filter("ShowAlertaTray(Anota Ai,Você tem um novo pedido\nPedido 101 - Maria)").size(), c.baixados.size());
  EXPECT_TRUE(Janela.Chamadas().filter("AceitarPedido").isEmpty());
  // Every request, listing and download alike, carries the token set in SetUp and the header named
  // "ContentType" as written.
  for (const auto& r : Server->Requests()) {
    EXPECT_EQ(r.Header("Authorization"), "tok-aa-123");
    EXPECT_EQ(r.Header("ContentType"), "application/x-www-form-urlencoded");
  }
  if (!c.conectado)
    EXPECT_EQ(Logs("INFO LIKE 'Obter lista de pedidos | erro: %'").size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, AnotaAiListagem,
    ::testing::Values(
        ListagemCaseAA{"Vazia", 200, {}, {}, {}, {}, 0, true},
        ListagemCaseAA{"JaTomado", 200, {{"aa-9", 1}}, {}, {}, {}, 1, true},
        ListagemCaseAA{"UmGuardadoOutroNovo", 200, {{"aa-1", 0}, {"aa-2", 0}}, {"aa-1"}, {}, {"aa-2"}, 2, true},
        ListagemCaseAA{"ArquivadoNaoVolta", 200, {{"aa-1", 0}, {"aa-3", 0}}, {}, {"aa-1"}, {"aa-3"}, 2, true},
        ListagemCaseAA{"DoisNovos", 200, {{"aa-1", 0}, {"aa-2", 0}, {"aa-4", 2}}, {}, {}, {"aa-1", "aa-2"}, 3, true},
        ListagemCaseAA{"ListaFalha", 500, {{"aa-1", 0}}, {}, {}, {}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnotaAiTestBase, TheTimersDoNotStartAPollWhileItsListingRuns) {
  // While the flag is set, a start is refused unless the second argument is true. The flag is
  // cleared again so the fixture ends with it off.
  EXPECT_TRUE(AA->PodeIniciar("AA", false));
  AA->EstadoAA().ThreadChecarPedidosAA = true;
  EXPECT_FALSE(AA->PodeIniciar("AA", false));
  EXPECT_TRUE(AA->PodeIniciar("AA", true));
  AA->EstadoAA().ThreadChecarPedidosAA = false;
}

TEST_F(AnotaAiTestBase, WithoutBaseAddressNothingIsSentAndOneRowSaysSo) {
  // The fixture's AA was built with the address, so a new state, context and TAnotaAi are made to
  // read the blank one.
  Work->Instalacao("ANOTAAI", "URLBASE", "");
  // The address is read when the state is built.
  TEstadoTeste estado;
  // Only the state is new; the window, platforms, connections and client are the fixture's.
  TAppContext ctx{estado, Janela, Plataformas, Conexoes, Cliente()};
  TAnotaAi aa(ctx);
  aa.Polling("AA");
  EXPECT_TRUE(Server->Requests().empty());
  // One log row, naming URLBASE, is the only trace: neither the poll nor the action sends
  // anything.
  EXPECT_EQ(Logs().size(), 1);
  EXPECT_TRUE(Logs().first().contains("URLBASE"));
  EXPECT_FALSE(aa.EstadoAA().Conectado);
  EXPECT_EQ(aa.AnotaAiAcoes("A", "aa-1").Ok, false);
  EXPECT_TRUE(Server->Requests().empty());
}

// ---------------------------------------------------------------------------
// Download and intake

TEST_F(AnotaAiTestBase, DownloadedReplyIsStoredWholeWithItsJsonAndAnnouncedOnce) {
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  Server->Responder("GET", kLista, {200, ListaAA({{"aa-1", 0}})});
  Server->Responder("GET", Get("aa-1"), {200, RespostaAA(PedidoAA("aa-1"))});

  AA->Polling("AA");

  ASSERT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='aa-1' AND PLATAFORMA='AA' AND STATUS='P'"), 1);
  // The single stored order, whose COD is the CodMov used by the item, payment and window checks.
  const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento").toInt();
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c", {{":c", cod}}), 1);
  // The stored JSON is the whole reply, "success" included, not only its info.
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='aa-1' AND PLATAFORMA='AA' AND JSON LIKE '%\"success\"%'"), 1);
  EXPECT_FALSE(TestEnv::Valor("SELECT SERVIDOR FROM ifoodmovimento").toString().isEmpty());
  const QStringList chamadas = Janela.Chamadas();
  // Auto-accept calls AceitarPedido with the stored COD and true.
  EXPECT_EQ(chamadas.filter(QString("AceitarPedido(%1,true)").arg(cod)).size(), 1);
  EXPECT_EQ(chamadas.filter("PlaySom").size(), 1);
  EXPECT_EQ(chamadas.filter("ShowAlertaTray(Anota Ai,Você tem um novo pedido\nPedido 101 - Maria)").size(), 1);
  EXPECT_EQ(chamadas.filter(QString("MostrarPedidoNovo(%1,E)").arg(cod)).size(), 1);
  // The card comes before acceptance and announcement.
  EXPECT_LT(chamadas.indexOf(QString("MostrarPedidoNovo(%1,E)").arg(cod)),
            chamadas.indexOf(QString("AceitarPedido(%1,true)").arg(cod)));
  // The download writes exactly one row, "Obter pedido.", with the reply status.
  EXPECT_EQ(Logs("INFO='Obter pedido.'"), QStringList{"aa-1|Obter pedido.|200"});
  // The JSON file lies somewhere under JsonLog, named "(AA)" plus the order id plus ".txt".
  QDirIterator it(Work->Path() + "/JsonLog", QDir::Files, QDirIterator::Subdirectories);
  ASSERT_TRUE(it.hasNext());
  EXPECT_TRUE(it.next().endsWith("(AA)aa-1.txt"));

  // Later polls list it again: no download, no second row, no second announcement.
  AA->Polling("AA");
  AA->Polling("AA");
  // The requests are not cleared between polls, so this counts every download since the first
  // poll.
  EXPECT_EQ(Baixados(*Server), QStringList{"aa-1"});
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(Janela.Chamadas().filter("AceitarPedido").size(), 1);
}

struct DownloadCaseAA {
  const char* name;
  int status;
  const char* body;
  // False where the failure shows up elsewhere, as for PedidoIncompleto, whose error comes from
  // the import.
  bool logErro;   // an "Obter pedido | erro" row
};

class AnotaAiDownloadFalho : public AnotaAiTestBase, public ::testing::WithParamInterface<DownloadCaseAA> {};

// The failed download leaves no order row, no JSON and no alert. The same id must be downloaded
// and stored once its wait has passed.
TEST_P(AnotaAiDownloadFalho, StoresNothingAndTheOrderComesBackNextPoll) {
  const DownloadCaseAA c = GetParam();
  Server->Responder("GET", kLista, {200, ListaAA({{"aa-1", 0}})});
  Server->Responder("GET", Get("aa-1"), {c.status, c.body});

  AA->Polling("AA");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson"), 0);
  EXPECT_EQ(Logs("INFO LIKE 'Obter pedido | erro%'").size(), c.logErro ? 1 : 0);
  EXPECT_TRUE(Janela.Chamadas().filter("ShowAlertaTray").isEmpty());

  Server->Limpar();
  // The next poll after the failed download's wait.
  TRelogioTeste::Adiantar(TEsperaFalhas::kBaseSeg);
  Server->Responder("GET", kLista, {200, ListaAA({{"aa-1", 0}})});
  Server->Responder("GET", Get("aa-1"), {200, RespostaAA(PedidoAA("aa-1"))});
  AA->Polling("AA");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "STATUS='P'"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, AnotaAiDownloadFalho,
    ::testing::Values(DownloadCaseAA{"SucessoFalso", 200, R"({"success":false,"info":{}})", true},
                      DownloadCaseAA{"SemSucesso", 200, R"({"info":{}})", true},
                      DownloadCaseAA{"NaoJson", 200, "<html>ok</html>", true},
                      DownloadCaseAA{"JsonPelaMetade", 200, R"({"success":true,"info":{"_id":"aa-1","ite)", true},
                      DownloadCaseAA{"OutroPedido", 200, R"({"success":true,"info":{"_id":"aa-2"}})", true},
                      DownloadCaseAA{"Erro500", 500, R"({"success":true})", true},
                      DownloadCaseAA{"PedidoIncompleto", 200, R"({"success":true,"info":{"_id":"aa-1"}})", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A download that never ends (cut by its deadline) waits its back-off across
// polls; the orders listed with it go first, also when it is tried again.
// A dropped or stuck transfer is the wire itself: the loopback server.
class AnotaAiTestBaseFio : public AnotaAiTestBase {
protected:
  bool PeloFio() const override { return true; }
};

// The clock is fixed so that the back-off waits below depend only on Adiantar.
TEST_F(AnotaAiTestBaseFio, AStuckDownloadWaitsItsBackOffAndTheOtherOrdersGoFirst) {
  TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 6), QTime(12, 0, 0)));
  AA->TempoLimiteMs = 30000;
  // The deadline is cut to 500 ms for this test and restored to 0 by the destructor, also when an
  // assertion returns early.
  struct TPrazoCurto {
    TPrazoCurto() { THttpClient::LimitarPrazo(500); }
    ~TPrazoCurto() { THttpClient::LimitarPrazo(0); }
  } prazo;
  // The reply announces far more than its truncated body and sends it slowly, so the short
  // deadline cuts the transfer.
  TCannedReply preso{200, R"({"success":true,)"};
  preso.GotejarMs = 100;
  preso.Anunciar = 100000;
  Server->Responder("GET", Get("aa-preso"), preso);
  // One poll: replies reset, the given listing served, and the downloaded ids returned in request
  // order. 22 is the length of "/partnerauth/ping/get/".
  auto poll = [&](const std::vector<std::pair<QString, int>>& lista) {
    Server->Limpar();
    Server->Responder("GET", kLista, {200, ListaAA(lista)});
    Server->Responder("GET", Get("aa-preso"), preso);
    for (const auto& [id, check] : lista)
      if (id != "aa-preso") Server->Responder("GET", Get(id), {200, RespostaAA(PedidoAA(id))});
    AA->Polling("AA");
    std::vector<std::string> baixados;
    for (const auto& r : Server->Requests())
      if (r.Path.rfind("/partnerauth/ping/get/", 0) == 0) baixados.push_back(r.Path.substr(22));
    return baixados;
  };

  // The stuck order is tried first and aa-1 after it is still stored, so the cut does not stop the
  // rest of the poll.
  EXPECT_EQ(poll({{"aa-preso", 0}, {"aa-1", 0}}), (std::vector<std::string>{"aa-preso", "aa-1"}));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='aa-1'"), 1);
  TRelogioTeste::Adiantar(29);
  // After 29 s the first 30 s wait is still running, so the stuck order is not even requested.
  EXPECT_EQ(poll({{"aa-preso", 0}, {"aa-2", 0}}), (std::vector<std::string>{"aa-2"}));
  TRelogioTeste::Adiantar(1);
  // At 30 s it is tried again, but only after the newly listed aa-3.
  EXPECT_EQ(poll({{"aa-preso", 0}, {"aa-3", 0}}), (std::vector<std::string>{"aa-3", "aa-preso"}));
  // The second wait is 60 s.
  TRelogioTeste::Adiantar(59);
  // 59 s into the 60 s second wait, only the new order is downloaded.
  EXPECT_EQ(poll({{"aa-preso", 0}, {"aa-4", 0}}), (std::vector<std::string>{"aa-4"}));
  // 'aa-_' matches aa-1 to aa-4, all stored, while the stuck order never is.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO LIKE 'aa-_'"), 4);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='aa-preso'"), 0);
}

// A 200 that announces more than arrives before a clean close is no order,
// even when the order's JSON is whole in what arrived; served whole later,
// it is taken.
TEST_F(AnotaAiTestBaseFio, ATransferCutShortIsRefusedAndTheWholeOneTakenLater) {
  const std::string pedido = RespostaAA(PedidoAA("aa-1"));
  // 4096 spaces follow the JSON, and the transfer stops right after the JSON's own bytes, so the
  // body parses but is short of its announced length.
  TCannedReply cortado{200, pedido + std::string(4096, ' ')};
  cortado.CortarApos = long(pedido.size());
  Server->Responder("GET", kLista, {200, ListaAA({{"aa-1", 0}})});
  Server->Responder("GET", Get("aa-1"), cortado);

  AA->Polling("AA");

  // One request: the cut transfer is not retried within the poll.
  ASSERT_EQ(Server->Requests("GET", Get("aa-1")).size(), 1u);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='aa-1'"), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='aa-1'"), 0);
  EXPECT_EQ(Logs("INFO LIKE 'Obter pedido | erro:%'").size(), 1) << Logs().join('\n').toStdString();
  EXPECT_TRUE(Janela.Chamadas().filter("PlaySom").isEmpty());

  // An hour is beyond any back-off from a single failure, so the next poll downloads again.
  TRelogioTeste::Adiantar(3600);
  Server->Limpar();
  Server->Responder("GET", kLista, {200, ListaAA({{"aa-1", 0}})});
  Server->Responder("GET", Get("aa-1"), {200, pedido});
  AA->Polling("AA");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='aa-1' AND PLATAFORMA='AA'"), 1);
}

TEST_F(AnotaAiTestBase, AFailedImportLeavesNothingIsLoggedWithItsCodeAndIsTakenInNextPoll) {
  Server->Responder("GET", kLista, {200, ListaAA({{"aa-1", 0}})});
  // The second payment is broken: header, items and the first payment must not stay.
  QJsonObject ruim = PedidoAA("aa-1");
  // The second payment's change text "muito" is not a number, which makes the whole import fail
  // after the first payment was read.
  ruim["payments"] = QJsonArray{QJsonObject{{"name", "Dinheiro"}, {"prepaid", false}},
                                QJsonObject{{"name", "Pix"}, {"prepaid", false}, {"changeFor", "muito"}}};
  Server->Responder("GET", Get("aa-1"), {200, RespostaAA(ruim)});

  AA->Polling("AA");
  for (const char* t : {"ifoodmovimento", "ifooddetmovimento", "ifoodpagamentos", "ifoodpedidosjson"})
    EXPECT_EQ(TestEnv::Contar(t), 0) << t;
  const QStringList erros = Logs("INFO LIKE 'Erro (GetPedidoNovoAA)%'");
  ASSERT_EQ(erros.size(), 1);
  // The error row starts with the order code, both as CODPEDIDO and inside the text.
  EXPECT_TRUE(erros[0].startsWith("aa-1|Erro (GetPedidoNovoAA): Pedido aa-1: ")) << erros[0].toStdString();
  EXPECT_TRUE(Janela.Chamadas().filter("PlaySom").isEmpty());

  Server->Limpar();
  Server->Responder("GET", kLista, {200, ListaAA({{"aa-1", 0}})});
  Server->Responder("GET", Get("aa-1"), {200, RespostaAA(PedidoAA("aa-1"))});
  AA->Polling("AA");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "STATUS='P'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
}

TEST_F(AnotaAiTestBase, TwoIntakesOfOneListingGiveOneOrderAnnouncedOnce) {
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  // Both intakes are inside the download at the same time.
  std::atomic_int dentro{0};
  Server->Handler("GET", Get("aa-1"), [&](const TRecordedRequest&) {
    ++dentro;
    QDeadlineTimer limite(5000);
    while (dentro < 2 && !limite.hasExpired()) QThread::msleep(5);
    return TCannedReply{200, RespostaAA(PedidoAA("aa-1"))};
  });
  // The listing entry as TAnotaAi takes it: the id and its check as text.
  const std::vector<TPedidoListaAA> lista{{"aa-1", "0"}};
  std::atomic_int novos{0};
  // Each intake returns how many orders it stored; the sum must be 1 although both downloaded.
  QThread* a = QThread::create([&] { novos += AA->InsertListaPedidosAA(lista); });
  QThread* b = QThread::create([&] { novos += AA->InsertListaPedidosAA(lista); });
  a->start();
  b->start();
  a->wait();
  b->wait();
  delete a;
  delete b;
  EXPECT_EQ(Server->Requests("GET", Get("aa-1")).size(), 2u);
  EXPECT_EQ(novos, 1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson"), 1);
  EXPECT_EQ(Janela.Chamadas().filter("AceitarPedido").size(), 1);
  EXPECT_EQ(Janela.Chamadas().filter("ShowAlertaTray").size(), 1);
}

TEST_F(AnotaAiTestBase, IdsWithQuotesAndParentFoldersStayInsideTheirPathFileAndRow) {
  // The id has a single quote, a double quote and parent-folder steps, so the row, the file name
  // and the paths must keep it as plain data.
  const QString id = "a'b\"../../x";
  Server->Responder("GET", kLista, {200, ListaAA({{id, 0}})});
  Server->Responder("GET", Get(id), {200, RespostaAA(PedidoAA(id))});
  Server->Responder("POST", "/partnerauth/order/accept/" + id.toStdString(), {200, R"({"success":true})"});

  AA->Polling("AA");
  ASSERT_EQ(Baixados(*Server), QStringList{id});
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO=:p AND PLATAFORMA='AA'", {{":p", id}}), 1);
  // The listing row is found by binding the exact id, which shows the quotes were stored
  // unchanged.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO=:p AND INFO LIKE 'Obtendo lista%'", {{":p", id}}), 1);
  // The JSON file stays in its month folder.
  QDirIterator it(Work->Path(), QDir::Files, QDirIterator::Subdirectories);
  QStringList arquivos;
  while (it.hasNext()) {
    const QString f = it.next();
    if (f.endsWith(".txt")) arquivos << QDir(Work->Path()).relativeFilePath(f);
  }
  ASSERT_EQ(arquivos.size(), 1);
  EXPECT_TRUE(arquivos[0].startsWith("JsonLog/" + PastaMes() + "/")) << arquivos[0].toStdString();
  // Two slashes in the relative path mean JsonLog, the month folder and the file, with no folder
  // taken from the id.
  EXPECT_EQ(arquivos[0].count('/'), 2);

  // The accept goes to the path with the raw id, and exactly one such POST arrives.
  EXPECT_TRUE(AA->AnotaAiAcoes("A", id).Ok);
  EXPECT_EQ(Server->Requests("POST", "/partnerauth/order/accept/" + id.toStdString()).size(), 1u);
}

TEST_F(AnotaAiTestBase, TestMarkerReimportsOnlyTheAnotaAiOrderOfThatCode) {
  // An order of platform IF with the same code and one item, which the AA re-imports must not
  // touch.
  TestEnv::Sql("INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, CLIENTE) VALUES ('aa-1', 'IF', 'A', 'Outro')");
  const int codIF = TestEnv::Valor("SELECT COD FROM ifoodmovimento").toInt();
  TestEnv::Sql("INSERT INTO ifooddetmovimento (CODMOV, NOME) VALUES (:c, 'item iFood')", {{":c", codIF}});
  // The first import through the intake creates a new AA order.
  ASSERT_TRUE(Importar(PedidoAA("aa-1")).Novo());

  // Re-imported twice from the JSON test window: the same row, items replaced.
  QJsonObject outro = PedidoAACom(R"({"shortReference":"202"})");
  const QString texto = QString::fromStdString(RespostaAA(outro));
  // Both re-import routes with "TESTE" overwrite the stored AA order: CODPEDIDOCURTO becomes 202
  // and its items are replaced, leaving one non-IF item row.
  EXPECT_TRUE(AA->GetPedidoNovoAA("TESTE", texto));
  EXPECT_TRUE(AA->ImportarJson("AA", "TESTE", texto, {}));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='AA'"), 1);
  EXPECT_EQ(TestEnv::Valor("SELECT CODPEDIDOCURTO FROM ifoodmovimento WHERE PLATAFORMA='AA'").toString(), "202");
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV<>:c", {{":c", codIF}}), 1);
  // The iFood order with the same code is untouched.
  EXPECT_EQ(TestEnv::Valor("SELECT CLIENTE FROM ifoodmovimento WHERE COD=:c", {{":c", codIF}}).toString(), "Outro");
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", codIF}}), 1);
  // Only the intake stores the order's JSON.
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson"), 1);
}

// ---------------------------------------------------------------------------
// Actions

struct AcaoCaseAA {
  const char* name;
  const char* acao;
  // Every reply is registered for the same path, so each request takes the next one and the last
  // answers any further requests.
  std::vector<TCannedReply> respostas;  // in order; the last repeats
  size_t envios;
  // Whether the action's result is Ok.
  bool ok;
  QStringList logs;                     // rows "CODPEDIDO|INFO|STATUS"
  bool caixa;                           // the result carries the operator's card
};

class AnotaAiAcoes : public AnotaAiTestBase, public ::testing::WithParamInterface<AcaoCaseAA> {};

TEST_P(AnotaAiAcoes, SendsTheWordJudgesItsOwnReplyAndTellsTheOperatorOnce) {
  const AcaoCaseAA c = GetParam();
  // Maps the action letters to the resource word in the path.
  static const std::map<std::string, std::string> recurso{{"A", "accept"}, {"T", "ready"}, {"F", "finalize"}};
  const std::string caminho = "/partnerauth/order/" + recurso.at(c.acao) + "/aa-1";
  for (const auto& r : c.respostas) Server->Responder("POST", caminho, r);

  const TResultadoAcao r = AA->Acao("AA", c.acao, "aa-1");

  const auto reqs = Server->Requests("POST", caminho);
  EXPECT_EQ(reqs.size(), c.envios);
  for (const auto& q : reqs) {
    EXPECT_EQ(q.Header("Authorization"), "tok-aa-123");
    EXPECT_EQ(q.Header("ContentType"), "application/x-www-form-urlencoded");
    // The action sends no body, only the two headers.
    EXPECT_TRUE(q.Body.empty());
  }
  EXPECT_EQ(r.Ok, c.ok);
  // Compares the whole log, so a case with no rows proves that nothing at all was logged.
  EXPECT_EQ(Logs(), c.logs);
  // The card is acceptance's to show, once per order: the word only carries it.
  EXPECT_TRUE(Janela.Chamadas().filter("MostrarMsgPersonalizada").isEmpty());
  ASSERT_EQ(r.Aviso.has_value(), c.caixa);
  if (c.caixa) {
    EXPECT_EQ(r.Aviso->Texto, "Anota ai não processou o aceite do pedido, selecione o pedido e clique em aceitar!");
    EXPECT_EQ(r.Aviso->Titulo, "Aceite de pedido Anota ai");
    EXPECT_EQ(r.Aviso->Tipo, "!");
  }
}

// The row written when the platform confirms the action with status 200.
const QString kSucesso = "aa-1|Ações | Confirmado com sucesso!|200";
// The row written when an accept fails with 500; its text and code are fixed.
const QString kAviso = "aa-1|Ações | Atenção: Anota ai não processou o aceite do pedido de forma automatica.|500";

INSTANTIATE_TEST_SUITE_P(
    Casos, AnotaAiAcoes,
    ::testing::Values(
        AcaoCaseAA{"ProntoAceito", "T", {{200, R"({"success":true})"}}, 1, true, {kSucesso}, false},
        AcaoCaseAA{"FinalizadoRecusado", "F", {{500, "erro"}}, 1, false, {}, false},
        AcaoCaseAA{"AceiteFalhaUmaTentativa", "A", {{500, "erro"}}, 1, false, {kAviso}, true},
        AcaoCaseAA{"AceiteFalhaSemRepetirNaChamada", "A", {{500, "erro"}, {200, R"({"success":true})"}}, 1, false,
                 {kAviso}, true},
        AcaoCaseAA{"AceiteSucessoFalso", "A", {{200, R"({"success":false})"}}, 1, false, {}, false},
        AcaoCaseAA{"AceiteSemSucesso", "A", {{200, R"({"ok":1})"}}, 1, false,
                 {"aa-1|Ações | Atenção: Anota ai não processou o aceite do pedido, encontrou erro: \r{\"ok\":1}|200"},
                 false},
        AcaoCaseAA{"OkSemSucessoNaoBasta", "T", {{200, "OK"}}, 1, false,
                 {"aa-1|Ações | Atenção: Anota ai não processou o aceite do pedido, encontrou erro: \rOK|200"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnotaAiTestBase, EachAcceptanceCallSendsOneRequestAndTheNextCallGoesOn) {
  // The retry of a refused accept is the caller's (on its back-off): each
  // call sends the word once, and a later call is not held back by earlier
  // failures of this or another order.
  for (const char* id : {"aa-1", "aa-2"}) {
    // The 503 is queued before the 200, so the first call gets the refusal and the second the
    // success.
    const std::string caminho = std::string("/partnerauth/order/accept/") + id;
    Server->Responder("POST", caminho, {503, "ocupado"});
    Server->Responder("POST", caminho, {200, R"({"success":true})"});
    EXPECT_FALSE(AA->AnotaAiAcoes("A", id).Ok) << id;
    EXPECT_EQ(Server->Requests("POST", caminho).size(), 1u);
    // The second call succeeds with no card and sends its own single request.
    const TResultadoAcao r = AA->AnotaAiAcoes("A", id);
    EXPECT_TRUE(r.Ok) << id;
    EXPECT_FALSE(r.Aviso.has_value());
    EXPECT_EQ(Server->Requests("POST", caminho).size(), 2u);
  }
}

TEST_F(AnotaAiTestBase, AnUnreachableServerIsAFailedAcceptanceWithItsErrorRow) {
  // Shuts the loopback server so the request cannot connect.
  Http->Desligar();  // nothing listens there any more
  const TResultadoAcao r = AA->AnotaAiAcoes("A", "aa-1");
  EXPECT_FALSE(r.Ok);
  // No reply means status 0. The error row, the warning row and the card all still come.
  EXPECT_EQ(r.StatusCode, 0);
  EXPECT_EQ(Logs("INFO LIKE 'Ações | erro: %'").size(), 1);
  EXPECT_EQ(Logs("INFO LIKE 'Ações | Atenção%'").size(), 1);
  EXPECT_TRUE(r.Aviso.has_value());
}
