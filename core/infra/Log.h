#pragma once
// Log rows (ifoodlogs), raw order JSON (ifoodpedidosjson and the "JsonLog"
// files), the SQL text log and the 30-day clean-up.
#include <QJsonObject>
#include <QString>
#include <initializer_list>

class TDbConnection;
class IConnectionFactory;

// One ifoodlogs row. The row is queued to the log writer (one thread with a
// connection it keeps) and written in order; the caller never waits on the
// database. An empty statusCode is stored as NULL. When the database refuses
// the row it goes to stderr instead. Callable from any thread.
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
QString FormatarJSON(const QString& text);

// "JsonLog/<mmyyyy>/(<plataforma>)<codPedido>.txt" under the current
// directory, replaced whole. A code that would leave the folder is made safe.
// Returns the file's path. Throws TError.
QString GravarJsonArquivo(const QString& json, const QString& codPedido, const QString& plataforma);
// The ifoodpedidosjson row of (codPedido, plataforma): inserted once, its
// text and time replaced when the order's JSON is stored again. On the given
// connection.
void GravarJsonPedido(const QString& json, const QString& codPedido, const QString& plataforma, TDbConnection& conn);

// Deletes ifoodpedidosjson and ifoodlogs rows older than 30 days and logs how
// many went. Runs on the calling thread; errors end it silently.
void ExecutarTarefasDiarias(IConnectionFactory& banco);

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
