#pragma once
// Connections to the restaurant database "food". Every database step opens its
// own connection in the thread that uses it and closes it when the step ends;
// a connection is never shared between threads.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class TDbConnection {
public:
  TDbConnection(const TDbConnection&) = delete;
  TDbConnection& operator=(const TDbConnection&) = delete;
  ~TDbConnection();

  // Connects on first use; throws TDatabaseError when the server refuses.
  QSqlDatabase& Db();
  void Open();
  bool IsOpen() const;
  const QString& Server() const { return FServer; }

  // Runs one statement with its values bound by name (":name") and returns the
  // query positioned before the first row. Throws TDatabaseError.
  QSqlQuery Exec(const QString& sql, const QVariantMap& params = {});
  // The same with '?' placeholders bound in order: for statements with very
  // many values (multi-row inserts), where binding by name costs time.
  QSqlQuery ExecPosicional(const QString& sql, const QVariantList& valores);
  // The first column of the first row, or an invalid QVariant when no row.
  QVariant Scalar(const QString& sql, const QVariantMap& params = {});
  int ExecAffected(const QString& sql, const QVariantMap& params = {});

  void BeginTransaction();
  void Commit();
  void Rollback();  // never throws

private:
  friend class TConnection;
  TDbConnection(QString name, QString server);
  QString FName;
  QString FServer;
  QSqlDatabase FDb;
};

using TDbConnectionPtr = std::unique_ptr<TDbConnection>;

// A server lock (GET_LOCK) held on one connection for a scope, so that two
// tasks or two copies of the program on one database cannot both run a step.
// Its name is prefixo followed by an MD5 of chave (lock names are limited to
// 64 characters). Session locks outlive transactions, so it is released
// explicitly when the scope ends; a broken connection releases it on its own.
// segundos: how long to wait for another holder (0: do not wait).
class TTravaNomeada {
public:
  TTravaNomeada(TDbConnection& conn, const QString& prefixo, const QString& chave, int segundos);
  ~TTravaNomeada();
  TTravaNomeada(const TTravaNomeada&) = delete;
  TTravaNomeada& operator=(const TTravaNomeada&) = delete;
  bool Obtida() const { return FObtida; }

private:
  TDbConnection& FConn;
  QString FNome;
  bool FObtida = false;
};

class TConnection {
public:
  // A new, not yet connected connection to the given server, configured by
  // CarregarConfig. The caller owns it.
  static TDbConnectionPtr CreateConnection(const QString& banco);
  static void CarregarConfig(TDbConnection& conn, const QString& banco);
};

// The database server of this installation (Setup.ini "VORSEL"/"IPSERVER"),
// set at start-up and read by every step that opens a connection.
QString IPServer();
void DefinirIPServer(const QString& server);

// Raises TDatabaseError from a failed query (message and native code).
[[noreturn]] void LancarErroBanco(const class QSqlError& error, const QString& context = {});
// A value that binds as SQL NULL.
QVariant NuloTexto();
