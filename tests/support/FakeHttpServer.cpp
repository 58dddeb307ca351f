/*
 * Runs a real HTTP server on a loopback port for the object's life. It also holds
 * TFakeMarketplace, the route table that this server and the in-process fake both consult.
 * Requests go to one handler, which records them as TRecordedRequest, asks Answer for a reply and
 * writes it plainly or in a wire shape: drip, chunked, dropped or cut. Answer records each request
 * under the lock and prefers a handler for "METHOD path". Otherwise it takes queued replies,
 * repeating the last, or returns 404. The constructor returns once the listening thread runs; the
 * destructor raises the shared stop flag before stopping and joining.
 */
#include "support/FakeHttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>

// The first name matching case-insensitively wins; a missing header gives an empty string, the
// same as an empty one.
std::string TRecordedRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : Headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

// A missing field gives an empty string.
std::string TRecordedRequest::Param(const std::string& name) const {
  auto it = Params.find(name);
  return it == Params.end() ? std::string() : it->second;
}

TFakeHttpServer::TFakeHttpServer() : FServer(std::make_unique<httplib::Server>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    TRecordedRequest r;
    r.Method = req.method;
    r.Path = req.path;
    r.Target = req.target;
    r.Body = req.body;
    for (const auto& [k, v] : req.headers) r.Headers.emplace(k, v);
    // Query is the raw text after the first "?" of the target, still encoded.
    const auto q = req.target.find('?');
    if (q != std::string::npos) r.Query = req.target.substr(q + 1);
    // The query's fields, then a form body's (each once: the server's own
    // params hold the form fields too).
    httplib::Params query;
    if (!r.Query.empty()) httplib::detail::parse_query_text(r.Query, query);
    for (const auto& [k, v] : query) r.Params.emplace(k, v);
    if (req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") != std::string::npos) {
      httplib::Params form;
      httplib::detail::parse_query_text(req.body, form);
      for (const auto& [k, v] : form) r.Params.emplace(k, v);
    }
    TCannedReply reply = Answer(r);
    // The delay holds the server's worker thread before any byte is sent.
    if (reply.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
    res.status = reply.Status;
    if (!reply.Location.empty()) res.set_header("Location", reply.Location);
    for (const auto& [nome, valor] : reply.Cabecalhos) res.headers.emplace(nome, valor);
    if (reply.GotejarMs > 0) {
      auto body = std::make_shared<std::string>(reply.Body);
      // The declared length is the larger of the body size and Anunciar, and the part past the
      // body is sent as spaces. Body "abc" with Anunciar 5 gives Content-Length 5 and "abc  ". A
      // negative Anunciar counts as 0.
      const size_t total = std::max(body->size(), static_cast<size_t>(std::max(0L, reply.Anunciar)));
      // The provider keeps its own copy of the stop-flag pointer, so it can still check the flag
      // while the destructor runs.
      const auto parando = FParando;
      const int passo = reply.GotejarMs;
      res.set_content_provider(total, reply.ContentType,
                               [body, parando, passo](size_t offset, size_t, httplib::DataSink& sink) {
                                 // Short sleeps: stopping the server does not wait for a slow drip.
                                 for (int t = 0; t < passo && !*parando; t += 10)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, passo - t)));
                                 if (*parando) return false;
                                 // One byte per call, every GotejarMs milliseconds.
                                 const char c = offset < body->size() ? (*body)[offset] : ' ';
                                 return sink.write(&c, 1);
                               });
      return;
    }
    if (reply.SemTamanho) {
      auto body = std::make_shared<std::string>(reply.Body);
      // No Content-Length; the body goes out in chunks of up to 64 KiB, and done() ends the reply.
      res.set_chunked_content_provider(reply.ContentType, [body](size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        return sink.write(body->data() + offset, std::min<size_t>(64 * 1024, body->size() - offset));
      });
      return;
    }
    if (reply.Derrubar) {
      // 4096 bytes are announced but the provider fails at once, so the headers go out and the
      // connection closes with no body.
      res.set_content_provider(4096, reply.ContentType.c_str(),
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (reply.CortarApos >= 0) {
      auto body = std::make_shared<std::string>(reply.Body);
      // The full length is announced but only the first CortarApos bytes are sent; a 100-byte body
      // with CortarApos 40 sends 40 bytes, then closes.
      const size_t cut = std::min(body->size(), static_cast<size_t>(reply.CortarApos));
      res.set_content_provider(body->size(), reply.ContentType,
                               [body, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (offset >= cut) return false;  // closes the connection
                                 sink.write(body->data() + offset, std::min(length, cut - offset));
                                 return true;
                               });
      return;
    }
    res.set_content(reply.Body, reply.ContentType.c_str());
  };
  // The same handler serves every path through the catch-all pattern for each of these methods.
  for (auto* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    const std::string m = method;
    if (m == "GET") FServer->Get(".*", handle);
    if (m == "POST") FServer->Post(".*", handle);
    if (m == "PUT") FServer->Put(".*", handle);
    if (m == "PATCH") FServer->Patch(".*", handle);
    if (m == "DELETE") FServer->Delete(".*", handle);
  }
  // The system picks a free port on loopback; Url is built from it.
  FPort = FServer->bind_to_any_port("127.0.0.1");
  // The wait means a request sent right after construction finds the server listening.
  FThread = std::thread([this] { FServer->listen_after_bind(); });
  while (!FServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TFakeHttpServer::~TFakeHttpServer() {
  *FParando = true;
  FServer->stop();
  if (FThread.joinable()) FThread.join();
}

QString TFakeHttpServer::Url() const { return QString("http://127.0.0.1:%1").arg(FPort); }

// Replies queue per "METHOD path", where path is the decoded path without the query.
void TFakeMarketplace::Responder(const std::string& method, const std::string& path, TCannedReply reply) {
  std::lock_guard l(FLock);
  FReplies[method + " " + path].push_back(std::move(reply));
}

void TFakeMarketplace::Handler(const std::string& method, const std::string& path,
                               std::function<TCannedReply(const TRecordedRequest&)> handler) {
  std::lock_guard l(FLock);
  // A handler replaces any earlier one for the same key and wins over queued replies.
  FHandlers[method + " " + path] = std::move(handler);
}

void TFakeMarketplace::Limpar() {
  std::lock_guard l(FLock);
  FReplies.clear();
  FHandlers.clear();
  // Recorded requests are forgotten too.
  FRequests.clear();
}

TCannedReply TFakeMarketplace::Answer(const TRecordedRequest& r) {
  std::function<TCannedReply(const TRecordedRequest&)> handler;
  {
    std::lock_guard l(FLock);
    FRequests.push_back(r);
    // Recebido is the arrival time, taken under the lock.
    FRequests.back().Recebido = std::chrono::steady_clock::now();
    const std::string key = r.Method + " " + r.Path;
    auto h = FHandlers.find(key);
    if (h != FHandlers.end()) {
      handler = h->second;
    } else {
      auto it = FReplies.find(key);
      // With no route, the reply is 404 with a JSON error body.
      if (it == FReplies.end() || it->second.empty()) return {404, R"({"error":"not found"})"};
      TCannedReply reply = it->second.front();
      // The last reply stays: with a queue [A, B], the first call gets A and every later call gets
      // B.
      if (it->second.size() > 1) it->second.erase(it->second.begin());
      return reply;
    }
  }
  // The handler runs outside the lock, so a slow one does not hold up other requests and it may
  // call this object's methods.
  return handler(r);
}

std::vector<TRecordedRequest> TFakeMarketplace::Requests() const {
  std::lock_guard l(FLock);
  return FRequests;
}

// Filters by exact method and decoded path, keeping arrival order.
std::vector<TRecordedRequest> TFakeMarketplace::Requests(const std::string& method, const std::string& path) const {
  std::lock_guard l(FLock);
  std::vector<TRecordedRequest> out;
  for (const auto& r : FRequests)
    if (r.Method == method && r.Path == path) out.push_back(r);
  return out;
}
