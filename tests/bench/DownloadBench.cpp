// Benchmark: the memory a download holds against a server that sends without
// end, as fast as loopback carries it, while the caller takes each piece
// slowly (a disk slower than the wire). Reports the process's peak resident
// memory (VmHWM) for an endless 200 body taken up to its size cap and for an
// endless error body, with what the server got to send. Run by hand:
//   bench_download [cap in MB, default 256] [ms per piece, default 1]
// Needs no database; not part of CTest.
#include "core/infra/HttpClient.h"
#include "support/RawHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// A field of /proc/self/status in MB ("VmHWM", "VmRSS"); -1 when unknown.
double MemoriaMb(const char* campo) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& linha : f.readAll().split('\n'))
    if (linha.startsWith(QByteArray(campo) + ':')) return linha.mid(qstrlen(campo) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

// Starts the peak over again from the current figure (Linux 4.0 and later).
bool ZerarPico() {
  QFile f("/proc/self/clear_refs");
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

void Caso(const char* nome, int status, qint64 limite, int msPorPedaco) {
  std::atomic<long long> enviados{0};
  TRawHttpServer s([&](TRawHttpServer::TConexao& c, const std::string&) {
    if (c.Enviar(CabecaHttp(status, -1))) c.EnviarSemFim(enviados);
  });
  THttpRequest req;
  req.Url = s.Url() + "/pacote.zip";
  req.LimiteBytes = limite;
  req.PrazoMs = 10 * 60 * 1000;
  const bool zerado = ZerarPico();
  const double antes = MemoriaMb("VmRSS");
  qint64 entregues = 0;
  QElapsedTimer relogio;
  relogio.start();
  const THttpResponse resp = THttpClient::Baixar(req, [&](const QByteArray& p) {
    entregues += p.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(msPorPedaco));
    return true;
  });
  std::printf("%-32s %6.1f s  handed on %7.1f MB  server sent %7.1f MB  RSS before %6.1f MB  peak %6.1f MB%s  "
              "kept %lld B  (%s)\n",
              nome, relogio.elapsed() / 1000.0, entregues / 1048576.0, enviados / 1048576.0, antes,
              MemoriaMb("VmHWM"), zerado ? "" : " (process peak)", static_cast<long long>(resp.Body.size()),
              qPrintable(resp.Error.isEmpty() ? QString("HTTP %1").arg(resp.StatusCode) : resp.Error));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 limiteMb = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
  const int msPorPedaco = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1;
  std::printf("Download against an endless server, %d ms per piece taken, cap %lld MB\n", msPorPedaco,
              static_cast<long long>(limiteMb));
  Caso("endless 200, up to the cap", 200, limiteMb << 20, msPorPedaco);
  Caso("endless 500, head kept", 500, limiteMb << 20, msPorPedaco);
  return 0;
}
