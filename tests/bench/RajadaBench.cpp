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
// Two copies beside other clients (bench_rajada duas [LIMIT...]): two copies
// of the program, each a process of its own (this program started again with
// --copia FOLDER, the application object headless, its timers short) with its
// own pool, poll the same fake iFood and Delivery Direto (100 orders each,
// automatic acceptance on) while 40 other clients hold idle connections. Each
// LIMIT given runs the burst once with the server's max_connections set to it
// (and set back afterwards); none: once on the server as it stands. When the
// copies have not accepted everything after a minute the other clients leave,
// and the time the copies need to finish after that is reported. Sampled
// every 50 ms: the sessions each copy holds on the server (its established
// sockets to the server's port, from /proc, matched with the server's
// PROCESSLIST) and the server's own count.
// Reported: each copy's peak, the peak of both together, the server's
// Max_used_connections and the connects it refused as too many, the orders
// stored (rows, distinct, and those without exactly their one item and one
// payment), accepted, the accept words each order got (min/max over the
// orders), and the log rows written (the most frequent shown below the
// table).
//
// Usage: bench_rajada [duas [LIMIT...]]. Needs the test database variables
// (scripts/testdb); not part of CTest. Give a LIMIT only on a server of your
// own (scripts/testdb /tmp/db-something): it is a global setting and every
// client of that server meets it while the burst runs.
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
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QSqlError>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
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

// ---- Two copies, each a process of its own, beside other clients --------------

// The local ports of the connections process pid has open to the server
// now: its sockets (/proc/PID/fd) that are established TCP connections to
// the server's port (/proc/PID/net/tcp and tcp6). A connect the server is
// about to refuse counts here too, so the sampler keeps only those the server
// lists as sessions.
QSet<int> PortasDoProcesso(qint64 pid, int portaServidor) {
  QSet<int> portas;
  if (pid <= 0) return portas;
  QSet<QByteArray> inodes;
  const QByteArray pasta = QByteArray("/proc/") + QByteArray::number(pid) + "/fd";
  if (DIR* d = opendir(pasta.constData())) {
    while (dirent* e = readdir(d)) {
      char alvo[128];
      const ssize_t n = readlinkat(dirfd(d), e->d_name, alvo, sizeof alvo - 1);
      if (n <= 0) continue;
      const QByteArray a(alvo, n);
      if (a.startsWith("socket:[")) inodes.insert(a.mid(8, a.size() - 9));
    }
    closedir(d);
  }
  for (const char* arq : {"tcp", "tcp6"}) {
    QFile f(QString("/proc/%1/net/%2").arg(pid).arg(arq));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> linhas = f.readAll().split('\n');
    for (qsizetype i = 1; i < linhas.size(); ++i) {
      const QList<QByteArray> c = linhas[i].simplified().split(' ');
      if (c.size() < 10) continue;
      const int porta = c[2].mid(c[2].indexOf(':') + 1).toInt(nullptr, 16);
      if (porta == portaServidor && c[3] == "01" && inodes.contains(c[9]))
        portas.insert(c[1].mid(c[1].indexOf(':') + 1).toInt(nullptr, 16));
    }
  }
  return portas;
}

// The copies inherit none of this process's descriptors (its connections to
// the server would count as theirs, and outlive the clients that leave).
void NaoHerdar() {
  if (DIR* d = opendir("/proc/self/fd")) {
    const int proprio = dirfd(d);
    while (dirent* e = readdir(d)) {
      const int fd = atoi(e->d_name);
      if (fd > 2 && fd != proprio) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    closedir(d);
  }
}

QSqlDatabase AbrirCliente(const QString& nome, bool comBanco = true) {
  QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", nome);
  db.setHostName(qEnvironmentVariable("TREVALIN_TEST_DB_HOST", "127.0.0.1"));
  db.setPort(qEnvironmentVariable("TREVALIN_TEST_DB_PORT", "3306").toInt());
  db.setUserName(qEnvironmentVariable("TREVALIN_TEST_DB_USER", "root"));
  db.setPassword(qEnvironmentVariable("TREVALIN_TEST_DB_PASSWORD"));
  if (comBanco) db.setDatabaseName(TestEnv::NomeBanco());
  if (!db.open()) {
    std::fprintf(stderr, "%s: no connection: %s\n", qPrintable(nome), qPrintable(db.lastError().text()));
    std::exit(1);
  }
  return db;
}

QVariant Ler(QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    std::exit(1);
  }
  return q.next() ? q.value(0) : QVariant();
}

qlonglong StatusServidor(QSqlDatabase& db, const char* nome) {
  QSqlQuery q(db);
  q.exec(QString("SHOW GLOBAL STATUS LIKE '%1'").arg(nome));
  return q.next() ? q.value(1).toLongLong() : -1;
}

// Each copy's sessions on the server (the server's sessions whose client port
// is one of the copy's sockets), and the server's count, every 50 ms on a
// thread of its own with a connection of its own.
class TAmostradorCopias {
public:
  TAmostradorCopias() {
    FThread = std::thread([this] { Executar(); });
    while (!FPronto) QThread::msleep(5);
  }
  ~TAmostradorCopias() {
    FFim = true;
    FThread.join();
  }
  void Acompanhar(qint64 a, qint64 b) {
    FPid[0] = a;
    FPid[1] = b;
    for (auto& p : FPico) p = 0;
    FPicoServidor = 0;
  }
  int Pico(int i) const { return FPico[i]; }  // 0, 1: a copy; 2: both together
  int PicoServidor() const { return FPicoServidor; }
  void Esperar() {
    const int n = FAmostras;
    while (FAmostras < n + 2) QThread::msleep(10);
  }

private:
  void Executar() {
    {
      QSqlDatabase db = AbrirCliente("amostrador-copias", false);
      const int porta = db.port();
      FPronto = true;
      while (!FFim) {
        const QSet<int> pa = PortasDoProcesso(FPid[0], porta), pb = PortasDoProcesso(FPid[1], porta);
        int a = 0, b = 0;
        QSqlQuery q(db);
        if (q.exec("SELECT HOST FROM information_schema.PROCESSLIST WHERE USER<>'unauthenticated user'")) {
          while (q.next()) {
            const QString host = q.value(0).toString();
            const int p = host.mid(host.lastIndexOf(':') + 1).toInt();
            if (pa.contains(p)) ++a;
            if (pb.contains(p)) ++b;
          }
        }
        FPico[0] = std::max(FPico[0].load(), a);
        FPico[1] = std::max(FPico[1].load(), b);
        FPico[2] = std::max(FPico[2].load(), a + b);
        if (q.exec("SHOW GLOBAL STATUS LIKE 'Threads_connected'") && q.next())
          FPicoServidor = std::max(FPicoServidor.load(), q.value(1).toInt());
        ++FAmostras;
        QThread::msleep(50);
      }
    }
    QSqlDatabase::removeDatabase("amostrador-copias");
  }
  std::thread FThread;
  std::atomic_bool FFim{false}, FPronto{false};
  std::atomic<qint64> FPid[2]{0, 0};
  std::atomic_int FPico[3]{0, 0, 0}, FPicoServidor{0}, FAmostras{0};
};

// The words each order got: requests whose path starts with prefixo and ends
// with sufixo, counted by the path.
std::map<std::string, int> PalavrasPorPedido(TFakeHttpServer& server, const std::string& metodo,
                                             const std::string& prefixo, const std::string& sufixo) {
  std::map<std::string, int> n;
  for (const auto& r : server.Requests())
    if (r.Method == metodo && r.Path.size() > prefixo.size() + sufixo.size() && r.Path.rfind(prefixo, 0) == 0 &&
        r.Path.compare(r.Path.size() - sufixo.size(), sufixo.size(), sufixo) == 0)
      ++n[r.Path];
  return n;
}

struct TFiguraCopias {
  int Limite = 0, Outros = 0, Pedidos = 0;
  int Pico[3] = {0, 0, 0};
  int PicoServidor = 0, PicoComOutros = 0;
  qlonglong MaxUsadas = 0, Recusadas = 0;
  int Linhas = 0, Distintos = 0, Incompletos = 0, Aceitos = 0, AceitosAntesSaida = 0;
  int PalavrasMin = 0, PalavrasMax = 0, SemPalavra = 0;
  int Logs = 0, LogsSemConexao = 0;
  QStringList LogsFrequentes;
  double Segundos = 0, SegundosAposSaida = -1;
  bool Ok = false;
};

// One burst taken by two copies of the program, with outros idle clients
// holding connections and the server's max_connections at limite (0: as it
// stands).
TFiguraCopias DuasCopias(const char* programa, TAmostradorCopias& amostra, int limite, int outros, int ifood, int dd) {
  TWorkDir work;
  work.Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  work.Setup("CONFIG", "FUSO", "-03:00");
  TestEnv::LimparBanco();
  Produtos();
  TFakeHttpServer sIf, sDd;
  OfertarIfood(work, sIf, ifood);
  OfertarDD(work, sDd, dd);
  QStringList pastas;
  for (const char* copia : {"a", "b"}) {
    const QString pasta = QDir(work.Path()).filePath(copia);
    QDir().mkpath(pasta);
    for (const char* arq : {"Setup.ini", "Instalacao.ini"}) QFile::copy(work.File(arq), QDir(pasta).filePath(arq));
    pastas << pasta;
  }

  TFiguraCopias f;
  f.Limite = limite;
  f.Outros = outros;
  f.Pedidos = ifood + dd;
  // This process holds none of the server's connections but these.
  TConnection::FecharConexoesOciosas();
  QSqlDatabase ver = AbrirCliente("verificador");
  QStringList nomesOutros;
  for (int i = 0; i < outros; ++i) {
    nomesOutros << QString("outro-%1").arg(i);
    AbrirCliente(nomesOutros.back());
  }
  auto saemOsOutros = [&] {
    for (const QString& n : nomesOutros) {
      QSqlDatabase::database(n, false).close();
      QSqlDatabase::removeDatabase(n);
    }
    nomesOutros.clear();
  };
  const int anterior = Ler(ver, "SELECT @@GLOBAL.max_connections").toInt();
  if (limite > 0) Ler(ver, QString("SET GLOBAL max_connections=%1").arg(limite));
  Ler(ver, "FLUSH STATUS");
  const qlonglong recusadasAntes = StatusServidor(ver, "Connection_errors_max_connections");
  const int logsAntes = Ler(ver, "SELECT COUNT(*) FROM ifoodlogs").toInt();
  auto aceitos = [&] { return Ler(ver, "SELECT COUNT(*) FROM ifoodmovimento WHERE STATUS='A'").toInt(); };

  QElapsedTimer t;
  t.start();
  QProcess copias[2];
  NaoHerdar();
  for (int i = 0; i < 2; ++i) {
    copias[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copias[i].setStandardOutputFile(QProcess::nullDevice());
    copias[i].start(programa, {"--copia", pastas[i]});
    if (!copias[i].waitForStarted()) {
      std::fprintf(stderr, "copy %d did not start\n", i);
      std::exit(1);
    }
  }
  amostra.Acompanhar(copias[0].processId(), copias[1].processId());
  f.Ok = TestEnv::Esperar([&] { return aceitos() == f.Pedidos; }, outros ? 60000 : 300000);
  f.Segundos = t.nsecsElapsed() / 1e9;
  f.AceitosAntesSaida = aceitos();
  amostra.Esperar();
  f.PicoComOutros = amostra.Pico(2);
  if (!f.Ok && outros) {
    // The other clients leave: the copies take the server's room again.
    saemOsOutros();
    QElapsedTimer apos;
    apos.start();
    f.Ok = TestEnv::Esperar([&] { return aceitos() == f.Pedidos; }, 240000);
    f.SegundosAposSaida = apos.nsecsElapsed() / 1e9;
  }
  // More polls of both copies meet the stored orders.
  const size_t polls = sIf.Requests("GET", "/order/v1.0/events:polling").size();
  const size_t listas = sDd.Requests("GET", "/admin-api/v1/orders").size();
  TestEnv::Esperar([&] {
    return sIf.Requests("GET", "/order/v1.0/events:polling").size() >= polls + 6 &&
           sDd.Requests("GET", "/admin-api/v1/orders").size() >= listas + 6;
  }, 60000);
  amostra.Esperar();
  for (int i = 0; i < 3; ++i) f.Pico[i] = amostra.Pico(i);
  f.PicoServidor = amostra.PicoServidor();
  for (auto& c : copias) c.closeWriteChannel();
  for (auto& c : copias)
    if (!c.waitForFinished(60000)) std::fprintf(stderr, "a copy did not close\n");
  amostra.Acompanhar(0, 0);

  f.MaxUsadas = StatusServidor(ver, "Max_used_connections");
  f.Recusadas = StatusServidor(ver, "Connection_errors_max_connections") - recusadasAntes;
  f.Linhas = Ler(ver, "SELECT COUNT(*) FROM ifoodmovimento").toInt();
  f.Distintos = Ler(ver, "SELECT COUNT(DISTINCT PLATAFORMA, CODPEDIDO) FROM ifoodmovimento").toInt();
  f.Incompletos = Ler(ver, "SELECT COUNT(*) FROM ifoodmovimento m WHERE "
                           "(SELECT COUNT(*) FROM ifooddetmovimento d WHERE d.CODMOV=m.COD)<>1 OR "
                           "(SELECT COUNT(*) FROM ifoodpagamentos p WHERE p.CODMOV=m.COD)<>1").toInt();
  f.Aceitos = aceitos();
  std::map<std::string, int> palavras = PalavrasPorPedido(sIf, "POST", "/order/v1.0/orders/", "/confirm");
  palavras.merge(PalavrasPorPedido(sDd, "PUT", "/admin-api/v1/orders/", "/status"));
  f.SemPalavra = f.Pedidos - int(palavras.size());
  f.PalavrasMin = f.SemPalavra > 0 ? 0 : INT_MAX;
  for (const auto& [pedido, n] : palavras) {
    f.PalavrasMin = std::min(f.PalavrasMin, n);
    f.PalavrasMax = std::max(f.PalavrasMax, n);
  }
  f.Logs = Ler(ver, "SELECT COUNT(*) FROM ifoodlogs").toInt() - logsAntes;
  f.LogsSemConexao = Ler(ver, "SELECT COUNT(*) FROM ifoodlogs WHERE INFO LIKE '%Too many connections%' OR "
                              "INFO LIKE '%Nenhuma conexão livre%' OR INFO LIKE '%connect to%server%'").toInt();
  {
    QSqlQuery q(ver);
    q.exec("SELECT COUNT(*) n, PLATAFORMA, LEFT(REPLACE(INFO, '\\n', ' '), 110) i FROM ifoodlogs "
           "GROUP BY PLATAFORMA, i ORDER BY n DESC LIMIT 8");
    while (q.next())
      f.LogsFrequentes << QString("%1 x %2 %3").arg(q.value(0).toInt(), 5).arg(q.value(1).toString(), q.value(2).toString());
  }
  saemOsOutros();
  if (limite > 0) Ler(ver, QString("SET GLOBAL max_connections=%1").arg(anterior));
  ver.close();
  ver = QSqlDatabase();
  QSqlDatabase::removeDatabase("verificador");
  return f;
}

// A copy of the program (bench_rajada --copia FOLDER): the application object
// headless in FOLDER, its timers short, until its standard input ends.
int Copia(int argc, char** argv, const char* pasta) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  if (!QDir::setCurrent(pasta)) return 2;
  int rc = 0;
  {
    TAplicacao app;
    app.TimerConnectLive.setInterval(1000);
    if (!app.Iniciar()) return 3;
    app.TimerTokens.setInterval(1000);
    app.TimerChecarPedidos.setInterval(500);
    app.TimerProcessarEtapas.setInterval(500);
    std::thread leitor([&] {
      char b[64];
      while (read(0, b, sizeof b) > 0) {
      }
      QMetaObject::invokeMethod(&qapp, [&] {
        app.Fechar();
        qapp.quit();
      });
    });
    rc = qapp.exec();
    leitor.join();
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--copia") == 0) return Copia(argc, argv, argv[2]);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  if (argc > 1 && std::strcmp(argv[1], "duas") == 0) {
    std::vector<int> limites;
    for (int i = 2; i < argc; ++i) limites.push_back(std::max(0, atoi(argv[i])));
    if (limites.empty()) limites.push_back(0);
    TAmostradorCopias amostra;
    std::printf("Two copies (two processes), 100 iFood + 100 Delivery Direto orders, 40 other idle clients\n");
    std::printf("%-9s | %-14s | %-8s | %-9s | %-8s | %-8s | %-18s | %-8s | %-11s | %-7s | %s\n", "max_conn",
                "peak a / b", "peak a+b", "srv peak", "max used", "refused", "rows/distinct/bad", "accepted",
                "words/order", "logs (refused)", "s (after others left)");
    for (int limite : limites) {
      const TFiguraCopias f = DuasCopias(qPrintable(QCoreApplication::applicationFilePath()), amostra, limite, 40, 100, 100);
      const QString lim = limite ? QString::number(limite) : QString("as is");
      std::printf("%-9s | %6d / %-5d | %8d | %9d | %8lld | %8lld | %6d/%4d/%-6d | %3d/%-4d | %4d..%-5d | %6d (%4d) | %.1f",
                  qPrintable(lim), f.Pico[0], f.Pico[1], f.Pico[2], f.PicoServidor, f.MaxUsadas, f.Recusadas, f.Linhas,
                  f.Distintos, f.Incompletos, f.Aceitos, f.Pedidos, f.PalavrasMin, f.PalavrasMax, f.Logs, f.LogsSemConexao, f.Segundos);
      if (f.SegundosAposSaida >= 0)
        std::printf(" (%d accepted with the others there, both copies at most %d sessions; all %.1f s after they "
                    "left)",
                    f.AceitosAntesSaida, f.PicoComOutros, f.SegundosAposSaida);
      std::printf("%s\n", f.Ok ? "" : " (NOT ALL ACCEPTED)");
      for (const QString& l : f.LogsFrequentes) std::printf("            log %s\n", qPrintable(l));
      std::fflush(stdout);
    }
    std::printf("peaks: the server's sessions of each copy (a, b) and of both at one sample, the server's Threads_connected (40 others and the bench's 2 included); max used: the "
                "server's Max_used_connections; refused: its Connection_errors_max_connections; logs (refused): the log rows, and those that name a refused connect\n");
    return 0;
  }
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
