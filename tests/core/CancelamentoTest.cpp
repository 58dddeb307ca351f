// The operator's cancellation: the request sent and the order-store side of
// the list menu. What "Salvar" decides per platform is each marketplace's
// declaration (tests/integrations/CancelamentoDeclaradoTest.cpp).
#include "core/orders/Cancelamento.h"
#include "core/infra/Connection.h"
#include "core/orders/OrderStore.h"
#include "core/orders/PalavrasPendentes.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// Fixture for the cancellation tests: each test writes the orders it needs through Pedido and
// checks the resulting rows with TestEnv queries.
class CancelamentoBanco : public TDatabaseTest {
protected:
  // Writes one open order (STATUS "A") with one item and one payment, and returns its CodMov,
  // which the tests use as COD in ifoodmovimento. The item and payment rows let the delete test
  // check that child tables are emptied too.
  int Pedido(const QString& cod, const QString& plataforma) {
    auto conn = TestEnv::Conexao();
    TOrderWriter w(*conn);
    TOrderData d;
    d.Cabecalho = {{"STATUS", "A"}, {"CLIENTE", "Ana"}};
    d.Itens.push_back({{{"NOME", "Pizza"}, {"VALOR", 10.0}, {"QUANT", 1.0}}});
    d.Pagamentos.push_back({{"NOME", "Pix"}, {"VALOR", 10.0}});
    return w.GravarPedido(cod, plataforma, d).CodMov;
  }
};

// A refused call returns Ok false, leaves STATUS "A" and logs one ifoodlogs row with the 409. An
// accepted call sets STATUS "R" and STATUSIFOOD "CANCELLED" on that COD only.
TEST_F(CancelamentoBanco, AnOpenDeliveryOrderIsMarkedCancelledOnlyWhenTheMarketplaceTookIt) {
  const int cod = Pedido("o-1", "VS");
  const int outro = Pedido("o-1", "MC");  // same id on another platform stays as it is
  TRecordingPlatforms plataformas;
  TChamadaCancelamento c{"VS", "o-1", "sem motoboy", "RISK_AREA", "MANUAL", "CANCEL"};
  TPalavrasPendentes palavras;
  // Both the "VS:CANCELAR" answer and the default refuse, so the call is refused whichever one the
  // fake uses.
  plataformas.Respostas["VS:CANCELAR"] = {false, 409, "recusado"};
  plataformas.Padrao = {false, 409, "recusado"};
  EXPECT_FALSE(TCancelamento::Executar(plataformas, FabricaConexoesPadrao(), palavras, c, cod).Ok);
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", cod}}).toString(), "A");
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='VS' and STATUSCODE='409'"), 1);

  // With the keyed answers cleared, only the default 200 "OK" remains.
  plataformas.Respostas.clear();
  plataformas.Padrao = {true, 200, "OK"};
  EXPECT_TRUE(TCancelamento::Executar(plataformas, FabricaConexoesPadrao(), palavras, c, cod).Ok);
  EXPECT_EQ(TestEnv::Valor("select concat(STATUS,'/',STATUSIFOOD) from ifoodmovimento where COD=:c", {{":c", cod}})
                .toString(),
            "R/CANCELLED");
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", outro}}).toString(), "A");
}

// DeletarPedido removes the header, item and payment rows of cod only. MarcarIntegrado sets STATUS
// "C" on the other order, whose item row stays (count 1).
TEST_F(CancelamentoBanco, DeleteRemovesTheWholeOrderAndMarkIntegratedSetsC) {
  const int cod = Pedido("d-1", "IF");
  const int fica = Pedido("d-2", "IF");
  TCancelamento::MarcarIntegrado(FabricaConexoesPadrao(), fica);
  TCancelamento::DeletarPedido(FabricaConexoesPadrao(), cod);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", cod}}), 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c", {{":c", cod}}), 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", fica}}), 1);
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", fica}}).toString(), "C");
}

}  // namespace
