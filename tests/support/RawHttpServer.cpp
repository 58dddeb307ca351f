/*
 * Runs a loopback TCP server on one background thread. Servir accepts one connection at a time,
 * reads a single whole request with LerRequisicao, records it under FLock, passes the socket to
 * FAtender as a TConexao and then closes it. Each wait goes through Aguardar in slices of at most
 * 20 ms that check FParando, so the destructor, which sets the flag and joins, is not held up by a
 * silent or stuck client. Sends are non-blocking and wait for POLLOUT when the client's buffers
 * are full.
 */
#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits for fd to be ready for events, in short steps so that a stopping
// server is never held; false when the server stops first.
bool Aguardar(int fd, short eventos, int ms, const std::atomic_bool& parando) {
  // A negative ms waits until the socket is ready or the server stops; ms=50 polls for 20, 20 and
  // then 10 ms.
  for (int t = 0; ms < 0 || t < ms; t += 20) {
    if (parando) return false;
    pollfd p{fd, eventos, 0};
    const int n = ::poll(&p, 1, ms < 0 ? 20 : std::min(20, ms - t));
    if (n > 0) return true;
    // EINTR only retries the slice; other poll errors, like a timeout (313), give false, as
    // stopping does.
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

// Reads one request: the head up to the blank line, then the body its
// Content-Length announces. Empty when the client went away first.
std::string LerRequisicao(int fd, const std::atomic_bool& parando) {
  std::string dados;
  size_t fimCabeca = std::string::npos;
  size_t tamanho = 0;
  char buf[16384];
  for (;;) {
    if (fimCabeca == std::string::npos) {
      fimCabeca = dados.find("\r\n\r\n");
      if (fimCabeca != std::string::npos) {
        const std::string cabeca = dados.substr(0, fimCabeca);
        for (size_t p = 0; p < cabeca.size();) {
          const size_t fim = std::min(cabeca.find("\r\n", p), cabeca.size());
          const std::string linha = cabeca.substr(p, fim - p);
          // The header name is matched without regard to case. With no Content-Length, tamanho
          // stays 0 and the request ends at the blank line.
          if (strncasecmp(linha.c_str(), "Content-Length:", 15) == 0) tamanho = std::stoul(linha.substr(15));
          p = fim + 2;
        }
      }
    }
    // Complete once the head, the 4 bytes of CRLFCRLF and the body are in: a 100-byte head with
    // Content-Length 5 needs 109 bytes.
    if (fimCabeca != std::string::npos && dados.size() >= fimCabeca + 4 + tamanho) return dados;
    // A client silent for 10 s, or a stopping server, gives an empty result, so Servir records
    // nothing and closes the connection.
    if (!Aguardar(fd, POLLIN, 10000, parando)) return {};
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return {};
    dados.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

bool TRawHttpServer::TConexao::Enviar(const std::string& dados) {
  for (size_t feito = 0; feito < dados.size();) {
    // MSG_NOSIGNAL turns a closed peer into an error here rather than SIGPIPE; MSG_DONTWAIT makes
    // a full buffer return EAGAIN so the wait can still see FParando.
    const ssize_t n = ::send(FFd, dados.data() + feito, dados.size() - feito, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      feito += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!Aguardar(FFd, POLLOUT, -1, FParando)) return false;
    } else {
      return false;
    }
  }
  return true;
}

void TRawHttpServer::TConexao::EnviarSemFim(std::atomic<long long>& enviados, std::atomic_bool* travado) {
  const std::string bloco(64 * 1024, 'z');
  for (;;) {
    const ssize_t n = ::send(FFd, bloco.data(), bloco.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      enviados += n;
      if (travado) *travado = false;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // The client's buffers are full: it takes no more for now.
      if (travado && !Aguardar(FFd, POLLOUT, kQuietoMs, FParando)) {
        if (FParando) return;
        *travado = true;
      }
      if (!Aguardar(FFd, POLLOUT, -1, FParando)) return;
      continue;
    }
    return;  // the client went away
  }
}

bool TRawHttpServer::TConexao::Pausar(int ms) {
  for (int t = 0; t < ms; t += 20) {
    if (FParando) return false;
    // Readable after the request only when the client has closed (or reset).
    pollfd p{FFd, POLLIN, 0};
    // Readable with a 0 or failing peek means the client closed; actual bytes from the client
    // leave the pause running.
    if (::poll(&p, 1, std::min(20, ms - t)) > 0) {
      char c;
      if (::recv(FFd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return false;
    }
  }
  return !FParando;
}

TRawHttpServer::TRawHttpServer(std::function<void(TConexao&, const std::string&)> atender)
    : FAtender(std::move(atender)) {
  FEscuta = ::socket(AF_INET, SOCK_STREAM, 0);
  if (FEscuta < 0) throw std::runtime_error("socket");
  const int sim = 1;
  ::setsockopt(FEscuta, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back into FPorta.
  a.sin_port = 0;
  if (::bind(FEscuta, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FEscuta, 16) != 0)
    throw std::runtime_error("bind/listen");
  socklen_t len = sizeof a;
  ::getsockname(FEscuta, reinterpret_cast<sockaddr*>(&a), &len);
  FPorta = ntohs(a.sin_port);
  // The thread starts last, once the listening socket and FPorta are ready.
  FThread = std::thread([this] { Servir(); });
}

TRawHttpServer::~TRawHttpServer() {
  // Stop and join before closing FEscuta, so Servir never polls a closed descriptor.
  FParando = true;
  FThread.join();
  ::close(FEscuta);
}

void TRawHttpServer::Servir() {
  while (!FParando) {
    if (!Aguardar(FEscuta, POLLIN, 100, FParando)) continue;
    const int fd = ::accept(FEscuta, nullptr, nullptr);
    if (fd < 0) continue;
    // One request per connection: the answer (or the silence) ends it.
    const std::string req = LerRequisicao(fd, FParando);
    if (!req.empty()) {
      {
        std::lock_guard l(FLock);
        FRequisicoes.push_back(req);
      }
      // The connection holds a reference to FParando, so its sends and pauses end too when the
      // server stops.
      TConexao c(fd, FParando);
      FAtender(c, req);
    }
    ::close(fd);
  }
}

QString TRawHttpServer::Url() const { return QString("http://127.0.0.1:%1").arg(FPorta); }

std::vector<std::string> TRawHttpServer::Requisicoes() const {
  std::lock_guard l(FLock);
  return FRequisicoes;
}

std::string CabecaHttp(int status, long long tamanho, const std::string& tipo) {
  // The reason phrase depends only on status: below 300 gives "OK", anything else (302 included)
  // gives "Error".
  std::string s = "HTTP/1.1 " + std::to_string(status) + (status < 300 ? " OK" : " Error") + "\r\n";
  s += "Content-Type: " + tipo + "\r\n";
  // With tamanho -1 there is no Content-Length, and Connection: close leaves the client to read
  // until the socket closes.
  if (tamanho >= 0) s += "Content-Length: " + std::to_string(tamanho) + "\r\n";
  s += "Connection: close\r\n\r\n";
  return s;
}
