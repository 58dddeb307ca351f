#pragma once
// In-process fakes for the program's seams (TAppContext::Http and ::Banco),
// for tests of what a marketplace or a core service asks and does with the
// answer, where the wire itself is not what is tested.
#include "core/infra/Connection.h"
#include "core/infra/HttpClient.h"
#include "support/FakeHttpServer.h"

#include <QString>
#include <atomic>
#include <vector>

// A fake marketplace with no socket: the HTTP client the program is handed.
// It refuses what THttpClient refuses (THttpError), records each request as
// it goes out (method, decoded path, target, query and form fields, the
// headers the client sends, body) in the TRecordedRequest a loopback server
// records, and answers from the replies by route: status, body and
// Content-Type; DelayMs holds the reply back. A request to another origin
// gets no reply ("Connection refused"), as from an address where nothing
// listens. The shapes of the wire itself (redirects, drips, cut or dropped
// transfers, chunked replies, a delay past the time-out) are for
// TFakeHttpServer: a reply asking for one fails the test.
class TFakeHttp : public TFakeMarketplace, public IHttpClient {
public:
  explicit TFakeHttp(QString origem = QStringLiteral("http://marketplace.teste"));

  QString Url() const override { return FOrigem; }
  // From now on nothing listens: every request gets no reply.
  void Desligar() { FDesligado = true; }

  THttpResponse Send(const THttpRequest& request) override;
  THttpResponse Baixar(const THttpRequest& request, const std::function<bool(const QByteArray&)>& receive,
                       const std::function<void(qint64, qint64)>& progress = {}) override;

private:
  THttpResponse Atender(const THttpRequest& request, const std::function<bool(const QByteArray&)>* receive,
                        const std::function<void(qint64, qint64)>* progress);
  QString FOrigem;
  std::atomic_bool FDesligado{false};
};

// The connection factory a test hands in: connections to the test database,
// counted; with Recusar(true) every request for one fails as from a server
// that refuses (TDatabaseError, the client's "Can't connect" 2003 unless
// another code is given, such as the server's "Too many connections" 1040),
// without stopping the server.
class TFakeConexoes : public IConnectionFactory {
public:
  TDbConnectionPtr Conexao() override;
  void Recusar(bool recusar, const char* codigo = "2003") {
    FCodigo = codigo;
    FRecusar = recusar;
  }
  int Entregues() const { return FEntregues; }
  int Recusadas() const { return FRecusadas; }

private:
  std::atomic_bool FRecusar{false};
  std::atomic<const char*> FCodigo{"2003"};
  std::atomic_int FEntregues{0};
  std::atomic_int FRecusadas{0};
};
