#pragma once
// A time server on a loopback UDP port for tests: it answers SNTP requests
// with the program clock moved by a given offset, answers with an unusable
// time, or stays silent.
#include "core/infra/Clock.h"

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <atomic>
#include <future>
#include <thread>

class TFakeSntpServer {
public:
  enum TModo {
    Responder,    // a good answer: TClock::Now() + offset
    Rejeitar,     // stratum 0 ("kiss of death"): no usable time
    OutroPedido,  // an answer that does not echo the request's timestamp
    Calar         // no answer at all
  };

  explicit TFakeSntpServer(qint64 deslocamentoMs, TModo modo = Responder) : FDeslocamento(deslocamentoMs), FModo(modo) {
    std::promise<quint16> porta;
    auto pronta = porta.get_future();
    FThread = std::thread([this, p = std::move(porta)]() mutable { Rodar(p); });
    FPorta = pronta.get();
  }
  ~TFakeSntpServer() {
    FParar = true;
    FThread.join();
  }
  quint16 Porta() const { return FPorta; }
  int Pedidos() const { return FPedidos; }

private:
  static void Escrever(QByteArray& pacote, int pos, qint64 msUnix) {
    const qint64 segundos = msUnix / 1000 + 2208988800LL;
    const quint64 fracao = (static_cast<quint64>(msUnix % 1000) << 32) / 1000;
    qToBigEndian<quint32>(static_cast<quint32>(segundos), pacote.data() + pos);
    qToBigEndian<quint32>(static_cast<quint32>(fracao), pacote.data() + pos + 4);
  }

  void Rodar(std::promise<quint16>& porta) {
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    porta.set_value(socket.localPort());
    while (!FParar) {
      if (!socket.waitForReadyRead(20)) continue;
      while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram pedido = socket.receiveDatagram();
        ++FPedidos;
        if (FModo == Calar || pedido.data().size() < 48) continue;
        QByteArray resposta(48, '\0');
        resposta[0] = static_cast<char>(0x24);  // version 4, server mode
        resposta[1] = static_cast<char>(FModo == Rejeitar ? 0 : 2);
        if (FModo == OutroPedido)
          Escrever(resposta, 24, 1000);
        else
          resposta.replace(24, 8, pedido.data().mid(40, 8));
        const qint64 agora = TClock::Now().toMSecsSinceEpoch() + FDeslocamento;
        Escrever(resposta, 32, agora);
        Escrever(resposta, 40, agora);
        socket.writeDatagram(resposta, pedido.senderAddress(), pedido.senderPort());
      }
    }
  }

  qint64 FDeslocamento;
  TModo FModo;
  quint16 FPorta = 0;
  std::atomic_bool FParar{false};
  std::atomic_int FPedidos{0};
  std::thread FThread;
};
