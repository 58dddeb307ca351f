// The logs window's action panels: each control to the one call it makes;
// each tab's words to its own marketplace only, asked first.
#include "integrations/Marketplaces.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "ui/LogsActionPanels.h"
#include "ui/LogsWindow.h"
#include "support/RecordingFakes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// Records each fake callback's call as a string; the mutex lets the fakes add entries from
// whatever thread the panel runs them on while the test thread reads the count.
struct Gravador {
  QMutex lock;
  QStringList chamadas;
  void Add(const QString& c) {
    QMutexLocker l(&lock);
    chamadas << c;
  }
  // Takes the same lock as Add, so the wait loops in the tests read a count that no append is
  // changing.
  int Total() {
    QMutexLocker l(&lock);
    return chamadas.size();
  }
};

// Each fake records its call as a string that names the callback and its arguments, so the final
// list shows both which callback a control used and the order of the calls.
TEST(PaineisAcoesLogs, EachControlMakesItsOneCall) {
  TfrmLogs logs(DeclaracoesPrograma());
  Gravador g;
  QMap<QString, QString> geral;
  TAcoesLogs a;
  // Every manual action succeeds with code 200 and empty text, so a control's result never depends
  // on the fake's answer.
  a.Acao = [&](const QString& p, const QString& acao, const QString& c) {
    g.Add("Acao(" + p + "," + acao + "," + c + ")");
    return TResultadoAcao{true, 200, ""};
  };
  // Always says yes, so each send goes ahead without a prompt blocking the click.
  a.Confirmar = [](const QString&) { return true; };
  a.Polling = [&](const QString& p) { g.Add("Polling(" + p + ")"); };
  a.Token = [&](const QString& p) { g.Add("Token(" + p + ")"); };
  a.AcoesServicoLegado = [&](const QString& p, const QString& acao, const QString& c) {
    g.Add(p + "(" + acao + "," + c + ")");
    return true;
  };
  a.BuscarJson = [&](const QString& p, const QString& c) { g.Add("Json" + p + "(" + c + ")"); };
  // Looks names up in the local map and returns false when a name is absent; the Button14 steps
  // below rely on the first lookup failing and the second finding "204".
  a.Geral = [&](const QString& n, QString& v) {
    if (!geral.contains(n)) return false;
    v = geral.value(n);
    return true;
  };
  auto* p = new TPaineisAcoesLogs(&logs, a);
  // Asserts the button exists, clicks it and waits until exactly one new call is recorded and the
  // panel is no longer busy; a control that made no call or two calls fails the wait.
  auto clicar = [&](const char* nome) {
    QPushButton* b = p->Controle<QPushButton>(nome);
    ASSERT_NE(b, nullptr) << nome;
    const int antes = g.Total();
    b->click();
    ASSERT_TRUE(TestEnv::Esperar([&] { return g.Total() == antes + 1 && !p->Ocupado(); }));
  };

  // One IF event whose orderId "o-9" differs from its id "ev-9", so the row click shows which of
  // the two fields fills the order box.
  logs.RespostaPolling("IF", R"([{"orderId":"o-9","code":"PLC","fullCode":"PLACED","id":"ev-9"}])");
  QTableWidget* eventos = logs.Grade("gridPollingIF");
  ASSERT_TRUE(TestEnv::Esperar([&] { return eventos->rowCount() == 1; }));
  eventos->setCurrentCell(0, 0);
  p->GridPollingCellClick();
  auto combo = [&](const char* nome) { return p->Controle<QComboBox>(nome); };
  auto pedido = [&](const char* nome) { return p->Controle<QLineEdit>(nome); };
  EXPECT_EQ(pedido("edCodPedidoIF")->text(), "o-9");  // the order's id, not the event's
  // The combo text READTOPICKUP reaches Acao as the word PRONTO, as the first expected entry
  // shows.
  combo("cbAcaoIF")->setCurrentText("READTOPICKUP");
  clicar("btConfirmarStatusIF");
  // The combo text TRAFFIC is sent as lower-case "traffic" for MP.
  combo("cbAcoesMP")->setCurrentText("TRAFFIC");
  pedido("edCodPedidoMP")->setText("mp-1");
  // Button9 sends the action and Button10 asks for the same order's JSON, recorded as
  // "JsonMP(mp-1)".
  clicar("Button9");
  clicar("Button10");
  combo("cbAcaoAF")->setCurrentText("READ");
  pedido("edCodPedidoAF")->setText("24330213");
  clicar("btConfirmaAF");
  // Button15 and Button12 start polling for AF and AD, and btTokenDM asks for DM's token; none of
  // them reads an order box.
  clicar("Button15");
  clicar("Button12");
  clicar("btTokenDM");
  pedido("edCodPedidoDD")->setText("dd-1");
  combo("cbAcaoDD")->setCurrentText("PRO");
  // DD goes through AcoesServicoLegado rather than Acao, recorded as "DD(PRO,dd-1)".
  clicar("Button2");
  // One entry per click, in click order; a control that called a different callback or another
  // marketplace code would change this list.
  EXPECT_EQ(g.chamadas, (QStringList{"Acao(IF,PRONTO,o-9)", "Acao(MP,traffic,mp-1)", "JsonMP(mp-1)",
                                      "Acao(AF,READ,24330213)", "Polling(AF)", "Polling(AD)", "Token(DM)",
                                      "DD(PRO,dd-1)"}));

  // Button14 writes to MemoLogAF; the key af.retorno.acoes.ready.24330213 is missing yet, so the
  // first line is "Não".
  p->Controle<QPushButton>("Button14")->click();
  EXPECT_EQ(logs.LinhasMemo("MemoLogAF").value(0), "Não");
  // With the key present the second click adds "Sim" and the value "204", giving three lines:
  // "Não", "Sim", "204".
  geral["af.retorno.acoes.ready.24330213"] = "204";
  p->Controle<QPushButton>("Button14")->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return logs.LinhasMemo("MemoLogAF").size() == 3; }));
  EXPECT_EQ(logs.LinhasMemo("MemoLogAF").mid(1), (QStringList{"Sim", "204"}));
  logs.show();
  // Waits for the tab switch to settle before the window is captured to a picture that is saved,
  // not compared.
  logs.AtivarAba("tbItemAF");
  ASSERT_TRUE(TestEnv::Esperar([&] { return logs.TabControl->currentWidget()->objectName().isEmpty() ||
                                            logs.TabControl->currentIndex() > 0; }));
  logs.grab().save(TestEnv::PastaCapturas() + "/trevalin-logs-acoes.png");
}

// A click on a tab's events grid fills that tab's order box with the
// event's order id; another tab's grid leaves it as it is.
TEST(PaineisAcoesLogs, APollingRowFillsItsOwnTabsOrderId) {
  TfrmLogs logs(DeclaracoesPrograma());
  // Built with empty actions: filling the order box needs none of the callbacks.
  auto* p = new TPaineisAcoesLogs(&logs, {});
  logs.RespostaPolling("IF", R"([{"orderId":"o-1","id":"ev-1"},{"orderId":"o-2","id":"ev-2"}])");
  QTableWidget* eventos = logs.Grade("gridPollingIF");
  ASSERT_TRUE(TestEnv::Esperar([&] { return eventos->rowCount() == 2; }));
  eventos->setCurrentCell(1, 0);
  // Emits the grid's own cellClicked signal instead of calling GridPollingCellClick, so the
  // panel's connection to the grid is what gets tested.
  emit eventos->cellClicked(1, 0);
  EXPECT_EQ(p->Controle<QLineEdit>("edCodPedidoIF")->text(), "o-2");
  eventos->setCurrentCell(0, 0);
  emit logs.findChild<QTableWidget*>("Grid1")->cellClicked(0, 0);  // the Vorsel Delivery tab's grid
  EXPECT_EQ(p->Controle<QLineEdit>("edCodPedidoIF")->text(), "o-2");
}

// Each tab's word row, as the operator uses it: the question names the word,
// the order and the tab's marketplace; "Não" sends nothing; "Sim" sends the
// word to the tab's own marketplace only, and the answer is shown.
TEST(PaineisAcoesLogs, EachTabSendsOnlyToItsOwnMarketplaceAfterAsking) {
  // codigo is the marketplace code, nome the name the question must contain, combo, pedido and
  // botao the control names, escolha the combo text, and palavra the word the registry must
  // receive. For example, AA's READY is sent as "T" and VS's DISPATCH as "dispatch".
  struct Caso {
    const char *codigo, *nome, *combo, *pedido, *botao, *escolha, *palavra;
  };
  const Caso casos[] = {
      {"IF", "IFood", "cbAcaoIF", "edCodPedidoIF", "btConfirmarStatusIF", "REQUESTCANCELLATION", "REQUESTCANCELLATION"},
      {"AA", "Anota Ai", "cbAcaoAA", "edCodPedidoAA", "Button13", "READY", "T"},
      {"MP", "MeuPedido", "cbAcoesMP", "edCodPedidoMP", "Button9", "TRAFFIC", "traffic"},
      {"AD", "Amo Delivery", "cbAcoesAD", "edCodPedidoAD", "Button11", "SENT", "SENT"},
      {"AF", "AiqFome", "cbAcaoAF", "edCodPedidoAF", "btConfirmaAF", "READY", "READY"},
      {"VS", "Vorsel Delivery", "cbAcaoVS", "edCodPedidoVS", "Button8", "DISPATCH", "dispatch"},
  };
  // One recording fake is registered under every code it supports, so a word routed to the wrong
  // marketplace shows up as a call under that other code.
  auto gravador = std::make_shared<TRecordingPlatforms>();
  TPlatformRegistry registro;
  for (const QString& codigo : gravador->Suportadas) registro.Registrar(codigo, gravador);
  registro.Declarar(&AcoesDaPlataforma);
  TfrmLogs logs(DeclaracoesPrograma());
  QStringList perguntas;
  bool sim = false;
  TAcoesLogs a;
  // Sends through the registry's AcaoManual, the route the program itself uses, rather than
  // through a fake that records directly.
  a.Acao = [&](const QString& p, const QString& acao, const QString& c) { return registro.AcaoManual(p, acao, c); };
  // Records each question and answers with the current value of sim, which each case sets before
  // clicking.
  a.Confirmar = [&](const QString& pergunta) {
    perguntas << pergunta;
    return sim;
  };
  auto* p = new TPaineisAcoesLogs(&logs, a);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.codigo);
    auto* combo = p->Controle<QComboBox>(c.combo);
    auto* bt = p->Controle<QPushButton>(c.botao);
    ASSERT_TRUE(combo && bt);
    ASSERT_TRUE(bt->isEnabled());
    // A non-editable QComboBox ignores setCurrentText for text it does not offer, so this assert
    // keeps the case from quietly sending the previous choice.
    ASSERT_GE(combo->findText(c.escolha), 0);
    combo->setCurrentText(c.escolha);
    p->Controle<QLineEdit>(c.pedido)->setText(QString("p-") + c.codigo);
    // Clears the recordings and questions so each case sees only its own calls.
    gravador->Limpar();
    perguntas.clear();
    sim = false;
    // With "Não" exactly one question is asked, and it must name the word, the order and the
    // marketplace; the panel must finish without any call reaching the recorder.
    bt->click();
    ASSERT_EQ(perguntas.size(), 1);
    for (const QString& nome : {QString(c.escolha), QString("p-") + c.codigo, QString(c.nome)})
      EXPECT_TRUE(perguntas[0].contains(nome)) << perguntas[0].toStdString();
    ASSERT_TRUE(TestEnv::Esperar([&] { return !p->Ocupado(); }));
    EXPECT_TRUE(gravador->Chamadas().isEmpty());
    sim = true;
    bt->click();
    ASSERT_TRUE(TestEnv::Esperar([&] { return !p->Ocupado() && !gravador->Chamadas().isEmpty(); }));
    // Exactly one call, to this tab's own code; for AA that is "Acao(AA,T,p-AA)".
    EXPECT_EQ(gravador->Chamadas(), QStringList{QString("Acao(%1,%2,p-%1)").arg(c.codigo, c.palavra)});
    ASSERT_TRUE(TestEnv::Esperar([&] { return p->Resposta(c.codigo).contains("HTTP 200"); }))
        << p->Resposta(c.codigo).toStdString();
  }
  // Uber Eats has no marketplace to send to: its row offers no send.
  EXPECT_FALSE(p->Controle<QPushButton>("Button6")->isEnabled());
}

}  // namespace
