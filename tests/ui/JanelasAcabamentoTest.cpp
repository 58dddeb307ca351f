// The operator's other windows offscreen, as they look and read: the
// cancellation reasons read whole in the open list, message boxes speak
// Portuguese with readable buttons, every settings tab is in sight and a
// message goes over the window that asked, the logs panels carry their
// captions, the JSON test grid fits and says what it did last, the change
// line comes from the cash payment, and every other window opens whole on the
// screen, centred on the main window.
#include "core/infra/IniFile.h"
#include "core/orders/OrderStore.h"
#include "core/app/State.h"
#include "support/Controles.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "ui/Cancelamento.h"
#include "core/orders/PalavrasPendentes.h"
#include "ui/Config.h"
#include "ui/FancyDialog.h"
#include "ui/Inicial.h"
#include "ui/JanelasAuxiliares.h"
#include "ui/LiveUpdate.h"
#include "ui/LogsActionPanels.h"
#include "ui/LogsWindow.h"
#include "ui/Mensagens.h"
#include "ui/OrderDetailsPanel.h"
#include "ui/TesteJson.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMutex>
#include <QRegularExpression>
#include <QScreen>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <map>

namespace {

using TestEnv::Esperar;

void Foto(QWidget* w, const QString& nome) {
  w->grab().save(TestEnv::PastaCapturas() + "/" + nome + ".png");
}

// The strongest contrast between a button's face and what is drawn on it,
// in grey levels (0 to 255), read from its middle where the caption lies.
int ContrasteLegenda(QWidget* botao) {
  const QImage img = botao->grab().toImage().convertToFormat(QImage::Format_RGB32);
  std::map<QRgb, int> contagem;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ++contagem[img.pixel(x, y)];
  QRgb fundo = 0;
  int maior = -1;
  for (const auto& [cor, n] : contagem)
    if (n > maior) std::tie(fundo, maior) = std::tie(cor, n);
  int contraste = 0;
  const QRect meio(img.width() / 5, img.height() / 4, img.width() * 3 / 5, img.height() / 2);
  for (int y = meio.top(); y <= meio.bottom(); ++y)
    for (int x = meio.left(); x <= meio.right(); ++x)
      contraste = qMax(contraste, qAbs(qGray(img.pixel(x, y)) - qGray(fundo)));
  return contraste;
}

// One cancellation window is reused for every platform code: each round sets the platform and
// order, shows the window, opens the reason list, checks every row, then closes the list and hides
// the window.
TEST(Acabamento, EveryReasonReadsWholeInTheOpenListOfEveryPlatform) {
  TRecordingPlatforms plataformas;
  TPalavrasPendentes palavras;
  TfrmCancelamento frm(plataformas, FabricaConexoesPadrao(), palavras);
  // The message hook is replaced with a no-op, so no message can stop the loop while it waits.
  frm.MostrarMensagem = [](const QString&) {};
  for (const char* p : {"IF", "UE", "AD", "VS", "DM", "MC", "DD", "AA", "MP", "AF", "DI", "RP", "AM"}) {
    frm.Plataforma = p;
    frm.CodPedido = "pedido-1";
    frm.show();
    ASSERT_GT(frm.cbRazao->count(), 0) << p;
    frm.cbRazao->showPopup();
    QAbstractItemView* lista = frm.cbRazao->view();
    // Esperar polls until the popup list is shown; a failure stops the test and reports the
    // platform code that broke it.
    ASSERT_TRUE(Esperar([&] { return lista->isVisible(); })) << p;
    QTest::qWait(30);  // the list lays its rows out
    const QFontMetrics fm(lista->font());
    for (int i = 0; i < frm.cbRazao->count(); ++i) {
      const QString texto = frm.cbRazao->itemText(i);
      EXPECT_FALSE(texto.contains('\t')) << p << " " << texto.toStdString() << ": no tab drawn as a gap";
      // The part of the row the open list shows, less the room the row keeps
      // before its text (check column and margins).
      const QRect r = lista->visualRect(lista->model()->index(i, 0));
      // The row's right edge is clipped to the viewport width, so a row wider than the list counts
      // only the part that fits. For example, a row from 0 to 399 in a 300-wide viewport gives
      // 300.
      const int visivel = qMin(r.right(), lista->viewport()->width()) - r.left();
      // The 40 pixels of slack stand for the check column and margins before the text. A reason
      // fits only if its full text width plus 40 is within the visible width.
      EXPECT_LE(fm.horizontalAdvance(texto) + 40, visivel) << p << " " << texto.toStdString();
    }
    // Only for this first code is one reason's exact text checked by index. A picture is then
    // taken of the popup's own window, since the list is drawn outside the form.
    if (QString(p) == "IF") {
      EXPECT_EQ(frm.cbRazao->itemText(6), "507 - CLIENTE GOLPISTA / TROTE");
      Foto(lista->window(), "cancelamento-lista-ifood");
    }
    // The popup is closed before the next round, so the next showPopup opens a list filled for the
    // new platform.
    frm.cbRazao->hidePopup();
    frm.hide();
  }
}

// A reason typed for one order must be gone when the window is hidden and shown again for a
// different order.
TEST(Acabamento, TheFreeTextReasonStartsEmptyForEachOrder) {
  TRecordingPlatforms plataformas;
  TPalavrasPendentes palavras;
  TfrmCancelamento frm(plataformas, FabricaConexoesPadrao(), palavras);
  frm.Plataforma = "VS";
  frm.CodPedido = "v-1";
  frm.show();
  // The text is set while the window is visible. The empty check below therefore depends on the
  // later show with a new order clearing it.
  frm.edMotivo->setText("entregador não veio");
  frm.hide();
  frm.CodPedido = "v-2";
  frm.show();
  EXPECT_TRUE(frm.edMotivo->text().isEmpty());
  Foto(&frm, "cancelamento");
}

// Both shapes of CriarCaixaMensagem are built over the same parent: a plain notice and a yes/no
// question.
TEST(Acabamento, MessageBoxesSpeakPortugueseAndTheirButtonsRead) {
  // Opened by the cancellation window, whose style paints its own buttons white on colour.
  TRecordingPlatforms plataformas;
  TPalavrasPendentes palavras;
  TfrmCancelamento janela(plataformas, FabricaConexoesPadrao(), palavras);
  janela.show();
  struct Caso {
    bool perguntar;
    QStringList botoes;
  };
  // With perguntar false, a single OK button is expected; with true, exactly Sim and Não, in any
  // order.
  for (const Caso& c : {Caso{false, {"OK"}}, Caso{true, {"Sim", "Não"}}}) {
    // The unique_ptr destroys each box at the end of its round, so the second case starts with no
    // buttons left from the first.
    std::unique_ptr<QMessageBox> box(
        CriarCaixaMensagem(&janela, "Cancelamento de Pedido", "Motivo não pode ser vazio!", c.perguntar));
    box->show();
    // Processing events lets the box lay out and paint its buttons before they are grabbed for the
    // contrast check.
    QCoreApplication::processEvents();
    QStringList textos;
    for (QAbstractButton* b : box->buttons()) {
      textos << b->text();
      // 100 is out of 255 grey levels, between the most common colour and the strongest pixel in
      // the caption band.
      EXPECT_GE(ContrasteLegenda(b), 100) << b->text().toStdString() << ": caption readable on its face";
    }
    // Both lists are sorted, so the order in which the box arranges its buttons does not matter.
    textos.sort();
    QStringList esperado = c.botoes;
    esperado.sort();
    EXPECT_EQ(textos, esperado);
    Foto(box.get(), c.perguntar ? "mensagem-sim-nao" : "mensagem-ok");
  }
}

// Tests in this fixture run against the test database that TDatabaseTest prepares.
class AcabamentoBanco : public TDatabaseTest {};

TEST_F(AcabamentoBanco, EverySettingsTabIsInSightAndAMessageGoesOverTheWindowThatAsked) {
  TfrmInicial frm;
  Controle<TFancyDialog>(frm, "diag")->Velocidade = 0.02;
  frm.resize(1024, 768);
  frm.show();
  TfrmConfig& cfg = *Controle<TfrmConfig>(frm, "frmConfig");
  // The settings window's message hook is silenced, and its confirmation hook answers no to every
  // question.
  cfg.MostrarMensagem = [](const QString&) {};
  cfg.Confirmar = [](const QString&) { return false; };
  frm.Estado().BancoConectado = true;
  frm.btConfigClick();
  // Ocupado stays true while the settings window is still loading. The tab checks run only after
  // it has settled.
  ASSERT_TRUE(Esperar([&] { return !cfg.Ocupado(); }));

  // Every tab's name is in the list, whole and in sight without scrolling.
  ASSERT_EQ(cfg.lstAbas->count(), cfg.tabControl->count());
  const QFontMetrics fm(cfg.lstAbas->font());
  for (int i = 0; i < cfg.lstAbas->count(); ++i) {
    QListWidgetItem* item = cfg.lstAbas->item(i);
    // Row i must carry the caption of tab i, because selecting a row picks the tab at the same
    // index.
    EXPECT_EQ(item->text(), cfg.tabControl->tabText(i));
    const QRect r = cfg.lstAbas->visualItemRect(item);
    // The row's rectangle must lie wholly inside the viewport, which means it is in sight without
    // scrolling.
    EXPECT_TRUE(cfg.lstAbas->viewport()->rect().contains(r)) << item->text().toStdString();
    EXPECT_LE(fm.horizontalAdvance(item->text()), r.width()) << item->text().toStdString();
  }
  // Selecting the last row must land on the tab named tbMC, which shows the list and the tabs stay
  // in the same order.
  cfg.lstAbas->setCurrentRow(cfg.lstAbas->count() - 1);
  EXPECT_EQ(cfg.tabControl->currentWidget()->objectName(), "tbMC");
  // "Autoatendimento" is as large as its one check box needs.
  auto* grupo = cfg.findChild<QGroupBox*>("grupoAutoatendimento");
  ASSERT_NE(grupo, nullptr);
  // expandedTo takes the larger of the two hints in each dimension. The group may exceed that by
  // at most 4 pixels either way.
  const QSize precisa = grupo->sizeHint().expandedTo(grupo->minimumSizeHint());
  EXPECT_LE(grupo->height(), precisa.height() + 4);
  EXPECT_LE(grupo->width(), precisa.width() + 4);
  Foto(&cfg, "configuracoes-mistercheff");
  cfg.tabControl->setCurrentIndex(0);
  Foto(&cfg, "configuracoes-geral");
  // The size is kept so the window can be returned to it after the pictures at 1024x768 and
  // 1280x720.
  const QSize tamanhoCfg = cfg.size();
  for (const QSize tamanho : {QSize(1024, 768), QSize(1280, 720)}) {
    cfg.resize(tamanho);
    cfg.lstAbas->setCurrentRow(1);
    QCoreApplication::processEvents();
    Foto(&cfg, QString("configuracoes-ifood-%1x%2").arg(tamanho.width()).arg(tamanho.height()));
  }
  cfg.resize(tamanhoCfg);
  cfg.tabControl->setCurrentIndex(0);

  // "Definir Tempo": its message shows over the settings window.
  cfg.DefinirTemposEntrega = [&frm](int, int) {
    static_cast<IPerguntas&>(frm).Mensagem(TTipoMensagem::Success, "Tempo de Entrega Definido com sucesso!");
    return false;
  };
  cfg.spTempoEntrega->setValue(40);
  cfg.btDefinirTempo->click();
  TFancyDialog* sobreConfig = nullptr;
  // The message must open as a TFancyDialog child of the settings window. Meanwhile, the main
  // window's own dialog and its background stay closed.
  ASSERT_TRUE(Esperar([&] {
    sobreConfig = cfg.findChild<TFancyDialog*>();
    return sobreConfig && sobreConfig->Aberto();
  }));
  EXPECT_FALSE(Controle<TFancyDialog>(frm, "diag")->Aberto());
  EXPECT_FALSE(Controle<TFancyDialog>(frm, "diag")->Fundo->isVisible()) << "nothing waits unseen over the main window";
  EXPECT_EQ(sobreConfig->LabelMensagem->text(), "Tempo de Entrega Definido com sucesso!");
  // The 900 ms wait lets the card finish appearing, so the picture shows it whole.
  QTest::qWait(900);  // the card's own fade-in
  Foto(&cfg, "configuracoes-definir-tempo");
  // The card's first button closes it. The test then waits until both the card is shut and the
  // settings window is idle.
  sobreConfig->RectBtn1->click();
  ASSERT_TRUE(Esperar([&] { return !sobreConfig->Aberto() && !cfg.Ocupado(); }));
  cfg.close();
  // Even after the settings window closes, the main window's dialog background must not be left
  // showing.
  EXPECT_FALSE(Controle<TFancyDialog>(frm, "diag")->Fundo->isVisible());
  frm.FormClose();
}

TEST(Acabamento, LogsPanelsCarryTheirCaptionsAndTheWindowOpensOverTheMainWindow) {
  TfrmInicial frm;
  frm.resize(1024, 768);
  // The main window is placed at a known spot, so the later centring check compares against a
  // fixed position.
  frm.move(40, 20);
  frm.show();
  frm.Estado().BancoConectado = true;
  TfrmLogs& logs = *Controle<TfrmLogs>(frm, "frmLogs");
  TPaineisAcoesLogs& p = *Controle<TPaineisAcoesLogs>(frm, "PaineisAcoesLogs");
  // The bt lambda looks up a button by object name in the panels. It may return null, which the
  // loop below reports by the caption it expected.
  auto bt = [&p](const char* nome) { return p.Controle<QPushButton>(nome); };
  const std::pair<QPushButton*, const char*> legendas[] = {
      {bt("btConfirmarStatusIF"), "Confirmar Status"}, {bt("Button2"), "Confirmar Status"},
      {bt("Button13"), "Confirmar Status"},            {bt("btListaPedidosDM"), "Lista Pedidos DM"},
      {bt("btTokenDM"), "Token DM"},                   {bt("Button6"), "Confirmar Status"},
      {bt("Button9"), "Confirmar Status"},             {bt("Button10"), "Get Json"},
      {bt("Button11"), "Confirmar Status"},            {bt("Button12"), "Confirmar Status"},
      {bt("btConfirmaAF"), "Confirmar Status"},        {bt("Button8"), "Confirmar Status"}};
  for (const auto& [bt, texto] : legendas) {
    ASSERT_NE(bt, nullptr) << texto;
    EXPECT_EQ(bt->text(), texto) << bt->objectName().toStdString();
    // isHidden is used rather than isVisible because buttons on tabs not shown would not count as
    // visible. Only a button hidden explicitly fails.
    EXPECT_FALSE(bt->isHidden()) << bt->objectName().toStdString();
  }
  // The order boxes of every panel, and the developer controls hidden.
  for (const char* nome : {"edCodPedidoIF", "edCodPedidoDD", "edCodPedidoAA", "edCodPedidoUE", "edCodPedidoMP",
                           "edCodPedidoAD", "edCodPedidoAF", "edCodPedidoVS"})
    EXPECT_NE(logs.findChild<QLineEdit*>(nome), nullptr) << nome;
  // These five buttons must exist and be hidden explicitly.
  for (QPushButton* oculto : {bt("Button14"), bt("Button15"), bt("Button1"), bt("Button5"), bt("Button7")}) {
    ASSERT_NE(oculto, nullptr);
    EXPECT_TRUE(oculto->isHidden()) << oculto->objectName().toStdString();
  }
  // Any shown button whose caption still has the form Button followed by digits, like its object
  // name, fails the test.
  for (QPushButton* b : logs.findChildren<QPushButton*>())
    if (!b->isHidden()) EXPECT_FALSE(QRegularExpression("^Button\\d+$").match(b->text()).hasMatch()) << b->text().toStdString();

  // The Vorsel Delivery panel sends its own word to its own marketplace.
  QStringList chamadas;
  // Acao appends under this mutex, so calls from any thread add whole entries to chamadas.
  QMutex trava;
  TAcoesLogs a;
  a.Acao = [&](const QString& plat, const QString& acao, const QString& cod) {
    QMutexLocker l(&trava);
    chamadas << plat + "," + acao + "," + cod;
    // Every action reports success with code 200 and empty text. Confirmar answers yes to every
    // question.
    return TResultadoAcao{true, 200, ""};
  };
  a.Confirmar = [](const QString&) { return true; };
  // The fixed reply holds two orders, and only the first has a nested consumer.name. The grid
  // checks below use it to see nested keys turned into dotted columns.
  a.ExecutarTeste = [](const QString&, const QString&) {
    return QString(R"([{"id":"dm-1","status":"OPENED","consumer":{"name":"Ana"}},{"id":"dm-2","status":"OPENED"}])");
  };
  // A second logs window gets panels wired to the fake actions in a, while the main window's
  // panels keep their own.
  TfrmLogs outra(DeclaracoesPrograma());
  TPaineisAcoesLogs paineis(&outra, a);
  paineis.Controle<QComboBox>("cbAcaoVS")->setCurrentText("DISPATCH");
  paineis.Controle<QLineEdit>("edCodPedidoVS")->setText("vs-7");
  paineis.Controle<QPushButton>("Button8")->click();
  ASSERT_TRUE(Esperar([&] { return !paineis.Ocupado(); }));
  // Exactly one call is expected: the platform code, the combo's DISPATCH in lower case, and the
  // typed order code, joined by commas.
  EXPECT_EQ(chamadas, QStringList{"VS,dispatch,vs-7"});
  // The Delivery Much test grid shows its columns and the request's rows.
  QTableWidget* gradeTeste = outra.Grade("gridTesteDM");
  ASSERT_NE(gradeTeste, nullptr);
  EXPECT_GT(gradeTeste->columnCount(), 0);
  paineis.Controle<QPushButton>("Button4")->click();
  // The grid must end up with one row per object in the fake reply, two here.
  ASSERT_TRUE(Esperar([&] { return !paineis.Ocupado() && gradeTeste->rowCount() == 2; }));
  QStringList colunas;
  for (int c = 0; c < gradeTeste->columnCount(); ++c)
    colunas << gradeTeste->horizontalHeaderItem(c)->text();
  // indexOf gives -1 for a missing header, and the ASSERT_GE stops the test before that index is
  // used.
  const int nome = int(colunas.indexOf("consumer.name"));
  ASSERT_GE(nome, 0);
  EXPECT_EQ(gradeTeste->item(0, nome)->text(), "Ana");
  EXPECT_EQ(gradeTeste->item(1, int(colunas.indexOf("id")))->text(), "dm-2");

  // Centred on the main window, inside the screen.
  frm.btLogsClick();
  ASSERT_TRUE(logs.isVisible());
  // Frame geometry includes the window frame, so both centres and the screen check use the
  // window's outer bounds.
  const QPoint centro = logs.frameGeometry().center(), principal = frm.frameGeometry().center();
  const QRect tela = frm.screen()->availableGeometry();
  EXPECT_TRUE(tela.contains(logs.frameGeometry()))
      << "the window fits the screen: " << logs.frameGeometry().x() << "," << logs.frameGeometry().y() << " "
      << logs.frameGeometry().width() << "x" << logs.frameGeometry().height() << " in " << tela.width() << "x"
      << tela.height();
  // Centring is checked only when the logs window is smaller than the screen by at least 20 wide
  // and 45 high. Otherwise, keeping it on screen may move it off centre. The check allows 20
  // pixels either way.
  if (logs.width() < tela.width() - 20 && logs.height() < tela.height() - 45) {
    EXPECT_LE(qAbs(centro.x() - principal.x()), 20);
    EXPECT_LE(qAbs(centro.y() - principal.y()), 20);
  }
  logs.resize(1024, 768);
  for (const char* aba : {"tbItemIF", "tbItemDM", "tbItemUE", "tbItemAD", "tbItemAF"}) {
    logs.AtivarAba(aba);
    QCoreApplication::processEvents();
    Foto(&logs, QString("logs-") + aba);
  }
  logs.resize(1280, 720);
  logs.AtivarAba("tbItemMP");
  QCoreApplication::processEvents();
  Foto(&logs, "logs-1280x720-tbItemMP");
  // The second logs window is shown with the test tab active, so the picture includes the grid
  // filled above.
  outra.AtivarAba("tbItemDM");
  outra.resize(1024, 768);
  outra.show();
  QCoreApplication::processEvents();
  Foto(&outra, "logs-teste-dm");
  // FormClose runs before frm is destroyed at the end of the test.
  frm.FormClose();
}

TEST_F(AcabamentoBanco, EveryOtherWindowOpensWholeOnTheScreenCentredOnTheMainWindow) {
  TfrmInicial frm;
  frm.Estado().BancoConectado = true;
  TfrmConfig& cfg = *Controle<TfrmConfig>(frm, "frmConfig");
  TfrmTesteJson& json = *Controle<TfrmTesteJson>(frm, "frmTesteJson");
  // Each entry pairs a picture name with a function that opens the window and returns it. The
  // first two open through the main window's handlers, the rest by a plain show().
  const std::pair<const char*, std::function<QWidget*()>> janelas[] = {
      {"configuracoes", [&] { frm.btConfigClick(); return &cfg; }},
      {"teste-json", [&] { frm.Image1Click(); return &json; }},
      {"atualizacao", [&] { Controle<TfrmLiveUpdate>(frm, "frmLiveUpdate")->show(); return Controle<TfrmLiveUpdate>(frm, "frmLiveUpdate"); }},
      {"conferencia-itens", [&] { Controle<TfrmConferenciaItens>(frm, "frmConferenciaItens")->show(); return Controle<TfrmConferenciaItens>(frm, "frmConferenciaItens"); }},
      {"aguarde", [&] { Controle<TfrmAguarde>(frm, "frmAguarde")->show(); return Controle<TfrmAguarde>(frm, "frmAguarde"); }},
      {"chat", [&] { Controle<TfrmChat>(frm, "frmChat")->show(); return Controle<TfrmChat>(frm, "frmChat"); }},
  };
  const QRect tela = frm.screen()->availableGeometry();
  // The main window in the middle of the screen, then against its bottom right corner.
  for (const QPoint canto : {tela.center() - QPoint(250, 200), tela.bottomRight() - QPoint(320, 260)}) {
    frm.setGeometry(QRect(canto, QSize(500, 400)));
    frm.show();
    for (const auto& [nome, abrir] : janelas) {
      SCOPED_TRACE(nome);
      QWidget* w = abrir();
      ASSERT_TRUE(w->isVisible());
      const QRect quadro = w->frameGeometry();
      // Whole inside the screen wherever its layout lets it be that small
      // (the JSON test window needs more width than the test screen has).
      const QSize margens = quadro.size() - w->size();
      // Containment is checked only when the window's minimum size plus its frame margins fits the
      // screen's width.
      if ((w->minimumSizeHint() + margens).width() <= tela.width())
        EXPECT_TRUE(tela.contains(quadro)) << quadro.x() << "," << quadro.y() << " " << quadro.width() << "x"
                                           << quadro.height() << " in " << tela.width() << "x" << tela.height();
      // Centred on the main window, pushed back inside where the screen's edge cuts it.
      const QPoint meio = frm.frameGeometry().center();
      // The expected top-left is the main window's centre minus half the frame, clamped between
      // the screen's top-left and right+1-width. For example, a screen 0 to 1279, a 600-wide frame
      // and a centre at x 1100 give min(800, 680), so 680.
      const QPoint esperado(qMax(tela.left(), qMin(meio.x() - quadro.width() / 2, tela.right() + 1 - quadro.width())),
                            qMax(tela.top(), qMin(meio.y() - quadro.height() / 2, tela.bottom() + 1 - quadro.height())));
      EXPECT_LE((quadro.topLeft() - esperado).manhattanLength(), 2)
          << quadro.x() << "," << quadro.y() << " for " << esperado.x() << "," << esperado.y();
      // Before moving on, the test waits for background loading in the settings and JSON windows,
      // so closing does not race a load.
      ASSERT_TRUE(Esperar([&] { return !cfg.Ocupado() && json.AguardarCargas(); }));
      // Wherever the operator left it, the next opening is centred again.
      w->move(tela.topLeft());
      QCoreApplication::processEvents();
      w->close();
    }
  }
  frm.FormClose();
}

TEST_F(AcabamentoBanco, TheJsonTestGridFitsAndTheStatusLineShowsTheLastAction) {
  // Two stored orders on different platforms are inserted. The long first code makes the grid's
  // layout hold a wide value.
  TestEnv::Sql("insert into ifoodpedidosjson (CODPEDIDO, DATAHORA, JSON, PLATAFORMA) values "
               "('9f1c2a7e-5b3d-4c8e-a1f0-2d6b7e9c4a11', NOW(), '{\"id\":\"x\"}', 'VS'),"
               "('o-2', NOW(), '{\"id\":\"o-2\"}', 'AD')");
  TRecordingPlatforms plataformas;
  for (const QSize tamanho : {QSize(1024, 768), QSize(1280, 720)}) {
    // Each size gets a fresh window, so the column widths are worked out for that size from the
    // start.
    TfrmTesteJson frm(plataformas, FabricaConexoesPadrao());
    frm.Confirmar = [](const QString&) { return true; };
    frm.resize(tamanho);
    frm.show();
    ASSERT_TRUE(frm.AguardarCargas());
    // Tab 1 holds the grid of stored orders.
    frm.TabControl->setCurrentIndex(1);
    QCoreApplication::processEvents();
    QTableWidget* g = frm.Grid1;
    ASSERT_EQ(g->rowCount(), 2);
    // The header length is the sum of the column widths. Keeping it within the viewport means no
    // horizontal scrolling.
    EXPECT_LE(g->horizontalHeader()->length(), g->viewport()->width()) << "every column in sight";
    const QFontMetrics fm(g->font());
    // The date column must be at least as wide as the first row's date text, so the date and time
    // fit on one line.
    EXPECT_GE(g->columnWidth(2), fm.horizontalAdvance(g->item(0, 2)->text())) << "Data / Hora on one line";
    // The platform column may be up to 4 pixels narrower than its caption's text width.
    EXPECT_GE(g->columnWidth(3), fm.horizontalAdvance("Plataforma") - 4);
    Foto(&frm, QString("teste-json-%1x%2").arg(tamanho.width()).arg(tamanho.height()));
  }
  // An import, then a delete: the status line tells the delete.
  TfrmTesteJson frm(plataformas, FabricaConexoesPadrao());
  frm.Confirmar = [](const QString&) { return true; };
  frm.show();
  ASSERT_TRUE(frm.AguardarCargas());
  // Row 1 is selected for the later delete. Since row order is not fixed here, the check below
  // accepts either stored code.
  frm.Grid1->selectRow(1);
  frm.MemoJsonBanco->setPlainText("{}");
  frm.cbPlataforma->setCurrentText("VORSEL DELIVERY");
  // Button1 imports the memo's JSON for the chosen platform, and Importando stays true until it
  // finishes.
  frm.Button1->click();
  ASSERT_TRUE(Esperar([&] { return !frm.Importando(); }));
  const QString aposImportar = frm.lbResultado->text();
  frm.btApagarPedidoSelecionado->click();
  ASSERT_TRUE(frm.AguardarCargas());
  // The delete must replace the import's status text with one that names the deleted order.
  EXPECT_NE(frm.lbResultado->text(), aposImportar);
  EXPECT_TRUE(frm.lbResultado->text().contains("o-2") || frm.lbResultado->text().contains("9f1c")) << frm.lbResultado->text().toStdString();
  frm.btLimparTabelasPlataformas->click();
  ASSERT_TRUE(frm.AguardarCargas());
  // Clearing the platform tables replaces the status line with this exact text.
  EXPECT_EQ(frm.lbResultado->text(), "Tabelas das plataformas apagadas.");
}

TEST_F(AcabamentoBanco, TheChangeLineComesFromTheCashPaymentWhereverItStands) {
  TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO,NOME) values ('DIN','Dinheiro'),('VOU','Voucher iFood')");
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  TOrderData d;
  // The header's TROCO of 100 against a VALOR of 70 would give 30, so a line of 40 shows the
  // header is not the source.
  d.Cabecalho = {{"CLIENTE", "Ana"}, {"VALOR", 70.0}, {"PRODUTOS", 70.0}, {"TROCO", 100.0}, {"STATUS", "P"}};
  d.Itens.push_back({{{"NOME", "Pizza"}, {"VALOR", 70.0}, {"QUANT", 1.0}}});
  // The cash payment of 60 with TROCO 100 gives 100 minus 60, which is the expected Troco de: R$
  // 40.00.
  d.Pagamentos.push_back({{"CODE", "DIN"}, {"VALOR", 60.0}, {"TROCO", 100.0}});
  // The voucher comes after the cash payment in the list. The change line must not depend on the
  // cash payment's position.
  d.Pagamentos.push_back({{"CODE", "VOU"}, {"VALOR", 10.0}});
  const int cod = w.GravarPedido("troco-1", "IF", d).CodMov;

  TOrderDetailsPanel p(FabricaConexoesPadrao(), DeclaracoesPrograma());
  p.resize(660, 600);
  p.show();
  // The spy is attached before DetalhesPedido, so the emission cannot be missed. Exactly one load
  // is expected.
  QSignalSpy carregados(&p, &TOrderDetailsPanel::DetalhesCarregados);
  p.DetalhesPedido(cod);
  ASSERT_TRUE(p.AguardarCargas());
  ASSERT_EQ(carregados.count(), 1);
  // Splitting into lines means one whole line must read exactly this text, not just contain it.
  EXPECT_TRUE(p.memoReferencia->toPlainText().split('\n').contains("Troco de: R$ 40.00"))
      << p.memoReferencia->toPlainText().toStdString();
  Foto(&p, "detalhes-troco");
}

}  // namespace
