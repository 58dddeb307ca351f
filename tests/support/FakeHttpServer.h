#pragma once
// A fake marketplace: an HTTP server on a loopback port in its own thread that
// answers from a table of canned replies and records every request it got.
// For tests of the wire itself (redirects, drips, cut transfers, the running
// program); a test of a marketplace's requests and replies can use the
// in-process TFakeHttp instead.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

struct TRecordedRequest {
  std::string Method, Path, Query, Body;
  std::string Target;  // the request target as sent (path still percent-encoded)
  std::multimap<std::string, std::string> Headers;
  std::string Header(const std::string& name) const;
  std::string Param(const std::string& name) const;  // query or form field
  std::multimap<std::string, std::string> Params;
  std::chrono::steady_clock::time_point Recebido{};  // when it was answered
};

struct TCannedReply {
  int Status = 200;
  std::string Body;
  std::string ContentType = "application/json";
  int DelayMs = 0;
  // When >= 0: the reply announces the whole body but the connection closes
  // after this many bytes (a cut download).
  long CortarApos = -1;
  bool Derrubar = false;  // sends the status line and headers, then drops the connection
  // A redirect: the Location header (with a 3xx Status).
  std::string Location;
  // When > 0: the body goes out one byte every GotejarMs ms (a dripping
  // reply); with Anunciar above the body's size the reply announces that many
  // bytes and drips blanks after the body, in effect for ever.
  int GotejarMs = 0;
  long Anunciar = -1;
  bool SemTamanho = false;  // chunked, without Content-Length
  // Headers sent as they are, besides the server's own (a second
  // Content-Length, a Content-Encoding).
  std::vector<std::pair<std::string, std::string>> Cabecalhos;
};

// What both fake marketplaces share: replies by route (METHOD and decoded
// path), handlers, and every request as it arrived. TFakeHttpServer answers
// on a loopback port (for tests of the wire); TFakeHttp (FakeHttp.h) answers
// in process through the program's HTTP seam.
class TFakeMarketplace {
public:
  virtual ~TFakeMarketplace() = default;
  // The origin the program is pointed at, e.g. "http://127.0.0.1:<port>".
  virtual QString Url() const = 0;

  // Reply for METHOD and path ("GET", "/order/v1.0/events:polling"). Replies
  // queued for the same route are used in order; the last one repeats. A
  // route without a reply answers 404.
  void Responder(const std::string& method, const std::string& path, TCannedReply reply);
  // A handler decides the reply from the request (takes precedence).
  void Handler(const std::string& method, const std::string& path,
               std::function<TCannedReply(const TRecordedRequest&)> handler);
  void Limpar();

  std::vector<TRecordedRequest> Requests() const;
  std::vector<TRecordedRequest> Requests(const std::string& method, const std::string& path) const;

protected:
  // Records r and gives its reply.
  TCannedReply Answer(const TRecordedRequest& r);

private:
  mutable std::mutex FLock;
  std::vector<TRecordedRequest> FRequests;
  std::map<std::string, std::vector<TCannedReply>> FReplies;
  std::map<std::string, std::function<TCannedReply(const TRecordedRequest&)>> FHandlers;
};

class TFakeHttpServer : public TFakeMarketplace {
public:
  TFakeHttpServer();
  ~TFakeHttpServer() override;

  // "http://127.0.0.1:<port>"
  QString Url() const override;
  int Port() const { return FPort; }

private:
  std::unique_ptr<httplib::Server> FServer;
  std::thread FThread;
  int FPort = 0;
  std::shared_ptr<std::atomic_bool> FParando = std::make_shared<std::atomic_bool>(false);
};
