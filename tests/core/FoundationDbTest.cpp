// Log rows, order JSON, the version stamp and the 30-day clean-up against a
// real database.
#include "core/infra/Clock.h"
#include "support/RelogioTeste.h"
#include "core/infra/IniFile.h"
#include "core/infra/Connection.h"
#include "core/app/DatabaseUpdate.h"
#include "core/infra/Errors.h"
#include "core/infra/Background.h"
#include "core/app/Liveness.h"
#include "core/infra/Log.h"
#include "core/app/State.h"
#include "support/PacoteTeste.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <condition_variable>

class FoundationDb : public TDatabaseTest {};

TEST_F(FoundationDb, GravarLogStoresEmptyStatusAsNull) {
  GravarLog("123", "Teste | sem status", "", "IF");
  GravarLog("", "Teste | com status", "200", "QT");
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "STATUSCODE IS NULL AND CODPEDIDO='123' AND PLATAFORMA='IF'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "STATUSCODE='200' AND INFO='Teste | com status'"), 1);
}

// The log writer's own connections to this test's database (the connection
// the question itself runs on left out).
QList<qlonglong> ConexoesDoEscritor() {
  auto conn = TestEnv::Conexao();
  QSqlQuery q = conn->Exec(
      "select ID from information_schema.PROCESSLIST where DB=DATABASE() and ID<>CONNECTION_ID() order by ID");
  QList<qlonglong> ids;
  while (q.next()) ids << q.value(0).toLongLong();
  return ids;
}

TEST_F(FoundationDb, LogRowsGoThroughOneKeptConnectionThatIsOpenedAgainWhenItDrops) {
  // Workers and this thread keep connections of earlier tests: they end here,
  // so the log writer's is the one left.
  ASSERT_TRUE(TBackground::Encerrar(30000));
  TConnection::FecharConexoesOciosas();
  GravarLog("1", "primeira", "", "QT");
  ASSERT_TRUE(EsvaziarLogs());
  // Connections this test closed may linger a moment on the server.
  QList<qlonglong> antes;
  ASSERT_TRUE(TestEnv::Esperar([&] { return (antes = ConexoesDoEscritor()).size() == 1; }, 10000)) << antes.size();
  for (int i = 0; i < 20; ++i) GravarLog("2", QString::number(i), "", "QT");
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='2'"), 20);
  EXPECT_TRUE(ConexoesDoEscritor().contains(antes.first())) << "the rows went through the kept connection";
  // Rows keep their order.
  EXPECT_EQ(TestEnv::Valor("select group_concat(INFO order by COD separator ',') from ifoodlogs where CODPEDIDO='2'")
                .toString(),
            "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19");

  // The server drops the kept connection: the next row opens a new one.
  TestEnv::Sql("KILL " + QString::number(antes.first()));
  GravarLog("3", "depois da queda", "", "QT");
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='3'"), 1);
}

TEST_F(FoundationDb, WithTheServerGoneALogRowNeitherThrowsNorWaitsAndLaterRowsAreStoredAgain) {
  const QString porta = TIniFile(Work->File("Instalacao.ini")).ReadString("BANCO", "PORTA");
  // A server that takes the connection and never answers: a write would
  // hang until the connect time-out.
  QTcpServer mudo;
  ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost));
  Work->Instalacao("BANCO", "PORTA", QString::number(mudo.serverPort()));
  EXPECT_NO_THROW(GravarLog("1", "x", "", "QT"));
  EXPECT_NO_THROW(GravarLogSeguro("1", "y", "", "QT"));
  EXPECT_FALSE(EsvaziarLogs(0)) << "the caller returned while the row still waits on the server";
  ASSERT_TRUE(EsvaziarLogs(30000));  // the rows went to stderr

  Work->Instalacao("BANCO", "PORTA", porta);
  GravarLog("2", "de volta", "", "QT");
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='2'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='1'"), 0);
}

// The log writer's connections, of which the first ones fail as a server
// that did not answer in time does (or a starved machine's connect that
// timed out). It lives to the process's end, as the writer's factory must.
class TFabricaQueFalha : public IConnectionFactory {
public:
  static TFabricaQueFalha& Instancia() {
    static TFabricaQueFalha* fabrica = new TFabricaQueFalha();
    return *fabrica;
  }
  std::atomic<int> Falhas{0};
  TDbConnectionPtr Conexao() override {
    if (Falhas.fetch_sub(1) > 0) throw TDatabaseError("Can't connect to server on '127.0.0.1' (115)", "2002");
    Falhas = 0;
    return FabricaConexoesPadrao().Conexao();
  }
};

// A row that meets the server away waits, with the rows behind it, for the
// connection after the writer's pause: one connection that fails loses no
// row; a row goes to stderr only once two connections failed while it
// waited, and the rows after it are stored as the server answers again.
TEST_F(FoundationDb, ALogRowWaitsThroughOneFailedConnectionAndGoesToStderrAfterTwo) {
  TFabricaQueFalha& fabrica = TFabricaQueFalha::Instancia();
  InstalarConexoesLog(fabrica);

  fabrica.Falhas = 1;
  GravarLog("1", "primeira", "", "QT");
  GravarLog("1", "segunda", "", "QT");
  ASSERT_TRUE(EsvaziarLogs(30000));
  EXPECT_EQ(fabrica.Falhas, 0) << "the server was asked again";
  EXPECT_EQ(TestEnv::Valor("select group_concat(INFO order by COD) from ifoodlogs where CODPEDIDO='1'").toString(),
            "primeira,segunda");

  fabrica.Falhas = 2;
  // Another destination: the next row opens a connection through it at once.
  InstalarConexoesLog(FabricaConexoesPadrao());
  InstalarConexoesLog(fabrica);
  GravarLog("2", "perdida", "", "QT");
  ASSERT_TRUE(EsvaziarLogs(30000));
  EXPECT_EQ(fabrica.Falhas, 0);
  GravarLog("3", "de volta", "", "QT");
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='2'"), 0) << "it went to stderr";
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='3'"), 1);
  InstalarConexoesLog(FabricaConexoesPadrao());
}

TEST_F(FoundationDb, GravarJsonPedidoKeepsTheTextAsSent) {
  const QString json = R"({"id":"a'b","x":"\"; DROP TABLE ifoodlogs; --"})";
  GravarJsonPedido(json, "a'b", "IF", *TestEnv::Conexao());
  EXPECT_EQ(TestEnv::Valor("SELECT JSON FROM ifoodpedidosjson WHERE CODPEDIDO=:c", {{":c", "a'b"}}).toString(), json);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs"), 0);
}

TEST_F(FoundationDb, GravarJsonPedidoKeepsOneRowPerOrderAndPlatform) {
  GravarJsonPedido("{\"v\":1}", "ord-1", "IF", *TestEnv::Conexao());
  GravarJsonPedido("{\"v\":2}", "ord-1", "IF", *TestEnv::Conexao());  // an import tried again
  GravarJsonPedido("{\"v\":1}", "ord-1", "DM", *TestEnv::Conexao());  // the same code on another marketplace
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='ord-1' AND PLATAFORMA='IF'"), 1);
  EXPECT_EQ(TestEnv::Valor("SELECT JSON FROM ifoodpedidosjson WHERE CODPEDIDO='ord-1' AND PLATAFORMA='IF'").toString(),
            "{\"v\":2}");
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='ord-1' AND PLATAFORMA='DM'"), 1);
}

// A kept copy of a marketplace reply takes at most 1 MiB (1,048,576 bytes of
// UTF-8), in its file and in its ifoodpedidosjson row alike, far below this
// server's packet limit: a reply of that size is kept whole, one byte more is
// cut to it. Under a server whose packet limit is 1 MiB the row takes what
// the packet carries beside its statement: (1,048,576 - 65,536) / 2 bytes.
TEST_F(FoundationDb, AKeptReplyTakesAtMostOneMebibyte) {
  constexpr qint64 kMiB = 1048576;
  ASSERT_GE(TestEnv::Valor("SELECT @@GLOBAL.max_allowed_packet").toLongLong(), 4 * kMiB)
      << "the server's own limit must not be what cuts here";
  const auto guardar = [](const QString& codigo, qint64 bytes) {
    const QString json = "\"" + QString(bytes - 2, 'a') + "\"";  // a JSON text of that many bytes
    GravarJsonPedido(json, codigo, "IF", *TestEnv::Conexao());
    const QString arquivo = GravarJsonArquivo(json, codigo, "IF");
    return std::pair{TestEnv::Valor("SELECT LENGTH(JSON) FROM ifoodpedidosjson WHERE CODPEDIDO=:c", {{":c", codigo}})
                         .toLongLong(),
                     QFileInfo(arquivo).size() - 2};  // less its line break
  };
  {
    auto conn = TestEnv::Conexao();
    EXPECT_EQ(LimiteJsonNoBanco(*conn), kMiB);
  }
  const struct {
    const char* Codigo;
    qint64 Bytes, Guardado;
  } casos[] = {{"sob", kMiB - 1, kMiB - 1}, {"exato", kMiB, kMiB}, {"acima", kMiB + 1, kMiB}, {"triplo", 3 * kMiB, kMiB}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Codigo);
    const auto [linha, arquivo] = guardar(c.Codigo, c.Bytes);
    EXPECT_EQ(linha, c.Guardado);
    EXPECT_EQ(arquivo, c.Guardado);
  }

  TPacoteMenor pacote(kMiB);
  TConnection::FecharConexoesOciosas();  // the next session reads the smaller limit
  {
    auto conn = TestEnv::Conexao();
    EXPECT_EQ(LimiteJsonNoBanco(*conn), 491520);
  }
  const auto [linha, arquivo] = guardar("pacote", kMiB);
  EXPECT_EQ(linha, 491520);
  EXPECT_EQ(arquivo, kMiB) << "the file is not cut by the server's limit";
  TConnection::FecharConexoesOciosas();
}

struct StampCase {
  const char* name;
  const char* setup;  // statement run before the stamp, or ""
  bool stamped;
  const char* expected;  // VERSAOTREVALIN afterwards ("" = no row)
};

class VersionStamp : public FoundationDb, public ::testing::WithParamInterface<StampCase> {};

TEST_P(VersionStamp, StampsTheRunningVersion) {
  const StampCase c = GetParam();
  if (*c.setup) TestEnv::Sql(c.setup);
  auto conn = TestEnv::Conexao();
  QStringList errors;
  EXPECT_EQ(AtualizarBanco(20240306, *conn, [&](const QString& e) { errors << e; }), c.stamped);
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_EQ(TestEnv::Valor("SELECT VERSAOTREVALIN FROM configplataformas WHERE COD=1").toString(),
            QString(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionStamp,
    ::testing::Values(StampCase{"NullStamp", "", true, "20240306"},
                      StampCase{"OlderStamp", "UPDATE configplataformas SET VERSAOTREVALIN=20230101", true, "20240306"},
                      StampCase{"NewerStampIsOverwritten", "UPDATE configplataformas SET VERSAOTREVALIN=20250101",
                                true, "20240306"},
                      StampCase{"NoRow", "DELETE FROM configplataformas", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FoundationDb, VersionWriteFailureIsShownAndStartUpGoesOn) {
  TestEnv::Sql("ALTER TABLE configplataformas MODIFY VERSAOTREVALIN VARCHAR(8)");
  TestEnv::Sql("UPDATE configplataformas SET VERSAOTREVALIN='20230101'");
  TestEnv::Sql("CREATE TRIGGER no_stamp BEFORE UPDATE ON configplataformas FOR EACH ROW "
               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='bloqueado'");
  auto conn = TestEnv::Conexao();
  QStringList errors;
  EXPECT_FALSE(AtualizarBanco(20240306, *conn, [&](const QString& e) { errors << e; }));
  TestEnv::Sql("DROP TRIGGER no_stamp");
  TestEnv::Sql("ALTER TABLE configplataformas MODIFY VERSAOTREVALIN INT NULL");
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains("bloqueado")) << errors[0].toStdString();
}

TEST_F(FoundationDb, DailyCleanUpDeletesOnlyRowsOlderThanThirtyDays) {
  auto conn = TestEnv::Conexao();
  // Midnight 30 days ago stays; one second before goes.
  for (const char* when : {"DATE_SUB(CURDATE(), INTERVAL 30 DAY)",
                           "DATE_SUB(DATE_SUB(CURDATE(), INTERVAL 30 DAY), INTERVAL 1 SECOND)",
                           "DATE_SUB(CURDATE(), INTERVAL 90 DAY)", "NOW()"}) {
    conn->Exec(QString("INSERT INTO ifoodlogs (INFO, DATAHORA, PLATAFORMA) VALUES ('x', %1, 'IF')").arg(when));
    conn->Exec(QString("INSERT INTO ifoodpedidosjson (JSON, DATAHORA, PLATAFORMA) VALUES ('{}', %1, 'IF')").arg(when));
  }
  ExecutarTarefasDiarias(FabricaConexoesPadrao());
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO='x'"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Tarefa Inicio de Sistema | Deletar Jsons%registros deletados: 2'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Tarefa Inicio de Sistema | Deletar logs%registros deletados: 2'"), 1);

  ExecutarTarefasDiarias(FabricaConexoesPadrao());  // nothing old left: no further rows
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Tarefa Inicio%'"), 2);
}

// The clean-up runs again only on another day, deletes in batches through the
// date index until nothing old is left, and keeps what is within 30 days.
TEST_F(FoundationDb, DailyCleanUpRunsOncePerDayInBatches) {
  const QDateTime dia(QDate(2024, 5, 10), QTime(9, 0));
  TRelogioTeste::Definir(dia);
  struct Linha {
    int diasAtras;
    int segundosAntes;  // before midnight that many days ago
    bool fica;
  };
  const Linha linhas[] = {{30, 0, true}, {30, 1, false}, {31, 0, false}, {90, 0, false},
                          {400, 0, false}, {0, -3600, true}, {29, 0, true}};
  auto inserir = [&](const QDateTime& hoje) {
    const QDateTime meiaNoite(hoje.date(), QTime(0, 0));
    for (const Linha& l : linhas) {
      const QDateTime quando = meiaNoite.addDays(-l.diasAtras).addSecs(-l.segundosAntes);
      TestEnv::Sql("INSERT INTO ifoodlogs (INFO, DATAHORA, PLATAFORMA) VALUES ('x', :d, 'IF')", {{":d", quando}});
      TestEnv::Sql("INSERT INTO ifoodpedidosjson (CODPEDIDO, JSON, DATAHORA, PLATAFORMA) VALUES (:c, '{}', :d, 'IF')",
                   {{":c", l.fica ? "fica" : "sai"}, {":d", quando}});
    }
  };
  inserir(dia);
  ExecutarTarefasDiarias(FabricaConexoesPadrao(), 2);  // batches of 2: the 4 old rows fill two
  ASSERT_TRUE(EsvaziarLogs());
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='sai'"), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='fica'"), 3);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO='x'"), 3);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Tarefa Inicio de Sistema | Deletar Jsons%registros deletados: 4'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Tarefa Inicio de Sistema | Deletar logs%registros deletados: 4'"), 1);

  // The same day: not due. The next day: due, and the rows that became old go.
  TRelogioTeste::Definir(dia.addSecs(10 * 3600));
  EXPECT_FALSE(TarefasDiariasDevidas());
  TRelogioTeste::Definir(dia.addDays(1));
  EXPECT_TRUE(TarefasDiariasDevidas());
  ExecutarTarefasDiarias(FabricaConexoesPadrao(), 2);
  EXPECT_FALSE(TarefasDiariasDevidas());
  TRelogioTeste::Definir({});
  // The row of exactly 30 days before the first day is now 31 days old.
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='fica'"), 2);
}

// The index the JSON row's look-up needs is made at start on a table that
// lacks it (and left alone on one that has it); the look-up and the
// clean-up's batches each read through their index, however many rows.
TEST_F(FoundationDb, TheJsonRowLookUpAndTheCleanUpReadThroughTheirIndexes) {
  TestEnv::Sql("DROP INDEX IX_IFOODPEDIDOSJSON_PEDIDO ON ifoodpedidosjson");
  QStringList valores;
  for (int i = 0; i < 2000; ++i)
    valores << QString("('ord-%1', '{}', DATE_SUB(NOW(), INTERVAL %2 HOUR), '%3')")
                   .arg(i)
                   .arg(i % 2000)
                   .arg(i % 2 ? "IF" : "DM");
  TestEnv::Sql("INSERT INTO ifoodpedidosjson (CODPEDIDO, JSON, DATAHORA, PLATAFORMA) VALUES " + valores.join(','));
  for (int vez = 0; vez < 2; ++vez) ExecutarTarefasDiarias(FabricaConexoesPadrao());
  ASSERT_TRUE(EsvaziarLogs());
  EXPECT_EQ(TestEnv::Contar("information_schema.statistics",
                            "TABLE_SCHEMA=DATABASE() AND TABLE_NAME='ifoodpedidosjson' AND "
                            "INDEX_NAME='IX_IFOODPEDIDOSJSON_PEDIDO' AND SEQ_IN_INDEX=1 AND COLUMN_NAME='CODPEDIDO'"),
            1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Índice%'"), 0);

  auto conn = TestEnv::Conexao();
  conn->Exec("ANALYZE TABLE ifoodpedidosjson, ifoodlogs");
  struct Plano {
    const char* sql;
    const char* indice;
  };
  for (const Plano& p : {
           Plano{"select COD from ifoodpedidosjson where CODPEDIDO='ord-7' and PLATAFORMA='IF' order by COD desc limit 1",
                 "IX_IFOODPEDIDOSJSON_PEDIDO"},
           Plano{"delete from ifoodpedidosjson where DATAHORA < '2024-01-01' order by DATAHORA limit 1000",
                 "IX_IFOODPEDIDOSJSON_DATA"},
           Plano{"delete from ifoodlogs where DATAHORA < '2024-01-01' order by DATAHORA limit 1000",
                 "IX_IFOODLOGS_DATA"},
       }) {
    SCOPED_TRACE(p.sql);
    QSqlQuery q = conn->Exec(QString("explain ") + p.sql);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(q.record().indexOf("key")).toString(), p.indice);
    EXPECT_NE(q.value(q.record().indexOf("type")).toString(), "ALL");
  }
}

// The packet limit is read once per connection to the server, and a new
// connection reads the limit its session has then (here a smaller one the
// test stands in, so no global of the shared server changes).
TEST_F(FoundationDb, ThePacketLimitIsReadOncePerConnection) {
  const qint64 antes = TestEnv::Valor("SELECT @@GLOBAL.max_allowed_packet").toLongLong();
  auto conn = TConnection::CreateConnection(IPServer());
  auto questions = [&] {
    return conn->Scalar("select VARIABLE_VALUE from information_schema.SESSION_STATUS where VARIABLE_NAME='QUESTIONS'")
        .toLongLong();
  };
  EXPECT_EQ(conn->LimitePacote(), antes);
  const qlonglong q0 = questions();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(conn->LimitePacote(), antes);
  EXPECT_EQ(questions() - q0, 1);  // the counter read alone

  {
    TPacoteMenor menor(1048576);
    EXPECT_EQ(conn->LimitePacote(), antes) << "a session keeps the limit it read";
    auto nova = TConnection::CreateConnection(IPServer());
    EXPECT_EQ(nova->LimitePacote(), 1048576);
  }
  conn.reset();
  TConnection::FecharConexoesOciosas();
  auto depois = TConnection::CreateConnection(IPServer());
  EXPECT_EQ(depois->LimitePacote(), antes);
  EXPECT_EQ(TestEnv::Valor("SELECT @@GLOBAL.max_allowed_packet").toLongLong(), antes);
}

// The statements an order's JSON row costs once its connection read the
// packet limit: inside the order's transaction (under the order's lock) the
// look-up and the write alone; outside one, the order's lock around them.
TEST_F(FoundationDb, TheJsonRowCostsTheLookUpAndTheWriteAlone) {
  struct Caso {
    const char* name;
    bool transacao;
    int statements;
  };
  for (const Caso& c : {Caso{"InTheOrdersTransaction", true, 2}, Caso{"OnItsOwn", false, 4}}) {
    SCOPED_TRACE(c.name);
    auto conn = TConnection::CreateConnection(IPServer());
    conn->LimitePacote();
    auto questions = [&] {
      return conn->Scalar("select VARIABLE_VALUE from information_schema.SESSION_STATUS where VARIABLE_NAME='QUESTIONS'")
          .toLongLong();
    };
    for (int vez = 0; vez < 2; ++vez) {  // the first write inserts, the second replaces
      if (c.transacao) conn->BeginTransaction();
      const qlonglong antes = questions();
      EXPECT_TRUE(GuardarJsonPedido(QString("{\"v\":%1}").arg(vez), c.name, "DM", *conn));
      EXPECT_EQ(questions() - antes - 1, c.statements);  // less the counter read
      if (c.transacao) conn->Commit();
    }
    EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO=:c", {{":c", QString(c.name)}}), 1);
  }
}

TEST_F(FoundationDb, QueryExecuteThreadRunsInTheBackgroundAndSwallowsErrors) {
  QueryExecuteThread("UPDATE configplataformas SET TOKENAA=:t WHERE COD=1", {{":t", "x'y"}}, FabricaConexoesPadrao());
  QueryExecuteThread("UPDATE tabela_que_nao_existe SET A=1", {}, FabricaConexoesPadrao());
  ASSERT_TRUE(TBackground::AguardarTodas(10000));
  EXPECT_EQ(TestEnv::Valor("SELECT TOKENAA FROM configplataformas WHERE COD=1").toString(), "x'y");
  EXPECT_EQ(TestEnv::Contar("ifoodlogs"), 0);
}

namespace {
// The program's connections, handed out only once the test lets them go: a
// probe that asked for one is held under way.
class TFabricaSegura : public IConnectionFactory {
public:
  TDbConnectionPtr Conexao() override {
    {
      std::unique_lock l(FLock);
      ++FPedidas;
      FMudou.notify_all();
      FMudou.wait(l, [&] { return FLiberada; });
    }
    return FabricaConexoesPadrao().Conexao();
  }
  // True once a connection was asked for (within ms).
  bool AguardarPedido(int ms = 20000) {
    std::unique_lock l(FLock);
    return FMudou.wait_for(l, std::chrono::milliseconds(ms), [&] { return FPedidas > 0; });
  }
  void Liberar() {
    std::lock_guard l(FLock);
    FLiberada = true;
    FMudou.notify_all();
  }
  ~TFabricaSegura() override {
    Liberar();
    TBackground::AguardarTodas(10000);  // no probe is left inside
  }

private:
  std::mutex FLock;
  std::condition_variable FMudou;
  int FPedidas = 0;
  bool FLiberada = false;
};
}  // namespace

TEST_F(FoundationDb, LivenessRunsOneProbeAtATimeAndFollowsTheServer) {
  TEstadoTeste state;
  TFabricaSegura fabrica;
  TLivenessProbe probe(state, fabrica);
  EXPECT_TRUE(probe.ConnectionLifeTime(nullptr, {}));
  ASSERT_TRUE(fabrica.AguardarPedido()) << "the probe did not start";
  EXPECT_FALSE(probe.ConnectionLifeTime(nullptr, {})) << "a probe is still running";
  fabrica.Liberar();
  ASSERT_TRUE(TBackground::AguardarTodas(10000));
  EXPECT_TRUE(state.BancoConectado);

  Work->Instalacao("BANCO", "PORTA", "1");
  EXPECT_TRUE(probe.ConnectionLifeTime(nullptr, {}));
  ASSERT_TRUE(TBackground::AguardarTodas(10000));
  EXPECT_FALSE(state.BancoConectado);
}
