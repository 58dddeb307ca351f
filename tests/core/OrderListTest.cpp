// The order list's data against a real database: which orders each filter
// shows, in which order, with which label, amount and pictures.
#include "core/infra/Connection.h"
#include "core/models/OrderList.h"
#include "integrations/Marketplaces.h"
#include "support/OrderFixtures.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using OrderFixtures::Pedido;

class OrderList : public TDatabaseTest {
protected:
  // Skips the picture seeding when no database is available. Otherwise it stores the platform and
  // status pictures that the cards read.
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    OrderFixtures::GravarFotos();
  }
  // Collects the card labels in list order, so a comparison checks both which orders appear and
  // their sequence.
  static QStringList Rotulos(const std::vector<TCartaoPedido>& cards) {
    QStringList out;
    for (const auto& c : cards) out << c.Rotulo;
    return out;
  }
};

TEST_F(OrderList, FiltersListTheirServiceTypeNewestFirst) {
  Pedido("e1", "IF", {{"CODPEDIDOCURTO", "E1"}});
  Pedido("a1", "IF", {{"CODPEDIDOCURTO", "A1"}, {"TIPOATENDIMENTO", "A"}});
  // A null STATUS is listed like a pending one (#E2 appears), while an empty-text STATUS is not.
  Pedido("e2", "DM", {{"CODPEDIDOCURTO", "E2"}, {"STATUS", QVariant(QMetaType::fromType<QString>())}});
  Pedido("e3", "AA", {{"CODPEDIDOCURTO", "E3"}, {"STATUS", "I"}});
  Pedido("e4", "AA", {{"CODPEDIDOCURTO", "E4"}, {"STATUS", ""}});  // empty text: not listed
  Pedido("c1", "MC", {{"CODPEDIDOCURTO", "C1"}, {"TIPOATENDIMENTO", "CM"}});
  Pedido("c2", "MC", {{"CODPEDIDOCURTO", "C2"}, {"TIPOATENDIMENTO", "C"}});
  Pedido("c3", "MC", {{"CODPEDIDOCURTO", "C3"}, {"TIPOATENDIMENTO", "M"}});
  Pedido("c4", "MC", {{"CODPEDIDOCURTO", "C4"}, {"TIPOATENDIMENTO", "C"}, {"STATUS", "A"}});  // no longer pending
  Pedido("a2", "AF", {{"CODPEDIDOCURTO", "A2"}, {"TIPOATENDIMENTO", "A"}, {"STATUS", "F"}});

  auto conn = TestEnv::Conexao();
  // Newest first: E3, E2, E1 is the reverse of the order they were written. A, CM, C and M orders
  // are left out of the "E" list.
  EXPECT_EQ(Rotulos(ListaPedidos(*conn, "E", &AcoesDaPlataforma)), QStringList({"#E3", "#E2", "#E1"}));
  // A2 has STATUS 'F' and still appears under "A", so this filter admits statuses that the comanda
  // list excludes.
  EXPECT_EQ(Rotulos(ListaPedidos(*conn, "A", &AcoesDaPlataforma)), QStringList({"#A2", "#A1"}));
  // "CM" and "C" give the same list, including C3 of type 'M', while "M" alone lists nothing. C4
  // is missing because its status is 'A'.
  EXPECT_EQ(Rotulos(ListaPedidos(*conn, "CM", &AcoesDaPlataforma)), QStringList({"#C3", "#C2", "#C1"}));
  EXPECT_EQ(Rotulos(ListaPedidos(*conn, "C", &AcoesDaPlataforma)), QStringList({"#C3", "#C2", "#C1"}));
  EXPECT_TRUE(ListaPedidos(*conn, "M", &AcoesDaPlataforma).empty());
  // The filter is bound as a value, so SQL-shaped text just matches no service type.
  EXPECT_TRUE(ListaPedidos(*conn, "E' OR '1'='1", &AcoesDaPlataforma).empty());
}

// One card expectation: platform and status codes, expected label, and the configplataformas
// picture columns expected for platform and status.
struct CardCase {
  const char* plataforma;
  const char* status;
  const char* rotulo;
  const char* colunaPlataforma;  // "" = no picture
  const char* colunaStatus;
};

class OrderListCard : public OrderList, public ::testing::WithParamInterface<CardCase> {};

TEST_P(OrderListCard, LabelAndPicturesFollowPlatformAndStatus) {
  const CardCase c = GetParam();
  // VALOR 1234.5 feeds the card text check, and CODPEDIDOCURTO "123" is what most platforms use
  // for the label.
  Pedido("order-1", c.plataforma, {{"CODPEDIDOCURTO", "123"}, {"STATUS", c.status}, {"VALOR", 1234.5}});
  auto conn = TestEnv::Conexao();
  const TFotosPlataformas fotos = TFotosPlataformas::Ler(*conn);
  const auto cards = ListaPedidos(*conn, "E", fotos, &AcoesDaPlataforma);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].Rotulo, c.rotulo);
  EXPECT_EQ(cards[0].Cliente, "Cliente order-1");
  // TextoCartao joins the label, " - R$" with no space, and the amount grouped by
  // FormatarMilhares: "#123 - R$1,234.50".
  EXPECT_EQ(TextoCartao(cards[0].Rotulo, cards[0].Valor), QString(c.rotulo) + " - R$1,234.50");
  if (*c.colunaPlataforma) {
    EXPECT_EQ(cards[0].FotoPlataforma, fotos.Foto(c.colunaPlataforma));
    EXPECT_FALSE(cards[0].FotoPlataforma.isEmpty());
  } else {
    EXPECT_TRUE(cards[0].FotoPlataforma.isEmpty());
  }
  EXPECT_EQ(cards[0].FotoStatus, fotos.Foto(c.colunaStatus));
  EXPECT_FALSE(cards[0].FotoStatus.isEmpty());
}

// Only "DD" labels the card with the full order code. Statuses 'I' and "CANSOLICITADO" show the
// pending picture. "P10" and the unknown "XX" have no platform picture.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderListCard,
    ::testing::Values(CardCase{"IF", "P", "#123", "IMAGEICONIF", "IMAGESTATUSPENDENTE"},
                      CardCase{"DD", "A", "#order-1", "IMAGEICONDD", "IMAGESTATUSAPROVADO"},
                      CardCase{"DM", "R", "#123", "IMAGEICONDM", "IMAGESTATUSREJEITADO"},
                      CardCase{"AA", "C", "#123", "IMAGEICONAA", "IMAGESTATUSPROCESSO"},
                      CardCase{"VS", "T", "#123", "IMAGEICONVS", "IMAGESTATUSTRANSITO"},
                      CardCase{"AF", "V", "#123", "IMAGEICONAF", "IMAGESTATUSPRONTO"},
                      CardCase{"MP", "I", "#123", "IMAGEICONMP", "IMAGESTATUSPENDENTE"},
                      CardCase{"MC", "CANSOLICITADO", "#123", "IMAGEICONMC", "IMAGESTATUSPENDENTE"},
                      CardCase{"P10", "P", "#123", "", "IMAGESTATUSPENDENTE"},
                      CardCase{"RP", "P", "#123", "IMAGEICONRP", "IMAGESTATUSPENDENTE"},
                      CardCase{"DI", "P", "#123", "IMAGEICONDI", "IMAGESTATUSPENDENTE"},
                      CardCase{"AM", "P", "#123", "IMAGEICONAM", "IMAGESTATUSPENDENTE"},
                      CardCase{"AD", "P", "#123", "IMAGEICONAD", "IMAGESTATUSPENDENTE"},
                      CardCase{"UE", "P", "#123", "IMAGEICONUE", "IMAGESTATUSPENDENTE"},
                      CardCase{"NE", "P", "#123", "IMAGEICONNE", "IMAGESTATUSPENDENTE"},
                      CardCase{"PZ", "P", "#123", "IMAGEICONPZ", "IMAGESTATUSPENDENTE"},
                      CardCase{"XX", "P", "#123", "", "IMAGESTATUSPENDENTE"}));

TEST_F(OrderList, CardWithoutPicturesInTheDatabaseHasNone) {
  // With both picture columns nulled, the card for an IF order gets empty pictures instead of
  // failing.
  TestEnv::Sql("UPDATE configplataformas SET IMAGEICONIF=NULL, IMAGESTATUSPENDENTE=NULL");
  const int cod = Pedido("x", "IF");
  auto conn = TestEnv::Conexao();
  const TCartaoPedido c = CartaoPedido(*conn, cod, TFotosPlataformas::Ler(*conn), &AcoesDaPlataforma);
  EXPECT_EQ(c.Cod, cod);
  EXPECT_TRUE(c.FotoPlataforma.isEmpty());
  EXPECT_TRUE(c.FotoStatus.isEmpty());
  // A CodMov with no order gives a card whose Cod is 0, even with an empty picture set.
  EXPECT_EQ(CartaoPedido(*conn, cod + 100, {}, &AcoesDaPlataforma).Cod, 0);
}

TEST(OrderListText, AmountsAndFilterWords) {
  struct {
    double v;
    int casas;
    const char* texto;
  } cases[] = {{1234.5, 2, "1,234.50"},  {0, 2, "0.00"},          {1234567.891, 2, "1,234,567.89"},
               {2.675, 2, "2.68"},       {-1234.5, 2, "-1,234.50"}, {999.995, 2, "1,000.00"},
               {12.5, 3, "12.500"},      {0.1, 3, "0.100"},       {100, 0, "100"}};
  for (const auto& c : cases) EXPECT_EQ(FormatarMilhares(c.v, c.casas), c.texto) << c.v;
  EXPECT_EQ(TextoCartao("#1", "1234.5"), "#1 - R$1,234.50");
  // An empty label gives an empty card text, even when the amount is present.
  EXPECT_EQ(TextoCartao("", "1234.5"), "");
  EXPECT_EQ(TituloFiltro("E"), "PEDIDOS DE ENTREGA");
  EXPECT_EQ(TituloFiltro("A"), "PEDIDOS AGENDADOS");
  EXPECT_EQ(TituloFiltro("C"), "PEDIDOS DE COMANDA");
  EXPECT_EQ(PalavraFiltro("CM"), "COMANDA");
  EXPECT_EQ(PalavraFiltro("A"), "AGENDADOS");
  // An unknown filter code gives an empty word.
  EXPECT_EQ(PalavraFiltro("X"), "");
}
