// The cancellation window and the item-check window offscreen, driven by
// object names as the operator would.
#include "core/infra/Connection.h"
#include "core/orders/OrderStore.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "ui/Cancelamento.h"
#include "core/orders/PalavrasPendentes.h"
#include "ui/JanelasAuxiliares.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A request taken marks its order in the order store: these cases have one.
class CancelamentoJanelaBanco : public TDatabaseTest {};

TEST(CancelamentoJanela, ReasonListAndFreeTextFollowThePlatformAndSaveSendsOnce) {
  TRecordingPlatforms plataformas;
  TPalavrasPendentes palavras;
  TfrmCancelamento frm(plataformas, FabricaConexoesPadrao(), palavras);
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
  // Taken: the window says so and "Salvar" cannot send it again.
  EXPECT_FALSE(frm.btSalvar->isEnabled());
  EXPECT_TRUE(frm.lbResultado->isVisible());
  EXPECT_TRUE(frm.lbResultado->text().startsWith("Solicitação enviada")) << frm.lbResultado->text().toStdString();
  frm.btSalvar->click();
  frm.btSalvarClick();
  // Opened again for the same order: still sent, still off.
  frm.hide();
  frm.show();
  EXPECT_FALSE(frm.btSalvar->isEnabled());
  frm.btSalvarClick();
  EXPECT_EQ(plataformas.Chamadas(), QStringList{"Cancelar(IF,A-7,ITEM INDISPONÍVEL,503,)"});
  frm.grab().save(TestEnv::PastaCapturas() + "/cancelamento.png");
}

TEST(CancelamentoJanela, ARefusedCancellationIsShown) {
  TRecordingPlatforms plataformas;
  plataformas.Padrao = {false, 422, "recusado"};
  TPalavrasPendentes palavras;
  TfrmCancelamento frm(plataformas, FabricaConexoesPadrao(), palavras);
  QStringList mensagens;
  frm.MostrarMensagem = [&](const QString& m) { mensagens << m; };
  bool marcado = true;
  frm.AoTerminar = [&](int, bool, bool m) { marcado = m; };
  frm.Vincular(0, "V-1", "VS", "CANCEL", "Pedido 31 - Caio");
  frm.show();
  EXPECT_EQ(frm.lbPedidoCliente->text(), "Pedido 31 - Caio");
  frm.cbRazao->setCurrentIndex(0);
  frm.edMotivo->setText("sem entregador");
  frm.btSalvar->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !mensagens.isEmpty(); }));
  // The failure names the order and says why; the button tries again.
  EXPECT_EQ(mensagens.front(),
            "Não foi possível realizar o cancelamento (Pedido 31 - Caio): HTTP 422: recusado. Tente novamente.");
  EXPECT_EQ(frm.lbResultado->text(), mensagens.front());
  EXPECT_FALSE(marcado);
  ASSERT_TRUE(frm.btSalvar->isEnabled());
  plataformas.Padrao = {true, 200, ""};
  frm.btSalvar->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm.Enviando() && !frm.btSalvar->isEnabled(); }));
  EXPECT_EQ(plataformas.Chamadas().size(), 2);
  EXPECT_EQ(frm.lbResultado->text(), "Solicitação enviada: Pedido 31 - Caio.");
}

// Delivery Much sends the free text: the reason list and the text work in
// either order, and a press that cannot send says why.
TEST_F(CancelamentoJanelaBanco, DeliveryMuchReasonAndTextInEitherOrder) {
  struct Caso {
    const char* nome;
    bool razaoPrimeiro;
    const char* motivo;
    const char* mensagem;  // expected, "" none
    bool envia;
  };
  const Caso casos[] = {
      {"reason then text", true, "cliente desistiu", "", true},
      {"text then reason", false, "cliente desistiu", "", true},
      {"reason alone", true, "", "Motivo deve ser maior do que 10 caracteres!", false},
      {"short text", false, "curto", "Motivo deve ser maior do que 10 caracteres!", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    TRecordingPlatforms plataformas;
    TPalavrasPendentes palavras;
    TfrmCancelamento frm(plataformas, FabricaConexoesPadrao(), palavras);
    QStringList mensagens;
    frm.MostrarMensagem = [&](const QString& m) { mensagens << m; };
    int terminou = 0;
    frm.AoTerminar = [&](int, bool, bool) { ++terminou; };
    frm.Vincular(9, "dm-9", "DM", "CANCEL", "Pedido 9 - Bia");
    frm.show();
    ASSERT_TRUE(frm.rcMotivo->isVisible());
    auto escolher = [&] {
      frm.cbRazao->setCurrentIndex(1);
      EXPECT_TRUE(frm.rcMotivo->isVisible()) << "picking a reason hid the text the request is made of";
    };
    if (c.razaoPrimeiro) escolher();
    QTest::keyClicks(frm.edMotivo, QString::fromUtf8(c.motivo));
    if (!c.razaoPrimeiro) escolher();
    frm.btSalvar->click();
    if (c.envia) {
      ASSERT_TRUE(TestEnv::Esperar([&] { return terminou == 1; }));
      EXPECT_EQ(plataformas.Chamadas(), QStringList{"Cancelar(DM,dm-9,cliente desistiu,,)"});
      EXPECT_TRUE(mensagens.isEmpty());
    } else {
      EXPECT_EQ(mensagens, QStringList{QString::fromUtf8(c.mensagem)});
      EXPECT_EQ(frm.lbResultado->text(), QString::fromUtf8(c.mensagem));
      EXPECT_TRUE(frm.btSalvar->isEnabled());
      EXPECT_TRUE(plataformas.Chamadas().isEmpty());
    }
  }
}

// A press that cannot act says why: a platform whose cancellation is not made
// here has its button off with the reason, and a refusal the platform does
// not take is answered with a message.
TEST(CancelamentoJanela, AButtonThatCannotActSaysWhy) {
  TRecordingPlatforms plataformas;
  TPalavrasPendentes palavras;
  TfrmCancelamento frm(plataformas, FabricaConexoesPadrao(), palavras);
  QStringList mensagens;
  frm.MostrarMensagem = [&](const QString& m) { mensagens << m; };
  frm.Vincular(1, "u-1", "UE", "CANCEL");
  frm.show();
  EXPECT_FALSE(frm.btSalvar->isEnabled());
  EXPECT_TRUE(frm.lbResultado->isVisible());
  EXPECT_FALSE(frm.lbResultado->text().isEmpty());
  EXPECT_EQ(frm.btSalvar->toolTip(), frm.lbResultado->text());

  frm.Vincular(2, "i-2", "IF", "DENY");
  EXPECT_TRUE(frm.btSalvar->isEnabled());
  frm.cbRazao->setCurrentIndex(0);
  frm.btSalvar->click();
  ASSERT_EQ(mensagens.size(), 1);
  EXPECT_TRUE(mensagens[0].startsWith("Nada foi enviado")) << mensagens[0].toStdString();
  EXPECT_TRUE(plataformas.Chamadas().isEmpty());
  // A fixed-size window: no maximise button; while it is open the window
  // behind it takes no clicks.
  EXPECT_FALSE(frm.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(frm.windowModality(), Qt::WindowModal);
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
  frm.grab().save(TestEnv::PastaCapturas() + "/conferencia.png");
  TfrmAguarde aguarde;
  aguarde.show();
  EXPECT_TRUE(aguarde.lbMensagem->text().startsWith("Conexão com o banco de dados do Vorsel foi perdida..."));
  aguarde.grab().save(TestEnv::PastaCapturas() + "/aguarde.png");
}

}  // namespace
