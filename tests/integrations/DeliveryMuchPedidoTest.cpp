// Delivery Much order import: order JSON to the rows of the order store.
#include "DeliveryMuchFixture.h"

#include "core/orders/OrderStore.h"
#include "integrations/deliverymuch/DeliveryMuchPedido.h"

namespace {

// Query templates where %1 takes the column expression: kCab reads dm-1's header, kProd the
// top-level line (CODPAI=0), kOpc the first child line by COD, kPag the payment row; each import
// case leaves one order, so each returns one row.
const char* kCab = "SELECT %1 FROM ifoodmovimento WHERE CODPEDIDO='dm-1'";
const char* kProd = "SELECT %1 FROM ifooddetmovimento WHERE CODPAI=0";
const char* kOpc = "SELECT %1 FROM ifooddetmovimento WHERE CODPAI<>0 ORDER BY COD LIMIT 1";
const char* kPag = "SELECT %1 FROM ifoodpagamentos";

// A value as text, NULL as "null".
QString Ler(const char* consulta, const QString& coluna) {
  // CAST AS CHAR makes numbers compare as text (55, 49.01), and IFNULL turns SQL NULL into "null"
  // so an absent field can be expected as a plain string.
  return TestEnv::Valor(QString(consulta).arg("IFNULL(CAST(" + coluna + " AS CHAR), 'null')")).toString();
}

// One check: the query template, the column expression put into it, and the text Ler must return.
struct Esperado {
  const char* consulta;
  const char* coluna;
  const char* valor;
};

// One import case, applied in order: the patch via DefinirDM, the sql statements, then the checks.
struct ImportCase {
  const char* name;
  // A kSem value removes the member, as in NoAddress or NoPaymentTotalWritesNothing.
  std::vector<std::pair<const char*, QJsonValue>> patch;  // dotted member -> value (Undefined removes)
  std::vector<const char*> sql;                           // set-up statements
  std::vector<Esperado> esperado;
  // Written to CONFIG/FUSO; EmptyFusoIsMinusThree sets "" and still expects 12:04:05 from
  // 15:04:05Z, the same as with -03:00.
  const char* fuso = "-03:00";
  // Sets AmbProducaoDM; with false, TestEnvironmentCodes expects id_erp ABCD123XYZ to be stored as
  // CODCARDAPIO 123.
  bool producao = true;
};

class DmImportacao : public DeliveryMuchTestBase, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(DmImportacao, WritesTheRowsTheOrderAsks) {
  const ImportCase& c = GetParam();
  Work->Setup("CONFIG", "FUSO", c.fuso);
  Dm->ConfigDM().Alterar([&](TConfiguracaoDeliveryMuch& s) { s.AmbProducaoDM = c.producao; });
  for (const char* s : c.sql) TestEnv::Sql(s);
  QJsonObject p = PedidoDMBase("dm-1");
  for (const auto& [caminho, valor] : c.patch) DefinirDM(p, caminho, valor);
  // The patched order is wrapped in a {total, docs} list reply and parsed back, so GetPedidoDM
  // gets the same shape as a listing reply.
  const QJsonObject resposta = QJsonDocument::fromJson(QByteArray::fromStdString(ListaDM({p}))).object();

  // The return value is not checked here; the expected rows, or their absence, carry the result.
  Dm->GetPedidoDM("dm-1", resposta);

  for (const Esperado& e : c.esperado) EXPECT_EQ(Ler(e.consulta, e.coluna), e.valor) << e.coluna << " in " << e.consulta;
}

// Undefined, not null: DefinirDM removes the member for it, while a null value would be stored as
// JSON null.
const QJsonValue kSem(QJsonValue::Undefined);

// The base order's product (total_price 23, two of 10.00) and option with the given id_erps.
QJsonArray ProdutosDM(const char* idProduto, const char* idOpcao) {
  // Qt JSON values are copies, so each nested level is taken out, edited and later written back
  // into its parent.
  QJsonObject p = PedidoDMBase()["products"].toArray().first().toObject();
  p["id_erp"] = idProduto;
  QJsonArray grupos = p["groups"].toArray();
  QJsonObject g = grupos[0].toObject();
  QJsonArray subs = g["subgroups"].toArray();
  QJsonObject s = subs[0].toObject();
  QJsonArray itens = s["items"].toArray();
  QJsonObject i = itens[0].toObject();
  i["id_erp"] = idOpcao;
  // Write-back runs innermost first, so each outer copy takes the already edited inner one; in any
  // other order the id_erp change would be lost.
  itens[0] = i, s["items"] = itens, subs[0] = s, g["subgroups"] = subs, grupos[0] = g, p["groups"] = grupos;
  return QJsonArray{p};
}

// Base numbers: created_at 15:04:05Z at FUSO -03:00 gives 12:04:05; SERVICO 5.99 matches delivery
// 5 plus service_fee 0.99, and PRODUTOS 49.01 matches total 55 less that; the product line is 20
// rather than total_price 23 unless a known PRODMODO S product takes 23 with IFOOD S; the option
// is 3 (price 1.5 for a quantity of 2) with its id_erp " 456 " stored as 456; the card payment is
// not prepaid and has TROCO 0.
INSTANTIATE_TEST_SUITE_P(
    Casos, DmImportacao,
    ::testing::Values(
        ImportCase{"Base",
                   {},
                   {},
                   {{kCab, "DATE_FORMAT(DATAHORAPEDIDO,'%Y-%m-%d %H:%i:%s')", "2024-03-06 12:04:05"},
                    {kCab, "PRODUTOS", "49.01"}, {kCab, "SERVICO", "5.99"}, {kCab, "TAXAS", "0.99"},
                    {kCab, "VALOR", "55"}, {kCab, "VALORPAGO", "55"}, {kCab, "TROCO", "null"},
                    {kCab, "DESCONTO", "null"}, {kCab, "ENTREGAR", "S"}, {kCab, "TIPOATENDIMENTO", "E"},
                    {kCab, "STATUS", "P"}, {kCab, "CODPEDIDOCURTO", "A1B2"}, {kCab, "CLIENTE", "Maria"},
                    {kCab, "CODCLIIFOOD", "cli-9"}, {kCab, "UF", "SP"}, {kCab, "`END`", "Rua A"},
                    {kCab, "BAIRRO", "Centro"}, {kCab, "COMPL", "ap 2"}, {kCab, "CEP", "13010000"},
                    {kCab, "PLATAFORMA", "DM"}, {kCab, "NDOC", "null"},
                    {kProd, "NOME", "Pizza"}, {kProd, "VALOR", "20"}, {kProd, "QUANT", "2"},
                    {kProd, "CODCARDAPIO", "123"}, {kProd, "OBS", "sem cebola"}, {kProd, "CODITEM", "1"},
                    {kProd, "TIPO", "X"}, {kProd, "IFOOD", "null"}, {kProd, "PLATAFORMA", "DM"},
                    {kOpc, "NOME", "Catupiry"}, {kOpc, "VALOR", "3"}, {kOpc, "QUANT", "2"},
                    {kOpc, "CODCARDAPIO", "456"}, {kOpc, "CODITEM", "2"},
                    {kOpc, "CODPAI = (SELECT COD FROM ifooddetmovimento WHERE CODPAI=0)", "1"},
                    {kPag, "NOME", "CREDIT_CARD"}, {kPag, "CODE", "CREDIT_CARD"}, {kPag, "VALOR", "55"},
                    {kPag, "VALORPAGO", "55"}, {kPag, "TROCO", "0"}, {kPag, "PREPAGO", "N"},
                    {kPag, "CODPAGVORSEL", "1"}, {kPag, "PLATAFORMA", "DM"}}},
        ImportCase{"Pickup", {{"delivery_form.method", "PICKUP"}}, {}, {{kCab, "ENTREGAR", "N"}}},
        ImportCase{"OtherDeliveryWord", {{"delivery_form.method", "TAKEAWAY"}}, {}, {{kCab, "ENTREGAR", "null"}}},
        ImportCase{"NoAddress", {{"delivery_form.address", kSem}}, {}, {{kCab, "`END`", "null"}, {kCab, "UF", "null"}}},
        ImportCase{"KnownProducts",
                   {},
                   {"INSERT INTO produtos (CODPERS, TIPO, DEL) VALUES ('123','P','N'), ('456','C','N')"},
                   {{kProd, "TIPO", "P"}, {kOpc, "TIPO", "C"}}},
        ImportCase{"ComposedProductTakesItsTotalPrice",
                   {},
                   {"INSERT INTO produtos (CODPERS, TIPO, PRODMODO, DEL) VALUES ('123','P','S','N')"},
                   {{kProd, "VALOR", "23"}, {kProd, "IFOOD", "S"}}},
        // The mode (which prices the line) by the code's number, with or
        // without leading zeros; the type by the code's text.
        ImportCase{"PaddedCodeFindsItsNumbersProduct",
                   {{"products", ProdutosDM("0123", "0456")}},
                   {"INSERT INTO produtos (CODPERS, TIPO, PRODMODO, DEL) VALUES ('123','P','S','N'), ('456','C','N','N')"},
                   {{kProd, "VALOR", "23"}, {kProd, "IFOOD", "S"}, {kProd, "CODCARDAPIO", "123"}, {kProd, "TIPO", "X"},
                    {kOpc, "CODCARDAPIO", "456"}, {kOpc, "TIPO", "X"}}},
        ImportCase{"PlainCodeFindsPaddedProduct",
                   {{"products", ProdutosDM("123", " 456 ")}},
                   {"INSERT INTO produtos (CODPERS, TIPO, PRODMODO, DEL) VALUES ('0123','P','S','N'), ('00456','C','N','N')"},
                   {{kProd, "VALOR", "23"}, {kProd, "IFOOD", "S"}, {kProd, "CODCARDAPIO", "123"}, {kProd, "TIPO", "X"},
                    {kOpc, "TIPO", "X"}}},
        ImportCase{"PaddedCodeFindsPaddedProduct",
                   {{"products", ProdutosDM("0123", "0456")}},
                   {"INSERT INTO produtos (CODPERS, TIPO, PRODMODO, DEL) VALUES ('0123','P','S','N'), ('0456','C','N','N')"},
                   {{kProd, "VALOR", "23"}, {kProd, "IFOOD", "S"}, {kProd, "TIPO", "P"}, {kOpc, "TIPO", "C"}}},
        ImportCase{"NumberWithoutProductPricedAsSent",
                   {{"products", ProdutosDM("0123", "0456")}},
                   {"INSERT INTO produtos (CODPERS, TIPO, PRODMODO, DEL) VALUES ('1230','P','S','N'), ('01234','P','S','N')"},
                   {{kProd, "VALOR", "20"}, {kProd, "IFOOD", "null"}, {kProd, "TIPO", "X"}}},
        ImportCase{"CashWithChange",
                   {{"payment.payment_form.method", "MONEY"}, {"payment.change", 45},
                    {"payment.payment_form.change", 100}},
                   {},
                   {{kPag, "VALORPAGO", "100"}, {kPag, "TROCO", "100"}, {kCab, "TROCO", "45"}}},
        ImportCase{"CashWithoutChangeFor",
                   {{"payment.payment_form.method", "MONEY"}, {"payment.change", 45},
                    {"payment.payment_form.change", 0}},
                   {},
                   {{kPag, "VALORPAGO", "null"}}},
        ImportCase{"CardWithEmptyChange", {{"payment.change", ""}}, {}, {{kPag, "TROCO", "0"}, {kCab, "TROCO", "null"}}},
        ImportCase{"LongNameCutTo44",
                   {{"consumer.name", QString(60, 'N')}},
                   {},
                   {{kCab, "CHAR_LENGTH(CLIENTE)", "44"}}},
        ImportCase{"IdErpNotAWholeNumber",
                   {{"products", QJsonArray{QJsonObject{{"name", "Suco"}, {"id_erp", "abc"}, {"quantity", 1},
                                                         {"size_options", QJsonObject{{"size", QJsonObject{{"price", 7}}}}}}}}},
                   {"INSERT INTO produtos (CODPERS, TIPO, PRODMODO, DEL) VALUES ('abc','P','S','N')"},
                   {{kProd, "CODCARDAPIO", "0"}, {kProd, "TIPO", "X"}, {kProd, "VALOR", "7"}}},
        ImportCase{"EmptyFusoIsMinusThree",
                   {},
                   {},
                   {{kCab, "DATE_FORMAT(DATAHORAPEDIDO,'%H:%i:%s')", "12:04:05"}},
                   ""},
        ImportCase{"CouponThenVlrDesconto",
                   {{"payment.coupon", QJsonObject{{"discount", 7}}}},
                   {},
                   {{kCab, "DESCONTO", "7"}}},
        ImportCase{"VlrDescontoReplacesCoupon",
                   {{"payment.coupon", QJsonObject{{"discount", 7}}}, {"vlrDesconto", 3}},
                   {},
                   {{kCab, "DESCONTO", "3"}}},
        ImportCase{"TestEnvironmentCodes",
                   {{"products", QJsonArray{QJsonObject{{"name", "Pizza"}, {"id_erp", "ABCD123XYZ"}, {"quantity", 1}}}}},
                   {},
                   {{kProd, "CODCARDAPIO", "123"}},
                   "-03:00",
                   false},
        ImportCase{"NoPaymentTotalWritesNothing",
                   {{"payment.total", kSem}},
                   {},
                   {{"SELECT %1 FROM (SELECT COUNT(*) AS N FROM ifoodmovimento) t", "N", "0"},
                    {"SELECT %1 FROM (SELECT COUNT(*) AS N FROM ifoodlogs WHERE INFO LIKE "
                     "'Erro (GetPedidoDM): Pedido dm-1 sem payment.total%%') t",
                     "N", "1"}}},
        ImportCase{"NoPaymentMethodWritesNothing",
                   {{"payment.payment_form.method", kSem}},
                   {},
                   {{"SELECT %1 FROM (SELECT COUNT(*) AS N FROM ifoodmovimento) t", "N", "0"},
                    {"SELECT %1 FROM (SELECT COUNT(*) AS N FROM ifoodlogs WHERE INFO LIKE "
                     "'%%sem payment.payment_form.method%%') t",
                     "N", "1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

using DmImportacaoRepetida = DeliveryMuchTestBase;

// A second intake of a stored order returns true but writes nothing; a TESTE re-import replaces
// the rows instead of adding to them.
TEST_F(DmImportacaoRepetida, IntakeOfAStoredOrderWritesNothingAndATestReimportReplaces) {
  const QJsonObject resposta =
      QJsonDocument::fromJson(QByteArray::fromStdString(ListaDM({PedidoDMBase("dm-1"), PedidoDMBase("dm-2")}))).object();
  // The first intake stores one header, two detail lines and one payment.
  ASSERT_TRUE(Dm->GetPedidoDM("dm-1", resposta));
  // Moving the status to A makes any rewrite of the header visible as a status change.
  TestEnv::Sql("UPDATE ifoodmovimento SET STATUS='A'");
  EXPECT_TRUE(Dm->GetPedidoDM("dm-1", resposta));
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "STATUS='A'"), 1) << "the stored order is not rewritten";
  // Only the first intake announces a new order to the main window.
  EXPECT_EQ(Janela.Chamadas().filter("MostrarPedidoNovo").size(), 1);

  // The order's JSON holds this order only.
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson"), 1);
  const QJsonObject json =
      QJsonDocument::fromJson(TestEnv::Valor("SELECT JSON FROM ifoodpedidosjson").toString().toUtf8()).object();
  // The stored JSON is rebuilt as a list reply with total 1 and dm-1 only, though the reply held
  // dm-1 and dm-2.
  EXPECT_EQ(json, QJsonObject({{"total", 1}, {"docs", QJsonArray{PedidoDMBase("dm-1")}}}));

  // The JSON test window: two re-imports leave one copy of the items.
  const QString texto = QString::fromStdString(ListaDM({PedidoDMBase("dm-1"), PedidoDMBase("dm-2")}));
  // The TESTE form takes the reply as text and picks the order by number; doing it twice leaves
  // the counts at 1, 2 and 1.
  EXPECT_TRUE(Dm->GetPedidoDM("TESTE", texto, "dm-1"));
  EXPECT_TRUE(Dm->GetPedidoDM("TESTE", texto, "dm-1"));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  // dm-2 comes from the same text; both orders share the code A1B2.
  EXPECT_TRUE(Dm->GetPedidoDM("TESTE", texto, "dm-2"));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='dm-2' AND CODPEDIDOCURTO='A1B2'"), 1);
  // A number that is not in the reply fails.
  EXPECT_FALSE(Dm->GetPedidoDM("TESTE", texto, "dm-9"));
  // With two orders in the text and no number, no order can be chosen.
  EXPECT_FALSE(Dm->ImportarJson("DM", "TESTE", texto, "")) << "two orders and no number";
  // A stored order's JSON (one order) needs no number.
  EXPECT_TRUE(Dm->ImportarJson("DM", "TESTE", QString::fromStdString(ListaDM({PedidoDMBase("dm-3")})), ""));
  // A one-order text needs no number: dm-3 is taken.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='dm-3'"), 1);
}

// The parent-price query must run under ONLY_FULL_GROUP_BY; MySQL rejects a grouped query that
// selects a column neither grouped nor aggregated.
TEST_F(DmImportacaoRepetida, ParentPricesRunWhereOnlyFullGroupByIsOn) {
  auto conn = TestEnv::Conexao();
  // Appended to the session's current modes, so only this rule is added.
  conn->Exec("SET SESSION sql_mode = CONCAT(@@sql_mode, ',ONLY_FULL_GROUP_BY')");
  // Order 7: parent 1 (PRODMODO S, CALCPRECOPROD S) with C children of 4 and 6 and a D child of
  // 50; parent 5 with CALCPRECOPROD N and one child; parent 7 with mode M and no children.
  conn->Exec("INSERT INTO ifooddetmovimento (COD, CODMOV, CODPAI, VALOR, TIPO, PRODMODO, CALCPRECOPROD) VALUES "
             "(1, 7, 0, 99, 'P', 'S', 'S'), (2, 7, 1, 4, 'C', NULL, NULL), (3, 7, 1, 6, 'C', NULL, NULL), "
             "(4, 7, 1, 50, 'D', NULL, NULL), (5, 7, 0, 30, 'P', 'S', 'N'), (6, 7, 5, 1, 'C', NULL, NULL), "
             "(7, 7, 0, 12, 'P', 'M', 'S')");
  CalcularPrecoPaisDM(*conn, 7);
  // 10 is the two C children 4 + 6; the D child's 50 and the parent's own 99 are left out.
  EXPECT_EQ(TestEnv::Valor("SELECT VALOR FROM ifooddetmovimento WHERE COD=1").toDouble(), 10);
  // CALCPRECOPROD N keeps 30 even though the row has a child.
  EXPECT_EQ(TestEnv::Valor("SELECT VALOR FROM ifooddetmovimento WHERE COD=5").toDouble(), 30) << "CALCPRECOPROD N";
  // The row with no children keeps its 12.
  EXPECT_EQ(TestEnv::Valor("SELECT VALOR FROM ifooddetmovimento WHERE COD=7").toDouble(), 12) << "no children";
}

}  // namespace
