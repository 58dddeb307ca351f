#include "ui/LogsActionPanels.h"

#include "core/infra/Background.h"
#include "core/infra/JsonTable.h"
#include "core/orders/OrderStore.h"
#include "ui/LogsWindow.h"
#include "integrations/Plataformas.h"

#include <QComboBox>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <memory>

namespace {

QPushButton* Botao(QWidget* pai, const char* nome, const QString& texto) {
  auto* b = new QPushButton(texto, pai);
  b->setObjectName(nome);
  return b;
}

QComboBox* Combo(QWidget* pai, const char* nome, const QStringList& itens) {
  auto* c = new QComboBox(pai);
  c->setObjectName(nome);
  c->addItems(itens);
  return c;
}

QLineEdit* Edit(QWidget* pai, const char* nome, const QString& dica) {
  auto* e = new QLineEdit(pai);
  e->setObjectName(nome);
  e->setPlaceholderText(dica);
  return e;
}

// Lays a row of controls into a panel.
void Linha(QWidget* painel, std::initializer_list<QWidget*> controles) {
  auto* g = painel->findChild<QGridLayout*>("gradeAcoes");
  if (!g) {
    g = new QGridLayout();
    g->setObjectName("gradeAcoes");
    if (auto* box = qobject_cast<QBoxLayout*>(painel->layout())) {
      box->addLayout(g);
      box->addStretch(1);
    } else {
      painel->setLayout(g);
    }
  }
  const int linha = g->rowCount();
  int col = 0;
  for (QWidget* w : controles) g->addWidget(w, linha, col++);
}

const QStringList kAcoesIF{"CONFIRMATION", "READTOPICKUP", "DISPATCH", "REQUESTCANCELLATION",
                           "ACCEPTCANCELLATION", "DENYCANCELLATION", "ACK"};
const QStringList kAcoesMP{"APPROVE", "READY", "TRAFFIC", "CONCLUDED"};
const QStringList kAcoesAF{"READ", "READY"};
const QString kConfirmar = QStringLiteral("Confirmar Status");

// Developer controls: present, never shown to the operator.
QPushButton* Dev(QPushButton* b) {
  b->hide();
  return b;
}

}  // namespace

TPaineisAcoesLogs::TPaineisAcoesLogs(TfrmLogs* logs, TAcoesLogs acoes)
    : QObject(logs), FLogs(logs), FAcoes(std::move(acoes)) {
  if (QWidget* p = logs->PainelAcoes(TPlataforma::IFood)) CriarPainelIF(p);
  if (QWidget* p = logs->PainelAcoes(TPlataforma::AnotaAi)) CriarPainelAA(p);
  if (QWidget* p = logs->PainelAcoes(TPlataforma::DeliveryDireto)) CriarPainelDD(p);
  if (QWidget* p = logs->PainelAcoes(TPlataforma::DeliveryMuch)) CriarPainelDM(p);
  if (QWidget* p = logs->PainelAcoes("UE")) CriarPainelUE(p);
  if (QWidget* p = logs->PainelAcoes(TPlataforma::MeuPedido)) CriarPainelMP(p);
  if (QWidget* p = logs->PainelAcoes(TPlataforma::AmoDelivery)) CriarPainelAD(p);
  if (QWidget* p = logs->PainelAcoes(TPlataforma::Aiqfome)) CriarPainelAF(p);
  if (QWidget* p = logs->PainelAcoes(TPlataforma::VorselDelivery)) CriarPainelVS(p);
  for (QTableWidget* g : {logs->gridPollingIF, logs->GridPollingAF, logs->Grid1})
    if (g) connect(g, &QTableWidget::cellClicked, this, [this] { GridPollingCellClick(); });
}

void TPaineisAcoesLogs::CriarPainelIF(QWidget* p) {
  cbAcaoIF = Combo(p, "cbAcaoIF", kAcoesIF);
  edCodPedidoIF = Edit(p, "edCodPedidoIF", "Código do pedido");
  btConfirmarStatusIF = Botao(p, "btConfirmarStatusIF", kConfirmar);
  Linha(p, {cbAcaoIF, edCodPedidoIF, btConfirmarStatusIF});
  connect(btConfirmarStatusIF, &QPushButton::clicked, this, [this] { btConfirmarStatusIFClick(); });
}

// The Anota Ai panel repeats the iFood choices and drives the iFood action
// with its own choice and order.
void TPaineisAcoesLogs::CriarPainelAA(QWidget* p) {
  cbAcaoAA = Combo(p, "cbAcaoAA", kAcoesIF);
  edCodPedidoAA = Edit(p, "edCodPedidoAA", "Código do pedido");
  Button13 = Botao(p, "Button13", kConfirmar);
  Linha(p, {cbAcaoAA, edCodPedidoAA, Button13});
  connect(Button13, &QPushButton::clicked, this, [this] { btConfirmarStatusIFClick(); });
}

void TPaineisAcoesLogs::CriarPainelDD(QWidget* p) {
  cbAcaoDD = Combo(p, "cbAcaoDD", {"APP", "WAI", "TRA", "PRO"});
  edCodPedidoDD = Edit(p, "edCodPedidoDD", "Código do pedido");
  Button2 = Botao(p, "Button2", kConfirmar);
  Linha(p, {cbAcaoDD, edCodPedidoDD, Button2});
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TPaineisAcoesLogs::CriarPainelDM(QWidget* p) {
  btListaPedidosDM = Botao(p, "btListaPedidosDM", "Lista Pedidos DM");
  btTokenDM = Botao(p, "btTokenDM", "Token DM");
  Edit1 = Edit(p, "Edit1", "Elemento raiz");
  Edit1->setText("docs");
  Button3 = Botao(p, "Button3", "Definir Raiz");
  Button4 = Botao(p, "Button4", "Executar Teste");
  Button1 = Dev(Botao(p, "Button1", "Button1"));
  Button5 = Dev(Botao(p, "Button5", "Button5"));
  Linha(p, {btListaPedidosDM, btTokenDM, Edit1, Button3, Button4, Button1, Button5});
  connect(btListaPedidosDM, &QPushButton::clicked, this, [this] {
    if (FAcoes.Polling) EmSegundoPlano(btListaPedidosDM, [f = FAcoes.Polling] { f(TPlataforma::DeliveryMuch); });
  });
  connect(btTokenDM, &QPushButton::clicked, this, [this] {
    if (FAcoes.Token) EmSegundoPlano(btTokenDM, [f = FAcoes.Token] { f(TPlataforma::DeliveryMuch); });
  });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { EmSegundoPlano(Button1, [] {}); });
  gridTesteDM = FLogs->findChild<QTableWidget*>("gridTesteDM");
  if (gridTesteDM) MostrarTesteDM({});
}

void TPaineisAcoesLogs::CriarPainelUE(QWidget* p) {
  cbAcoesUE = Combo(p, "cbAcoesUE", {"ACCEPT", "STARTED", "ARRIVING", "DELIVERED", "DENY", "CANCEL"});
  edCodPedidoUE = Edit(p, "edCodPedidoUE", "Código do pedido");
  // Uber Eats has no order actions in this program: the button stays off.
  Button6 = Botao(p, "Button6", kConfirmar);
  Button6->setEnabled(false);
  Button6->setToolTip("Ações de pedido da Uber Eats não disponíveis.");
  Button7 = Dev(Botao(p, "Button7", "Button7"));
  Linha(p, {cbAcoesUE, edCodPedidoUE, Button6, Button7});
}

void TPaineisAcoesLogs::CriarPainelMP(QWidget* p) {
  cbAcoesMP = Combo(p, "cbAcoesMP", kAcoesMP);
  edCodPedidoMP = Edit(p, "edCodPedidoMP", "Código do pedido");
  Button9 = Botao(p, "Button9", kConfirmar);
  Button10 = Botao(p, "Button10", "Get Json");
  Linha(p, {cbAcoesMP, edCodPedidoMP, Button9, Button10});
  connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
  connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
}

// The Amo Delivery panel repeats the Meu Pedido choices and drives the Meu
// Pedido action with its own choice and order; its second button lists the
// AMO Delivery orders.
void TPaineisAcoesLogs::CriarPainelAD(QWidget* p) {
  cbAcoesAD = Combo(p, "cbAcoesAD", kAcoesMP);
  edCodPedidoAD = Edit(p, "edCodPedidoAD", "Código do pedido");
  Button11 = Botao(p, "Button11", kConfirmar);
  Button12 = Botao(p, "Button12", kConfirmar);
  Button12->setToolTip("Lista os pedidos da AMO Delivery.");
  Linha(p, {cbAcoesAD, edCodPedidoAD, Button11, Button12});
  connect(Button11, &QPushButton::clicked, this, [this] { Button9Click(); });
  connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
}

void TPaineisAcoesLogs::CriarPainelAF(QWidget* p) {
  cbAcaoAF = Combo(p, "cbAcaoAF", kAcoesAF);
  edCodPedidoAF = Edit(p, "edCodPedidoAF", "Código do pedido");
  btConfirmaAF = Botao(p, "btConfirmaAF", kConfirmar);
  Button15 = Dev(Botao(p, "Button15", "Button14"));
  Button14 = Dev(Botao(p, "Button14", "Button14"));
  Linha(p, {cbAcaoAF, edCodPedidoAF, btConfirmaAF, Button15, Button14});
  connect(btConfirmaAF, &QPushButton::clicked, this, [this] { btConfirmaAFClick(); });
  connect(Button15, &QPushButton::clicked, this, [this] { Button15Click(); });
  connect(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
}

// The Vorsel Delivery panel repeats the Aiqfome choices and drives the
// Aiqfome action with its own choice and order.
void TPaineisAcoesLogs::CriarPainelVS(QWidget* p) {
  cbAcaoVS = Combo(p, "cbAcaoVS", kAcoesAF);
  edCodPedidoVS = Edit(p, "edCodPedidoVS", "Código do pedido");
  Button8 = Botao(p, "Button8", kConfirmar);
  Linha(p, {cbAcaoVS, edCodPedidoVS, Button8});
  connect(Button8, &QPushButton::clicked, this, [this] { btConfirmaAFClick(); });
}

void TPaineisAcoesLogs::EmSegundoPlano(QPushButton* bt, std::function<void()> trabalho, std::function<void()> fim) {
  bt->setEnabled(false);
  ++FOcupado;
  TBackground::Run("Logs | " + bt->objectName(), std::move(trabalho), this, [this, bt, fim = std::move(fim)] {
    --FOcupado;
    bt->setEnabled(true);
    if (fim) fim();
  });
}

void TPaineisAcoesLogs::btConfirmarStatusIFClick() {
  if (!FAcoes.Acao || !edCodPedidoIF) return;
  // The iFood action words name the ready-for-pickup step "PRONTO".
  auto* bt = qobject_cast<QPushButton*>(sender());
  // Each panel sends its own choice and order.
  const bool aa = bt && bt == Button13 && cbAcaoAA;
  QString acao = (aa ? cbAcaoAA : cbAcaoIF)->currentText();
  if (acao == "READTOPICKUP") acao = "PRONTO";
  const QString pedido = (aa ? edCodPedidoAA : edCodPedidoIF)->text().trimmed();
  EmSegundoPlano(bt ? bt : btConfirmarStatusIF, [f = FAcoes.Acao, acao, pedido] { f(TPlataforma::IFood, acao, pedido); });
}

void TPaineisAcoesLogs::GridPollingCellClick() {
  QTableWidget* g = FLogs->gridPollingIF;
  if (!g || !edCodPedidoIF || g->currentRow() < 0) return;
  if (QTableWidgetItem* id = g->item(g->currentRow(), 3)) edCodPedidoIF->setText(id->text());
}

void TPaineisAcoesLogs::Button2Click() {
  if (!FAcoes.DeliveryDiretoAcoes) return;
  EmSegundoPlano(Button2, [f = FAcoes.DeliveryDiretoAcoes, acao = cbAcaoDD->currentText(),
                           pedido = edCodPedidoDD->text().trimmed()] { f(acao, pedido); });
}

void TPaineisAcoesLogs::Button3Click() { FRaizDM = Edit1->text(); }

void TPaineisAcoesLogs::Button4Click() {
  if (!FAcoes.TesteDM) return;
  FRaizDM = Edit1->text();
  auto resposta = std::make_shared<QString>();
  EmSegundoPlano(
      Button4, [f = FAcoes.TesteDM, raiz = FRaizDM, resposta] { *resposta = f(raiz); },
      [this, resposta] {
        FLogs->MemoText("MemoJsonDM", *resposta);
        MostrarTesteDM(*resposta);
      });
}

void TPaineisAcoesLogs::MostrarTesteDM(const QString& resposta) {
  if (!gridTesteDM) return;
  // The Delivery Much order list's columns first, then whatever else the
  // reply brings; one row per element found at the root element.
  static const QStringList kColunas{"id", "status", "stage", "consumer.name", "payment.total", "created_at"};
  TJsonTable tabela;
  try {
    if (!resposta.trimmed().isEmpty()) tabela = TJsonTable::DeTexto(resposta);
  } catch (const std::exception&) {
    tabela = {};  // not JSON (an error text): the columns without rows
  }
  QStringList colunas = kColunas;
  for (const QString& c : tabela.Colunas())
    if (!colunas.contains(c)) colunas << c;
  gridTesteDM->clear();
  gridTesteDM->setColumnCount(int(colunas.size()));
  gridTesteDM->setHorizontalHeaderLabels(colunas);
  gridTesteDM->setRowCount(tabela.Linhas());
  for (int r = 0; r < tabela.Linhas(); ++r)
    for (int c = 0; c < colunas.size(); ++c)
      if (tabela.Tem(colunas[c])) gridTesteDM->setItem(r, c, new QTableWidgetItem(tabela.Texto(r, colunas[c])));
  for (int c = 0; c < colunas.size(); ++c) gridTesteDM->setColumnWidth(c, c < kColunas.size() ? 130 : 110);
}

void TPaineisAcoesLogs::Button9Click() {
  if (!FAcoes.Acao) return;
  auto* bt = qobject_cast<QPushButton*>(sender());
  const bool ad = bt && bt == Button11 && cbAcoesAD;
  EmSegundoPlano(bt ? bt : Button9, [f = FAcoes.Acao, acao = (ad ? cbAcoesAD : cbAcoesMP)->currentText().toLower(),
                                     pedido = (ad ? edCodPedidoAD : edCodPedidoMP)->text().trimmed()] {
    f(TPlataforma::MeuPedido, acao, pedido);
  });
}

void TPaineisAcoesLogs::Button10Click() {
  if (!FAcoes.GetJsonPedidoMP) return;
  EmSegundoPlano(Button10, [f = FAcoes.GetJsonPedidoMP, pedido = edCodPedidoMP->text().trimmed()] { f(pedido); });
}

void TPaineisAcoesLogs::Button12Click() {
  if (FAcoes.Polling) EmSegundoPlano(Button12, [f = FAcoes.Polling] { f(TPlataforma::AmoDelivery); });
}

void TPaineisAcoesLogs::btConfirmaAFClick() {
  if (!FAcoes.Acao) return;
  auto* bt = qobject_cast<QPushButton*>(sender());
  const bool vs = bt && bt == Button8 && cbAcaoVS;
  EmSegundoPlano(bt ? bt : btConfirmaAF, [f = FAcoes.Acao, acao = (vs ? cbAcaoVS : cbAcaoAF)->currentText(),
                                          pedido = (vs ? edCodPedidoVS : edCodPedidoAF)->text().trimmed()] {
    f(TPlataforma::Aiqfome, acao, pedido);
  });
}

void TPaineisAcoesLogs::Button15Click() {
  if (FAcoes.Polling) EmSegundoPlano(Button15, [f = FAcoes.Polling] { f(TPlataforma::Aiqfome); });
}

void TPaineisAcoesLogs::Button14Click() {
  // The result of the Aiqfome "ready" action of the typed order.
  QString valor;
  const bool tem = FAcoes.Geral && FAcoes.Geral("af.retorno.acoes.ready." + edCodPedidoAF->text().trimmed(), valor);
  if (!tem) {
    FLogs->MemoAdd("MemoLogAF", "Não");
    return;
  }
  FLogs->MemoAdd("MemoLogAF", "Sim");
  FLogs->MemoAdd("MemoLogAF", valor);
}
