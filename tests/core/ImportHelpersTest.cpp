// The routines the order imports share: text clean-up, amounts, order times,
// phones, lookups, pricing of flavours and compositions, the print server.
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/orders/ImportHelpers.h"
#include "core/orders/EstadoPedido.h"
#include "platform/Platform.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

#include <functional>

// ---- Text routines ------------------------------------------------------------

struct TextCase {
  // Both texts are UTF-8; the loop turns them into QString with fromUtf8 before the call and the
  // comparison.
  const char* entrada;
  const char* esperado;
};

// One routine under test: its name for the failure message, a plain text-to-text function and its
// table of input and expected pairs.
struct TextRoutine {
  const char* nome;
  std::function<QString(const QString&)> fn;
  std::vector<TextCase> casos;
};

// TipoEntregaSigla and TipoEntregaDescricao match without case but do not trim, so " DELIVERY" and
// TAKEOUT give an empty text. SiglaEstado returns a one- or two-letter text upper-cased and
// accepts a BR- prefix only before a known two-letter code. SomenteNumeros keeps only ASCII digits
// and drops a digit from another script. RemoverCaracteresEspeciais drops the listed punctuation
// but keeps spaces, #, braces and accented letters.
TEST(ImportText, RoutinesAsTables) {
  const std::vector<TextRoutine> rotinas = {
      {"TipoEntregaSigla",
       TipoEntregaSigla,
       {{"delivery", "E"}, {"MarketPlace", "E"}, {"Pickup", "R"}, {"TAKEOUT", ""}, {"", ""}, {" DELIVERY", ""}}},
      {"TipoEntregaDescricao",
       TipoEntregaDescricao,
       {{"DELIVERY", "ENTREGAR"}, {"marketplace", "ENTREGAR"}, {"pickUP", "VEM BUSCAR"}, {"INDOOR", ""}}},
      {"SiglaEstado",
       SiglaEstado,
       {{"sp", "SP"},
        {"São Paulo", "SP"},
        {"SãO PAULO", "SP"},
        {"SÃO PAULO", ""},  // accented capitals are compared unchanged
        {"rio grande do sul", "RS"},
        {"Rondônia", "RO"},
        {"Distrito Federal", "DF"},
        {"x", "X"},
        {"", ""},
        {"Narnia", ""},
        {"SPX", ""},
        // ISO 3166-2, as the Open Delivery standard recommends.
        {"BR-SP", "SP"},
        {"br-rj", "RJ"},
        {"BR-XX", ""},
        {"BR-S", ""}}},
      {"SomenteNumeros", SomenteNumeros, {{"(11) 98765-4321", "11987654321"}, {"abc", ""}, {"", ""}, {"1a2٣3", "123"}}},
      {"RemoverCaracteresEspeciais",
       RemoverCaracteresEspeciais,
       {{"(11) 98765-4321", "11 987654321"},
        {R"(.-/\()*|[],+=_&$%^@~!":;<>?)", ""},
        {"Rua José, nº 10 #2 {a}", "Rua José nº 10 #2 {a}"},
        {"", ""}}},
  };
  // Each row is its own EXPECT, so one bad row does not hide the rows after it, and the message
  // names the routine and input.
  for (const auto& r : rotinas)
    for (const auto& c : r.casos)
      EXPECT_EQ(r.fn(QString::fromUtf8(c.entrada)), QString::fromUtf8(c.esperado)) << r.nome << "(" << c.entrada << ")";
}

// A state no name or code matches is an empty text, never a null one.
TEST(ImportText, UnknownStateIsEmptyText) {
  // Checks one miss of each kind: an unknown name, an unknown ISO code and a three-letter text.
  // Each must give an empty QString rather than a null one.
  for (const char* estado : {"Narnia", "BR-XX", "SPX"}) EXPECT_FALSE(SiglaEstado(estado).isNull()) << estado;
}

// Only the digits count. A leading 55 is dropped only when 12 or 13 digits remain, so 11 digits
// starting 55 keep 55 as the area code. What is left must be 10 or 11 digits. The number is then
// split 4-4 or 5-4. On failure both outputs stay empty.
TEST(ImportText, SepararTelefoneNacional) {
  struct Caso {
    const char* fone;
    bool ok;
    const char* ddd;
    const char* numero;
  };
  // 5511999999999 has 13 digits: 55 goes, 11 is the area code and 999999999 is written 5-4 as
  // 99999-9999.
  const Caso casos[] = {{"11999999999", true, "11", "99999-9999"},  // the standard's own example
                        {"5511999999999", true, "11", "99999-9999"},
                        {"+55 (11) 99999-9999", true, "11", "99999-9999"},
                        {"(11) 3333-4444", true, "11", "3333-4444"},
                        {"55 11 3333 4444", true, "11", "3333-4444"},
                        {"55999998888", true, "55", "99999-8888"},  // area code 55, not the country's
                        {" 11 9 9999 9999 ", true, "11", "99999-9999"},
                        {"99999999", false, "", ""},
                        {"551199999999999", false, "", ""},
                        {"", false, "", ""}};
  for (const auto& c : casos) {
    // Fresh empty outputs for each case, so the failing cases also prove the routine leaves them
    // empty.
    QString ddd, numero;
    EXPECT_EQ(SepararTelefoneNacional(c.fone, ddd, numero), c.ok) << c.fone;
    EXPECT_EQ(ddd, c.ddd) << c.fone;
    EXPECT_EQ(numero, c.numero) << c.fone;
  }
}

// The texts a number may be written with in the catalogue.
TEST(ImportText, FormasCodigoInteiro) {
  // Width 4 yields each zero-padded form from the bare number up to four characters: 12, 012,
  // 0012.
  EXPECT_EQ(FormasCodigoInteiro("12", 4), (QStringList{"12", "012", "0012"}));
  EXPECT_EQ(FormasCodigoInteiro("007", 3), (QStringList{"7", "07", "007"}));
  // Width 0 yields only the number read back without its zeros.
  EXPECT_EQ(FormasCodigoInteiro("007", 0), QStringList{"7"});
  EXPECT_EQ(FormasCodigoInteiro(" 13", 2), (QStringList{"13"}));
  // A negative code is not padded; it comes back only as written.
  EXPECT_EQ(FormasCodigoInteiro("-5", 4), QStringList{"-5"});
  EXPECT_TRUE(FormasCodigoInteiro("x1", 4).isEmpty());
  // Width 900 yields 50 forms, of lengths 1 to 50.
  EXPECT_EQ(FormasCodigoInteiro("1", 900).size(), 50);  // no longer than the column
}

// Counts occurrences that do not overlap, with case: aa in aaaa is 2, not 3. An empty pattern or
// an empty text gives 0.
TEST(ImportText, ContarOcorrencias) {
  struct Caso {
    const char* sub;
    const char* texto;
    int esperado;
  };
  const Caso casos[] = {{"aa", "aaa", 1}, {"aa", "aaaa", 2}, {"", "abc", 0},    {"a", "", 0},
                        {"A", "aaa", 0},  {"x", "abc", 0},   {"<br>", "a<br>b<br>", 2}};
  for (const auto& c : casos) EXPECT_EQ(ContarOcorrencias(c.sub, c.texto), c.esperado) << c.sub << " in " << c.texto;
}

// Two decimals with a dot. Halves round away from zero even where the double sits just below the
// half, so 1.005 gives 1.01 and -1.005 gives -1.01. A tiny negative prints 0.00 with no minus
// sign.
TEST(ImportText, FormatarValor) {
  struct Caso {
    double valor;
    const char* esperado;
  };
  const Caso casos[] = {{0, "0.00"},         {2.675, "2.68"},       {1.005, "1.01"},     {2.5, "2.50"},
                        {43, "43.00"},       {10.0 / 3, "3.33"},    {0.125, "0.13"},     {0.995, "1.00"},
                        {-1.005, "-1.01"},   {-0.001, "0.00"},      {1234567.891, "1234567.89"},
                        {99.999, "100.00"},  {1e-9, "0.00"},        {0.1 + 0.2, "0.30"}};
  for (const auto& c : casos) EXPECT_EQ(FormatarValor(c.valor), c.esperado) << c.valor;
}

// The first two characters are the area code and the rest, with spaces removed, is the number. No
// digit count is checked, so "1" gives area code 1 and an empty number.
TEST(ImportText, SepararTelefone) {
  struct Caso {
    const char* fone;
    const char* ddd;
    const char* numero;
  };
  const Caso casos[] = {{"11987654321", "11", "987654321"},
                        {"11 98765 4321", "11", "987654321"},
                        {"11 9876 54321 0000", "11", "98765432100"},  // cut to 11 characters
                        {"1", "1", ""},
                        {"", "", ""}};
  for (const auto& c : casos) {
    QString ddd, numero;
    SepararTelefone(c.fone, ddd, numero);
    EXPECT_EQ(ddd, c.ddd) << c.fone;
    EXPECT_EQ(numero, c.numero) << c.fone;
  }
}

// An offset (Z, ±hh:mm or ±hhmm) makes an exact instant, compared here in UTC. Without one, the
// text is a local wall-clock time, and a bare date is its midnight. Other layouts, impossible days
// or hours, and an offset of 25 hours give an invalid QDateTime.
TEST(ImportText, LerDataIso) {
  struct Caso {
    const char* texto;
    const char* utc;  // expected as UTC ISO text, "" for invalid, "L:" prefix for a wall-clock time
  };
  const Caso casos[] = {{"2024-03-06T13:05:09.123Z", "2024-03-06T13:05:09.123Z"},
                        {"2024-03-06T13:05:09Z", "2024-03-06T13:05:09.000Z"},
                        {"2024-03-06T10:05:09-03:00", "2024-03-06T13:05:09.000Z"},
                        {"2024-03-06T10:05:09.5+0100", "2024-03-06T09:05:09.500Z"},
                        {"2024-03-06T22:10:00", "L:2024-03-06T22:10:00.000"},
                        {"2024-03-06", "L:2024-03-06T00:00:00.000"},
                        {"06/03/2024 10:00:00", ""},
                        {"2024-02-30T10:00:00Z", ""},
                        {"2024-03-06T25:00:00Z", ""},
                        {"", ""},
                        {"2024-03-06T10:00:00+25:00", ""}};
  for (const auto& c : casos) {
    const QDateTime dt = LerDataIso(c.texto);
    const QString esperado = c.utc;
    if (esperado.isEmpty()) {
      EXPECT_FALSE(dt.isValid()) << c.texto;
    } else if (esperado.startsWith("L:")) {
      ASSERT_TRUE(dt.isValid()) << c.texto;
      EXPECT_EQ(dt.timeSpec(), Qt::LocalTime) << c.texto;
      EXPECT_EQ(dt.toString("yyyy-MM-ddTHH:mm:ss.zzz"), esperado.mid(2)) << c.texto;
    } else {
      ASSERT_TRUE(dt.isValid()) << c.texto;
      EXPECT_EQ(dt.toUTC().toString(Qt::ISODateWithMs), esperado) << c.texto;
    }
  }
}

// The work folder gives each case a Setup file in which to write CONFIG/FUSO before HorasFuso
// reads it.
class ImportFuso : public ::testing::Test {
protected:
  TWorkDir Work;
};

// HorasFuso keeps only the whole hours of FUSO: -03:30 gives -3, -00:30 gives 0, and an empty or
// unreadable value gives -3. AjustarFuso moves the time by those hours and returns local time with
// milliseconds dropped: 13:05:09.987Z at -3 becomes 10:05:09.000, and 01:00Z on 1 March at -3
// crosses back into 29 February 2024. A wall-clock time is moved the same way, as if it were UTC.
TEST_F(ImportFuso, HorasEAjuste) {
  struct Caso {
    const char* fuso;  // nullptr: key absent
    int horas;
    const char* data;
    const char* esperado;
  };
  const Caso casos[] = {{"-03:00", -3, "2024-03-06T13:05:09.987Z", "2024-03-06 10:05:09"},
                        {"-03:30", -3, "2024-03-06T15:04:05.000Z", "2024-03-06 12:04:05"},
                        {"+02:00", 2, "2024-03-06T23:30:00Z", "2024-03-07 01:30:00"},
                        {"-00:30", 0, "2024-03-06T22:10:00", "2024-03-06 22:10:00"},
                        {nullptr, -3, "2024-03-01T01:00:00Z", "2024-02-29 22:00:00"},
                        {"abc", -3, "2024-03-06T22:10:00", "2024-03-06 19:10:00"},
                        // The time as written: an offset in the text is not applied.
                        {"-03:00", -3, "2024-03-06T22:10:00-03:00", "2024-03-06 19:10:00"}};
  for (const auto& c : casos) {
    // A nullptr case writes an empty value, which reads the same as no value: -3.
    Work.Setup("CONFIG", "FUSO", c.fuso ? c.fuso : "");
    EXPECT_EQ(HorasFuso(), c.horas) << (c.fuso ? c.fuso : "(empty)");
    const QDateTime dt = AjustarFuso(LerDataIso(c.data));
    EXPECT_EQ(dt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(dt.toString("yyyy-MM-dd HH:mm:ss.zzz"), QString(c.esperado) + ".000") << c.data;
  }
  // An invalid time stays invalid.
  EXPECT_FALSE(AjustarFuso(QDateTime()).isValid());
}

// ---- Database routines ----------------------------------------------------------

class ImportDb : public TDatabaseTest {
protected:
  // The connection is taken only when a database is available; without one, Conn stays empty.
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    Conn = TestEnv::Conexao();
  }
  // One product: CODPERS, TIPO, PRODMODO, NAOMEDIASUPERIOR (nullptr: NULL), DEL.
  static void Produto(const QString& codPers, const QString& tipo, const QString& modo, const char* naoMedia,
                      const QString& del = "N") {
    // A nullptr naoMedia binds a typed NULL through NuloTexto, so the tests can tell a NULL
    // NAOMEDIASUPERIOR from an empty one.
    TestEnv::Sql("insert into produtos (CODPERS, TIPO, PRODMODO, NAOMEDIASUPERIOR, DEL) values (:c,:t,:m,:n,:d)",
                 {{":c", codPers},
                  {":t", tipo},
                  {":m", modo},
                  {":n", naoMedia ? QVariant(QString(naoMedia)) : NuloTexto()},
                  {":d", del}});
  }
  // One item row of order 1; returns its COD.
  static int Item(int codPai, const QString& tipo, double valor, QVariant quant, QVariant codCardapio,
                  const QString& prodModo = "", const QString& calc = "N") {
    // Every row belongs to order CODMOV 1. codPai 0 makes a top-level item; any other value hangs
    // the row under that COD. quant and codCardapio are QVariants so that a case can bind any
    // type.
    TestEnv::Sql("insert into ifooddetmovimento (CODMOV, CODPAI, TIPO, VALOR, QUANT, CODCARDAPIO, PRODMODO, "
                 "CALCPRECOPROD) values (1, :pai, :tipo, :valor, :quant, :card, :modo, :calc)",
                 {{":pai", codPai},
                  {":tipo", tipo},
                  {":valor", valor},
                  {":quant", quant},
                  {":card", codCardapio},
                  {":modo", prodModo},
                  {":calc", calc}});
    // Reads back the row just written as the highest COD in the table.
    return TestEnv::Valor("select max(COD) from ifooddetmovimento").toInt();
  }
  static double Valor(int cod) {
    return TestEnv::Valor("select VALOR from ifooddetmovimento where COD=:c", {{":c", cod}}).toDouble();
  }
  TDbConnectionPtr Conn;
};

// One pricing mode, with the values the two flavours and the pizza must hold after pricing.
struct SaboresCase {
  const char* nome;
  const char* modo;  // the pizza's PRODMODO
  double sabor1, sabor2, pai;
};

class ImportSabores : public ImportDb, public ::testing::WithParamInterface<SaboresCase> {};

// A two-flavour pizza with flavours written at 40.00 and 50.00 and one 5.00
// additional.
TEST_P(ImportSabores, TwoFlavourPizza) {
  // Product 101 has NAOMEDIASUPERIOR NULL and 102 has N, so both count as priced flavours. The
  // pizza carries the case's mode and CALCPRECOPROD S, and the TIPO D row under it is an
  // additional.
  const SaboresCase c = GetParam();
  Produto("101", "C", "", nullptr);
  Produto("102", "C", "", "N");
  const int pizza = Item(0, "P", 0, 1, 100, c.modo, "S");
  const int s1 = Item(pizza, "C", 40, 1, 101);
  const int s2 = Item(pizza, "C", 50, 1, 102);
  const int borda = Item(pizza, "D", 5, 1, 200);
  // One call prices the pizzas of order 1. The additional must keep its 5 and no error row may
  // reach ifoodlogs.
  CalcularValorSabores(*Conn, 1);
  EXPECT_DOUBLE_EQ(Valor(s1), c.sabor1);
  EXPECT_DOUBLE_EQ(Valor(s2), c.sabor2);
  EXPECT_DOUBLE_EQ(Valor(pizza), c.pai);
  EXPECT_DOUBLE_EQ(Valor(borda), 5);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs"), 0);
}

// Mode M divides each flavour by the flavour count, and the pizza sums the shares plus the
// additional: 40/2 + 50/2 + 5 = 50. Mode S leaves the flavours whole and charges the dearest: 50 +
// 5 = 55. Any other mode, lowercase m included, leaves the flavours whole and gives the pizza only
// the additional, 5.
INSTANTIATE_TEST_SUITE_P(Modes, ImportSabores,
                         ::testing::Values(SaboresCase{"Media", "M", 20, 25, 50},
                                           SaboresCase{"Maior", "S", 40, 50, 55},
                                           SaboresCase{"OutroModo", "N", 40, 50, 5},
                                           SaboresCase{"ModoMinusculo", "m", 40, 50, 5}),
                         [](const auto& info) { return std::string(info.param.nome); });

// Three flavours of 10 under mode M each become exactly 10/3, not rounded to cents, so the pizza
// sums back to 10 within double error.
TEST_F(ImportDb, SaboresThreeThirdsAreNotRounded) {
  Produto("101", "C", "", "");
  const int pizza = Item(0, "P", 0, 1, 100, "M", "S");
  const int s[] = {Item(pizza, "C", 10, 1, 101), Item(pizza, "C", 10, 1, 101), Item(pizza, "C", 10, 1, 101)};
  CalcularValorSabores(*Conn, 1);
  for (int cod : s) EXPECT_DOUBLE_EQ(Valor(cod), 10.0 / 3);
  EXPECT_NEAR(Valor(pizza), 10.0, 1e-9);
}

// Only flavours whose code matches a product with NAOMEDIASUPERIOR other than S are counted, and a
// code matching two products is still one flavour. Here 101 and 103 count, so each is halved (40
// to 20, 20 to 10) and the pizza is 30. The flagged 102 and the unmatched 999 keep their values
// and add nothing to the pizza.
TEST_F(ImportDb, SaboresLeaveOutFlavoursWithoutAPricedProduct) {
  Produto("101", "C", "", nullptr);
  Produto("102", "C", "", "S");  // flagged: never averaged
  // The same code twice in the products: the flavour still counts once.
  Produto("103", "C", "", "N");
  Produto("103", "C", "", "N");
  const int pizza = Item(0, "P", 0, 1, 100, "M", "S");
  const int comum = Item(pizza, "C", 40, 1, 101);
  const int marcado = Item(pizza, "C", 90, 1, 102);
  const int semProduto = Item(pizza, "C", 70, 1, 999);
  const int duplicado = Item(pizza, "C", 20, 1, 103);
  CalcularValorSabores(*Conn, 1);
  EXPECT_DOUBLE_EQ(Valor(comum), 20);
  EXPECT_DOUBLE_EQ(Valor(duplicado), 10);
  EXPECT_DOUBLE_EQ(Valor(marcado), 90);
  EXPECT_DOUBLE_EQ(Valor(semProduto), 70);
  EXPECT_DOUBLE_EQ(Valor(pizza), 30);
}

// A flavour counts by its code read as a number: its product written with
// leading zeros or not (the longest zero-led code in the catalogue sets how
// many zeros are tried). A pizza of mode "M" with a plain flavour at 40.00
// and the case's flavour at 60.00: both split in two when it counts.
TEST_F(ImportDb, SaboresFindTheirProductWrittenWithLeadingZeros) {
  // produto is the code as written in the catalogue, codigo the flavour's number it must be found
  // by, and conta whether that flavour should be counted.
  const struct {
    const char* produto;  // the catalogue's CODPERS
    const char* naoMedia;
    int codigo;           // the flavour's CODCARDAPIO
    bool conta;
  } casos[] = {
      {"301", nullptr, 301, true},         {"0301", nullptr, 301, true},      {"000000301", "N", 301, true},
      {"0301", "S", 301, false},           {"03010", nullptr, 301, false},    {"3010", nullptr, 301, false},
      {"000", "", 0, true},                {"-5", nullptr, -5, true},         {"0-5", nullptr, -5, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.produto) + " / " + std::to_string(c.codigo));
    // Each case starts from an empty database, so no product from an earlier case is still there
    // to match or to set how many zeros are tried.
    TestEnv::LimparBanco();
    Produto("101", "C", "", nullptr);
    Produto(c.produto, "C", "", c.naoMedia);
    const int pizza = Item(0, "P", 0, 1, 100, "M", "S");
    const int comum = Item(pizza, "C", 40, 1, 101);
    const int sabor = Item(pizza, "C", 60, 1, c.codigo);
    CalcularValorSabores(*Conn, 1);
    // When it counts, 40 and 60 halve to 20 and 30 and the pizza is 50. When it does not, only 101
    // counts: it is divided by one and stays 40, the other keeps 60, and the pizza is 40.
    EXPECT_DOUBLE_EQ(Valor(comum), c.conta ? 20 : 40);
    EXPECT_DOUBLE_EQ(Valor(sabor), c.conta ? 30 : 60);
    EXPECT_DOUBLE_EQ(Valor(pizza), c.conta ? 50 : 40);
    EXPECT_EQ(TestEnv::Contar("ifoodlogs"), 0);
  }
}

// Every row but s1 moves to order 2, and only order 2 is priced. s1, left alone in order 1, must
// keep its 40.
TEST_F(ImportDb, SaboresTouchOnlyTheirOrder) {
  Produto("101", "C", "", nullptr);
  const int pizza = Item(0, "P", 0, 1, 100, "M", "S");
  const int s1 = Item(pizza, "C", 40, 1, 101);
  Item(pizza, "C", 50, 1, 101);
  TestEnv::Sql("update ifooddetmovimento set CODMOV=2 where COD<>:s", {{":s", s1}});
  CalcularValorSabores(*Conn, 2);
  EXPECT_DOUBLE_EQ(Valor(s1), 40);  // order 1 as it was
}

// A server-side failure in the middle of the writes: the trigger refuses one
// row of the order.
class ImportFalha : public ImportDb {
protected:
  // Installs a MySQL trigger that raises SQLSTATE 45000 with the message recusado on any update of
  // row cod, so the routine's write to that row fails on the server.
  void Recusar(int cod) {
    TestEnv::Sql(QString("create trigger recusa_item before update on ifooddetmovimento for each row "
                         "begin if NEW.COD = %1 then signal sqlstate '45000' set message_text = 'recusado'; "
                         "end if; end")
                     .arg(cod));
  }
  // The trigger is dropped before the base teardown so that it never reaches the next test;
  // without a database there is nothing to drop.
  void TearDown() override {
    if (!SemBanco()) TestEnv::Sql("drop trigger if exists recusa_item");
    ImportDb::TearDown();
  }
};

// s2's update is refused. CalcularValorSabores must not throw, must leave every row as before
// (flavours at 40 and 50, pizza at 0, so the writes are undone together) and must write exactly
// one ifoodlogs row for order 1 carrying the server's message.
TEST_F(ImportFalha, SaboresKeepRowsAndLog) {
  Produto("101", "C", "", nullptr);
  const int pizza = Item(0, "P", 0, 1, 100, "M", "S");
  const int s1 = Item(pizza, "C", 40, 1, 101);
  const int s2 = Item(pizza, "C", 50, 1, 101);
  Recusar(s2);
  EXPECT_NO_THROW(CalcularValorSabores(*Conn, 1));
  EXPECT_DOUBLE_EQ(Valor(s1), 40);
  EXPECT_DOUBLE_EQ(Valor(s2), 50);
  EXPECT_DOUBLE_EQ(Valor(pizza), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='1' and INFO like 'Erro (CalcularValorSabores): %recusado%'"), 1);
}

// Two compositions in order 1, with the second's update refused. CalcularValorComposicao must
// raise TDatabaseError, and the first combo keeps 0 even though its own row was not refused.
TEST_F(ImportFalha, ComposicaoKeepsRowsAndThrows) {
  Produto("101", "C", "", nullptr);
  const int combo = Item(0, "P", 0, 1, 100, "", "S");
  const int outro = Item(0, "P", 0, 1, 100, "", "S");
  Item(combo, "C", 10, 2, 101);
  Item(outro, "C", 10, 2, 101);
  Recusar(outro);
  EXPECT_THROW(CalcularValorComposicao(*Conn, 1), TDatabaseError);
  EXPECT_DOUBLE_EQ(Valor(combo), 0);
}

// Inside a transaction the caller opened, the routine's writes go with the caller's rollback: both
// flavours are back at 40 and the pizza at 0.
TEST_F(ImportDb, SaboresInsideTheCallersTransaction) {
  Produto("101", "C", "", nullptr);
  const int pizza = Item(0, "P", 0, 1, 100, "M", "S");
  const int s1 = Item(pizza, "C", 40, 1, 101);
  Item(pizza, "C", 40, 1, 101);
  Conn->BeginTransaction();
  CalcularValorSabores(*Conn, 1);
  Conn->Rollback();
  EXPECT_DOUBLE_EQ(Valor(s1), 40);
  EXPECT_DOUBLE_EQ(Valor(pizza), 0);
}

// A composition is the sum of VALOR × QUANT over its counted flavours, plus its additionals: 10×2
// + 12×2 = 44, with the flagged 102 left out.
TEST_F(ImportDb, ComposicaoSumsTimesQuantityPlusAdditionals) {
  // As on a stock MySQL server.
  Conn->Exec("set session sql_mode = concat(@@sql_mode, ',ONLY_FULL_GROUP_BY')");
  Produto("101", "C", "", nullptr);
  Produto("102", "C", "", "S");
  const int combo = Item(0, "P", 0, 1, 100, "", "S");
  Item(combo, "C", 10, 2, 101);
  Item(combo, "C", 12, 2, 101);
  Item(combo, "C", 99, 2, 102);  // not a priced flavour
  CalcularValorComposicao(*Conn, 1);
  EXPECT_DOUBLE_EQ(Valor(combo), 44);

  Item(combo, "D", 3.5, 1, 200);
  // This row starts at 7, so the later check shows its value is replaced, not added to.
  const int vazio = Item(0, "P", 7, 1, 300, "", "S");  // no flavour: only additionals
  Item(vazio, "D", 2, 1, 201);
  // A second run recomputes from the rows: 44 + 3.5 = 47.5, not added onto the stored 44. The
  // composition with no flavour takes only its additional, so 7 becomes 2.
  CalcularValorComposicao(*Conn, 1);
  EXPECT_DOUBLE_EQ(Valor(combo), 47.5);
  EXPECT_DOUBLE_EQ(Valor(vazio), 2);
}

// BuscarTipoProduto returns the TIPO of a product that is not deleted, and X otherwise.
// BuscarProdModo returns PRODMODO even for deleted products, and an empty text when none matches.
// GetTipoPagamento maps a platform's payment code to the TIPO of its tipospagamento row, for that
// platform only.
TEST_F(ImportDb, Lookups) {
  Produto("10", "P", "M", nullptr);
  Produto("11", "C", "S", nullptr, "S");  // deleted
  Produto("0012", "D", "N", nullptr);
  TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1,'Dinheiro','DI'),(2,'Cartao','CC')");
  TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, PLATAFORMA, CODTIPOPAG) values "
               "('CASH','IF',1),('CREDIT','IF',2),('CASH','DM',2),('x'' OR ''1''=''1','AA',1)");

  EXPECT_EQ(BuscarTipoProduto(*Conn, "10"), "P");
  EXPECT_EQ(BuscarTipoProduto(*Conn, "11"), "X");
  EXPECT_EQ(BuscarTipoProduto(*Conn, "999"), "X");
  // A code with quotes matches no product; it is compared as one whole text.
  EXPECT_EQ(BuscarTipoProduto(*Conn, "10' OR '1'='1"), "X");

  EXPECT_EQ(BuscarProdModo(*Conn, 10), "M");
  EXPECT_EQ(BuscarProdModo(*Conn, 11), "S");  // deleted products count here
  // The code goes as the number's texts (so the CODPERS index serves it):
  // 12 finds the product written "0012", and " 013" in an order reads as 13.
  EXPECT_EQ(BuscarProdModo(*Conn, 12), "N");
  Produto("13", "P", "T", nullptr);
  EXPECT_EQ(BuscarProdModo(*Conn, 13), "T");
  EXPECT_EQ(BuscarProdModo(*Conn, QString(" 013")), "T");
  EXPECT_EQ(BuscarProdModo(*Conn, 999), "");
  EXPECT_EQ(BuscarProdModo(*Conn, QString("10")), "M");
  // A text that is not a number finds nothing and runs nothing: the product count below stays 4.
  EXPECT_EQ(BuscarProdModo(*Conn, QString("10; delete from produtos")), "");
  EXPECT_EQ(TestEnv::Contar("produtos"), 4);

  EXPECT_EQ(GetTipoPagamento(*Conn, "CASH", "IF"), "DI");
  // CASH maps per platform: IF to row 1 (DI), DM to row 2 (CC). CREDIT is mapped only for IF, so
  // DM finds nothing.
  EXPECT_EQ(GetTipoPagamento(*Conn, "CASH", "DM"), "CC");
  EXPECT_EQ(GetTipoPagamento(*Conn, "PIX", "IF"), "");
  EXPECT_EQ(GetTipoPagamento(*Conn, "CREDIT", "DM"), "");
  EXPECT_EQ(GetTipoPagamento(*Conn, "CASH' OR '1'='1", "IF"), "");
  // The stored code with quotes is found only by that exact text on its platform.
  EXPECT_EQ(GetTipoPagamento(*Conn, "x' OR '1'='1", "AA"), "DI");  // a hostile code is just a code
}

// One order type with the servicostrevalin rows to insert and the server expected on the order
// afterwards.
struct ServidorCase {
  const char* nome;
  const char* tipoPedido;
  const char* servicos;  // rows of servicostrevalin as SQL values, "" for none
  const char* esperado;  // "*" for this PC's name
};

class ImportServidor : public ImportDb, public ::testing::WithParamInterface<ServidorCase> {};

// DefinirServidor writes into the order's servidor the server that servicostrevalin lists for its
// TIPOPEDIDO. An unlisted type falls back to the ENTREGAR row. When that row is missing or its
// server is empty, the computer's name is written. An empty server on the order's own type is
// written as it stands.
TEST_P(ImportServidor, DefinirServidorPedido) {
  const ServidorCase c = GetParam();
  TestEnv::Sql("insert into ifoodmovimento (COD, CODPEDIDO, PLATAFORMA, TIPOPEDIDO) values (7,'p7','IF',:t)",
               {{":t", c.tipoPedido ? QVariant(QString(c.tipoPedido)) : NuloTexto()}});
  // An empty servicos string inserts no rows, leaving servicostrevalin empty.
  if (*c.servicos) TestEnv::Sql(QString("insert into servicostrevalin (servico, servidor) values ") + c.servicos);
  TEstadoPedido::DefinirServidor(*Conn, 7);
  const QString esperado = QString(c.esperado) == "*" ? NomeComputadorSistema() : QString(c.esperado);
  EXPECT_EQ(TestEnv::Valor("select servidor from ifoodmovimento where cod=7").toString(), esperado);
}

// A type with quotes is treated as one more unlisted type, so it falls back to ENTREGAR's CAIXA1.
INSTANTIATE_TEST_SUITE_P(
    Services, ImportServidor,
    ::testing::Values(ServidorCase{"OwnService", "VEM BUSCAR", "('ENTREGAR','CAIXA1'),('VEM BUSCAR','BALCAO')", "BALCAO"},
                      ServidorCase{"OwnServiceEmpty", "VEM BUSCAR", "('VEM BUSCAR',''),('ENTREGAR','CAIXA1')", ""},
                      ServidorCase{"FallsBackToEntregar", "LOCAL", "('ENTREGAR','CAIXA1')", "CAIXA1"},
                      ServidorCase{"EntregarEmpty", "LOCAL", "('ENTREGAR','')", "*"},
                      ServidorCase{"NoServiceRows", "ENTREGAR", "", "*"},
                      ServidorCase{"HostileType", "x' OR '1'='1", "('ENTREGAR','CAIXA1'),('VEM BUSCAR','B')", "CAIXA1"}),
    [](const auto& info) { return std::string(info.param.nome); });

// Asking for order 8, which does not exist, must leave order 7's servidor NULL.
TEST_F(ImportDb, DefinirServidorPedidoWithoutOrderWritesNothing) {
  TestEnv::Sql("insert into ifoodmovimento (COD, CODPEDIDO, PLATAFORMA) values (7,'p7','IF')");
  TEstadoPedido::DefinirServidor(*Conn, 8);
  EXPECT_TRUE(TestEnv::Valor("select servidor from ifoodmovimento where cod=7").isNull());
}
