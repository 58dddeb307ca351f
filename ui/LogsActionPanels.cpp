#include "ui/LogsActionPanels.h"

#include "core/infra/Background.h"
#include "core/infra/JsonTable.h"
#include "core/orders/OrderStore.h"
#include "ui/LogsWindow.h"

#include <QComboBox>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <memory>

namespace {

QPushButton* Botao(QWidget* pai, const QString& nome, const QString& texto) {
  auto* b = new QPushButton(texto, pai);
  b->setObjectName(nome);
  return b;
}

QComboBox* Combo(QWidget* pai, const QString& nome, const QStringList& itens) {
  auto* c = new QComboBox(pai);
  c->setObjectName(nome);
  c->addItems(itens);
  return c;
}

QLineEdit* Edit(QWidget* pai, const QString& nome, const QString& dica) {
  auto* e = new QLineEdit(pai);
  e->setObjectName(nome);
  e->setPlaceholderText(dica);
  return e;
}

// Lays a row of controls into a panel.
void Linha(QWidget* painel, const QList<QWidget*>& controles) {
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

}  // namespace

TPaineisAcoesLogs::TPaineisAcoesLogs(TfrmLogs* logs, TAcoesLogs acoes)
    : QObject(logs), FLogs(logs), FAcoes(std::move(acoes)) {
  // Each tab's row as its code declares it; the words a row offers, and the
  // code it sends them to, are the ones its code declares.
  for (const auto& [codigo, aba] : logs->AbasDeclaradas())
    if (QWidget* p = logs->PainelAcoes(codigo)) CriarLinha(p, codigo, aba.Acoes);
  for (const TLinha& linha : FLinhas)
    if (linha.Eventos) connect(linha.Eventos, &QTableWidget::cellClicked, this, [this] { GridPollingCellClick(); });
}

void TPaineisAcoesLogs::CriarLinha(QWidget* p, const QString& codigo, const TLinhaAcoesLogs& declarada) {
  TLinha linha;
  linha.Codigo = codigo;
  linha.Destino = Destino(codigo);
  QList<QWidget*> controles;
  if (!declarada.Escolhas.isEmpty()) {
    linha.Escolhas = Combo(p, declarada.Escolhas,
                           declarada.EscolhasProprias.isEmpty() ? Escolhas(codigo) : declarada.EscolhasProprias);
    controles << linha.Escolhas;
  }
  if (!declarada.Pedido.isEmpty()) {
    linha.Pedido = Edit(p, declarada.Pedido, "Código do pedido");
    controles << linha.Pedido;
  }
  if (!declarada.GradeEventos.isEmpty()) linha.Eventos = FLogs->Grade(declarada.GradeEventos);
  linha.ColunaPedidoEventos = declarada.ColunaPedidoEventos;
  std::vector<TControleLogs> lista;
  if (!declarada.Confirmar.Nome.isEmpty()) lista.push_back(declarada.Confirmar);
  for (const TControleLogs& c : declarada.Extras)
    if (!c.Nome.isEmpty()) lista.push_back(c);
  const int indice = int(FLinhas.size());
  FLinhas.push_back(linha);
  for (const TControleLogs& c : lista) controles << CriarControle(p, c, indice);
  for (QWidget* w : std::as_const(controles)) FControles.insert(w->objectName(), w);
  if (!controles.isEmpty()) Linha(p, controles);
}

QWidget* TPaineisAcoesLogs::CriarControle(QWidget* p, const TControleLogs& c, int indice) {
  if (c.Funcao == TFuncaoControleLogs::RaizTeste) {
    QLineEdit* e = Edit(p, c.Nome, c.Dica);
    e->setText(c.Texto);
    FLinhas[indice].Raiz = e;
    return e;
  }
  QPushButton* bt = Botao(p, c.Nome, c.Texto);
  if (!c.Dica.isEmpty()) bt->setToolTip(c.Dica);
  // Hidden: a developer control, present, never shown to the operator.
  if (c.Estado == TEstadoControleLogs::Oculto) bt->hide();
  if (c.Estado == TEstadoControleLogs::Desligado) bt->setEnabled(false);
  if (c.Funcao == TFuncaoControleLogs::ExecutarTeste)
    if (auto* grade = FLogs->Grade(c.Grade)) MostrarTeste(grade, FLinhas[indice].Codigo, {});
  if (c.Funcao != TFuncaoControleLogs::Nenhuma)
    connect(bt, &QPushButton::clicked, this, [this, bt, c, indice] { Acionar(bt, c, FLinhas[indice]); });
  return bt;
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

QString TPaineisAcoesLogs::PedidoDe(const TLinha& linha) const {
  return linha.Pedido ? linha.Pedido->text().trimmed() : QString();
}

void TPaineisAcoesLogs::Acionar(QPushButton* bt, const TControleLogs& c, TLinha& linha) {
  const QString escolha = linha.Escolhas ? linha.Escolhas->currentText() : QString();
  switch (c.Funcao) {
    case TFuncaoControleLogs::Nenhuma:
    case TFuncaoControleLogs::RaizTeste:
      return;
    case TFuncaoControleLogs::TarefaVazia:
      return EmSegundoPlano(bt, [] {});
    case TFuncaoControleLogs::EnviarPalavra:
      if (!FAcoes.Acao) return;
      return EmSegundoPlano(bt, [f = FAcoes.Acao, destino = linha.Destino,
                                 acao = PalavraEnviada(linha.Destino, escolha),
                                 pedido = PedidoDe(linha)] { f(destino, acao, pedido); });
    case TFuncaoControleLogs::AcoesServicoLegado:
      if (!FAcoes.AcoesServicoLegado) return;
      return EmSegundoPlano(bt, [f = FAcoes.AcoesServicoLegado, codigo = linha.Codigo, escolha,
                                 pedido = PedidoDe(linha)] { f(codigo, escolha, pedido); });
    case TFuncaoControleLogs::ListarPedidos:
      if (!FAcoes.Polling) return;
      return EmSegundoPlano(bt, [f = FAcoes.Polling, codigo = linha.Codigo] { f(codigo); });
    case TFuncaoControleLogs::Token:
      if (!FAcoes.Token) return;
      return EmSegundoPlano(bt, [f = FAcoes.Token, codigo = linha.Codigo] { f(codigo); });
    case TFuncaoControleLogs::BuscarJson:
      if (!FAcoes.BuscarJson) return;
      return EmSegundoPlano(bt, [f = FAcoes.BuscarJson, codigo = linha.Codigo, pedido = PedidoDe(linha)] {
        f(codigo, pedido);
      });
    case TFuncaoControleLogs::DefinirRaiz:
      if (linha.Raiz) linha.RaizDefinida = linha.Raiz->text();
      return;
    case TFuncaoControleLogs::ExecutarTeste: {
      if (!FAcoes.ExecutarTeste) return;
      linha.RaizDefinida = linha.Raiz ? linha.Raiz->text() : QString();
      auto resposta = std::make_shared<QString>();
      QPointer<QTableWidget> grade = FLogs->Grade(c.Grade);
      return EmSegundoPlano(
          bt,
          [f = FAcoes.ExecutarTeste, codigo = linha.Codigo, raiz = linha.RaizDefinida, resposta] {
            *resposta = f(codigo, raiz);
          },
          [this, memo = c.Memo, grade, codigo = linha.Codigo, resposta] {
            if (memo) FLogs->MemoText(*memo, *resposta);
            if (grade) MostrarTeste(grade, codigo, *resposta);
          });
    }
    case TFuncaoControleLogs::RetornoPronto: {
      if (!c.Memo) return;
      QString valor;
      if (!FAcoes.Geral || !FAcoes.Geral(c.Chave + PedidoDe(linha), valor)) return FLogs->MemoAdd(*c.Memo, "Não");
      FLogs->MemoAdd(*c.Memo, "Sim");
      return FLogs->MemoAdd(*c.Memo, valor);
    }
  }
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
  for (const TLinha& linha : FLinhas) {
    QTableWidget* g = linha.Eventos;
    if (!g || !linha.Pedido || linha.ColunaPedidoEventos < 0 || g->currentRow() < 0) continue;
    if (QTableWidgetItem* id = g->item(g->currentRow(), linha.ColunaPedidoEventos)) linha.Pedido->setText(id->text());
  }
}

void TPaineisAcoesLogs::MostrarTeste(QTableWidget* grade, const QString& codigo, const QString& resposta) {
  // The grid's declared columns first, then whatever else the reply brings;
  // one row per element found at the root element.
  QStringList declaradas;
  QList<int> larguras;
  if (const TAbaLogs* aba = FLogs->AbaDeclarada(codigo))
    for (const TPecaLogs& peca : aba->Pecas)
      if (peca.Grade == grade->objectName()) {
        declaradas = peca.Colunas;
        larguras = peca.Larguras;
      }
  TJsonTable tabela;
  try {
    if (!resposta.trimmed().isEmpty()) tabela = TJsonTable::DeTexto(resposta);
  } catch (const std::exception&) {
    tabela = {};  // not JSON (an error text): the columns without rows
  }
  QStringList colunas = declaradas;
  for (const QString& c : tabela.Colunas())
    if (!colunas.contains(c)) colunas << c;
  grade->clear();
  grade->setColumnCount(int(colunas.size()));
  grade->setHorizontalHeaderLabels(colunas);
  grade->setRowCount(tabela.Linhas());
  for (int r = 0; r < tabela.Linhas(); ++r)
    for (int c = 0; c < colunas.size(); ++c)
      if (tabela.Tem(colunas[c])) grade->setItem(r, c, new QTableWidgetItem(tabela.Texto(r, colunas[c])));
  for (int c = 0; c < colunas.size(); ++c) grade->setColumnWidth(c, c < larguras.size() ? larguras[c] : 110);
}
