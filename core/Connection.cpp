/*
 * Keeps the server address shared by all threads and builds uniquely named MySQL connections
 * configured from the installation settings. It also wraps statement execution so that every
 * failure becomes a TDatabaseError. A TDbConnection from CreateConnection opens lazily on the
 * first Exec, Scalar or Db call. TTravaNomeada takes a named server lock on a given connection in
 * its constructor and releases it in its destructor, so it must end before that connection does.
 */
#include "core/Connection.h"

#include "core/Errors.h"
#include "core/Installation.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QSqlError>
#include <atomic>

namespace {
// QSqlDatabase registers connections by name, so each new connection needs a name unused in the
// process; the counter supplies suffixes 1, 2 and so on.
std::atomic<quint64> gConnectionSerial{0};
QMutex gServerLock;
QString gServer;
}  // namespace

QString IPServer() {
  QMutexLocker l(&gServerLock);
  return gServer;
}

void DefinirIPServer(const QString& server) {
  QMutexLocker l(&gServerLock);
  gServer = server;
}

QVariant NuloTexto() { return QVariant(QMetaType::fromType<QString>()); }

void LancarErroBanco(const QSqlError& error, const QString& context) {
  // The message is the server's text, else Qt's combined text, else the driver's text; a context
  // such as "BEGIN" is put in front.
  QString msg = error.databaseText().isEmpty() ? error.text() : error.databaseText();
  if (msg.trimmed().isEmpty()) msg = error.driverText();
  if (!context.isEmpty()) msg = context + ": " + msg;
  throw TDatabaseError(msg, error.nativeErrorCode());
}

TDbConnection::TDbConnection(QString name, QString server) : FName(std::move(name)), FServer(std::move(server)) {
  FDb = QSqlDatabase::addDatabase("QMYSQL", FName);
}

TDbConnection::~TDbConnection() {
  if (FDb.isOpen()) FDb.close();
  // The handle is dropped before removeDatabase, which otherwise warns that the connection is
  // still in use.
  FDb = QSqlDatabase();
  QSqlDatabase::removeDatabase(FName);
}

void TDbConnection::Open() {
  if (FDb.isOpen()) return;
  if (!FDb.open()) LancarErroBanco(FDb.lastError());
}

bool TDbConnection::IsOpen() const { return FDb.isOpen(); }

QSqlDatabase& TDbConnection::Db() {
  Open();
  return FDb;
}

QSqlQuery TDbConnection::Exec(const QString& sql, const QVariantMap& params) {
  Open();
  QSqlQuery q(FDb);
  q.setForwardOnly(true);
  if (!q.prepare(sql)) LancarErroBanco(q.lastError());
  for (auto it = params.cbegin(); it != params.cend(); ++it) {
    // Keys may come with or without the colon, so "cod" binds as ":cod".
    const QString key = it.key().startsWith(':') ? it.key() : ":" + it.key();
    q.bindValue(key, it.value());
  }
  if (!q.exec()) LancarErroBanco(q.lastError());
  return q;
}

QSqlQuery TDbConnection::ExecPosicional(const QString& sql, const QVariantList& valores) {
  Open();
  QSqlQuery q(FDb);
  q.setForwardOnly(true);
  if (!q.prepare(sql)) LancarErroBanco(q.lastError());
  // From the last value down: the first call sizes the query's value list
  // once (binding upwards grows it by one value per call).
  for (qsizetype i = valores.size() - 1; i >= 0; --i) q.bindValue(int(i), valores[i]);
  if (!q.exec()) LancarErroBanco(q.lastError());
  return q;
}

QVariant TDbConnection::Scalar(const QString& sql, const QVariantMap& params) {
  QSqlQuery q = Exec(sql, params);
  // No row gives an invalid QVariant, whose toInt() is 0, which the COUNT checks elsewhere rely
  // on.
  return q.next() ? q.value(0) : QVariant();
}

int TDbConnection::ExecAffected(const QString& sql, const QVariantMap& params) {
  return Exec(sql, params).numRowsAffected();
}

void TDbConnection::BeginTransaction() {
  Open();
  if (!FDb.transaction()) LancarErroBanco(FDb.lastError(), "BEGIN");
}

void TDbConnection::Commit() {
  // Commit does not open the connection; it relies on BeginTransaction having done so.
  if (!FDb.commit()) LancarErroBanco(FDb.lastError(), "COMMIT");
}

void TDbConnection::Rollback() {
  if (FDb.isOpen()) FDb.rollback();
}

TDbConnectionPtr TConnection::CreateConnection(const QString& banco) {
  // The atomic increment keeps names unique even when threads create connections at the same time.
  const QString name = QString("trevalin-%1").arg(++gConnectionSerial);
  TDbConnectionPtr conn(new TDbConnection(name, banco));
  CarregarConfig(*conn, banco);
  return conn;
}

void TConnection::CarregarConfig(TDbConnection& conn, const QString& banco) {
  QSqlDatabase& db = conn.FDb;
  db.setHostName(banco);
  db.setPort(Instalacao::PortaBanco());
  db.setDatabaseName(Instalacao::NomeBanco());
  db.setUserName(Instalacao::UsuarioBanco());
  db.setPassword(Instalacao::SenhaBanco());
  // A server that does not answer must not hold a worker for minutes.
  db.setConnectOptions("MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=30;MYSQL_OPT_WRITE_TIMEOUT=30");
}

TTravaNomeada::TTravaNomeada(TDbConnection& conn, const QString& prefixo, const QString& chave, int segundos)
    : FConn(conn),
      FNome(prefixo + QString::fromLatin1(QCryptographicHash::hash(chave.toUtf8(), QCryptographicHash::Md5).toHex())) {
  // GET_LOCK returns 1 when the lock is taken, 0 when the wait ran out and NULL on error; only 1
  // counts as obtained.
  const QVariant r = FConn.Scalar("SELECT GET_LOCK(:n, :t)", {{":n", FNome}, {":t", segundos}});
  FObtida = !r.isNull() && r.toInt() == 1;
}

TTravaNomeada::~TTravaNomeada() {
  if (!FObtida) return;
  // A failed release is swallowed because a destructor must not throw.
  try {
    FConn.Exec("SELECT RELEASE_LOCK(:n)", {{":n", FNome}});
  } catch (...) {
  }
}
