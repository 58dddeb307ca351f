// Connections kept per thread: reuse, nesting, server locks, transactions
// left open, a dropped connection, a thread's end, the liveness probe, and the
// statement text with its values in place of the placeholders.
#include "core/infra/Background.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/app/Liveness.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <gtest/gtest.h>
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

TEST_F(Conexoes, AWorkersConnectionsCloseWhenItEnds) {
  qlonglong id = 0;
  std::thread t([&] {
    auto conn = TConnection::CreateConnection(IPServer());
    id = IdDe(*conn);
  });
  t.join();
  ASSERT_NE(id, 0);
  EXPECT_TRUE(TestEnv::Esperar([&] { return !ConexaoAberta(id); }, 10000));
}

TEST_F(Conexoes, TheLivenessProbeKeepsItsConnection) {
  // The server's own connection counter also counts the other suites that
  // share the test server, so the probe's thread compares the id of the
  // connection it holds before and after its probes.
  qlonglong primeiro = 0, ultimo = 0;
  int mantidas = 0;
  std::thread t([&] {
    auto id = [] { return TConnection::CreateConnection(IPServer())->Scalar("SELECT CONNECTION_ID()").toLongLong(); };
    ASSERT_TRUE(SondarBanco(FabricaConexoesPadrao()));
    primeiro = id();
    for (int i = 0; i < 19; ++i) ASSERT_TRUE(SondarBanco(FabricaConexoesPadrao()));
    ultimo = id();
    mantidas = TConnection::ConexoesMantidasDaThread();
    TConnection::FecharConexoesDaThread();
  });
  t.join();
  EXPECT_NE(primeiro, 0);
  EXPECT_EQ(ultimo, primeiro) << "20 probes on one thread";
  EXPECT_EQ(mantidas, 1) << "20 probes on one thread";
}
