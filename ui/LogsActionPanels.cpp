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

const QString kConfirmar = QStringLiteral("Confirmar Status");

// Developer controls: present, never shown to the operator.
QPushButton* Dev(QPushButton* b) {
  b->hide();
  return b;
}

}  // namespace

TPaineisAcoesLogs::TPaineisAcoesLogs(TfrmLogs* logs, TAcoesLogs acoes)
    : QObject(logs), FLogs(logs), FAcoes(std::move(acoes)) {
  // Each tab's own controls; the words a row offers, and the code it sends
  // them to, are the ones its code declares.
  using TCriar = void (TPaineisAcoesLogs::*)(QWidget*, const QString&);
  const std::pair<QString, TCriar> paineis[] = {
      {TPlataforma::IFood, &TPaineisAcoesLogs::CriarPainelIF},
      {TPlataforma::AnotaAi, &TPaineisAcoesLogs::CriarPainelAA},
      {TPlataforma::DeliveryDireto, &TPaineisAcoesLogs::CriarPainelDD},
      {TPlataforma::DeliveryMuch, &TPaineisAcoesLogs::CriarPainelDM},
      {TPlataforma::UberEats, &TPaineisAcoesLogs::CriarPainelUE},
      {TPlataforma::MeuPedido, &TPaineisAcoesLogs::CriarPainelMP},
      {TPlataforma::AmoDelivery, &TPaineisAcoesLogs::CriarPainelAD},
      {TPlataforma::Aiqfome, &TPaineisAcoesLogs::CriarPainelAF},
      {TPlataforma::VorselDelivery, &TPaineisAcoesLogs::CriarPainelVS}};
  for (const auto& [codigo, criar] : paineis)
    if (QWidget* p = logs->PainelAcoes(codigo)) (this->*criar)(p, codigo);
  for (QTableWidget* g : {logs->gridPollingIF, logs->GridPollingAF, logs->Grid1})
    if (g) connect(g, &QTableWidget::cellClicked, this, [this] { GridPollingCellClick(); });
}

void TPaineisAcoesLogs::CriarPainelIF(QWidget* p, const QString& codigo) {
  FDestinoIF = Destino(codigo);
  cbAcaoIF = Combo(p, "cbAcaoIF", Escolhas(codigo));
  edCodPedidoIF = Edit(p, "edCodPedidoIF", "Código do pedido");
  btConfirmarStatusIF = Botao(p, "btConfirmarStatusIF", kConfirmar);
  Linha(p, {cbAcaoIF, edCodPedidoIF, btConfirmarStatusIF});
  connect(btConfirmarStatusIF, &QPushButton::clicked, this, [this] { btConfirmarStatusIFClick(); });
}

// The Anota Ai panel repeats the iFood choices and drives the iFood action
// with its own choice and order.
void TPaineisAcoesLogs::CriarPainelAA(QWidget* p, const QString& codigo) {
  FDestinoAA = Destino(codigo);
  cbAcaoAA = Combo(p, "cbAcaoAA", Escolhas(codigo));
  edCodPedidoAA = Edit(p, "edCodPedidoAA", "Código do pedido");
  Button13 = Botao(p, "Button13", kConfirmar);
  Linha(p, {cbAcaoAA, edCodPedidoAA, Button13});
  connect(Button13, &QPushButton::clicked, this, [this] { btConfirmarStatusIFClick(); });
}

void TPaineisAcoesLogs::CriarPainelDD(QWidget* p, const QString& codigo) {
  (void)codigo;  // its row drives the legacy order service's words
  cbAcaoDD = Combo(p, "cbAcaoDD", {"APP", "WAI", "TRA", "PRO"});
  edCodPedidoDD = Edit(p, "edCodPedidoDD", "Código do pedido");
  Button2 = Botao(p, "Button2", kConfirmar);
  Linha(p, {cbAcaoDD, edCodPedidoDD, Button2});
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TPaineisAcoesLogs::CriarPainelDM(QWidget* p, const QString& codigo) {
  btListaPedidosDM = Botao(p, "btListaPedidosDM", "Lista Pedidos DM");
  btTokenDM = Botao(p, "btTokenDM", "Token DM");
  Edit1 = Edit(p, "Edit1", "Elemento raiz");
  Edit1->setText("docs");
  Button3 = Botao(p, "Button3", "Definir Raiz");
  Button4 = Botao(p, "Button4", "Executar Teste");
  Button1 = Dev(Botao(p, "Button1", "Button1"));
  Button5 = Dev(Botao(p, "Button5", "Button5"));
  Linha(p, {btListaPedidosDM, btTokenDM, Edit1, Button3, Button4, Button1, Button5});
  connect(btListaPedidosDM, &QPushButton::clicked, this, [this, codigo] {
    if (FAcoes.Polling) EmSegundoPlano(btListaPedidosDM, [f = FAcoes.Polling, codigo] { f(codigo); });
  });
  connect(btTokenDM, &QPushButton::clicked, this, [this, codigo] {
    if (FAcoes.Token) EmSegundoPlano(btTokenDM, [f = FAcoes.Token, codigo] { f(codigo); });
  });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { EmSegundoPlano(Button1, [] {}); });
  gridTesteDM = FLogs->findChild<QTableWidget*>("gridTesteDM");
  if (gridTesteDM) MostrarTesteDM({});
}

void TPaineisAcoesLogs::CriarPainelUE(QWidget* p, const QString& codigo) {
  cbAcoesUE = Combo(p, "cbAcoesUE", Escolhas(codigo));
  edCodPedidoUE = Edit(p, "edCodPedidoUE", "Código do pedido");
  // Uber Eats has no order actions in this program: the button stays off.
  Button6 = Botao(p, "Button6", kConfirmar);
  Button6->setEnabled(false);
  Button6->setToolTip("Ações de pedido da Uber Eats não disponíveis.");
  Button7 = Dev(Botao(p, "Button7", "Button7"));
  Linha(p, {cbAcoesUE, edCodPedidoUE, Button6, Button7});
}

void TPaineisAcoesLogs::CriarPainelMP(QWidget* p, const QString& codigo) {
  FDestinoMP = Destino(codigo);
  cbAcoesMP = Combo(p, "cbAcoesMP", Escolhas(codigo));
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
void TPaineisAcoesLogs::CriarPainelAD(QWidget* p, const QString& codigo) {
  FDestinoAD = Destino(codigo);
  FListaAD = codigo;
  cbAcoesAD = Combo(p, "cbAcoesAD", Escolhas(codigo));
  edCodPedidoAD = Edit(p, "edCodPedidoAD", "Código do pedido");
  Button11 = Botao(p, "Button11", kConfirmar);
  Button12 = Botao(p, "Button12", kConfirmar);
  Button12->setToolTip("Lista os pedidos da AMO Delivery.");
  Linha(p, {cbAcoesAD, edCodPedidoAD, Button11, Button12});
  connect(Button11, &QPushButton::clicked, this, [this] { Button9Click(); });
  connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
}

void TPaineisAcoesLogs::CriarPainelAF(QWidget* p, const QString& codigo) {
  FDestinoAF = Destino(codigo);
  FListaAF = codigo;
  cbAcaoAF = Combo(p, "cbAcaoAF", Escolhas(codigo));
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
void TPaineisAcoesLogs::CriarPainelVS(QWidget* p, const QString& codigo) {
  FDestinoVS = Destino(codigo);
  cbAcaoVS = Combo(p, "cbAcaoVS", Escolhas(codigo));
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
  auto* bt = qobject_cast<QPushButton*>(sender());
  // Each panel sends its own choice and order.
  const bool aa = bt && bt == Button13 && cbAcaoAA;
  const QString destino = aa ? FDestinoAA : FDestinoIF;
  const QString acao = PalavraEnviada(destino, (aa ? cbAcaoAA : cbAcaoIF)->currentText());
  const QString pedido = (aa ? edCodPedidoAA : edCodPedidoIF)->text().trimmed();
  EmSegundoPlano(bt ? bt : btConfirmarStatusIF, [f = FAcoes.Acao, destino, acao, pedido] { f(destino, acao, pedido); });
}

QString TPaineisAcoesLogs::Destino(const QString& codigo) const {
  const TAbaLogs* aba = FLogs->AbaDeclarada(codigo);
  return aba && !aba->PalavrasDe.isEmpty() ? aba->PalavrasDe : codigo;
}

QStringList TPaineisAcoesLogs::Escolhas(const QString& codigo) const {
  QStringList escolhas;
  if (const TAbaLogs* aba = FLogs->AbaDeclarada(Destino(codigo)))
    for (const auto& [escolha, enviada] : aba->Palavras) escolhas << escolha;
  return escolhas;
}

QString TPaineisAcoesLogs::PalavraEnviada(const QString& destino, const QString& escolha) const {
  if (const TAbaLogs* aba = FLogs->AbaDeclarada(destino))
    for (const auto& [e, enviada] : aba->Palavras)
      if (e == escolha) return enviada;
  return escolha;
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
        FLogs->MemoText(TCanalMemo::MemoJsonDM, *resposta);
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
  const QString destino = ad ? FDestinoAD : FDestinoMP;
  EmSegundoPlano(bt ? bt : Button9, [f = FAcoes.Acao, destino,
                                     acao = PalavraEnviada(destino, (ad ? cbAcoesAD : cbAcoesMP)->currentText()),
                                     pedido = (ad ? edCodPedidoAD : edCodPedidoMP)->text().trimmed()] {
    f(destino, acao, pedido);
  });
}

void TPaineisAcoesLogs::Button10Click() {
  if (!FAcoes.GetJsonPedidoMP) return;
  EmSegundoPlano(Button10, [f = FAcoes.GetJsonPedidoMP, pedido = edCodPedidoMP->text().trimmed()] { f(pedido); });
}

void TPaineisAcoesLogs::Button12Click() {
  if (FAcoes.Polling) EmSegundoPlano(Button12, [f = FAcoes.Polling, codigo = FListaAD] { f(codigo); });
}

void TPaineisAcoesLogs::btConfirmaAFClick() {
  if (!FAcoes.Acao) return;
  auto* bt = qobject_cast<QPushButton*>(sender());
  const bool vs = bt && bt == Button8 && cbAcaoVS;
  const QString destino = vs ? FDestinoVS : FDestinoAF;
  EmSegundoPlano(bt ? bt : btConfirmaAF, [f = FAcoes.Acao, destino,
                                          acao = PalavraEnviada(destino, (vs ? cbAcaoVS : cbAcaoAF)->currentText()),
                                          pedido = (vs ? edCodPedidoVS : edCodPedidoAF)->text().trimmed()] {
    f(destino, acao, pedido);
  });
}

void TPaineisAcoesLogs::Button15Click() {
  if (FAcoes.Polling) EmSegundoPlano(Button15, [f = FAcoes.Polling, codigo = FListaAF] { f(codigo); });
}

void TPaineisAcoesLogs::Button14Click() {
  // The result of the Aiqfome "ready" action of the typed order.
  QString valor;
  const bool tem = FAcoes.Geral && FAcoes.Geral("af.retorno.acoes.ready." + edCodPedidoAF->text().trimmed(), valor);
  if (!tem) {
    FLogs->MemoAdd(TCanalMemo::MemoLogAF, "Não");
    return;
  }
  FLogs->MemoAdd(TCanalMemo::MemoLogAF, "Sim");
  FLogs->MemoAdd(TCanalMemo::MemoLogAF, valor);
}
