// The order details as data, the customer and payment-name lookups, and the
// re-fetch of an order's JSON against fake marketplaces.
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/models/OrderDetails.h"
#include "core/orders/OrderStore.h"
#include "core/app/Platforms.h"
#include "integrations/Marketplaces.h"
#include "support/FakeHttpServer.h"
#include "support/OrderFixtures.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using OrderFixtures::Pedido;

// Each row gives ENTREGAR, TIPOPEDIDO and TIPOATENDIMENTO and the expected text; an empty text
// means the combination gets no label. For example "S"/"LOCAL"/"CM" gives "" while
// "N"/"LOCAL"/"CM" gives "COMANDA NA MESA.", and an ENTREGAR other than "S" or "N" gives "" for
// every type.
TEST(OrderDetailsRules, DeliveryTypeText) {
  struct {
    const char* entregar;
    const char* tipoPedido;
    const char* tipo;
    const char* texto;
  } cases[] = {
      {"S", "ENTREGA", "E", "ENTREGAR IMED."},     {"S", "", "A", "ENTREGAR AGEND."},
      {"S", "LOCAL", "CM", ""},                    {"N", "RETIRAR", "E", "VEM BUSCAR IMED."},
      {"N", "", "A", "VEM BUSCAR AGEND."},         {"N", "RETIRAR", "CM", ""},
      {"N", "LOCAL", "E", "CONSUMO LOCAL IMDED."}, {"N", "LOCAL", "A", "CONSUMO LOCAL AGEND."},
      {"N", "LOCAL", "CM", "COMANDA NA MESA."},    {"N", "LOCAL", "C", "COMANDA"},
      {"N", "LOCAL", "M", ""},                     {"N", "VEM BUSCAR", "E", ""},
      {"", "RETIRAR", "E", ""},                    {"X", "LOCAL", "E", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TipoEntregaTexto(c.entregar, c.tipoPedido, c.tipo), c.texto)
        << c.entregar << "/" << c.tipoPedido << "/" << c.tipo;
  // FormatarReais puts a space after "R$", groups thousands with a comma and writes two decimals
  // after a dot: 1234.5 becomes "R$ 1,234.50".
  EXPECT_EQ(FormatarReais(1234.5), "R$ 1,234.50");
  EXPECT_EQ(FormatarReais(0), "R$ 0.00");
}

// Database fixture whose helper writes one fully filled order, so each test can check a different
// part of the details built from it.
class OrderDetails : public TDatabaseTest {
protected:
  // Seeds payment names and two products, then writes order "pedido-1" on the given platform
  // through TOrderWriter and returns its CodMov. Keys in extra are inserted after the defaults, so
  // they replace header values with the same key.
  int PedidoCompleto(const QString& plataforma, const QVariantMap& extra = {}) {
    // The names are stored under PLATAFORMA 'IF' only, yet the "DM" order in
    // FillsEveryFieldOfTheOrder still shows them, so the payment-name lookup goes by code alone.
    TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO,NOME,PLATAFORMA) values "
                 "('PIX','Pix','IF'),('CRE','Cartão de crédito','IF'),('DIN','Dinheiro','IF')");
    TestEnv::Sql("insert into produtos (CODPERS,NOME,TIPO,DEL) values ('10','PIZZA GRANDE','P','N'),"
                 "('11','CALABRESA','C','N')");
    auto conn = TestEnv::Conexao();
    TOrderWriter w(*conn);
    TOrderData d;
    d.Cabecalho = {{"CODPEDIDOCURTO", "4321"}, {"CLIENTE", "Ana"}, {"FONE", "999990000"},
                   {"END", "Rua B"}, {"NUM", "10"}, {"COMPL", "ap 2"}, {"BAIRRO", "Centro"},
                   {"CIDADE", "Campinas"}, {"CEP", "13000-000"}, {"REFERENCIA", "Portão azul"},
                   {"DATAHORAPEDIDO", QDateTime(QDate(2024, 3, 6), QTime(19, 5, 7))},
                   {"ENTREGAR", "S"}, {"TIPOATENDIMENTO", "E"}, {"TIPOPEDIDO", "ENTREGA"},
                   {"PRODUTOS", 1200.0}, {"SERVICO", 5.0}, {"VALOR", 1240.0}, {"DESCONTO", 5.5},
                   {"TROCO", 60.0}, {"EMAIL", "ANA@EXEMPLO.COM"}, {"NDOC", "12345678900"},
                   {"OBS", "Sem cebola"}, {"STATUS", "P"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) d.Cabecalho.insert(it.key(), it.value());
    // The pizza has one child flavour marked IFOOD 'S'. The second item has quantity 0 and menu
    // code 77, which matches no product, so it shows the fallback code text.
    d.Itens.push_back({{{"NOME", "Pizza"}, {"VALOR", 1200.0}, {"QUANT", 2.0}, {"CODCARDAPIO", 10}, {"TIPO", "P"},
                        {"IFOOD", "N"}, {"OBS", "bem assada"}},
                       {{{{"NOME", "Calabresa"}, {"VALOR", 0.0}, {"QUANT", 1.0}, {"CODCARDAPIO", 11},
                          {"TIPO", "C"}, {"IFOOD", "S"}}}}});
    d.Itens.push_back({{{"NOME", "Brinde"}, {"VALOR", 0.0}, {"QUANT", 0.0}, {"CODCARDAPIO", 77}, {"TIPO", "X"},
                        {"IFOOD", "N"}}});
    d.Pagamentos.push_back({{"CODE", "CRE"}, {"VALOR", 1000.0}, {"BANDEIRA", "VISA"}});
    // The cash payment's TROCO of 300 against its VALOR of 234.5 is what produces the "Troco de:
    // R$ 65.50" memo line.
    d.Pagamentos.push_back({{"CODE", "DIN"}, {"VALOR", 234.5}, {"TROCO", 300.0}});
    return w.GravarPedido("pedido-1", plataforma, d).CodMov;
  }
};

TEST_F(OrderDetails, FillsEveryFieldOfTheOrder) {
  const int cod = PedidoCompleto("DM");
  auto conn = TestEnv::Conexao();
  // DetalhesPedido returns an optional, which is empty when no order has that CodMov.
  const auto d = DetalhesPedido(*conn, cod, &AcoesDaPlataforma);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->CodPedido, "pedido-1");
  EXPECT_EQ(d->Plataforma, "DM");
  EXPECT_EQ(d->NumPedido, "pedido-1");
  EXPECT_EQ(d->DataHoraPedido, "06/03/2024 19:05:07");
  // "NOVO" because no clientes row exists for the order's e-mail;
  // CustomerLookupUsesLowerCaseAndLiveDeliveryCustomers adds one and gets "ANTIGO".
  EXPECT_EQ(d->TipoCliente, "NOVO");
  EXPECT_EQ(d->TipoEntrega, "ENTREGAR IMED.");
  EXPECT_EQ(d->Nome, "Ana");
  EXPECT_EQ(d->Telefone, "999990000");
  EXPECT_EQ(d->End + "|" + d->Num + "|" + d->Compl + "|" + d->Bairro + "|" + d->Cidade + "|" + d->Cep,
            "Rua B|10|ap 2|Centro|Campinas|13000-000");
  EXPECT_EQ(d->Referencia, "Portão azul");
  // The memo order is: reference, a CPF request built from NDOC, change, then OBS. The change is
  // the cash payment's 300 minus its 234.50, which gives 65.50. It is not the header TROCO of 60,
  // which appears separately as Troco.
  EXPECT_EQ(d->MemoReferencia, QStringList({"Portão azul", "Cliente solicita CPF na NFCe: 12345678900",
                                            "Troco de: R$ 65.50", "Sem cebola"}));
  // Each payment line is " - " plus the name, then " - " plus the brand only when BANDEIRA is set,
  // then two spaces and the amount.
  EXPECT_EQ(d->MemoFormasPagamento,
            QStringList({" - Cartão de crédito - VISA  R$ 1,000.00", " - Dinheiro  R$ 234.50"}));
  EXPECT_EQ(d->SubTotal, "R$ 1,200.00");
  EXPECT_EQ(d->TaxaEntrega, "R$ 5.00");
  // 1,234.50 equals both the header VALOR minus DESCONTO (1240 - 5.5) and the sum of the payments
  // (1000 + 234.5). It is not the stored VALOR of 1240.
  EXPECT_EQ(d->TotalPagar, "R$ 1,234.50");
  EXPECT_EQ(d->Troco, "R$ 60.00");
  EXPECT_EQ(d->Descontos, "R$ 5.50");
  ASSERT_EQ(d->Itens.size(), 3u);
  // The columns are quantity, name, observation, unit value, total, menu code and product name.
  // The unit value is the total divided by the quantity (1200 / 2 = 600), shown with three
  // decimals.
  EXPECT_EQ(d->Itens[0], (TLinhaItemDetalhe{"2", "Pizza", "bem assada", "600.000", "1,200.000", "10", "PIZZA GRANDE"}));
  // Other platforms show the values even when IFOOD is 'S'.
  EXPECT_EQ(d->Itens[1], (TLinhaItemDetalhe{"1", " - Calabresa", "", "0.000", "0.000", "11", "CALABRESA"}));
  // No product: "Sem Código!"; a quantity of 0 shows a unit value of 0.
  EXPECT_EQ(d->Itens[2], (TLinhaItemDetalhe{"0", "Brinde", "", "0.000", "0.000", "Sem Código!", ""}));
}

// The product's name is found by the item's code read as a number, the
// catalogue writing it with leading zeros or not; the first product by COD.
TEST_F(OrderDetails, ProductNameByTheCodesNumber) {
  TestEnv::Sql("insert into produtos (CODPERS,NOME,TIPO,DEL) values ('0012','DOZE','P','N'),('12','OUTRO DOZE','P','N'),"
               "('7','SETE','P','N'),('0300','TREZENTOS','P','N'),('000000045','QUARENTA E CINCO','P','N'),"
               "('x9','XIS','P','N'),('0-5','ZERO','P','N'),('-5','MENOS CINCO','P','N')");
  const struct {
    int codigo;
    const char* nome;
  } casos[] = {{12, "DOZE"}, {7, "SETE"}, {300, "TREZENTOS"}, {30, ""}, {3000, ""},
               {45, "QUARENTA E CINCO"}, {9, ""}, {-5, "MENOS CINCO"}};
  TOrderData d;
  d.Cabecalho = {{"CLIENTE", "Ana"}, {"STATUS", "P"}};
  for (const auto& c : casos)
    d.Itens.push_back({{{"NOME", "Item"}, {"VALOR", 1.0}, {"QUANT", 1.0}, {"CODCARDAPIO", c.codigo}, {"TIPO", "P"}}});
  auto conn = TestEnv::Conexao();
  const int cod = TOrderWriter(*conn).GravarPedido("pedido-zeros", "DM", d).CodMov;
  const auto detalhes = DetalhesPedido(*conn, cod, &AcoesDaPlataforma);
  ASSERT_TRUE(detalhes.has_value());
  ASSERT_EQ(detalhes->Itens.size(), std::size(casos));
  for (size_t i = 0; i < std::size(casos); ++i) {
    EXPECT_EQ(detalhes->Itens[i][5], QString::number(casos[i].codigo));
    EXPECT_EQ(detalhes->Itens[i][6].toStdString(), casos[i].nome) << casos[i].codigo;
  }
}

TEST_F(OrderDetails, IfoodAndDeliveryDiretoHidePlatformPricedValues) {
  // LimparBanco empties the database before each platform so PedidoCompleto can seed the same rows
  // again.
  for (const char* plat : {"IF", "DD"}) {
    TestEnv::LimparBanco();
    const int cod = PedidoCompleto(plat);
    auto conn = TestEnv::Conexao();
    const auto d = DetalhesPedido(*conn, cod, &AcoesDaPlataforma);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->Itens[0][3], "600.000") << plat;
    // On IF and DD, the child marked IFOOD 'S' shows its unit value and total as "0,000", a
    // different text from the "0.000" that other platforms show.
    EXPECT_EQ(d->Itens[1][3], "0,000") << plat;
    EXPECT_EQ(d->Itens[1][4], "0,000") << plat;
    EXPECT_EQ(d->NumPedido, QString(plat) == "DD" ? "4321" : "pedido-1");
  }
}

TEST_F(OrderDetails, OrderWithoutItemsPaymentsOrExtras) {
  // Pedido writes a header-only order with these overrides, with no items or payments.
  const int cod = Pedido("vazio", "AA", {{"ENTREGAR", "N"}, {"TIPOPEDIDO", "LOCAL"}, {"TIPOATENDIMENTO", "CM"}});
  auto conn = TestEnv::Conexao();
  const auto d = DetalhesPedido(*conn, cod, &AcoesDaPlataforma);
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->Itens.empty());
  EXPECT_TRUE(d->MemoFormasPagamento.isEmpty());
  EXPECT_TRUE(d->MemoReferencia.isEmpty());
  EXPECT_EQ(d->TipoEntrega, "COMANDA NA MESA.");
  // An order without DATAHORAPEDIDO shows an empty date instead of a formatted one.
  EXPECT_EQ(d->DataHoraPedido, "");
  EXPECT_FALSE(DetalhesPedido(*conn, cod + 1000, &AcoesDaPlataforma).has_value());
}

TEST_F(OrderDetails, CustomerLookupUsesLowerCaseAndLiveDeliveryCustomers) {
  // The rows cover four cases: a live delivery customer, a customer of another service type, a
  // deleted customer, and an e-mail whose quote is doubled for SQL.
  TestEnv::Sql("insert into clientes (EMAIL,TIPOATENDIMENTO,DEL) values ('ana@exemplo.com','E','N'),"
               "('bia@exemplo.com','M','N'),('caio@exemplo.com','E','S'),('o''hara@x.com','E','N')");
  auto conn = TestEnv::Conexao();
  EXPECT_TRUE(ClienteExiste(*conn, "ANA@Exemplo.com"));
  EXPECT_FALSE(ClienteExiste(*conn, "bia@exemplo.com"));
  EXPECT_FALSE(ClienteExiste(*conn, "caio@exemplo.com"));
  EXPECT_TRUE(ClienteExiste(*conn, "O'Hara@x.com"));
  // The argument is bound rather than spliced, so text shaped like SQL matches no row.
  EXPECT_FALSE(ClienteExiste(*conn, "x' OR '1'='1"));
  EXPECT_FALSE(ClienteExiste(*conn, ""));

  const int cod = PedidoCompleto("IF");
  EXPECT_EQ(DetalhesPedido(*conn, cod, &AcoesDaPlataforma)->TipoCliente, "ANTIGO");
}

TEST_F(OrderDetails, PaymentNameLookupBindsTheCode) {
  // The code VR'X contains a quote, which shows the lookup binds it instead of building SQL text.
  TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO,NOME) values ('VR''X','Vale'),('PIX','Pix')");
  auto conn = TestEnv::Conexao();
  EXPECT_EQ(GetNomeTipoPagamento(*conn, "PIX"), "Pix");
  EXPECT_EQ(GetNomeTipoPagamento(*conn, "VR'X"), "Vale");
  EXPECT_EQ(GetNomeTipoPagamento(*conn, "' OR '1'='1"), "");
  EXPECT_EQ(GetNomeTipoPagamento(*conn, "NADA"), "");
}

// ---------------------------------------------------------------------------

// The re-fetch goes to the marketplace that offers it; the iFood and Delivery
// Direto requests are tested with their integrations.
TEST(OrderJsonFetch, OtherPlatformsAskNothing) {
  // The fake server records every HTTP request, so the empty check at the end proves neither call
  // went out.
  TFakeHttpServer Fake;
  TPlatformRegistry plataformas;
  // "DM" is registered with the base platform and "XX" is not registered. Both give an empty
  // Plataforma and no memos.
  plataformas.Registrar("DM", std::make_shared<TPlatformBase>());
  for (const QString plataforma : {"DM", "XX"}) {
    const auto r = ConsultarJsonPedido(plataformas, "1", plataforma);
    EXPECT_TRUE(r.Plataforma.isEmpty());
    EXPECT_TRUE(r.Memos.empty());
  }
  EXPECT_TRUE(Fake.Requests().empty());
}
