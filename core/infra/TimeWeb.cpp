/*
 * Sends one SNTP client request over UDP to the resolved server and waits, up to the time-out, for
 * a reply that echoes the request's transmit timestamp. From the four timestamps (sent, received
 * by the server, sent by the server, received back) it derives the clock offset and returns TClock
 * time moved by it. GetTimeWeb turns that outcome into one of three values: shifted internet time,
 * the zero date-time, or the local clock.
 */
#include "core/infra/TimeWeb.h"

#include "core/infra/Clock.h"
#include "core/infra/Installation.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

namespace {

// Seconds between the NTP epoch (1900) and the Unix epoch (1970).
constexpr qint64 NtpParaUnix = 2208988800LL;
// The size of an SNTP header without extensions; a shorter reply is rejected.
constexpr int TamanhoPacote = 48;

// An NTP timestamp is 32 bits of seconds since 1900 followed by a 32-bit binary fraction. For
// msUnix 1500: seconds = 1 + NtpParaUnix, fraction = (500 << 32) / 1000 = 2147483648, which is
// half a second.
void EscreverTimestamp(QByteArray& pacote, int pos, qint64 msUnix) {
  const qint64 segundos = msUnix / 1000 + NtpParaUnix;
  const quint64 fracao = (static_cast<quint64>(msUnix % 1000) << 32) / 1000;
  qToBigEndian<quint32>(static_cast<quint32>(segundos), pacote.data() + pos);
  qToBigEndian<quint32>(static_cast<quint32>(fracao), pacote.data() + pos + 4);
}

// Milliseconds since the Unix epoch; 0 for an all-zero timestamp.
qint64 LerTimestamp(const QByteArray& pacote, int pos) {
  const quint32 segundos = qFromBigEndian<quint32>(pacote.constData() + pos);
  const quint32 fracao = qFromBigEndian<quint32>(pacote.constData() + pos + 4);
  if (segundos == 0 && fracao == 0) return 0;
  // Era 1 starts in 2036: timestamps with the high bit clear belong to it.
  qint64 s = static_cast<qint64>(segundos);
  if ((segundos & 0x80000000u) == 0) s += 0x100000000LL;
  // The fraction is scaled back with * 1000 >> 32, so 2147483648 gives 500 ms.
  return (s - NtpParaUnix) * 1000 + static_cast<qint64>((static_cast<quint64>(fracao) * 1000) >> 32);
}

// A literal address is used as is. Otherwise the name is looked up (a blocking lookup), taking the
// first IPv4 address and falling back to the first address of any family.
bool Resolver(const QString& servidor, QHostAddress& endereco) {
  if (endereco.setAddress(servidor)) return true;
  const QHostInfo info = QHostInfo::fromName(servidor);
  if (info.error() != QHostInfo::NoError) return false;
  for (const QHostAddress& a : info.addresses()) {
    if (a.protocol() == QAbstractSocket::IPv4Protocol) {
      endereco = a;
      return true;
    }
  }
  if (info.addresses().isEmpty()) return false;
  endereco = info.addresses().first();
  return true;
}

}  // namespace

QDateTime DataHoraZero() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

TRespostaSntp ConsultarSntp(const QString& servidor, quint16 porta, int timeoutMs) {
  TRespostaSntp r;
  QHostAddress endereco;
  if (servidor.trimmed().isEmpty() || !Resolver(servidor.trimmed(), endereco)) {
    r.Erro = "endereço do servidor de hora não encontrado";
    return r;
  }
  QUdpSocket socket;
  // The socket is bound in the server address's family so the datagram can be sent to it.
  const bool ipv6 = endereco.protocol() == QAbstractSocket::IPv6Protocol;
  if (!socket.bind(ipv6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0)) {
    r.Erro = socket.errorString();
    return r;
  }

  QByteArray pedido(TamanhoPacote, '\0');
  pedido[0] = 0x1B;  // no leap warning, version 3, client mode
  // t1 goes into the transmit field, and the server must echo it back as the originate timestamp.
  const qint64 t1 = TClock::Now().toMSecsSinceEpoch();
  EscreverTimestamp(pedido, 40, t1);
  if (socket.writeDatagram(pedido, endereco, porta) != TamanhoPacote) {
    r.Erro = socket.errorString();
    return r;
  }

  QDeadlineTimer prazo(timeoutMs);
  while (!prazo.hasExpired()) {
    // waitForReadyRead is called only when nothing is queued. A failure other than its own
    // time-out is kept as the error; a time-out leaves the error empty.
    if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(static_cast<int>(prazo.remainingTime()))) {
      if (socket.error() != QAbstractSocket::SocketTimeoutError) r.Erro = socket.errorString();
      break;
    }
    while (socket.hasPendingDatagrams()) {
      const QNetworkDatagram d = socket.receiveDatagram();
      const qint64 t4 = TClock::Now().toMSecsSinceEpoch();
      // TolerantConversion lets an IPv4-mapped IPv6 sender match an IPv4 server; datagrams from
      // any other sender are dropped.
      if (!d.senderAddress().isEqual(endereco, QHostAddress::TolerantConversion)) continue;
      const QByteArray resposta = d.data();
      if (resposta.size() < TamanhoPacote) {
        r.Situacao = TRespostaSntp::Rejeitada;
        r.Erro = "resposta curta";
        return r;
      }
      // An answer to another request (an old one, or not ours) is not an answer.
      if (resposta.mid(24, 8) != pedido.mid(40, 8)) continue;
      // A leap indicator of 3 marks an unsynchronised server. Only server (4) or broadcast (5)
      // mode is accepted, and stratum 0 is not a time.
      const int li = (static_cast<quint8>(resposta[0]) >> 6) & 3;
      const int modo = static_cast<quint8>(resposta[0]) & 7;
      const int estrato = static_cast<quint8>(resposta[1]);
      const qint64 t2 = LerTimestamp(resposta, 32);
      const qint64 t3 = LerTimestamp(resposta, 40);
      if ((modo != 4 && modo != 5) || li == 3 || estrato == 0 || t3 == 0) {
        r.Situacao = TRespostaSntp::Rejeitada;
        r.Erro = QString("resposta rejeitada (modo %1, estrato %2)").arg(modo).arg(estrato);
        return r;
      }
      // A zero receive timestamp falls back to the transmit time.
      const qint64 recebido = t2 != 0 ? t2 : t3;
      // The two one-way differences are averaged, so a symmetric delay cancels out. With t1=1000,
      // recebido=1600, t3=1610 and t4=1020 the offset is (600 + 590) / 2 = 595 ms.
      const qint64 deslocamento = ((recebido - t1) + (t3 - t4)) / 2;
      r.Situacao = TRespostaSntp::Ok;
      r.Hora = QDateTime::fromMSecsSinceEpoch(t4 + deslocamento);
      return r;
    }
  }
  // Reached on a time-out, or when only foreign or stale datagrams came in; an error already set
  // by the socket is kept.
  if (r.Erro.isEmpty()) r.Erro = "sem resposta do servidor de hora";
  return r;
}

QDateTime GetTimeWeb(int timeoutMs) {
  const TRespostaSntp r =
      ConsultarSntp(Instalacao::ServidorHora(), static_cast<quint16>(Instalacao::PortaHora()), timeoutMs);
  switch (r.Situacao) {
    case TRespostaSntp::Ok:
      return r.Hora.addMSecs(1000);
    case TRespostaSntp::Rejeitada:
      return DataHoraZero();
    case TRespostaSntp::SemResposta:
      break;
  }
  // Without an answer the local clock comes back as it is, with no second added.
  return TClock::Now();
}
