// A broken Anota AI order is neither stored nor accepted, is reported once,
// and is taken whole when Anota AI later serves it whole.
#include "AnotaAiFixture.h"
#include "PedidoIncompletoCasos.h"

#include "core/infra/Log.h"

namespace {

// The listing path; Get builds an order's download path by appending the id to the fixed prefix.
const std::string kLista = "/partnerauth/ping/list";
std::string Get(const QString& id) { return "/partnerauth/ping/get/" + id.toStdString(); }

// Each case holds a name and the changes that PedidoIncompleto::Aplicar makes to the card order
// from PedidoAA, giving one broken variant per test.
class AnotaAiPedidoIncompleto : public AnotaAiTestBase, public ::testing::WithParamInterface<TPedidoIncompletoCaso> {};

TEST_P(AnotaAiPedidoIncompleto, IsNotStoredNorAcceptedIsReportedOnceAndIsTakenWholeLater) {
  // Auto-accept is on, so a stored order would call AceitarPedido; the empty filter below then
  // shows that none was stored or accepted.
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  Server->Responder("GET", kLista, {200, ListaAA({{"aa-1", 0}})});
  Server->Responder("GET", Get("aa-1"), {200, RespostaAA(PedidoIncompleto::Aplicar(PedidoAA(), GetParam()))});

  // Two polls see the same broken order in the listing. Expecting one error row and one operator
  // message proves that a repeat does not report again.
  AA->Polling("AA");
  AA->Polling("AA");
  // Must succeed before the log table is queried, or the row counts below would not be reliable.
  ASSERT_TRUE(EsvaziarLogs());

  for (const char* t : {"ifoodmovimento", "ifooddetmovimento", "ifoodpagamentos"}) EXPECT_EQ(TestEnv::Contar(t), 0) << t;
  EXPECT_TRUE(Janela.Chamadas().filter("AceitarPedido(").isEmpty());
  EXPECT_EQ(Logs("INFO LIKE 'Erro (GetPedidoNovoAA)%'").size(), 1) << Logs().join('\n').toStdString();
  EXPECT_EQ(Janela.Chamadas().filter("Pedido aa-1 da Anota AI chegou incompleto e não foi importado: ").size(), 1)
      << Janela.Chamadas().join('\n').toStdString();

  // The replies are replaced by the whole order under the same id and check. The earlier failure
  // must not keep it from being stored and accepted once.
  Server->Limpar();
  Server->Responder("GET", kLista, {200, ListaAA({{"aa-1", 0}})});
  Server->Responder("GET", Get("aa-1"), {200, RespostaAA(PedidoAA())});
  AA->Polling("AA");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='aa-1'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(Janela.Chamadas().filter("AceitarPedido(").size(), 1);
}

// The name generator turns each case's nome into its test name, so a failure points at the broken
// variant.
INSTANTIATE_TEST_SUITE_P(
    Casos, AnotaAiPedidoIncompleto,
    ::testing::Values(
        TPedidoIncompletoCaso{"ItensVazios", {{"items", "[]"}}},
        TPedidoIncompletoCaso{"ItensObjeto", {{"items", R"({"name":"Pizza"})"}}},
        // 9223372036854775807 x 2 overflowed before.
        TPedidoIncompletoCaso{"SubitemEstoura",
                              {{"items.0.quantity", "2"},
                               {"items.0.subItems",
                                R"([{"externalId":"201","name":"A","quantity":"9223372036854775807","new_totalPrice":1}])"}}},
        TPedidoIncompletoCaso{"PrecoComVirgula", {{"items.0.new_unitPrice", R"("25,00")"}}},
        TPedidoIncompletoCaso{"TotalNaN", {{"total", R"("NaN")"}}},
        TPedidoIncompletoCaso{"PrecoNegativo", {{"items.0.new_unitPrice", "-43"}}},
        TPedidoIncompletoCaso{"SemPagamento", {{"payments", "[]"}}}),
    [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
