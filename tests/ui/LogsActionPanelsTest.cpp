// The logs window's action panels: each control to the one call it makes.
#include "support/TestEnv.h"
#include "ui/LogsActionPanels.h"
#include "ui/LogsWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

struct Gravador {
  QMutex lock;
  QStringList chamadas;
  void Add(const QString& c) {
    QMutexLocker l(&lock);
    chamadas << c;
  }
  int Total() {
    QMutexLocker l(&lock);
    return chamadas.size();
  }
};

TEST(PaineisAcoesLogs, EachControlMakesItsOneCall) {
  TfrmLogs logs;
  Gravador g;
  QMap<QString, QString> geral;
  TAcoesLogs a;
  a.Acao = [&](const QString& p, const QString& acao, const QString& c) { g.Add("Acao(" + p + "," + acao + "," + c + ")"); };
  a.Polling = [&](const QString& p) { g.Add("Polling(" + p + ")"); };
  a.Token = [&](const QString& p) { g.Add("Token(" + p + ")"); };
  a.AcoesServicoLegado = [&](const QString& p, const QString& acao, const QString& c) {
    g.Add(p + "(" + acao + "," + c + ")");
  };
  a.BuscarJson = [&](const QString& p, const QString& c) { g.Add("Json" + p + "(" + c + ")"); };
  a.Geral = [&](const QString& n, QString& v) {
    if (!geral.contains(n)) return false;
    v = geral.value(n);
    return true;
  };
  auto* p = new TPaineisAcoesLogs(&logs, a);
  auto clicar = [&](const char* nome) {
    QPushButton* b = p->Controle<QPushButton>(nome);
    ASSERT_NE(b, nullptr) << nome;
    const int antes = g.Total();
    b->click();
    ASSERT_TRUE(TestEnv::Esperar([&] { return g.Total() == antes + 1 && !p->Ocupado(); }));
  };

  logs.RespostaPolling("IF", R"([{"orderId":"o-9","code":"PLC","fullCode":"PLACED","id":"ev-9"}])");
  QTableWidget* eventos = logs.Grade("gridPollingIF");
  ASSERT_TRUE(TestEnv::Esperar([&] { return eventos->rowCount() == 1; }));
  eventos->setCurrentCell(0, 0);
  p->GridPollingCellClick();
  auto combo = [&](const char* nome) { return p->Controle<QComboBox>(nome); };
  auto pedido = [&](const char* nome) { return p->Controle<QLineEdit>(nome); };
  EXPECT_EQ(pedido("edCodPedidoIF")->text(), "ev-9");
  combo("cbAcaoIF")->setCurrentText("READTOPICKUP");
  clicar("btConfirmarStatusIF");
  combo("cbAcoesMP")->setCurrentText("TRAFFIC");
  pedido("edCodPedidoMP")->setText("mp-1");
  clicar("Button9");
  clicar("Button10");
  combo("cbAcaoAF")->setCurrentText("READ");
  pedido("edCodPedidoAF")->setText("24330213");
  clicar("btConfirmaAF");
  clicar("Button15");
  clicar("Button12");
  clicar("btTokenDM");
  pedido("edCodPedidoDD")->setText("dd-1");
  combo("cbAcaoDD")->setCurrentText("PRO");
  clicar("Button2");
  EXPECT_EQ(g.chamadas, (QStringList{"Acao(IF,PRONTO,ev-9)", "Acao(MP,traffic,mp-1)", "JsonMP(mp-1)",
                                      "Acao(AF,READ,24330213)", "Polling(AF)", "Polling(AD)", "Token(DM)",
                                      "DD(PRO,dd-1)"}));

  p->Controle<QPushButton>("Button14")->click();
  EXPECT_EQ(logs.LinhasMemo("MemoLogAF").value(0), "Não");
  geral["af.retorno.acoes.ready.24330213"] = "204";
  p->Controle<QPushButton>("Button14")->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return logs.LinhasMemo("MemoLogAF").size() == 3; }));
  EXPECT_EQ(logs.LinhasMemo("MemoLogAF").mid(1), (QStringList{"Sim", "204"}));
  logs.show();
  logs.AtivarAba("tbItemAF");
  ASSERT_TRUE(TestEnv::Esperar([&] { return logs.TabControl->currentWidget()->objectName().isEmpty() ||
                                            logs.TabControl->currentIndex() > 0; }));
  logs.grab().save(TestEnv::PastaCapturas() + "/trevalin-logs-acoes.png");
}

// A click on any tab's events grid fills the iFood order box from the
// current row of the iFood events grid.
TEST(PaineisAcoesLogs, AClickOnAnyEventsGridFillsTheIfoodOrderFromItsEvents) {
  TfrmLogs logs;
  auto* p = new TPaineisAcoesLogs(&logs, {});
  logs.RespostaPolling("IF", R"([{"orderId":"o-1","id":"ev-1"},{"orderId":"o-2","id":"ev-2"}])");
  QTableWidget* eventos = logs.Grade("gridPollingIF");
  ASSERT_TRUE(TestEnv::Esperar([&] { return eventos->rowCount() == 2; }));
  int linha = 0;
  for (const char* nome : {"gridPollingIF", "GridPollingAF", "Grid1"}) {
    auto* g = logs.findChild<QTableWidget*>(nome);
    ASSERT_NE(g, nullptr) << nome;
    eventos->setCurrentCell(linha, 0);
    emit g->cellClicked(0, 0);
    EXPECT_EQ(p->Controle<QLineEdit>("edCodPedidoIF")->text(), linha == 0 ? "ev-1" : "ev-2") << nome;
    linha = 1 - linha;
  }
}

}  // namespace
