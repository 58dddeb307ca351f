// Benchmark: a burst of orders through the running program (the application
// object headless, its timers on) against fake marketplaces on loopback
// ports: 200 iFood orders in one poll, then 100 orders each on iFood, Vorsel
// Delivery and Delivery Direto at once. Automatic acceptance is on: every
// order is stored and confirmed once.
//
// Sampled every 100 ms while the burst runs: the connections the server holds
// for the program (Threads_connected less the sampler's own) and the
// process's threads (/proc/self/status, less those running before the
// program started: the fake servers' and the sampler's). Reported: peak
// connections held,
// connections held a minute after the burst (the idle clock, the program's
// monotonic clock, is moved on by 61 s through the tests' clock rather than
// waiting a real minute; the worker threads' own one-minute expiry is not
// driven), new connections the server opened during the burst (its
// Connections counter less the sampler's), and peak threads.
//
// Usage: bench_rajada. Needs the test database variables (scripts/testdb);
// not part of CTest.
#include "../app/ProgramaEmExecucao.h"
#include "application/Aplicacao.h"
#include "bench/BenchSupport.h"
#include "core/infra/Background.h"
#include "core/infra/Connection.h"
#include "core/app/PollingDispatch.h"
#include "integrations/IfoodFixture.h"
#include "support/FakeHttpServer.h"
#include "support/RelogioTeste.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// The sampler: a connection of its own (outside the program's pool), read
// every 100 ms on a thread of its own.
class TAmostrador {
public:
  TAmostrador() {
    FThread = std::thread([this] { Executar(); });
    while (!FPronto) QThread::msleep(5);
  }
  ~TAmostrador() {
    FFim = true;
    FThread.join();
  }
  // Starts a window: peaks from now, and the server's connection count now.
  void Zerar() {
    FPicoConexoes = 0;
    FPicoThreads = 0;
    FConexoesInicio = FConexoesTotal.load();
    FThreadsInicio = Bench::ThreadsDoProcesso();
  }
  // The program's threads at the peak: the process's less those before it
  // started (the fake marketplaces' servers, this sampler).
  int PicoThreadsPrograma() const { return FPicoThreads - FThreadsInicio; }
  int PicoConexoes() const { return FPicoConexoes; }
  int PicoThreads() const { return FPicoThreads; }
  int Conexoes() const { return FConexoes; }
  qlonglong NovasConexoes() const { return FConexoesTotal - FConexoesInicio; }
  // Waits for a sample taken after this call.
  void Esperar() {
    const int n = FAmostras;
    while (FAmostras < n + 2) QThread::msleep(20);
  }

private:
  void Executar() {
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "amostrador");
      db.setHostName(qEnvironmentVariable("TREVALIN_TEST_DB_HOST", "127.0.0.1"));
      db.setPort(qEnvironmentVariable("TREVALIN_TEST_DB_PORT", "3306").toInt());
      db.setUserName(qEnvironmentVariable("TREVALIN_TEST_DB_USER", "root"));
      db.setPassword(qEnvironmentVariable("TREVALIN_TEST_DB_PASSWORD"));
      if (!db.open()) {
        std::fprintf(stderr, "sampler: no connection\n");
        std::exit(1);
      }
      while (!FFim) {
        QSqlQuery q(db);
        q.exec("SHOW GLOBAL STATUS WHERE Variable_name IN ('Threads_connected','Connections')");
        while (q.next()) {
          const QString n = q.value(0).toString().toLower();
          if (n == "threads_connected") FConexoes = q.value(1).toInt() - 1;
          if (n == "connections") FConexoesTotal = q.value(1).toLongLong();
        }
        FPicoConexoes = std::max(FPicoConexoes.load(), FConexoes.load());
        FPicoThreads = std::max(FPicoThreads.load(), Bench::ThreadsDoProcesso());
        ++FAmostras;
        FPronto = true;
        QThread::msleep(100);
      }
    }
    QSqlDatabase::removeDatabase("amostrador");
  }
  std::thread FThread;
  std::atomic_bool FFim{false}, FPronto{false};
  std::atomic_int FConexoes{0}, FPicoConexoes{0}, FPicoThreads{0}, FAmostras{0}, FThreadsInicio{0};
  std::atomic<qlonglong> FConexoesTotal{0}, FConexoesInicio{0};
};

std::string Json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// ---- The marketplaces ---------------------------------------------------------

void Produtos() {
  TestEnv::Sql("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values ('123', 'Pizza', 'P', 'N', 'N'), "
               "('100', 'Pizza', 'P', 'N', 'N')");
  TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'CARTAO', 'CARTAO'), (2, 'DINHEIRO', 'DINHEIRO')");
  TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) values "
               "('CREONLVISA', 'Crédito', 'ONLINE', 'IF', 'N', 1), ('CRE', 'Crédito', 'OFFLINE', 'VS', 'N', 1), "
               "('DINHEIRO', 'Dinheiro', 'OFFLINE', 'DD', 'N', 2)");
}

// iFood: one poll offers n PLACED events; each order is served and confirmed.
void OfertarIfood(TWorkDir& work, TFakeHttpServer& server, int n) {
  work.Instalacao("IFOOD", "URLBASE", server.Url());
  work.Instalacao("IFOOD", "CLIENTID", "cid");
  work.Instalacao("IFOOD", "CLIENTSECRET", "segredo");
  work.Setup("IFOOD", "HABILITARIF", "S");
  TestEnv::Sql("UPDATE configplataformas SET IDLOJAIF='loja-1', TOKENIF='tok-guardado', REFRESHTOKENIF='ref', "
               "DATAEXPIRATOKENIF=DATE_ADD(NOW(), INTERVAL 3 DAY) WHERE COD=1");
  server.Responder("GET", "/merchant/v1.0/merchants/loja-1/status", {200, R"([{"state":"OK"}])"});
  QJsonArray eventos;
  for (int i = 0; i < n; ++i) {
    const QString id = QString("if-%1").arg(i);
    eventos.append(QJsonObject{{"id", "ev-" + id}, {"code", "PLC"}, {"fullCode", "PLACED"}, {"orderId", id},
                               {"createdAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                               {"merchantId", "loja-1"}});
    QJsonObject pedido = PedidoBase(id);
    pedido["createdAt"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    server.Responder("GET", "/order/v1.0/orders/" + id.toStdString(), {200, Json(pedido)});
    server.Responder("POST", "/order/v1.0/orders/" + id.toStdString() + "/confirm", {202, ""});
  }
  server.Responder("GET", "/order/v1.0/events:polling",
                   {200, QJsonDocument(eventos).toJson(QJsonDocument::Compact).toStdString()});
  server.Responder("POST", "/order/v1.0/events/acknowledgment", {202, ""});
}

size_t ConfirmadosIfood(TFakeHttpServer& server) {
  size_t n = 0;
  for (const auto& r : server.Requests())
    if (r.Method == "POST" && r.Path.size() > 8 && r.Path.compare(r.Path.size() - 8, 8, "/confirm") == 0) ++n;
  return n;
}

// Vorsel Delivery: one poll offers n CREATED events.
void OfertarVorsel(TWorkDir& work, TFakeHttpServer& server, int n) {
  work.Instalacao("VORSELDELIVERY", "URLBASE", server.Url() + "/");
  work.Instalacao("VORSELDELIVERY", "CLIENTID", "cid-vs");
  work.Instalacao("VORSELDELIVERY", "CLIENTSECRET", "segredo-vs");
  work.Setup("VORSELDELIVERY", "HABILITARVS", "S");
  TestEnv::Sql("update configplataformas set IDLOJAVS='loja-vs' where COD=1");
  server.Responder("POST", "/authentication/v1/oauth/token",
                   {200, R"({"access_token":"tok-vs","token_type":"bearer","expires_in":7200})"});
  QJsonArray eventos;
  for (int i = 0; i < n; ++i) {
    const QString id = QString("vs-%1").arg(i);
    const QString agora = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    eventos.append(QJsonObject{{"eventId", "ev-" + id}, {"eventType", "CREATED"}, {"orderId", id}, {"createdAt", agora}});
    const QJsonObject pedido{
        {"id", id}, {"displayId", "1001"}, {"createdAt", agora}, {"type", "DELIVERY"}, {"orderTiming", "INSTANT"},
        {"delivery", QJsonObject{{"estimatedDeliveryDateTime", agora},
                                 {"deliveryAddress", QJsonObject{{"street", "Rua A"}, {"number", "10"},
                                                                 {"district", "Centro"}, {"city", "Campinas"},
                                                                 {"state", "SP"}}}}},
        {"customer", QJsonObject{{"id", "c-1"}, {"name", "Maria"}, {"phone", QJsonObject{{"number", "5519987654321"}}}}},
        {"total", QJsonObject{{"itemsPrice", QJsonObject{{"value", 40}}}, {"otherFees", QJsonObject{{"value", 5}}},
                              {"discount", QJsonObject{{"value", 0}}}, {"orderAmount", QJsonObject{{"value", 45}}}}},
        {"payments", QJsonObject{{"prepaid", 45},
                                 {"methods", QJsonArray{QJsonObject{{"value", 45}, {"methodInfo", "cre|Credito"}}}}}},
        {"items", QJsonArray{QJsonObject{{"id", "i1"}, {"name", "Pizza"}, {"externalCode", "100"}, {"quantity", 1},
                                         {"unitPrice", QJsonObject{{"value", 40}}}}}}};
    server.Responder("GET", "/merchant/v3/orders/" + id.toStdString(), {200, Json(pedido)});
    server.Responder("POST", "/merchant/v3/orders/" + id.toStdString() + "/confirm", {202, ""});
  }
  server.Responder("GET", "/merchant/v3/events:polling",
                   {200, QJsonDocument(eventos).toJson(QJsonDocument::Compact).toStdString()});
  server.Responder("POST", "/merchant/v3/events/acknowledgment", {202, ""});
}

// Delivery Direto: one listing of n orders, each approved by a status word.
void OfertarDD(TWorkDir& work, TFakeHttpServer& server, int n) {
  work.Instalacao("DELIVERYDIRETO", "URLBASE", server.Url());
  work.Instalacao("DELIVERYDIRETO", "CLIENTID", "cid-dd");
  work.Instalacao("DELIVERYDIRETO", "CLIENTSECRET", "segredo-dd");
  work.Setup("DELIVERYDIRETO", "HABILITARDD", "S");
  TestEnv::Sql("update configplataforma set IDLOJA='loja-dd', LOGIN='loja@dd', SENHA='senha-dd', TOKEN=NULL, "
               "DATAEXPIRAREFRESHTOKEN=NULL where PLATAFORMA='DD'");
  server.Responder("POST", "/admin-api/token",
                   {200, R"({"access_token":"tok-dd","expires_in":3600,"refresh_token":"rt-dd"})"});
  QJsonArray pedidos;
  for (int i = 0; i < n; ++i) {
    const int id = 50000 + i;
    pedidos.append(QJsonObject{
        {"id", id}, {"created", QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss")}, {"type", "DELIVERY"},
        {"customer", QJsonObject{{"firstName", "Ana"}, {"lastName", "Lima"}, {"telephone", "(11) 98765-4321"}}},
        {"address", QJsonObject{{"street", "Rua A"}, {"number", "10"}, {"neighborhood", "Centro"},
                                {"city", "Campinas"}, {"state", "SP"}}},
        {"total", QJsonObject{{"subtotal", QJsonObject{{"value", 4500}}}, {"deliveryFee", QJsonObject{{"value", 500}}},
                              {"discount", QJsonObject{{"value", 0}}}, {"total", QJsonObject{{"value", 5000}}},
                              {"requiredChange", QJsonObject{{"value", 0}}}}},
        {"items", QJsonArray{QJsonObject{{"id", 1}, {"name", "Pizza"}, {"customCode", "100"}, {"amount", 1},
                                         {"price", QJsonObject{{"value", 4500}}}}}},
        {"paymentMethod", QJsonObject{{"name", "dinheiro"}, {"cardBrand", ""}}},
        {"isOnlinePayment", false}});
    server.Responder("PUT", "/admin-api/v1/orders/" + std::to_string(id) + "/status", {204, ""});
  }
  server.Responder("GET", "/admin-api/v1/orders",
                   {200, Json(QJsonObject{{"data", QJsonObject{{"orders", pedidos}}}})});
}

int Aceitos(const char* plataforma) {
  return TestEnv::Contar("ifoodmovimento", "STATUS='A' and PLATAFORMA=:p", {{":p", QString(plataforma)}});
}

struct TFigura {
  int Pedidos = 0;
  int PicoConexoes = 0, ConexoesDepois = 0, PicoThreads = 0;
  qlonglong Novas = 0;
  double Segundos = 0;
  bool Ok = false;
};

// One burst: the program started on the offers made, until every order is
// accepted; then the idle clock a minute on.
TFigura Rajada(TAmostrador& amostra, int ifood, int vorsel, int dd) {
  TWorkDir work;
  work.Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  work.Setup("CONFIG", "FUSO", "-03:00");
  TestEnv::LimparBanco();
  Produtos();
  TFakeHttpServer sIf, sVs, sDd;
  if (ifood) OfertarIfood(work, sIf, ifood);
  if (vorsel) OfertarVorsel(work, sVs, vorsel);
  if (dd) OfertarDD(work, sDd, dd);

  TFigura f;
  f.Pedidos = ifood + vorsel + dd;
  TConnection::FecharConexoesOciosas();
  amostra.Esperar();
  amostra.Zerar();
  QElapsedTimer t;
  t.start();
  {
    TAplicacao app;
    if (!IniciarAplicacao(app, {.Pedidos = 300, .Tokens = 200, .Etapas = 300})) {
      std::fprintf(stderr, "the program did not start\n");
      std::exit(1);
    }
    f.Ok = TestEnv::Esperar([&] {
      return Aceitos("IF") == ifood && Aceitos("VS") == vorsel && Aceitos("DD") == dd;
    }, 300000);
    f.Segundos = t.nsecsElapsed() / 1e9;
    amostra.Esperar();
    f.PicoConexoes = amostra.PicoConexoes();
    f.PicoThreads = amostra.PicoThreadsPrograma();
    f.Novas = amostra.NovasConexoes();
    // A minute idle: the idle clock moved on, then a few liveness probes.
    TRelogioTeste::Adiantar(61);
    TestEnv::Esperar([] { return false; }, 1500);
    amostra.Esperar();
    f.ConexoesDepois = amostra.Conexoes();
    if (ifood && ConfirmadosIfood(sIf) != size_t(ifood))
      std::fprintf(stderr, "iFood: %zu confirms for %d orders\n", ConfirmadosIfood(sIf), ifood);
    app.Fechar();
  }
  TConnection::FecharConexoesOciosas();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  TAmostrador amostra;
  std::printf("Bursts through the running program (one copy), sampled every 100 ms\n");
  std::printf("%-28s | %7s | %10s | %13s | %9s | %12s | %s\n", "", "orders", "peak conns", "conns +1 min*",
              "new conns", "peak threads", "s");
  auto linha = [](const char* nome, const TFigura& f) {
    std::printf("%-28s | %7d | %10d | %13d | %9lld | %12d | %.1f%s\n", nome, f.Pedidos, f.PicoConexoes,
                f.ConexoesDepois, f.Novas, f.PicoThreads, f.Segundos, f.Ok ? "" : " (not all accepted)");
    std::fflush(stdout);
  };
  linha("iFood 200 in one poll", Rajada(amostra, 200, 0, 0));
  linha("100 iFood + 100 VS + 100 DD", Rajada(amostra, 100, 100, 100));
  std::printf("* the idle clock moved on 61 s through the tests' clock, not a real minute\n");
  return 0;
}
