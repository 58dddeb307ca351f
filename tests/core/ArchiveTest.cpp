// Moving orders into the archive tables, and the clean-up of old orders with
// its internet-time check (a time server on loopback).
#include "FakeSntpServer.h"
#include "core/orders/Archive.h"
#include "core/infra/Connection.h"
#include "core/models/TesteJson.h"
#include "core/orders/Cancelamento.h"
#include "core/orders/EstadoPedido.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// One order in the live tables; returns its COD.
int Pedido(const QString& codPedido, const QVariant& status, int diasAtras, int itens, int pagamentos,
           const QString& plataforma = "IF") {
  // Inserts the header first, then reads its COD back with LAST_INSERT_ID on this same connection,
  // because in MySQL that value is kept per connection.
  auto conn = TestEnv::Conexao();
  conn->Exec(
      "insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, TIPOATENDIMENTO, DATAHORAPEDIDO, CLIENTE, TAXAS, "
      "JSONPEDIDO, SERVIDOR, `END`) values (:c, :p, :s, 'C', DATE_SUB(NOW(), INTERVAL :d DAY), 'Ana', 2.5, "
      "'{\"id\":1}', 'srv1', 'Rua B')",
      {{":c", codPedido}, {":p", plataforma}, {":s", status}, {":d", diasAtras}});
  // COD is the header's auto-increment key, and every item and payment row below points back to it
  // through CODMOV.
  const int cod = conn->Scalar("select LAST_INSERT_ID()").toInt();
  // Items get CODITEM 1..itens and payments get one row each; with itens or pagamentos at zero,
  // the order has no child rows at all.
  for (int i = 1; i <= itens; ++i)
    conn->Exec("insert into ifooddetmovimento (CODITEM, CODMOV, NOME, VALOR, QUANT, TIPO, PLATAFORMA, OBS) "
               "values (:i, :m, 'Item', 10, 1, 'P', :p, 'sem cebola')",
               {{":i", i}, {":m", cod}, {":p", plataforma}});
  for (int i = 1; i <= pagamentos; ++i)
    conn->Exec("insert into ifoodpagamentos (CODMOV, NOME, CODE, VALOR, PLATAFORMA, BANDEIRA) "
               "values (:m, 'Pix', 'PIX', 20, :p, 'VISA')",
               {{":m", cod}, {":p", plataforma}});
  return cod;
}

// Row counts of one order as {header, items, payments}; the defaulted == lets EXPECT_EQ compare a
// whole order at once.
struct TContagem {
  int Cabecalho, Itens, Pagamentos;
  bool operator==(const TContagem&) const = default;
};

// Lets gtest print a failing count as, for example, {1,2,1} instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const TContagem& c) {
  return os << "{" << c.Cabecalho << "," << c.Itens << "," << c.Pagamentos << "}";
}

// Counts the order's rows still in the live tables, matching the header by COD and the child rows
// by CODMOV.
TContagem Vivos(int cod) {
  return {TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", cod}}),
          TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}),
          TestEnv::Contar("ifoodpagamentos", "CODMOV=:c", {{":c", cod}})};
}

// Same counts taken from the archive tables, whose names carry the "am" suffix.
TContagem Arquivados(int cod) {
  return {TestEnv::Contar("ifoodmovimentoam", "COD=:c", {{":c", cod}}),
          TestEnv::Contar("ifooddetmovimentoam", "CODMOV=:c", {{":c", cod}}),
          TestEnv::Contar("ifoodpagamentosam", "CODMOV=:c", {{":c", cod}})};
}

class Archive : public TDatabaseTest {};

}  // namespace

// The four cases cover every mix of items and payments being present or absent.
TEST_F(Archive, MovesTheWholeOrderOnceWithOrWithoutItemsAndPayments) {
  struct {
    int Itens, Pagamentos;
  } casos[] = {{2, 1}, {0, 1}, {2, 0}, {0, 0}};
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.Itens << " itens, " << c.Pagamentos << " pagamentos");
    // Codes such as "p-2-1" keep the orders apart, since the database is not cleared between loop
    // passes.
    const int cod = Pedido(QString("p-%1-%2").arg(c.Itens).arg(c.Pagamentos), "C", 3, c.Itens, c.Pagamentos);
    auto conn = TestEnv::Conexao();
    TArquivoPedidos arquivo(*conn);

    const TResultadoArquivo r = arquivo.Arquivar(cod);
    EXPECT_EQ(r.Situacao, TResultadoArquivo::Arquivado);
    EXPECT_TRUE(r.CabecalhoCopiado);
    EXPECT_EQ(r.ItensCopiados, c.Itens);
    EXPECT_EQ(r.PagamentosCopiados, c.Pagamentos);
    EXPECT_EQ(Vivos(cod), (TContagem{0, 0, 0}));
    EXPECT_EQ(Arquivados(cod), (TContagem{1, c.Itens, c.Pagamentos}));

    // A second run finds nothing left to move and copies nothing again.
    EXPECT_EQ(arquivo.Arquivar(cod).Situacao, TResultadoArquivo::Inexistente);
    // After the second call the archive still holds exactly one copy of each row, so nothing was
    // duplicated.
    EXPECT_EQ(Arquivados(cod), (TContagem{1, c.Itens, c.Pagamentos}));
  }
}

TEST_F(Archive, KeepsEveryColumnTheArchiveHolds) {
  // STATUS is NULL and the platform is "AA", to check that both carry over unchanged.
  const int cod = Pedido("cols", QVariant(), 3, 1, 1, "AA");
  auto conn = TestEnv::Conexao();
  TArquivoPedidos(*conn).Arquivar(cod);
  // concat_ws silently skips NULL arguments, so STATUS is wrapped in ifnull; without that, a NULL
  // status would drop out of the string instead of showing as "null".
  EXPECT_EQ(TestEnv::Valor("select concat_ws('|', CODPEDIDO, PLATAFORMA, CLIENTE, JSONPEDIDO, SERVIDOR, `END`, "
                           "ifnull(STATUS,'null')) from ifoodmovimentoam where COD=:c",
                           {{":c", cod}})
                .toString(),
            "cols|AA|Ana|{\"id\":1}|srv1|Rua B|null");
  EXPECT_EQ(TestEnv::Valor("select concat_ws('|', OBS, PLATAFORMA) from ifooddetmovimentoam where CODMOV=:c",
                           {{":c", cod}})
                .toString(),
            "sem cebola|AA");
  EXPECT_EQ(TestEnv::Valor("select concat_ws('|', BANDEIRA, CODE) from ifoodpagamentosam where CODMOV=:c",
                           {{":c", cod}})
                .toString(),
            "VISA|PIX");
}

// Simulates a run that stopped halfway. The archive already holds the header and the lowest-COD
// item, while all rows are still live.
TEST_F(Archive, FinishesAnEarlierInterruptedMoveWithoutCopyingTwice) {
  const int cod = Pedido("meio", "C", 3, 2, 1);
  // An earlier run copied the header and the first item, then stopped.
  TestEnv::Sql("insert into ifoodmovimentoam (COD, CODPEDIDO) select COD, CODPEDIDO from ifoodmovimento where COD=:c",
               {{":c", cod}});
  TestEnv::Sql("insert into ifooddetmovimentoam (COD, CODMOV, NOME) select COD, CODMOV, NOME from ifooddetmovimento "
               "where CODMOV=:c order by COD limit 1",
               {{":c", cod}});
  auto conn = TestEnv::Conexao();
  const TResultadoArquivo r = TArquivoPedidos(*conn).Arquivar(cod);
  // CabecalhoCopiado false and ItensCopiados 1 show that only the missing rows were copied. The
  // archive ends at {1,2,1}, not {2,3,1}, and the live rows are gone.
  EXPECT_EQ(r.Situacao, TResultadoArquivo::Arquivado);
  EXPECT_FALSE(r.CabecalhoCopiado);
  EXPECT_EQ(r.ItensCopiados, 1);
  EXPECT_EQ(Vivos(cod), (TContagem{0, 0, 0}));
  EXPECT_EQ(Arquivados(cod), (TContagem{1, 2, 1}));
}

// The archive already has this COD, but under CODPEDIDO 'outro'. An existing archived header only
// counts as a finished copy when it belongs to the same order.
TEST_F(Archive, LeavesEverythingWhenTheArchivedCodBelongsToAnotherOrder) {
  const int cod = Pedido("vivo", "C", 3, 1, 1);
  TestEnv::Sql("insert into ifoodmovimentoam (COD, CODPEDIDO) values (:c, 'outro')", {{":c", cod}});
  auto conn = TestEnv::Conexao();
  const TResultadoArquivo r = TArquivoPedidos(*conn).Arquivar(cod);
  // On failure the live rows stay untouched and only the foreign archive header remains. Tabela
  // names the table whose check failed.
  EXPECT_EQ(r.Situacao, TResultadoArquivo::Falhou);
  EXPECT_EQ(r.Tabela, "ifoodmovimento");
  EXPECT_EQ(Vivos(cod), (TContagem{1, 1, 1}));
  EXPECT_EQ(Arquivados(cod), (TContagem{1, 0, 0}));
  // For COD 5, the text would end "where COD=5;]". The header case names the record by CODPEDIDO
  // and writes the target table with an uppercase "AM".
  EXPECT_EQ(TextoFalhaArquivo("Limpar Pedidos Antigos", cod, r),
            "Limpar Pedidos Antigos | Não conseguiu transferir o registro CODPEDIDO=vivo da tabela ifoodmovimento "
            "para ifoodmovimentoAM.\r\n[SQL=select COD from ifoodmovimentoam where COD=" +
                QString::number(cod) + ";]");
}

// An item COD is taken in the archive by a row of CODMOV 99999. The archive counts for this order
// stay at zero, so not even the header was copied before the clash stopped the move.
TEST_F(Archive, LeavesEverythingWhenAnItemCodIsTakenInTheArchive) {
  const int cod = Pedido("item", "C", 3, 1, 1);
  TestEnv::Sql("insert into ifooddetmovimentoam (COD, CODMOV, NOME) select COD, 99999, 'outro' "
               "from ifooddetmovimento where CODMOV=:c",
               {{":c", cod}});
  auto conn = TestEnv::Conexao();
  const TResultadoArquivo r = TArquivoPedidos(*conn).Arquivar(cod);
  EXPECT_EQ(r.Situacao, TResultadoArquivo::Falhou);
  EXPECT_EQ(r.Tabela, "ifooddetmovimento");
  EXPECT_EQ(Vivos(cod), (TContagem{1, 1, 1}));
  EXPECT_EQ(Arquivados(cod), (TContagem{0, 0, 0}));
}

namespace {

// Fixture for the clean-up that checks the PC clock against a time server.
class LimparPedidos : public TDatabaseTest {
protected:
  // Points the HORA settings at the loopback fake server, on whatever port it actually bound.
  void Servidor(const TFakeSntpServer& s) {
    Work->Instalacao("HORA", "SERVIDOR", "127.0.0.1");
    Work->Instalacao("HORA", "PORTA", QString::number(s.Porta()));
  }
};

}  // namespace

TEST_F(LimparPedidos, MovesOnlyOldOrdersThatNothingElseWillFinish) {
  // An offset of 0 makes the fake server's time agree with the PC clock, so the clock check
  // passes.
  TFakeSntpServer sntp(0);
  Servidor(sntp);
  // Statuses C, R, CANSOLICITADO, CANNAOREALIZADO and NULL are moved at 3 days old. A, P, T, V, F,
  // X and the empty string stay even at 30 days. C at 1 day and NULL at 0 days also stay.
  struct {
    QVariant Status;
    int Dias;
    bool Arquivado;
  } casos[] = {{"C", 3, true},  {"R", 3, true},  {"CANSOLICITADO", 3, true}, {"CANNAOREALIZADO", 3, true},
               {QVariant(), 3, true}, {"A", 30, false}, {"P", 30, false}, {"T", 30, false},
               {"V", 30, false}, {"F", 30, false}, {"X", 30, false}, {"", 30, false},
               {"C", 1, false}, {QVariant(), 0, false}};
  std::vector<int> cods;
  // Codes "p0", "p1" and so on come from the vector's size before each push, which also keeps cods
  // aligned with casos by index.
  for (const auto& c : casos) cods.push_back(Pedido("p" + QString::number(cods.size()), c.Status, c.Dias, 2, 1));

  LimparPedidosAntigos(500, FabricaConexoesPadrao());

  for (size_t i = 0; i < cods.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "status " << casos[i].Status.toString().toStdString() << ", "
                                    << casos[i].Dias << " dias");
    EXPECT_EQ(Vivos(cods[i]), (casos[i].Arquivado ? TContagem{0, 0, 0} : TContagem{1, 2, 1}));
    EXPECT_EQ(Arquivados(cods[i]), (casos[i].Arquivado ? TContagem{1, 2, 1} : TContagem{0, 0, 0}));
  }
  // A run where every order moves or is skipped writes no log rows.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs"), 0);
}

// A 7-minute offset blocks the clean-up and logs the gap in minutes, while 4 minutes is tolerated.
// A server that never answers does not block the run.
TEST_F(LimparPedidos, RunsOnlyWhenThePcClockAgreesWithInternetTime) {
  struct {
    const char* Nome;
    TFakeSntpServer::TModo Modo;
    qint64 Deslocamento;
    bool Arquiva;
    QString Log;
  } casos[] = {
      {"sete minutos", TFakeSntpServer::Responder, 7 * 60000, false,
       "Limpar Pedidos Antigos | Diferença entre o relogio do PC e da Internet é de: 7 minutos"},
      {"quatro minutos", TFakeSntpServer::Responder, 4 * 60000, true, ""},
      {"sem resposta", TFakeSntpServer::Calar, 0, true, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    // The database is cleared on each pass because every case reuses the order code "velho" and
    // counts all log rows.
    TestEnv::LimparBanco();
    TFakeSntpServer sntp(c.Deslocamento, c.Modo);
    Servidor(sntp);
    const int cod = Pedido("velho", "C", 3, 1, 1);

    LimparPedidosAntigos(300, FabricaConexoesPadrao());

    EXPECT_EQ(Vivos(cod), (c.Arquiva ? TContagem{0, 0, 0} : TContagem{1, 1, 1}));
    if (c.Log.isEmpty()) {
      EXPECT_EQ(TestEnv::Contar("ifoodlogs"), 0);
    } else {
      // The clock-gap log is written with STATUSCODE '0' and PLATAFORMA 'QT', not the order's
      // platform.
      EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO=:i and STATUSCODE='0' and PLATAFORMA='QT'", {{":i", c.Log}}), 1);
    }
  }
}

// In Rejeitar mode the server answers, but the answer cannot be used. The run then behaves like a
// large gap: nothing moves and a "Diferença" log is written.
TEST_F(LimparPedidos, AnUnusableAnswerIsNotTrusted) {
  TFakeSntpServer sntp(0, TFakeSntpServer::Rejeitar);
  Servidor(sntp);
  const int cod = Pedido("velho", "C", 3, 1, 1);
  LimparPedidosAntigos(300, FabricaConexoesPadrao());
  EXPECT_EQ(Vivos(cod), (TContagem{1, 1, 1}));
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like 'Limpar Pedidos Antigos | Diferença%' and STATUSCODE='0'"), 1);
}

// A failing order does not stop the loop. The next order still moves, and the failure is logged
// with the failing order's CODPEDIDO and platform.
TEST_F(LimparPedidos, AFailingOrderIsLoggedAndTheNextOneStillMoves) {
  TFakeSntpServer sntp(0);
  Servidor(sntp);
  const int preso = Pedido("preso", "R", 3, 1, 1, "DM");
  const int livre = Pedido("livre", "R", 3, 1, 1, "DM");
  // A foreign archive header on preso's COD makes its move fail, exactly as in the single-order
  // test above.
  TestEnv::Sql("insert into ifoodmovimentoam (COD, CODPEDIDO) values (:c, 'outro')", {{":c", preso}});

  LimparPedidosAntigos(300, FabricaConexoesPadrao());

  EXPECT_EQ(Vivos(preso), (TContagem{1, 1, 1}));
  EXPECT_EQ(Vivos(livre), (TContagem{0, 0, 0}));
  EXPECT_EQ(TestEnv::Contar("ifoodlogs",
                            "CODPEDIDO='preso' and STATUSCODE='0' and PLATAFORMA='DM' and INFO like "
                            "'Limpar Pedidos Antigos | Não conseguiu transferir o registro CODPEDIDO=preso%'"),
            1);
}

// For item and payment tables the record is named by CODMOV instead of CODPEDIDO. The check SQL "
// check; " is trimmed inside [SQL=...].
TEST(ArchiveTexts, FailureTextsOfItemsAndPayments) {
  struct {
    const char* Prefixo;
    bool EspacoFinal;
    const char* Tabela;
    const char* Esperado;
  } casos[] = {
      {"Limpar Pedidos Antigos", false, "ifooddetmovimento",
       "Limpar Pedidos Antigos | Não conseguiu transferir o registro CODMOV=7 da tabela ifooddetmovimento para "
       "ifooddetmovimentoAM.\r\n[SQL=check;]"},
      {"Limpar Pedidos Antigos", false, "ifoodpagamentos",
       "Limpar Pedidos Antigos | Não conseguiu transferir o registro CODMOV=7 da tabela ifoodpagamentos para "
       "ifoodpagamentosAM.\r\n[SQL=check;]"},
      {"Monitor de Pedidos", true, "ifooddetmovimento",
       "Monitor de Pedidos | Não conseguiu transferir o registro CODMOV=7 da tabela ifooddetmovimento para "
       "ifooddetmovimentoAM. \r\n[SQL=check;]"},
      {"Monitor de Pedidos", true, "ifoodpagamentos",
       "Monitor de Pedidos | Não conseguiu transferir o registro CODMOV=7 da tabela ifoodpagamentos para "
       "ifoodpagamentosAM. \r\n[SQL=check;]"},
  };
  for (const auto& c : casos) {
    TResultadoArquivo r;
    // Only the fields this text reads are set; no database is involved.
    r.Situacao = TResultadoArquivo::Falhou;
    r.Tabela = c.Tabela;
    r.Verificacao = " check; ";
    // fromUtf8 is needed because the expected text holds the non-ASCII "ã" of "Não". When
    // EspacoFinal is true, a space follows the period before \r\n.
    EXPECT_EQ(TextoFalhaArquivo(c.Prefixo, 7, r, c.EspacoFinal), QString::fromUtf8(c.Esperado));
  }
}

// An order that leaves the live table takes the program's marks with it: the
// store may give its number to a later order (the test window's clean-up
// numbers the tables anew, and so does a server that counts on from the
// highest number after a restart), and that order must be accepted as any.
TEST_F(Archive, AnOrderGivenALeftOrdersNumberIsAcceptedAsAnyOther) {
  // Four ways an order can leave the live table. Each must also drop the order's marks.
  const std::pair<const char*, std::function<void(int)>> saidas[] = {
      {"arquivado", [](int cod) { auto c = TestEnv::Conexao(); TArquivoPedidos(*c).Arquivar(cod); }},
      {"deletado pelo operador", [](int cod) { TCancelamento::DeletarPedido(FabricaConexoesPadrao(), cod); }},
      {"apagado no teste JSON", [](int) { TTesteJson::ApagarPedido("saiu", "IF", FabricaConexoesPadrao()); }},
      {"plataformas limpas", [](int) { TTesteJson::LimparPlataformas(FabricaConexoesPadrao()); }},
  };
  for (const auto& [nome, sair] : saidas) {
    SCOPED_TRACE(nome);
    // The database is cleared on each pass so the reused number can be predicted.
    TestEnv::LimparBanco();
    const int cod = Pedido("saiu", "P", 0, 1, 1);
    {
      auto conn = TestEnv::Conexao();
      // Marks the order as excluded from automatic acceptance; the new order below must not
      // inherit that mark.
      TEstadoPedido::SemAceiteAutomatico(*conn, cod);
    }
    sair(cod);
    // ASSERT ends this pass early if the order was not removed, since the number could not be
    // reused then.
    ASSERT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", cod}}), 0);
    // In MySQL, AUTO_INCREMENT=1 cannot go below the highest existing key plus one. With the order
    // gone, the next insert takes back its COD.
    TestEnv::Sql("alter table ifoodmovimento AUTO_INCREMENT=1");
    ASSERT_EQ(Pedido("novo", "P", 0, 1, 1), cod);
    // Exactly one row must satisfy the automatic-acceptance condition, so no mark survived from
    // the departed order.
    EXPECT_EQ(TestEnv::Valor("select count(*) from ifoodmovimento m where m.COD=:c and " +
                                 TEstadoPedido::CondicaoAceiteAutomatico("m"),
                             {{":c", cod}})
                  .toInt(),
              1);
  }
}
