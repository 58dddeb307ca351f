// The order list window part, offscreen, against a real database: cards,
// filters, callouts and the click handlers, found by their object names.
#include "core/infra/Connection.h"
#include "core/orders/OrderStore.h"
#include "support/RecordingFakes.h"
#include "support/OrderFixtures.h"
#include "support/TestEnv.h"
#include "ui/OrderListPanel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QCursor>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using OrderFixtures::Pedido;

// Fixture that gives each test a shown, offscreen TOrderListPanel over the test database. Its
// helpers read the panel's model row by row and look up child widgets by object name, so the tests
// do not depend on the panel's member layout.
class OrderListPanel : public TDatabaseTest {
protected:
  // The base SetUp runs first. When SemBanco() reports no database, the method returns before the
  // panel is built and Painel stays null for that test.
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    // The fixture pictures are written before the panel is constructed, so they are already stored
    // when the panel first loads cards.
    OrderFixtures::GravarFotos();
    Painel = std::make_unique<TOrderListPanel>(FabricaConexoesPadrao(), DeclaracoesPrograma());
    // The size fixes how many cards fit in the viewport. At 65 pixels per card, 600 pixels hold
    // about nine, so the 20-card lists in the scrolling tests overflow and get a scroll range.
    Painel->resize(360, 600);
    Painel->show();
  }
  void TearDown() override {
    // The panel is destroyed before the base TearDown, so it no longer exists while the base
    // fixture tears down its database state.
    Painel.reset();
    TDatabaseTest::TearDown();
  }
  // Finds a child of the panel by object name. A missing widget records a non-fatal failure naming
  // it, and the call then returns null.
  template <typename T>
  T* Achar(const char* name) {
    T* w = Painel->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // One string per row, the display text and the TextoRole text joined by " | ". For example:
  // "Caio | #9 - R$0.50".
  QStringList Textos() const {
    QStringList out;
    auto* m = Painel->Modelo();
    for (int i = 0; i < m->rowCount(); ++i)
      out << m->index(i).data(Qt::DisplayRole).toString() + " | " + m->index(i).data(TOrderListModel::TextoRole).toString();
    return out;
  }
  // The Cod of every card in row order. Tests compare it with the expected top-to-bottom order.
  QList<int> Cods() const {
    QList<int> out;
    for (int i = 0; i < Painel->Modelo()->rowCount(); ++i) out << Painel->Modelo()->Cartao(i).Cod;
    return out;
  }
  std::unique_ptr<TOrderListPanel> Painel;
};

// Three orders are inserted as a, b, then c, and they are listed as c, b, a, so the newest comes
// first. The card text is "#", then the short code, or the order id "dd-77" when CODPEDIDOCURTO is
// absent, then " - R$" and the value with two decimals and comma thousands: 1234.5 becomes
// "R$1,234.50" and 0.5 becomes "R$0.50".
TEST_F(OrderListPanel, ShowsCardsNewestFirstWithTheirTextsAndPictures) {
  const int a = Pedido("a", "IF", {{"CLIENTE", "Ana"}, {"CODPEDIDOCURTO", "123"}, {"VALOR", 1234.5}});
  const int b = Pedido("dd-77", "DD", {{"CLIENTE", "Bia"}, {"VALOR", 20.0}});
  const int c = Pedido("p10", "P10", {{"CLIENTE", "Caio"}, {"CODPEDIDOCURTO", "9"}, {"VALOR", 0.5}});
  Painel->ListaPedidos("E");
  // Loading is asynchronous. AguardarCargas must report true before the model is read, or the rows
  // may still be missing.
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Cods(), QList<int>({c, b, a}));
  EXPECT_EQ(Textos(), QStringList({"Caio | #9 - R$0.50", "Bia | #dd-77 - R$20.00", "Ana | #123 - R$1,234.50"}));
  auto* m = Painel->Modelo();
  // Row 0 is the order c on platform P10, which has no platform picture but still gets a status
  // picture.
  EXPECT_TRUE(m->Cartao(0).Plataforma.isNull());  // P10 has no picture
  EXPECT_FALSE(m->Cartao(0).Status.isNull());
  EXPECT_FALSE(m->Cartao(1).Plataforma.isNull());
  EXPECT_FALSE(m->Cartao(2).Plataforma.isNull());

  // Filling again never shows a card twice.
  Painel->ListaPedidos("E");
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Cods(), QList<int>({c, b, a}));
  // The view paints its cards (the delegate runs).
  auto* lv = Achar<QListView>("ListViewPedidos");
  // sizeHintForRow asks the card delegate for its height, which is 65 pixels per row.
  EXPECT_EQ(lv->sizeHintForRow(0), 65);
  // grab() forces the viewport to paint. A non-null pixmap shows the delegate's paint path ran.
  EXPECT_FALSE(lv->viewport()->grab().isNull());
}

// AdicionarPedidoList with a cod already listed moves that card to row 0 and replaces its data.
// The value string "1234.5" is shown as "R$1,234.50". Adding c twice leaves one card carrying the
// second call's text, "#C - R$2.00".
TEST_F(OrderListPanel, NewCardGoesOnTopAndReplacesItsOlderCard) {
  const int a = Pedido("a", "IF");
  const int b = Pedido("b", "IF");
  Painel->ListaPedidos("E");
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Cods(), QList<int>({b, a}));
  // The arguments are, in order: the cod, the client, two empty values, a status word, the value
  // as a string, the platform and the display code.
  Painel->AdicionarPedidoList(a, "Ana", {}, {}, "NOVO", "1234.5", "IF", "#A1");
  EXPECT_EQ(Cods(), QList<int>({a, b}));
  EXPECT_EQ(Painel->Modelo()->Cartao(0).Texto, "#A1 - R$1,234.50");
  const int c = Pedido("c", "IF");
  Painel->AdicionarPedidoList(c, "Caio", {}, {}, "NOVO", "1", "IF", "#C");
  Painel->AdicionarPedidoList(c, "Caio", {}, {}, "LISTAR", "2", "IF", "#C");
  EXPECT_EQ(Cods(), QList<int>({c, a, b}));
  EXPECT_EQ(Painel->Modelo()->Cartao(0).Texto, "#C - R$2.00");
}

// Editing compares the status pixmap's cacheKey. Going to "A" yields a different pixmap, and going
// back to "P" yields the same cacheKey as before, so the panel reuses the pixmap it had for that
// status.
TEST_F(OrderListPanel, EditingACardChangesItsStatusPictureOrRemovesIt) {
  const int a = Pedido("a", "IF");
  const int b = Pedido("b", "IF");
  Painel->ListaPedidos("E");
  ASSERT_TRUE(Painel->AguardarCargas());
  // Rows are looked up through Linha(cod) each time, because edits may reorder or remove cards.
  const qint64 antes = Painel->Modelo()->Cartao(Painel->Modelo()->Linha(a)).Status.cacheKey();
  Painel->EditarPedidoList(a, "A");
  ASSERT_TRUE(Painel->AguardarCargas());
  const QPixmap depois = Painel->Modelo()->Cartao(Painel->Modelo()->Linha(a)).Status;
  EXPECT_FALSE(depois.isNull());
  EXPECT_NE(depois.cacheKey(), antes);
  Painel->EditarPedidoList(a, "P");
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Painel->Modelo()->Cartao(Painel->Modelo()->Linha(a)).Status.cacheKey(), antes);

  Painel->EditarPedidoList(9999, "F");  // not in the list: nothing changes
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Cods(), QList<int>({b, a}));
  // Editing b to "F" takes its card out of the list entirely.
  Painel->EditarPedidoList(b, "F");
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Cods(), QList<int>({a}));
}

// Before any click the title reads "PEDIDOS DE ENTREGA" while FiltroAtual is empty. cm2 is
// inserted but is never expected in any list shown here; the comanda list holds cm only.
TEST_F(OrderListPanel, FilterButtonsSwitchTheListTitleAndWord) {
  const int e = Pedido("e", "IF");
  const int a = Pedido("a", "IF", {{"TIPOATENDIMENTO", "A"}});
  const int cm = Pedido("cm", "MC", {{"TIPOATENDIMENTO", "CM"}});
  Pedido("cm2", "MC", {{"TIPOATENDIMENTO", "C"}, {"STATUS", "A"}});
  auto* titulo = Achar<QLabel>("lbTituloListaPedido");
  EXPECT_EQ(titulo->text(), "PEDIDOS DE ENTREGA");
  EXPECT_EQ(Painel->FiltroAtual(), "");

  // click() runs the button's handler directly, and the reload it starts is awaited on the next
  // line.
  Achar<QToolButton>("btFiltroAgendados")->click();

  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(titulo->text(), "PEDIDOS AGENDADOS");
  EXPECT_EQ(Painel->FiltroAtual(), "AGENDADOS");
  EXPECT_EQ(Cods(), QList<int>({a}));

  Achar<QToolButton>("btFiltroComandas")->click();

  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(titulo->text(), "PEDIDOS DE COMANDA");
  EXPECT_EQ(Painel->FiltroAtual(), "COMANDA");
  EXPECT_EQ(Cods(), QList<int>({cm}));

  Achar<QToolButton>("btFiltroEntregas1")->click();

  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(titulo->text(), "PEDIDOS DE ENTREGA");
  EXPECT_EQ(Painel->FiltroAtual(), "ENTREGA");
  EXPECT_EQ(Cods(), QList<int>({e}));

  // TipoAtual stays "E" after the unknown filter, so the list keeps its last group.
  Painel->FiltrarPedidos("X");  // unknown: nothing changes
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Cods(), QList<int>({e}));
  EXPECT_EQ(Painel->TipoAtual(), "E");
}

// Enter and leave events are sent straight to each button, because the offscreen platform has no
// real pointer. Each enter shows the shared popup with that button's text, and each leave hides
// it.
TEST_F(OrderListPanel, HoverCalloutAndScheduledOrdersCallout) {
  auto* popup = Achar<QFrame>("popupInfoBotoesFiltros");
  auto* info = Achar<QLabel>("lbFiltroInfo");
  struct {
    const char* botao;
    const char* texto;
  } cases[] = {{"btFiltroEntregas1", "Lista de pedidos de entrega."},
               {"btFiltroAgendados", "Lista de pedidos agendados."},
               {"btFiltroComandas", "Lista de pedidos de comandas."}};
  for (const auto& c : cases) {
    auto* bt = Achar<QToolButton>(c.botao);
    // QEnterEvent takes the local, scene and global positions. The global one is mapped from the
    // button so the popup can be placed relative to it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), bt->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(bt, &enter);
    EXPECT_TRUE(popup->isVisible()) << c.botao;
    EXPECT_EQ(info->text(), c.texto);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bt, &leave);
    EXPECT_FALSE(popup->isVisible()) << c.botao;
  }
  // The highlight fades in to 0.6 while hovered.
  auto* rc = Achar<QFrame>("rcBtListaPedidosEntrega");
  auto* bt = Achar<QToolButton>("btFiltroEntregas1");
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), bt->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(bt, &enter);
  auto* eff = qobject_cast<QGraphicsOpacityEffect*>(rc->graphicsEffect());
  ASSERT_NE(eff, nullptr);
  // The fade is animated, so qWaitFor polls for up to 2000 ms until the opacity reaches 0.6.
  // qFuzzyCompare avoids exact floating-point equality.
  EXPECT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(eff->opacity(), 0.6); }, 2000));

  auto* agendamento = Achar<QFrame>("popupAgendamento");
  auto* alerta = Achar<QLabel>("lbAlertaAgendamentos");
  // AlertaAgendamentos(true) both shows the scheduling popup and sets its text. false hides the
  // popup and sets the negative text.
  Painel->AlertaAgendamentos(true);
  EXPECT_TRUE(agendamento->isVisible());
  EXPECT_EQ(alerta->text(), "Há pedidos agendados.");
  Painel->AlertaAgendamentos(false);
  EXPECT_FALSE(agendamento->isVisible());
  EXPECT_EQ(alerta->text(), "Não há pedidos agendados.");
  auto* btAg = Achar<QToolButton>("btFiltroAgendamentos");
  // The scheduling popup stays visible only while btFiltroAgendamentos is held down: it appears on
  // press and hides on release.
  QTest::mousePress(btAg, Qt::LeftButton);
  EXPECT_TRUE(agendamento->isVisible());
  QTest::mouseRelease(btAg, Qt::LeftButton);
  EXPECT_FALSE(agendamento->isVisible());
}

// Every click handler first asks the callback installed by DefinirBancoConectado. While the
// callback returns false, neither the click nor the double click emits anything. Once it returns
// true, a click emits PedidoSelecionado with the card's cod. A double click emits MostrarLogs for
// every card and ConsultarJsonPedido(id, platform) only for some platforms: IF and DD here, but
// not DM. Three double clicks therefore give two JSON requests and three log requests.
TEST_F(OrderListPanel, ClicksWaitForTheDatabase) {
  const int a = Pedido("if-1", "IF");
  const int b = Pedido("dm-1", "DM");
  const int c = Pedido("dd-1", "DD");
  Painel->ListaPedidos("E");
  ASSERT_TRUE(Painel->AguardarCargas());
  QSignalSpy selecionado(Painel.get(), &TOrderListPanel::PedidoSelecionado);
  QSignalSpy json(Painel.get(), &TOrderListPanel::ConsultarJsonPedido);
  QSignalSpy logs(Painel.get(), &TOrderListPanel::MostrarLogs);
  auto* lv = Achar<QListView>("ListViewPedidos");
  // Maps a cod to its model index at its current row.
  auto linha = [&](int cod) { return Painel->Modelo()->index(Painel->Modelo()->Linha(cod)); };

  bool conectado = false;
  // conectado is captured by reference, so flipping it later changes the panel's answer without
  // installing the callback again.
  Painel->DefinirBancoConectado([&] { return conectado; });
  QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualRect(linha(a)).center());
  // The double-click handler is called directly and works on the current index, so the index is
  // set before each call.
  lv->setCurrentIndex(linha(a));
  Painel->ListViewPedidosDblClick();
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(selecionado.count(), 0);
  EXPECT_EQ(logs.count(), 0);

  conectado = true;
  QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualRect(linha(a)).center());
  ASSERT_EQ(selecionado.count(), 1);
  EXPECT_EQ(selecionado[0][0].toInt(), a);

  Painel->ListViewPedidosDblClick();
  ASSERT_TRUE(Painel->AguardarCargas());
  ASSERT_EQ(json.count(), 1);
  EXPECT_EQ(json[0][0].toString(), "if-1");
  EXPECT_EQ(json[0][1].toString(), "IF");
  EXPECT_EQ(logs.count(), 1);

  lv->setCurrentIndex(linha(c));
  Painel->ListViewPedidosDblClick();
  ASSERT_TRUE(Painel->AguardarCargas());
  ASSERT_EQ(json.count(), 2);
  EXPECT_EQ(json[1][1].toString(), "DD");

  // Another platform only opens the logs window.
  lv->setCurrentIndex(linha(b));
  Painel->ListViewPedidosDblClick();
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(json.count(), 2);
  EXPECT_EQ(logs.count(), 3);
}

// MostrarPedidoNovo in the shown group puts the order on top. An order of another group ("A")
// switches the filter to AGENDADOS. RecarregarPedido reads one row again: a changed column updates
// the card, and a deleted row removes the card.
TEST_F(OrderListPanel, NewOrdersAndReloadedCards) {
  const int a = Pedido("a", "IF");
  Painel->ListaPedidos("E");
  ASSERT_TRUE(Painel->AguardarCargas());
  const int b = Pedido("b", "IF", {{"CLIENTE", "Novo"}});
  Painel->MostrarPedidoNovo(b, "E");
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Cods(), QList<int>({b, a}));

  // An order of another group switches the list to that group.
  const int s = Pedido("s", "IF", {{"TIPOATENDIMENTO", "A"}});
  Painel->MostrarPedidoNovo(s, "A");
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Painel->FiltroAtual(), "AGENDADOS");
  EXPECT_EQ(Cods(), QList<int>({s}));

  Painel->FiltrarPedidos("E");
  ASSERT_TRUE(Painel->AguardarCargas());
  // The update goes straight to the table, so the card keeps the old name until RecarregarPedido
  // reads the row again.
  TestEnv::Sql("update ifoodmovimento set CLIENTE='Outro nome' where COD=:c", {{":c", a}});
  Painel->RecarregarPedido(a);
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Painel->Modelo()->Cartao(Painel->Modelo()->Linha(a)).Cliente, "Outro nome");
  TestEnv::Sql("delete from ifoodmovimento where COD=:c", {{":c", a}});
  Painel->RecarregarPedido(a);
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Cods(), QList<int>({b}));
  // A full reload after the delete still shows only b, so the earlier removal matches what the
  // database now holds.
  Painel->AtualizarLista();
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Cods(), QList<int>({b}));
}

// After STATUS is set to 'F' in the table, reloading that one order takes its card out of the list
// while the row still exists.
TEST_F(OrderListPanel, AFinishedOrderLeavesTheListBeforeItIsArchived) {
  const int a = Pedido("a", "IF");
  const int b = Pedido("b", "IF");
  Painel->ListaPedidos("E");
  ASSERT_TRUE(Painel->AguardarCargas());
  TestEnv::Sql("update ifoodmovimento set STATUS='F' where COD=:c", {{":c", a}});
  Painel->RecarregarPedido(a);
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Cods(), QList<int>({b}));
}

// Twenty cards overflow the 600-pixel panel, so the list can scroll. While scrolled, cards added
// at the top must not move what is on screen: the card under the mouse and the selected card keep
// the same top coordinate after each insertion.
TEST_F(OrderListPanel, CardsAddedAboveKeepWhatIsOnScreenWhileScrolled) {
  QList<int> cods;
  for (int i = 0; i < 20; ++i) cods << Pedido(QString("p-%1").arg(i), "IF", {{"CLIENTE", QString("Cliente %1").arg(i)}});
  Painel->ListaPedidos("E");
  ASSERT_TRUE(Painel->AguardarCargas());
  auto* lv = Achar<QListView>("ListViewPedidos");
  QScrollBar* barra = lv->verticalScrollBar();
  ASSERT_GT(barra->maximum(), 0);
  auto cartaoEm = [&](const QPoint& p) { return lv->indexAt(p).data(TOrderListModel::CodRole).toInt(); };
  const QPoint mouse(lv->viewport()->width() / 2, lv->viewport()->height() / 2);

  // Scrolled: the card under the mouse and the selected one stay where they are.
  barra->setValue(barra->maximum() / 2);
  const int sobMouse = cartaoEm(mouse);
  ASSERT_NE(sobMouse, 0);
  // The card 60 pixels below the mouse is selected, so the selected card and the card under the
  // mouse can be tracked separately.
  const QModelIndex sel = lv->indexAt(QPoint(mouse.x(), mouse.y() + 60));
  lv->setCurrentIndex(sel);
  const int selecionado = sel.data(TOrderListModel::CodRole).toInt();
  const int topoSelecionado = lv->visualRect(sel).top();
  const int topoMouse = lv->visualRect(lv->indexAt(mouse)).top();
  for (int novo : {9001, 9002}) {
    Painel->AdicionarPedidoList(novo, "Novo", {}, {}, "NOVO", "10,00", "IF", "");
    EXPECT_EQ(Painel->Modelo()->Cartao(0).Cod, novo);
    EXPECT_EQ(cartaoEm(mouse), sobMouse);
    EXPECT_EQ(lv->visualRect(Painel->Modelo()->index(Painel->Modelo()->Linha(sobMouse))).top(), topoMouse);
    EXPECT_EQ(lv->visualRect(Painel->Modelo()->index(Painel->Modelo()->Linha(selecionado))).top(), topoSelecionado);
  }
  // A card already listed that moves to the top changes nothing on screen either.
  Painel->AdicionarPedidoList(cods.front(), "Cliente 0", {}, {}, "NOVO", "10,00", "IF", "");
  EXPECT_EQ(Painel->Modelo()->Cartao(0).Cod, cods.front());
  EXPECT_EQ(cartaoEm(mouse), sobMouse);

  // At the top of the list a new card shows at once.
  barra->setValue(0);
  Painel->AdicionarPedidoList(9003, "Novo", {}, {}, "NOVO", "10,00", "IF", "");
  EXPECT_EQ(barra->value(), 0);
  EXPECT_EQ(cartaoEm(QPoint(mouse.x(), 2)), 9003);
}

// While the pointer rests on the list (or a menu of it is open) an arriving
// order moves no card on screen: a list that can scroll makes room above the
// cards in sight; one too short to scroll holds the new cards back. The
// notice over the list's top counts them; the newest show once the pointer
// leaves, the menu closes elsewhere or the notice is clicked.
TEST_F(OrderListPanel, ArrivingOrdersMoveNoCardUnderTheOperator) {
  // Each case sets how many orders are listed, whether attention comes from the pointer or an open
  // menu, how the operator looks, and how many cards are held back. With 20 cards the list can
  // scroll, so nothing is held back. With 3 it cannot, so both arrivals are held back.
  struct Caso {
    const char* nome;
    int listados;       // orders listed before the arrivals
    bool menu;          // attention through an open menu instead of the pointer
    bool porAviso;      // the operator clicks the notice instead of leaving
    int retidosEsperados;
  };
  const Caso casos[] = {
      {"a long list at its top, pointer on it", 20, false, false, 0},
      {"a short list, pointer on it, notice clicked", 3, false, true, 2},
      {"a short list under an open menu", 3, true, false, 2},
      {"a long list under an open menu, notice clicked", 20, true, true, 0},
  };
  auto* lv = Achar<QListView>("ListViewPedidos");
  auto* aviso = Achar<QPushButton>("btNovosPedidos");
  auto cartaoEm = [&](const QPoint& p) { return lv->indexAt(p).data(TOrderListModel::CodRole).toInt(); };
  auto topoDe = [&](int cod) { return lv->visualRect(Painel->Modelo()->index(Painel->Modelo()->Linha(cod))).top(); };
  // serie keeps each case's order ids distinct from the ids of earlier cases.
  int serie = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case starts from an empty table, so the earlier cases' orders do not shift the rows.
    TestEnv::Sql("delete from ifoodmovimento");
    for (int i = 0; i < c.listados; ++i)
      Pedido(QString("l-%1-%2").arg(serie).arg(i), "IF", {{"CLIENTE", QString("Cliente %1").arg(i)}});
    Painel->AtualizarLista();
    ASSERT_TRUE(Painel->AguardarCargas());
    ASSERT_EQ(lv->verticalScrollBar()->value(), 0);
    // The mouse sits 10 pixels into the second card, while y = 5 falls in the first. The card
    // under the mouse and the selected card are therefore different cards.
    const QPoint mouse(lv->viewport()->width() / 2, TOrderCardDelegate::AlturaCartao + 10);
    const int sobMouse = cartaoEm(mouse);
    ASSERT_NE(sobMouse, 0);
    const int selecionado = cartaoEm(QPoint(mouse.x(), 5));
    lv->setCurrentIndex(lv->indexAt(QPoint(mouse.x(), 5)));
    const int topoMouse = topoDe(sobMouse), topoSelecionado = topoDe(selecionado);
    const QList<int> antes = Cods();

    if (c.menu) {
      // In the menu cases the cursor is moved well outside the panel, 400 pixels past its corner,
      // so only the open menu keeps attention on the list.
      QCursor::setPos(Painel->mapToGlobal(QPoint(Painel->width() + 400, Painel->height() + 400)));
      Painel->DefinirMenuAberto(true);
    } else {
      // Both the real cursor and an enter event are set. AtencaoNaLista also checks where the
      // cursor is, as the last test shows, so an enter event alone would not hold.
      QCursor::setPos(lv->mapToGlobal(mouse));
      QEnterEvent entra{QPointF(mouse), QPointF(mouse), QPointF(lv->mapToGlobal(mouse))};
      QApplication::sendEvent(lv, &entra);
    }
    ASSERT_TRUE(Painel->AtencaoNaLista());
    QList<int> novos;
    for (int i = 0; i < 2; ++i) {
      novos << Pedido(QString("n-%1-%2").arg(serie).arg(i), "IF", {{"CLIENTE", QString("Novo %1").arg(i)}});
      Painel->MostrarPedidoNovo(novos.back(), "E");
      ASSERT_TRUE(Painel->AguardarCargas());
      EXPECT_EQ(cartaoEm(mouse), sobMouse);
      EXPECT_EQ(topoDe(sobMouse), topoMouse);
      EXPECT_EQ(topoDe(selecionado), topoSelecionado);
      EXPECT_TRUE(aviso->isVisible());
      EXPECT_EQ(Painel->NovosAguardando(), i + 1);
    }
    EXPECT_EQ(aviso->text(), QString::fromUtf8("\u2191 2 novos pedidos"));
    EXPECT_EQ(Painel->CartoesRetidos(), c.retidosEsperados);
    // When cards are held back, the list order is unchanged. Otherwise the scroll value grows by
    // one card height per arrival, 2 × AlturaCartao, so the visible cards stay put.
    if (c.retidosEsperados) EXPECT_EQ(Cods(), antes);
    else EXPECT_EQ(lv->verticalScrollBar()->value(), 2 * TOrderCardDelegate::AlturaCartao);

    // The operator looks: the newest on top.
    if (c.porAviso) {
      aviso->click();
    } else if (c.menu) {
      Painel->DefinirMenuAberto(false);
    } else {
      QEvent sai(QEvent::Leave);
      QApplication::sendEvent(lv, &sai);
    }
    EXPECT_EQ(lv->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(aviso->isVisible());
    EXPECT_EQ(Painel->CartoesRetidos(), 0);
    EXPECT_EQ(Cods().mid(0, 3), QList<int>({novos[1], novos[0], antes[0]}));
    EXPECT_EQ(cartaoEm(QPoint(mouse.x(), 5)), novos[1]);
    // After the notice is clicked in a pointer case, the pointer is still on the list. A leave is
    // sent so the next case starts with no attention.
    if (c.porAviso && !c.menu) {
      QEvent sai(QEvent::Leave);
      QApplication::sendEvent(lv, &sai);
    }
    // The menu is closed unconditionally so no case inherits an open one.
    Painel->DefinirMenuAberto(false);
    ++serie;
  }
}

// An order of another group, or one that reloads the list, waits while the
// operator is on it: the group changes once the pointer leaves.
TEST_F(OrderListPanel, AGroupChangeAnOrderAsksForWaitsForThePointerToLeave) {
  const int a = Pedido("a", "IF");
  Painel->ListaPedidos("E");
  ASSERT_TRUE(Painel->AguardarCargas());
  auto* lv = Achar<QListView>("ListViewPedidos");
  QSignalSpy trocas(Painel.get(), &TOrderListPanel::GrupoTrocado);
  QCursor::setPos(lv->mapToGlobal(QPoint(5, 5)));
  QEnterEvent entra(QPointF(5, 5), QPointF(5, 5), QPointF(lv->mapToGlobal(QPoint(5, 5))));
  QApplication::sendEvent(lv, &entra);
  const int s = Pedido("s", "IF", {{"TIPOATENDIMENTO", "A"}});
  Painel->MostrarPedidoNovo(s, "A");
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Painel->FiltroAtual(), "");
  EXPECT_EQ(Cods(), QList<int>({a}));
  EXPECT_EQ(Painel->NovosAguardando(), 1);
  EXPECT_TRUE(Achar<QPushButton>("btNovosPedidos")->isVisible());
  EXPECT_EQ(trocas.count(), 0);

  QEvent sai(QEvent::Leave);
  QApplication::sendEvent(lv, &sai);
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Painel->FiltroAtual(), "AGENDADOS");
  EXPECT_EQ(Cods(), QList<int>({s}));
  EXPECT_EQ(trocas.count(), 1);
  EXPECT_FALSE(Achar<QPushButton>("btNovosPedidos")->isVisible());
}

// A leave can go unreported (the menu took the pointer, then a window opened
// where the operator went): the list does not hold for a pointer that is
// gone; the next arrival shows the newest.
TEST_F(OrderListPanel, APointerThatLeftUnreportedHoldsNothing) {
  QList<int> cods;
  for (int i = 0; i < 3; ++i) cods << Pedido(QString("p-%1").arg(i), "IF");
  Painel->ListaPedidos("E");
  ASSERT_TRUE(Painel->AguardarCargas());
  auto* lv = Achar<QListView>("ListViewPedidos");
  QCursor::setPos(lv->mapToGlobal(QPoint(5, 5)));
  Painel->DefinirMenuAberto(true);
  Painel->DefinirMenuAberto(false);  // closed over the list: the operator is still there
  EXPECT_TRUE(Painel->AtencaoNaLista());
  QCursor::setPos(lv->mapToGlobal(QPoint(lv->width() + 300, 5)));
  EXPECT_FALSE(Painel->AtencaoNaLista());
  const int novo = Pedido("novo", "IF");
  Painel->MostrarPedidoNovo(novo, "E");
  ASSERT_TRUE(Painel->AguardarCargas());
  EXPECT_EQ(Cods().front(), novo);
  EXPECT_EQ(Painel->CartoesRetidos(), 0);
  EXPECT_FALSE(Achar<QPushButton>("btNovosPedidos")->isVisible());
}
