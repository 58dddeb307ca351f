// The words kept until a marketplace answers them, against a real database:
// what a restart finds in the table, and the back-off on a set clock.
#include "core/orders/PalavrasPendentes.h"
#include "support/RelogioTeste.h"
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

class PalavrasPendentes : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    TRelogioTeste::Definir(T0);
  }
  void TearDown() override {
    TRelogioTeste::Definir({});
    TDatabaseTest::TearDown();
  }
  const QDateTime T0{QDate(2024, 3, 6), QTime(12, 0, 0)};
};

TEST_F(PalavrasPendentes, AWordIsKeptFromItsIntentUntilAnsweredAndARestartFindsIt) {
  if (SemBanco()) return;
  auto conn = TestEnv::Conexao();
  TPalavrasPendentes palavras;
  EXPECT_TRUE(palavras.Registrar(*conn, 7, "DD", "ped-7", TPalavrasPendentes::kAceite));
  EXPECT_EQ(palavras.Falhou(*conn, 7, TPalavrasPendentes::kAceite, "Connection closed"), 1);
  // Recording it again (the next try) keeps what it had.
  EXPECT_FALSE(palavras.Registrar(*conn, 7, "DD", "ped-7", TPalavrasPendentes::kAceite));
  EXPECT_EQ(palavras.Falhou(*conn, 7, TPalavrasPendentes::kAceite, QString(400, 'x')), 2);
  palavras.Registrar(*conn, 7, "DD", "ped-7", "readyForPickup");
  palavras.Registrar(*conn, 8, "IF", "ped-8", TPalavrasPendentes::kAceite);

  // A restart: a new keeper over the same table, every word due at once.
  TPalavrasPendentes depois;
  const auto p = depois.Buscar(*conn, 7, TPalavrasPendentes::kAceite);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Plataforma, "DD");
  EXPECT_EQ(p->CodPedido, "ped-7");
  EXPECT_EQ(p->Tentativas, 2);
  EXPECT_EQ(p->UltimoErro, QString(255, 'x'));
  EXPECT_EQ(p->Criado, T0);
  EXPECT_FALSE(p->Respondida);
  EXPECT_EQ(depois.Listar(*conn, {}, true).size(), 3u);
  const auto aceites = depois.Listar(*conn, TPalavrasPendentes::kAceite);
  ASSERT_EQ(aceites.size(), 2u);
  EXPECT_EQ(aceites[0].CodMov, 7);
  EXPECT_EQ(aceites[1].CodMov, 8);

  depois.Concluir(*conn, 7, TPalavrasPendentes::kAceite);
  EXPECT_FALSE(depois.Buscar(*conn, 7, TPalavrasPendentes::kAceite));
  EXPECT_TRUE(depois.Buscar(*conn, 7, "readyForPickup"));
  // An order that no longer needs its words (cancelled) loses them all, and
  // only its own.
  depois.ConcluirPedido(*conn, 7);
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras", "CODMOV=7"), 0);
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras", "CODMOV=8"), 1);
}

TEST_F(PalavrasPendentes, AnAnsweredWordWhoseEffectWasNotWrittenStaysAnsweredAcrossARestart) {
  if (SemBanco()) return;
  auto conn = TestEnv::Conexao();
  {
    TPalavrasPendentes palavras;
    palavras.Registrar(*conn, 3, "IF", "ped-3", TPalavrasPendentes::kAceite);
    palavras.MarcarRespondida(*conn, 3, TPalavrasPendentes::kAceite);
  }
  TPalavrasPendentes depois;
  const auto p = depois.Buscar(*conn, 3, TPalavrasPendentes::kAceite);
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->Respondida);
}

TEST_F(PalavrasPendentes, AFailedWordWaitsItsBackOffOnTheMonotonicClockAndOnlyThen) {
  if (SemBanco()) return;
  auto conn = TestEnv::Conexao();
  TPalavrasPendentes palavras;
  palavras.Registrar(*conn, 1, "DM", "a", TPalavrasPendentes::kAceite);
  palavras.Registrar(*conn, 2, "DM", "b", TPalavrasPendentes::kAceite);
  // Each failure in a row waits twice as long: 30, 60, 120, 240 s.
  for (const int espera : {30, 60, 120, 240}) {
    palavras.Falhou(*conn, 1, TPalavrasPendentes::kAceite, "500");
    const auto devidas = palavras.Listar(*conn, TPalavrasPendentes::kAceite, true);
    ASSERT_EQ(devidas.size(), 1u) << espera;
    EXPECT_EQ(devidas[0].CodMov, 2) << "a word that waits never holds back another";
    // The wall clock set back or forward changes nothing.
    TRelogioTeste::Definir(T0.addDays(-1));
    EXPECT_FALSE(palavras.Liberada(1, TPalavrasPendentes::kAceite)) << espera;
    TRelogioTeste::Definir(T0);
    TRelogioTeste::Adiantar(espera - 1);
    EXPECT_FALSE(palavras.Liberada(1, TPalavrasPendentes::kAceite)) << espera;
    TRelogioTeste::Adiantar(1);
    EXPECT_TRUE(palavras.Liberada(1, TPalavrasPendentes::kAceite)) << espera;
  }
  // Answered: its failures are forgotten, a new failure waits the base time.
  palavras.Concluir(*conn, 1, TPalavrasPendentes::kAceite);
  palavras.Registrar(*conn, 1, "DM", "a", TPalavrasPendentes::kAceite);
  palavras.Falhou(*conn, 1, TPalavrasPendentes::kAceite, "500");
  TRelogioTeste::Adiantar(30);
  EXPECT_TRUE(palavras.Liberada(1, TPalavrasPendentes::kAceite));
}

TEST_F(PalavrasPendentes, AWordStillWaitingIsToldOnceUntilItIsClosed) {
  if (SemBanco()) return;
  auto conn = TestEnv::Conexao();
  TPalavrasPendentes palavras;
  palavras.Registrar(*conn, 4, "IF", "ped-4", TPalavrasPendentes::kAceite);
  EXPECT_TRUE(palavras.PrimeiroAviso(4, TPalavrasPendentes::kAceite));
  EXPECT_FALSE(palavras.PrimeiroAviso(4, TPalavrasPendentes::kAceite));
  EXPECT_TRUE(palavras.PrimeiroAviso(5, TPalavrasPendentes::kAceite));
  palavras.Concluir(*conn, 4, TPalavrasPendentes::kAceite);
  EXPECT_TRUE(palavras.PrimeiroAviso(4, TPalavrasPendentes::kAceite));
}

TEST_F(PalavrasPendentes, TheStartCreatesTheTableOnceAndLeavesItsRowsAlone) {
  if (SemBanco()) return;
  auto conn = TestEnv::Conexao();
  TPalavrasPendentes palavras;
  palavras.Registrar(*conn, 9, "IF", "ped-9", TPalavrasPendentes::kAceite);
  TPalavrasPendentes::CriarTabela(*conn);  // a table already there stays as it is
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 1);
  conn->Exec("drop table trevalinpalavras;");
  TPalavrasPendentes::CriarTabela(*conn);
  TPalavrasPendentes::CriarTabela(*conn);
  EXPECT_TRUE(palavras.Registrar(*conn, 9, "IF", "ped-9", TPalavrasPendentes::kAceite));
  EXPECT_FALSE(palavras.Registrar(*conn, 9, "IF", "ped-9", TPalavrasPendentes::kAceite));
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 1);
}

}  // namespace
