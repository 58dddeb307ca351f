// The operator's cancellation: what "Salvar" sends per platform, action and
// reason, and the order-store side of the list menu.
#include "core/orders/Cancelamento.h"
#include "core/infra/Connection.h"
#include "core/orders/OrderStore.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

struct CasoCancelamento {
  const char* nome;
  const char* plataforma;
  const char* acao;
  int razao;               // index in the platform's list, -1 none
  const char* motivo;
  const char* mensagem;    // expected refusal, "" none
  const char* chamada;     // expected recorded Cancelar call, "" none
  bool marcar;
};

const CasoCancelamento kCasos[] = {
    {"DmRefusalWithLongReasonCancels", "DM", "DENY", -1, "cliente sumiu", "", "Cancelar(DM,o-1,cliente sumiu,,)", false},
    {"DmReasonOfTenCharactersSendsNothing", "DM", "CANCEL", -1, "1234567890", "", "", false},
    {"AmoClientType", "AD", "CANCEL", 0, "desistiu", "", "Cancelar(AD,o-1,desistiu,client,)", false},
    {"AmoShortReason", "AD", "CANCEL", 0, "12345", "Motivo deve ser maior do que 5 caracteres!", "", false},
    {"AmoNoType", "AD", "CANCEL", -1, "desistiu", "Tipo de cancelamento não selecionado!", "", false},
    {"IfoodCode507", "IF", "CANCEL", 6, "", "", "Cancelar(IF,o-1,CLIENTE GOLPISTA / TROTE,507,)", false},
    {"IfoodNoReason", "IF", "CANCEL", -1, "", "Tipo de cancelamento não selecionado!", "", false},
    {"IfoodRefusalDoesNothing", "IF", "DENY", 0, "x", "", "", false},
    {"VorselEmptyReason", "VS", "CANCEL", 0, "", "Motivo não pode ser vazio!", "", false},
    {"VorselNoCode", "VS", "CANCEL", -1, "sem motoboy", "Razão do cancelamento não selecionado!", "", false},
    {"MisterCheffInternalDifficulties", "MC", "CANCEL", 8, "cozinha parou", "",
     "Cancelar(MC,o-1,cozinha parou,INTERNAL_DIFFICULTIES_OF_THE_RESTAURANT,MANUAL)", true},
    {"AnotaAiDoesNothing", "AA", "CANCEL", 0, "qualquer motivo", "", "", false},
};

class Cancelamento : public ::testing::TestWithParam<CasoCancelamento> {};

TEST_P(Cancelamento, SaveDecidesMessageOrRequest) {
  const CasoCancelamento& c = GetParam();
  TPedidoCancelamento p{10, "o-1", c.plataforma, c.acao, c.razao, QString::fromUtf8(c.motivo)};
  const TDecisaoCancelamento d = TCancelamento::Decidir(p);
  EXPECT_EQ(d.Mensagem, QString::fromUtf8(c.mensagem));
  TRecordingPlatforms plataformas;
  if (d.Chamada) {
    EXPECT_EQ(d.Chamada->MarcarCancelado, c.marcar);
    plataformas.Cancelar(d.Chamada->Plataforma, d.Chamada->CodPedido, d.Chamada->Motivo, d.Chamada->Codigo,
                         d.Chamada->Modo);
  }
  EXPECT_EQ(plataformas.Chamadas().join("|"), QString::fromUtf8(c.chamada));
}

INSTANTIATE_TEST_SUITE_P(Casos, Cancelamento, ::testing::ValuesIn(kCasos),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(CancelamentoListas, ReasonListsFollowThePlatform) {
  EXPECT_EQ(TCancelamento::CarregarListaOpcoes("CANCELAMENTOIF").size(), 12u);
  EXPECT_EQ(TCancelamento::CarregarListaOpcoes("CANCELAMENTOIF")[0].Texto, "501\tPROBLEMAS DE SISTEMA");
  EXPECT_EQ(TCancelamento::CarregarListaOpcoes("CANCELAMENTOOD").size(), 10u);
  EXPECT_TRUE(TCancelamento::CarregarListaOpcoes("OUTRA").empty());
  EXPECT_EQ(TCancelamento::ListaDaPlataforma("UE"), "MOTIVOS");
  EXPECT_EQ(TCancelamento::ListaDaPlataforma("DD"), "CANCELAMENTOOD");
  EXPECT_TRUE(TCancelamento::MotivoVisivel("UE", "Outros"));
  EXPECT_FALSE(TCancelamento::MotivoVisivel("UE", "Falta itens"));
  EXPECT_FALSE(TCancelamento::MotivoVisivel("IF", "501\tPROBLEMAS DE SISTEMA"));
}

class CancelamentoBanco : public TDatabaseTest {
protected:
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

TEST_F(CancelamentoBanco, AnOpenDeliveryOrderIsMarkedCancelledOnlyWhenTheMarketplaceTookIt) {
  const int cod = Pedido("o-1", "VS");
  const int outro = Pedido("o-1", "MC");  // same id on another platform stays as it is
  TRecordingPlatforms plataformas;
  TChamadaCancelamento c{"VS", "o-1", "sem motoboy", "RISK_AREA", "MANUAL", true};
  plataformas.Respostas["VS:CANCELAR"] = {false, 409, "recusado"};
  plataformas.Padrao = {false, 409, "recusado"};
  EXPECT_FALSE(TCancelamento::Executar(plataformas, c, cod).Ok);
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", cod}}).toString(), "A");
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='VS' and STATUSCODE='409'"), 1);

  plataformas.Respostas.clear();
  plataformas.Padrao = {true, 200, "OK"};
  EXPECT_TRUE(TCancelamento::Executar(plataformas, c, cod).Ok);
  EXPECT_EQ(TestEnv::Valor("select concat(STATUS,'/',STATUSIFOOD) from ifoodmovimento where COD=:c", {{":c", cod}})
                .toString(),
            "R/CANCELLED");
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", outro}}).toString(), "A");
}

TEST_F(CancelamentoBanco, DeleteRemovesTheWholeOrderAndMarkIntegratedSetsC) {
  const int cod = Pedido("d-1", "IF");
  const int fica = Pedido("d-2", "IF");
  TCancelamento::MarcarIntegrado(fica);
  TCancelamento::DeletarPedido(cod);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", cod}}), 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c", {{":c", cod}}), 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", fica}}), 1);
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", fica}}).toString(), "C");
}

}  // namespace
