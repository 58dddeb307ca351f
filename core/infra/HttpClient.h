#pragma once
// The one HTTP client of the program. Send() is synchronous: it runs in a
// worker thread (never on the UI thread), waits for the reply with a time-out
// and returns status, headers and body. Every marketplace call goes through it,
// which is also where tests meet their fake servers.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <functional>

struct THttpRequest {
  QString Method = "GET";   // GET, POST, PUT, PATCH, DELETE
  QString Url;              // full address; use MontarUrl for encoded parts
  QList<QPair<QString, QString>> Headers;
  QByteArray Body;
  QString ContentType;      // sets Content-Type when not empty
  QString Accept;           // sets Accept when not empty
  QString BasicUser, BasicPassword;
  int TimeoutMs = 30000;    // the longest time without data (idle time-out)
  // The whole request, redirects included, from sending to the last byte; 0
  // is TimeoutMs + 2 s. A reply that drips never holds the caller past it.
  int PrazoMs = 0;
  // The largest reply body taken (for Baixar: the body handed to receive); a
  // longer one is refused with an error and its body dropped.
  qint64 LimiteBytes = kLimiteRespostaPadrao;

  static constexpr qint64 kLimiteRespostaPadrao = 8 * 1024 * 1024;
  // What Baixar keeps of a reply that is not 2xx.
  static constexpr qsizetype kCabecaErroDownload = 4096;
  // Same-origin redirects followed by one call.
  static constexpr int kMaxRedirecionamentos = 5;

  THttpRequest& Header(const QString& name, const QString& value);
};

struct THttpResponse {
  int StatusCode = 0;       // 0 when no reply came (time-out, refused, DNS)
  QString Error;            // transport error text, empty on a reply
  QByteArray Body;
  QList<QPair<QByteArray, QByteArray>> Headers;
  QString ReasonPhrase;     // the status line's text ("Not Found")

  // A 2xx reply that came whole: one refused on the way in (cut, past the
  // size cap, conflicting lengths) is not Ok whatever its status.
  bool Ok() const { return StatusCode >= 200 && StatusCode < 300 && Error.isEmpty(); }
  QString Text() const { return QString::fromUtf8(Body); }
  QByteArray HeaderValue(const QByteArray& name) const;
  // No reply came (time-out, refused, DNS) or the transfer failed.
  bool SemResposta() const { return StatusCode == 0 || !Error.isEmpty(); }
  // For logs and memos: the transport error, else "HTTP <status> <the body's
  // first 500 characters>".
  QString DescricaoErro() const;
};

class THttpClient {
public:
  // Never throws for HTTP or transport failures: they come back in the reply.
  // Throws THttpError only for a request that must not be sent (no address,
  // a header with a line break).
  //
  // A redirect is followed only to the same origin (scheme, host and port),
  // at most kMaxRedirecionamentos times: 307/308 repeat the method and body,
  // 303 (and 301/302 after a POST) continue with a GET without body. A
  // redirect to another origin is not followed: the 3xx reply comes back as
  // it is (not Ok) and nothing is sent there. A transfer that ends short of
  // its Content-Length or fails after the headers sets Error whatever the
  // status; so do the deadline (PrazoMs) and the size cap (LimiteBytes).
  //
  // A request goes out once per call: when the connection drops after it
  // was sent, the transport does not send it again on its own (only a GET or
  // HEAD without body may be repeated there); the caller gets the failure
  // and its own retry decides.
  static THttpResponse Send(const THttpRequest& request);

  // A download: a 2xx body goes to receive piece by piece, read off the wire
  // only as fast as receive takes it, so memory does not grow with the body
  // (Body stays empty); of another reply Body keeps the first
  // kCabecaErroDownload bytes, the rest is not read (status stands, no Error).
  // progress: bytes so far and total (-1 unknown). receive false aborts it.
  // TimeoutMs bounds the time without data, PrazoMs the whole transfer. Error
  // is set for any transfer failure, also after a 2xx status (a cut download).
  // Runs in a worker; throws THttpError as Send does.
  static THttpResponse Baixar(const THttpRequest& request, const std::function<bool(const QByteArray&)>& receive,
                              const std::function<void(qint64, qint64)>& progress = {});

  // Closing the program: aborts every request in flight and answers new ones
  // at once with an error (StatusCode 0) until Liberar().
  static void Interromper();
  static void Liberar();
  static bool Interrompido();

  // Tests of stuck transfers through the running program: every request's
  // deadline is at most ms (0: no limit beyond each request's own).
  static void LimitarPrazo(int ms);
};

// The HTTP seam that marketplaces and core services reach through their
// context (TAppContext::Http), so a test can hand them an in-process fake.
// The program's one implementation is ClienteHttpPadrao(): THttpClient with
// its same-origin redirects, deadlines and size caps.
class IHttpClient {
public:
  virtual ~IHttpClient() = default;
  virtual THttpResponse Send(const THttpRequest& request) = 0;
  virtual THttpResponse Baixar(const THttpRequest& request, const std::function<bool(const QByteArray&)>& receive,
                               const std::function<void(qint64, qint64)>& progress = {}) = 0;
};
IHttpClient& ClienteHttpPadrao();

// The headers a request goes out with, as THttpClient sends them: its own
// headers (blank ones left out), then Content-Type, Accept and the Basic
// Authorization from their fields. Throws THttpError as Send does for a
// request that must not be sent (no valid address, a header with a line break).
QList<QPair<QByteArray, QByteArray>> CabecalhosEnviados(const THttpRequest& request);

// base + each path segment percent-encoded + the query, e.g.
// MontarUrl("https://h/order/v1.0", {"orders", id, "confirm"}).
QString MontarUrl(const QString& base, const QStringList& segments, const QUrlQuery& query = {});
// One path segment percent-encoded ("a/b" gives "a%2Fb").
QString CodificarSegmento(const QString& segment);
// An application/x-www-form-urlencoded body: the fields in the given order,
// names and values percent-encoded.
QByteArray Formulario(const QList<QPair<QString, QString>>& campos);
