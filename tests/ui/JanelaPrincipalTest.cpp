// The main window offscreen: it fits 1024 x 768 and 1280 x 720 and keeps its
// width whatever its labels say, the order list never scrolls sideways, the
// item grid shows six rows, the iFood callout answers the hover at once, a
// right click acts on the card under the cursor, a delete clears what showed
// the deleted order, and every memo a writer names exists.
#include "integrations/ifood/Ifood.h"
#include "core/infra/Background.h"
#include "support/Controles.h"
#include "support/OrderFixtures.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "ui/Cancelamento.h"
#include "ui/FancyDialog.h"
#include "ui/Inicial.h"
#include "ui/LogsWindow.h"
#include "ui/Mensagens.h"
#include "ui/OrderDetailsPanel.h"
#include "ui/OrderListPanel.h"
#include "ui/TrayAlerts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QEnterEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using TestEnv::Esperar;

void Foto(QWidget* w, const QString& nome) {
  w->grab().save(TestEnv::PastaCapturas() + "/" + nome + ".png");
}

// Every text of the main window's bars made as long as an operator may meet.
void TextosLongos(TfrmInicial& frm) {
  Controle<QLabel>(frm, "lbVersao")->setText("Versão: 2026.12.13.1 (compilação de teste com um nome de versão bem comprido)");
  Controle<QLabel>(frm, "lbServer")->setText("Servidor: servidor-do-restaurante-central.rede-interna.exemplo.com.br:3306");
  Controle<QLabel>(frm, "lbTempoChecagem")->setText("Tempo Checagem: 30seg. (última checagem há muito tempo atrás)");
  for (const char* p : {"IF", "DM", "AA", "MP", "AD", "VS", "DI", "MC", "RP", "AF", "P10"})
    frm.StatusConexaoPlataforma(p, QString(p) == "IF" ? false : true);
  QCoreApplication::processEvents();
}

TEST(JanelaPrincipal, FitsTheDesignSizesAndKeepsItsWidthWhateverTheLabelsSay) {
  // The first size fits the screen's free area.
  struct Caso {
    QRect area;
    QSize esperado;
  };
  for (const Caso& c : {Caso{QRect(0, 0, 1920, 1040), QSize(1024, 768)}, Caso{QRect(0, 0, 1280, 680), QSize(1024, 640)},
                        Caso{QRect(0, 0, 1024, 728), QSize(1008, 688)}})
    EXPECT_EQ(TamanhoInicialJanela(c.area), c.esperado) << c.area.width() << "x" << c.area.height();

  TfrmInicial frm;
  EXPECT_LE(frm.minimumSizeHint().width(), 1024);
  EXPECT_LE(frm.minimumSizeHint().height(), 640) << "fits a 720-px screen with its taskbar and title bar";
  for (const QSize tamanho : {QSize(1024, 768), QSize(1280, 720)}) {
    frm.resize(tamanho);
    frm.show();
    // As an operator sees it: a few platforms, a list of orders, an order's items.
    Controle<QLabel>(frm, "lbVersao")->setText("Versão: 2026.12.1");
    Controle<QLabel>(frm, "lbServer")->setText("Servidor: 192.168.0.10");
    Controle<QLabel>(frm, "lbTempoChecagem")->setText("Tempo Checagem: 30seg.");
    Controle<QLabel>(frm, "imgBancoDesconectado")->hide();
    for (QLabel* l : frm.findChild<QWidget*>("rcRodapePrincipal")->findChildren<QLabel*>())
      if (l->objectName().startsWith("img")) l->hide();
    for (const char* p : {"IF", "DM", "AA", "VS"}) frm.StatusConexaoPlataforma(p, QString(p) != "IF");
    for (int i = 1; i <= 30; ++i)
      Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->AdicionarPedidoList(i, QString("Cliente com um nome bem comprido número %1").arg(i), {}, {},
                                                 "LISTAR", "1234.50", "IF", "#" + QString::number(1000 + i));
    QTableWidget* grid = Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->gridItens;
    grid->setRowCount(8);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 7; ++c)
        grid->setItem(r, c, new QTableWidgetItem(QStringList{"1", "Pizza grande de calabresa", "sem cebola", "45.000",
                                                             "45.000", "1203", "PIZZA GRANDE CALABRESA"}[c]));
    QCoreApplication::processEvents();
    Foto(&frm, QString("principal-%1x%2").arg(tamanho.width()).arg(tamanho.height()));
    TextosLongos(frm);
    // The callout of the iFood picture shows too.
    QEnterEvent entrar(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(frm.findChild<QLabel*>("imgDesconectadoIF"), &entrar);
    QCoreApplication::processEvents();
    EXPECT_EQ(frm.size(), tamanho) << "labels elide instead of widening the window";
    EXPECT_LE(frm.minimumSizeHint().width(), 1024);
    EXPECT_TRUE(frm.rect().contains(frm.findChild<QLabel*>("popupStatusLojaIF")->geometry()));

    // Thirty cards: no sideways scroll, every card as wide as the list.
    QListView* lista = Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->ListViewPedidos;
    EXPECT_FALSE(lista->horizontalScrollBar()->isVisible());
    EXPECT_EQ(lista->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(lista->visualRect(lista->model()->index(0, 0)).right(), lista->viewport()->width());

    // The item grid shows at least six rows, its columns within its width.
    EXPECT_GE(grid->viewport()->height() / grid->rowHeight(0), tamanho.height() >= 768 ? 6 : 5);
    EXPECT_LE(grid->horizontalHeader()->length(), grid->viewport()->width());
    Foto(&frm, QString("principal-%1x%2-textos-longos").arg(tamanho.width()).arg(tamanho.height()));

    QEvent sair(QEvent::Leave);
    QApplication::sendEvent(frm.findChild<QLabel*>("imgDesconectadoIF"), &sair);
    Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->Limpar();
  }
  frm.FormClose();
}

TEST(JanelaPrincipal, TheBottomBarLaysTheConnectionPicturesOutInTheirPlaces) {
  TfrmInicial frm;
  QLayout* rodape = frm.findChild<QWidget*>("rcRodapePrincipal")->layout();
  QStringList nomes;
  for (int i = 0; i < rodape->count(); ++i)
    if (QWidget* w = rodape->itemAt(i)->widget()) nomes << w->objectName();
  QStringList esperados{"imgConectadoAA", "imgDesconectadoAA"};
  for (const char* codigo : {"VS", "DI", "MC", "RP", "AF", "P10", "MP", "AD", "DM", "IF"})
    esperados << QString("imgConectado") + codigo << QString("imgDesconectado") + codigo;
  esperados << "lbServer" << "lbTempoChecagem" << "lbVersao";
  EXPECT_EQ(nomes, esperados);
  // A declared pair shows its code, green when connected and red when not,
  // and stays hidden until the code first runs.
  auto* conectado = frm.findChild<QLabel*>("imgConectadoP10");
  auto* desconectado = frm.findChild<QLabel*>("imgDesconectadoP10");
  ASSERT_TRUE(conectado && desconectado);
  EXPECT_EQ(conectado->text(), "P10 \u25CF");
  EXPECT_EQ(desconectado->text(), "P10 \u25CB");
  EXPECT_TRUE(conectado->styleSheet().contains("#008000"));
  EXPECT_TRUE(desconectado->styleSheet().contains("#C00000"));
  EXPECT_TRUE(conectado->isHidden() && desconectado->isHidden());
  frm.StatusConexaoPlataforma("P10", true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(conectado->isHidden());
  EXPECT_TRUE(desconectado->isHidden());
  frm.FormClose();
}

TEST(JanelaPrincipal, HoverOnTheIfoodPictureShowsTheCalloutAtOnceWithTheLastStatus) {
  TfrmInicial frm;
  frm.resize(1024, 768);
  frm.show();
  frm.StatusConexaoPlataforma("IF", false);
  QCoreApplication::processEvents();
  QEnterEvent entrar(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(frm.findChild<QLabel*>("imgDesconectadoIF"), &entrar);
  EXPECT_TRUE(frm.findChild<QLabel*>("popupStatusLojaIF")->isVisible());
  EXPECT_FALSE(frm.findChild<QLabel*>("popupStatusLojaIF")->text().isEmpty());
  QEvent sair(QEvent::Leave);
  QApplication::sendEvent(frm.findChild<QLabel*>("imgDesconectadoIF"), &sair);
  EXPECT_FALSE(frm.findChild<QLabel*>("popupStatusLojaIF")->isVisible());

  // The last notice iFood sent is what the hover shows.
  auto* ifood = dynamic_cast<TIfood*>(frm.Plataformas().Buscar("IF"));
  ASSERT_NE(ifood, nullptr);
  ifood->ShowPopupStatusLojaIF("Loja fechada - Sem entregadores disponíveis", false);
  QApplication::sendEvent(frm.findChild<QLabel*>("imgDesconectadoIF"), &entrar);
  EXPECT_TRUE(frm.findChild<QLabel*>("popupStatusLojaIF")->isVisible());
  EXPECT_EQ(frm.findChild<QLabel*>("popupStatusLojaIF")->text(), "Loja fechada - Sem entregadores disponíveis");
  EXPECT_TRUE(frm.rect().contains(frm.findChild<QLabel*>("popupStatusLojaIF")->geometry()));
  Foto(&frm, "principal-callout-ifood");
  QApplication::sendEvent(frm.findChild<QLabel*>("imgDesconectadoIF"), &sair);
  frm.FormClose();
}

TEST(JanelaPrincipal, AClosedIfoodStoreIsPicturedDisconnectedAndItsCalloutWaitsForTheMouse) {
  TfrmInicial frm;
  frm.resize(1024, 768);
  frm.show();
  auto* ifood = dynamic_cast<TIfood*>(frm.Plataformas().Buscar("IF"));
  ASSERT_NE(ifood, nullptr);
  ifood->EstadoIF().Conectado = true;  // a token is held
  auto aposToken = [&] {
    emit frm.Aplicacao().TrabalhoTerminou("IF", true);
    QCoreApplication::processEvents();
  };
  ifood->EstadoIF().StatusLoja.Definir("ABERTA");
  aposToken();
  EXPECT_TRUE(frm.findChild<QLabel*>("imgConectadoIF")->isVisible());
  EXPECT_FALSE(frm.findChild<QLabel*>("imgDesconectadoIF")->isVisible());

  // Closed for unavailability: the disconnected picture, and the callout only under the mouse.
  ifood->EstadoIF().StatusLoja.Definir("FECHADA");
  ifood->ShowPopupStatusLojaIF("Loja fechada - Sem entregadores disponíveis", true);
  aposToken();
  EXPECT_FALSE(frm.findChild<QLabel*>("imgConectadoIF")->isVisible());
  EXPECT_TRUE(frm.findChild<QLabel*>("imgDesconectadoIF")->isVisible());
  EXPECT_FALSE(frm.findChild<QLabel*>("popupStatusLojaIF")->isVisible());
  QEnterEvent entrar(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(frm.findChild<QLabel*>("imgDesconectadoIF"), &entrar);
  EXPECT_TRUE(frm.findChild<QLabel*>("popupStatusLojaIF")->isVisible());
  EXPECT_EQ(frm.findChild<QLabel*>("popupStatusLojaIF")->text(), "Loja fechada - Sem entregadores disponíveis");
  QEvent sair(QEvent::Leave);
  QApplication::sendEvent(frm.findChild<QLabel*>("imgDesconectadoIF"), &sair);
  EXPECT_FALSE(frm.findChild<QLabel*>("popupStatusLojaIF")->isVisible());
  aposToken();
  EXPECT_FALSE(frm.findChild<QLabel*>("popupStatusLojaIF")->isVisible()) << "a later status call does not bring it back";

  ifood->EstadoIF().StatusLoja.Definir("ABERTA");
  aposToken();
  EXPECT_TRUE(frm.findChild<QLabel*>("imgConectadoIF")->isVisible());
  frm.FormClose();
}

TEST(JanelaPrincipal, EveryMemoAWriterNamesIsAMemoOfTheWindowThatTakesIt) {
  // Every literal memo name the program writes to, cleared or replaces, and
  // every memo channel defined (TCanalMemo Nome{"Memo..."}).
  const QRegularExpression chamada(
      R"re((?<![A-Za-z0-9_])(?:(?:MemoAdd|MemoClear|MemoText|Memo)\(\s*"([A-Za-z][A-Za-z0-9]*)"|TCanalMemo::(Memo[A-Za-z0-9]*)|TCanalMemo\s+(?:TCanalMemo::)?[A-Za-z0-9_]+\{"([A-Za-z][A-Za-z0-9]*)"\}))re");
  QSet<QString> nomes;
  for (const char* pasta : {"core", "integrations", "ui", "app"}) {
    QDirIterator it(QString(TREVALIN_SOURCE_DIR) + "/" + pasta, {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      const QString texto = QString::fromUtf8(f.readAll());
      for (auto m = chamada.globalMatch(texto); m.hasNext();) {
        const QRegularExpressionMatch c = m.next();
        for (int i = 1; i <= 3; ++i)
          if (!c.captured(i).isEmpty()) nomes.insert(c.captured(i));
      }
    }
  }
  ASSERT_TRUE(nomes.contains("Memo4")) << "the scan finds the Open Delivery action's memo";
  ASSERT_TRUE(nomes.contains("MemoLogIF"));

  TfrmInicial frm;
  for (const QString& nome : nomes) {
    const bool principal = frm.findChild<QPlainTextEdit*>(nome) != nullptr;
    const bool logs = Controle<TfrmLogs>(frm, "frmLogs")->Memo(nome) != nullptr;
    EXPECT_TRUE(principal || logs) << nome.toStdString() << " is written but no window has it";
  }

  // The Open Delivery action's line reaches the main window's Memo4.
  ILogSink& janela = frm;
  janela.Linha(TCanalMemo::Memo4, "202 | {\"ok\":true}");
  ASSERT_TRUE(Esperar([&] { return Controle<QPlainTextEdit>(frm, "Memo4")->toPlainText() == "202 | {\"ok\":true}"; }));
  frm.FormClose();
}

class JanelaPrincipalPedidos : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    OrderFixtures::GravarFotos();
  }
};

TEST_F(JanelaPrincipalPedidos, ARightClickActsOnTheCardUnderTheCursorAndADeleteClearsWhatShowedIt) {
  const int a = OrderFixtures::Pedido("ped-a", "IF", {{"CLIENTE", "Ana"}});
  const int b = OrderFixtures::Pedido("ped-b", "IF", {{"CLIENTE", "Bia"}});
  TfrmInicial frm;
  Controle<TFancyDialog>(frm, "diag")->Velocidade = 0.02;
  frm.Estado().BancoConectado = true;
  frm.resize(1024, 768);
  frm.show();
  Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->ListaPedidos("E");
  ASSERT_TRUE(Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->AguardarCargas());
  QListView* lista = Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->ListViewPedidos;
  auto* modelo = Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo();
  ASSERT_GE(modelo->Linha(a), 0);
  ASSERT_GE(modelo->Linha(b), 0);

  // The operator looks at A, then right-clicks B.
  frm.SelecionarPedidoLista(a);
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->CodMovExibido() == a; }));
  const QPoint sobreB = lista->visualRect(modelo->index(modelo->Linha(b), 0)).center();
  QTest::mousePress(lista->viewport(), Qt::RightButton, {}, sobreB);
  QTest::mouseRelease(lista->viewport(), Qt::RightButton, {}, sobreB);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, sobreB, lista->viewport()->mapToGlobal(sobreB));
  QApplication::sendEvent(lista->viewport(), &menu);
  EXPECT_TRUE(Controle<QMenu>(frm, "popMenuListaPedidos")->isVisible());
  EXPECT_EQ(lista->currentIndex().row(), modelo->Linha(b));
  EXPECT_TRUE(lista->selectionModel()->isSelected(modelo->index(modelo->Linha(b), 0)));
  EXPECT_EQ(frm.Estado().CodMovPlataforma, b);
  // Cancelling from the menu opens the window for B, even when asked before
  // B's details arrived.
  Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItemCancelamento")->trigger();
  Controle<QMenu>(frm, "popMenuListaPedidos")->close();
  ASSERT_TRUE(Esperar([&] { return Controle<TfrmCancelamento>(frm, "frmCancelamento")->isVisible(); }));
  EXPECT_EQ(Controle<TfrmCancelamento>(frm, "frmCancelamento")->CodPedido, "ped-b");
  EXPECT_EQ(Controle<TfrmCancelamento>(frm, "frmCancelamento")->lbCodPedido->text(), "ped-b");
  EXPECT_EQ(Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->CodMovExibido(), b);
  Controle<TfrmCancelamento>(frm, "frmCancelamento")->close();

  // A right click where there is no card opens no menu and changes nothing.
  const QPoint vazio(5, lista->viewport()->height() - 3);
  ASSERT_FALSE(lista->indexAt(vazio).isValid());
  QContextMenuEvent nada(QContextMenuEvent::Mouse, vazio, lista->viewport()->mapToGlobal(vazio));
  QApplication::sendEvent(lista->viewport(), &nada);
  EXPECT_FALSE(Controle<QMenu>(frm, "popMenuListaPedidos")->isVisible());
  EXPECT_EQ(frm.Estado().CodMovPlataforma, b);

  // A delete the database refuses says so, naming the order; B stays.
  TestEnv::Sql("CREATE TRIGGER recusa_delete BEFORE DELETE ON ifoodmovimento FOR EACH ROW "
               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='exclusao recusada'");
  Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItemDeletarPedido")->trigger();
  ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->RectBtn1->isVisible(); }));
  Controle<TFancyDialog>(frm, "diag")->RectBtn1->click();
  ASSERT_TRUE(Esperar([&] {
    return Controle<TFancyDialog>(frm, "diag")->Aberto() &&
           Controle<TFancyDialog>(frm, "diag")->LabelMensagem->text().contains("exclusao recusada");
  }));
  EXPECT_EQ(Controle<TFancyDialog>(frm, "diag")->LabelMensagem->text().toStdString(), "Pedido Cped-b - Bia\nexclusao recusada");
  Controle<TFancyDialog>(frm, "diag")->RectBtn1->click();
  TestEnv::Sql("DROP TRIGGER recusa_delete");
  EXPECT_GE(modelo->Linha(b), 0);

  // "Deletar pedido selecionado", "Sim": B goes, and so do its details and the selection.
  Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItemDeletarPedido")->trigger();
  ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->RectBtn1->isVisible(); }));
  Controle<TFancyDialog>(frm, "diag")->RectBtn1->click();
  ASSERT_TRUE(Esperar([&] { return modelo->Linha(b) < 0; }));
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->CodMovExibido() == 0; }));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", b}}), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", a}}), 1);
  EXPECT_TRUE(Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->lbNumPedido->text().isEmpty());
  EXPECT_EQ(Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->gridItens->rowCount() == 0 ||
                Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->gridItens->item(0, 1) == nullptr ||
                Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->gridItens->item(0, 1)->text().isEmpty(),
            true);
  EXPECT_FALSE(lista->selectionModel()->hasSelection());
  EXPECT_EQ(frm.Estado().CodMovPlataforma, 0);
  // Nothing left to cancel: the window does not open for the deleted order.
  Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItemCancelamento")->trigger();
  QTest::qWait(100);
  EXPECT_FALSE(Controle<TfrmCancelamento>(frm, "frmCancelamento")->isVisible());
  Foto(&frm, "principal-apos-deletar");
  frm.FormClose();
}

TEST_F(JanelaPrincipalPedidos, TheCancellationWindowActsOnTheOrderItShowsWhateverIsSelectedMeanwhile) {
  const int a = OrderFixtures::Pedido("if-1", "IF", {{"CLIENTE", "Ana"}});
  const int b = OrderFixtures::Pedido("dm-1", "DM", {{"CLIENTE", "Bia"}});
  auto fake = std::make_shared<TRecordingPlatforms>();
  TfrmInicial frm;
  for (const char* p : {"IF", "DM"}) frm.Plataformas().Registrar(p, fake);
  frm.Estado().BancoConectado = true;
  frm.resize(1024, 768);
  frm.show();
  Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->ListaPedidos("E");
  ASSERT_TRUE(Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->AguardarCargas());
  TfrmCancelamento& canc = *Controle<TfrmCancelamento>(frm, "frmCancelamento");
  canc.MostrarMensagem = [](const QString&) {};
  auto cancelar = [&] { Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItemCancelamento")->trigger(); };

  // Opened for the iFood order; the operator then looks at the Delivery Much one.
  frm.SelecionarPedidoLista(a);
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->CodMovExibido() == a; }));
  cancelar();
  ASSERT_TRUE(Esperar([&] { return canc.isVisible(); }));
  canc.edMotivo->setText("texto de outro pedido");
  frm.SelecionarPedidoLista(b);
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->CodMovExibido() == b; }));
  EXPECT_EQ(canc.windowTitle(), "Cancelamento de Pedido plataforma: IF");
  EXPECT_EQ(canc.lbCodPedido->text(), "if-1");
  EXPECT_EQ(canc.CodMov, a);
  ASSERT_EQ(canc.cbRazao->count(), 12);
  canc.cbRazao->setCurrentIndex(2);  // "503 - ITEM INDISPONÍVEL"
  canc.btSalvar->click();
  ASSERT_TRUE(Esperar([&] { return !canc.Enviando(); }));
  EXPECT_EQ(fake->Chamadas(), QStringList{"Cancelar(IF,if-1,ITEM INDISPONÍVEL,503,)"});

  // Opened from the menu for the shown order: bound to it whole.
  fake->Limpar();
  cancelar();
  ASSERT_TRUE(Esperar([&] { return canc.CodMov == b; }));
  EXPECT_EQ(canc.windowTitle(), "Cancelamento de Pedido plataforma: DM");
  EXPECT_EQ(canc.lbCodPedido->text(), "dm-1");
  EXPECT_TRUE(canc.edMotivo->text().isEmpty());
  EXPECT_EQ(canc.cbRazao->currentIndex(), -1);
  EXPECT_EQ(canc.cbRazao->count(), 10);
  canc.edMotivo->setText("cliente desistiu");
  canc.btSalvar->click();
  ASSERT_TRUE(Esperar([&] { return !canc.Enviando() && !fake->Chamadas().isEmpty(); }));
  ASSERT_EQ(fake->Chamadas().size(), 1);
  EXPECT_TRUE(fake->Chamadas()[0].startsWith("Cancelar(DM,dm-1,cliente desistiu")) << fake->Chamadas()[0].toStdString();
  canc.close();
  frm.FormClose();
}

// The window acts only on what it shows: with the database away a click on
// another card leaves no order to accept (the button is off, a press says
// why); once the database answers the selected order comes in, and the
// accept and delete questions name it. A card raised over the cancellation
// window covers its buttons.
TEST_F(JanelaPrincipalPedidos, AcceptAndDeleteActOnTheOrderShownAndNameIt) {
  const int a = OrderFixtures::Pedido("ped-a", "IF", {{"CLIENTE", "Ana"}, {"CODPEDIDOCURTO", "A1"}});
  const int b = OrderFixtures::Pedido("ped-b", "IF", {{"CLIENTE", "Bia"}, {"CODPEDIDOCURTO", "B2"}});
  auto fake = std::make_shared<TRecordingPlatforms>();
  TfrmInicial frm;
  frm.Plataformas().Registrar("IF", fake);
  Controle<TFancyDialog>(frm, "diag")->Velocidade = 0.02;
  frm.Estado().BancoConectado = true;
  frm.resize(1024, 768);
  frm.show();
  Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->ListaPedidos("E");
  ASSERT_TRUE(Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->AguardarCargas());
  QPushButton* aceitar = Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->btAceitar;
  auto responder = [&](Qt::Key tecla) {
    ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->Aberto(); }));
    QTest::keyClick(frm.focusWidget(), tecla);
    ASSERT_TRUE(Esperar([&] { return !Controle<TFancyDialog>(frm, "diag")->Aberto(); }));
  };

  frm.SelecionarPedidoLista(a);
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->CodMovExibido() == a; }));
  EXPECT_TRUE(aceitar->isEnabled());

  // The database goes away; the operator clicks B.
  frm.Estado().BancoConectado = false;
  frm.SelecionarPedidoLista(b);
  EXPECT_EQ(Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->CodMovExibido(), 0);
  EXPECT_TRUE(Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->lbNome->text().isEmpty());
  EXPECT_FALSE(aceitar->isEnabled());
  EXPECT_TRUE(Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->lbEstadoDetalhes->isVisible());
  frm.btAceitarClick();
  ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->Aberto(); }));
  EXPECT_EQ(Controle<TFancyDialog>(frm, "diag")->LabelMensagem->text(), Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->lbEstadoDetalhes->text());
  responder(Qt::Key_Return);
  // The delete asked meanwhile acts on nothing and says why.
  Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItemDeletarPedido")->trigger();
  ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->Aberto(); }));
  EXPECT_EQ(Controle<TFancyDialog>(frm, "diag")->LabelMensagem->text(), Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->lbEstadoDetalhes->text());
  responder(Qt::Key_Escape);

  // Back: B, the selected card, comes in (not A).
  frm.Estado().BancoConectado = true;
  emit frm.Aplicacao().BancoVerificado(true);
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->CodMovExibido() == b; }));
  EXPECT_EQ(Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->lbNome->text(), "Bia");
  EXPECT_TRUE(aceitar->isEnabled());

  // The questions name the order shown; Esc answers "Não".
  Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItemDeletarPedido")->trigger();
  ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->Aberto(); }));
  EXPECT_EQ(Controle<TFancyDialog>(frm, "diag")->LabelMensagem->text(), "Deseja deletar o pedido selecionado?\nPedido B2 - Bia");
  responder(Qt::Key_Escape);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", b}}), 1);
  aceitar->click();
  ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->Aberto(); }));
  EXPECT_TRUE(Controle<TFancyDialog>(frm, "diag")->LabelMensagem->text().endsWith("Pedido B2 - Bia")) << Controle<TFancyDialog>(frm, "diag")->LabelMensagem->text().toStdString();
  responder(Qt::Key_Escape);
  EXPECT_TRUE(fake->Chamadas().isEmpty());

  // The cancellation window: bound to B and named; while it is open the
  // main window takes no clicks, and a card over it covers "Salvar".
  Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItemCancelamento")->trigger();
  TfrmCancelamento& canc = *Controle<TfrmCancelamento>(frm, "frmCancelamento");
  ASSERT_TRUE(Esperar([&] { return canc.isVisible(); }));
  EXPECT_EQ(canc.lbPedidoCliente->text(), "Pedido B2 - Bia");
  EXPECT_EQ(canc.windowModality(), Qt::WindowModal);
  {
    TOrigemMensagens origem(&canc);
    frm.Mensagem(TTipoMensagem::Warning, "aviso sobre o pedido");
  }
  TFancyDialog* sobre = nullptr;
  ASSERT_TRUE(Esperar([&] {
    for (TFancyDialog* d : canc.findChildren<TFancyDialog*>())
      if (d->Aberto()) sobre = d;
    return sobre != nullptr;
  }));
  const QPoint salvar = canc.btSalvar->mapTo(&canc, canc.btSalvar->rect().center());
  QWidget* sob = canc.childAt(salvar);
  EXPECT_NE(sob, canc.btSalvar);
  EXPECT_TRUE(sob == sobre->Fundo || sobre->Layout->isAncestorOf(sob) || sob == sobre->Layout);
  sobre->RectBtn1->click();
  canc.close();
  frm.FormClose();
}

// A marketplace that reports its cancellation's outcome itself (Delivery Much
// does, on the worker that sends it): that card stands over the cancellation
// window that asked, covering its "Salvar", not under it on the main window.
class TPlataformasQueAvisam : public TRecordingPlatforms {
public:
  std::function<void()> AoCancelar;
  TResultadoAcao Cancelar(const QString& plataforma, const QString& codPedido, const QString& motivo,
                          const QString& codigo, const QString& modo) override {
    if (AoCancelar) AoCancelar();
    return TRecordingPlatforms::Cancelar(plataforma, codPedido, motivo, codigo, modo);
  }
};

TEST_F(JanelaPrincipalPedidos, AMarketplaceMessageDuringACancellationStandsOverTheCancellationWindow) {
  const int b = OrderFixtures::Pedido("dm-1", "DM", {{"CLIENTE", "Bia"}, {"CODPEDIDOCURTO", "B2"}});
  auto fake = std::make_shared<TPlataformasQueAvisam>();
  fake->Padrao = {false, 500, "falhou"};
  TfrmInicial frm;
  fake->AoCancelar = [&frm] { frm.Mensagem(TTipoMensagem::Error, "Não foi possivel cancelar o pedido!"); };
  frm.Plataformas().Registrar("DM", fake);
  Controle<TFancyDialog>(frm, "diag")->Velocidade = 0.02;
  frm.Estado().BancoConectado = true;
  frm.resize(1024, 768);
  frm.show();
  Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->ListaPedidos("E");
  ASSERT_TRUE(Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->AguardarCargas());
  frm.SelecionarPedidoLista(b);
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->CodMovExibido() == b; }));
  Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>("MenuItemCancelamento")->trigger();
  TfrmCancelamento& canc = *Controle<TfrmCancelamento>(frm, "frmCancelamento");
  ASSERT_TRUE(Esperar([&] { return canc.isVisible(); }));
  canc.MostrarMensagem = [](const QString&) {};
  canc.cbRazao->setCurrentIndex(2);
  canc.edMotivo->setText("cliente desistiu do pedido");
  canc.btSalvar->click();
  ASSERT_TRUE(Esperar([&] { return !canc.Enviando() && !fake->Chamadas().isEmpty(); }));

  TFancyDialog* sobre = nullptr;
  ASSERT_TRUE(Esperar([&] {
    for (TFancyDialog* d : canc.findChildren<TFancyDialog*>())
      if (d->Aberto()) sobre = d;
    return sobre != nullptr;
  })) << "the marketplace's card is not over the cancellation window";
  EXPECT_FALSE(Controle<TFancyDialog>(frm, "diag")->Aberto()) << "the card went under the cancellation window";
  EXPECT_EQ(sobre->LabelMensagem->text(), "Não foi possivel cancelar o pedido!");
  const QPoint salvar = canc.btSalvar->mapTo(&canc, canc.btSalvar->rect().center());
  EXPECT_NE(canc.childAt(salvar), canc.btSalvar);
  sobre->RectBtn1->click();
  ASSERT_TRUE(Esperar([&] { return !sobre->Aberto(); }));
  EXPECT_TRUE(canc.btSalvar->isEnabled()) << "a failed send can be tried again";
  canc.close();
  frm.FormClose();
}

TEST_F(JanelaPrincipalPedidos, TheNewOrderNoticeLetsClicksThroughAndStaysUnderAWaitingCard) {
  const int a = OrderFixtures::Pedido("ped-a", "IF", {{"CLIENTE", "Ana"}});
  TfrmInicial frm;
  Controle<TFancyDialog>(frm, "diag")->Velocidade = 0.02;
  frm.Estado().BancoConectado = true;
  frm.resize(1024, 768);
  frm.show();
  Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->ListaPedidos("E");
  ASSERT_TRUE(Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->AguardarCargas());
  QPushButton* aceitar = Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->btAceitar;
  EXPECT_FALSE(aceitar->isEnabled()) << "no order selected";
  frm.SelecionarPedidoLista(a);
  ASSERT_TRUE(Esperar([&] { return aceitar->isEnabled(); }));

  Controle<TTrayAlerts>(frm, "nTrayIcon")->ShowAlertaTray("Você tem um novo pedido", "Pedido de Ana");
  auto* aviso = frm.findChild<QFrame*>("nTrayIcon");
  ASSERT_NE(aviso, nullptr);
  ASSERT_TRUE(Esperar([&] { return aviso->isVisible(); }));
  // A point of the button under the notice (the notice is moved over it
  // where the layout leaves them apart).
  const QRect botao(aceitar->mapTo(&frm, QPoint(0, 0)), aceitar->size());
  if (!aviso->geometry().intersects(botao)) aviso->move(botao.right() - aviso->width() / 2, botao.top());
  const QRect comum = aviso->geometry().intersected(botao);
  ASSERT_FALSE(comum.isEmpty());
  const QPoint p = comum.center();
  EXPECT_EQ(frm.childAt(p), aceitar);
  QSignalSpy clicado(aceitar, &QPushButton::clicked);
  QTest::mouseClick(frm.windowHandle(), Qt::LeftButton, {}, p);
  EXPECT_EQ(clicado.count(), 1) << "the click reaches the button under the notice";

  // A card waiting for an answer stays above a later notice.
  Controle<TFancyDialog>(frm, "diag")->Show(TIconDialog::Question, "Pergunta", "Continuar?", "Sim", {}, "Não", {});
  ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->Fundo->isVisible(); }));
  Controle<TTrayAlerts>(frm, "nTrayIcon")->ShowAlertaTray("Você tem um novo pedido", "Pedido de Bia");
  QCoreApplication::processEvents();
  const QObjectList filhos = frm.children();
  EXPECT_GT(filhos.indexOf(Controle<TFancyDialog>(frm, "diag")->Fundo), filhos.indexOf(aviso));
  EXPECT_GT(filhos.indexOf(Controle<TFancyDialog>(frm, "diag")->Layout), filhos.indexOf(aviso));
  Controle<TFancyDialog>(frm, "diag")->RectBtn2->click();
  frm.FormClose();
}


// One-click actions that change an order's fate ask first, naming the order:
// "Marcar como Integrado ao Vorsel" says that nothing is sent to the
// marketplace, and Enter answers "Não" there and in the delete question.
TEST_F(JanelaPrincipalPedidos, MarkingAsksFirstAndEnterDoesNotMarkOrDelete) {
  const int a = OrderFixtures::Pedido("ped-a", "VS", {{"CLIENTE", "Ana"}, {"CODPEDIDOCURTO", "A1"}});
  TfrmInicial frm;
  TFancyDialog& diag = *Controle<TFancyDialog>(frm, "diag");
  diag.Velocidade = 0.02;
  frm.Estado().BancoConectado = true;
  frm.resize(1024, 768);
  frm.show();
  Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->ListaPedidos("E");
  ASSERT_TRUE(Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->AguardarCargas());
  frm.SelecionarPedidoLista(a);
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->CodMovExibido() == a; }));
  auto menu = [&](const char* item) {
    Controle<QMenu>(frm, "popMenuListaPedidos")->findChild<QAction*>(item)->trigger();
    ASSERT_TRUE(Esperar([&] { return diag.Aberto(); }));
  };
  auto enter = [&] {
    QTest::keyClick(frm.focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(Esperar([&] { return !diag.Aberto(); }));
    // The answer's callback has run; whatever it started on a worker (a
    // marking, a delete) has ended and handed its result back.
    ASSERT_TRUE(TBackground::AguardarTodas(20000));
    QCoreApplication::sendPostedEvents();
  };
  auto status = [&] { return TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", a}}).toString(); };

  menu("MenuItem1");
  EXPECT_EQ(diag.LabelTitulo->text(), "Marcar como Integrado ao Vorsel");
  EXPECT_EQ(diag.LabelMensagem->text(), QString::fromUtf8("Marcar o pedido como integrado ao Vorsel?\nPedido A1 - Ana\n"
                                                          "Nenhum aceite será enviado à plataforma."));
  EXPECT_EQ(diag.LabelBtn2->text(), QString::fromUtf8("Não"));
  EXPECT_TRUE(diag.RectBtn2->hasFocus());
  enter();
  EXPECT_EQ(status(), "P");

  menu("MenuItemDeletarPedido");
  EXPECT_TRUE(diag.RectBtn2->hasFocus());
  enter();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", a}}), 1);

  // "Sim" marks the order named.
  menu("MenuItem1");
  diag.RectBtn1->click();
  ASSERT_TRUE(Esperar([&] { return status() == "C"; }));
  ASSERT_TRUE(Esperar([&] { return diag.Aberto() && diag.LabelMensagem->text().contains("marcado"); }));
  EXPECT_EQ(diag.LabelMensagem->text(), "Pedido A1 - Ana marcado como integrado ao Vorsel.");
  diag.RectBtn1->click();
  frm.FormClose();
}

// The details show only an order the visible tab lists: an empty tab empties
// them and turns the order's actions off; a reloaded list keeps the order
// while it lists it. With the database away the order shown stays, but
// "Aceitar pedido" is off and the panel (and a press) says why.
TEST_F(JanelaPrincipalPedidos, TheDetailsFollowTheTabAndTheDatabase) {
  const int a = OrderFixtures::Pedido("ped-a", "IF", {{"CLIENTE", "Ana"}, {"CODPEDIDOCURTO", "A1"}});
  auto fake = std::make_shared<TRecordingPlatforms>();
  TfrmInicial frm;
  frm.Plataformas().Registrar("IF", fake);
  TFancyDialog& diag = *Controle<TFancyDialog>(frm, "diag");
  diag.Velocidade = 0.02;
  frm.Estado().BancoConectado = true;
  frm.resize(1024, 768);
  frm.show();
  auto* lista = Controle<TOrderListPanel>(frm, "ListaPedidosPanel");
  auto* detalhes = Controle<TOrderDetailsPanel>(frm, "DetalhesPanel");
  lista->ListaPedidos("E");
  ASSERT_TRUE(lista->AguardarCargas());
  QPushButton* aceitar = detalhes->btAceitar;
  auto selecionar = [&] {
    frm.SelecionarPedidoLista(a);
    ASSERT_TRUE(Esperar([&] { return detalhes->CodMovExibido() == a && aceitar->isEnabled(); }));
  };
  auto aceitarDizPorque = [&] {
    frm.btAceitarClick();
    ASSERT_TRUE(Esperar([&] { return diag.Aberto(); }));
    EXPECT_EQ(diag.LabelMensagem->text(), detalhes->MotivoIndisponivel());
    EXPECT_FALSE(detalhes->MotivoIndisponivel().isEmpty());
    diag.RectBtn1->click();
    ASSERT_TRUE(Esperar([&] { return !diag.Aberto(); }));
  };
  selecionar();

  // The same tab reloaded: the order is still listed, still shown and selected.
  lista->AtualizarLista();
  ASSERT_TRUE(lista->AguardarCargas());
  EXPECT_EQ(detalhes->CodMovExibido(), a);
  EXPECT_EQ(lista->ListViewPedidos->currentIndex().data(TOrderListModel::CodRole).toInt(), a);
  EXPECT_TRUE(aceitar->isEnabled());

  for (const char* aba : {"btFiltroAgendados", "btFiltroComandas"}) {
    SCOPED_TRACE(aba);
    selecionar();
    Controle<QToolButton>(frm, aba)->click();
    ASSERT_TRUE(lista->AguardarCargas());
    EXPECT_EQ(lista->Modelo()->rowCount(), 0);
    EXPECT_EQ(detalhes->CodMovExibido(), 0);
    EXPECT_TRUE(detalhes->lbNome->text().isEmpty());
    EXPECT_FALSE(aceitar->isEnabled());
    EXPECT_EQ(frm.Estado().CodMovPlataforma, 0);
    aceitarDizPorque();
    Controle<QToolButton>(frm, "btFiltroEntregas1")->click();
    ASSERT_TRUE(lista->AguardarCargas());
    EXPECT_EQ(detalhes->CodMovExibido(), 0);
  }

  // The order leaves the store behind the list's back: a reload empties the details.
  selecionar();
  TestEnv::Sql("update ifoodmovimento set TIPOATENDIMENTO='A' where COD=:c", {{":c", a}});
  lista->AtualizarLista();
  ASSERT_TRUE(lista->AguardarCargas());
  EXPECT_EQ(detalhes->CodMovExibido(), 0);
  EXPECT_FALSE(aceitar->isEnabled());
  TestEnv::Sql("update ifoodmovimento set TIPOATENDIMENTO='E' where COD=:c", {{":c", a}});
  lista->AtualizarLista();
  ASSERT_TRUE(lista->AguardarCargas());

  // The database goes away with the order on screen.
  selecionar();
  frm.Estado().BancoConectado = false;
  emit frm.Aplicacao().BancoVerificado(false);
  EXPECT_EQ(detalhes->CodMovExibido(), a);
  EXPECT_EQ(detalhes->lbNome->text(), "Ana");
  EXPECT_FALSE(aceitar->isEnabled());
  EXPECT_TRUE(detalhes->lbEstadoDetalhes->isVisible());
  EXPECT_EQ(aceitar->toolTip(), detalhes->lbEstadoDetalhes->text());
  EXPECT_TRUE(detalhes->lbEstadoDetalhes->text().contains("banco de dados"));
  aceitarDizPorque();
  frm.Estado().BancoConectado = true;
  emit frm.Aplicacao().BancoVerificado(true);
  EXPECT_TRUE(aceitar->isEnabled());
  EXPECT_FALSE(detalhes->lbEstadoDetalhes->isVisible());
  EXPECT_TRUE(fake->Chamadas().isEmpty());
  frm.FormClose();
}

// A cancelled order is plain at once: the operator is told naming it, its
// card and details say cancelled, and "Aceitar pedido" is off saying why.
TEST_F(JanelaPrincipalPedidos, ACancelledOrderShowsCancelledAtOnceAndCannotBeAccepted) {
  const int a = OrderFixtures::Pedido("ped-a", "IF", {{"CLIENTE", "Ana"}, {"CODPEDIDOCURTO", "A1"}});
  TfrmInicial frm;
  frm.Estado().BancoConectado = true;
  frm.resize(1024, 768);
  frm.show();
  auto* lista = Controle<TOrderListPanel>(frm, "ListaPedidosPanel");
  auto* detalhes = Controle<TOrderDetailsPanel>(frm, "DetalhesPanel");
  lista->ListaPedidos("E");
  ASSERT_TRUE(lista->AguardarCargas());
  frm.SelecionarPedidoLista(a);
  ASSERT_TRUE(Esperar([&] { return detalhes->btAceitar->isEnabled(); }));
  auto textoCartao = [&] { return lista->Modelo()->index(lista->Modelo()->Linha(a)).data(TOrderListModel::TextoRole).toString(); };
  EXPECT_FALSE(textoCartao().contains("CANCELADO"));

  TestEnv::Sql("update ifoodmovimento set STATUS='R' where COD=:c", {{":c", a}});
  INotificador& janela = frm;
  janela.PedidoCancelado(a, "O pedido A1 - Ana foi cancelado pela plataforma.");
  ASSERT_TRUE(Esperar([&] { return textoCartao().contains("CANCELADO") && detalhes->CodMovExibido() == a && !detalhes->Lendo(); }));
  EXPECT_TRUE(detalhes->lbEstadoDetalhes->isVisible());
  EXPECT_TRUE(detalhes->lbEstadoDetalhes->text().contains("CANCELADO")) << detalhes->lbEstadoDetalhes->text().toStdString();
  EXPECT_EQ(detalhes->lbNome->text(), "Ana");  // still shown
  EXPECT_FALSE(detalhes->btAceitar->isEnabled());
  EXPECT_TRUE(detalhes->btAceitar->toolTip().contains("cancelado")) << detalhes->btAceitar->toolTip().toStdString();
  ASSERT_TRUE(Esperar([&] { return frm.findChild<QFrame*>("nTrayIcon")->isVisible(); }));
  EXPECT_EQ(frm.findChild<QLabel*>("lbTrayTexto")->text(), "O pedido A1 - Ana foi cancelado pela plataforma.");
  Foto(&frm, "pedido-cancelado");
  frm.FormClose();
}

// While the main window is active and the pointer is over it (here on the
// details, not the list), a new order moves no card: it waits behind the
// notice, which stands above the cards and covers none; the newest show once
// the pointer leaves the window.
TEST_F(JanelaPrincipalPedidos, NoCardMovesWhileThePointerIsOverTheWindow) {
  QList<int> cods;
  for (int i = 0; i < 3; ++i) cods << OrderFixtures::Pedido(QString("p-%1").arg(i), "IF", {{"CLIENTE", QString("C%1").arg(i)}});
  TfrmInicial frm;
  frm.Estado().BancoConectado = true;
  frm.resize(1024, 768);
  frm.show();
  frm.activateWindow();
  ASSERT_TRUE(Esperar([&] { return frm.isActiveWindow(); }));
  auto* lista = Controle<TOrderListPanel>(frm, "ListaPedidosPanel");
  auto* lv = lista->ListViewPedidos;
  lista->ListaPedidos("E");
  ASSERT_TRUE(lista->AguardarCargas());
  auto topo = [&](int cod) { return lv->visualRect(lista->Modelo()->index(lista->Modelo()->Linha(cod))).top(); };
  const QPoint listaAntes = lv->mapTo(&frm, QPoint(0, 0));
  const int topoPrimeiro = topo(cods[2]);
  auto* detalhes = Controle<TOrderDetailsPanel>(frm, "DetalhesPanel");
  QCursor::setPos(detalhes->mapToGlobal(detalhes->rect().center()));
  ASSERT_TRUE(lista->AtencaoNaLista());

  const int novo = OrderFixtures::Pedido("novo", "IF", {{"CLIENTE", "Novo"}});
  frm.MostrarPedidoNovo(novo, "E");
  ASSERT_TRUE(Esperar([&] { return lista->NovosAguardando() == 1; }));
  EXPECT_EQ(lista->Modelo()->Linha(novo), -1);
  EXPECT_EQ(topo(cods[2]), topoPrimeiro);
  EXPECT_EQ(lv->mapTo(&frm, QPoint(0, 0)), listaAntes);  // the notice's strip moved nothing
  QWidget* aviso = lista->btNovosPedidos;
  ASSERT_TRUE(aviso->isVisible());
  const QRect avisoNaJanela(aviso->mapTo(&frm, QPoint(0, 0)), aviso->size());
  const QRect vista(lv->viewport()->mapTo(&frm, QPoint(0, 0)), lv->viewport()->size());
  EXPECT_FALSE(avisoNaJanela.intersects(vista)) << "the notice covers no card";
  Foto(&frm, "novos-retidos");

  QCursor::setPos(frm.mapToGlobal(QPoint(frm.width() + 300, frm.height() + 300)));
  QEvent sai(QEvent::Leave);
  QApplication::sendEvent(&frm, &sai);
  ASSERT_TRUE(Esperar([&] { return lista->Modelo()->Linha(novo) == 0; }));
  EXPECT_FALSE(aviso->isVisible());
  frm.FormClose();
}

// The pending-orders window comes up without taking the keyboard from the
// window the operator is typing in.
TEST_F(JanelaPrincipalPedidos, ThePendingOrdersWindowDoesNotTakeTheKeyboard) {
  TfrmInicial frm;
  frm.Estado().BancoConectado = true;
  frm.resize(1024, 768);
  frm.show();
  QLineEdit outra;
  outra.setObjectName("outraJanela");
  outra.show();
  outra.activateWindow();
  outra.setFocus();
  ASSERT_TRUE(Esperar([&] { return outra.hasFocus(); }));
  frm.ListarPedidosPendentes(false);
  auto* pendentes = Controle<QWidget>(frm, "frmPedidosPendentes");
  ASSERT_TRUE(Esperar([&] { return pendentes->isVisible(); }));
  EXPECT_TRUE(pendentes->testAttribute(Qt::WA_ShowWithoutActivating));
  // Where the platform activates it all the same, the keyboard goes back.
  EXPECT_TRUE(Esperar([&] { return QApplication::activeWindow() == &outra && outra.hasFocus(); }));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), &outra) << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "");
  EXPECT_TRUE(outra.hasFocus());
  frm.FormClose();
}

}  // namespace
