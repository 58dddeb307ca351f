// The order writer and the typed reads of the order store against a real
// database: whole orders, roll-back of failed ones, the intake lock.
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/models/TesteJson.h"
#include "core/orders/OrderStore.h"
#include "support/TestEnv.h"
#include "integrations/Plataformas.h"

#include <QHash>
#include <QSqlQuery>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Builds one item row with TIPO 'P' and IFOOD 'N'. Each child becomes its own row, linked to this
// one when written.
TOrderItem Item(const QString& nome, double valor, double quant, std::vector<TOrderItem> filhos = {}) {
  return TOrderItem{{{"NOME", nome}, {"VALOR", valor}, {"QUANT", quant}, {"TIPO", "P"}, {"IFOOD", "N"}},
                    std::move(filhos)};
}

// A half-and-half pizza with two flavours plus a drink gives four item rows, with one Pix payment.
// The apostrophe in the customer's name checks that values are bound.
TOrderData Pizza() {
  TOrderData d;
  d.Cabecalho = {{"CODPEDIDOCURTO", "1234"}, {"CLIENTE", "Maria d'Ávila"}, {"VALOR", 55.5},
                 {"STATUS", TStatusPedido::Pendente}, {"TIPOATENDIMENTO", TTipoAtendimento::Imediato},
                 {"END", "Rua A"}, {"ENTREGAR", "S"}};
  d.Itens.push_back(Item("Pizza meia-meia", 50, 1, {Item("Calabresa", 25, 0.5), Item("Mussarela", 25, 0.5)}));
  d.Itens.push_back(Item("Refrigerante", 5.5, 1));
  d.Pagamentos.push_back({{"NOME", "Pix"}, {"CODE", "PIX"}, {"VALOR", 55.5}, {"PREPAGO", "S"}});
  return d;
}

}  // namespace

class OrderStore : public TDatabaseTest {};

TEST_F(OrderStore, WritesAWholeOrderWithChildrenLinkedToTheirParent) {
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  const TGravacaoResultado r = w.GravarPedido("abc-1", TPlataforma::IFood, Pizza());
  // A first write gets a positive CodMov and reports Novo.
  ASSERT_GT(r.CodMov, 0);
  EXPECT_TRUE(r.Novo);

  const auto p = TOrderStore::LerPedido(*conn, r.CodMov);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->CodPedido, "abc-1");
  EXPECT_EQ(p->Plataforma, "IF");
  EXPECT_EQ(p->Cliente, "Maria d'Ávila");
  EXPECT_EQ(p->End, "Rua A");
  EXPECT_DOUBLE_EQ(p->Valor, 55.5);

  const auto itens = TOrderStore::LerItens(*conn, r.CodMov);
  // The tree is written as flat rows, parents before their children. CodPai is 0 for top-level
  // rows and otherwise the parent's Cod, and CodItem counts 1 to n in write order.
  ASSERT_EQ(itens.size(), 4u);
  EXPECT_EQ(itens[0].Nome, "Pizza meia-meia");
  EXPECT_EQ(itens[0].CodPai, 0);
  EXPECT_EQ(itens[1].CodPai, itens[0].Cod);
  EXPECT_EQ(itens[2].CodPai, itens[0].Cod);
  EXPECT_EQ(itens[3].CodPai, 0);
  for (size_t i = 0; i < itens.size(); ++i) {
    EXPECT_EQ(itens[i].CodItem, int(i) + 1);
    EXPECT_EQ(itens[i].CodMov, r.CodMov);
  }
  const auto pags = TOrderStore::LerPagamentos(*conn, r.CodMov);
  ASSERT_EQ(pags.size(), 1u);
  EXPECT_EQ(pags[0].Nome, "Pix");
  EXPECT_EQ(pags[0].CodMov, r.CodMov);
}

TEST_F(OrderStore, AReimportReplacesItsItemsAndPayments) {
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  const auto first = w.GravarPedido("abc-1", "IF", Pizza());
  TOrderData de_novo = Pizza();
  // In Reimportar mode the same code and platform replaces the order's items and payments, so the
  // counts stay at 1, 4 and 1 instead of doubling.
  de_novo.Modo = TModoGravacao::Reimportar;
  const auto second = w.GravarPedido("abc-1", "IF", de_novo);
  EXPECT_EQ(first.CodMov, second.CodMov);
  EXPECT_FALSE(second.Novo);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 4);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  // The same code on another platform is another order.
  const auto other = w.GravarPedido("abc-1", "DM", Pizza());
  EXPECT_NE(other.CodMov, first.CodMov);
  EXPECT_TRUE(other.Novo);
}

TEST_F(OrderStore, IntakeNeverRewritesAStoredOrderAndCompletesAPlaceholderOnce) {
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  // A stored order offered again: nothing written, the hook not run.
  const auto first = w.GravarPedido("abc-1", "IF", Pizza());
  const auto itensAntes = TOrderStore::LerItens(*conn, first.CodMov);
  // Setting STATUS to 'R' lets the check below show that the repeated offer left the stored header
  // untouched.
  conn->Exec("update ifoodmovimento set STATUS='R' where COD=:c", {{":c", first.CodMov}});
  bool hook = false;
  TOrderData outra = Pizza();
  outra.Cabecalho["STATUS"] = "P";
  // The fourth argument is a hook that receives the connection and CodMov after the rows are
  // written. It must not run when the order already exists.
  const auto again = w.GravarPedido("abc-1", "IF", outra, [&](TDbConnection&, int) { hook = true; });
  EXPECT_EQ(again.CodMov, first.CodMov);
  EXPECT_FALSE(again.Novo);
  EXPECT_FALSE(hook);
  EXPECT_EQ(TOrderStore::LerPedido(*conn, first.CodMov)->Status, "R");
  const auto itensDepois = TOrderStore::LerItens(*conn, first.CodMov);
  ASSERT_EQ(itensDepois.size(), itensAntes.size());
  // Unchanged item Cods show the rows were not deleted and written again.
  for (size_t i = 0; i < itensAntes.size(); ++i) EXPECT_EQ(itensDepois[i].Cod, itensAntes[i].Cod);

  // A placeholder is completed by the first intake only.
  const auto ph = w.InserirSeNovo("ph-1", "VS", {{"STATUS", "X"}, {"ETAPA", 1}});
  ASSERT_TRUE(ph.Novo);
  TOrderData completo = Pizza();
  completo.Cabecalho["STATUS"] = "P";
  const auto feito = w.GravarPedido("ph-1", "VS", completo);
  EXPECT_EQ(feito.CodMov, ph.CodMov);
  EXPECT_TRUE(feito.Novo);
  EXPECT_FALSE(w.GravarPedido("ph-1", "VS", completo).Novo);
  EXPECT_EQ(TOrderStore::LerItens(*conn, ph.CodMov).size(), 4u);

  // An archived order is not taken in again, neither whole nor as a placeholder.
  conn->Exec("insert into ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) values (9000, 'old-1', 'AA', 'F')");
  const auto arq = w.GravarPedido("old-1", "AA", Pizza());
  EXPECT_TRUE(arq.Arquivado);
  EXPECT_FALSE(arq.Novo);
  EXPECT_TRUE(w.InserirSeNovo("old-1", "AA", {}).Arquivado);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 2);
}

TEST_F(OrderStore, ItemsOfAnyDepthAreLinkedToTheirParentAndMayDifferInColumns) {
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  TOrderData d = Pizza();
  // A combo whose item has options of its own, rows that set different
  // columns, and a name longer than its column.
  TOrderItem borda{{{"NOME", "Borda"}, {"TIPO", "C"}}, {TOrderItem{{{"NOME", "Catupiry"}, {"VALOR", 3.0}}, {}}}};
  TOrderItem pizza = Item("Pizza do combo", 30, 1, {Item("Atum", 30, 1), borda});
  pizza.Campos.insert("OBS", "sem cebola");
  d.Itens.insert(d.Itens.begin() + 1,
                 TOrderItem{{{"NOME", QString("C").repeated(130)}, {"CODCARDAPIO", 42}}, {pizza, Item("Suco", 6, 1)}});
  const auto r = w.GravarPedido("combo-1", "IF", d);

  const auto itens = TOrderStore::LerItens(*conn, r.CodMov);
  // name -> parent's name, in the order the rows were given (parents first)
  const std::vector<std::pair<QString, QString>> esperado{
      {"Pizza meia-meia", ""}, {"Calabresa", "Pizza meia-meia"}, {"Mussarela", "Pizza meia-meia"},
      {QString("C").repeated(100), ""}, {"Pizza do combo", QString("C").repeated(100)}, {"Atum", "Pizza do combo"},
      {"Borda", "Pizza do combo"}, {"Catupiry", "Borda"}, {"Suco", QString("C").repeated(100)},
      {"Refrigerante", ""}};
  ASSERT_EQ(itens.size(), esperado.size());
  QHash<int, QString> nomePorCod;
  for (const auto& i : itens) nomePorCod.insert(i.Cod, i.Nome);
  for (size_t i = 0; i < itens.size(); ++i) {
    SCOPED_TRACE(esperado[i].first.left(20).toStdString());
    EXPECT_EQ(itens[i].Nome, esperado[i].first);
    EXPECT_EQ(itens[i].CodItem, int(i) + 1);
    EXPECT_EQ(itens[i].CodMov, r.CodMov);
    if (esperado[i].second.isEmpty())
      EXPECT_EQ(itens[i].CodPai, 0);
    else
      EXPECT_EQ(nomePorCod.value(itens[i].CodPai), esperado[i].second);
  }
  // A column a row leaves out keeps the column's default.
  EXPECT_EQ(itens[4].Obs, "sem cebola");
  // Index 5 is Atum, which sets no OBS. Index 6 is Borda, which sets no VALOR. Both read back
  // null.
  EXPECT_TRUE(itens[5].Campos.value("OBS").isNull());
  EXPECT_TRUE(itens[6].Campos.value("VALOR").isNull());
  EXPECT_EQ(itens[3].CodCardapio, 42);
  EXPECT_TRUE(itens[4].Campos.value("CODCARDAPIO").isNull());
  // Another order written meanwhile keeps its own links.
  const auto outro = w.GravarPedido("combo-2", "IF", Pizza());
  const auto outros = TOrderStore::LerItens(*conn, outro.CodMov);
  ASSERT_EQ(outros.size(), 4u);
  EXPECT_EQ(outros[1].CodPai, outros[0].Cod);
  EXPECT_EQ(TOrderStore::LerItens(*conn, r.CodMov)[1].CodPai, itens[0].Cod);
}

// A failure scenario: estragar breaks the order data, and falhaNoDepois makes the after-write hook
// throw.
struct FalhaCase {
  const char* name;
  std::function<void(TOrderData&)> estragar;  // makes the order fail part-way
  bool falhaNoDepois;
};

class OrderStoreRollback : public OrderStore, public ::testing::WithParamInterface<FalhaCase> {};

TEST_P(OrderStoreRollback, AFailedOrderLeavesNothingBehind) {
  const FalhaCase c = GetParam();
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  TOrderData d = Pizza();
  if (c.estragar) c.estragar(d);
  // The hook runs inside the order's transaction. It sees the four item rows before throwing,
  // which proves the later zero counts come from a rollback.
  auto depois = [&](TDbConnection& cx, int codMov) {
    // The helper runs inside the order's transaction on the same connection.
    EXPECT_EQ(&cx, conn.get());
    EXPECT_EQ(cx.Scalar("select count(*) from ifooddetmovimento where CODMOV=:c", {{":c", codMov}}).toInt(), 4);
    if (c.falhaNoDepois) throw TError("preço não calculado");
  };
  // Every case must throw TError and leave no header, item or payment rows.
  EXPECT_THROW(w.GravarPedido("abc-1", "IF", d, depois), TError);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 0);
  // The connection is usable afterwards and the lock is free again.
  EXPECT_NO_THROW(w.GravarPedido("abc-1", "IF", Pizza()));
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 4);
}

// The failures are an unknown item column, a non-numeric payment value, a failing hook, a header
// key shaped like SQL, and a column that the writer fills itself. Each case is named by its name
// field.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderStoreRollback,
    ::testing::Values(
        FalhaCase{"UnknownItemColumn", [](TOrderData& d) { d.Itens[0].Filhos[1].Campos.insert("NOPE", 1); }, false},
        FalhaCase{"DatabaseRefusesAPayment",
                  [](TOrderData& d) { d.Pagamentos.push_back({{"VALOR", "not a number"}}); }, false},
        FalhaCase{"HelperFails", nullptr, true},
        FalhaCase{"HostileColumnName",
                  [](TOrderData& d) { d.Cabecalho.insert("CLIENTE`=1; DROP TABLE ifoodlogs; --", "x"); }, false},
        FalhaCase{"WriterOwnedColumn", [](TOrderData& d) { d.Itens[0].Campos.insert("CODMOV", 99); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrderStore, AFailedImportLeavesThePlaceholderAsItWas) {
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  // The placeholder starts with the status and stage that the assertions below read back as "X"
  // and 1.
  const auto ph = w.InserirSeNovo("dd-9", "DD", {{"STATUS", TStatusPedido::Placeholder}, {"ETAPA", TEtapa::Placeholder}});
  TOrderData d = Pizza();
  d.Pagamentos.push_back({{"VALOR", "x"}});
  // The non-numeric payment makes the database refuse the write. The placeholder must keep its
  // status and stage, with no customer and no items.
  EXPECT_THROW(w.GravarPedido("dd-9", "DD", d), TDatabaseError);
  const auto p = TOrderStore::LerPedido(*conn, ph.CodMov);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Status, "X");
  EXPECT_EQ(p->Etapa, 1);
  EXPECT_TRUE(p->Cliente.isEmpty());
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 0);
}

TEST_F(OrderStore, InserirSeNovoInsertsOnceEvenFromConcurrentRuns) {
  std::atomic<int> novos{0};
  std::vector<std::thread> threads;
  // Eight threads, each with its own connection, race to insert the same order. Exactly one must
  // see Novo and exactly one row may exist.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto conn = TestEnv::Conexao();
      TOrderWriter w(*conn);
      if (w.InserirSeNovo("same-order", "IF", {{"STATUSIFOOD", "PLACED"}}).Novo) ++novos;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(novos.load(), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='same-order'"), 1);
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  const auto again = w.InserirSeNovo("same-order", "IF", {});
  EXPECT_FALSE(again.Novo);
  EXPECT_EQ(again.CodMov, w.BuscarCodMov("same-order", "IF"));
  // BuscarCodMov returns 0 when no order matches the code and platform.
  EXPECT_EQ(w.BuscarCodMov("other", "IF"), 0);
}

TEST_F(OrderStore, TextsLongerThanTheirColumnAreCutAndValuesAreBoundVerbatim) {
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  TOrderData d;
  const QString longo = QString("x").repeated(150);
  const QString hostil = "'); DELETE FROM ifoodmovimento; --";
  // CLIENTE is cut to 100 characters and DDD "011" to "01". The lower-case key "cidade" still
  // reaches its column, and the hostile OBS and the quoted code are stored verbatim.
  d.Cabecalho = {{"CLIENTE", longo}, {"OBS", hostil}, {"DDD", "011"}, {"cidade", "São Paulo"}};
  const auto r = w.GravarPedido("o'1", "IF", d);
  const auto p = TOrderStore::LerPedido(*conn, r.CodMov);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Cliente, longo.left(100));
  EXPECT_EQ(p->Obs, hostil);
  EXPECT_EQ(p->Ddd, "01");
  EXPECT_EQ(p->Cidade, "São Paulo");
  EXPECT_EQ(p->CodPedido, "o'1");
}

TEST_F(OrderStore, TypedReadsAndUpdates) {
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  const auto r = w.InserirSeNovo("n-1", "IF", {});
  auto p = TOrderStore::LerPedido(*conn, w.BuscarCodMov("n-1", "IF"));
  ASSERT_TRUE(p.has_value());
  // StatusNulo is set when the row was inserted without a STATUS.
  EXPECT_TRUE(p->StatusNulo);
  EXPECT_EQ(w.BuscarCodMov("n-1", "DM"), 0);
  // An empty platform finds the order whatever platform it belongs to, while "DM" does not.
  EXPECT_EQ(w.BuscarCodMov("n-1", ""), r.CodMov);

  // AtualizarStatusSe succeeds here although STATUS was null, so a null status matches the empty
  // entry of the allowed list.
  EXPECT_TRUE(TOrderStore::AtualizarStatusSe(*conn, r.CodMov, TStatusPedido::Aceito, {""}));
  // A re-import updates the header columns it is given; the writer's own
  // columns are refused and nothing of that call is kept.
  TOrderData d;
  d.Modo = TModoGravacao::Reimportar;
  d.Cabecalho = {{"MSGETAPA", "ok"}, {"NUMTENTATIVAS", 2}};
  EXPECT_EQ(w.GravarPedido("n-1", "IF", d).CodMov, r.CodMov);
  // PLATAFORMA is a column the writer owns, so this call throws. MSGETAPA stays "ok" because
  // nothing of that call is kept.
  d.Cabecalho = {{"MSGETAPA", "depois"}, {"PLATAFORMA", "DM"}};
  EXPECT_THROW(w.GravarPedido("n-1", "IF", d), TError);
  p = TOrderStore::LerPedido(*conn, r.CodMov);
  EXPECT_EQ(p->Status, "A");
  EXPECT_FALSE(p->StatusNulo);
  EXPECT_EQ(p->MsgEtapa, "ok");
  EXPECT_EQ(p->NumTentativas, 2);
  EXPECT_EQ(p->Plataforma, "IF");
  EXPECT_FALSE(TOrderStore::LerPedido(*conn, 999).has_value());

  // The stored JSON rows as the JSON test window reads them: newest first.
  TestEnv::Sql("insert into ifoodpedidosjson (CODPEDIDO,JSON,PLATAFORMA) values ('n-1','{\"a\":1}','IF'),"
               "('n-1','{\"a\":2}','IF')");
  // ListarJsons lists newest first, so the second inserted row comes back first with "{\"a\":2}".
  const auto jsons = TTesteJson::ListarJsons(FabricaConexoesPadrao());
  ASSERT_EQ(jsons.size(), 2u);
  EXPECT_EQ(jsons[0].Plataforma, "IF");
  EXPECT_EQ(TTesteJson::LerJson(jsons[0].Cod, FabricaConexoesPadrao()), "{\"a\":2}");
}

// The JSON test window reads a bounded page of the most recent rows, however
// many the table keeps.
TEST_F(OrderStore, TheJsonTestListReadsTheNewestPageOnly) {
  QStringList valores;
  // Inserts kJsonsListados + 100 rows in one statement, so the table holds more than one page.
  for (int i = 0; i < TTesteJson::kJsonsListados + 100; ++i) valores << QString("('j-%1','{}','IF',NOW())").arg(i);
  TestEnv::Sql("insert into ifoodpedidosjson (CODPEDIDO,JSON,PLATAFORMA,DATAHORA) values " + valores.join(','));
  const int maior = TestEnv::Valor("select max(COD) from ifoodpedidosjson").toInt();
  const auto jsons = TTesteJson::ListarJsons(FabricaConexoesPadrao());
  ASSERT_EQ(jsons.size(), size_t(TTesteJson::kJsonsListados));
  EXPECT_EQ(jsons.front().Cod, maior);
  // With k listed, the front is the largest COD and the back is that value minus k plus 1, one
  // contiguous page of the newest rows.
  EXPECT_EQ(jsons.back().Cod, maior - TTesteJson::kJsonsListados + 1);
  EXPECT_EQ(jsons.front().CodPedido, QString("j-%1").arg(TTesteJson::kJsonsListados + 99));
}

TEST_F(OrderStore, FlavourSumsReachOnlyTheParentsPricedByThem) {
  auto item = [](const QString& nome, const QVariant& valor, const QString& tipo, const QString& modo,
                 const QString& calc, std::vector<TOrderItem> filhos = {}) {
    return TOrderItem{{{"NOME", nome}, {"VALOR", valor}, {"TIPO", tipo}, {"PRODMODO", modo}, {"CALCPRECOPROD", calc}},
                      std::move(filhos)};
  };
  TOrderData d;
  // Compared as the server compares: case and trailing spaces ignored.
  d.Itens.push_back(item("meia", 1.0, "P", "m ", "s",
                         {item("a", 10.0, "C", "", ""), item("b", 2.5, "c", "", ""), item("borda", 7.0, "D", "", ""),
                          item("nulo", QVariant(), "C", "", "")}));
  // Mode "S" is summed as well. Because its only flavour is null, the parent's VALOR becomes null
  // instead of keeping 3.0.
  d.Itens.push_back(item("so nulos", 3.0, "P", "S", "S", {item("n", QVariant(), "C", "", "")}));
  // The parents below keep their own value: one whose only child is a 'D' border, one with mode
  // 'U', and one with CALCPRECOPROD 'N'.
  d.Itens.push_back(item("sem sabores", 4.0, "P", "M", "S", {item("borda", 7.0, "D", "", "")}));
  d.Itens.push_back(item("fixo", 5.0, "P", "U", "S", {item("x", 9.0, "C", "", "")}));
  d.Itens.push_back(item("sem calculo", 6.0, "P", "M", "N", {item("y", 9.0, "C", "", "")}));
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  // The sum runs as the after-write hook, inside the order's transaction.
  const int cod = w.GravarPedido("soma-1", TPlataforma::DeliveryMuch, d, [](TDbConnection& c, int codMov) {
                     TOrderStore::SomarOpcoesNosPais(c, codMov);
                   }).CodMov;
  QHash<QString, QVariant> valores;
  for (const TPedidoItem& i : TOrderStore::LerItens(*conn, cod))
    if (i.CodPai == 0) valores.insert(i.Nome, i.Campos.value("VALOR"));
  EXPECT_DOUBLE_EQ(valores.value("meia").toDouble(), 12.5);
  EXPECT_TRUE(valores.value("so nulos").isNull());
  EXPECT_DOUBLE_EQ(valores.value("sem sabores").toDouble(), 4.0);
  EXPECT_DOUBLE_EQ(valores.value("fixo").toDouble(), 5.0);
  EXPECT_DOUBLE_EQ(valores.value("sem calculo").toDouble(), 6.0);

  // Rows not yet written (the iFood builder) follow the same rule.
  std::vector<TOrderItem> emMemoria = d.Itens;
  // The in-memory overload must give the same null or numeric value for each parent as the stored
  // rows did.
  TOrderStore::SomarOpcoesNosPais(emMemoria);
  for (const TOrderItem& pai : emMemoria) {
    const QString nome = pai.Campos.value("NOME").toString();
    SCOPED_TRACE(nome.toStdString());
    EXPECT_EQ(pai.Campos.value("VALOR").isNull(), valores.value(nome).isNull());
    EXPECT_DOUBLE_EQ(pai.Campos.value("VALOR").toDouble(), valores.value(nome).toDouble());
  }
}
