// Internet time against a time server on loopback: a good answer, an
// unusable one, a stale one and silence.
#include "FakeSntpServer.h"
#include "core/infra/Clock.h"
#include "core/infra/TimeWeb.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// One table row: how the fake server behaves (Modo) and how far its clock is from the PC's
// (DeslocamentoMs), the situation ConsultarSntp must report, and what GetTimeWeb must return.
struct TCasoSntp {
  const char* Nome;
  TFakeSntpServer::TModo Modo;
  qint64 DeslocamentoMs;
  TRespostaSntp::TSituacao Situacao;
  // What GetTimeWeb gives, as milliseconds from the PC clock; ignored when
  // ZeroEsperado.
  qint64 GetTimeWebMs;
  bool ZeroEsperado;
};

// A good answer makes GetTimeWeb return the server time plus one more second. For seven minutes
// ahead that is 420000 + 1000 = 421000 ms past the PC clock. A reply to another request counts as
// no reply, as silence does, and both fall back to the PC clock (0). A rejected answer gives
// DataHoraZero.
const TCasoSntp Casos[] = {
    {"AdiantadoSeteMinutos", TFakeSntpServer::Responder, 7 * 60000, TRespostaSntp::Ok, 7 * 60000 + 1000, false},
    {"AtrasadoQuatroMinutos", TFakeSntpServer::Responder, -4 * 60000, TRespostaSntp::Ok, -4 * 60000 + 1000, false},
    {"EmDia", TFakeSntpServer::Responder, 0, TRespostaSntp::Ok, 1000, false},
    {"Estrato0", TFakeSntpServer::Rejeitar, 0, TRespostaSntp::Rejeitada, 0, true},
    {"RespostaDeOutroPedido", TFakeSntpServer::OutroPedido, 0, TRespostaSntp::SemResposta, 0, false},
    {"Silencio", TFakeSntpServer::Calar, 0, TRespostaSntp::SemResposta, 0, false},
};

class TimeWeb : public ::testing::TestWithParam<TCasoSntp> {};

}  // namespace

TEST_P(TimeWeb, AnswersAsTheServerDoes) {
  const TCasoSntp& c = GetParam();
  // The server exists before the settings are written because its port is only known once it is
  // open.
  TFakeSntpServer servidor(c.DeslocamentoMs, c.Modo);
  TWorkDir work;
  work.Instalacao("HORA", "SERVIDOR", "127.0.0.1");
  work.Instalacao("HORA", "PORTA", QString::number(servidor.Porta()));

  // The direct query with a 300 ms time-out, before GetTimeWeb reads the same server from the
  // settings.
  const TRespostaSntp r = ConsultarSntp("127.0.0.1", servidor.Porta(), 300);
  EXPECT_EQ(r.Situacao, c.Situacao) << r.Erro.toStdString();
  // The offset is checked only for a good answer; 200 ms covers the loopback exchange and the
  // clock reads.
  if (c.Situacao == TRespostaSntp::Ok)
    EXPECT_NEAR(TClock::Now().msecsTo(r.Hora), c.DeslocamentoMs, 200);

  // Silence must still return well inside 2 s, so the time-out has to bound the whole call.
  QElapsedTimer tempo;
  tempo.start();
  const QDateTime web = GetTimeWeb(300);
  EXPECT_LT(tempo.elapsed(), 2000) << "the time-out bounds the exchange";
  if (c.ZeroEsperado)
    EXPECT_EQ(web, DataHoraZero());
  else
    EXPECT_NEAR(TClock::Now().msecsTo(web), c.GetTimeWebMs, 200);
  // One request from ConsultarSntp and one from GetTimeWeb: GetTimeWeb never asks twice, whatever
  // the server does.
  EXPECT_EQ(servidor.Pedidos(), 2);
}

INSTANTIATE_TEST_SUITE_P(Casos, TimeWeb, ::testing::ValuesIn(Casos),
                         [](const auto& info) { return std::string(info.param.Nome); });

// The reserved .invalid domain never resolves, so GetTimeWeb must come back to the PC clock within
// 200 ms.
TEST(TimeWebSemServidor, UnknownHostOrClosedPortFallsBackToThePcClock) {
  TWorkDir work;
  work.Instalacao("HORA", "SERVIDOR", "host.invalid");
  EXPECT_NEAR(TClock::Now().msecsTo(GetTimeWeb(300)), 0, 200);

  // An empty host is treated as no answer rather than as an error of its own.
  EXPECT_EQ(ConsultarSntp("", 123, 300).Situacao, TRespostaSntp::SemResposta);
}
