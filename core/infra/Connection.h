#pragma once
// Connections to the restaurant database "food". A database step takes a
// connection from the program's pool (TConnection::CreateConnection) and
// gives it back when its handle goes: the pool keeps it open for the next
// step of any thread, so a step costs no new connection. While a handle is
// alive no other step, on this thread or another, gets the same connection:
// a step nested inside another gets one of its own, so it can never end the
// outer step's transaction or release the outer step's server locks. A
// connection given back inside a transaction, with a server lock still held
// or after it lost the server is closed instead of kept.
//
// The program's share of the server is bounded: at most kMaxConexoes exist
// at once, of which steps that hold none may take all but four (the rest is
// for nested steps, which wait at most 2 s and then fail as a refused connect
// does, so two steps that each hold one never wait for each other); at most
// kMaxOciosas stay idle, and one idle for kOciosaMaxSeg on the monotonic
// clock is closed.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <thread>

class TDbConnection;

// Gives a connection back to its thread when its handle goes (or closes it).
struct TDevolucaoConexao {
  void operator()(TDbConnection* conn) const noexcept;
};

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
  bool EmTransacao() const { return FEmTransacao; }
  // Whether a statement found the server gone: nothing more can be sent on
  // it, and it is closed when given back.
  bool Perdida() const { return FPerdida; }
  // The server's max_allowed_packet for this session, in bytes: read once per
  // connection to the server (the session's value never changes) and kept.
  // Throws TDatabaseError.
  qint64 LimitePacote();

protected:
  // The tests' stand-in for a server configured with a smaller packet limit:
  // sessions that read their limit from now on read at most bytes (0: the
  // server's own). Reached from the tests' support only; the program never
  // sets it.
  static void LimitarPacoteLido(qint64 bytes);

private:
  friend class TConnection;
  friend class TTravaNomeada;
  friend struct TDevolucaoConexao;
  friend struct TPoolConexoes;
  TDbConnection(QString name, QString server);
  // Sends one statement whose values are already in its text. A kept
  // connection that lost the server while it waited (server restarted, idle
  // time-out) is opened again and the statement sent once more, but only for
  // the first statement of a step and only when sending it twice cannot
  // write twice (a SELECT, a BEGIN).
  QSqlQuery Enviar(const QString& sql);
  void Reabrir();
  void NotarErro(const class QSqlError& error);
  QString FName;
  QString FServer;
  QString FDestino;          // server, port, database and user it was made for
  QSqlDatabase FDb;
  std::thread::id FEmprestadaA;  // the thread it is lent to
  bool FDoPool = false;      // made by the pool, counted in its cap
  bool FReaproveitada = false;  // handed out again after an earlier step
  int FEnviados = 0;         // statements sent since it was handed out
  bool FEmTransacao = false;
  bool FPerdida = false;     // lost the server: closed when given back
  int FTravas = 0;           // server locks (TTravaNomeada) held on it
  qint64 FDevolvidaEm = 0;   // when it was given back (monotonic ms)
  qint64 FLimitePacote = 0;  // LimitePacote once read (0: not yet)
};

using TDbConnectionPtr = std::unique_ptr<TDbConnection, TDevolucaoConexao>;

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
  static constexpr int kMaxConexoes = 16;
  static constexpr int kMaxPrimeiras = kMaxConexoes - 4;  // for steps that hold none
  static constexpr int kMaxOciosas = 8;
  static constexpr int kOciosaMaxSeg = 60;

  // A connection to the given server, configured by CarregarConfig: an idle
  // one of the pool for the same server and settings when there is one, else
  // a new one (connected on first use) while the cap allows, else the next
  // one given back. Nobody else gets it until the handle goes. Throws
  // TDatabaseError (code 1040) when none came in time.
  static TDbConnectionPtr CreateConnection(const QString& banco);
  static void CarregarConfig(TDbConnection& conn, const QString& banco);
  // Closes the idle connections past their minute (every step that takes or
  // gives back one does it too).
  static void FecharOciosas();
  // Closes every idle connection (the program's close; tests).
  static void FecharConexoesOciosas();
  static int ConexoesOciosas();
  // Connections of the pool that exist now, lent and idle.
  static int ConexoesExistentes();

  // Refused connects (the server away or out of connections): true for the
  // first one noted since a step last got a connection (a new one the server
  // took, or a kept idle one once the server has refused no new connection
  // for 45 s), so that an outage, a server at its connection limit included,
  // leaves one log row rather than one per try.
  static bool PrimeiroAvisoQueda();
  static void BancoRespondeu();
};

// The database seam that marketplaces and core services reach through their
// context (TAppContext::Banco), so a test can hand them its own connections.
// The program's one implementation is FabricaConexoesPadrao(): the calling
// thread's kept connection to this installation's server
// (TConnection::CreateConnection(IPServer())).
class IConnectionFactory {
public:
  virtual ~IConnectionFactory() = default;
  // Throws TDatabaseError as CreateConnection does.
  virtual TDbConnectionPtr Conexao() = 0;
};
IConnectionFactory& FabricaConexoesPadrao();

// The database server of this installation (Setup.ini "VORSEL"/"IPSERVER"),
// set at start-up and read by every step that opens a connection.
QString IPServer();
void DefinirIPServer(const QString& server);

// What the tests count of the statements sent (tests/support's TContadorSql):
// the program itself never sets one.
class TObservadorSql {
protected:
  TObservadorSql() = default;
  virtual ~TObservadorSql() = default;
  // Called on the sending thread with the statement as sent.
  virtual void Enviado(const QString& sql) = 0;
  // Puts observador in place (nullptr: none). It must outlive its use.
  static void Definir(TObservadorSql* observador);

private:
  friend class TDbConnection;
  static void Notificar(const QString& sql);
};

// Raises TDatabaseError from a failed query (message and native code).
[[noreturn]] void LancarErroBanco(const class QSqlError& error, const QString& context = {});
// A value that binds as SQL NULL.
QVariant NuloTexto();

// The statement text with its placeholders ('?' in order, or ":name" from
// nomeados) replaced by SQL literals: texts as hexadecimal utf8mb4 literals,
// bytes as hexadecimal literals, numbers in C notation, dates in ISO form,
// null values (and placeholders without a value) as NULL. No value's text
// ever reaches the statement as SQL, whatever the server's sql_mode. Quoted
// texts, quoted names and comments in sql are left alone.
QString MontarSql(const QString& sql, const QVariantList& posicionais, const QVariantMap& nomeados = {});
// True for the server's deadlock (1213) and lock wait time-out (1205).
bool ErroDeConcorrencia(const class TDatabaseError& e);
// True when the server could not be reached or the connection to it was lost
// (the liveness probe shows the operator the database is down).
bool ErroSemServidor(const class TDatabaseError& e);
// Whether a failure gets its log row: always, but for the server away or out
// of connections (ErroSemServidor), whose outage is logged once
// (TConnection::PrimeiroAvisoQueda) while the work waits on its back-off.
bool RegistrarFalha(const std::exception& e);
