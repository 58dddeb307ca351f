// Anota AI order import: header, items in their five layouts, payments and
// change, as tables of order JSON to stored rows; and orders that cannot be
// stored, which must leave nothing behind.
#include "AnotaAiFixture.h"

namespace {

// Lets googletest print QString values as quoted text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Columns that ValorCelula formats as amounts with two decimals. Other numbers keep their plain
// form.
const QStringList kValores{"PRODUTOS", "SERVICO", "DESCONTO", "VALOR", "VALORPAGO", "TROCO"};

// "COL=valor" for each asked column of the AA order.
QStringList Cabecalho(const QStringList& colunas) {
  // Reads only the first AA row, so each case relies on its import storing a single AA order.
  auto conn = TestEnv::Conexao();
  QSqlQuery q = conn->Exec("SELECT * FROM ifoodmovimento WHERE PLATAFORMA='AA'");
  QStringList r;
  // A missing order gives a one-entry list that cannot equal any expected list, so the comparison
  // fails readably.
  if (!q.next()) return {"sem pedido"};
  // Each column is read by name, so the order of the result follows the order of the asked
  // columns.
  for (const QString& c : colunas) r << c + "=" + ValorCelula(q.value(c), kValores.contains(c));
  return r;
}

// "NOME|VALOR|QUANT|CODCARDAPIO|pai|IFOOD|PRODMODO|CALCPRECOPROD|TIPO|OBS" per item row, in CODITEM order.
QStringList Itens() {
  auto conn = TestEnv::Conexao();
  // The self LEFT JOIN on CODPAI puts the parent item's name in the fifth column. Top-level items
  // get NULL there, printed as "-".
  QSqlQuery q = conn->Exec(
      "SELECT i.NOME, i.VALOR, i.QUANT, i.CODCARDAPIO, p.NOME, i.IFOOD, i.PRODMODO, i.CALCPRECOPROD, i.TIPO, i.OBS "
      "FROM ifooddetmovimento i LEFT JOIN ifooddetmovimento p ON p.COD=i.CODPAI ORDER BY i.CODITEM");
  QStringList r;
  while (q.next()) {
    QStringList c;
    // Index 1 is VALOR, the only amount column of the row.
    for (int i = 0; i < 10; ++i) c << ValorCelula(q.value(i), i == 1);
    r << c.join('|');
  }
  return r;
}

// "NOME|CODE|TIPO|VALOR|VALORPAGO|TROCO|PREPAGO|CODPAGVORSEL" per payment row.
QStringList Pagamentos() {
  auto conn = TestEnv::Conexao();
  // PLATAFORMA is read as a ninth column, so every expected row ends with "|AA".
  QSqlQuery q = conn->Exec(
      "SELECT NOME, CODE, TIPO, VALOR, VALORPAGO, TROCO, PREPAGO, CODPAGVORSEL, PLATAFORMA FROM ifoodpagamentos ORDER BY COD");
  QStringList r;
  while (q.next()) {
    QStringList c;
    // Indexes 3 to 5 are VALOR, VALORPAGO and TROCO, printed with two decimals.
    for (int i = 0; i < 9; ++i) c << ValorCelula(q.value(i), i >= 3 && i <= 5);
    r << c.join('|');
  }
  return r;
}

// Adds a menu product keyed by its CODPERS text. An empty prodModo is stored as NuloTexto()
// instead of an empty string, and DEL defaults to "N".
void Produto(const QString& cod, const QString& nome, const QString& tipo, const QString& prodModo, double preco = 0,
             const QString& del = "N") {
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, PRODMODO, PRECO, DEL) VALUES (:c,:n,:t,:m,:p,:d)",
               {{":c", cod}, {":n", nome}, {":t", tipo}, {":m", prodModo.isEmpty() ? NuloTexto() : QVariant(prodModo)},
                {":p", preco}, {":d", del}});
}

}  // namespace

// ---------------------------------------------------------------------------
// Header

struct CabecalhoCaseAA {
  const char* name;
  // JSON object text whose members PedidoAACom replaces in the base order; "{}" keeps the base
  // order as it is.
  const char* patch;
  QStringList esperado;   // "COL=valor"
  const char* filtro;     // the card's list group
};

class AnotaAiCabecalho : public AnotaAiTestBase, public ::testing::WithParamInterface<CabecalhoCaseAA> {};

// Only the columns named in esperado are read, so each case checks just the columns it lists.
TEST_P(AnotaAiCabecalho, OrderJsonGivesTheHeaderColumns) {
  const CabecalhoCaseAA c = GetParam();
  const TResultadoEntrada r = Importar(PedidoAACom(c.patch));
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();
  QStringList colunas;
  // section('=', 0, 0) keeps the text before the first '=': "OBS=" gives "OBS" and expects an
  // empty value.
  for (const QString& e : c.esperado) colunas << e.section('=', 0, 0);
  EXPECT_EQ(Cabecalho(colunas), c.esperado);
  // The card must be shown exactly once, for the stored CodMov and the case's list group.
  EXPECT_EQ(Janela.Chamadas().filter(QString("MostrarPedidoNovo(%1,%2)").arg(r.CodMov).arg(c.filtro)).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, AnotaAiCabecalho,
    ::testing::Values(
        CabecalhoCaseAA{"Basico", "{}",
                      {"CODPEDIDO=aa-1", "CODPEDIDOCURTO=101", "STATUS=P", "CLIENTE=Maria", "CODCLIIFOOD=cli-1",
                       "NDOC=123", "OBS=", "END=Rua A", "NUM=10", "COMPL=ap 1", "REFERENCIA=praça", "BAIRRO=Centro",
                       "CIDADE=Campinas", "UF=SP", "CEP=13010000", "TIPOATENDIMENTO=E",
                       "DATAHORAPEDIDO=2024-03-06 12:20:00", "DATAHORAENTREGA=2024-03-06 13:00:00"},
                      "E"},
        CabecalhoCaseAA{"SemDescontos", "{}",
                      {"VALOR=50.00", "PRODUTOS=43.00", "SERVICO=7.00", "VALORPAGO=50.00", "DESCONTO=-", "TROCO=-"},
                      "E"},
        CabecalhoCaseAA{"Desconto", R"({"discounts":[{"amount":5},{"name":"sem valor"}]})",
                      {"VALOR=55.00", "PRODUTOS=48.00", "SERVICO=7.00", "VALORPAGO=50.00", "DESCONTO=5.00"}, "E"},
        CabecalhoCaseAA{"MesaComQr", R"({"type":"LOCAL","qr_description":"mesa 12"})",
                      {"ENTREGAR=N", "TIPOPEDIDO=MESA 12"}, "E"},
        CabecalhoCaseAA{"LocalSemQr", R"({"type":"LOCAL"})", {"ENTREGAR=N", "TIPOPEDIDO=LOCAL"}, "E"},
        CabecalhoCaseAA{"Entrega", R"({"type":"DELIVERY"})", {"ENTREGAR=S", "TIPOPEDIDO=-"}, "E"},
        CabecalhoCaseAA{"Retirada", R"({"type":"TAKE"})", {"ENTREGAR=N", "TIPOPEDIDO=-"}, "E"},
        CabecalhoCaseAA{"OutroTipo", R"({"type":"DRONE"})", {"ENTREGAR=-"}, "E"},
        CabecalhoCaseAA{"Telefone", R"({"customer":{"id":"c","name":"Ana","phone":"11 9 8765 4321"}})",
                      {"DDD=11", "FONE=987654321", "NDOC="}, "E"},
        CabecalhoCaseAA{"SemBairroNemCep",
                      R"({"deliveryAddress":{"streetName":"R","streetNumber":"1234567890123","city":"C","state":"SP"}})",
                      {"BAIRRO=SEM BAIRRO", "CEP=-", "NUM=123456789", "COMPL="}, "E"},
        CabecalhoCaseAA{"SemEndereco", R"({"deliveryAddress":"<del>","type":"TAKE"})",
                      {"END=-", "BAIRRO=-", "CIDADE=-", "CEP=-"}, "E"},
        CabecalhoCaseAA{"NomeLongo", R"({"customer":{"id":"c","name":"Maria Aparecida da Silva Santos de Oliveira Souza"}})",
                      {"CLIENTE=Maria Aparecida da Silva Santos de Oliveira "}, "E"},
        CabecalhoCaseAA{"Agendado",
                      R"({"schedule_order":{"date":"2024-03-07T12:00:00.000Z","start":"19:00","end":"19:30"},)"
                      R"("createdAt":"<del>","time_max":"<del>"})",
                      {"DATAHORAPEDIDO=2024-03-07 19:00:00", "DATAHORAENTREGA=2024-03-07 19:30:00", "TIPOATENDIMENTO=A"},
                      "A"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Items

struct ItemCaseAA {
  const char* name;
  // Besides items, menu_version selects how sub-item prices and parents are read, as in the
  // Versao2 and Versao3 cases.
  const char* patch;      // members of the order (items, menu_version)
  QStringList esperado;   // Itens() rows
  int avisos;             // log rows about sub-items left out
};

class AnotaAiItens : public AnotaAiTestBase, public ::testing::WithParamInterface<ItemCaseAA> {
protected:
  // The products give the item rows their TIPO and PRODMODO. Only the two combo parents, 500 and
  // 600, carry a price, which those rows use as VALOR.
  void SetUp() override {
    AnotaAiTestBase::SetUp();
    if (SemBanco()) return;
    Produto("123", "Pizza", "P", "N");
    Produto("124", "Pizza Meia", "P", "M");
    Produto("125", "Pizza Maior", "P", "S");
    Produto("201", "Calabresa", "C", "");
    Produto("202", "Mussarela", "C", "");
    Produto("203", "Borda", "C", "");
    Produto("204", "Bacon", "D", "");
    Produto("301", "Lanche", "P", "N");
    Produto("500", "Combo Pizza", "P", "M", 40);
    Produto("600", "Combo Bebida", "P", "N", 8);
    Produto("10", "Flex", "P", "N");
    Produto("20", "Refri", "C", "");
  }
};

TEST_P(AnotaAiItens, ItemJsonGivesTheItemRows) {
  const ItemCaseAA c = GetParam();
  const TResultadoEntrada r = Importar(PedidoAACom(c.patch));
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();
  EXPECT_EQ(Itens(), c.esperado);
  // Every warning row about a left-out sub-item must name order aa-1 and an item.
  const QStringList avisos = Logs("INFO LIKE 'Importar pedido | %'");
  EXPECT_EQ(avisos.size(), c.avisos) << avisos.join("\n").toStdString();
  for (const QString& a : avisos) EXPECT_TRUE(a.startsWith("aa-1|Importar pedido | Pedido aa-1, item ")) << a.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Casos, AnotaAiItens,
    ::testing::Values(
        ItemCaseAA{"Simples", R"({"items":[{"externalId":"123","name":"Pizza","quantity":"2","new_unitPrice":10}]})",
                 {"Pizza|20.00|2|123|-|N|N|-|P|"}, 0},
        ItemCaseAA{"MeiaMeiaComBordaEExtra",
                 R"({"items":[{"externalId":"124","name":"Pizza","quantity":1,"totalPrice":60,"observation":"bem assada","subItems":[
                   {"externalId":"201","name":"Calabresa","quantity":1,"externalCode":"flavor","totalPrice":60},
                   {"externalId":"202","name":"Mussarela","quantity":1,"externalCode":"flavor","totalPrice":60},
                   {"externalId":"203","name":"Borda","quantity":1,"externalCode":"edge","new_unitPrice":8,"totalPrice":8},
                   {"externalId":"204","name":"Bacon","quantity":2,"externalCode":"extra","new_unitPrice":3,"totalPrice":6}]}]})",
                 {"Pizza|60.00|1|124|-|S|M|S|P|bem assada", "Calabresa|30.00|1|201|Pizza|N|N|-|C|",
                  "Mussarela|30.00|1|202|Pizza|N|N|-|C|", "Borda|8.00|1|203|Pizza|N|N|-|C|",
                  "Bacon|3.00|2|204|Pizza|N|N|-|D|"},
                 0},
        ItemCaseAA{"PrecoDoMaiorSabor",
                 R"({"items":[{"externalId":"125","name":"Pizza","quantity":1,"totalPrice":70,"subItems":[
                   {"externalId":"201","name":"Calabresa","quantity":1,"externalCode":"flavor","totalPrice":60},
                   {"externalId":"203","name":"Borda","quantity":1,"externalCode":"edge","totalPrice":9}]}]})",
                 {"Pizza|70.00|1|125|-|S|S|-|P|", "Calabresa|0.00|1|201|Pizza|N|N|-|C|",
                  "Borda|9.00|1|203|Pizza|N|N|-|C|"},
                 0},
        ItemCaseAA{"SemCodigoPassaObservacao",
                 R"({"items":[{"name":"Montado","quantity":1,"new_unitPrice":5,"observation":"sem cebola","subItems":[
                   {"externalId":"201","name":"A","quantity":1,"new_totalPrice":2},
                   {"externalId":"202","name":"B","quantity":1,"new_totalPrice":2,"observation":"pouco"},
                   {"name":"C","quantity":1,"new_totalPrice":2}]}]})",
                 {"Montado|5.00|1|0|-|N|N|-|X|", "A|2.00|1|201|Montado|N|N|-|C|sem cebola",
                  "B|2.00|1|202|Montado|N|N|-|C|pouco", "C|2.00|1|0|Montado|N|N|-|X|"},
                 0},
        ItemCaseAA{"Marcador", R"({"items":[{"externalId":"f","name":"Taxa","quantity":1,"new_unitPrice":9}]})",
                 {"Taxa|0.00|1|0|-|N|N|-|F|"}, 0},
        ItemCaseAA{"CodigoNaoNumerico", R"({"items":[{"externalId":"ABC","name":"Outro","quantity":1,"new_unitPrice":4}]})",
                 {"Outro|4.00|1|-|-|N|N|-|X|"}, 0},
        // Wider than the integer column: stored without a menu code, not refused by the database.
        ItemCaseAA{"CodigoAlemDoInteiro",
                 R"({"items":[{"externalId":"99999999999","name":"Outro","quantity":1,"new_unitPrice":4}]})",
                 {"Outro|4.00|1|-|-|N|N|-|X|"}, 0},
        ItemCaseAA{"Versao2ProdutoComoPai",
                 R"({"menu_version":2,"items":[{"externalId":"123","name":"Pizza","quantity":2,"price":10,"subItems":[
                   {"externalId":"301","name":"Lanche","quantity":1,"price":7},
                   {"externalId":"202","name":"Mussarela","quantity":1,"price":1.5}]}]})",
                 {"Pizza|20.00|2|123|-|N|N|-|P|", "Lanche|14.00|2|301|Pizza|N|N|-|P|",
                  "Mussarela|3.00|2|202|Lanche|N|N|-|C|"},
                 0},
        ItemCaseAA{"Combo",
                 R"({"items":[{"externalId":"COMBO","name":"Combo","quantity":1,"observation":"obs","subItems":[
                   {"externalId":"1.500.201","name":"Calabresa","quantity":1,"totalPrice":20},
                   {"externalId":"1.500.202","name":"Mussarela","quantity":1,"totalPrice":20},
                   {"externalId":"2.600.301","name":"Suco","quantity":2,"totalPrice":4},
                   {"externalId":"3.20","name":"Refri","quantity":1,"totalPrice":5},
                   {"externalId":"9","name":"Nada","quantity":1,"totalPrice":5}]}]})",
                 {"Combo Pizza|40.00|1|500|-|-|M|-|P|obs", "Calabresa|20.00|1|201|Combo Pizza|-|-|-|C|obs",
                  "Mussarela|20.00|1|202|Combo Pizza|-|-|-|C|obs", "Combo Bebida|8.00|2|600|-|-|N|-|P|obs",
                  "Suco|8.00|2|301|Combo Bebida|-|-|-|P|obs", "Refri|5.00|1|20|-|-|-|-|C|obs"},
                 0},
        ItemCaseAA{"ComboSemProdutoDoGrupo",
                 R"({"items":[{"externalId":"combo","name":"Combo","quantity":1,"subItems":[
                   {"externalId":"1.999.201","name":"Calabresa","quantity":1,"totalPrice":20},
                   {"externalId":"2.600.301","name":"Suco","quantity":1,"totalPrice":4}]}]})",
                 {"Suco|4.00|1|301|-|-|-|-|P|"}, 1},
        ItemCaseAA{"PromoDaObservacao",
                 R"({"items":[{"externalId":"PROMO","name":"Promo","quantity":2,"observation":"sem gelo","subItems":[
                   {"externalId":"1.600.20","name":"Refri","quantity":1,"totalPrice":3}]}]})",
                 {"Combo Bebida|8.00|2|600|-|-|N|-|P|sem gelo", "Refri|6.00|2|20|Combo Bebida|-|-|-|C|sem gelo"}, 0},
        ItemCaseAA{"Flex",
                 R"({"items":[{"externalId":"FLEX","name":"Flex","quantity":1,"subItems":[
                   {"externalId":"P.10.S","name":"Flex","quantity":1,"totalPrice":12},
                   {"externalId":"C.20","name":"Refri","quantity":1,"totalPrice":3},
                   {"externalId":"X.30","name":"Nada","quantity":1,"totalPrice":3}]}]})",
                 {"Flex|12.00|1|10|-|N|-|S|P|", "Refri|3.00|1|20|Flex|-|-|-|C|"}, 0},
        ItemCaseAA{"Versao3SemPrecos",
                 R"({"menu_version":3,"items":[{"externalId":"123","name":"Pizza","quantity":1,"new_unitPrice":10,"subItems":[
                   {"externalId":"201","name":"Calabresa","quantity":1,"new_totalPrice":2}]}]})",
                 {"Pizza|-|1|123|-|N|N|-|P|"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Payments and change

struct PagamentoCaseAA {
  const char* name;
  const char* patch;
  QStringList pagamentos;   // Pagamentos() rows
  QStringList cabecalho;    // "COL=valor"
};

class AnotaAiPagamentos : public AnotaAiTestBase, public ::testing::WithParamInterface<PagamentoCaseAA> {
protected:
  void SetUp() override {
    AnotaAiTestBase::SetUp();
    if (SemBanco()) return;
    // Payment type 7 and the AA mapping of code CRE to it give card payments their TIPO CARTAO.
    TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (7, 'CARTAO', 'CARTAO')");
    TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
                 "VALUES ('CRE', 'Crédito', 'ONLINE', 'AA', 'N', 7)");
  }
};

TEST_P(AnotaAiPagamentos, PaymentJsonGivesThePaymentRowsAndTheChange) {
  const PagamentoCaseAA c = GetParam();
  const TResultadoEntrada r = Importar(PedidoAACom(c.patch));
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();
  EXPECT_EQ(Pagamentos(), c.pagamentos);
  QStringList colunas;
  for (const QString& e : c.cabecalho) colunas << e.section('=', 0, 0);
  EXPECT_EQ(Cabecalho(colunas), c.cabecalho);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, AnotaAiPagamentos,
    ::testing::Values(
        PagamentoCaseAA{"CartaoPrePago", "{}", {"Cartão|VISA|CARTAO|50.00|50.00|0.00|S|1|AA"},
                      {"VALORPAGO=50.00", "TROCO=-"}},
        PagamentoCaseAA{"CartaoSemNome", R"({"payments":[{"name":"Cartão","prepaid":"True","cardSelected":"","code":"CRE"}]})",
                      {"Cartão|CRE|CARTAO|50.00|50.00|0.00|S|1|AA"}, {}},
        PagamentoCaseAA{"SemCartao", R"({"payments":[{"name":"Pix","prepaid":false}]})",
                      {"Pix|-|-|50.00|50.00|0.00|N|1|AA"}, {}},
        PagamentoCaseAA{"CodigoNaoMapeado", R"({"payments":[{"name":"Vale","prepaid":"false","cardSelected":"X","code":"VR"}]})",
                      {"Vale|X||50.00|50.00|0.00|N|1|AA"}, {}},
        PagamentoCaseAA{"Troco", R"({"total":80,"payments":[{"name":"Dinheiro","prepaid":false,"changeFor":"100"}]})",
                      {"Dinheiro|-|-|80.00|100.00|100.00|N|1|AA"}, {"TROCO=20.00", "VALORPAGO=100.00"}},
        PagamentoCaseAA{"TrocoComVirgula", R"({"total":80,"payments":[{"name":"Dinheiro","prepaid":false,"changeFor":"100,50"}]})",
                      {"Dinheiro|-|-|80.00|100.50|100.50|N|1|AA"}, {"TROCO=20.50", "VALORPAGO=100.50"}},
        PagamentoCaseAA{"TrocoIgualAoTotal", R"({"total":80,"payments":[{"name":"Dinheiro","prepaid":false,"changeFor":80}]})",
                      {"Dinheiro|-|-|80.00|80.00|0.00|N|1|AA"}, {"TROCO=-", "VALORPAGO=80.00"}},
        PagamentoCaseAA{"NaoPrecisa", R"({"total":80,"payments":[{"name":"Dinheiro","prepaid":false,"changeFor":"Nao precisa"}]})",
                      {"Dinheiro|-|-|80.00|80.00|0.00|N|1|AA"}, {"TROCO=-", "VALORPAGO=80.00"}},
        PagamentoCaseAA{"TrocoSoNoUltimoMuda",
                      R"({"total":80,"payments":[{"name":"Dinheiro","prepaid":false,"changeFor":"100"},
                                                 {"name":"Pix","prepaid":false}]})",
                      {"Dinheiro|-|-|80.00|100.00|100.00|N|1|AA", "Pix|-|-|80.00|80.00|0.00|N|1|AA"},
                      {"TROCO=-", "VALORPAGO=80.00"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Orders that cannot be stored

struct FalhaCaseAA {
  const char* name;
  const char* patch;
};

class AnotaAiFalha : public AnotaAiTestBase, public ::testing::WithParamInterface<FalhaCaseAA> {};

// A failed import stores nothing in any of the four tables, including the order JSON. It writes
// exactly one error row whose CODPEDIDO is aa-1, and it never shows a card.
TEST_P(AnotaAiFalha, LeavesNothingAndLogsTheOrdersCode) {
  const TResultadoEntrada r = Importar(PedidoAACom(GetParam().patch));
  EXPECT_FALSE(r.Ok());
  for (const char* t : {"ifoodmovimento", "ifooddetmovimento", "ifoodpagamentos", "ifoodpedidosjson"})
    EXPECT_EQ(TestEnv::Contar(t), 0) << t;
  const QStringList erros = Logs("INFO LIKE 'Erro (GetPedidoNovoAA): Pedido aa-1: %'");
  EXPECT_EQ(erros.size(), 1);
  if (!erros.isEmpty()) EXPECT_TRUE(erros[0].startsWith("aa-1|"));
  EXPECT_TRUE(Janela.Chamadas().filter("MostrarPedidoNovo").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Casos, AnotaAiFalha,
    ::testing::Values(FalhaCaseAA{"SemReferencia", R"({"shortReference":"<del>"})"},
                      FalhaCaseAA{"TotalNaoNumero", R"({"total":"cinquenta"})"},
                      // A broken sub-item fails the whole order: no item before it stays.
                      FalhaCaseAA{"SubitemMalFormado",
                                  R"({"items":[{"externalId":"123","name":"Pizza","quantity":1,"new_unitPrice":10,"subItems":[
                   {"externalId":"201","name":"A","quantity":1,"new_totalPrice":2},
                   {"externalId":"202","name":"B","quantity":"um","new_totalPrice":2},
                   {"externalId":"203","name":"C","quantity":1,"new_totalPrice":2}]},
                   {"externalId":"301","name":"Lanche","quantity":1,"new_unitPrice":7}]})"},
                      FalhaCaseAA{"DataInvalida", R"({"createdAt":"ontem"})"},
                      FalhaCaseAA{"SemTempoMaximo", R"({"time_max":"<del>"})"},
                      FalhaCaseAA{"SemItens", R"({"items":"<del>"})"},
                      FalhaCaseAA{"SemDescontos", R"({"discounts":"<del>"})"},
                      FalhaCaseAA{"ItemSemNome", R"({"items":[{"externalId":"1","quantity":1,"new_unitPrice":1}]})"},
                      FalhaCaseAA{"QuantidadeNaoNumero", R"({"items":[{"externalId":"1","name":"x","quantity":"dois","new_unitPrice":1}]})"},
                      FalhaCaseAA{"PrecoNaoNumero",
                                  R"({"items":[{"externalId":"1","name":"x","quantity":1,"new_unitPrice":"dez"}]})"},
                      FalhaCaseAA{"PagamentoSemPrepago", R"({"payments":[{"name":"Pix"}]})"},
                      FalhaCaseAA{"HoraAgendadaInvalida",
                                R"({"schedule_order":{"date":"2024-03-07T12:00:00Z","start":"noite","end":"19:30"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnotaAiTestBase, PrepaidJsonTrueIsNotChargedAgain) {
  // A JSON true (not text) for prepaid must also be stored as S.
  ASSERT_TRUE(Importar(PedidoAACom(R"({"payments":[{"name":"Online","prepaid":true}]})")).Ok());
  EXPECT_EQ(TestEnv::Valor("SELECT PREPAGO FROM ifoodpagamentos").toString(), "S");
}

TEST_F(AnotaAiTestBase, MemosGetTheStatementsSubItemsAndBundleCodes) {
  // The result is not checked: the memos are filled during the import.
  Importar(PedidoAACom(
      R"({"items":[{"externalId":"123","name":"Pizza","quantity":1,"new_unitPrice":10,"subItems":[
            {"externalId":"201","name":"Calabresa","quantity":1,"new_totalPrice":2,"totalPrice":2}]},
          {"externalId":"COMBO","name":"Combo","quantity":1,"subItems":[
            {"externalId":"1.20","name":"Refri","quantity":1,"totalPrice":5}]}]})"));
  // The sub-item memo gets one " - name - price" line, here only for Calabresa.
  EXPECT_EQ(Janela.Memo("MemoJSonPedidoAA"), QStringList{" - Calabresa - 2"});
  // The bundle code "1.20" is written with its dots as dashes.
  EXPECT_EQ(Janela.Memo("Memo1"), QStringList{"1-20"});
  const QStringList log = Janela.Memo("MemoLogAA");
  // The log memo holds the header UPDATE text exactly once, parameterized and limited to the AA
  // row of the order code.
  EXPECT_EQ(log.filter("Update IFOODMOVIMENTO").size(), 1);
  EXPECT_TRUE(log.contains(
      "Update IFOODMOVIMENTO set CODPEDIDOCURTO=:codpedidocurto, DATAHORAPEDIDO=:datahorapedido, "
      "DATAHORAENTREGA=:datahoraentrega, PRODUTOS=:produtos, SERVICO=:servico, VALOR=:valor, VALORPAGO=:valorpago, "
      "DESCONTO=:desconto, OBS=:obs, CODCLIIFOOD=:codcliifood, CLIENTE=:cliente, NDOC=:ndoc, DDD=:ddd, FONE=:fone, "
      "STATUS=:status, END=:end, NUM=:num, COMPL=:compl, REFERENCIA=:referencia, BAIRRO=:bairro, CIDADE=:cidade, "
      "UF=:uf, CEP=:cep, ENTREGAR=:entregar, TIPOATENDIMENTO=:tipoatendimento, TIPOPEDIDO=:tipopedido "
      "where CODPEDIDO=:codpedido and PLATAFORMA='AA';"));
  EXPECT_EQ(log.filter("INSERT INTO IFOODDETMOVIMENTO").size(), 2);
  EXPECT_EQ(log.filter("INSERT INTO IFOODPAGAMENTOS").size(), 1);
}
