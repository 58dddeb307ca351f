#include "core/infra/HttpClient.h"

#include "core/infra/Errors.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QMetaObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>

THttpRequest& THttpRequest::Header(const QString& name, const QString& value) {
  Headers.append({name, value});
  return *this;
}

QString THttpResponse::DescricaoErro() const {
  if (!Error.isEmpty()) return Error;
  const QByteArray destino = StatusCode >= 300 && StatusCode < 400 ? HeaderValue("Location") : QByteArray();
  if (!destino.isEmpty()) {
    // Only the origin: the rest of the address may carry a value of the request.
    const QUrl url = QUrl::fromEncoded(destino);
    const QString origem = url.host().isEmpty() ? QStringLiteral("outro endereço")
                                                : url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                                               QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                                      .toString();
    return QString("HTTP %1 redirecionamento para %2 não seguido %3").arg(StatusCode).arg(origem, Text().left(500));
  }
  return QString("HTTP %1 %2").arg(StatusCode).arg(Text().left(500));
}

QByteArray THttpResponse::HeaderValue(const QByteArray& name) const {
  for (const auto& [k, v] : Headers)
    if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

QString CodificarSegmento(const QString& segment) { return QString::fromLatin1(QUrl::toPercentEncoding(segment)); }

QByteArray Formulario(const QList<QPair<QString, QString>>& campos) {
  QByteArray body;
  for (const auto& [nome, valor] : campos) {
    if (!body.isEmpty()) body += '&';
    body += QUrl::toPercentEncoding(nome) + '=' + QUrl::toPercentEncoding(valor);
  }
  return body;
}

QString MontarUrl(const QString& base, const QStringList& segments, const QUrlQuery& query) {
  QString url = base;
  for (const QString& s : segments) {
    if (!url.endsWith('/')) url += '/';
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
std::atomic_int gPrazoMaximoMs{0};

const QString TextoInterrompido = QStringLiteral("Requisição cancelada: o programa está sendo fechado");

// A reply is known while it is in flight, so that closing the program
// aborts it (on its own thread, where it lives).
void Registrar(QNetworkReply* reply) {
  QMutexLocker l(&gEmCursoLock);
  gEmCurso.insert(reply);
  if (gInterrompido) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void Retirar(QNetworkReply* reply) {
  QMutexLocker l(&gEmCursoLock);
  gEmCurso.erase(reply);
}

QString TextoCancelado() {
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

void THttpClient::Liberar() { gInterrompido = false; }

void THttpClient::LimitarPrazo(int ms) { gPrazoMaximoMs = std::max(0, ms); }

bool THttpClient::Interrompido() { return gInterrompido.load(); }

namespace {

QNetworkRequest MontarRequisicao(const THttpRequest& request) {
  QNetworkRequest req(QUrl(request.Url, QUrl::StrictMode));
  for (const auto& [name, value] : CabecalhosEnviados(request)) {
    if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
      req.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromUtf8(value));
    else
      req.setRawHeader(name, value);
  }
  // Redirects are followed here, by Executar, never by Qt: a credential must
  // not go to another origin.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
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

QList<QPair<QByteArray, QByteArray>> CabecalhosEnviados(const THttpRequest& request) {
  const QUrl url(request.Url, QUrl::StrictMode);
  if (request.Url.isEmpty() || !url.isValid() || url.host().isEmpty())
    throw THttpError("Endereço da requisição inválido ou não configurado", 0);
  // A path segment "." or ".." (an outside id such as an order's, even
  // percent-encoded) would be resolved away and the request would reach
  // another resource: the parent of the order, the store itself.
  for (const QString& segmento : url.path(QUrl::FullyEncoded).split(QLatin1Char('/')))
    if (segmento == "." || segmento == "..")
      throw THttpError("Endereço da requisição com segmento \"" + segmento + "\": " + url.path(), 0);
  QList<QPair<QByteArray, QByteArray>> headers;
  // A header set again replaces the earlier one of that name, as in QNetworkRequest.
  auto definir = [&](const QByteArray& name, const QByteArray& value) {
    for (auto& h : headers)
      if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
        h = {name, value};
        return;
      }
    headers.append({name, value});
  };
  for (const auto& [name, value] : request.Headers) {
    if (name.trimmed().isEmpty() || value.isEmpty()) continue;  // blank headers are left out
    if (HasLineBreak(name) || HasLineBreak(value)) throw THttpError("Cabeçalho com quebra de linha: " + name, 0);
    definir(name.toUtf8(), value.toUtf8());
  }
  if (!request.ContentType.isEmpty()) definir("Content-Type", request.ContentType.toUtf8());
  if (!request.Accept.isEmpty()) definir("Accept", request.Accept.toUtf8());
  if (!request.BasicUser.isEmpty() || !request.BasicPassword.isEmpty())
    definir("Authorization", "Basic " + (request.BasicUser + ":" + request.BasicPassword).toUtf8().toBase64());
  return headers;
}

namespace {

using TReceber = std::function<bool(const QByteArray&)>;
using TProgresso = std::function<void(qint64, qint64)>;

// Failures of the connection itself (network and proxy layers), as opposed
// to the HTTP statuses that QNetworkReply also reports as errors.
bool ErroDeTransporte(QNetworkReply::NetworkError e) {
  return e != QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied;
}

int PortaDe(const QUrl& url) {
  const QString esquema = url.scheme().toLower();
  return url.port(esquema == "https" ? 443 : esquema == "http" ? 80 : -1);
}

bool MesmaOrigem(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && PortaDe(a) == PortaDe(b);
}

int PrazoDe(const THttpRequest& request) {
  const int prazo = request.PrazoMs > 0 ? request.PrazoMs : request.TimeoutMs + 2000;
  const int maximo = gPrazoMaximoMs;
  return maximo > 0 ? std::min(prazo, maximo) : prazo;
}

bool Redireciona(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Of a download's reply that is not 2xx only the head is kept: enough for
// the log, never the whole of what a broken server sends.
constexpr qsizetype kCabecaErro = THttpRequest::kCabecaErroDownload;

// A request body that Qt reads once and cannot rewind. When a connection
// drops after the request went out, Qt would send it again on its own; with
// this body that retry fails (ContentReSendError) and the caller, whose own
// retry decides, gets the failure.
class TCorpoUnico final : public QIODevice {
public:
  explicit TCorpoUnico(QByteArray corpo) : FCorpo(std::move(corpo)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
  bool isSequential() const override { return true; }
  bool reset() override { return false; }
  qint64 bytesAvailable() const override { return FCorpo.size() - FPos + QIODevice::bytesAvailable(); }
  bool atEnd() const override { return FPos >= FCorpo.size() && QIODevice::bytesAvailable() == 0; }

protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (FPos >= FCorpo.size()) return -1;
    const qint64 n = std::min<qint64>(maxSize, FCorpo.size() - FPos);
    std::memcpy(data, FCorpo.constData() + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  const QByteArray FCorpo;
  qint64 FPos = 0;
};

// Only GET and HEAD without a body may be sent again by the transport: a
// server that saw one changed nothing.
bool Repetivel(const QByteArray& metodo, const QByteArray& corpo) {
  return corpo.isEmpty() && (metodo == "GET" || metodo == "HEAD");
}

// Cabeca: a download's error reply whose head was kept and the rest dropped.
// Conflito: lengths that disagree, refused before any of the body is taken.
enum class TFim { Normal, Prazo, Limite, Recusado, Cabeca, Conflito };

// What one transfer received: why it ended and how many body bytes came.
struct TRecebido {
  TFim Fim = TFim::Normal;
  qint64 Bytes = 0;
};

// Where a reply's body goes as it comes off the wire (recebidos: the bytes so
// far, this piece included). An answer other than Normal ends the transfer.
using TDestino = std::function<TFim(const QNetworkReply& reply, const QByteArray& pedaco, qint64 recebidos)>;

// Qt joins repeated headers with ", " and reads the first length: lengths
// that disagree leave the body in doubt.
bool TamanhosConflitantes(const QByteArray& textoTamanho) {
  const QList<QByteArray> partes = textoTamanho.split(',');
  for (const QByteArray& p : partes)
    if (p.trimmed() != partes.first().trimmed()) return true;
  return false;
}

// The most taken off the reply at once.
constexpr qint64 kPedacoMaximo = 256 * 1024;

// Runs the reply until it finishes, the deadline passes, the body outgrows
// request.LimiteBytes or destino ends it. The body goes to destino.
TRecebido Receber(QNetworkReply* reply, const THttpRequest& request, const QDeadlineTimer& prazo,
                  const TDestino& destino) {
  QEventLoop loop;
  TRecebido r;
  auto parar = [&](TFim motivo) {
    if (r.Fim != TFim::Normal) return;
    r.Fim = motivo;
    reply->abort();
  };
  auto ler = [&] {
    while (r.Fim == TFim::Normal && reply->isOpen()) {
      const QByteArray piece = reply->read(kPedacoMaximo);
      if (piece.isEmpty()) return;
      r.Bytes += piece.size();
      if (r.Bytes > request.LimiteBytes) return parar(TFim::Limite);
      if (const TFim fim = destino(*reply, piece, r.Bytes); fim != TFim::Normal) return parar(fim);
    }
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
    if (TamanhosConflitantes(reply->rawHeader("Content-Length"))) return parar(TFim::Conflito);
    bool ok = false;
    const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && total > request.LimiteBytes) parar(TFim::Limite);
  });
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, ler);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The overall deadline: the transfer time-out only catches a silent
  // server, not one that keeps sending a little.
  QTimer guarda;
  guarda.setSingleShot(true);
  QObject::connect(&guarda, &QTimer::timeout, &loop, [&] { parar(TFim::Prazo); });
  guarda.start(static_cast<int>(std::max<qint64>(0, prazo.remainingTime())));
  Registrar(reply);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  Retirar(reply);
  ler();
  return r;
}

// The verdict on a finished transfer: resp.Error (and the body dropped where
// it cannot be trusted) from how it ended, the reply's error and the length
// announced.
void Concluir(THttpResponse& resp, const TRecebido& recebido, const QNetworkReply& reply,
              const THttpRequest& request, const QByteArray& metodo, const QString& textoPrazo) {
  const QNetworkReply::NetworkError erro = reply.error();
  bool temTamanho = false;
  const QByteArray textoTamanho = resp.HeaderValue("Content-Length");
  const qint64 tamanho = textoTamanho.toLongLong(&temTamanho);
  if (recebido.Fim == TFim::Conflito || (recebido.Fim == TFim::Normal && TamanhosConflitantes(textoTamanho))) {
    resp.Body.clear();
    resp.Error = "Resposta recusada: Content-Length conflitantes (" + QString::fromLatin1(textoTamanho) + ")";
    return;
  }
  switch (recebido.Fim) {
    case TFim::Limite:
      resp.Body.clear();
      resp.Error = QString("Resposta recusada: maior que o limite de %1 bytes").arg(request.LimiteBytes);
      break;
    case TFim::Prazo:
      resp.Error = gInterrompido ? TextoInterrompido : textoPrazo;
      break;
    case TFim::Recusado:  // the download's receiver took no more
      resp.Error = QStringLiteral("Transferência interrompida");
      break;
    case TFim::Cabeca:  // the status is the answer; the body's head is what is kept
    case TFim::Conflito:  // answered above
      break;
    case TFim::Normal:
      if (erro == QNetworkReply::OperationCanceledError)
        resp.Error = TextoCancelado();
      // After a 2xx status any error means the body is not whole (a
      // connection lost, a body that does not decompress); after another
      // status only a transport error counts, the status being the rest.
      else if (erro != QNetworkReply::NoError && (resp.StatusCode == 0 || resp.Ok() || ErroDeTransporte(erro)))
        resp.Error = reply.errorString();
      else if (temTamanho && recebido.Bytes < tamanho && resp.HeaderValue("Content-Encoding").isEmpty() &&
               metodo != "HEAD" && resp.StatusCode != 204 && resp.StatusCode != 304)
        // Qt does not always report a connection closed before the announced length.
        resp.Error = QString("Transferência incompleta: %1 de %2 bytes").arg(recebido.Bytes).arg(tamanho);
      break;
  }
}

// The time-out's text of a request.
QString TextoPrazo(const THttpRequest& request) {
  return QString("Tempo de resposta esgotado: a resposta não terminou em %1 s").arg(PrazoDe(request) / 1000.0);
}

// A request does not go out once the program is closing or its deadline has
// passed: resp then says why.
bool NaoComeca(const QDeadlineTimer& prazo, const QString& textoPrazo, THttpResponse& resp) {
  if (gInterrompido)
    resp.Error = TextoInterrompido;
  else if (prazo.hasExpired())
    resp.Error = textoPrazo;
  else
    return false;
  return true;
}

// What Qt's network thread reads of a download ahead of the caller. Without
// this bound it reads a reply as fast as the server sends it, whatever the
// caller does with the pieces, and a fast server would fill memory ahead of
// a slower disk: with it the server waits.
constexpr qint64 kBufferDownload = 256 * 1024;

// A download's body: a 2xx one goes to receive piece by piece (with its
// progress), of another only the head is kept in cabeca.
TDestino DestinoDownload(const TReceber& receive, const TProgresso* progress, QByteArray& cabeca) {
  return [&receive, progress, &cabeca](const QNetworkReply& reply, const QByteArray& pedaco, qint64 recebidos) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) {
      cabeca += pedaco.left(kCabecaErro - cabeca.size());
      return cabeca.size() >= kCabecaErro ? TFim::Cabeca : TFim::Normal;
    }
    if (!receive(pedaco)) return TFim::Recusado;
    if (progress && *progress) {
      bool ok = false;
      const qint64 total = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
      (*progress)(recebidos, ok ? total : -1);
    }
    return TFim::Normal;
  };
}

// One request on the wire through QNetworkAccessManager, bounded by prazo and
// request.LimiteBytes. Without receive the body comes whole in Body (Send);
// with it the request is a download.
THttpResponse Transferir(QNetworkRequest req, const QByteArray& metodo, const QByteArray& corpo,
                         const THttpRequest& request, const QDeadlineTimer& prazo, const TReceber* receive,
                         const TProgresso* progress) {
  THttpResponse resp;
  const QString textoPrazo = TextoPrazo(request);
  if (NaoComeca(prazo, textoPrazo, resp)) return resp;
  // HTTP/2 has flow control of its own, untried with the bounded buffer.
  if (receive) req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  QNetworkAccessManager nam;
  std::unique_ptr<QNetworkReply> reply;
  if (Repetivel(metodo, corpo)) {
    reply.reset(nam.sendCustomRequest(req, metodo, corpo));
  } else {
    // Announced, so that Qt streams the body instead of copying it into a
    // buffer of its own that it could send again.
    req.setHeader(QNetworkRequest::ContentLengthHeader, corpo.size());
    req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* dispositivo = new TCorpoUnico(corpo);
    reply.reset(nam.sendCustomRequest(req, metodo, dispositivo));
    dispositivo->setParent(reply.get());
  }
  if (receive) {
    // Qt hands the bound to its network thread only once the request has
    // started, and drops it when set earlier: a request with a body (here
    // every one, an empty GET's included) starts from the event loop, so the
    // bound is given again from there, ahead of any reply.
    reply->setReadBufferSize(kBufferDownload);
    QMetaObject::invokeMethod(reply.get(), [r = reply.get()] { r->setReadBufferSize(kBufferDownload); },
                              Qt::QueuedConnection);
    // On a busy machine the request may start later than that: the bound is
    // given again once the connection is under way and once the request has
    // gone out, both before the reply's first byte can be read.
    QNetworkReply* r = reply.get();
    QObject::connect(r, &QNetworkReply::socketStartedConnecting, r, [r] { r->setReadBufferSize(kBufferDownload); });
    QObject::connect(r, &QNetworkReply::requestSent, r, [r] { r->setReadBufferSize(kBufferDownload); });
  }
  const TDestino destino = receive ? DestinoDownload(*receive, progress, resp.Body)
                                   : TDestino([&resp](const QNetworkReply&, const QByteArray& pedaco, qint64) {
                                       resp.Body += pedaco;
                                       return TFim::Normal;
                                     });
  const TRecebido recebido = Receber(reply.get(), request, prazo, destino);
  LerCabecalhos(reply.get(), resp);
  Concluir(resp, recebido, *reply, request, metodo, textoPrazo);
  return resp;
}

// The request and the same-origin redirects it leads to.
THttpResponse Executar(const THttpRequest& request, const TReceber* receive, const TProgresso* progress) {
  QNetworkRequest req = MontarRequisicao(request);
  const QDeadlineTimer prazo(PrazoDe(request));
  QByteArray metodo = request.Method.toUpper().toLatin1();
  QByteArray corpo = request.Body;
  for (int saltos = 0;; ++saltos) {
    THttpResponse resp = Transferir(req, metodo, corpo, request, prazo, receive, progress);
    if (!resp.Error.isEmpty() || !Redireciona(resp.StatusCode)) return resp;
    const QByteArray location = resp.HeaderValue("Location");
    if (location.isEmpty() || saltos >= THttpRequest::kMaxRedirecionamentos) return resp;
    const QUrl destino = req.url().resolved(QUrl::fromEncoded(location.trimmed()));
    // Another scheme, host or port: the headers and body (tokens, secrets)
    // stay here, and the caller gets the 3xx as a failure.
    if (!destino.isValid() || !MesmaOrigem(req.url(), destino)) return resp;
    // 307 and 308 repeat the request; 303 continues with a GET, and so do
    // 301 and 302 after a POST, as clients have always done.
    if (resp.StatusCode == 303 || ((resp.StatusCode == 301 || resp.StatusCode == 302) && metodo == "POST")) {
      if (metodo != "HEAD") metodo = "GET";
      corpo.clear();
      req.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
      req.setRawHeader("Content-Type", QByteArray());
    }
    req.setUrl(destino);
  }
}

}  // namespace

THttpResponse THttpClient::Send(const THttpRequest& request) { return Executar(request, nullptr, nullptr); }

THttpResponse THttpClient::Baixar(const THttpRequest& request, const std::function<bool(const QByteArray&)>& receive,
                                  const std::function<void(qint64, qint64)>& progress) {
  return Executar(request, &receive, &progress);
}

namespace {
class TClienteHttpPadrao final : public IHttpClient {
public:
  THttpResponse Send(const THttpRequest& request) override { return THttpClient::Send(request); }
  THttpResponse Baixar(const THttpRequest& request, const std::function<bool(const QByteArray&)>& receive,
                       const std::function<void(qint64, qint64)>& progress) override {
    return THttpClient::Baixar(request, receive, progress);
  }
};
}  // namespace

IHttpClient& ClienteHttpPadrao() {
  static TClienteHttpPadrao cliente;
  return cliente;
}
