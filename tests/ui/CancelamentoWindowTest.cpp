// The cancellation window and the item-check window offscreen, driven by
// object names as the operator would.
#include "core/infra/Connection.h"
#include "core/orders/OrderStore.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "ui/Cancelamento.h"
#include "ui/JanelasAuxiliares.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(CancelamentoJanela, ReasonListAndFreeTextFollowThePlatformAndSaveSendsOnce) {
  TRecordingPlatforms plataformas;
  TfrmCancelamento frm(plataformas, FabricaConexoesPadrao());
  QStringList mensagens;
  frm.MostrarMensagem = [&](const QString& m) { mensagens << m; };
  int terminou = 0;
  frm.AoTerminar = [&](int, bool, bool) { ++terminou; };

  frm.CodMov = 7;
  frm.CodPedido = "A-7";
  frm.Plataforma = "UE";
  frm.show();
  EXPECT_EQ(frm.windowTitle(), "Cancelamento de Pedido plataforma: UE");
  EXPECT_EQ(frm.cbRazao->count(), 6);
  EXPECT_FALSE(frm.rcMotivo->isVisible());
  frm.cbRazao->setCurrentText("Outros");
  EXPECT_TRUE(frm.rcMotivo->isVisible());
  frm.hide();

  frm.Plataforma = "IF";
  frm.Acao = "CANCEL";
  frm.show();
  EXPECT_EQ(frm.lbCodPedido->text(), "A-7");
  ASSERT_EQ(frm.cbRazao->count(), 12);
  frm.btSalvar->click();
  EXPECT_EQ(mensagens, QStringList{"Tipo de cancelamento não selecionado!"});
  frm.cbRazao->setCurrentIndex(2);
  frm.btSalvar->click();
  EXPECT_FALSE(frm.btSalvar->isEnabled());  // waits for the request
  frm.btSalvar->click();                    // a second press sends nothing more
  ASSERT_TRUE(TestEnv::Esperar([&] { return terminou == 1; }));
  EXPECT_TRUE(frm.btSalvar->isEnabled());
  EXPECT_EQ(plataformas.Chamadas(), QStringList{"Cancelar(IF,A-7,ITEM INDISPONÍVEL,503,)"});
  frm.grab().save("/tmp/trevalin-cancelamento.png");
}

TEST(CancelamentoJanela, ARefusedCancellationIsShown) {
  TRecordingPlatforms plataformas;
  plataformas.Padrao = {false, 422, "recusado"};
  TfrmCancelamento frm(plataformas, FabricaConexoesPadrao());
  QStringList mensagens;
  frm.MostrarMensagem = [&](const QString& m) { mensagens << m; };
  bool marcado = true;
  frm.AoTerminar = [&](int, bool, bool m) { marcado = m; };
  frm.CodPedido = "V-1";
  frm.Plataforma = "VS";
  frm.Acao = "CANCEL";
  frm.show();
  frm.cbRazao->setCurrentIndex(0);
  frm.edMotivo->setText("sem entregador");
  frm.btSalvar->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !mensagens.isEmpty(); }));
  EXPECT_EQ(mensagens.front(), "Não foi possível realizar o cancelamento. (HTTP 422)");
  EXPECT_FALSE(marcado);
}

class ConferenciaItens : public TDatabaseTest {};

TEST_F(ConferenciaItens, SearchIsLiteralAndDoubleClickWritesTheProductOfThePickedItem) {
  TestEnv::Sql("insert into produtos (CODPERS, NOME) values ('11','Pizza 50% calabresa'), ('12','Pizza calabresa'),"
               " ('13','Suco d''uva')");
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  TOrderData d;
  d.Cabecalho = {{"STATUS", "P"}};
  d.Itens.push_back({{{"NOME", "Pizza grande"}, {"TIPO", "X"}, {"IDITEMPLATAFORMA", "ext-1"}}});
  d.Itens.push_back({{{"NOME", "Refri"}, {"TIPO", "P"}}});
  const int codMov = w.GravarPedido("c-1", "IF", d).CodMov;

  TfrmConferenciaItens frm(FabricaConexoesPadrao());
  QStringList mensagens;
  frm.MostrarMensagem = [&](const QString& m) { mensagens << m; };
  frm.VerificarItens(codMov);
  ASSERT_TRUE(frm.AguardarCargas());
  ASSERT_EQ(frm.ListItensTrevalin->count(), 1);

  frm.edBuscaItens->setText("50%");
  ASSERT_TRUE(frm.AguardarCargas());
  ASSERT_EQ(frm.ListItensVorsel->count(), 1);
  EXPECT_EQ(frm.ListItensVorsel->item(0)->text(), "Pizza 50% calabresa");
  frm.edBuscaItens->setText("d'uva");
  ASSERT_TRUE(frm.AguardarCargas());
  EXPECT_EQ(frm.ListItensVorsel->count(), 1);
  frm.edBuscaItens->setText("");
  ASSERT_TRUE(frm.AguardarCargas());
  EXPECT_EQ(frm.ListItensVorsel->count(), 3);
  // Searches typed in a row: the list shows the last one, whichever read ends first.
  frm.edBuscaItens->setText("calabresa");
  frm.edBuscaItens->setText("uva");
  ASSERT_TRUE(frm.AguardarCargas());
  ASSERT_EQ(frm.ListItensVorsel->count(), 1);
  EXPECT_EQ(frm.ListItensVorsel->item(0)->text(), "Suco d'uva");
  frm.edBuscaItens->setText("");
  ASSERT_TRUE(frm.AguardarCargas());
  ASSERT_EQ(frm.ListItensVorsel->count(), 3);

  // Without a picked item nothing is written.
  frm.ListItensVorselDblClick(frm.ListItensVorsel->item(1));
  ASSERT_TRUE(frm.AguardarCargas());
  EXPECT_TRUE(mensagens.isEmpty());
  frm.ListItensTrevalin->setCurrentRow(0);
  frm.ListItensTrevalinItemClick(frm.ListItensTrevalin->item(0));
  EXPECT_EQ(mensagens.value(0), "ext-1");
  frm.ListItensVorselDblClick(frm.ListItensVorsel->item(1));  // "Pizza calabresa" sorts second
  ASSERT_TRUE(frm.AguardarCargas());
  EXPECT_EQ(mensagens.value(1), "12");
  EXPECT_EQ(TestEnv::Valor("select concat(CODCARDAPIO,'/',TIPO) from ifooddetmovimento where NOME='Pizza grande'")
                .toString(),
            "12/X");
  frm.show();
  frm.grab().save("/tmp/trevalin-conferencia.png");
  TfrmAguarde aguarde;
  aguarde.show();
  EXPECT_TRUE(aguarde.lbMensagem->text().startsWith("Conexão com o banco de dados do Vorsel foi perdida..."));
  aguarde.grab().save("/tmp/trevalin-aguarde.png");
}

}  // namespace
