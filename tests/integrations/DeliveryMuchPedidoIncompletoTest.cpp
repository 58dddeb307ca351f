// A broken Delivery Much order is neither stored nor accepted, is reported
// once, and is taken whole when the listing later serves it whole.
#include "DeliveryMuchFixture.h"
#include "PedidoIncompletoCasos.h"

#include "core/infra/Log.h"

namespace {

const std::string kOrders = "/api/orders";

class DmPedidoIncompleto : public DeliveryMuchTestBase, public ::testing::WithParamInterface<TPedidoIncompletoCaso> {};

TEST_P(DmPedidoIncompleto, IsNotStoredNorAcceptedIsReportedOnceAndIsTakenWholeLater) {
  // With the GERAL/ACEITARPEDIDOAUTO setting at "S", a whole order is accepted on import (the
  // final check sees one AceitarPedido), so an empty AceitarPedido list below means the broken
  // order was refused, not left waiting.
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  // Each case replaces one member of the base order; this reply answers every GET on the orders
  // path until Limpar clears it.
  Server->Responder("GET", kOrders, {200, ListaDM({PedidoIncompleto::Aplicar(PedidoDMBase(), GetParam())})});

  Dm->ListarPedidosDM();
  // Polling twice shows the broken order is reported once, not once per poll.
  Dm->ListarPedidosDM();  // the next poll lists the same broken order
  ASSERT_TRUE(EsvaziarLogs());

  for (const char* t : {"ifoodmovimento", "ifooddetmovimento", "ifoodpagamentos"}) EXPECT_EQ(TestEnv::Contar(t), 0) << t;
  EXPECT_TRUE(Janela.Chamadas().filter("AceitarPedido(").isEmpty());
  // One log row for dm-1 across both polls, tagged with platform DM and the GetPedidoDM error
  // prefix.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='dm-1' AND PLATAFORMA='DM' AND INFO LIKE 'Erro (GetPedidoDM)%'"), 1)
      << Logs().toStdString();
  // The main window gets exactly one message naming the order.
  EXPECT_EQ(Janela.Chamadas().filter("Pedido dm-1 da Delivery Much chegou incompleto e não foi importado: ").size(), 1)
      << Janela.Chamadas().join('\n').toStdString();

  // Served whole, it is taken (it was never marked known).
  Server->Limpar();
  // After Limpar only the whole order is served, so this poll must import it from scratch.
  Server->Responder("GET", kOrders, {200, ListaDM({PedidoDMBase()})});
  Dm->ListarPedidosDM();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='dm-1'"), 1);
  // Two detail rows: the product and its one option.
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(Janela.Chamadas().filter("AceitarPedido(").size(), 1);
}

// Each case holds a name (used as the test name) and pairs of dotted member path and the JSON text
// that replaces it, covering empty or non-list products, huge or negative quantities,
// comma-decimal or NaN price strings, and negative prices or totals.
INSTANTIATE_TEST_SUITE_P(
    Casos, DmPedidoIncompleto,
    ::testing::Values(TPedidoIncompletoCaso{"ProdutosVazios", {{"products", "[]"}}},
                      TPedidoIncompletoCaso{"ProdutosNaoLista", {{"products", R"({"name":"Pizza"})"}}},
                      // 1e10 became -2147483648 before.
                      TPedidoIncompletoCaso{"QuantidadeEnorme", {{"products.0.quantity", "1e10"}}},
                      TPedidoIncompletoCaso{"QuantidadeNegativa", {{"products.0.quantity", "-2"}}},
                      TPedidoIncompletoCaso{"PrecoComVirgula", {{"products.0.size_options.size.price", R"("25,00")"}}},
                      TPedidoIncompletoCaso{"OpcaoNaN",
                                            {{"products.0.groups.0.subgroups.0.items.0.price", R"("NaN")"}}},
                      TPedidoIncompletoCaso{"PrecoNegativo", {{"products.0.size_options.size.price", "-10"}}},
                      TPedidoIncompletoCaso{"TotalComVirgula", {{"payment.total", R"("55,00")"}}},
                      TPedidoIncompletoCaso{"TotalNegativo", {{"payment.total", "-55"}}}),
    [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
