#include "core/HttpClient.h"

#include "core/Errors.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

THttpRequest& THttpRequest::Header(const QString& name, const QString& value) {
  Headers.append({name, value});
  return *this;
}

QByteArray THttpResponse::HeaderValue(const QByteArray& name) const {
  for (const auto& [k, v] : Headers)
    if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

QString CodificarSegmento(const QString& segment) { return QString::fromLatin1(QUrl::toPercentEncoding(segment)); }

QString MontarUrl(const QString& base, const QStringList& segments, const QUrlQuery& query) {
  QString url = base;
  for (const QString& s : segments) {
    if (!url.endsWith('/')) url += '/';
    url += CodificarSegmento(s);
  }
  if (!query.isEmpty()) url += "?" + query.toString(QUrl::FullyEncoded);
  return url;
}

namespace {
bool HasLineBreak(const QString& s) { return s.contains('\n') || s.contains('\r'); }
}  // namespace

THttpResponse THttpClient::Send(const THttpRequest& request) {
  const QUrl url(request.Url, QUrl::StrictMode);
  if (request.Url.isEmpty() || !url.isValid() || url.host().isEmpty())
    throw THttpError("Endereço da requisição inválido ou não configurado", 0);
  QNetworkRequest req(url);
  for (const auto& [name, value] : request.Headers) {
    if (name.trimmed().isEmpty() || value.isEmpty()) continue;  // blank headers are left out
    if (HasLineBreak(name) || HasLineBreak(value)) throw THttpError("Cabeçalho com quebra de linha: " + name, 0);
    req.setRawHeader(name.toUtf8(), value.toUtf8());
  }
  if (!request.ContentType.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, request.ContentType);
  if (!request.Accept.isEmpty()) req.setRawHeader("Accept", request.Accept.toUtf8());
  if (!request.BasicUser.isEmpty() || !request.BasicPassword.isEmpty())
    req.setRawHeader("Authorization",
                     "Basic " + (request.BasicUser + ":" + request.BasicPassword).toUtf8().toBase64());
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  req.setTransferTimeout(request.TimeoutMs);

  QNetworkAccessManager nam;
  QEventLoop loop;
  QNetworkReply* reply = nam.sendCustomRequest(req, request.Method.toUpper().toLatin1(), request.Body);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Guard against a reply that never finishes (the transfer time-out covers
  // idle transfers; this covers everything else).
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, reply, &QNetworkReply::abort);
  guard.start(request.TimeoutMs + 2000);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

  THttpResponse resp;
  resp.StatusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  resp.Body = reply->readAll();
  for (const auto& pair : reply->rawHeaderPairs()) resp.Headers.append({pair.first, pair.second});
  if (resp.StatusCode == 0) {
    resp.Error = reply->error() == QNetworkReply::OperationCanceledError ? QStringLiteral("Tempo de resposta esgotado")
                                                                         : reply->errorString();
  }
  delete reply;
  return resp;
}
