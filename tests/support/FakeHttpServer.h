#pragma once
// A fake marketplace: an HTTP server on a loopback port in its own thread that
// answers from a table of canned replies and records every request it got.
#include <QByteArray>
#include <QString>
#include <atomic>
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
};

class TFakeHttpServer {
public:
  TFakeHttpServer();
  ~TFakeHttpServer();

  // "http://127.0.0.1:<port>"
  QString Url() const;
  int Port() const { return FPort; }

  // Reply for METHOD and path ("GET", "/order/v1.0/events:polling"). Replies
  // queued for the same route are used in order; the last one repeats.
  void Responder(const std::string& method, const std::string& path, TCannedReply reply);
  // A handler decides the reply from the request (takes precedence).
  void Handler(const std::string& method, const std::string& path,
               std::function<TCannedReply(const TRecordedRequest&)> handler);
  void Limpar();

  std::vector<TRecordedRequest> Requests() const;
  std::vector<TRecordedRequest> Requests(const std::string& method, const std::string& path) const;

private:
  TCannedReply Answer(const TRecordedRequest& r);
  std::unique_ptr<httplib::Server> FServer;
  std::thread FThread;
  int FPort = 0;
  mutable std::mutex FLock;
  std::vector<TRecordedRequest> FRequests;
  std::map<std::string, std::vector<TCannedReply>> FReplies;
  std::map<std::string, std::function<TCannedReply(const TRecordedRequest&)>> FHandlers;
  std::shared_ptr<std::atomic_bool> FParando = std::make_shared<std::atomic_bool>(false);
};
