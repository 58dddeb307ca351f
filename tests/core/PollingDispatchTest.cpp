// The timers' ticks: which platforms get a token call or a poll, under which
// switches, and what a tick skips.
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/Log.h"
#include "core/app/PollingDispatch.h"
#include "core/app/State.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Fails the token call of one platform.
class TFailingPlatforms : public TRecordingPlatforms {
public:
  QString Falhar;
  // Its token and polling calls meet a server out of connections.
  QString SemServidor;
  void Token(const QString& plataforma) override {
    TRecordingPlatforms::Token(plataforma);
    if (plataforma == Falhar) throw std::runtime_error("falha simulada");
    if (plataforma == SemServidor) throw TDatabaseError("Too many connections", "1040");
  }
  void Polling(const QString& plataforma) override {
    TRecordingPlatforms::Polling(plataforma);
    if (plataforma == SemServidor) throw TDatabaseError("Too many connections", "1040");
  }
};

QStringList Ordenada(QStringList l) {
  l.sort();
  return l;
}

}  // namespace

class PollingDispatch : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    Estado.BancoConectado = true;
  }
  void TearDown() override {
    EXPECT_TRUE(TPollingDispatch::AguardarChamadas(60000));
    TDatabaseTest::TearDown();
  }
  void Ligar(const QString& secao, const QString& codigo, bool ligado = true) {
    Work->Setup(secao, "HABILITAR" + codigo, ligado ? "S" : "N");
  }
  void LigarTodas() {
    for (bool token : {true, false})
      for (const auto& p : Dispatch.PlataformasDoTimer(token)) Ligar(p.Secao, p.Codigo);
  }
  // Runs one tick and waits for the calls it started.
  QStringList Tokens() {
    Plataformas.Limpar();
    Dispatch.TimerTokensTimer();
    EXPECT_TRUE(TPollingDispatch::AguardarChamadas(60000));
    return Ordenada(Plataformas.Chamadas());
  }
  QStringList Polls() {
    Plataformas.Limpar();
    Dispatch.TimerChecarPedidosTimer();
    EXPECT_TRUE(TPollingDispatch::AguardarChamadas(60000));
    return Ordenada(Plataformas.Chamadas());
  }

  TEstadoTeste Estado;
  TRecordingMainWindow Janela;
  TFailingPlatforms Plataformas;
  TPollingDispatch Dispatch{Estado, Janela, Plataformas};
};

TEST_F(PollingDispatch, EachSwitchDrivesItsPlatform) {
  struct Caso {
    const char* secao;
    const char* codigo;
    bool token;  // the platform has a token step
    bool poll;
  };
  const Caso casos[] = {
      {"IFOOD", "IF", true, true},          {"DELIVERYMUCH", "DM", true, true},
      {"MEUPEDIDO", "MP", true, true},      {"AIQFOME", "AF", true, true},
      {"VORSELDELIVERY", "VS", true, true}, {"DELIVERYINBOX", "DI", true, true},
      {"MISTERCHEFF", "MC", true, true},    {"AMERICANASDELIVERY", "AM", true, true},
      {"DELIVERYDIRETO", "DD", true, true}, {"RAPPI", "RP", true, true},
      {"ANOTAAI", "AA", false, true},       {"AMODELIVERY", "AD", false, true},
  };
  for (const auto& c : casos) {
    const QString codigo = c.codigo;
    Ligar(c.secao, codigo);
    EXPECT_EQ(Tokens(), c.token ? QStringList{"Token(" + codigo + ")"} : QStringList{}) << c.codigo;
    EXPECT_EQ(Polls(), c.poll ? QStringList{"Polling(" + codigo + ")"} : QStringList{}) << c.codigo;
    // The switch is read on every tick: off again, nothing.
    Ligar(c.secao, codigo, false);
    EXPECT_EQ(Tokens(), QStringList{}) << c.codigo;
    EXPECT_EQ(Polls(), QStringList{}) << c.codigo;
  }
  // A switch is on only with exactly "S"; a switch in another section does not count.
  Work->Setup("IFOOD", "HABILITARIF", "s");
  Work->Setup("GERAL", "HABILITARDM", "S");
  EXPECT_EQ(Tokens(), QStringList{});
}

TEST_F(PollingDispatch, DatabaseDownDoesNothing) {
  LigarTodas();
  int monitor = 0, atualizacao = 0;
  Dispatch.DefinirMonitorStatus([&] { ++monitor; });
  Dispatch.DefinirChecarAtualizacao([&] { ++atualizacao; });
  Estado.BancoConectado = false;
  EXPECT_EQ(Tokens(), QStringList{});
  EXPECT_EQ(Polls(), QStringList{});
  Dispatch.TimerMonitorStatusTimer();
  Dispatch.TimerTarefasTimer();
  EXPECT_EQ(monitor + atualizacao, 0);
  EXPECT_FALSE(Janela.Chamadas().contains("MemoClear(MemoLogs)"));

  Estado.BancoConectado = true;
  EXPECT_EQ(Tokens().size(), 10);
  EXPECT_EQ(Polls().size(), 12);
  Dispatch.TimerMonitorStatusTimer();
  Dispatch.TimerTarefasTimer();
  EXPECT_EQ(monitor, 1);
  EXPECT_EQ(atualizacao, 1);
  EXPECT_TRUE(Janela.Chamadas().contains("MemoClear(MemoLogs)"));
}

TEST_F(PollingDispatch, ASwitchedOffPlatformIsReportedByTheTokenTick) {
  int desconectado = 0;
  Dispatch.DefinirDesligada([&](const QString& p) { desconectado += p == "DM"; });
  Tokens();
  EXPECT_EQ(desconectado, 1);
  Ligar("DELIVERYMUCH", "DM");
  Tokens();
  EXPECT_EQ(desconectado, 1);
}

TEST_F(PollingDispatch, APollStillRunningIsSkipped) {
  Ligar("IFOOD", "IF");
  Ligar("ANOTAAI", "AA");
  QSemaphore entrou, liberar;
  Plataformas.AoPolling = [&](const QString& p) {
    if (p == "IF") {
      entrou.release();
      liberar.tryAcquire(1, 10000);
    }
  };
  Dispatch.TimerChecarPedidosTimer();
  ASSERT_TRUE(entrou.tryAcquire(1, 10000));
  // Anota AI's first poll must be over before the slate is cleaned.
  ASSERT_TRUE(TestEnv::Esperar([&] { return !Estado.EmAndamento.Busy("AA.polling"); }, 10000));
  Plataformas.Limpar();
  Dispatch.TimerChecarPedidosTimer();  // iFood's first poll still runs
  Dispatch.TimerTokensTimer();         // its token is another claim
  liberar.release();
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(60000));
  EXPECT_EQ(Ordenada(Plataformas.Chamadas()), (QStringList{"Polling(AA)", "Token(IF)"}));
  Plataformas.AoPolling = nullptr;
  EXPECT_EQ(Polls(), (QStringList{"Polling(AA)", "Polling(IF)"}));

  // A marketplace that holds its poll back (its own poll still runs) is
  // not started.
  Plataformas.Retidas = {"IF.polling", "AA.polling"};
  EXPECT_EQ(Polls(), QStringList{});
  EXPECT_EQ(Tokens(), QStringList{"Token(IF)"});
}

TEST_F(PollingDispatch, AMarketplaceThatHoldsBackIsNotStarted) {
  Ligar("IFOOD", "IF");
  Plataformas.Retidas = {"IF.token", "IF.polling"};  // iFood with another API version
  EXPECT_EQ(Tokens(), QStringList{});
  EXPECT_EQ(Polls(), QStringList{});
  EXPECT_FALSE(Estado.EmAndamento.Busy("IF.token"));
}

TEST_F(PollingDispatch, OneFailureDoesNotStopTheOthers) {
  LigarTodas();
  Plataformas.Falhar = "IF";
  EXPECT_EQ(Tokens().size(), 10);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='IF' and INFO='Erro (TimerTokensTimer): falha simulada'"), 1);
  // The failed call's claim is released: the next tick calls it again.
  EXPECT_TRUE(Tokens().contains("Token(IF)"));
  EXPECT_FALSE(Estado.EmAndamento.Busy("IF.token"));

  // No error escapes the monitor and update ticks either.
  Dispatch.DefinirMonitorStatus([] { throw std::runtime_error("monitor"); });
  Dispatch.DefinirChecarAtualizacao([] { throw std::runtime_error("atualizacao"); });
  EXPECT_NO_THROW(Dispatch.TimerMonitorStatusTimer());
  EXPECT_NO_THROW(Dispatch.TimerTarefasTimer());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like 'Erro (%'"), 4);
}

// A server at its connection limit fails a platform's calls tick after tick
// while the connections the program keeps still work: the outage leaves one
// log row, and every tick still calls the platform.
TEST_F(PollingDispatch, AServerOutOfConnectionsIsLoggedOncePerOutage) {
  LigarTodas();
  Plataformas.SemServidor = "IF";
  TestEnv::RecusarUmaConexao(*Work, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Tokens().contains("Token(IF)"));
    EXPECT_TRUE(Polls().contains("Polling(IF)"));
  }
  ASSERT_TRUE(EsvaziarLogs());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE '%Too many connections%'"), 1)
      << TestEnv::Valor("select group_concat(INFO separator ' | ') from ifoodlogs").toString().toStdString();
}

TEST_F(PollingDispatch, UnsupportedPlatformsAreNotStarted) {
  LigarTodas();
  Plataformas.Suportadas = {"IF", "AA"};
  EXPECT_EQ(Tokens(), QStringList{"Token(IF)"});
  EXPECT_EQ(Polls(), (QStringList{"Polling(AA)", "Polling(IF)"}));
}

TEST_F(PollingDispatch, EndOfEachCallReachesTheWindowThread) {
  Ligar("IFOOD", "IF");
  Ligar("DELIVERYMUCH", "DM");
  Plataformas.Falhar = "IF";  // failed calls end too
  QObject janela;
  QStringList fins;
  Dispatch.DefinirAoTerminar(&janela, [&](const QString& p, bool token) {
    EXPECT_EQ(QThread::currentThread(), janela.thread());
    fins << p + (token ? ".token" : ".polling");
  });
  Tokens();
  Polls();
  QCoreApplication::processEvents();
  EXPECT_EQ(Ordenada(fins), (QStringList{"DM.polling", "DM.token", "IF.polling", "IF.token"}));
}
