/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Recebido signal through a process-wide socket pair.
 * The handler writes one byte per signal, and Ler, woken on the loop's thread by the notifier,
 * emits each byte. Destruction restores the default handlers and closes the pair, setting gPar
 * back to -1 to mark it free.
 */
#include "platform/SinaisEncerramento.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSinais[] = {SIGTERM, SIGINT, SIGHUP};
// [0] written by the handler, [1] read by the loop.
int gPar[2] = {-1, -1};

void AoSinal(int sinal) {
  // The write may change errno, so the interrupted code gets its own value back.
  const int salvo = errno;
  const unsigned char byte = static_cast<unsigned char>(sinal);
  // A full socket (signals far faster than the loop) loses only repeats.
  [[maybe_unused]] const ssize_t n = ::write(gPar[0], &byte, 1);
  errno = salvo;
}

}  // namespace

TSinaisEncerramento::TSinaisEncerramento(QObject* parent) : QObject(parent) {}

TSinaisEncerramento::~TSinaisEncerramento() {
  if (!FInstalado) return;
  for (const int sinal : kSinais) ::signal(sinal, SIG_DFL);
  delete FNotificador;
  ::close(gPar[0]);
  ::close(gPar[1]);
  gPar[0] = gPar[1] = -1;
}

bool TSinaisEncerramento::Instalar() {
  if (FInstalado) return true;
  // A socket pair still open means another object already holds the handlers.
  if (gPar[0] >= 0) {
    FErro = "os sinais de encerramento já são tratados";
    return false;
  }
  // Non-blocking keeps the handler from stalling and lets Ler stop once the socket is drained.
  // Close-on-exec keeps the pair out of programs started from this one.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPar) != 0) {
    FErro = QString::fromLocal8Bit(std::strerror(errno));
    gPar[0] = gPar[1] = -1;
    return false;
  }
  FNotificador = new QSocketNotifier(gPar[1], QSocketNotifier::Read, this);
  connect(FNotificador, &QSocketNotifier::activated, this, &TSinaisEncerramento::Ler);
  struct sigaction acao = {};
  acao.sa_handler = AoSinal;
  sigemptyset(&acao.sa_mask);
  acao.sa_flags = SA_RESTART;
  for (const int sinal : kSinais) {
    if (::sigaction(sinal, &acao, nullptr) != 0) {
      FErro = QString::fromLocal8Bit(std::strerror(errno));
      for (const int s : kSinais) ::signal(s, SIG_DFL);
      delete FNotificador;
      FNotificador = nullptr;
      ::close(gPar[0]);
      ::close(gPar[1]);
      gPar[0] = gPar[1] = -1;
      return false;
    }
  }
  FInstalado = true;
  return true;
}

void TSinaisEncerramento::Ler() {
  unsigned char bytes[64];
  for (;;) {
    const ssize_t n = ::read(gPar[1], bytes, sizeof bytes);
    // With the read side non-blocking, an empty socket returns -1 and ends the drain.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) emit Recebido(bytes[i]);
  }
}

QString TSinaisEncerramento::Nome(int sinal) {
  switch (sinal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "sinal " + QString::number(sinal);
  }
}
