// iFood order import: header amounts, customer and address, items with their
// options and combos, payments, vouchers and change, written to the test
// database through the JSON test path and the fetch path.
#include "IfoodFixture.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Item rows of the order as "CODITEM|parent CODITEM|CODCARDAPIO|NOME|VALOR|QUANT|TIPO|OBS|IFOOD|PRODMODO|CALCPRECOPROD".
QStringList LinhasItens() {
  // The table is joined to itself on CODPAI, so the parent's CODITEM replaces the raw parent key,
  // and top-level rows get 0.
  auto conn = TestEnv::Conexao();
  QSqlQuery q = conn->Exec(
      "SELECT d.CODITEM, COALESCE(p.CODITEM, 0), d.CODCARDAPIO, d.NOME, d.VALOR, d.QUANT, d.TIPO, d.OBS, d.IFOOD, "
      "d.PRODMODO, d.CALCPRECOPROD FROM ifooddetmovimento d LEFT JOIN ifooddetmovimento p ON p.COD = d.CODPAI "
      "ORDER BY d.CODITEM");
  QStringList linhas;
  while (q.next()) {
    QStringList c;
    for (int i = 0; i < 11; ++i) {
      const QVariant v = q.value(i);
      // A NULL becomes empty text. VALOR, column 4, is printed with two decimals, so 20 reads
      // "20.00".
      c << (v.isNull() ? QString() : (i == 4) ? QString::number(v.toDouble(), 'f', 2) : v.toString());
    }
    linhas << c.join('|');
  }
  return linhas;
}

// The product is inserted as not deleted. An empty prodModo is stored as NULL through NuloTexto(),
// not as empty text.
void Produto(const char* codPers, const char* tipo, const char* prodModo = "", double preco = 0, const char* nome = "") {
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, PRODMODO, PRECO, DEL) VALUES (:c, :n, :t, :m, :p, 'N')",
               {{":c", codPers}, {":n", nome}, {":t", tipo}, {":m", *prodModo ? QVariant(prodModo) : NuloTexto()},
                {":p", preco}});
}

}  // namespace

class IfoodImportacao : public IfoodTestBase {
protected:
  TResultadoEntrada Entrada(const QJsonObject& pedido) {
    // The id "TESTE", an empty event and the JSON text send the order down the test path, so
    // nothing is fetched from the server.
    return Ifood->GetPedidoIF30("TESTE", {}, QString::fromStdString(Texto(pedido)));
  }
  bool Importar(const QJsonObject& pedido) { return Entrada(pedido).Ok();
  }
};

// ---------------------------------------------------------------------------
// Items, options and combos

struct ItemCase {
  const char* name;
  const char* items;   // the order's "items" array
  std::vector<const char*> esperado;
};

class IfoodItens : public IfoodImportacao, public ::testing::WithParamInterface<ItemCase> {};

// The catalogue mixes types P and C, modes S and M, and prices 30 and 25 for codes 10 and 20,
// which combos read. Code 700 exists but is deleted.
TEST_P(IfoodItens, WritesTheRowsOfEachItem) {
  const ItemCase c = GetParam();
  Produto("123", "P");
  Produto("501", "C");
  Produto("600", "P");
  Produto("200", "P", "S");
  Produto("201", "C");
  Produto("202", "C");
  Produto("300", "P", "M");
  Produto("10", "P", "", 30, "Pizza G");
  Produto("20", "P", "", 25, "Pizza M");
  Produto("55", "C");
  Produto("56", "C");
  Produto("60", "C");
  Produto("31", "P");
  TestEnv::Sql("INSERT INTO produtos (CODPERS, TIPO, DEL) VALUES ('700', 'P', 'S')");  // deleted

  QJsonObject pedido = PedidoBase();
  pedido["items"] = QJsonDocument::fromJson(c.items).array();
  const TResultadoEntrada r = Entrada(pedido);
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();

  QStringList esperado;
  for (const char* l : c.esperado) esperado << l;
  // Rows are compared in CODITEM order, with the parent's CODITEM second, so nesting and order are
  // both checked.
  EXPECT_EQ(LinhasItens(), esperado);
}

// Options take the item's quantity into account. In the plain case, Borda has 1 x 2 = QUANT 2 and
// 2 x 2 = 4.00, and Extra, not in the catalogue, gets TIPO X with 3 x 2 = 6 and 6.00. The marker's
// option gets 1.5 x 6 = 9.00. In the S mode, the parent is (10 + 12) x 2 = 44.00, built from the
// options' price while unitPrice 99 is ignored. In the M mode, the parent is optionsPrice 15 x 2 =
// 30.00.
INSTANTIATE_TEST_SUITE_P(
    Cases, IfoodItens,
    ::testing::Values(
        ItemCase{"PlainItemWithOptions",
                 R"([{"externalCode":"123","name":"Pizza","quantity":2,"unitPrice":10,"observations":"sem sal",
                      "options":[{"externalCode":"501","name":"Borda","quantity":1,"unitPrice":2},
                                 {"externalCode":"502","name":"Extra","quantity":3,"unitPrice":1,"observations":"x"}]}])",
                 {"1|0|123|Pizza|20.00|2|P|sem sal|N||", "2|1|501|Borda|4.00|2|C||||", "3|1|502|Extra|6.00|6|X|x|||"}},
        ItemCase{"MarkerItemIsFreeAndHandsItsNoteToOptions",
                 R"([{"externalCode":"F","name":"Marcador","quantity":2,"unitPrice":5,"observations":"bem passado",
                      "options":[{"externalCode":"77","name":"Opcao","quantity":3,"unitPrice":1.5}]}])",
                 {"1|0|0|Marcador|0.00|2|F||N||", "2|1|77|Opcao|9.00|6|X|bem passado|||"}},
        ItemCase{"ProdModoSParentTakesItsFlavours",
                 R"([{"externalCode":"200","name":"Meio a meio","quantity":2,"unitPrice":40,
                      "options":[{"externalCode":"201","name":"Calabresa","quantity":1,"price":10,"unitPrice":99},
                                 {"externalCode":"202","name":"Mussarela","quantity":1,"price":12,"unitPrice":99}]}])",
                 {"1|0|200|Meio a meio|44.00|2|P||S|S|S", "2|1|201|Calabresa|10.00|2|C||||",
                  "3|1|202|Mussarela|12.00|2|C||||"}},
        ItemCase{"ProdModoMValuedByOptionsPrice",
                 R"([{"externalCode":"300","name":"Pizza M","quantity":2,"unitPrice":40,"optionsPrice":15,
                      "options":[{"externalCode":"201","name":"Sabor","quantity":1,"price":7.5}]}])",
                 {"1|0|300|Pizza M|30.00|2|P||S||", "2|1|201|Sabor|15.00|2|C||||"}},
        ItemCase{"OptionThatIsAProductStartsAGroup",
                 R"([{"externalCode":"123","name":"Lanche","quantity":1,"unitPrice":20,
                      "options":[{"externalCode":"600","name":"Batata","quantity":1,"unitPrice":8},
                                 {"externalCode":"501","name":"Molho","quantity":1,"unitPrice":1}]}])",
                 {"1|0|123|Lanche|20.00|1|P||N||", "2|0|600|Batata|8.00|1|P||||", "3|2|501|Molho|1.00|1|C||||"}},
        ItemCase{"ComboWithMarkOneUsesTheItemPrice",
                 R"([{"externalCode":"COMBO.1","name":"Combo","quantity":1,"unitPrice":50,"price":50,
                      "observations":"capricha",
                      "options":[{"externalCode":"1.10.55","name":"Sabor 55","quantity":1,"unitPrice":3},
                                 {"externalCode":"1.10.56","name":"Sabor 56","quantity":1,"unitPrice":4},
                                 {"externalCode":"2.20.60","name":"Sabor 60","quantity":1,"unitPrice":5}]}])",
                 {"1|0|10|Pizza G|50.00|1|P|capricha|||", "2|1|55|Sabor 55|50.00|1|C||||",
                  "3|1|56|Sabor 56|4.00|1|C||||", "4|0|20|Pizza M|50.00|1|P|capricha|||",
                  "5|4|60|Sabor 60|50.00|1|C||||"}},
        ItemCase{"ComboWithoutMarkUsesProductPrices",
                 R"([{"externalCode":"COMBO","name":"Combo","quantity":2,"unitPrice":50,"price":100,
                      "options":[{"externalCode":"1.10.55","name":"Sabor 55","quantity":1,"unitPrice":3}]}])",
                 {"1|0|10|Pizza G|60.00|2|P||||", "2|1|55|Sabor 55|6.00|2|C||||"}},
        ItemCase{"PlainComboProductsAtTheTop",
                 R"([{"externalCode":"COMBO","name":"Combo","quantity":2,"unitPrice":30,
                      "options":[{"externalCode":"0.31","name":"Lanche","quantity":1,"unitPrice":12},
                                 {"externalCode":"0.32","name":"Suco","quantity":2,"unitPrice":3,"observations":"gelo"}]}])",
                 {"1|0|31|Lanche|24.00|2|P||||", "2|0|32|Suco|12.00|4|X|gelo|||"}},
        ItemCase{"ComboProductMissingOrDeletedIsLeftOut",
                 R"([{"externalCode":"COMBO","name":"Combo","quantity":1,"unitPrice":30,
                      "options":[{"externalCode":"1.700.55","name":"Sabor","quantity":1,"unitPrice":3},
                                 {"externalCode":"1.99.56","name":"Outro","quantity":1,"unitPrice":3},
                                 {"externalCode":"1.2.3.4","name":"Estranho","quantity":1,"unitPrice":3}]}])",
                 {}},
        ItemCase{"ComboGroupThatIsNotANumberEndsThatItemsOptions",
                 R"([{"externalCode":"COMBO","name":"Combo","quantity":1,"unitPrice":30,
                      "options":[{"externalCode":"1.10.55","name":"Sabor 55","quantity":1,"unitPrice":3},
                                 {"externalCode":"x.10.56","name":"Outro","quantity":1,"unitPrice":3},
                                 {"externalCode":"2.20.60","name":"Sabor 60","quantity":1,"unitPrice":5}]},
                     {"externalCode":"123","name":"Ok","quantity":1,"unitPrice":1}])",
                 {"1|0|10|Pizza G|30.00|1|P||||", "2|1|55|Sabor 55|3.00|1|C||||", "3|0|123|Ok|1.00|1|P||N||"}},
        ItemCase{"CodesKeepOnlyDigits",
                 R"([{"externalCode":"AB12","name":"Misto","quantity":1,"unitPrice":7},
                     {"externalCode":"XYZ","name":"Sem codigo","quantity":1,"unitPrice":1},
                     {"name":"Sem externalCode","quantity":1,"unitPrice":2,"observations":"perdida"}])",
                 {"1|0|12|Misto|7.00|1|X||N||", "2|0||Sem codigo|1.00|1|X||N||",
                  "3|0|0|Sem externalCode|2.00|1|X||N||"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A code is a number: written with leading zeros in the catalogue or in the
// order, the item still finds its product and is priced by its mode.
TEST_F(IfoodImportacao, PaddedAndUnpaddedCodesFindTheirProduct) {
  // The catalogue stores "0012" padded and "7" unpadded, while the orders send "12" and "007".
  Produto("0012", "P", "S");
  Produto("7", "P", "S");
  const struct {
    const char* codigo;
    const char* linha;
  } casos[] = {// priced by its complements (none here): the mode is what was found
                     {"12", "1|0|12|Item|0.00|1|X||S|S|S"},
                     {"007", "1|0|7|Item|0.00|1|X||S|S|S"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.codigo);
    // Only the item rows are cleared between cases, so LinhasItens sees just the current case's
    // row.
    TestEnv::Sql("DELETE FROM ifooddetmovimento");
    QJsonObject pedido = PedidoBase();
    pedido["items"] = QJsonArray{QJsonObject{{"externalCode", c.codigo}, {"name", "Item"}, {"quantity", 1},
                                             {"unitPrice", 10}, {"options", QJsonArray{}}}};
    const TResultadoEntrada r = Entrada(pedido);
    ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();
    EXPECT_EQ(LinhasItens(), QStringList{c.linha});
  }
}

// The combo option names product 99, which is not in the catalogue. The import still succeeds, and
// a log row mentions "Produto 99".
TEST_F(IfoodImportacao, MissingComboProductIsLogged) {
  QJsonObject pedido = PedidoBase();
  pedido["items"] = QJsonDocument::fromJson(R"([{"externalCode":"COMBO","name":"Combo","quantity":1,
      "options":[{"externalCode":"1.99.56","name":"Outro","quantity":1,"unitPrice":3}]}])").array();
  ASSERT_TRUE(Importar(pedido));
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ord-1' AND INFO LIKE '%Produto 99%'"), 1);
}

TEST_F(IfoodImportacao, ItemThatCannotBeWrittenRollsTheOrderBack) {
  QJsonObject pedido = PedidoBase();
  pedido["items"] = QJsonDocument::fromJson(R"([{"externalCode":"123","name":"Ok","quantity":1,"unitPrice":1},
      {"externalCode":"124","name":"Demais","quantity":1,"unitPrice":1}])").array();
  // The trigger lets the first item in and fails the second, so the failure comes halfway through
  // writing the order.
  TestEnv::Sql("CREATE TRIGGER sem_demais BEFORE INSERT ON ifooddetmovimento FOR EACH ROW "
               "BEGIN IF NEW.NOME='Demais' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='item recusado'; END IF; END");
  EXPECT_FALSE(Importar(pedido));
  // The trigger is dropped right after the import, before the checks, so it is gone even when a
  // check fails.
  TestEnv::Sql("DROP TRIGGER sem_demais");
  // No header and no item survive, including the item written before the failure. A log row
  // carries the trigger's message.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ord-1' AND INFO LIKE '%item recusado%'"), 1);
}

// ---------------------------------------------------------------------------
// Header, payments, vouchers and change

struct HeaderCase {
  const char* name;
  const char* patch;                              // members replaced in the base order
  std::vector<std::pair<const char*, const char*>> colunas;  // header column -> text ("<null>")
  std::vector<const char*> pagamentos;            // "NOME|CODE|VALOR|VALORPAGO|TROCO|PREPAGO|TIPO|BANDEIRA"
};

class IfoodCabecalho : public IfoodImportacao, public ::testing::WithParamInterface<HeaderCase> {};

// Each header column is read by name. NULL becomes "<null>", doubles get two decimals, and
// date-times become yyyy-MM-dd HH:mm:ss, so case texts can be compared directly.
TEST_P(IfoodCabecalho, WritesHeaderAndPayments) {
  const HeaderCase c = GetParam();
  const TResultadoEntrada r = Entrada(PedidoCom(c.patch));
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();

  auto conn = TestEnv::Conexao();
  QSqlQuery h = conn->Exec("SELECT * FROM ifoodmovimento WHERE CODPEDIDO='ord-1'");
  ASSERT_TRUE(h.next());
  for (const auto& [coluna, esperado] : c.colunas) {
    const QVariant v = h.value(coluna);
    QString texto;
    if (v.isNull()) texto = "<null>";
    else if (v.typeId() == QMetaType::Double) texto = QString::number(v.toDouble(), 'f', 2);
    else if (v.typeId() == QMetaType::QDateTime) texto = v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
    else texto = v.toString();
    EXPECT_EQ(texto, esperado) << coluna;
  }

  QSqlQuery p = conn->Exec("SELECT NOME, CODE, VALOR, VALORPAGO, TROCO, PREPAGO, TIPO, BANDEIRA, CODPAGVORSEL, "
                           "PLATAFORMA FROM ifoodpagamentos ORDER BY COD");
  QStringList pagamentos;
  while (p.next()) {
    pagamentos << QStringList{p.value(0).toString(), p.value(1).toString(),
                              QString::number(p.value(2).toDouble(), 'f', 2),
                              QString::number(p.value(3).toDouble(), 'f', 2),
                              QString::number(p.value(4).toDouble(), 'f', 2), p.value(5).toString(),
                              p.value(6).toString(), p.value(7).toString()}
                      .join('|');
    // Every payment row must have CODPAGVORSEL 1 and PLATAFORMA IF, and this is checked row by
    // row.
    EXPECT_EQ(p.value(8).toString(), "1");
    EXPECT_EQ(p.value(9).toString(), "IF");
  }
  QStringList esperado;
  for (const char* l : c.pagamentos) esperado << l;
  EXPECT_EQ(pagamentos, esperado);
}

// Plain case: createdAt 13:05:09Z is stored as 10:05:09, three hours earlier and without
// milliseconds. "0800 123" loses its blank. The code CREONLVISA is built from the method's first
// three letters, the type's first three and the brand. With benefits, VALOR is 55 + 5 = 60, the
// merchant's 6 goes to DESCONTO, VALORPAGO is 60 - 6 = 54, and iFood's 4 becomes a voucher row.
// For the external voucher, VALOR is 45 + 3 = 48 and the OUTRO 9 is ignored. For fees, the last
// typed fee, 1.5, becomes TAXAS, and SERVICO is 5 + 1.5 = 6.50.
INSTANTIATE_TEST_SUITE_P(
    Cases, IfoodCabecalho,
    ::testing::Values(
        HeaderCase{"PlainDelivery",
                   "{}",
                   {{"CODPEDIDOCURTO", "1234"}, {"PRODUTOS", "40.00"}, {"SERVICO", "5.00"}, {"DESCONTO", "0.00"},
                    {"TAXAS", "0.00"}, {"VALOR", "45.00"}, {"VALORPAGO", "45.00"}, {"TROCO", "<null>"},
                    {"CODCLIIFOOD", "cli-1"}, {"CLIENTE", "Maria"}, {"NDOC", "123"}, {"FONE", "0800123"},
                    {"IDPEDIDOTMP", "12345678"}, {"END", "Rua A"}, {"NUM", "10"}, {"COMPL", ""},
                    {"BAIRRO", "Centro"}, {"CIDADE", "Campinas"}, {"UF", "SP"}, {"CEP", "13010000"},
                    {"REFERENCIA", ""}, {"ENTREGAR", "S"}, {"TIPOATENDIMENTO", "E"}, {"TIPOPEDIDO", "ENTREGA"},
                    {"OBS", ""}, {"STATUS", "<null>"}, {"STATUSIFOOD", "PLACED"}, {"IDPEDIDO", "1234"},
                    {"DATAHORAPEDIDO", "2024-03-06 10:05:09"}, {"DATAHORAENTREGA", "<null>"}, {"PLATAFORMA", "IF"}},
                   {"CREDIT|CREONLVISA|45.00|45.00|0.00|S||VISA"}},
        HeaderCase{"BenefitsSplitBetweenRestaurantAndIfood",
                   R"({"total":{"subTotal":55,"deliveryFee":5,"orderAmount":50},
                       "benefits":[{"value":10,"sponsorshipValues":[{"name":"MERCHANT","value":6},
                                                                    {"name":"IFOOD","value":4}]}],
                       "payments":{"prepaid":1,"methods":[{"method":"PIX","type":"ONLINE","value":50}]}})",
                   {{"VALOR", "60.00"}, {"DESCONTO", "6.00"}, {"VALORPAGO", "54.00"},
                    {"OBS", "Voucher Restaurante R$6.00"}},
                   {"PIX|PIXONL|50.00|50.00|0.00|S||", "VOUCHER_IFOOD|VOUCHER_IFOOD|4.00|4.00|0.00|S|D|"}},
        HeaderCase{"ExternalVoucher",
                   R"({"benefits":[{"value":3,"sponsorshipValues":[{"name":"EXTERNAL","value":3},
                                                                   {"name":"OUTRO","value":9}]}]})",
                   {{"VALOR", "48.00"}, {"DESCONTO", "0.00"}, {"VALORPAGO", "48.00"}},
                   {"CREDIT|CREONLVISA|45.00|45.00|0.00|S||VISA",
                    "VOUCHER_EXTERNAL|VOUCHER_EXTERNAL|3.00|3.00|0.00|S|D|"}},
        HeaderCase{"LastTypedFeeWins",
                   R"({"additionalFees":[{"type":"SMALL_ORDER","value":2},{"value":7},{"type":"X","value":1.5}]})",
                   {{"TAXAS", "1.50"}, {"SERVICO", "6.50"}},
                   {"CREDIT|CREONLVISA|45.00|45.00|0.00|S||VISA"}},
        HeaderCase{"CashWithChange",
                   R"({"total":{"subTotal":45,"deliveryFee":5,"orderAmount":50},
                       "payments":{"methods":[{"method":"CASH","type":"OFFLINE","value":50,"cash":{"changeFor":100}}]}})",
                   {{"VALORPAGO", "100.00"}, {"TROCO", "50.00"}},
                   {"CASH|CASOFF|50.00|100.00|100.00|N||"}},
        HeaderCase{"CashForTheExactAmountHasNoChange",
                   R"({"payments":{"methods":[{"method":"CASH","type":"OFFLINE","value":45,"cash":{"changeFor":45}}]}})",
                   {{"VALORPAGO", "45.00"}, {"TROCO", "<null>"}},
                   {"CASH|CASOFF|45.00|45.00|45.00|N||"}},
        HeaderCase{"CardlessMethodsUseTheOtherRule",
                   R"({"payments":{"methods":[{"method":"OTHER","type":"online","value":20},
                                              {"method":"MEAL_VOUCHER","type":"OFFLINE","value":25,
                                               "card":{"brand":"TICKET RESTAURANTE"}},
                                              {"type":"ONLINE","value":0}]}})",
                   {},
                   {"OTHER|OTHONL|20.00|20.00|0.00|S||", "MEAL_VOUCHER|MEAOFFTICKETRESTAURANTE|25.00|25.00|0.00|N||TICKET RESTAURANTE",
                    "|MEAOFFTICKETRESTAURANTE|0.00|0.00|0.00|S||"}},
        HeaderCase{"LongNameAndSpacedPhone",
                   R"({"customer":{"id":"c9","name":"Maria Aparecida dos Santos Oliveira Pereira da Silva Souza",
                                   "phone":{"number":"11 98765 4321 999"}}})",
                   {{"CLIENTE", "Maria Aparecida dos Santos Oliveira Pereira "}, {"FONE", "11987654321"},
                    {"IDPEDIDOTMP", "<null>"}, {"NDOC", ""}},
                   {"CREDIT|CREONLVISA|45.00|45.00|0.00|S||VISA"}},
        HeaderCase{"NameCutBeforeAnEmojiAcrossTheCut",
                   R"({"customer":{"id":"c9","name":"Maria Aparecida dos Santos Oliveira Pereira🍕 Souza"}})",
                   {{"CLIENTE", "Maria Aparecida dos Santos Oliveira Pereira"}},
                   {"CREDIT|CREONLVISA|45.00|45.00|0.00|S||VISA"}},
        HeaderCase{"ScheduledOrder",
                   R"({"orderTiming":"SCHEDULED","schedule":{"deliveryDateTimeEnd":"2024-03-07T22:30:00.000Z"}})",
                   {{"TIPOATENDIMENTO", "A"}, {"DATAHORAENTREGA", "2024-03-07 19:30:00"}},
                   {"CREDIT|CREONLVISA|45.00|45.00|0.00|S||VISA"}},
        HeaderCase{"IndoorTable",
                   R"({"orderType":"INDOOR","indoor":{"mode":"TABLE","table":"mesa 5"},"delivery":null})",
                   {{"ENTREGAR", "N"}, {"TIPOPEDIDO", "MESA 5"}},
                   {"CREDIT|CREONLVISA|45.00|45.00|0.00|S||VISA"}},
        // Paid already or not, by each method's own prepaid flag (or type).
        HeaderCase{"PrepaidFlagPerMethod",
                   R"({"payments":{"prepaid":45,"methods":[
                         {"method":"CREDIT","prepaid":true,"value":20,"card":{"brand":"VISA"}},
                         {"method":"DEBIT","prepaid":false,"value":25,"card":{"brand":"ELO"}}]}})",
                   {},
                   {"CREDIT|CREVISA|20.00|20.00|0.00|S||VISA", "DEBIT|DEBELO|25.00|25.00|0.00|N||ELO"}},
        HeaderCase{"OfflineCardPaidOnDelivery",
                   R"({"payments":{"prepaid":0,"methods":[
                         {"method":"CREDIT","type":"OFFLINE","value":45,"card":{"brand":"VISA"}}]}})",
                   {},
                   {"CREDIT|CREOFFVISA|45.00|45.00|0.00|N||VISA"}},
        // Neither type nor flag: the order's prepaid text decides ("1").
        HeaderCase{"MethodWithoutTypeNorFlag",
                   R"({"payments":{"prepaid":1,"methods":[{"method":"PIX","value":45}]}})",
                   {},
                   {"PIX|PIX|45.00|45.00|0.00|S||"}},
        HeaderCase{"PhoneNullIsEmptyText",
                   R"({"customer":{"id":"c9","name":"Ana","phone":null}})",
                   {{"FONE", ""}},
                   {"CREDIT|CREONLVISA|45.00|45.00|0.00|S||VISA"}},
        HeaderCase{"TakeoutWithPickupCode",
                   R"({"orderType":"TAKEOUT","delivery":{"pickupCode":"9876"}})",
                   {{"ENTREGAR", "N"}, {"TIPOPEDIDO", "RETIRAR"}, {"OBS", "Código de Coleta: 9876"}, {"END", ""}},
                   {"CREDIT|CREONLVISA|45.00|45.00|0.00|S||VISA"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same order is rejected twice, but only one message reaches the window, and it names the
// order's id.
TEST_F(IfoodImportacao, OrderWithoutCustomerIdIsNotImportedAndToldOnceNamingIt) {
  // Offered again at every poll: the operator hears of it once.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(Importar(PedidoCom(R"({"customer":{"name":"Sem id"}})")));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 0);
  const QStringList mensagens = Janela.Chamadas().filter("Mensagem(");
  ASSERT_EQ(mensagens.size(), 1) << mensagens.join('\n').toStdString();
  EXPECT_TRUE(mensagens[0].contains("Não foi possivel importar o pedido, ID do cliente não localizado no JSON."));
  EXPECT_TRUE(mensagens[0].contains(PedidoBase().value("id").toString())) << mensagens[0].toStdString();
}

// A second import of the same id replaces the items and payments. The new rows start again at
// CODITEM 1, and no old row is left.
TEST_F(IfoodImportacao, TestOrderImportedTwiceIsReplacedWhole) {
  ASSERT_TRUE(Importar(PedidoBase()));
  QJsonObject segunda = PedidoBase();
  segunda["items"] = QJsonDocument::fromJson(R"([{"externalCode":"9","name":"Novo","quantity":1,"unitPrice":3},
      {"externalCode":"8","name":"Outro","quantity":1,"unitPrice":3}])").array();
  ASSERT_TRUE(Importar(segunda));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(LinhasItens(), (QStringList{"1|0|9|Novo|3.00|1|X||N||", "2|0|8|Outro|3.00|1|X||N||"}));
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
}

// A test import is shown, never accepted automatically: it is the operator's.
TEST_F(IfoodImportacao, ATestImportIsShownButNotAcceptedWhatEverTheSwitchSays) {
  // With automatic acceptance on, the window's only call is MostrarPedidoNovo with the order's COD
  // and E, and the trevalinpedidos row carries SEMACEITEAUTO 'S'.
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  ASSERT_TRUE(Importar(PedidoBase()));
  const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento").toInt();
  EXPECT_EQ(Janela.Chamadas(), (QStringList{QString("MostrarPedidoNovo(%1,E)").arg(cod)}));
  EXPECT_EQ(TestEnv::Contar("trevalinpedidos", "CODMOV=:c and SEMACEITEAUTO='S'", {{":c", cod}}), 1);
}

// On the fetch path, a JSON copy is kept in ifoodpedidosjson and in the window memo, IDPEDIDO
// takes the event id ev-1, and SERVIDOR is filled in.
TEST_F(IfoodImportacao, FetchedOrderKeepsItsJsonCopies) {
  Server->Responder("GET", "/order/v1.0/orders/ord-1", {200, Texto(PedidoBase())});
  ASSERT_TRUE(Ifood->GetPedidoIF30("ord-1", TEventoIF{"ev-1", "ord-1", "PLACED", "2024-03-06T13:05:09Z"}).Ok());
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='ord-1' AND PLATAFORMA='IF'"), 1);
  EXPECT_FALSE(Janela.Memo("MemoJSonPedidoIF").isEmpty());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1' AND IDPEDIDO='ev-1' AND SERVIDOR IS NOT NULL"), 1);
}

// Two ids are used, so the scheduled order is stored beside the first instead of replacing it.
TEST_F(IfoodImportacao, OnlyScheduledOrdersRaiseTheSchedulesCallout) {
  ASSERT_TRUE(Importar(PedidoBase("ord-1")));
  EXPECT_FALSE(Janela.Chamadas().contains("AlertaAgendamentos(true)"));
  ASSERT_TRUE(Importar(PedidoCom(
      R"({"orderTiming":"SCHEDULED","schedule":{"deliveryDateTimeEnd":"2024-03-07T22:30:00.000Z"}})", "ord-2")));
  EXPECT_TRUE(Janela.Chamadas().contains("AlertaAgendamentos(true)"));
  EXPECT_TRUE(Janela.Chamadas().contains("FiltrarPedidos(E)")) << "the list stays on deliveries";
  // No MostrarPedidoNovo call ends in ",A)", so the scheduled order is never shown under the A
  // filter.
  EXPECT_TRUE(Janela.Chamadas().filter("MostrarPedidoNovo(").filter(",A)").isEmpty());
}
