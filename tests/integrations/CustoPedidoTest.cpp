// What one large order costs the restaurant's database: a 30-item order with
// 3 options each, imported by each marketplace through the entry point the
// program calls for an order it has downloaded, sends at most 20 statements
// from the importing thread and reads produtos once (the first order of the
// process also reads what is kept across orders: not counted).
#include "bench/BenchSupport.h"
#include "core/orders/ImportHelpers.h"
#include "integrations/aiqfome/Aiqfome.h"
#include "integrations/amodelivery/AmoDelivery.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/deliverymuch/DeliveryMuch.h"
#include "integrations/meupedido/MeuPedido.h"
#include "integrations/opendelivery/OpenDelivery.h"
#include "support/ContadorSql.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <functional>

namespace {

// Every case builds its order from this one shape, so the stored-row check below expects the same
// count for each marketplace.
const Bench::TFormaPedido kForma;  // 30 items of 3 options, codes 1001.. and 2001..

// Inserts the header row that a downloaded order has before import: STATUS 'X', ETAPA 2, no tries.
// Only the VS and DD cases need it before their import.
void Marcador(const QString& id, const char* plataforma) {
  TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, IDEVENTOPLATAFORMA, ETAPA, NUMTENTATIVAS) "
               "values (:c, :p, 'X', '', 2, 0)",
               {{":c", id}, {":p", QString(plataforma)}});
}

// Preparar runs before the counter exists and leaves the order's text in g_json. Importar then
// hands that text to the marketplace's entry point and reports success as a bool.
struct TCaso {
  const char* Nome;
  const char* Plataforma;
  std::function<void(const QString& id)> Preparar;  // not counted
  std::function<bool(TAppContext& ctx, const QString& id)> Importar;
};

// Lets gtest print a case by its name in failure output instead of its raw bytes.
void PrintTo(const TCaso& c, std::ostream* os) { *os << c.Nome; }

// Carries the order text from Preparar to Importar, so each Importar reads whatever the last
// Preparar wrote.
QString g_json;

const TCaso kCasos[] = {
    {"VorselDelivery", "VS",
     [](const QString& id) {
       g_json = Bench::Texto(Bench::PedidoOD(id, kForma));
       Marcador(id, "VS");
     },
     [](TAppContext& ctx, const QString&) { return TOpenDelivery(ctx).GetPedidoOD("VS", g_json); }},
    {"DeliveryDireto", "DD",
     [](const QString& id) {
       g_json = Bench::Texto(Bench::PedidoDD(id.toInt(), kForma));
       Marcador(id, "DD");
     },
     [](TAppContext& ctx, const QString&) { return TDeliveryDireto(ctx).ProcessaPedidoDD(g_json); }},
    {"DeliveryMuch", "DM",
     [](const QString& id) {
       // DeliveryMuch takes a search-style envelope holding one order, and the text is parsed back
       // into an object at import time.
       g_json = Bench::Texto(QJsonObject{{"total", 1}, {"docs", QJsonArray{Bench::PedidoDM(id, kForma)}}});
     },
     [](TAppContext& ctx, const QString& id) {
       return TDeliveryMuch(ctx).GetPedidoDM(id, QJsonDocument::fromJson(g_json.toUtf8()).object());
     }},
    {"MeuPedido", "MP", [](const QString& id) { g_json = Bench::Texto(Bench::PedidoMP(id, kForma)); },
     [](TAppContext& ctx, const QString&) { return TMeuPedido(ctx).GetPedidoMP(g_json).Ok(); }},
    {"AmoDelivery", "AD", [](const QString& id) { g_json = Bench::Texto(Bench::PedidoAD(id, kForma)); },
     [](TAppContext& ctx, const QString&) { return TAmoDelivery(ctx).GetPedidoAD(g_json).Ok(); }},
    {"Aiqfome", "AF",
     [](const QString& id) { g_json = Bench::Texto(QJsonObject{{"data", Bench::PedidoAF(id.toLongLong(), kForma)}}); },
     [](TAppContext& ctx, const QString&) { return TAiqfome(ctx).GetPedidoAF(g_json).Ok(); }},
};

class CustoPedido : public TDatabaseTest, public ::testing::WithParamInterface<TCaso> {};

TEST_P(CustoPedido, ALargeOrderTakesAtMostTwentyStatementsAndOneProductRead) {
  const TCaso& c = GetParam();
  Work->Setup("CONFIG", "FUSO", "-03:00");
  Bench::InserirProdutosDoPedido(kForma, "M");
  // Two payment types, mapped below for VS ('CRE') and DD ('DINHEIRO').
  TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'CARTAO', 'CARTAO'), (2, 'DINHEIRO', 'DINHEIRO')");
  TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) values "
               "('CRE', 'Crédito', 'OFFLINE', 'VS', 'N', 1), ('DINHEIRO', 'Dinheiro', 'OFFLINE', 'DD', 'N', 2)");
  Bench::TContexto<TServicosNulos> contexto;
  // A first order reads what the program keeps across orders (the
  // catalogue's longest padded code, once a minute; the columns' widths).
  c.Preparar("700000");
  ASSERT_TRUE(c.Importar(contexto.Ctx, "700000"));
  // A new id, so the counted import writes a whole order rather than meeting the one already
  // stored.
  const QString id = "700001";
  c.Preparar(id);

  // Created after Preparar, so only the counted Importar's statements reach Enviados().
  TContadorSql contador;
  ASSERT_TRUE(c.Importar(contexto.Ctx, id));
  const QStringList enviados = contador.Enviados();

  // Both orders are on the table: 2 × 30 × (1 + 3) = 240 rows for the platform.
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "PLATAFORMA=:p", {{":p", QString(c.Plataforma)}}),
            2 * kForma.Itens * (1 + kForma.Opcoes))
      << "the order is stored whole";
  QStringList inicios;
  // The first 90 characters of each statement keep the failure message short enough to read.
  for (const QString& sql : enviados) inicios << sql.left(90);
  EXPECT_LE(enviados.size(), 20) << inicios.join("\n").toStdString();
  // The word boundaries and the from/join prefix match reads of the produtos table only, in any
  // letter case. Being static, the pattern is compiled once.
  static const QRegularExpression produtos("\\b(from|join)\\s+produtos\\b", QRegularExpression::CaseInsensitiveOption);
  EXPECT_EQ(enviados.filter(produtos).size(), 1) << enviados.filter(produtos).join("\n").left(4000).toStdString();
}

// Names each instantiation after its case, so a failure reads as the marketplace's name.
INSTANTIATE_TEST_SUITE_P(Marketplaces, CustoPedido, ::testing::ValuesIn(kCasos),
                         [](const auto& info) { return std::string(info.param.Nome); });

}  // namespace
