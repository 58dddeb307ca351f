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
#include <QSslSocket>
#include <QTcpSocket>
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

// A reply, or a download's socket, is known while it is in flight, so that
// closing the program aborts it (on its own thread, where it lives).
template <class T>
void Registrar(std::set<T*>& emCurso, T* transferencia) {
  QMutexLocker l(&gEmCursoLock);
  emCurso.insert(transferencia);
  if (gInterrompido) QMetaObject::invokeMethod(transferencia, &T::abort, Qt::QueuedConnection);
}

template <class T>
void Retirar(std::set<T*>& emCurso, T* transferencia) {
  QMutexLocker l(&gEmCursoLock);
  emCurso.erase(transferencia);
}

// The downloads in flight, which run on sockets of their own.
std::set<QAbstractSocket*> gSocketsEmCurso;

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
  for (QAbstractSocket* socket : gSocketsEmCurso)
    QMetaObject::invokeMethod(socket, &QAbstractSocket::abort, Qt::QueuedConnection);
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
enum class TFim { Normal, Prazo, Limite, Recusado, Cabeca };

// What one transfer received: why it ended and how many body bytes came.
struct TRecebido {
  TFim Fim = TFim::Normal;
  qint64 Bytes = 0;
};

// Runs the reply until it finishes, the deadline passes or the body outgrows
// request.LimiteBytes. The body goes to corpo.
TRecebido Receber(QNetworkReply* reply, const THttpRequest& request, const QDeadlineTimer& prazo,
                  QByteArray& corpo) {
  QEventLoop loop;
  TRecebido r;
  auto parar = [&](TFim motivo) {
    if (r.Fim != TFim::Normal) return;
    r.Fim = motivo;
    reply->abort();
  };
  auto ler = [&] {
    if (r.Fim != TFim::Normal || !reply->isOpen()) return;
    const QByteArray piece = reply->readAll();
    if (piece.isEmpty()) return;
    r.Bytes += piece.size();
    if (r.Bytes > request.LimiteBytes) return parar(TFim::Limite);
    corpo += piece;
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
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
  Registrar(gEmCurso, reply);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  Retirar(gEmCurso, reply);
  ler();
  return r;
}

// Qt joins repeated headers with ", " and reads the first length: lengths
// that disagree leave the body in doubt.
bool TamanhosConflitantes(const QByteArray& textoTamanho) {
  const QList<QByteArray> partes = textoTamanho.split(',');
  for (const QByteArray& p : partes)
    if (p.trimmed() != partes.first().trimmed()) return true;
  return false;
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
  if (recebido.Fim == TFim::Normal && TamanhosConflitantes(textoTamanho)) {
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
    case TFim::Recusado:
    case TFim::Cabeca:
      break;  // only a download stops for these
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

// One request on the wire through QNetworkAccessManager, bounded by prazo and
// request.LimiteBytes (Send; a download goes by TransferirPorSocket).
THttpResponse Transferir(const QNetworkRequest& req, const QByteArray& metodo, const QByteArray& corpo,
                         const THttpRequest& request, const QDeadlineTimer& prazo) {
  THttpResponse resp;
  const QString textoPrazo = TextoPrazo(request);
  if (NaoComeca(prazo, textoPrazo, resp)) return resp;
  QNetworkAccessManager nam;
  std::unique_ptr<QNetworkReply> reply;
  if (Repetivel(metodo, corpo)) {
    reply.reset(nam.sendCustomRequest(req, metodo, corpo));
  } else {
    // Announced, so that Qt streams the body instead of copying it into a
    // buffer of its own that it could send again.
    QNetworkRequest unico = req;
    unico.setHeader(QNetworkRequest::ContentLengthHeader, corpo.size());
    unico.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* dispositivo = new TCorpoUnico(corpo);
    reply.reset(nam.sendCustomRequest(unico, metodo, dispositivo));
    dispositivo->setParent(reply.get());
  }
  const TRecebido recebido = Receber(reply.get(), request, prazo, resp.Body);
  LerCabecalhos(reply.get(), resp);
  Concluir(resp, recebido, *reply, request, metodo, textoPrazo);
  return resp;
}

// A download runs on a socket of its own instead of QNetworkAccessManager:
// Qt's network thread reads a reply as fast as the server sends it, whatever
// the caller does with the pieces, so a fast server would fill memory ahead
// of a slower disk. Here the socket holds at most kBufferSocket bytes and
// reads nothing more until the caller has taken what came: the server waits.
constexpr qint64 kBufferSocket = 256 * 1024;
// The longest status or header line taken.
constexpr qint64 kLinhaMaxima = 64 * 1024;

THttpResponse TransferirPorSocket(const QNetworkRequest& req, const QByteArray& metodo, const QByteArray& corpo,
                                  const THttpRequest& request, const QDeadlineTimer& prazo, const TReceber& receive,
                                  const TProgresso* progress) {
  THttpResponse resp;
  const QString textoPrazo = TextoPrazo(request);
  if (NaoComeca(prazo, textoPrazo, resp)) return resp;
  const QUrl url = req.url();
  const QString esquema = url.scheme().toLower();
  if (esquema != "http" && esquema != "https") {
    resp.Error = "Esquema não suportado: " + url.scheme();
    return resp;
  }
  const bool tls = esquema == "https";
  const int porta = PortaDe(url);

  QByteArray alvo = url.path(QUrl::FullyEncoded).toLatin1();
  if (alvo.isEmpty()) alvo = "/";
  if (url.hasQuery()) alvo += '?' + url.query(QUrl::FullyEncoded).toLatin1();
  QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
  if (host.contains(':')) host = '[' + host + ']';
  if (porta != (tls ? 443 : 80)) host += ':' + QByteArray::number(porta);
  QByteArray pedido = metodo + ' ' + alvo + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const QByteArray& nome : req.rawHeaderList()) {
    const QByteArray valor = req.rawHeader(nome);
    if (!valor.isEmpty()) pedido += nome + ": " + valor + "\r\n";
  }
  if (!Repetivel(metodo, corpo)) pedido += "Content-Length: " + QByteArray::number(corpo.size()) + "\r\n";
  pedido += "Connection: close\r\n\r\n";
  pedido += corpo;

  std::unique_ptr<QTcpSocket> socket(tls ? new QSslSocket : new QTcpSocket);
  socket->setReadBufferSize(kBufferSocket);
  QEventLoop loop;
  TRecebido r;
  QString erro;  // a failure of the connection or of the reply's framing
  enum class TFase { Status, Cabecalhos, Corpo, TamanhoBloco, Bloco, FimBloco, Trailer, Fim } fase = TFase::Status;
  qint64 restante = -1;  // body bytes still to come (-1: until the connection closes)
  qint64 total = -1;     // the length announced
  bool blocos = false;
  auto status = [&] { return resp.StatusCode; };
  auto parar = [&](TFim motivo) {
    if (r.Fim != TFim::Normal) return;
    r.Fim = motivo;
    loop.quit();
  };
  auto falhar = [&](const QString& texto) {
    if (erro.isEmpty() && fase != TFase::Fim) erro = texto;
    loop.quit();
  };
  auto concluir = [&] {
    fase = TFase::Fim;
    loop.quit();
  };
  auto entregar = [&](const QByteArray& pedaco) {
    r.Bytes += pedaco.size();
    if (r.Bytes > request.LimiteBytes) return parar(TFim::Limite);
    const int st = status();
    if (st >= 200 && st < 300) {
      if (!receive(pedaco)) return parar(TFim::Recusado);
      if (progress && *progress) (*progress)(r.Bytes, total);
    } else {
      resp.Body += pedaco.left(kCabecaErro - resp.Body.size());
      if (resp.Body.size() >= kCabecaErro) parar(TFim::Cabeca);
    }
  };
  // The headers are in: how the body is framed.
  auto inicioCorpo = [&] {
    if (resp.StatusCode >= 100 && resp.StatusCode < 200) {  // an interim reply; the real one follows
      resp.Headers.clear();
      fase = TFase::Status;
      return;
    }
    QList<QByteArray> tamanhos;
    for (const auto& [k, v] : resp.Headers) {
      if (k.compare("Content-Length", Qt::CaseInsensitive) == 0) tamanhos << v.split(',');
      if (k.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 && v.toLower().contains("chunked")) blocos = true;
    }
    for (const QByteArray& t : tamanhos)
      if (t.trimmed() != tamanhos.first().trimmed())
        return falhar("Resposta recusada: Content-Length conflitantes (" + QString::fromLatin1(tamanhos.join(',')) + ")");
    if (!blocos && !tamanhos.isEmpty()) {
      bool ok = false;
      total = tamanhos.first().trimmed().toLongLong(&ok);
      if (!ok || total < 0) return falhar("Resposta com Content-Length inválido");
      if (total > request.LimiteBytes) return parar(TFim::Limite);
    }
    if (metodo == "HEAD" || resp.StatusCode == 204 || resp.StatusCode == 304) return concluir();
    if (blocos) {
      fase = TFase::TamanhoBloco;
    } else {
      restante = total;
      fase = TFase::Corpo;
      if (restante == 0) concluir();
    }
  };
  // Takes what the socket holds, as far as the reply's framing goes; the
  // socket reads more from the network only as room is made here.
  auto ler = [&] {
    while (fase != TFase::Fim && r.Fim == TFim::Normal && erro.isEmpty()) {
      if (fase == TFase::Corpo || fase == TFase::Bloco) {
        const qint64 disponivel = socket->bytesAvailable();
        if (disponivel <= 0) return;
        const qint64 n = restante >= 0 ? std::min(disponivel, restante) : disponivel;
        const QByteArray pedaco = socket->read(n);
        if (restante >= 0) restante -= pedaco.size();
        entregar(pedaco);
        if (restante == 0) {
          if (fase == TFase::Corpo) concluir();
          else fase = TFase::FimBloco;
        }
        continue;
      }
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= kLinhaMaxima || socket->bytesAvailable() >= kBufferSocket)
          falhar("Resposta recusada: linha de cabeçalho longa demais");
        return;
      }
      const QByteArray linha = socket->readLine(kLinhaMaxima).trimmed();
      switch (fase) {
        case TFase::Status: {
          const QList<QByteArray> partes = linha.split(' ');
          bool ok = false;
          const int codigo = partes.size() >= 2 ? partes[1].toInt(&ok) : 0;
          if (!linha.startsWith("HTTP/1.") || !ok || codigo < 100 || codigo > 999)
            return falhar("Resposta HTTP inválida");
          resp.StatusCode = codigo;
          resp.ReasonPhrase = QString::fromLatin1(linha.mid(partes[0].size() + partes[1].size() + 2).trimmed());
          fase = TFase::Cabecalhos;
          break;
        }
        case TFase::Cabecalhos: {
          if (linha.isEmpty()) {
            inicioCorpo();
            break;
          }
          const qsizetype doisPontos = linha.indexOf(':');
          if (doisPontos <= 0) return falhar("Resposta HTTP inválida: cabeçalho sem nome");
          resp.Headers.append({linha.left(doisPontos).trimmed(), linha.mid(doisPontos + 1).trimmed()});
          if (resp.Headers.size() > 1000) return falhar("Resposta recusada: cabeçalhos demais");
          break;
        }
        case TFase::TamanhoBloco: {
          bool ok = false;
          restante = linha.split(';').first().trimmed().toLongLong(&ok, 16);
          if (!ok || restante < 0) return falhar("Resposta HTTP inválida: bloco sem tamanho");
          fase = restante == 0 ? TFase::Trailer : TFase::Bloco;
          break;
        }
        case TFase::FimBloco:
          if (!linha.isEmpty()) return falhar("Resposta HTTP inválida: bloco mal terminado");
          fase = TFase::TamanhoBloco;
          break;
        case TFase::Trailer:
          if (linha.isEmpty()) concluir();
          break;
        default:
          break;
      }
    }
  };

  QTimer ocioso;  // no data for TimeoutMs
  ocioso.setSingleShot(true);
  QObject::connect(&ocioso, &QTimer::timeout, &loop, [&] { falhar(TextoCancelado()); });
  QTimer guarda;  // the whole transfer
  guarda.setSingleShot(true);
  QObject::connect(&guarda, &QTimer::timeout, &loop, [&] { parar(TFim::Prazo); });
  QObject::connect(socket.get(), &QTcpSocket::connected, &loop, [&] {
    if (!tls) socket->write(pedido);
  });
  if (tls)
    QObject::connect(static_cast<QSslSocket*>(socket.get()), &QSslSocket::encrypted, &loop,
                     [&] { socket->write(pedido); });
  QObject::connect(socket.get(), &QIODevice::bytesWritten, &loop, [&] { ocioso.start(request.TimeoutMs); });
  QObject::connect(socket.get(), &QIODevice::readyRead, &loop, [&] {
    ocioso.start(request.TimeoutMs);
    ler();
  });
  // Closed by the server, refused, aborted: once the socket's own error (if
  // any) has been told, what was read decides.
  auto fechada = [&] {
    ler();
    if (fase == TFase::Corpo && restante < 0 && erro.isEmpty()) return concluir();  // the body ends with the connection
    falhar(gInterrompido ? TextoInterrompido : QStringLiteral("Conexão encerrada antes do fim da resposta"));
  };
  QObject::connect(socket.get(), &QAbstractSocket::stateChanged, &loop, [&](QAbstractSocket::SocketState estado) {
    if (estado == QAbstractSocket::UnconnectedState) QMetaObject::invokeMethod(&loop, fechada, Qt::QueuedConnection);
  });
  QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
    if (e == QAbstractSocket::RemoteHostClosedError) return;  // disconnected() decides
    falhar(gInterrompido ? TextoInterrompido : socket->errorString());
  });
  ocioso.start(request.TimeoutMs);
  guarda.start(static_cast<int>(std::max<qint64>(0, prazo.remainingTime())));
  Registrar<QAbstractSocket>(gSocketsEmCurso, socket.get());
  if (tls)
    static_cast<QSslSocket*>(socket.get())->connectToHostEncrypted(url.host(), static_cast<quint16>(porta));
  else
    socket->connectToHost(url.host(), static_cast<quint16>(porta));
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  Retirar<QAbstractSocket>(gSocketsEmCurso, socket.get());
  socket->abort();

  switch (r.Fim) {
    case TFim::Limite:
      resp.Body.clear();
      resp.Error = QString("Resposta recusada: maior que o limite de %1 bytes").arg(request.LimiteBytes);
      break;
    case TFim::Prazo:
      resp.Error = gInterrompido ? TextoInterrompido : textoPrazo;
      break;
    case TFim::Recusado:
      resp.Error = QStringLiteral("Transferência interrompida");
      break;
    case TFim::Cabeca:
      break;
    case TFim::Normal:
      if (fase == TFase::Fim) break;
      if (total >= 0 && fase == TFase::Corpo)
        resp.Error = QString("Transferência incompleta: %1 de %2 bytes (%3)").arg(r.Bytes).arg(total).arg(erro);
      else
        resp.Error = erro.isEmpty() ? QStringLiteral("Transferência incompleta") : erro;
      if (resp.StatusCode < 100 || fase == TFase::Status || fase == TFase::Cabecalhos) resp.StatusCode = 0;
      break;
  }
  return resp;
}

// The request and the same-origin redirects it leads to.
THttpResponse Executar(const THttpRequest& request, const TReceber* receive, const TProgresso* progress) {
  QNetworkRequest req = MontarRequisicao(request);
  const QDeadlineTimer prazo(PrazoDe(request));
  QByteArray metodo = request.Method.toUpper().toLatin1();
  QByteArray corpo = request.Body;
  for (int saltos = 0;; ++saltos) {
    THttpResponse resp = receive ? TransferirPorSocket(req, metodo, corpo, request, prazo, *receive, progress)
                                 : Transferir(req, metodo, corpo, request, prazo);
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
