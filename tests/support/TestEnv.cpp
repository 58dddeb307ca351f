#include "support/TestEnv.h"
#include "support/RelogioTeste.h"
#include "core/orders/ImportHelpers.h"

#include "core/infra/Installation.h"

#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/orders/VerificacaoPedido.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <mutex>
#include <vector>

namespace {

QString Env(const char* name, const QString& fallback = {}) {
  const QByteArray v = qgetenv(name);
  return v.isEmpty() ? fallback : QString::fromUtf8(v);
}

QStringList SchemaStatements() {
  QFile f(QStringLiteral(TREVALIN_SOURCE_DIR) + "/db/food.sql");
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("db/food.sql not found");
  QString text = QString::fromUtf8(f.readAll());
  text.remove(QRegularExpression("--[^\n]*"));
  QStringList out;
  for (const QString& s : text.split(';')) {
    if (!s.trimmed().isEmpty()) out << s.trimmed();
  }
  return out;
}

void ExecAdmin(const QString& database, const QStringList& statements) {
  const QString name = "trevalin-test-admin";
  {
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase("QMYSQL", name);
    db.setHostName(Env("TREVALIN_TEST_DB_HOST", "127.0.0.1"));
    db.setPort(Env("TREVALIN_TEST_DB_PORT").toInt());
    db.setUserName(Env("TREVALIN_TEST_DB_USER", "root"));
    db.setPassword(Env("TREVALIN_TEST_DB_PASSWORD"));
    db.setDatabaseName(database);
    if (!db.open()) throw std::runtime_error(("test database: " + db.lastError().text()).toStdString());
    for (const QString& s : statements) {
      QSqlQuery q(db);
      if (!q.exec(s)) throw std::runtime_error(("test database: " + q.lastError().text() + " in " + s).toStdString());
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

QStringList gTables;

}  // namespace

namespace TestEnv {

bool TemBanco() { return !Env("TREVALIN_TEST_DB_PORT").isEmpty(); }

QString PastaCapturas() {
  static const QString pasta = [] {
    const QString dada = Env("TREVALIN_GRAB_DIR");
    if (!dada.isEmpty()) {
      QDir().mkpath(dada);
      return dada;
    }
    // One folder of this run's own, removed with the process: two runs at
    // once never write over each other's pictures.
    static QTemporaryDir propria(QDir::temp().filePath("trevalin-capturas-XXXXXX"));
    return propria.path();
  }();
  return pasta;
}

QString NomeBanco() {
  static const QString name = [] {
    QString exe = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    exe.replace(QRegularExpression("[^A-Za-z0-9_]"), "_");
    return QString("t_%1_%2").arg(exe).arg(QCoreApplication::applicationPid());
  }();
  return name;
}

void CriarBanco() {
  static std::once_flag once;
  std::call_once(once, [] {
    ExecAdmin("", {"DROP DATABASE IF EXISTS " + NomeBanco(),
                   "CREATE DATABASE " + NomeBanco() + " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"});
    ExecAdmin(NomeBanco(), SchemaStatements());
    static const QRegularExpression create("CREATE TABLE IF NOT EXISTS (\\w+)");
    for (const QString& s : SchemaStatements()) {
      auto m = create.match(s);
      if (m.hasMatch()) gTables << m.captured(1);
    }
    // The database goes with the process.
    std::atexit([] {
      try {
        ExecAdmin("", {"DROP DATABASE IF EXISTS " + NomeBanco()});
      } catch (...) {
      }
    });
  });
}

void LimparBanco() {
  // The catalogue starts anew: so does what the imports keep of it.
  TEmUso<TLargurasCodigos>::Usar(std::make_shared<TLargurasCodigos>());
  // A log row of the previous test must not land in this one.
  if (!EsvaziarLogs()) ADD_FAILURE() << "log rows still queued after 20 s";
  CriarBanco();
  QStringList statements{"SET FOREIGN_KEY_CHECKS=0"};
  for (const QString& t : gTables) statements << "TRUNCATE TABLE " + t;
  for (const QString& s : SchemaStatements())
    if (s.startsWith("INSERT")) statements << s;
  ExecAdmin(NomeBanco(), statements);
}

TDbConnectionPtr Conexao() {
  // Log rows are written by the log writer's thread: what was logged before
  // this point is in the database before the test reads it.
  if (!EsvaziarLogs()) ADD_FAILURE() << "log rows still queued after 20 s";
  return TConnection::CreateConnection(IPServer());
}

void Sql(const QString& sql, const QVariantMap& params) { Conexao()->Exec(sql, params); }

int EncerrarConexoesOciosas() {
  auto conn = Conexao();
  const QVariant proprio = conn->Scalar("select CONNECTION_ID()");
  QSqlQuery q = conn->Exec(
      "select ID from information_schema.PROCESSLIST where DB=database() and ID<>:proprio and COMMAND='Sleep'",
      {{":proprio", proprio}});
  QStringList ids;
  while (q.next()) ids << q.value(0).toString();
  q.finish();
  int encerradas = 0;
  for (const QString& id : ids) {
    try {
      conn->Exec("KILL CONNECTION " + id);
      ++encerradas;
    } catch (const TDatabaseError& e) {
      // It ended on its own between the listing and the KILL (a worker that
      // closed its connection meanwhile): nothing left to end.
      if (e.Code() != "1094") throw;
    }
  }
  return encerradas;
}

QVariant Valor(const QString& sql, const QVariantMap& params) { return Conexao()->Scalar(sql, params); }

int Contar(const QString& table, const QString& where, const QVariantMap& params) {
  return Valor("SELECT COUNT(*) FROM " + table + " WHERE " + where, params).toInt();
}

bool Esperar(const std::function<bool()>& cond, int ms) {
  QDeadlineTimer deadline(ms);
  while (!cond()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  return true;
}

void RelatosNovos() {
  TEmUso<TRelatosPedidos>::Usar(std::make_shared<TRelatosPedidos>());
  TEmUso<TLogsNaHora>::Usar(std::make_shared<TLogsNaHora>());
}

}  // namespace TestEnv

TWorkDir::TWorkDir() : FOldCwd(QDir::currentPath()) {
  // The files are whole before the folder becomes the current one: the log
  // writer's thread may read the installation at any moment, and a half-made
  // file would send it to another server.
  TIniFile instalacao(File("Instalacao.ini"));
  instalacao.WriteString("BANCO", "USUARIO", Env("TREVALIN_TEST_DB_USER", "root"));
  instalacao.WriteString("BANCO", "SENHA", Env("TREVALIN_TEST_DB_PASSWORD"));
  instalacao.WriteString("BANCO", "PORTA", Env("TREVALIN_TEST_DB_PORT", "3306"));
  instalacao.WriteString("BANCO", "NOME", TestEnv::NomeBanco());
  Setup("VORSEL", "IPSERVER", Env("TREVALIN_TEST_DB_HOST", "127.0.0.1"));
  DefinirIPServer(Env("TREVALIN_TEST_DB_HOST", "127.0.0.1"));
  InstalarConexoesLog(FabricaConexoesPadrao());
  QDir::setCurrent(FDir.path());
  LerInstalacaoDeNovo();
}

TWorkDir::~TWorkDir() {
  QDir::setCurrent(FOldCwd);
  TRelogioTeste::Definir({});
}

QString TWorkDir::File(const QString& name) const { return QDir(FDir.path()).filePath(name); }

void TWorkDir::Instalacao(const QString& section, const QString& key, const QString& value) const {
  TIniFile(File("Instalacao.ini")).WriteString(section, key, value);
  LerInstalacaoDeNovo();  // the program reads the file once; a test that rewrites it reads it again
}

void TWorkDir::LerInstalacaoDeNovo() const {
  FInstalacao.reset();
  FInstalacao.emplace();
}

void TWorkDir::Setup(const QString& section, const QString& key, const QString& value) const {
  TIniFile(File("Setup.ini")).WriteString(section, key, value);
}

void TestEnv::RecusarUmaConexao(const TWorkDir& work, int ociosas) {
  std::vector<TDbConnectionPtr> lentas;
  for (int i = 0; i < ociosas; ++i) {
    lentas.push_back(TConnection::CreateConnection(IPServer()));
    lentas.back()->Scalar("select 1");
  }
  const QString porta = Env("TREVALIN_TEST_DB_PORT", "3306");
  work.Instalacao("BANCO", "PORTA", "1");
  bool recusada = false;
  try {
    TConnection::CreateConnection(IPServer())->Scalar("select 1");
  } catch (const TDatabaseError& e) {
    recusada = ErroSemServidor(e);
  }
  work.Instalacao("BANCO", "PORTA", porta);
  EXPECT_TRUE(recusada) << "a connect to port 1 was not refused";
}

void TDatabaseTest::SetUp() {
  // A suite without its database fails: a run that tested nothing must not
  // look like one that passed.
  if (!TestEnv::TemBanco())
    GTEST_FAIL() << "no test database: TREVALIN_TEST_DB_PORT is not set (run through scripts/test, or export what "
                    "scripts/testdb prints)";
  // Refused orders are reported once an hour: each test starts unreported.
  Lembrancas = std::make_unique<TLembrancas>();
  Work = std::make_unique<TWorkDir>();
  TestEnv::LimparBanco();
}

void TDatabaseTest::TearDown() {
  // The test's log rows go to its own database before its folder goes.
  if (!EsvaziarLogs()) ADD_FAILURE() << "log rows still queued after 20 s";
  Work.reset();
  Lembrancas.reset();
}
