/*
 * Sends HTTP requests synchronously from the calling thread: each call builds its own
 * QNetworkAccessManager and waits on a local event loop until the reply finishes. MontarRequisicao
 * checks the URL and headers before anything is sent. Send collects the whole body, while Baixar
 * streams a 2xx body to a callback. A shared registry of replies in flight lets Interromper abort
 * them all from another thread. Once set, the same flag fails new requests until Liberar clears
 * it.
 */
#include "core/HttpClient.h"

#include "core/Errors.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <set>

THttpRequest& THttpRequest::Header(const QString& name, const QString& value) {
  Headers.append({name, value});
  return *this;
}

QString THttpResponse::DescricaoErro() const {
  if (!Error.isEmpty()) return Error;
  // Used only for an HTTP answer: status 404 with body "not found" gives "HTTP 404 not found",
  // with the body cut at 500 characters.
  return QString("HTTP %1 %2").arg(StatusCode).arg(Text().left(500));
}

QByteArray THttpResponse::HeaderValue(const QByteArray& name) const {
  // Header names compare case-insensitively and the first match wins; no match gives an empty
  // array.
  for (const auto& [k, v] : Headers)
    if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

QString CodificarSegmento(const QString& segment) { return QString::fromLatin1(QUrl::toPercentEncoding(segment)); }

QByteArray Formulario(const QList<QPair<QString, QString>>& campos) {
  QByteArray body;
  for (const auto& [nome, valor] : campos) {
    if (!body.isEmpty()) body += '&';
    // Example: {("a","1 2"), ("b","x&y")} gives "a=1%202&b=x%26y".
    body += QUrl::toPercentEncoding(nome) + '=' + QUrl::toPercentEncoding(valor);
  }
  return body;
}

QString MontarUrl(const QString& base, const QStringList& segments, const QUrlQuery& query) {
  QString url = base;
  for (const QString& s : segments) {
    if (!url.endsWith('/')) url += '/';
    // Each segment is percent-encoded whole, so a slash inside an id stays one segment: segment
    // "a/b" after ".../orders" ends in "orders/a%2Fb".
    url += CodificarSegmento(s);
  }
  // QUrlQuery leaves '+' as it is, which servers read as a space.
  if (!query.isEmpty()) url += "?" + query.toString(QUrl::FullyEncoded).replace('+', "%2B");
  return url;
}

namespace {
bool HasLineBreak(const QString& s) { return s.contains('\n') || s.contains('\r'); }

// The requests in flight, so that closing the program can abort them.
QMutex gEmCursoLock;
std::set<QNetworkReply*> gEmCurso;
std::atomic_bool gInterrompido{false};

const QString TextoInterrompido = QStringLiteral("Requisição cancelada: o programa está sendo fechado");

void Registrar(QNetworkReply* reply) {
  QMutexLocker l(&gEmCursoLock);
  gEmCurso.insert(reply);
  // A reply registered after Interromper has already walked gEmCurso would be missed, so it is
  // aborted here instead.
  if (gInterrompido) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void Retirar(QNetworkReply* reply) {
  QMutexLocker l(&gEmCursoLock);
  gEmCurso.erase(reply);
}

QString TextoCancelado() {
  // An aborted reply comes either from shutdown or from Send's guard timer, and the flag tells
  // which.
  return gInterrompido ? TextoInterrompido : QStringLiteral("Tempo de resposta esgotado");
}
}  // namespace

void THttpClient::Interromper() {
  QMutexLocker l(&gEmCursoLock);
  gInterrompido = true;
  // Each reply lives in its worker's thread: the abort is queued to it and
  // ends that worker's wait at once. A reply deleted meanwhile takes the
  // queued call with it.
  for (QNetworkReply* reply : gEmCurso) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

// Lets requests through again after an interruption.
void THttpClient::Liberar() { gInterrompido = false; }

bool THttpClient::Interrompido() { return gInterrompido.load(); }

namespace {

QNetworkRequest MontarRequisicao(const THttpRequest& request) {
  const QUrl url(request.Url, QUrl::StrictMode);
  // An empty, malformed or host-less URL throws THttpError with code 0 before any network use.
  if (request.Url.isEmpty() || !url.isValid() || url.host().isEmpty())
    throw THttpError("Endereço da requisição inválido ou não configurado", 0);
  // A path segment "." or ".." (an outside id such as an order's, even
  // percent-encoded) would be resolved away and the request would reach
  // another resource: the parent of the order, the store itself.
  for (const QString& segmento : url.path(QUrl::FullyEncoded).split(QLatin1Char('/')))
    if (segmento == "." || segmento == "..")
      throw THttpError("Endereço da requisição com segmento \"" + segmento + "\": " + url.path(), 0);
  QNetworkRequest req(url);
  for (const auto& [name, value] : request.Headers) {
    if (name.trimmed().isEmpty() || value.isEmpty()) continue;  // blank headers are left out
    if (HasLineBreak(name) || HasLineBreak(value)) throw THttpError("Cabeçalho com quebra de linha: " + name, 0);
    req.setRawHeader(name.toUtf8(), value.toUtf8());
  }
  if (!request.ContentType.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, request.ContentType);
  if (!request.Accept.isEmpty()) req.setRawHeader("Accept", request.Accept.toUtf8());
  // Basic authentication is sent when either part is set; user "u" with an empty password encodes
  // "u:".
  if (!request.BasicUser.isEmpty() || !request.BasicPassword.isEmpty())
    req.setRawHeader("Authorization",
                     "Basic " + (request.BasicUser + ":" + request.BasicPassword).toUtf8().toBase64());
  // Redirects are followed except from HTTPS to HTTP.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  req.setTransferTimeout(request.TimeoutMs);
  return req;
}

void LerCabecalhos(QNetworkReply* reply, THttpResponse& resp) {
  resp.StatusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  resp.ReasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  resp.Headers.clear();
  for (const auto& pair : reply->rawHeaderPairs()) resp.Headers.append({pair.first, pair.second});
}

}  // namespace

THttpResponse THttpClient::Send(const THttpRequest& request) {
  const QNetworkRequest req = MontarRequisicao(request);

  THttpResponse resp;
  // This check comes after MontarRequisicao, so a bad URL still throws during shutdown. Otherwise
  // an interrupted client returns an error response without any network call.
  if (gInterrompido) {
    resp.Error = TextoInterrompido;
    return resp;
  }
  // The manager and loop are local, so the call blocks its thread until the reply finishes; the
  // reply is deleted below while the manager still exists.
  QNetworkAccessManager nam;
  QEventLoop loop;
  QNetworkReply* reply = nam.sendCustomRequest(req, request.Method.toUpper().toLatin1(), request.Body);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  Registrar(reply);
  // Guard against a reply that never finishes (the transfer time-out covers
  // idle transfers; this covers everything else).
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, reply, &QNetworkReply::abort);
  guard.start(request.TimeoutMs + 2000);
  // A reply that has already finished never emits finished again, so the loop is skipped. User
  // input stays queued while waiting.
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  Retirar(reply);

  LerCabecalhos(reply, resp);
  resp.Body = reply->readAll();
  // Status 0 means no HTTP answer arrived. An HTTP error status leaves Error empty, and the caller
  // reads StatusCode.
  if (resp.StatusCode == 0)
    resp.Error = reply->error() == QNetworkReply::OperationCanceledError ? TextoCancelado() : reply->errorString();
  delete reply;
  return resp;
}

THttpResponse THttpClient::Baixar(const THttpRequest& request, const std::function<bool(const QByteArray&)>& receive,
                                  const std::function<void(qint64, qint64)>& progress) {
  const QNetworkRequest req = MontarRequisicao(request);

  THttpResponse resp;
  if (gInterrompido) {
    resp.Error = TextoInterrompido;
    return resp;
  }
  QNetworkAccessManager nam;
  QEventLoop loop;
  QNetworkReply* reply = nam.sendCustomRequest(req, request.Method.toUpper().toLatin1(), request.Body);
  bool recusado = false;  // receive asked to stop
  // Runs on each readyRead and once after the loop. A 2xx body goes to receive piece by piece, and
  // any other status is kept in Body for the error text.
  auto ler = [&] {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray piece = reply->readAll();
    if (piece.isEmpty() || recusado) return;
    if (status >= 200 && status < 300) {
      if (!receive(piece)) {
        recusado = true;
        // A false from receive aborts the transfer; the flag keeps later pieces out and sets the
        // error below.
        reply->abort();
      }
    } else {
      resp.Body += piece;
    }
  };
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, ler);
  if (progress)
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 received, qint64 total) { progress(received, total); });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  Registrar(reply);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  Retirar(reply);
  // Drains the bytes that arrived between the last readyRead and finished.
  ler();

  LerCabecalhos(reply, resp);
  if (recusado)
    resp.Error = QStringLiteral("Transferência interrompida");
  else if (reply->error() != QNetworkReply::NoError && (resp.StatusCode == 0 || resp.Ok()))
    resp.Error = reply->error() == QNetworkReply::OperationCanceledError ? TextoCancelado() : reply->errorString();
  delete reply;
  return resp;
}
