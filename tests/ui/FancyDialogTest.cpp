// The message overlay: its elements found by name, button layouts, callbacks
// that fire once after the fade, a second message replacing the first, and
// the card whole over windows of any size.
#include "core/infra/Connection.h"
#include "support/RecordingFakes.h"
#include "ui/Cancelamento.h"
#include "core/orders/PalavrasPendentes.h"
#include "ui/FancyDialog.h"
#include "ui/Mensagens.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Each test gets a fresh 800 x 600 window that is already shown, with a new dialog parented to it,
// so no card, queue or focus carries over from one test to the next.
class FancyDialog : public ::testing::Test {
protected:
  void SetUp() override {
    Janela.resize(800, 600);
    Janela.show();
    // The dialog has no explicit delete: Janela owns it as its Qt parent and deletes it when the
    // fixture is destroyed.
    Diag = new TFancyDialog(&Janela);
    Diag->Velocidade = 0.2;  // shorter animations, same sequence
  }
  // Polls the event loop until the dialog reports it is closed, giving up after 3000 ms; callers
  // wrap it in ASSERT_TRUE so a card that never closes stops the test before callback counts are
  // read.
  bool EsperarFechar() {
    return QTest::qWaitFor([&] { return !Diag->Aberto(); }, 3000);
  }
  QWidget Janela;
  TFancyDialog* Diag = nullptr;
};

TEST_F(FancyDialog, ElementsAreChildrenOfTheWindowAndStartHidden) {
  // findChild searches recursively, so a name nested inside the card still counts; streaming the
  // name makes a failure say which element is missing.
  for (const char* name : {"Fundo", "Layout", "RectMsg", "Arco", "LabelTitulo", "LabelMensagem", "LabelIcon",
                           "LayoutBtn", "RectBtn1", "RectBtn2", "LabelBtn1", "LabelBtn2"})
    EXPECT_NE(Janela.findChild<QWidget*>(name), nullptr) << name;
  EXPECT_FALSE(Diag->Fundo->isVisible());
  EXPECT_FALSE(Diag->Aberto());
  // The card's fixed 280 x 400 size is what FollowsTheWindowsSize uses to compute the centred
  // position.
  EXPECT_EQ(Diag->RectMsg->size(), QSize(280, 400));
  EXPECT_EQ(Diag->LabelBtn1->text(), "Enviar");
  EXPECT_EQ(Diag->LabelBtn2->text(), "Cancelar");
  EXPECT_DOUBLE_EQ(Diag->BackgroundOpacity, 0.7);
}

TEST_F(FancyDialog, OneButtonIsCentredAndItsCallbackFiresOnceAfterTheFade) {
  int chamadas = 0;
  TFancyDialog* sender = nullptr;
  // One button and a callback: the callback receives the dialog that closed, which the test
  // records to check the sender.
  Diag->Show(TIconDialog::Warning, "Atenção", "Sem pagamentos no pedido", "OK", [&](TFancyDialog* s) {
    ++chamadas;
    sender = s;
  });
  EXPECT_TRUE(Diag->Aberto());
  EXPECT_TRUE(Diag->Fundo->isVisible());
  EXPECT_EQ(Diag->LabelTitulo->text(), "Atenção");
  EXPECT_EQ(Diag->LabelMensagem->text(), "Sem pagamentos no pedido");
  EXPECT_TRUE(Diag->RectBtn1->isVisible());
  EXPECT_FALSE(Diag->RectBtn2->isVisible());
  // A single button spans the button row less a 15 px margin on each side: if LayoutBtn were 250
  // wide, the button would be 220 wide at x = 15.
  EXPECT_EQ(Diag->RectBtn1->width(), Diag->LayoutBtn->width() - 30);
  EXPECT_EQ(Diag->RectBtn1->x(), 15);
  // The backdrop covers the whole parent window, so nothing behind the card can be clicked while
  // it is open.
  EXPECT_EQ(Diag->Fundo->geometry(), Janela.rect());

  // Clicked before the opening animations end: still closes, once.
  Diag->RectBtn1->click();
  // The second click arrives while the card is already closing and must not schedule a second
  // call.
  Diag->RectBtn1->click();
  EXPECT_EQ(chamadas, 0);  // only after the fade
  ASSERT_TRUE(EsperarFechar());
  EXPECT_EQ(chamadas, 1);
  EXPECT_EQ(sender, Diag);
  EXPECT_FALSE(Diag->Fundo->isVisible());
  // Flushing posted events and running the loop once more lets any deferred duplicate call arrive,
  // so the count of 1 is checked after it would have happened.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(chamadas, 1);
}

TEST_F(FancyDialog, TwoButtonsSideBySideCallOnlyTheirOwnCallback) {
  int sim = 0, nao = 0;
  Diag->Show(TIconDialog::Question, "Deletar Pedido", "Deseja deletar?", "Sim", [&](TFancyDialog*) { ++sim; }, "Não",
             [&](TFancyDialog*) { ++nao; });
  EXPECT_TRUE(Diag->RectBtn1->isVisible());
  EXPECT_TRUE(Diag->RectBtn2->isVisible());
  // Two buttons share the row, each half its width minus 6: a 250-wide row gives two 119-wide
  // buttons, with the first on the left.
  EXPECT_EQ(Diag->RectBtn1->width(), Diag->LayoutBtn->width() / 2 - 6);
  EXPECT_EQ(Diag->RectBtn2->width(), Diag->RectBtn1->width());
  EXPECT_LT(Diag->RectBtn1->x(), Diag->RectBtn2->x());
  EXPECT_EQ(Diag->LabelBtn2->text(), "Não");
  // The ring finishes and the icon character appears.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Diag->LabelIcon->text() == "?"; }, 3000));
  // The second button fires only its own callback; the first callback, "Sim", must stay at zero.
  Diag->RectBtn2->click();
  ASSERT_TRUE(EsperarFechar());
  EXPECT_EQ(sim, 0);
  EXPECT_EQ(nao, 1);
}

TEST_F(FancyDialog, EmptyCallbackJustClosesAndIconsDrawTheirMark) {
  // No callback is passed, so the button just closes the card.
  Diag->Show(TIconDialog::Success, "Ok", "Feito", "OK");
  // After Barra2 reaches 60, the Success mark stops its first bar at 30 and draws the ring fully
  // round to 360.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Diag->Arco->Barra2() >= 60; }, 3000));
  EXPECT_DOUBLE_EQ(Diag->Arco->Barra1(), 30);
  EXPECT_DOUBLE_EQ(Diag->Arco->EndAngle(), 360);
  Diag->RectBtn1->click();
  ASSERT_TRUE(EsperarFechar());

  Diag->Show(TIconDialog::Error, "Erro", "Falhou", "OK");
  EXPECT_DOUBLE_EQ(Diag->Arco->Barra1(), 0);  // each message starts from a clean icon
  EXPECT_TRUE(QTest::qWaitFor([&] { return Diag->Arco->Barra2() >= 60; }, 3000));
  // The Error mark's first bar runs to 60, unlike Success's 30, and Error puts no character in the
  // icon label, whereas Question shows "?".
  EXPECT_DOUBLE_EQ(Diag->Arco->Barra1(), 60);
  EXPECT_TRUE(Diag->LabelIcon->text().isEmpty());
}

TEST_F(FancyDialog, ASecondMessageReplacesTheFirstAndItsCallbacks) {
  int primeiro = 0, segundo = 0;
  Diag->Show(TIconDialog::Info, "1", "primeira", "OK", [&](TFancyDialog*) { ++primeiro; });
  // Showing again while the first card is still opening replaces its texts and its callback, so
  // "primeira"'s callback is never called.
  Diag->Show(TIconDialog::Info, "2", "segunda", "OK", [&](TFancyDialog*) { ++segundo; });
  EXPECT_EQ(Diag->LabelTitulo->text(), "2");
  Diag->RectBtn1->click();
  ASSERT_TRUE(EsperarFechar());
  EXPECT_EQ(primeiro, 0);
  EXPECT_EQ(segundo, 1);

  // A message shown while the previous one is fading out cancels that close.
  Diag->Show(TIconDialog::Info, "3", "terceira", "OK", [&](TFancyDialog*) { ++primeiro; });
  // The click starts the fade-out, and the Show on the next line lands during it, cancelling that
  // close.
  Diag->RectBtn1->click();
  Diag->Show(TIconDialog::Info, "4", "quarta", "OK", [&](TFancyDialog*) { ++segundo; });
  // The card opens fully instead of finishing the cancelled close.
  auto* opacidade = qobject_cast<QGraphicsOpacityEffect*>(Diag->Layout->graphicsEffect());
  ASSERT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(opacidade->opacity(), 1.0); }, 3000));
  EXPECT_TRUE(Diag->Aberto());
  // The callback of the message whose close was cancelled ("terceira") never runs, even though its
  // button was clicked.
  EXPECT_EQ(primeiro, 0);
  Diag->RectBtn1->click();
  ASSERT_TRUE(EsperarFechar());
  EXPECT_EQ(segundo, 2);
}

TEST_F(FancyDialog, FollowsTheWindowsSize) {
  Diag->Show(TIconDialog::Info, "t", "m", "OK");
  Janela.resize(1000, 700);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Diag->Fundo->geometry() == Janela.rect(); }, 3000));
  // The card re-centres in the resized window: (1000 − 280) / 2 = 360 across and (700 − 400) / 2 =
  // 150 down.
  EXPECT_EQ(Diag->RectMsg->x(), (1000 - 280) / 2);
  EXPECT_EQ(Diag->RectMsg->y(), (700 - 400) / 2);
}

// Cards queued by the window's services: none is lost, each keeps its own
// answers.
TEST_F(FancyDialog, QueuedQuestionsAreAskedOneAfterTheOtherAndAMessageNeverReplacesOne) {
  QStringList respostas;
  // Each callback captures its own copy of nome, so every answer and discard records which
  // question it belonged to; the last lambda runs only when the question is dropped.
  auto pergunta = [&](const QString& nome) {
    Diag->Enfileirar(
        TIconDialog::Question, "Confirmação", nome, "Sim", [&, nome](TFancyDialog*) { respostas << nome + ":sim"; },
        "Não", [&, nome](TFancyDialog*) { respostas << nome + ":nao"; }, [&, nome] { respostas << nome + ":descartada"; });
  };
  pergunta("p1");
  pergunta("p2");
  // Queued behind two questions, the message waits its turn: p1 stays on screen, and Pendentes
  // counts the two cards still waiting.
  Diag->Enfileirar(TIconDialog::Info, "Informação", "aviso", "OK", [&](TFancyDialog*) { respostas << "aviso:ok"; });
  EXPECT_EQ(Diag->LabelMensagem->text(), "p1");
  EXPECT_EQ(Diag->Pendentes(), 2);

  // Answering the card on screen makes the next queued card open by itself, with no further call.
  Diag->RectBtn1->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Diag->LabelMensagem->text() == "p2"; }, 3000));
  EXPECT_TRUE(Diag->Aberto());
  Diag->RectBtn2->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Diag->LabelMensagem->text() == "aviso"; }, 3000));
  Diag->RectBtn1->click();
  ASSERT_TRUE(EsperarFechar());
  // Every card was answered, so no discard action ran, and the answers arrive in queue order.
  EXPECT_EQ(respostas, QStringList({"p1:sim", "p2:nao", "aviso:ok"}));
  EXPECT_EQ(Diag->Pendentes(), 0);
}

TEST_F(FancyDialog, AShowOverAQueuedQuestionPutsTheQuestionBackInTheQueue) {
  int sim = 0;
  Diag->Enfileirar(TIconDialog::Question, "Confirmação", "pergunta", "Sim", [&](TFancyDialog*) { ++sim; }, "Não");
  // A direct Show takes the screen from the queued question, which goes back into the queue and
  // reopens after "OK".
  Diag->Show(TIconDialog::Error, "Erro", "falhou", "OK");
  EXPECT_EQ(Diag->LabelMensagem->text(), "falhou");
  Diag->RectBtn1->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Diag->LabelMensagem->text() == "pergunta" && Diag->Aberto(); }, 3000));
  Diag->RectBtn1->click();
  ASSERT_TRUE(EsperarFechar());
  EXPECT_EQ(sim, 1);
}

TEST_F(FancyDialog, DroppedQuestionsRunTheirNoAnswerOnceAndAnAnsweredOneKeepsItsAnswer) {
  QStringList respostas;
  for (const QString nome : {"p1", "p2", "p3"})
    Diag->Enfileirar(
        TIconDialog::Question, "Confirmação", nome, "Sim", [&, nome](TFancyDialog*) { respostas << nome + ":sim"; },
        "Não", {}, [&, nome] { respostas << nome + ":nao"; });
  // Descartar closes the card and runs the discard action of every question, the one on screen
  // included, once each, in the order they were queued.
  Diag->Descartar();
  EXPECT_FALSE(Diag->Aberto());
  EXPECT_EQ(respostas, QStringList({"p1:nao", "p2:nao", "p3:nao"}));

  // Answered "yes" and still fading out when the window closes: the answer stands.
  respostas.clear();
  Diag->Enfileirar(
      TIconDialog::Question, "Confirmação", "p4", "Sim", [&](TFancyDialog*) { respostas << "p4:sim"; }, "Não", {},
      [&] { respostas << "p4:nao"; });
  Diag->RectBtn1->click();
  // Descartar arrives during the fade that follows "Sim": the chosen answer runs right away and
  // the discard action is skipped.
  Diag->Descartar();
  EXPECT_EQ(respostas, QStringList({"p4:sim"}));
  EXPECT_FALSE(Diag->Aberto());
}

// The keyboard: the default button has the focus (and names itself to
// assistive tools), Enter answers with the focused button, Esc answers "Não"
// (or the single button), Tab moves between the card's buttons only.
TEST_F(FancyDialog, EnterEscAndTabAnswerTheCardFromTheKeyboard) {
  struct Caso {
    const char* nome;
    const char* btn2;            // "" for a single button
    std::vector<int> teclas;     // pressed on the focused widget
    int resposta;                // 1, 2
    int padrao = 1;              // the card's default button
  };
  const Caso casos[] = {
      {"Enter takes the default button", "Não", {Qt::Key_Return}, 1},
      {"keypad Enter too", "Não", {Qt::Key_Enter}, 1},
      {"Esc answers no", "Não", {Qt::Key_Escape}, 2},
      {"Tab then Enter takes the second", "Não", {Qt::Key_Tab, Qt::Key_Return}, 2},
      {"Tab twice comes back to the first", "Não", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, 1},
      {"Esc on a single button closes with it", "", {Qt::Key_Escape}, 1},
      {"a question that deletes: Enter answers its default, Não", "Não", {Qt::Key_Return}, 2, 2},
      {"... and Tab then Enter takes Sim", "Não", {Qt::Key_Tab, Qt::Key_Return}, 1, 2},
      {"a default second button on a single-button card is the one there", "", {Qt::Key_Return}, 1, 2},
  };
  // A button outside the card holds the focus before each Show, so the test can check that the
  // focus returns to it once the card closes.
  QPushButton atras("atrás", &Janela);
  atras.show();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    atras.setFocus();
    int resposta = 0;
    Diag->Show(TIconDialog::Question, "Deletar Pedido", "Pedido 12 - Ana", "Sim",
               [&](TFancyDialog*) { resposta = 1; }, QString::fromUtf8(c.btn2), [&](TFancyDialog*) { resposta = 2; },
               c.padrao);
    // RectBtn2 should have the focus only when it is the default and the card has a second button;
    // `*c.btn2` is false for "", so a single-button card always focuses RectBtn1.
    ASSERT_EQ(Janela.focusWidget(), c.padrao == 2 && *c.btn2 ? Diag->RectBtn2 : Diag->RectBtn1);
    EXPECT_EQ(Diag->RectBtn1->accessibleName(), "Sim");
    EXPECT_EQ(Diag->RectBtn2->accessibleName(), QString::fromUtf8(c.btn2));
    // Each key goes to whatever has the focus at that moment, so a Tab changes where the following
    // Return lands.
    for (int tecla : c.teclas) QTest::keyClick(Janela.focusWidget(), Qt::Key(tecla));
    ASSERT_TRUE(EsperarFechar());
    EXPECT_EQ(resposta, c.resposta);
    EXPECT_EQ(Janela.focusWidget(), &atras) << "the focus goes back where it was";
  }
}

// Whatever the window under it, the card shows its title, its text and its
// buttons whole: inside the window, one under the other, each label tall and
// wide enough for its text. Over the cancellation window (far smaller than
// the usual card) it also covers "Salvar".
namespace {

// A label shows its whole text: its wrapped height fits and no word is wider
// than the label.
void MostraInteiro(QLabel* l) {
  SCOPED_TRACE(l->objectName().toStdString() + ": " + l->text().toStdString());
  // heightForWidth gives the height the wrapped text needs at the label's current width; that
  // height must not exceed the label's actual height.
  EXPECT_LE(l->heightForWidth(l->width()), l->height());
  // A single word cannot be wrapped, so each word's pixel width must fit inside the label on its
  // own.
  for (const QString& palavra : l->text().split(' ', Qt::SkipEmptyParts))
    EXPECT_LE(l->fontMetrics().horizontalAdvance(palavra), l->width()) << palavra.toStdString();
}

}  // namespace

TEST(FancyDialogCartao, TitleTextAndButtonsShowWholeOverAnyWindow) {
  struct Caso {
    const char* nome;
    QSize janela;  // empty: the cancellation window itself
    TIconDialog icone;
    const char* titulo;
    const char* texto;
    const char* btn2;
  };
  const QString longo = QString::fromUtf8(
      "Deseja realmente cancelar o pedido 1234 de Maria Aparecida dos Santos Oliveira? O cliente será avisado "
      "pela plataforma e o pedido não poderá ser reaberto depois.");
  const Caso casos[] = {
      {"a short warning over the cancellation window", {}, TIconDialog::Warning, "Atenção",
       "Não foi possivel cancelar o pedido!", ""},
      {"the window's own name as title", {}, TIconDialog::Info, "Cancelamento de Pedido",
       "Motivo não pode ser vazio! Escolha um motivo da lista ou escreva o motivo do cancelamento.", ""},
      {"a title longer than one line", {}, TIconDialog::Error,
       "Não foi possível cancelar o pedido na plataforma de entregas", "Tente de novo em instantes.", ""},
      {"a question of four lines", {}, TIconDialog::Question, "Confirmação", nullptr, "Não"},
      {"a success", {}, TIconDialog::Success, "Sucesso", "Pedido cancelado com sucesso!", ""},
      {"a narrow short window", QSize(330, 230), TIconDialog::Warning, "Aceitar Pedido",
       "Pedido recusado pela plataforma (Pedido B2 - Bia)", "Não"},
      {"a long title over the main window", QSize(1024, 768), TIconDialog::Error,
       "Não foi possível cancelar o pedido na plataforma de entregas", "Falhou.", ""},
      {"a long text over the main window", QSize(1024, 768), TIconDialog::Info, "Informação", nullptr, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    TRecordingPlatforms plataformas;
    TPalavrasPendentes palavras;
    TfrmCancelamento cancelamento(plataformas, FabricaConexoesPadrao(), palavras);
    QWidget outra;
    // The cast gives both branches of the conditional the same pointer type.
    QWidget* janela = c.janela.isEmpty() ? static_cast<QWidget*>(&cancelamento) : &outra;
    if (!c.janela.isEmpty()) outra.resize(c.janela);
    janela->show();
    // Declared after its parent window, the dialog is destroyed first at the end of each
    // iteration, so the parent never deletes it a second time.
    TFancyDialog diag(janela);
    // Nothing waits after Show, so the geometry checked below is the geometry Show leaves in
    // place.
    diag.Show(c.icone, QString::fromUtf8(c.titulo), c.texto ? QString::fromUtf8(c.texto) : longo, "OK", {},
              QString::fromUtf8(c.btn2));

    const QRect cartao = diag.RectMsg->geometry();
    EXPECT_TRUE(janela->rect().contains(cartao)) << cartao.width() << "x" << cartao.height() << " over "
                                                 << janela->width() << "x" << janela->height();
    // The card's own rect() puts its inner parts' geometry in the card's coordinates.
    const QRect areaCartao = diag.RectMsg->rect();
    for (QWidget* parte : {static_cast<QWidget*>(diag.LabelTitulo), static_cast<QWidget*>(diag.LabelMensagem),
                           diag.LayoutBtn})
      EXPECT_TRUE(areaCartao.contains(parte->geometry())) << parte->objectName().toStdString();
    MostraInteiro(diag.LabelTitulo);
    MostraInteiro(diag.LabelMensagem);
    if (diag.Arco->isVisible()) EXPECT_LE(diag.Arco->geometry().bottom(), diag.LabelTitulo->geometry().top());
    EXPECT_LE(diag.LabelTitulo->geometry().bottom(), diag.LabelMensagem->geometry().top());
    EXPECT_LE(diag.LabelMensagem->geometry().bottom(), diag.LayoutBtn->geometry().top());
    for (QPushButton* b : {diag.RectBtn1, diag.RectBtn2})
      if (!b->isHidden()) EXPECT_TRUE(diag.LayoutBtn->rect().contains(b->geometry())) << b->objectName().toStdString();
    if (janela == &cancelamento) {
      // The centre of "Salvar" is mapped into the cancellation window's coordinates, the same ones
      // the card's geometry was compared in above.
      const QPoint salvar = cancelamento.btSalvar->mapTo(&cancelamento, cancelamento.btSalvar->rect().center());
      EXPECT_TRUE(cartao.contains(salvar)) << "the card covers Salvar";
    }
  }
}

// A message box is as wide as its whole title (a window manager would cut a
// longer one, some in its middle), whatever its text.
TEST(CaixaMensagem, IsAsWideAsItsTitle) {
  QWidget janela;
  janela.resize(300, 200);
  janela.show();
  // The title is measured in the bold version of the application font.
  QFont negrito = QApplication::font();
  negrito.setBold(true);
  for (bool perguntar : {false, true}) {
    const QString titulo = "Cancelamento de Pedido plataforma: DM";
    // unique_ptr deletes the box at the end of each pass; deleting a QObject also removes it from
    // its parent's children.
    std::unique_ptr<QMessageBox> box(CriarCaixaMensagem(&janela, titulo, "Ok.", perguntar));
    box->show();
    QCoreApplication::processEvents();
    // Asked as a question or as a plain message, the box is at least the bold title's width plus
    // 100 px.
    EXPECT_GE(box->width(), QFontMetrics(negrito).horizontalAdvance(titulo) + 100) << perguntar;
    box->hide();
  }
}
