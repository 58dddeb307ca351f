// The cancellation window when the database goes down while the request is
// out: the marketplace took the cancellation, the order could not be marked.
// The operator is told exactly that, never that the cancellation failed, and
// the list is not shown a state the database does not hold.
#include "core/infra/Connection.h"
#include "core/infra/IniFile.h"
#include "core/orders/OrderStore.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "ui/Cancelamento.h"
#include "core/orders/PalavrasPendentes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class CancelamentoBancoFora : public TDatabaseTest {};

TEST_F(CancelamentoBancoFora, TheMarketplaceTookItButTheOrderCouldNotBeMarked) {
  int cod = 0;
  {
    auto conn = TestEnv::Conexao();
    TOrderWriter w(*conn);
    TOrderData d;
    d.Cabecalho = {{"STATUS", "A"}, {"CLIENTE", "Ana"}};
    d.Itens.push_back({{{"NOME", "Pizza"}, {"VALOR", 10.0}, {"QUANT", 1.0}}});
    d.Pagamentos.push_back({{"NOME", "Pix"}, {"VALOR", 10.0}});
    cod = w.GravarPedido("o-1", "VS", d).CodMov;
  }
  TRecordingPlatforms plataformas;
  plataformas.Padrao = {true, 202, ""};
  TPalavrasPendentes palavras;
  TfrmCancelamento frm(plataformas, FabricaConexoesPadrao(), palavras);
  QStringList mensagens;
  frm.MostrarMensagem = [&](const QString& m) { mensagens << m; };
  int terminou = 0;
  bool ok = false, marcado = true;
  frm.AoTerminar = [&](int, bool o, bool m) {
    ++terminou;
    ok = o;
    marcado = m;
  };
  frm.CodMov = cod;
  frm.CodPedido = "o-1";
  frm.Plataforma = "VS";
  frm.Acao = "CANCEL";
  frm.show();
  frm.cbRazao->setCurrentIndex(0);
  frm.edMotivo->setText("sem entregador");

  const QString porta = TIniFile(Work->File("Instalacao.ini")).ReadString("BANCO", "PORTA");
  Work->Instalacao("BANCO", "PORTA", "1");  // nothing listens there: "down"
  frm.btSalvar->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return terminou == 1; }));
  Work->Instalacao("BANCO", "PORTA", porta);

  EXPECT_EQ(plataformas.Chamadas().size(), 1);
  EXPECT_TRUE(ok) << "the marketplace took the cancellation";
  EXPECT_FALSE(marcado) << "the list must not show a cancellation the database does not hold";
  ASSERT_EQ(mensagens.size(), 1);
  EXPECT_FALSE(mensagens.front().startsWith("Não foi possível realizar o cancelamento")) << mensagens.front().toStdString();
  EXPECT_TRUE(mensagens.front().contains("cancelado na plataforma")) << mensagens.front().toStdString();
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", cod}}).toString(), "A");
}

}  // namespace
