// The operator's cancellation as each marketplace declares it: what "Salvar"
// sends per platform, action and reason, and the reasons listed.
#include "core/orders/Cancelamento.h"
#include "integrations/Marketplaces.h"
#include "support/RecordingFakes.h"

#include <gtest/gtest.h>

namespace {

// Table-driven check of TCancelamento::Decidir. Each CasoCancelamento row gives a platform code,
// the action, the picked reason index and the free text, plus the refusal message and the recorded
// Cancelar call it expects. The parameterized test builds a TPedidoCancelamento from a row and
// decides against that platform's cancellation declaration from AcoesDaPlataforma. It then replays
// any returned call on a TRecordingPlatforms, so the call's arguments are compared as one string.
// A second test checks the reason lists each declaration loads and which picked reasons keep the
// free-text field shown.
struct CasoCancelamento {
  const char* nome;
  const char* plataforma;
  const char* acao;
  int razao;               // index in the platform's list, -1 none
  const char* motivo;
  const char* mensagem;    // expected refusal, "" none
  const char* chamada;     // expected recorded Cancelar call, "" none
};

// Expected calls read Cancelar(platform,order,reason,code,mode), with empty fields left blank. The
// IF row with index 6 and no text expects code 507 with the option's label as the reason, while DM
// rows pass the typed text and no code. Every row with a message expects no call, and the AA row
// and the IF DENY row expect neither. The rows also fix the length limits: ten characters are
// refused on DM and five on AD.
const CasoCancelamento kCasos[] = {
    {"DmRefusalWithLongReasonCancels", "DM", "DENY", -1, "cliente sumiu", "", "Cancelar(DM,o-1,cliente sumiu,,)"},
    {"DmReasonOfTenCharactersSaysWhy", "DM", "CANCEL", -1, "1234567890",
     "Motivo deve ser maior do que 10 caracteres!", ""},
    {"DmPickedReasonWithoutTextSaysWhy", "DM", "CANCEL", 0, "", "Motivo deve ser maior do que 10 caracteres!", ""},
    {"DmPickedReasonAndLongTextCancels", "DM", "CANCEL", 3, "cliente desistiu", "",
     "Cancelar(DM,o-1,cliente desistiu,,)"},
    {"AmoClientType", "AD", "CANCEL", 0, "desistiu", "", "Cancelar(AD,o-1,desistiu,client,)"},
    {"AmoShortReason", "AD", "CANCEL", 0, "12345", "Motivo deve ser maior do que 5 caracteres!", ""},
    {"AmoNoType", "AD", "CANCEL", -1, "desistiu", "Tipo de cancelamento não selecionado!", ""},
    {"IfoodCode507", "IF", "CANCEL", 6, "", "", "Cancelar(IF,o-1,CLIENTE GOLPISTA / TROTE,507,)"},
    {"IfoodNoReason", "IF", "CANCEL", -1, "", "Tipo de cancelamento não selecionado!", ""},
    {"IfoodRefusalDoesNothing", "IF", "DENY", 0, "x", "", ""},
    {"VorselEmptyReason", "VS", "CANCEL", 0, "", "Motivo não pode ser vazio!", ""},
    {"VorselNoCode", "VS", "CANCEL", -1, "sem motoboy", "Razão do cancelamento não selecionado!", ""},
    {"MisterCheffInternalDifficulties", "MC", "CANCEL", 8, "cozinha parou", "",
     "Cancelar(MC,o-1,cozinha parou,INTERNAL_DIFFICULTIES_OF_THE_RESTAURANT,MANUAL)"},
    {"AnotaAiDoesNothing", "AA", "CANCEL", 0, "qualquer motivo", "", ""},
};

class Cancelamento : public ::testing::TestWithParam<CasoCancelamento> {};

TEST_P(Cancelamento, SaveDecidesMessageOrRequest) {
  const CasoCancelamento& c = GetParam();
  // Every expected call string carries "o-1", the order code given here; the text goes through
  // fromUtf8 so accented input compares as typed.
  TPedidoCancelamento p{10, "o-1", c.plataforma, c.acao, c.razao, QString::fromUtf8(c.motivo)};
  const TDecisaoCancelamento d = TCancelamento::Decidir(AcoesDaPlataforma(c.plataforma).Cancelamento, p);
  EXPECT_EQ(d.Mensagem, QString::fromUtf8(c.mensagem));
  TRecordingPlatforms plataformas;
  // No call means the decision refused with a message or the platform sends nothing; then nothing
  // is recorded and the expected string must be empty.
  if (d.Chamada) {
    // Taken, it marks the order with the action asked for.
    EXPECT_EQ(d.Chamada->Acao, QString::fromUtf8(c.acao));
    plataformas.Cancelar(d.Chamada->Plataforma, d.Chamada->CodPedido, d.Chamada->Motivo, d.Chamada->Codigo,
                         d.Chamada->Modo);
  }
  // Joining with "|" would show any second call, and no row expects more than one.
  EXPECT_EQ(plataformas.Chamadas().join("|"), QString::fromUtf8(c.chamada));
}

// Each row's nome becomes the test name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Casos, Cancelamento, ::testing::ValuesIn(kCasos),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(CancelamentoListas, ReasonListsFollowThePlatform) {
  const TCancelamentoPlataforma ifood = AcoesDaPlataforma("IF").Cancelamento;
  // The IF declaration loads 12 options under its list name, and each option holds the code and
  // the label separated by a tab.
  EXPECT_EQ(TCancelamento::CarregarListaOpcoes(ifood, "CANCELAMENTOIF").size(), 12u);
  EXPECT_EQ(TCancelamento::CarregarListaOpcoes(ifood, "CANCELAMENTOIF")[0].Texto, "501\tPROBLEMAS DE SISTEMA");
  EXPECT_EQ(TCancelamento::CarregarListaOpcoes(AcoesDaPlataforma("VS").Cancelamento, "CANCELAMENTOOD").size(), 10u);
  // A list name other than the one asked for gives an empty list rather than an error.
  EXPECT_TRUE(TCancelamento::CarregarListaOpcoes(ifood, "OUTRA").empty());
  EXPECT_EQ(AcoesDaPlataforma("UE").Cancelamento.Lista, "MOTIVOS");
  EXPECT_EQ(AcoesDaPlataforma("DD").Cancelamento.Lista, "CANCELAMENTOOD");
  // For UE only the "Outros" reason shows the free text, and picking an IF option, code and label,
  // hides it.
  EXPECT_TRUE(TCancelamento::MotivoVisivel(AcoesDaPlataforma("UE").Cancelamento, "Outros"));
  EXPECT_FALSE(TCancelamento::MotivoVisivel(AcoesDaPlataforma("UE").Cancelamento, "Falta itens"));
  EXPECT_FALSE(TCancelamento::MotivoVisivel(ifood, "501\tPROBLEMAS DE SISTEMA"));
  // Delivery Much sends the free text alone: picking a reason keeps it in view.
  EXPECT_TRUE(TCancelamento::MotivoVisivel(AcoesDaPlataforma("DM").Cancelamento, "Questão sistêmica"));
}

}  // namespace
