#pragma once
// Log rows (ifoodlogs), raw order JSON (ifoodpedidosjson and the "JsonLog"
// files), the SQL text log and the 30-day clean-up.
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <functional>
#include <initializer_list>

class TDbConnection;
class IConnectionFactory;

// One ifoodlogs row. The row is queued to the log writer (one thread with a
// connection it keeps) and written in order; the caller never waits on the
// database. An empty statusCode is stored as NULL. When the database refuses
// the row it goes to stderr instead; a row that finds the server away waits
// for it (a few seconds, bounded) and goes to stderr only once two
// connections failed while it waited. Callable from any thread.
void GravarLog(const QString& codPedido, const QString& info, const QString& statusCode, const QString& plataforma);
// The same, for error paths: never throws.
void GravarLogSeguro(const QString& codPedido, const QString& info, const QString& statusCode,
                     const QString& plataforma) noexcept;
// Where the log writer takes its connection: installed once at start by the
// application object (tests install theirs), since a row may be logged from
// anywhere, also where no context exists. It must live to the process's end.
// Until one is installed the rows go to stderr.
void InstalarConexoesLog(IConnectionFactory& fabrica);
// Waits until every row queued so far is written (or gone to stderr); true
// when the queue emptied within msecs. Tests call it before reading log rows.
bool EsvaziarLogs(int msecs = 20000);

// JSON text indented by 4 spaces; text that is not JSON comes back unchanged.
// Linear in the text: the indentation stops growing after some levels, and a
// text whose indented form would outgrow a few times its size (or the cap of
// a kept JSON) comes back as it came.
QString FormatarJSON(const QString& text);

// The most a kept copy of a marketplace reply takes (its JSON file, its
// ifoodpedidosjson row), in bytes of UTF-8: far below any server's packet
// limit, however the value travels.
constexpr qsizetype kLimiteJsonGuardado = 1024 * 1024;
// The most one line of a memo takes, in bytes of UTF-8.
constexpr qsizetype kLimiteLinhaMemo = 256 * 1024;
// s cut to at most `bytes` bytes of UTF-8, on whole characters.
QString CortarTexto(const QString& s, qint64 bytes);
// The reply as it is kept: cut to kLimiteJsonGuardado.
QString JsonGuardado(const QString& json);

// Keys seen within the last hour (TClock), each with when it was seen.
// Callable from any thread.
class TVistosNaHora {
public:
  // Whether chave was not seen within the last hour; marks it seen.
  bool PrimeiraVez(const QString& chave);

private:
  QMutex FLock;
  QHash<QString, QDateTime> FVistos;
};
// The keys of PrimeiraVezNaHora: the one in use (TEmUso) belongs to the
// application object (core/orders/Lembrancas.h).
class TLogsNaHora : public TVistosNaHora {};

// Whether chave was not seen within the last hour (TClock); marks it seen.
// For a failure that repeats at every poll: one log row an hour.
bool PrimeiraVezNaHora(const QString& chave);

// "JsonLog/<mmyyyy>/(<plataforma>)<codPedido>.txt" under the current
// directory, replaced whole. A code that would leave the folder is made safe.
// Returns the file's path. Throws TError.
QString GravarJsonArquivo(const QString& json, const QString& codPedido, const QString& plataforma);
// The most a kept copy of a reply takes in one statement on conn, in bytes
// of UTF-8: kLimiteJsonGuardado, less where the server's packet limit
// (read once per connection) is smaller. Throws TDatabaseError.
qint64 LimiteJsonNoBanco(TDbConnection& conn);
// Room left in a packet for the rest of a statement that carries a kept copy.
constexpr qint64 kFolgaPacote = 65536;
// The ifoodpedidosjson row of (codPedido, plataforma): inserted once, its
// text and time replaced when the order's JSON is stored again; the text cut
// to LimiteJsonNoBanco. On the given connection. Inside a transaction the
// caller holds the order's lock (it is writing the order); outside one the
// row takes that lock itself.
void GravarJsonPedido(const QString& json, const QString& codPedido, const QString& plataforma, TDbConnection& conn);

// The order's JSON file and its ifoodpedidosjson row are archive copies: they
// never hold an order back. Each keeps the reply cut to kLimiteJsonGuardado
// (logged once an hour when it had to be cut); a copy that cannot be written
// is logged (once an hour per marketplace and reason) and false comes back.
// The file: the log row starts with inicioLog.
// A file that cannot be written (a full disk, a folder that takes no file)
// is also told to the operator through the alert set below (at most once an
// hour), saying that the order itself was taken.
bool GuardarJsonArquivo(const QString& json, const QString& codPedido, const QString& plataforma,
                        const QString& inicioLog) noexcept;
// Where an order's JSON file that could not be written is told to the
// operator: the application object puts its alert here while it lives
// (dono names it; DefinirAvisoArquivoNaoGravado(dono, {}) takes it out only
// while it is that owner's). Without one the failure is only logged. The
// alert is called from any thread and must not throw.
using TAvisoArquivoNaoGravado = std::function<void(const QString& texto)>;
void DefinirAvisoArquivoNaoGravado(const void* dono, TAvisoArquivoNaoGravado aviso);
// The row. Inside the order's transaction a row the server refuses (no
// privilege, a full or broken table) leaves the order's own rows as they
// were; only a failure that ended the transaction itself (a deadlock, a lost
// connection) is thrown, so the order is tried again as a whole.
bool GuardarJsonPedido(const QString& json, const QString& codPedido, const QString& plataforma,
                       TDbConnection& conn);

// Deletes ifoodpedidosjson and ifoodlogs rows dated before midnight 30 days
// ago (TClock), lote rows a statement, and logs how many went. Runs on the
// calling thread (one run at a time); errors end it silently.
constexpr int kLoteLimpeza = 1000;
void ExecutarTarefasDiarias(IConnectionFactory& banco, int lote = kLoteLimpeza);
// Whether the day (TClock) changed since the last ExecutarTarefasDiarias
// that completed (true before the first).
bool TarefasDiariasDevidas();
// The index the look-up of an order's ifoodpedidosjson row needs, made when
// the table lacks it (the program's own table; older databases were made
// without it). Throws TDatabaseError.
void GarantirIndicesLog(TDbConnection& conn);

// A secret shown only by its last characters ("****abcd"); empty stays empty.
QString MascararSegredo(const QString& secret);
// A JSON reply as it may be shown or logged: the members named in chaves
// masked (MascararSegredo), compact. A reply that is not a JSON object: its
// first 500 characters.
QString JsonMascarado(const QByteArray& body, std::initializer_list<const char*> chaves);
QString JsonMascarado(QJsonObject o, std::initializer_list<const char*> chaves);
// An OAuth token reply as it may be logged: access_token, refresh_token and
// id_token masked, indented; a reply that is no JSON object, its first 500
// characters.
QString RespostaTokenMascarada(const QByteArray& body);
// A URL as it may be logged: user, password and sensitive query values removed.
QString UrlSemCredenciais(const QString& url);
// The month folder name, "032024" for March 2024.
QString PastaMes();
