// The details panel offscreen, and the panels wired together as the main
// window uses them: click shows details, double click re-fetches the JSON
// into the logs window.
#include "core/infra/Connection.h"
#include "core/orders/OrderStore.h"
#include "core/app/State.h"
#include "integrations/Marketplaces.h"
#include "integrations/ifood/Ifood.h"
#include "support/FakeHttp.h"
#include "support/FakeHttpServer.h"
#include "support/OrderFixtures.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"
#include "ui/LogsWindow.h"
#include "ui/OrderDetailsPanel.h"
#include "ui/OrderListPanel.h"
#include "ui/OrderPanels.h"
#include "ui/TrayAlerts.h"
#include "integrations/Plataformas.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Adds the PIX payment type named "Pix", then writes an order with one 12.00 juice item and one
// 12.00 PIX payment, and returns its CodMov.
int PedidoComItens(const QString& codPedido, const QString& plataforma) {
  TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO,NOME) values ('PIX','Pix')");
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  TOrderData d;
  // TIPOATENDIMENTO "CM" is expected to show as "COMANDA NA MESA." and OBS "Mesa 4" to fill
  // memoReferencia.
  d.Cabecalho = {{"CODPEDIDOCURTO", "77"}, {"CLIENTE", "Ana"}, {"END", "Rua B"}, {"ENTREGAR", "N"},
                 {"TIPOPEDIDO", "LOCAL"}, {"TIPOATENDIMENTO", "CM"}, {"VALOR", 12.0}, {"PRODUTOS", 12.0},
                 {"STATUS", "P"}, {"OBS", "Mesa 4"}};
  d.Itens.push_back({{{"NOME", "Suco"}, {"VALOR", 12.0}, {"QUANT", 1.0}, {"TIPO", "X"}, {"CODCARDAPIO", 5}}});
  d.Pagamentos.push_back({{"CODE", "PIX"}, {"VALOR", 12.0}});
  return w.GravarPedido(codPedido, plataforma, d).CodMov;
}

}  // namespace

class OrderDetailsPanel : public TDatabaseTest {};

// Shows an order and waits until it is on screen; true when it was found.
bool Mostrar(TOrderDetailsPanel& p, int cod) {
  // The spy exists before DetalhesPedido so the signal cannot be missed; the result is true only
  // if the loads finished, exactly one DetalhesCarregados fired and its first argument was true.
  QSignalSpy carregados(&p, &TOrderDetailsPanel::DetalhesCarregados);
  p.DetalhesPedido(cod);
  return p.AguardarCargas() && carregados.count() == 1 && carregados[0][0].toBool();
}

TEST_F(OrderDetailsPanel, ShowsAnOrderAndClearsIt) {
  TOrderDetailsPanel p(FabricaConexoesPadrao(), DeclaracoesPrograma());
  p.show();
  const int cod = PedidoComItens("x-1", "AA");
  // Showing an order must stop the sound once and report the order's CodMov, its order code "x-1"
  // and its marketplace "AA".
  QSignalSpy parar(&p, &TOrderDetailsPanel::PararSom);
  QSignalSpy exibido(&p, &TOrderDetailsPanel::PedidoExibido);
  ASSERT_TRUE(Mostrar(p, cod));
  EXPECT_EQ(parar.count(), 1);
  ASSERT_EQ(exibido.count(), 1);
  EXPECT_EQ(exibido[0][0].toInt(), cod);
  EXPECT_EQ(exibido[0][1].toString(), "x-1");
  EXPECT_EQ(exibido[0][2].toString(), "AA");

  auto label = [&](const char* n) { return p.findChild<QLabel*>(n)->text(); };
  EXPECT_EQ(label("lbNumPedido"), "x-1");
  EXPECT_EQ(label("lbNome"), "Ana");
  EXPECT_EQ(label("lbEnd"), "Rua B");
  EXPECT_EQ(label("lbTipoCliente"), "NOVO");
  EXPECT_EQ(label("lbTipoEntrega"), "COMANDA NA MESA.");
  EXPECT_EQ(label("lbTotalPagar"), "R$ 12.00");
  EXPECT_EQ(label("lbSubTotal"), "R$ 12.00");
  EXPECT_EQ(p.findChild<QPlainTextEdit*>("memoFormasPagamento")->toPlainText(), " - Pix  R$ 12.00");
  EXPECT_EQ(p.findChild<QPlainTextEdit*>("memoReferencia")->toPlainText(), "Mesa 4");
  auto* grid = p.findChild<QTableWidget*>("gridItens");
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->columnCount(), 7);
  EXPECT_EQ(grid->horizontalHeaderItem(6)->text(), "Item do Vorsel");
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(grid->item(0, 1)->text(), "Suco");
  EXPECT_EQ(grid->item(0, 5)->text(), "Sem Código!");
  ASSERT_NE(p.findChild<QPushButton*>("btAceitar"), nullptr);
  EXPECT_EQ(p.CodMovExibido(), cod);

  // After clearing, the money labels read "0,00", unlike the "R$ 12.00" format used while an order
  // is shown; the grid has no rows and CodMovExibido is 0.
  p.LimparCampos();
  EXPECT_EQ(label("lbNumPedido"), "");
  EXPECT_EQ(label("lbNome"), "");
  for (const char* n : {"lbSubTotal", "lbTaxaEntrega", "lbTotalPagar", "lbTroco", "lbDescontos"})
    EXPECT_EQ(label(n), "0,00") << n;
  EXPECT_TRUE(p.findChild<QPlainTextEdit*>("memoFormasPagamento")->toPlainText().isEmpty());
  EXPECT_TRUE(p.findChild<QLineEdit*>("edReferencia")->text().isEmpty());
  EXPECT_EQ(grid->rowCount(), 0) << "no empty item row is left behind";
  EXPECT_EQ(p.CodMovExibido(), 0);

  // An order that is gone empties the panel.
  ASSERT_TRUE(Mostrar(p, cod));
  // No order has this CodMov, so Mostrar returns false and the panel is left empty.
  EXPECT_FALSE(Mostrar(p, cod + 1000));
  EXPECT_EQ(label("lbNome"), "");
}

class OrderPanelsWired : public TDatabaseTest {};

TEST_F(OrderPanelsWired, ClickShowsDetailsAndDoubleClickFetchesTheJsonIntoTheLogs) {
  TFakeHttpServer fake;
  // The fake server answers only this IFood order URL, so the double click must ask for exactly
  // this path.
  fake.Responder("GET", "/order/v1.0/orders/if-9/", {200, R"({"id":"if-9"})"});
  TEstadoTeste estado;

  QWidget janela;
  auto* lista = new TOrderListPanel(FabricaConexoesPadrao(), DeclaracoesPrograma(), &janela);
  auto* detalhes = new TOrderDetailsPanel(FabricaConexoesPadrao(), DeclaracoesPrograma(), &janela);
  auto* logs = new TfrmLogs(DeclaracoesPrograma(), &janela);
  // Counts Parar calls through a pointer so the test can see that the alerts stopped the sound.
  class TSomFalso : public ISomPlayer {
  public:
    int* Paradas;
    explicit TSomFalso(int* p) : Paradas(p) {}
    void Tocar(const QString&) override {}
    void Parar() override { ++*Paradas; }
  };
  int paradas = 0;
  auto* alertas = new TTrayAlerts(&janela, {}, std::make_unique<TSomFalso>(&paradas));
  // The marketplaces as the program registers them: the double click asks
  // the order's marketplace for its JSON.
  TRecordingMainWindow principal;
  TPlatformRegistry plataformas;
  TAppContext contexto{estado, principal, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  // Registers the marketplaces as the program does, then points IFood at the fake server with
  // token "tk", which the request header must carry as "bearer tk".
  RegistrarMarketplaces(plataformas, contexto);
  auto* ifood = dynamic_cast<TIfood*>(plataformas.Buscar(TPlataforma::IFood));
  ASSERT_NE(ifood, nullptr);
  ifood->ConfigIF().Alterar([&](TConfiguracaoIFood& s) { s.UrlBaseIF = fake.Url(); });
  ifood->EstadoIF().AccessToken.Definir("tk");
  ConectarPaineisPedidos({lista, detalhes, logs, alertas, &estado, &plataformas});
  janela.resize(900, 700);
  lista->setGeometry(0, 0, 360, 700);
  janela.show();

  const int cod = PedidoComItens("if-9", "IF");
  // TIPOATENDIMENTO 'E' puts the order in the list that ListaPedidos("E") loads.
  TestEnv::Sql("update ifoodmovimento set TIPOATENDIMENTO='E' where COD=:c", {{":c", cod}});
  lista->ListaPedidos("E");
  ASSERT_TRUE(lista->AguardarCargas());
  auto* lv = lista->findChild<QListView*>("ListViewPedidos");
  const QModelIndex idx = lista->Modelo()->index(0);

  // With BancoConectado still false the click must load nothing.
  QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualRect(idx).center());
  EXPECT_TRUE(detalhes->findChild<QLabel*>("lbNome")->text().isEmpty());  // database not reachable yet

  // Once the flag is true, the same click loads "Ana", sets the state's CodMovPlataforma and stops
  // the sound exactly once.
  estado.BancoConectado = true;
  QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualRect(idx).center());
  ASSERT_TRUE(detalhes->AguardarCargas());
  EXPECT_EQ(detalhes->findChild<QLabel*>("lbNome")->text(), "Ana");
  EXPECT_EQ(estado.CodMovPlataforma, cod);
  EXPECT_TRUE(QTest::qWaitFor([&] { return paradas == 1; }, 2000));

  // The double click opens the logs window, fills the IF memo with the server's body, switches to
  // tbItemIF and makes exactly one request.
  lv->setCurrentIndex(idx);
  lista->ListViewPedidosDblClick();
  ASSERT_TRUE(lista->AguardarCargas());
  EXPECT_TRUE(logs->isVisible());
  auto* memo = logs->findChild<QPlainTextEdit*>("MemoJSonPedidoIF");
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText() == R"({"id":"if-9"})"; }, 5000));
  EXPECT_EQ(logs->TabControl->currentWidget()->objectName(), "tbItemIF");
  ASSERT_EQ(fake.Requests().size(), 1u);
  EXPECT_EQ(fake.Requests()[0].Header("Authorization"), "bearer tk");
}

// The database refused while the operator clicks: the panel never keeps the
// order shown before; it says it cannot show the selected one, its accept
// button is off with the reason, and the order comes in once the database
// answers again.
TEST_F(OrderPanelsWired, WithTheDatabaseRefusedThePanelSaysSoAndNeverKeepsThePreviousOrder) {
  TEstadoTeste estado;
  estado.BancoConectado = true;
  // A connection factory the test can make refuse, standing between the panels and the database.
  TFakeConexoes banco;
  QWidget janela;
  auto* lista = new TOrderListPanel(banco, DeclaracoesPrograma(), &janela);
  auto* detalhes = new TOrderDetailsPanel(banco, DeclaracoesPrograma(), &janela);
  // The logs window, alerts and marketplace registry are passed as null, so the click-to-details
  // wiring must work without them.
  ConectarPaineisPedidos({lista, detalhes, nullptr, nullptr, &estado, nullptr});
  janela.resize(900, 700);
  lista->setGeometry(0, 0, 360, 700);
  detalhes->setGeometry(360, 0, 540, 700);
  janela.show();

  const int a = PedidoComItens("if-a", "IF");
  const int b = OrderFixtures::Pedido("if-b", "IF", {{"CLIENTE", "Bia"}, {"CODPEDIDOCURTO", "88"}});
  TestEnv::Sql("update ifoodmovimento set TIPOATENDIMENTO='E'");
  lista->ListaPedidos("E");
  ASSERT_TRUE(lista->AguardarCargas());
  auto* lv = lista->findChild<QListView*>("ListViewPedidos");
  // Finds the card's row from its CodMov through the model and clicks its centre.
  auto clicar = [&](int cod) {
    const QModelIndex idx = lista->Modelo()->index(lista->Modelo()->Linha(cod));
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualRect(idx).center());
  };
  auto* nome = detalhes->findChild<QLabel*>("lbNome");
  auto* estadoDetalhes = detalhes->findChild<QLabel*>("lbEstadoDetalhes");
  ASSERT_NE(estadoDetalhes, nullptr);

  clicar(a);
  ASSERT_TRUE(detalhes->AguardarCargas());
  ASSERT_EQ(nome->text(), "Ana");
  EXPECT_TRUE(detalhes->PedidoDisponivel());
  EXPECT_EQ(detalhes->IdentificacaoExibida(), "Pedido 77 - Ana");
  EXPECT_FALSE(estadoDetalhes->isVisible());

  struct Caso {
    const char* nome;
    bool recusar;      // the connection factory refuses
    bool flagBanco;    // what the liveness flag says
  };
  const Caso casos[] = {{"refused while the flag still says connected", true, true},
                        {"the flag already says disconnected", true, false}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case starts with Ana's order shown, so an order kept from before would be visible.
    clicar(a);
    ASSERT_TRUE(detalhes->AguardarCargas());
    ASSERT_EQ(nome->text(), "Ana");
    banco.Recusar(c.recusar);
    estado.BancoConectado = c.flagBanco;
    clicar(b);
    ASSERT_TRUE(detalhes->AguardarCargas());
    // With the refusal, clicking b must empty the panel, keep b as the selected order with none
    // shown, and explain in a visible label naming "banco de dados" that is also the accept
    // button's tooltip.
    EXPECT_TRUE(nome->text().isEmpty()) << "the previous order's customer is still on screen";
    EXPECT_EQ(detalhes->CodMovExibido(), 0);
    EXPECT_EQ(detalhes->CodMovSelecionado(), b);
    EXPECT_FALSE(detalhes->PedidoDisponivel());
    EXPECT_TRUE(estadoDetalhes->isVisible());
    EXPECT_TRUE(estadoDetalhes->text().contains("banco de dados")) << estadoDetalhes->text().toStdString();
    EXPECT_EQ(detalhes->btAceitar->toolTip(), estadoDetalhes->text());

    // The database is back: the selected order comes in, not the old one.
    banco.Recusar(false);
    estado.BancoConectado = true;
    // Retrying loads the order still selected, b, once the connection is allowed and the flag is
    // true again.
    detalhes->TentarNovamente();
    ASSERT_TRUE(detalhes->AguardarCargas());
    EXPECT_EQ(nome->text(), "Bia");
    EXPECT_EQ(detalhes->CodMovExibido(), b);
    EXPECT_TRUE(detalhes->PedidoDisponivel());
    EXPECT_FALSE(estadoDetalhes->isVisible());
  }
}

// A card reached with the arrow keys shows its details as a click does.
TEST_F(OrderPanelsWired, TheKeyboardMovesTheDetailsWithTheSelection) {
  TEstadoTeste estado;
  estado.BancoConectado = true;
  QWidget janela;
  auto* lista = new TOrderListPanel(FabricaConexoesPadrao(), DeclaracoesPrograma(), &janela);
  auto* detalhes = new TOrderDetailsPanel(FabricaConexoesPadrao(), DeclaracoesPrograma(), &janela);
  ConectarPaineisPedidos({lista, detalhes, nullptr, nullptr, &estado, nullptr});
  janela.resize(900, 700);
  lista->setGeometry(0, 0, 360, 700);
  janela.show();
  const int a = OrderFixtures::Pedido("k-a", "IF", {{"CLIENTE", "Ana"}});
  const int b = OrderFixtures::Pedido("k-b", "IF", {{"CLIENTE", "Bia"}});
  TestEnv::Sql("update ifoodmovimento set TIPOATENDIMENTO='E'");
  lista->ListaPedidos("E");
  ASSERT_TRUE(lista->AguardarCargas());
  auto* lv = lista->findChild<QListView*>("ListViewPedidos");
  const QModelIndex ia = lista->Modelo()->index(lista->Modelo()->Linha(a));
  QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualRect(ia).center());
  ASSERT_TRUE(detalhes->AguardarCargas());
  ASSERT_EQ(detalhes->CodMovExibido(), a);
  lv->setFocus();
  const int linhaB = lista->Modelo()->Linha(b);
  // The key points from a's row toward b's row; the assert that follows confirms that one step
  // reached b's row.
  QTest::keyClick(lv, linhaB > ia.row() ? Qt::Key_Down : Qt::Key_Up);
  ASSERT_EQ(lv->currentIndex().row(), linhaB);
  ASSERT_TRUE(detalhes->AguardarCargas());
  // The selection moved by the keyboard must load b just as a click would.
  EXPECT_EQ(detalhes->CodMovExibido(), b);
  EXPECT_EQ(detalhes->findChild<QLabel*>("lbNome")->text(), "Bia");
}
