/*
 * Records activity in the ifoodlogs and ifoodpedidosjson tables, in text files under per-month
 * folders of the current directory, and on stderr when the database write fails. Database writes
 * open their own connection from IPServer() unless one is passed. The other helpers prepare text
 * for logging: they indent JSON and mask secrets in JSON bodies and URLs.
 */
#include "core/Log.h"

#include "core/Clock.h"
#include "core/Connection.h"
#include "core/Errors.h"
#include "core/JsonTable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <QUrl>
#include <QUrlQuery>
#include <cstdio>

namespace {

// The timestamp comes from TClock::Now(), not the database clock; an empty statusCode is bound as
// NuloTexto().
void InserirLog(TDbConnection& conn, const QString& codPedido, const QString& info, const QString& statusCode,
                const QString& plataforma) {
  conn.Exec(
      "insert into ifoodlogs (CODPEDIDO,DATAHORA,INFO,STATUSCODE,PLATAFORMA) "
      "values(:codpedido,:datahora,:info,:statuscode,:plataforma);",
      {{":codpedido", codPedido},
       {":datahora", TClock::Now()},
       {":info", info},
       {":statuscode", statusCode.isEmpty() ? NuloTexto() : QVariant(statusCode)},
       {":plataforma", plataforma}});
}

// Indents a JSON text by 4 spaces per level without touching the values' text,
// so numbers keep exactly the digits they came with.
QString Indentar(const QString& text) {
  // Tracing {"a":[1,2],"b":{}} puts each member on its own line four spaces in and the array's 1
  // and 2 eight spaces in, and keeps "b": {} whole.
  QString out;
  out.reserve(text.size() * 2);
  int level = 0;
  bool inString = false, escaped = false;
  auto newline = [&] {
    out += '\n';
    out += QString(level * 4, ' ');
  };
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A backslash sets escaped, so the next character, an escaped quote included, cannot end the
    // string.
    if (inString) {
      out += c;
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c.isSpace()) continue;
    switch (c.unicode()) {
      case '"':
        inString = true;
        out += c;
        break;
      case '{':
      case '[': {
        out += c;
        // Empty containers stay on one line.
        int j = i + 1;
        while (j < text.size() && text[j].isSpace()) ++j;
        if (j < text.size() && (text[j] == '}' || text[j] == ']')) {
          out += text[j];
          // Jumping to the closer skips its case below, so level never drops for a container that
          // never raised it.
          i = j;
        } else {
          ++level;
          newline();
        }
        break;
      }
      case '}':
      case ']':
        --level;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

QString NomeArquivoSeguro(QString name) {
  // Path separators, parent references and characters that file systems
  // refuse are replaced; the result stays recognisable.
  static const QRegularExpression bad(R"([\\/:*?"<>|\x00-\x1f])");
  name.replace(bad, "_");
  while (name.contains("..")) name.replace("..", "_");
  if (name.size() > 150) name = name.left(150);
  return name;
}

}  // namespace

// Opens a new connection for each entry; database errors reach the caller, unlike in
// GravarLogSeguro.
void GravarLog(const QString& codPedido, const QString& info, const QString& statusCode, const QString& plataforma) {
  auto conn = TConnection::CreateConnection(IPServer());
  InserirLog(*conn, codPedido, info, statusCode, plataforma);
}

void GravarLogSeguro(const QString& codPedido, const QString& info, const QString& statusCode,
                     const QString& plataforma) noexcept {
  try {
    GravarLog(codPedido, info, statusCode, plataforma);
    return;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[log] %s\n", e.what());
  } catch (...) {
  }
  // Guarded on its own because the function is noexcept.
  try {
    std::fprintf(stderr, "[%s] %s | %s | %s\n", qPrintable(plataforma), qPrintable(codPedido), qPrintable(info),
                 qPrintable(statusCode));
  } catch (...) {
  }
}

QString FormatarJSON(const QString& text) {
  if (text.isEmpty()) return {};
  QJsonParseError err;
  // The parse only validates and its result is discarded; invalid text comes back unchanged.
  QJsonDocument::fromJson(text.toUtf8(), &err);
  if (err.error != QJsonParseError::NoError) return text;
  return Indentar(text);
}

QString PastaMes() { return TClock::Now().toString("MMyyyy"); }

QString GravarJsonArquivo(const QString& json, const QString& codPedido, const QString& plataforma) {
  // Files land in JsonLog/<month>/(plataforma)codPedido.txt after NomeArquivoSeguro, so a second
  // write for the same order and platform overwrites the first.
  QDir base(QDir::current().filePath("JsonLog/" + PastaMes()));
  if (!base.exists() && !QDir().mkpath(base.path())) throw TError("Não foi possível criar a pasta " + base.path());
  const QString path = base.filePath(NomeArquivoSeguro("(" + plataforma + ")" + codPedido + ".txt"));
  // QSaveFile writes a temporary file that commit swaps in, so a failed write leaves an earlier
  // file whole; each failure throws TError.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) throw TError("Não foi possível gravar " + path + ": " + f.errorString());
  f.write((json + "\r\n").toUtf8());
  if (!f.commit()) throw TError("Não foi possível gravar " + path + ": " + f.errorString());
  return path;
}

void GravarJsonPedido(const QString& json, const QString& codPedido, const QString& plataforma, TDbConnection* conn) {
  TDbConnectionPtr own;
  if (!conn) {
    own = TConnection::CreateConnection(IPServer());
    conn = own.get();
  }
  // One row per order and platform: an import tried again (or run by another
  // copy of the program) replaces the row's text. The named lock keeps two
  // runs from both inserting.
  const QString trava =
      "trevalin.json." + QString::fromLatin1(QCryptographicHash::hash((plataforma + '\n' + codPedido).toUtf8(),
                                                                      QCryptographicHash::Md5)
                                                 .toHex());
  // GET_LOCK waits up to 10 seconds and answers 1 only when the lock is taken; anything else
  // throws with code "0".
  const QVariant r = conn->Scalar("SELECT GET_LOCK(:n, 10)", {{":n", trava}});
  if (r.isNull() || r.toInt() != 1)
    throw TDatabaseError("O JSON do pedido " + codPedido + " está sendo gravado por outra tarefa", "0");
  struct TLiberar {
    TDbConnection* c;
    QString n;
    ~TLiberar() {
      try {
        c->Exec("SELECT RELEASE_LOCK(:n)", {{":n", n}});
      } catch (...) {
      }
    }
  } liberar{conn, trava};
  const QDateTime agora = TClock::Now();
  const QVariant existente = conn->Scalar(
      "select COD from ifoodpedidosjson where CODPEDIDO=:codpedido and PLATAFORMA=:plataforma order by COD desc limit 1",
      {{":codpedido", codPedido}, {":plataforma", plataforma}});
  if (existente.isValid() && !existente.isNull()) {
    conn->Exec("update ifoodpedidosjson set DATAHORA=:datahora, JSON=:json where COD=:cod",
               {{":datahora", agora}, {":json", json}, {":cod", existente}});
    return;
  }
  conn->Exec(
      "insert into ifoodpedidosjson (CODPEDIDO,DATAHORA,JSON,PLATAFORMA) "
      "values(:codpedido,:datahora,:json,:plataforma);",
      {{":codpedido", codPedido}, {":datahora", agora}, {":json", json}, {":plataforma", plataforma}});
}

bool SqlMonitorAtivo() { return false; }

void GravarSqlLog(const QString& text) {
  try {
    const QDateTime now = TClock::Now();
    QDir dir(QDir::current().filePath("SqlLogs/" + PastaMes()));
    if (!dir.exists()) QDir().mkpath(dir.path());
    // One file per day of the month, opened for appending; a file that cannot be opened drops the
    // line, and every exception is swallowed.
    QFile f(dir.filePath(now.toString("dd") + "-SqlLog.txt"));
    if (!f.open(QIODevice::Append | QIODevice::Text)) return;
    QTextStream(&f) << now.toString("HH:mm:ss") << " | " << text << "\n";
  } catch (...) {
  }
}

void ExecutarTarefasDiarias() {
  try {
    auto conn = TConnection::CreateConnection(IPServer());
    // The cutoff is CURDATE() minus 30 days, so it falls at midnight of the database's date.
    const int jsons =
        conn->ExecAffected("Delete from ifoodpedidosjson where DATAHORA < DATE_SUB(CURDATE(),INTERVAL 30 DAY)");
    // A log row is written only when rows were deleted; an exception anywhere, even in the first
    // delete, silently ends the task.
    if (jsons > 0)
      GravarLog("",
                "Tarefa Inicio de Sistema | Deletar Jsons mais antigos do que 30 dias | Quant. registros deletados: " +
                    QString::number(jsons),
                "200", "QT");
    const int logs = conn->ExecAffected("Delete from ifoodlogs where DATAHORA < DATE_SUB(CURDATE(),INTERVAL 30 DAY)");
    if (logs > 0)
      GravarLog("",
                "Tarefa Inicio de Sistema | Deletar logs mais antigos do que 30 dias | Quant. registros deletados: " +
                    QString::number(logs),
                "200", "QT");
  } catch (...) {
  }
}

QString MascararSegredo(const QString& secret) {
  if (secret.isEmpty()) return {};
  // Up to 8 characters nothing is shown; longer ones keep the last four, so abcdefghij becomes
  // ****ghij.
  if (secret.size() <= 8) return "****";
  return "****" + secret.right(4);
}

// o is taken by value, so the caller's object is unchanged; keys absent from it are skipped, and
// the result is compact JSON.
QString JsonMascarado(QJsonObject o, std::initializer_list<const char*> chaves) {
  for (const char* k : chaves)
    if (o.contains(k)) o[k] = MascararSegredo(TextoJson(o.value(k)));
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString JsonMascarado(const QByteArray& body, std::initializer_list<const char*> chaves) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  // A body that is not a JSON object, arrays included, comes back as its first 500 characters,
  // unmasked.
  if (!doc.isObject()) return QString::fromUtf8(body).left(500);
  return JsonMascarado(doc.object(), chaves);
}

QString UrlSemCredenciais(const QString& url) {
  QUrl u(url);
  if (!u.isValid()) return url;
  u.setUserInfo({});
  QUrlQuery q(u);
  // A substring test on the parameter name, so apikey and Authorization are masked too; values are
  // never inspected.
  static const QRegularExpression sensitive("(pass|senha|secret|token|key|auth)", QRegularExpression::CaseInsensitiveOption);
  const auto items = q.queryItems(QUrl::FullyDecoded);
  QUrlQuery clean;
  for (const auto& [k, v] : items) clean.addQueryItem(k, sensitive.match(k).hasMatch() ? "****" : v);
  u.setQuery(clean);
  return u.toString();
}
