/*
 * Serves HTTP requests in process, against the same route table TFakeMarketplace that the loopback
 * server uses, and provides a counting connection factory. Send and Baixar both go through
 * Atender. Atender checks the headers with CabecalhosEnviados, refuses other origins or a
 * switched-off fake, records the request with Registro, takes a reply from Answer and turns it
 * into a THttpResponse. TFakeConexoes hands out new connections to the test database, or throws
 * TDatabaseError while refusing, counting both.
 */
#include "support/FakeHttp.h"

#include "core/infra/Errors.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

namespace {

QString Origem(const QUrl& url) {
  return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
      .toString(QUrl::FullyEncoded)
      .toLower();
}

// Any status not listed gets an empty reason phrase.
QByteArray Frase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return {};
  }
}

// What a loopback server would have recorded for this request.
TRecordedRequest Registro(const THttpRequest& request, const QUrl& url) {
  TRecordedRequest r;
  r.Method = request.Method.toUpper().toStdString();
  const std::string caminho = url.path(QUrl::FullyEncoded).toStdString();
  // Path is percent-decoded, with "+" left as is, while Target keeps the encoded form; an empty
  // path becomes "/".
  r.Path = httplib::detail::decode_url(caminho.empty() ? "/" : caminho, false);
  r.Query = url.query(QUrl::FullyEncoded).toStdString();
  r.Target = (caminho.empty() ? "/" : caminho) + (r.Query.empty() ? "" : "?" + r.Query);
  r.Body = request.Body.toStdString();
  // Host is the URL's authority, user info included if present, as a client would send it.
  r.Headers.emplace("Host", url.authority(QUrl::FullyEncoded).toStdString());
  for (const auto& [nome, valor] : CabecalhosEnviados(request))
    r.Headers.emplace(nome.toStdString(), valor.toStdString());
  // Content-Length is recorded only for a non-empty body.
  if (!request.Body.isEmpty()) r.Headers.emplace("Content-Length", std::to_string(request.Body.size()));
  httplib::Params params;
  if (!r.Query.empty()) httplib::detail::parse_query_text(r.Query, params);
  for (const auto& [k, v] : params) r.Params.emplace(k, v);
  // Form fields are read from the body only when Content-Type says urlencoded; Header matches the
  // name case-insensitively.
  if (r.Header("Content-Type").find("application/x-www-form-urlencoded") != std::string::npos) {
    httplib::Params form;
    httplib::detail::parse_query_text(r.Body, form);
    for (const auto& [k, v] : form) r.Params.emplace(k, v);
  }
  return r;
}

}  // namespace

TFakeHttp::TFakeHttp(QString origem) : FOrigem(std::move(origem)) {}

THttpResponse TFakeHttp::Send(const THttpRequest& request) { return Atender(request, nullptr, nullptr); }

THttpResponse TFakeHttp::Baixar(const THttpRequest& request, const std::function<bool(const QByteArray&)>& receive,
                                const std::function<void(qint64, qint64)>& progress) {
  return Atender(request, &receive, &progress);
}

THttpResponse TFakeHttp::Atender(const THttpRequest& request, const std::function<bool(const QByteArray&)>* receive,
                                 const std::function<void(qint64, qint64)>* progress) {
  CabecalhosEnviados(request);  // what the client refuses to send is refused here too
  const QUrl url(request.Url, QUrl::StrictMode);
  THttpResponse resp;
  // A refused request is never recorded, because Answer is not reached.
  if (FDesligado || Origem(url) != Origem(QUrl(FOrigem))) {
    resp.Error = QStringLiteral("Connection refused");
    return resp;
  }
  const TCannedReply reply = Answer(Registro(request, url));
  // Any wire-only field fails the test, and so does a delay not shorter than the time-out; DelayMs
  // 5000 with TimeoutMs 5000 counts. Answer has already recorded the request by then.
  if (!reply.Location.empty() || reply.GotejarMs > 0 || reply.CortarApos >= 0 || reply.Derrubar || reply.SemTamanho ||
      reply.Anunciar >= 0 || reply.DelayMs >= request.TimeoutMs) {
    ADD_FAILURE() << "a reply of the wire (redirect, drip, cut, drop, chunked, time-out) needs TFakeHttpServer: "
                  << request.Method.toStdString() << " " << request.Url.toStdString();
    resp.Error = QStringLiteral("Resposta do fio pedida ao fake em processo");
    return resp;
  }
  // The delay is a real sleep on the calling thread.
  if (reply.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
  resp.StatusCode = reply.Status;
  resp.ReasonPhrase = QString::fromLatin1(Frase(reply.Status));
  const QByteArray corpo = QByteArray::fromStdString(reply.Body);
  resp.Headers.append({"Content-Type", QByteArray::fromStdString(reply.ContentType)});
  resp.Headers.append({"Content-Length", QByteArray::number(corpo.size())});
  // Over the limit, the status and headers are kept but the body is dropped and Error is set.
  if (corpo.size() > request.LimiteBytes) {
    resp.Error = QString("Resposta recusada: maior que o limite de %1 bytes").arg(request.LimiteBytes);
    return resp;
  }
  // For Baixar with a successful status, receive gets the body as one chunk and resp.Body stays
  // empty. Progress is reported once as (size, size). An empty body never calls receive. Send, or
  // a failing status, puts the body in resp.Body.
  if (receive && resp.Ok()) {
    if (!corpo.isEmpty() && !(*receive)(corpo)) {
      resp.Error = QStringLiteral("Transferência interrompida");
      return resp;
    }
    if (progress && *progress) (*progress)(corpo.size(), corpo.size());
  } else {
    resp.Body = corpo;
  }
  return resp;
}

TDbConnectionPtr TFakeConexoes::Conexao() {
  // Each refusal is counted; code "1040" picks the too-many message and any other code the
  // can't-connect one.
  if (FRecusar) {
    ++FRecusadas;
    const QString codigo = QString::fromLatin1(FCodigo.load());
    throw TDatabaseError(codigo == "1040" ? "Too many connections" : "Can't connect to MySQL server (recusado pelo teste)",
                         codigo);
  }
  ++FEntregues;
  // Each delivered connection is a new one to IPServer.
  return TConnection::CreateConnection(IPServer());
}
