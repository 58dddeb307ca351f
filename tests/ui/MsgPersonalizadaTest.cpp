// The custom message box: the kind decides buttons and icon, the call does
// not wait, one window is reused, and the main window's OK handler closes it.
#include "support/Controles.h"
#include "support/TestEnv.h"
#include "ui/Inicial.h"
#include "ui/MsgPersonalizada.h"

#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// tipo is the kind string passed to ShowBox, botoes the buttons asked for, and sim, nao, ok and
// icone the expected visibility of each button row and the icon name.
struct TipoCase {
  const char* name;
  const char* tipo;
  std::initializer_list<TMeusBotoes> botoes;
  bool sim, nao, ok;
  const char* icone;
};

class MsgPersonalizadaTipo : public ::testing::TestWithParam<TipoCase> {};

}  // namespace

// ShowBox returns an empty string at once and the box is not modal, so the caller never waits for
// an answer.
TEST_P(MsgPersonalizadaTipo, KindDecidesButtonsAndIconAndTheCallReturnsAtOnce) {
  const TipoCase c = GetParam();
  TfrmMsgPersonalizada box;
  EXPECT_EQ(box.ShowBox("texto", "titulo", c.tipo, c.botoes), QString());
  EXPECT_TRUE(box.isVisible());
  EXPECT_FALSE(box.isModal());
  EXPECT_EQ(box.lyDialogSim->isVisible(), c.sim);
  EXPECT_EQ(box.lyDialogNao->isVisible(), c.nao);
  EXPECT_EQ(box.lyDialogOK->isVisible(), c.ok);
  EXPECT_EQ(box.IconeAtual(), c.icone);
  EXPECT_EQ(box.lbTitulo->text(), "titulo");
  EXPECT_EQ(box.lbMensagem->text(), "texto");
}

// The kind decides what is shown: "V" asked for Sim and Não still shows only OK with the check
// icon, while "?" shows Sim and Não with the information icon.
INSTANTIATE_TEST_SUITE_P(
    Casos, MsgPersonalizadaTipo,
    ::testing::Values(TipoCase{"Pergunta", "?", {TMeusBotoes::mbSim, TMeusBotoes::mbNao}, true, true, false, "information"},
                      TipoCase{"Exclamacao", "!", {TMeusBotoes::mbOk}, false, false, true, "exclamation-mark"},
                      TipoCase{"CheckComSimENao", "V", {TMeusBotoes::mbSim, TMeusBotoes::mbNao}, false, false, true, "check"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the designed size of 675×368, the default title ATENÇÃO and that there are nine image
// names.
TEST(MsgPersonalizada, ControlsAreNamedAndSizedAsDesigned) {
  TfrmMsgPersonalizada box;
  for (const char* n : {"lbTitulo", "lbMensagem", "ImgDialogIcon", "lyDialogSim", "lyDialogNao", "lyDialogOK",
                        "btDialogSim", "btDialogNao", "btDialogOK"})
    EXPECT_NE(box.findChild<QWidget*>(n), nullptr) << n;
  EXPECT_EQ(box.windowTitle(), "MsgPersonalizada");
  EXPECT_EQ(box.size(), QSize(675, 368));
  EXPECT_EQ(box.lbTitulo->text(), "ATENÇÃO");
  EXPECT_EQ(box.btDialogSim->text(), "Sim");
  EXPECT_EQ(box.btDialogNao->text(), "Não");
  EXPECT_EQ(box.btDialogOK->text(), "OK");
  EXPECT_EQ(TfrmMsgPersonalizada::NomesImagens().size(), 9);
}

TEST(MsgPersonalizada, ASecondCallReusesTheWindowAndAnUnknownKindKeepsTheLast) {
  TfrmMsgPersonalizada box;
  box.ShowBox("primeira", "um", "?");
  // The unknown kind "x" updates both texts but keeps the buttons and icon that "?" set.
  box.ShowBox("segunda", "dois", "x");
  EXPECT_EQ(box.lbMensagem->text(), "segunda");
  EXPECT_EQ(box.lbTitulo->text(), "dois");
  EXPECT_TRUE(box.lyDialogSim->isVisible());
  EXPECT_TRUE(box.lyDialogNao->isVisible());
  EXPECT_FALSE(box.lyDialogOK->isVisible());
  EXPECT_EQ(box.IconeAtual(), "information");
  // Counts visible top-level message boxes: reusing the window means exactly one.
  int visiveis = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<TfrmMsgPersonalizada*>(w) && w->isVisible()) ++visiveis;
  EXPECT_EQ(visiveis, 1);

  // A look at the finished window (saved for the developer, not compared).
  box.ShowBox("Anota ai não processou o aceite do pedido, selecione o pedido e clique em aceitar!",
              "Aceite de pedido Anota ai", "!");
  QCoreApplication::processEvents();  // layout settles before the picture
  box.grab().save(TestEnv::PastaCapturas() + "/msgpersonalizada-ok.png");
  box.ShowBox("Deseja realmente aceitar este pedido?", "ATENÇÃO", "?");
  box.grab().save(TestEnv::PastaCapturas() + "/msgpersonalizada-simnao.png");
}

// Both calls go through the IPerguntas interface; the wait up to 5 s allows the second text to
// arrive asynchronously, and the box found by the name frmMsgPersonalizada must then show "texto
// 2".
TEST(MsgPersonalizada, TheMainWindowShowsItFromAnyThreadAndItsOkClosesIt) {
  TfrmInicial frm;
  IPerguntas& janela = frm;
  janela.MostrarMsgPersonalizada("texto", "Aceite de pedido Anota ai", "!");
  janela.MostrarMsgPersonalizada("texto 2", "Aceite de pedido Anota ai", "!");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Controle<TfrmMsgPersonalizada>(frm, "frmMsgPersonalizada")->lbMensagem->text() == "texto 2"; }, 5000));
  EXPECT_TRUE(Controle<TfrmMsgPersonalizada>(frm, "frmMsgPersonalizada")->isVisible());
  Controle<TfrmMsgPersonalizada>(frm, "frmMsgPersonalizada")->btDialogOK->click();
  EXPECT_FALSE(Controle<TfrmMsgPersonalizada>(frm, "frmMsgPersonalizada")->isVisible());
  frm.FormClose();
}

// Shown over the main window, the card takes the keyboard: its closing
// button has the focus, and Enter or Esc answer it (not the window behind).
TEST(MsgPersonalizada, TheCardTakesTheKeyboardAndEnterOrEscClosesIt) {
  // A fresh main window for each key, so Enter's close cannot affect the Esc case.
  for (const Qt::Key tecla : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(tecla == Qt::Key_Return ? "Enter" : "Esc");
    TfrmInicial frm;
    frm.show();
    // The main window must be active first, so the card is shown to take the focus away from it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frm));
    IPerguntas& janela = frm;
    janela.MostrarMsgPersonalizada("texto", "Aceite de pedido Anota ai", "!");
    TfrmMsgPersonalizada& box = *Controle<TfrmMsgPersonalizada>(frm, "frmMsgPersonalizada");
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.isVisible() && box.isActiveWindow(); }, 5000))
        << "the card does not take the keyboard";
    // The key goes to whatever widget holds the focus, which must be the OK button, so the window
    // behind never receives it.
    ASSERT_EQ(QApplication::focusWidget(), box.btDialogOK);
    QTest::keyClick(QApplication::focusWidget(), tecla);
    EXPECT_FALSE(box.isVisible());
    frm.FormClose();
  }
}
