// The product look-ups and the pricing reach produtos through the CODPERS
// index, whatever the size of the catalogue: EXPLAIN of their statements shows
// the index and no full scan of produtos, and running the routines themselves
// (with the values bound as they bind them) reads no more rows by scan than
// the order's own item rows. Checked under the server's defaults and with
// ONLY_FULL_GROUP_BY, as a stock MySQL server runs.
#include "core/infra/Connection.h"
#include "core/orders/ImportHelpers.h"
#include "integrations/LeituraPedido.h"
#include "integrations/deliverymuch/DeliveryMuchPedido.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kCatalogo = 3000;

struct TModoSql {
  const char* nome;
  const char* sqlMode;  // appended to the session's sql_mode ("" keeps the default)
};

class IndiceProdutos : public TDatabaseTest, public ::testing::WithParamInterface<TModoSql> {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    // A catalogue of a few thousand products; the order's codes are among the
    // last ones. Some codes are written with leading zeros, the flavour 2998
    // among them: the look-ups by number try every padded form.
    QStringList valores;
    for (int i = 1; i <= kCatalogo; ++i) {
      const QString codigo = i % 7 == 0 || i == 2998 ? QString::number(i).rightJustified(6, '0') : QString::number(i);
      valores << QString("('%1','p%2','%3','%4','N')").arg(codigo).arg(i).arg(i % 3 == 0 ? "P" : "C").arg(i % 2 ? "M" : "N");
    }
    TestEnv::Sql("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values " + valores.join(','));
    // Order 1: a pizza with three flavours and an additional.
    TestEnv::Sql("insert into ifooddetmovimento (CODMOV, CODITEM, CODPAI, TIPO, VALOR, QUANT, CODCARDAPIO, PRODMODO, "
                 "CALCPRECOPROD) values (1, 1, 0, 'P', 0, 1, 2997, 'M', 'S')");
    const int pizza = TestEnv::Valor("select max(COD) from ifooddetmovimento").toInt();
    TestEnv::Sql("insert into ifooddetmovimento (CODMOV, CODITEM, CODPAI, TIPO, VALOR, QUANT, CODCARDAPIO) values "
                 "(1, 2, :p, 'C', 40, 1, 2998), (1, 3, :p, 'C', 50, 1, 2999), (1, 4, :p, 'C', 30, 1, 3000), "
                 "(1, 5, :p, 'D', 5, 1, 2995)",
                 {{":p", pizza}});
    Conn = TestEnv::Conexao();
    Conn->Exec("analyze table produtos, ifooddetmovimento");
    if (*GetParam().sqlMode) Conn->Exec(QString("set session sql_mode = concat(@@sql_mode, ',%1')").arg(GetParam().sqlMode));
  }

  // Each produtos row of the plan: its access type and index.
  struct TLinhaPlano {
    std::string Tipo, Indice;
  };
  std::vector<TLinhaPlano> PlanoProdutos(const QString& sql, const QVariantMap& params) {
    QSqlQuery q = Conn->Exec("explain " + sql, params);
    std::vector<TLinhaPlano> linhas;
    while (q.next()) {
      const QString tabela = q.value(q.record().indexOf("table")).toString();
      if (tabela == "produtos" || tabela == "p")
        linhas.push_back({q.value(q.record().indexOf("type")).toString().toStdString(),
                          q.value(q.record().indexOf("key")).toString().toStdString()});
    }
    return linhas;
  }

  // Rows read by scans (the server's Handler_read_rnd_next) while f runs on
  // this session.
  qlonglong LidasPorVarredura(const std::function<void()>& f) {
    auto ler = [this] {
      return Conn->Scalar("select VARIABLE_VALUE from information_schema.SESSION_STATUS "
                          "where VARIABLE_NAME='HANDLER_READ_RND_NEXT'")
          .toLongLong();
    };
    const qlonglong antes = ler();
    f();
    return ler() - antes;
  }

  TDbConnectionPtr Conn;
};

TEST_P(IndiceProdutos, ExplainShowsTheCodpersIndex) {
  QStringList codigos;
  QVariantMap carregar;
  for (int i = 0; i < 120; ++i) {
    codigos << QString::number(kCatalogo - i);
    carregar.insert(QString(":c%1").arg(i), codigos.last());
  }
  const struct {
    const char* nome;
    QString sql;
    QVariantMap params;
  } consultas[] = {
      {"pricing items", SqlItensPreco(LarguraCodigosComZeros(*Conn)), {{":codmov", 1}}},
      {"product type", SqlTipoProduto, {{":codpers", QString("2999")}}},
      {"product mode", SqlProdModo, {{":codpers", QString::number(2999)}}},
      {"order products", LeituraPedido::TProdutosPedido::SqlCarregar(120), carregar},
  };
  for (const auto& c : consultas) {
    const auto plano = PlanoProdutos(c.sql, c.params);
    ASSERT_FALSE(plano.empty()) << c.nome;
    for (const auto& l : plano) {
      EXPECT_NE(l.Tipo, "ALL") << c.nome;
      EXPECT_NE(l.Tipo, "index") << c.nome;  // a walk over the whole index is a full scan too
      EXPECT_EQ(l.Indice, "IX_PRODUTOS_CODPERS") << c.nome;
    }
  }
}

TEST_P(IndiceProdutos, RoutinesReadNoCatalogueByScan) {
  QStringList codigos;
  QSet<QString> conjunto;
  for (int i = 0; i < 120; ++i) codigos << QString::number(kCatalogo - i), conjunto.insert(codigos.last());
  // Each routine as the imports run it; the bound values are the routine's own.
  const struct {
    const char* nome;
    std::function<void()> f;
  } rotinas[] = {
      {"BuscarTipoProduto", [&] { EXPECT_EQ(BuscarTipoProduto(*Conn, "2999"), "C"); }},
      {"BuscarProdModo(int)", [&] { EXPECT_EQ(BuscarProdModo(*Conn, 2999), "M"); }},
      {"BuscarProdModo(text)", [&] { EXPECT_EQ(BuscarProdModo(*Conn, QString("2998")), "N"); }},
      {"TProdutosPedido", [&] {
         const auto p = LeituraPedido::TProdutosPedido::Carregar(*Conn, codigos);
         EXPECT_EQ(p.TipoProduto("2999"), "C");
         EXPECT_EQ(p.ProdModoInteiro("2999"), "M");
       }},
      {"TTiposProduto", [&] { EXPECT_EQ(LeituraPedido::TTiposProduto::Carregar(*Conn, conjunto).Tipo("2997"), "P"); }},
      {"TProdutosDM", [&] { EXPECT_EQ(TProdutosDM::Carregar(*Conn, codigos).Tipo("3000"), "P"); }},
      {"CalcularValorSabores", [&] { CalcularValorSabores(*Conn, 1); }},
      {"CalcularValorComposicao", [&] { CalcularValorComposicao(*Conn, 1); }},
  };
  // What reading the counter costs by itself.
  const qlonglong base = LidasPorVarredura([] {});
  for (const auto& r : rotinas) {
    const qlonglong lidas = LidasPorVarredura(r.f) - base;
    // At most the order's 5 item rows, never the catalogue of 3,000.
    EXPECT_LT(lidas, 100) << r.nome;
  }
  // The pricing found the three flavours through the index: each split in
  // three under the mode "M" pizza, which takes their sum (40) and the
  // additional (5).
  EXPECT_NEAR(TestEnv::Valor("select VALOR from ifooddetmovimento where CODMOV=1 and TIPO='P'").toDouble(), 45, 1e-9);
  EXPECT_NEAR(TestEnv::Valor("select VALOR from ifooddetmovimento where CODMOV=1 and CODCARDAPIO=2999").toDouble(),
              50.0 / 3, 1e-9);
}

// The order's one product query answers every code as the single-row
// look-ups do: deleted products, codes that differ only in letter case or
// trailing blanks, repeated codes (first by COD), numbers written with
// leading zeros or blanks, codes that are no number.
class ProdutosDoPedido : public TDatabaseTest {};

TEST_F(ProdutosDoPedido, AnswerAsTheSingleLookups) {
  TestEnv::Sql("insert into produtos (CODPERS, TIPO, PRODMODO, DEL) values "
               "('10','P','M','N'), ('11','C','S','S'), ('11','D','T','N'), ('12 ','P','N','N'), ('0013','C','M','N'), "
               "('13','D','S','S'), ('abc','P','T','N'), ('ABC','C','M','N'), ('14','C',NULL,'n'), ('15','P','M',NULL)");
  auto conn = TestEnv::Conexao();
  const QStringList codigos{"10", "11", "12", "13", "0013", " 013", "abc", "ABC", "Abc", "14", "15", "16", "x1", "0"};
  const auto p = LeituraPedido::TProdutosPedido::Carregar(*conn, codigos);
  for (const QString& c : codigos) {
    SCOPED_TRACE(c.toStdString());
    EXPECT_EQ(p.TipoProduto(c), BuscarTipoProduto(*conn, c));
    EXPECT_EQ(p.ProdModoInteiro(c), BuscarProdModo(*conn, c));
  }
  // A few answers spelled out.
  EXPECT_EQ(p.TipoProduto("11"), "D");        // the live one
  EXPECT_EQ(p.ProdModoInteiro("11"), "S");    // the first, deleted or not
  EXPECT_EQ(p.TipoProduto("12"), "P");        // trailing blanks do not count
  EXPECT_EQ(p.ProdModoInteiro(" 013"), "M");  // the number 13: "0013" comes first by COD
  EXPECT_EQ(p.TipoProduto("16"), "X");
  EXPECT_EQ(p.ProdModoInteiro("x1"), "");
}

INSTANTIATE_TEST_SUITE_P(SqlModes, IndiceProdutos,
                         ::testing::Values(TModoSql{"Default", ""}, TModoSql{"OnlyFullGroupBy", "ONLY_FULL_GROUP_BY"}),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
