// The program's pool of connections: reuse, nesting, server locks,
// transactions left open, a dropped connection, the cap under a burst, the
// idle minute, the bounded workers, the liveness probe, and the
// statement text with its values in place of the placeholders.
#include "core/infra/Background.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/app/Liveness.h"
#include "support/RelogioTeste.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

qlonglong IdDe(TDbConnection& conn) { return conn.Scalar("SELECT CONNECTION_ID()").toLongLong(); }

qlonglong Status(TDbConnection& conn, const QString& tabela, const QString& nome) {
  return conn
      .Scalar("SELECT VARIABLE_VALUE FROM information_schema." + tabela + " WHERE VARIABLE_NAME=:n", {{":n", nome}})
      .toLongLong();
}

bool ConexaoAberta(qlonglong id) {
  return TestEnv::Valor("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=:i", {{":i", id}}).toInt() == 1;
}

}  // namespace

TEST(MontarSql, PutsLiteralsOnlyWherePlaceholdersStand) {
  struct TCaso {
    const char* Sql;
    QVariantList Posicionais;
    QVariantMap Nomeados;
    const char* Esperado;
  } casos[] = {
      {"select ?, ?", {1, QVariant()}, {}, "select 1, NULL"},
      {"select :a, :b, :a", {}, {{":a", 2}, {"b", true}}, "select 2, 1, 2"},
      {"select ':a', \"?\", `x?`, :a", {}, {{":a", 3}}, "select ':a', \"?\", `x?`, 3"},
      {"select 'it''s ?', 'a\\' ?', ?", {4}, {}, "select 'it''s ?', 'a\\' ?', 4"},
      {"select 1 -- ?\n, ? /* :a ? */ # ?\n", {5}, {{":a", 6}}, "select 1 -- ?\n, 5 /* :a ? */ # ?\n"},
      {"select @v:=1, :falta", {}, {}, "select @v:=1, NULL"},
      {"select ?, ?, ?", {QString(), QString(""), 1.5}, {}, "select NULL, '', 1.5"},
      {"select ?", {QString("a'b")}, {}, "select _utf8mb4 X'612762'"},
      {"select ?", {QByteArray("\x00\x01", 2)}, {}, "select X'0001'"},
      {"select ?", {QDateTime(QDate(2024, 3, 6), QTime(13, 5, 9, 123))}, {}, "select '2024-03-06 13:05:09.123'"},
      {"select ?", {NuloTexto()}, {}, "select NULL"},
  };
  for (const TCaso& c : casos)
    EXPECT_EQ(MontarSql(c.Sql, c.Posicionais, c.Nomeados), QString::fromUtf8(c.Esperado)) << c.Sql;
  EXPECT_THROW(MontarSql("select ?", {std::numeric_limits<double>::quiet_NaN()}), TDatabaseError);
}

class Conexoes : public TDatabaseTest {};

TEST_F(Conexoes, HostileTextsComeBackAsSentWhateverTheSqlMode) {
  const QStringList textos{"a'b", "a\\'; DROP TABLE ifoodlogs; --", "\\", "ç 🍕 \"x\" `y`", QString::fromUtf8("n\0l", 3),
                           "?:a", ""};
  for (const QString& modo : {QString(""), QString("NO_BACKSLASH_ESCAPES")}) {
    auto conn = TestEnv::Conexao();
    conn->Exec("SET SESSION sql_mode = :m", {{":m", modo}});
    for (const QString& t : textos) {
      EXPECT_EQ(conn->Scalar("SELECT :t", {{":t", t}}).toString(), t) << qPrintable(modo);
      EXPECT_EQ(conn->Scalar("SELECT ?", {}).isNull(), true);
    }
    conn->Exec("SET SESSION sql_mode = DEFAULT");
  }
}

TEST_F(Conexoes, AStepReusesTheThreadsConnectionAndSendsNoSeparatePrepare) {
  qlonglong id = 0, prepares = 0, questions = 0;
  {
    auto conn = TConnection::CreateConnection(IPServer());
    id = IdDe(*conn);
    prepares = Status(*conn, "SESSION_STATUS", "COM_STMT_PREPARE");
    questions = Status(*conn, "SESSION_STATUS", "QUESTIONS");
  }
  auto conn = TConnection::CreateConnection(IPServer());
  EXPECT_EQ(IdDe(*conn), id);
  conn->Exec("UPDATE configplataformas SET LOGINDM=:l WHERE COD=:c", {{":l", "x"}, {":c", 1}});
  EXPECT_EQ(Status(*conn, "SESSION_STATUS", "COM_STMT_PREPARE"), prepares);
  // One round trip per statement: the two counter reads, the id, the update.
  EXPECT_EQ(Status(*conn, "SESSION_STATUS", "QUESTIONS") - questions, 4);
}

TEST_F(Conexoes, ANestedStepGetsItsOwnConnectionAndCannotEndTheOuterTransaction) {
  auto externa = TConnection::CreateConnection(IPServer());
  externa->BeginTransaction();
  externa->Exec("INSERT INTO ifoodlogs (CODPEDIDO, INFO, PLATAFORMA) VALUES ('externa', 'x', 'QT')");
  {
    auto interna = TConnection::CreateConnection(IPServer());
    EXPECT_NE(IdDe(*interna), IdDe(*externa));
    interna->BeginTransaction();
    interna->Exec("INSERT INTO ifoodlogs (CODPEDIDO, INFO, PLATAFORMA) VALUES ('interna', 'x', 'QT')");
    interna->Commit();
  }
  externa->Rollback();
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='interna'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='externa'"), 0);
}

TEST_F(Conexoes, ServerLocksOfTwoStepsOnOneThreadStaySeparate) {
  auto externa = TConnection::CreateConnection(IPServer());
  TTravaNomeada trava(*externa, "trevalin.teste.", "um", 0);
  ASSERT_TRUE(trava.Obtida());
  {
    // On the same connection GET_LOCK would be granted again (and its release
    // would free the outer step's lock).
    auto interna = TConnection::CreateConnection(IPServer());
    TTravaNomeada outra(*interna, "trevalin.teste.", "um", 0);
    EXPECT_FALSE(outra.Obtida());
  }
  auto terceira = TConnection::CreateConnection(IPServer());
  TTravaNomeada ainda(*terceira, "trevalin.teste.", "um", 0);
  EXPECT_FALSE(ainda.Obtida()) << "the outer lock is still held";
}

TEST_F(Conexoes, AConnectionGivenBackInATransactionIsClosedNotKept) {
  qlonglong id = 0;
  {
    auto conn = TConnection::CreateConnection(IPServer());
    id = IdDe(*conn);
    conn->BeginTransaction();
    conn->Exec("INSERT INTO ifoodlogs (CODPEDIDO, INFO, PLATAFORMA) VALUES ('esquecida', 'x', 'QT')");
  }
  auto conn = TConnection::CreateConnection(IPServer());
  EXPECT_NE(IdDe(*conn), id);
  EXPECT_TRUE(TestEnv::Esperar([&] { return !ConexaoAberta(id); }, 10000));
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='esquecida'"), 0);
}

TEST_F(Conexoes, AKeptConnectionThatTheServerDroppedIsOpenedAgain) {
  qlonglong id = 0;
  {
    auto conn = TConnection::CreateConnection(IPServer());
    id = IdDe(*conn);
  }
  {
    // Killed from a step nested on this thread (a connection of its own).
    auto outra = TConnection::CreateConnection(IPServer());
    auto matadora = TConnection::CreateConnection(IPServer());
    matadora->Exec("KILL " + QString::number(id));
  }
  ASSERT_TRUE(TestEnv::Esperar([&] { return !ConexaoAberta(id); }, 10000));
  // Every kept connection of this thread may be the dropped one.
  for (int i = 0; i < 3; ++i) {
    auto conn = TConnection::CreateConnection(IPServer());
    EXPECT_EQ(conn->Scalar("SELECT 7").toInt(), 7);
    EXPECT_NE(IdDe(*conn), id);
  }
}

// The pool's share of the server: steps that hold none take at most
// kMaxPrimeiras connections and the others wait for one given back; nested
// steps take the rest up to kMaxConexoes, and one beyond it fails as a
// refused connect (within its bounded wait) instead of waiting for ever on a
// step that waits for it.
TEST_F(Conexoes, ABurstHoldsNoMoreThanTheCapAndANestedStepBeyondItFails) {
  TConnection::FecharConexoesOciosas();
  const int outras = TConnection::ConexoesExistentes();  // the log writer's, the fixture's
  ASSERT_LT(outras, TConnection::kMaxPrimeiras);
  constexpr int kPassos = 20;
  std::mutex lock;
  std::condition_variable soltar;
  bool solto = false;
  std::atomic_int segurando{0}, concluidos{0}, aninhadas{0}, maximo{0};
  std::atomic_bool recusada{false};
  std::atomic<int> primeiro{-1};
  const int primeiras = TConnection::kMaxPrimeiras - outras;
  std::vector<std::thread> passos;
  for (int i = 0; i < kPassos; ++i)
    passos.emplace_back([&, i] {
      auto conn = TConnection::CreateConnection(IPServer());
      EXPECT_EQ(conn->Scalar("SELECT 1").toInt(), 1);
      ++segurando;
      maximo = std::max(maximo.load(), TConnection::ConexoesExistentes());
      std::vector<TDbConnectionPtr> internas;  // held to the end
      int esperado = -1;
      if (primeiro.compare_exchange_strong(esperado, i)) {
        // Once the steps that hold none took their share: nested steps of
        // this one take the reserve, then one too many.
        EXPECT_TRUE(TestEnv::Esperar([&] { return segurando == primeiras; }, 30000));
        while (int(internas.size()) < TConnection::kMaxConexoes) {
          try {
            internas.push_back(TConnection::CreateConnection(IPServer()));
            internas.back()->Open();
          } catch (const TDatabaseError& e) {
            recusada = ErroSemServidor(e);
            break;
          }
        }
        aninhadas = int(internas.size());
      }
      std::unique_lock l(lock);
      soltar.wait(l, [&] { return solto; });
      ++concluidos;
    });
  EXPECT_TRUE(TestEnv::Esperar([&] { return segurando == primeiras && aninhadas > 0; }, 30000))
      << segurando << " holding";
  EXPECT_EQ(TConnection::ConexoesExistentes(), TConnection::kMaxConexoes);
  EXPECT_EQ(aninhadas.load(), TConnection::kMaxConexoes - TConnection::kMaxPrimeiras);
  EXPECT_TRUE(recusada) << "the nested step beyond the cap fails as a refused connect";
  EXPECT_EQ(segurando.load(), primeiras) << "the others wait for a connection given back";
  {
    std::lock_guard l(lock);
    solto = true;
  }
  soltar.notify_all();
  for (auto& t : passos) t.join();
  EXPECT_EQ(concluidos.load(), kPassos);
  EXPECT_LE(maximo.load(), TConnection::kMaxConexoes);
  EXPECT_LE(TConnection::ConexoesOciosas(), TConnection::kMaxOciosas);
  TConnection::FecharConexoesOciosas();
}

// A connection idle for a minute (the monotonic clock) is closed; one idle
// for less is kept.
TEST_F(Conexoes, AConnectionIdleForAMinuteIsClosed) {
  TConnection::FecharConexoesOciosas();
  qlonglong id = 0;
  {
    auto conn = TConnection::CreateConnection(IPServer());
    id = IdDe(*conn);
  }
  EXPECT_EQ(TConnection::ConexoesOciosas(), 1);
  TRelogioTeste::Adiantar(TConnection::kOciosaMaxSeg - 1);
  TConnection::FecharOciosas();
  // (Asking the server now would take the idle connection and start its minute again.)
  EXPECT_EQ(TConnection::ConexoesOciosas(), 1);
  TRelogioTeste::Adiantar(2);
  TConnection::FecharOciosas();
  EXPECT_EQ(TConnection::ConexoesOciosas(), 0);
  EXPECT_TRUE(TestEnv::Esperar([&] { return !ConexaoAberta(id); }, 10000));
}

// A server at its connection limit refuses new connections while the ones
// the program keeps still work: a step that takes a kept one does not end the
// outage (each pass would log it again), a new connection the server takes
// does, and so does a kept one once the server has refused none for 45 s.
TEST_F(Conexoes, AnOutageEndsWhenTheServerTakesANewConnectionNotWhenAKeptOneIsReused) {
  TConnection::FecharConexoesOciosas();
  {
    auto nova = TConnection::CreateConnection(IPServer());
    nova->Scalar("select 1");  // taken by the server: no outage now
  }
  TestEnv::RecusarUmaConexao(*Work, 2);
  ASSERT_EQ(TConnection::ConexoesOciosas(), 2);
  EXPECT_TRUE(TConnection::PrimeiroAvisoQueda()) << "the outage's first row";
  {
    auto guardada = TConnection::CreateConnection(IPServer());
    EXPECT_EQ(guardada->Scalar("select 1").toInt(), 1);
    EXPECT_FALSE(TConnection::PrimeiroAvisoQueda()) << "a kept connection worked: still the same outage";
    auto outra = TConnection::CreateConnection(IPServer());
    outra->Scalar("select 1");
    EXPECT_EQ(TConnection::ConexoesOciosas(), 0) << "both kept ones lent";
    EXPECT_FALSE(TConnection::PrimeiroAvisoQueda());
    auto nova = TConnection::CreateConnection(IPServer());
    nova->Scalar("select 1");
  }
  EXPECT_TRUE(TConnection::PrimeiroAvisoQueda()) << "the server took a new connection: a new outage has its row";

  // Refused again; kept connections only from then on.
  TestEnv::RecusarUmaConexao(*Work, 2);
  EXPECT_TRUE(TConnection::PrimeiroAvisoQueda()) << "the next outage's first row";
  TRelogioTeste::Adiantar(44);
  TConnection::CreateConnection(IPServer())->Scalar("select 1");
  EXPECT_FALSE(TConnection::PrimeiroAvisoQueda()) << "refused 44 s ago: the same outage";
  TRelogioTeste::Adiantar(2);
  TConnection::CreateConnection(IPServer())->Scalar("select 1");
  EXPECT_TRUE(TConnection::PrimeiroAvisoQueda()) << "no refusal for 46 s: over";
  TConnection::CreateConnection(IPServer())->Scalar("select 1");  // and it ends for the next test
  TRelogioTeste::Definir({});
}

// The worker pool runs at most kMaxTrabalhadores tasks at once; the others
// wait their turn and all run.
TEST(Trabalhadores, ABurstOfTasksRunsOnABoundedNumberOfWorkers) {
  constexpr int kTarefas = 40;
  std::mutex lock;
  std::condition_variable soltar;
  bool solto = false;
  std::atomic_int rodando{0}, maximo{0}, feitas{0};
  for (int i = 0; i < kTarefas; ++i)
    TBackground::Run("teste", [&] {
      const int agora = ++rodando;
      maximo = std::max(maximo.load(), agora);
      {
        std::unique_lock l(lock);
        soltar.wait(l, [&] { return solto; });
      }
      --rodando;
      ++feitas;
    });
  ASSERT_TRUE(TestEnv::Esperar([&] { return rodando == TBackground::kMaxTrabalhadores; }, 30000));
  EXPECT_EQ(TBackground::Trabalhadores(), TBackground::kMaxTrabalhadores);
  {
    std::lock_guard l(lock);
    solto = true;
  }
  soltar.notify_all();
  ASSERT_TRUE(TBackground::AguardarTodas(30000));
  EXPECT_EQ(feitas.load(), kTarefas);
  EXPECT_EQ(maximo.load(), TBackground::kMaxTrabalhadores);
}

TEST_F(Conexoes, TheLivenessProbeKeepsItsConnection) {
  // The server's own connection counter also counts the other suites that
  // share the test server, so the probe's thread compares the id of the
  // connection it holds before and after its probes.
  qlonglong primeiro = 0, ultimo = 0;
  int mantidas = 0;
  TConnection::FecharConexoesOciosas();
  std::thread t([&] {
    auto id = [] { return TConnection::CreateConnection(IPServer())->Scalar("SELECT CONNECTION_ID()").toLongLong(); };
    ASSERT_TRUE(SondarBanco(FabricaConexoesPadrao()));
    primeiro = id();
    for (int i = 0; i < 19; ++i) ASSERT_TRUE(SondarBanco(FabricaConexoesPadrao()));
    ultimo = id();
    mantidas = TConnection::ConexoesOciosas();
    TConnection::FecharConexoesOciosas();
  });
  t.join();
  EXPECT_NE(primeiro, 0);
  EXPECT_EQ(ultimo, primeiro) << "20 probes on one thread";
  EXPECT_EQ(mantidas, 1) << "20 probes on one thread";
}
