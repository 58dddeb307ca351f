#pragma once
// A loopback server that speaks bare sockets, for what an HTTP library will
// not do on purpose: close a connection after reading a request without a
// word, or send a body without end and count what the client took of it
// (and whether it has stopped taking).
// Connections are served one at a time in the server's thread.
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TRawHttpServer {
public:
  // The connection's socket and what the server can tell of it.
  class TConexao {
  public:
    TConexao(int fd, const std::atomic_bool& parando) : FFd(fd), FParando(parando) {}
    // Sends all of dados; false once the client has gone (or the server stops).
    bool Enviar(const std::string& dados);
    // Sends blocks for ever (until the client goes or the server stops),
    // counting in enviados the bytes the client's side took. With travado:
    // set while the client has taken nothing for kQuietoMs after its
    // buffers filled (it does not read), cleared when it reads again.
    void EnviarSemFim(std::atomic<long long>& enviados, std::atomic_bool* travado = nullptr);
    static constexpr int kQuietoMs = 300;
    // Waits ms before the next send; false once the client has gone (or the
    // server stops), so a server that drips ends with its client.
    bool Pausar(int ms);

  private:
    int FFd;
    const std::atomic_bool& FParando;
  };

  // atender gets each request (head and the body its Content-Length
  // announces) and answers it, or not, through the connection; the
  // connection is closed when it returns.
  explicit TRawHttpServer(std::function<void(TConexao&, const std::string& requisicao)> atender);
  ~TRawHttpServer();
  TRawHttpServer(const TRawHttpServer&) = delete;
  TRawHttpServer& operator=(const TRawHttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  QString Url() const;
  // Every request received whole, in order.
  std::vector<std::string> Requisicoes() const;

private:
  void Servir();
  std::function<void(TConexao&, const std::string&)> FAtender;
  int FEscuta = -1;
  int FPorta = 0;
  std::atomic_bool FParando{false};
  mutable std::mutex FLock;
  std::vector<std::string> FRequisicoes;
  std::thread FThread;
};

// The status line and headers of a reply; Content-Length only when tamanho >= 0.
std::string CabecaHttp(int status, long long tamanho, const std::string& tipo = "application/octet-stream");
