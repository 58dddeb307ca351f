// The order check every marketplace intake runs before writing: strict
// amounts, bounded quantities, overflow-free line values, the rules on the
// built rows, and the refusal report (once per order and reason per hour).
// Also the room of the columns: TEXT columns and log rows cut on whole
// characters, an order id past CODPEDIDO refused for good.
#include "core/infra/Clock.h"
#include "support/RelogioTeste.h"
#include "core/infra/Connection.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

namespace V = TVerificacaoPedido;

// A lone scalar such as 12.5 or null cannot stand as a whole document, so it is wrapped in an
// array and taken back out as element 0.
QJsonValue Json(const char* texto) { return QJsonDocument::fromJson(QByteArray("[") + texto + "]").array().at(0); }

struct LeituraCaso {
  const char* json;
  bool ok;
  double valor;
};

// These are accepted: JSON numbers, numeric strings with spaces around them, exponents, and null
// or an empty string read as 0. These are refused: a comma decimal, NaN and inf in any case,
// overflow such as 1e999, trailing text, booleans, objects, arrays and hex. Each refusal throws
// TPedidoIncompleto naming the field in quotes, with Definitivo false.
TEST(VerificacaoPedido, AmountsAreReadStrictly) {
  const std::vector<LeituraCaso> casos{
      {"12.5", true, 12.5},      {R"("12.50")", true, 12.5}, {R"(" 7 ")", true, 7},   {R"("-1.5")", true, -1.5},
      {R"("1e3")", true, 1000},  {"null", true, 0},          {R"("")", true, 0},      {"-0", true, 0},
      {R"("25,00")", false, 0},  {R"("NaN")", false, 0},     {R"("nan")", false, 0},  {R"("inf")", false, 0},
      {R"("1e999")", false, 0},  {R"("abc")", false, 0},     {R"("12.5x")", false, 0}, {"true", false, 0},
      {R"({"v":1})", false, 0},  {"[1]", false, 0},          {R"("0x10")", false, 0}};
  for (const LeituraCaso& c : casos) {
    SCOPED_TRACE(c.json);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(V::LerValor(Json(c.json), "price"), c.valor);
    } else {
      try {
        V::LerValor(Json(c.json), "price");
        ADD_FAILURE() << "read as a number";
      } catch (const TPedidoIncompleto& e) {
        EXPECT_TRUE(e.Motivo().contains("\"price\"")) << e.Motivo().toStdString();
        EXPECT_FALSE(e.Definitivo());
      }
    }
  }
  // A missing member (Undefined) reads as 0, like null.
  EXPECT_DOUBLE_EQ(V::LerValor(QJsonValue(QJsonValue::Undefined), "price"), 0);
}

// The bound is 9999. 10000, 65536, 1e10, negatives and the largest qint64 written as a string all
// throw. Fractions pass LerQuantidade, but LerQuantidadeInteira refuses 1.5 while still reading
// the string "3".
TEST(VerificacaoPedido, QuantitiesAreBoundedAndProductsNeverOverflow) {
  EXPECT_DOUBLE_EQ(V::LerQuantidade(Json("0.5"), "quantity"), 0.5) << "a fraction stays a fraction";
  EXPECT_DOUBLE_EQ(V::LerQuantidade(Json("9999"), "quantity"), 9999);
  for (const char* q : {"10000", "1e10", "-10000", R"("9223372036854775807")", "65536"})
    EXPECT_THROW(V::LerQuantidade(Json(q), "quantity"), TPedidoIncompleto) << q;
  EXPECT_EQ(V::LerQuantidadeInteira(Json(R"("3")"), "quantity"), 3);
  EXPECT_THROW(V::LerQuantidadeInteira(Json("1.5"), "quantity"), TPedidoIncompleto);

  // 65536 × 65536 = 4294967296 shows the product is kept in 64 bits. Max × 2 and min × −1 both
  // leave qint64, so they throw instead of wrapping.
  EXPECT_EQ(V::Multiplicar(65536, 65536), 4294967296LL);
  EXPECT_THROW(V::Multiplicar(std::numeric_limits<qint64>::max(), 2), TPedidoIncompleto);
  EXPECT_THROW(V::Multiplicar(std::numeric_limits<qint64>::min(), -1), TPedidoIncompleto);
  // 3 × 2.5 = 7.5. 9999 × 1e300 would become infinite. 1e10 × 1e10 = 1e20 is finite but still
  // throws.
  EXPECT_DOUBLE_EQ(V::ValorLinha(3, 2.5), 7.5);
  EXPECT_THROW(V::ValorLinha(9999, 1e300), TPedidoIncompleto);
  EXPECT_THROW(V::ValorLinha(1e10, 1e10), TPedidoIncompleto);
}

// The value and quantity are QVariants, so a case can put text, a number, NaN or infinity into the
// row.
TOrderItem Linha(const QVariant& valor, const QVariant& quant, std::vector<TOrderItem> filhos = {}) {
  TOrderItem i;
  i.Campos = {{"NOME", "Pizza"}, {"VALOR", valor}, {"QUANT", quant}};
  i.Filhos = std::move(filhos);
  return i;
}

// An order that passes every rule. Its amounts come both as text and as doubles, and it has one
// item with a child at value 0 and quantity 0.5, plus one payment covering the total.
TOrderData Inteiro() {
  TOrderData d;
  d.Cabecalho = {{"VALOR", "45.00"}, {"PRODUTOS", 40.0}};
  d.Itens.push_back(Linha("40.00", 1, {Linha(0, 0.5)}));
  d.Pagamentos.push_back({{"NOME", "Pix"}, {"VALOR", "45.00"}, {"VALORPAGO", 45.0}});
  return d;
}

// One rule case: its name, the change made to the passing order, and part of the reason expected.
struct RegraCaso {
  const char* nome;
  std::function<void(TOrderData&)> quebra;
  const char* motivo;  // part of the reason; "" when the order passes
};

// Several cases show non-obvious behaviour. ItensRecebidos 0 refuses even with rows present, yet
// items sent that built no product rows pass. A discount row may be negative. A missing payment
// passes only with a zero total or SemPagamentos; a removed total still refuses. A scheduled order
// needs a non-null DATAHORAENTREGA. ValidacaoPropria skips the item and payment checks but not the
// scheduled one.
TEST(VerificacaoPedido, BuiltRowsFollowTheRules) {
  const std::vector<RegraCaso> casos{
      {"Inteiro", [](TOrderData&) {}, ""},
      {"SemItens", [](TOrderData& d) { d.Itens.clear(); }, "sem itens"},
      {"NenhumItemEnviado", [](TOrderData& d) { d.ItensRecebidos = 0; }, "sem itens"},
      {"ItensEnviadosMasNenhumProduto", [](TOrderData& d) { d.Itens.clear(), d.ItensRecebidos = 1; }, ""},
      {"QuantidadeZero", [](TOrderData& d) { d.Itens[0].Campos["QUANT"] = 0; }, "quantidade 0"},
      {"QuantidadeDoFilhoNegativa", [](TOrderData& d) { d.Itens[0].Filhos[0].Campos["QUANT"] = -1; }, "quantidade -1"},
      {"QuantidadeAcimaDoLimite", [](TOrderData& d) { d.Itens[0].Campos["QUANT"] = 10000; }, "acima de 9999"},
      {"QuantidadeTexto", [](TOrderData& d) { d.Itens[0].Campos["QUANT"] = "um"; }, "quantidade inválida"},
      {"ValorNegativo", [](TOrderData& d) { d.Itens[0].Campos["VALOR"] = "-1.00"; }, "valor negativo"},
      {"DescontoNegativoFica", [](TOrderData& d) { d.Itens[0].Campos["VALOR"] = -1.0, d.Itens[0].Desconto = true; }, ""},
      {"ValorNaN", [](TOrderData& d) { d.Itens[0].Campos["VALOR"] = std::nan(""); }, "valor inválido"},
      {"ValorInfinito", [](TOrderData& d) { d.Itens[0].Filhos[0].Campos["VALOR"] = HUGE_VAL; }, "valor inválido"},
      {"CabecalhoNaN", [](TOrderData& d) { d.Cabecalho["PRODUTOS"] = std::nan(""); }, "PRODUTOS"},
      {"PagamentoNegativo", [](TOrderData& d) { d.Pagamentos[0]["VALOR"] = "-45.00"; }, "pagamento"},
      {"PagamentoNaN", [](TOrderData& d) { d.Pagamentos[0]["VALORPAGO"] = std::nan(""); }, "pagamento"},
      {"SemPagamento", [](TOrderData& d) { d.Pagamentos.clear(); }, "sem pagamento"},
      {"SemPagamentoTotalZero", [](TOrderData& d) { d.Pagamentos.clear(), d.Cabecalho["VALOR"] = "0.00"; }, ""},
      {"SemPagamentoSemTotalSomaItens",
       [](TOrderData& d) { d.Pagamentos.clear(), d.Cabecalho.remove("VALOR"); }, "sem pagamento"},
      {"ImportacaoSemLinhasDePagamento", [](TOrderData& d) { d.Pagamentos.clear(), d.SemPagamentos = true; }, ""},
      {"AgendadoComHora",
       [](TOrderData& d) {
         d.Cabecalho["TIPOATENDIMENTO"] = "A", d.Cabecalho["DATAHORAENTREGA"] = QDateTime(QDate(2026, 1, 2), QTime(20, 0));
       },
       ""},
      {"AgendadoSemHora", [](TOrderData& d) { d.Cabecalho["TIPOATENDIMENTO"] = "A"; }, "agendado"},
      {"AgendadoHoraNula",
       [](TOrderData& d) { d.Cabecalho["TIPOATENDIMENTO"] = "A", d.Cabecalho["DATAHORAENTREGA"] = QVariant(QMetaType(QMetaType::QDateTime)); },
       "agendado"},
      {"AgendadoEtapas",
       [](TOrderData& d) { d.Cabecalho["TIPOATENDIMENTO"] = "A", d.ValidacaoPropria = true; }, "agendado"},
      {"ImediatoSemHora", [](TOrderData& d) { d.Cabecalho["TIPOATENDIMENTO"] = "E"; }, ""},
      {"EtapasValidamItensEPagamentos",
       [](TOrderData& d) { d.Itens.clear(), d.Pagamentos.clear(), d.ValidacaoPropria = true; }, ""},
  };
  // Each case starts from a fresh passing order. Verificar's reason must contain the fragment
  // exactly when Exigir throws, and an empty fragment means no reason and no throw.
  for (const RegraCaso& c : casos) {
    SCOPED_TRACE(c.nome);
    TOrderData d = Inteiro();
    c.quebra(d);
    const QString motivo = V::Verificar(d);
    if (QString(c.motivo).isEmpty()) {
      EXPECT_TRUE(motivo.isEmpty()) << motivo.toStdString();
      EXPECT_NO_THROW(V::Exigir(d));
    } else {
      // fromUtf8 because the fragments carry accented letters.
      EXPECT_TRUE(motivo.contains(QString::fromUtf8(c.motivo))) << motivo.toStdString();
      EXPECT_THROW(V::Exigir(d), TPedidoIncompleto);
    }
  }
}

// ---------------------------------------------------------------------------
// Against the database: the report, the room of the columns.

class VerificacaoPedidoBanco : public TDatabaseTest {
protected:
  // The fixed test time is cleared first so it does not carry into later tests.
  void TearDown() override {
    TRelogioTeste::Definir({});
    TDatabaseTest::TearDown();
  }
  // Records the main-window calls so the warnings shown can be compared as text.
  TRecordingMainWindow Janela;
};

// Starting at t0, the first refusal is logged. Ten minutes on, the same order and reason is not.
// Another reason and the same id on another marketplace each get a row. At t0 + 3600 s the first
// pair is logged again. Warnings appear once per order per marketplace, whatever the reason or the
// hour.
TEST_F(VerificacaoPedidoBanco, ARefusalIsLoggedOncePerOrderAndReasonAnHourAndShownOncePerOrder) {
  const QDateTime t0(QDate(2024, 3, 6), QTime(12, 0));
  TRelogioTeste::Definir(t0);
  V::RelatarPedidoRecusado(&Janela, "DM", "Delivery Much", "dm-1", "pedido sem itens");
  TRelogioTeste::Definir(t0.addSecs(600));
  V::RelatarPedidoRecusado(&Janela, "DM", "Delivery Much", "dm-1", "pedido sem itens");       // the next poll
  V::RelatarPedidoRecusado(&Janela, "DM", "Delivery Much", "dm-1", "pedido sem pagamento");   // another reason: its own row
  V::RelatarPedidoRecusado(&Janela, "IF", "iFood", "dm-1", "pedido sem itens");       // same id, another marketplace
  TRelogioTeste::Definir(t0.addSecs(3600));
  V::RelatarPedidoRecusado(&Janela, "DM", "Delivery Much", "dm-1", "pedido sem itens");       // an hour on: logged again
  // The queued log rows are emptied into the table before any count.
  ASSERT_TRUE(EsvaziarLogs());

  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='dm-1' AND PLATAFORMA='DM' AND INFO="
                                         "'Pedido dm-1 da Delivery Much não importado: pedido sem itens'"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='DM' AND INFO LIKE '%sem pagamento'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='IF'"), 1);
  // Keeps only the refusal warnings out of everything the window recorded.
  const QStringList avisos = Janela.Chamadas().filter("chegou incompleto");
  EXPECT_EQ(avisos, (QStringList{
                        QString("Mensagem(%1,Pedido dm-1 da Delivery Much chegou incompleto e não foi importado: "
                                "pedido sem itens)")
                            .arg(int(TTipoMensagem::Warning)),
                        QString("Mensagem(%1,Pedido dm-1 da iFood chegou incompleto e não foi importado: "
                                "pedido sem itens)")
                            .arg(int(TTipoMensagem::Warning))}));
}

// All three columns go in one header. The expected texts are cut in QChars: OBS keeps 65535 ASCII
// letters, é keeps 32767 (65534 bytes), and each pizza is two UTF-16 units, so 16383 of them are 2
// × 16383 QChars (65532 bytes).
TEST_F(VerificacaoPedidoBanco, TextColumnsAreCutToTheirBytesOnWholeCharacters) {
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  TOrderData d;
  const QString nota = QString("a").repeated(70000);
  // Two bytes each in UTF-8: 65,535 bytes hold 32,767 of them, never half of one.
  const QString referencia = QString::fromUtf8("é").repeated(40000);
  // Four bytes each (a surrogate pair in UTF-16): 16,383 whole ones.
  const QString emojis = QString::fromUtf8("🍕").repeated(20000);
  d.Cabecalho = {{"OBS", nota}, {"REFERENCIA", referencia}, {"MSGETAPA", emojis}};
  // r.CodMov is the key of the written row, used by the queries below.
  const auto r = w.GravarPedido("nota-longa", "IF", d);
  EXPECT_EQ(TestEnv::Valor("select OBS from ifoodmovimento where COD=:c", {{":c", r.CodMov}}).toString(),
            nota.left(65535));
  EXPECT_EQ(TestEnv::Valor("select REFERENCIA from ifoodmovimento where COD=:c", {{":c", r.CodMov}}).toString(),
            referencia.left(32767));
  EXPECT_EQ(TestEnv::Valor("select MSGETAPA from ifoodmovimento where COD=:c", {{":c", r.CodMov}}).toString(),
            emojis.left(2 * 16383));
}

// A 200-character id throws a final (Definitivo) refusal naming the length, both from GravarPedido
// and from InserirSeNovo, and leaves ifoodmovimento empty. A 120-character id passes
// ExigirCodigoPedido.
TEST_F(VerificacaoPedidoBanco, AnIdPastCodPedidoIsRefusedForGoodBeforeAnythingIsWritten) {
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  const QString id = QString("L").repeated(200);
  try {
    w.GravarPedido(id, "IF", TOrderData{});
    ADD_FAILURE() << "stored";
  } catch (const TPedidoIncompleto& e) {
    EXPECT_TRUE(e.Definitivo());
    EXPECT_TRUE(e.Motivo().contains("200")) << e.Motivo().toStdString();
  }
  EXPECT_THROW(w.InserirSeNovo(id, "IF", {}), TPedidoIncompleto);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_NO_THROW(TOrderStore::ExigirCodigoPedido(*conn, QString("L").repeated(120)));
}

// The arguments go to CODPEDIDO, INFO, STATUSCODE and PLATAFORMA. Each is cut to its column: 200
// id characters become 155, 40000 é become 32767 (whole two-byte characters), 30 digits become 20,
// and "PLATAFORMA" becomes "PLATA".
TEST_F(VerificacaoPedidoBanco, ALogRowIsCutToItsColumnsBeforeItIsWritten) {
  const QString id = QString("L").repeated(200);
  const QString corpo = QString::fromUtf8("é").repeated(40000);
  GravarLog(id, corpo, QString("9").repeated(30), "PLATAFORMA");
  ASSERT_TRUE(EsvaziarLogs());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs"), 1);
  EXPECT_EQ(TestEnv::Valor("select CODPEDIDO from ifoodlogs").toString(), id.left(155));
  EXPECT_EQ(TestEnv::Valor("select INFO from ifoodlogs").toString(), corpo.left(32767));
  EXPECT_EQ(TestEnv::Valor("select STATUSCODE from ifoodlogs").toString(), QString("9").repeated(20));
  EXPECT_EQ(TestEnv::Valor("select PLATAFORMA from ifoodlogs").toString(), "PLATA");
}

}  // namespace
