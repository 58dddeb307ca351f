/*
 * Builds one row of controls in each declared tab's action panel and routes each button's click,
 * by its declared function, to one of the TAcoesLogs hooks. The constructor reads the declared
 * tabs from TfrmLogs; CriarLinha records a TLinha per tab in FLinhas and registers every control
 * by object name in FControles. Handlers capture a row's index rather than a reference, because
 * FLinhas grows while rows are being built. Each hook call goes through EmSegundoPlano, which
 * keeps the button disabled and counts the call in FOcupado until its finish step runs. Results
 * pass from the work lambda to the finish lambda through shared pointers both of them hold.
 */
#include "ui/LogsActionPanels.h"

#include "core/infra/Background.h"
#include "core/infra/JsonTable.h"
#include "core/orders/OrderStore.h"
#include "ui/LogsWindow.h"
#include "ui/Mensagens.h"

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

// The object name is the key FControles and the tests use to find the control.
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
  // The grid is found by its object name, so every call for the same panel appends to one grid;
  // only the first call creates it.
  auto* g = painel->findChild<QGridLayout*>("gradeAcoes");
  if (!g) {
    g = new QGridLayout();
    g->setObjectName("gradeAcoes");
    // NovaAba gives each action panel a QHBoxLayout, so the grid goes inside it followed by a
    // stretch that keeps the controls at the left; a panel without a box layout takes the grid as
    // its own layout.
    if (auto* box = qobject_cast<QBoxLayout*>(painel->layout())) {
      box->addLayout(g);
      box->addStretch(1);
    } else {
      painel->setLayout(g);
    }
  }
  // Each call starts a new row after the existing ones and fills it from column 0, one control per
  // column.
  const int linha = g->rowCount();
  int col = 0;
  for (QWidget* w : controles) g->addWidget(w, linha, col++);
}

// Lays a control across the whole width of a panel's rows.
void LinhaInteira(QWidget* painel, QWidget* controle) {
  // The empty call only makes sure the grid exists; a column span of -1 then stretches the control
  // to the grid's right edge on a row of its own.
  Linha(painel, {});
  if (auto* g = painel->findChild<QGridLayout*>("gradeAcoes")) g->addWidget(controle, g->rowCount(), 0, 1, -1);
}

}  // namespace

TPaineisAcoesLogs::TPaineisAcoesLogs(TfrmLogs* logs, TAcoesLogs acoes)
    : QObject(logs), FLogs(logs), FAcoes(std::move(acoes)) {
  setObjectName("PaineisAcoesLogs");
  // Without a hook the question defaults to "Não" (the false argument), so a word is sent only on
  // an explicit yes.
  if (!FAcoes.Confirmar)
    FAcoes.Confirmar = [logs](const QString& pergunta) {
      return PerguntaSimNao(logs, QString::fromUtf8("Confirmação"), pergunta, false);
    };
  // Each tab's row as its code declares it: it offers its code's words and
  // sends them to its code's marketplace only.
  for (const auto& [codigo, aba] : logs->AbasDeclaradas())
    if (QWidget* p = logs->PainelAcoes(codigo)) CriarLinha(p, codigo, aba.Acoes);
  // A click on a tab's events grid fills that tab's order box only.
  for (size_t i = 0; i < FLinhas.size(); ++i)
    if (FLinhas[i].Eventos)
      connect(FLinhas[i].Eventos, &QTableWidget::cellClicked, this, [this, i] { PreencherPedido(FLinhas[i]); });
}

void TPaineisAcoesLogs::CriarLinha(QWidget* p, const QString& codigo, const TLinhaAcoesLogs& declarada) {
  TLinha linha;
  linha.Codigo = codigo;
  QList<QWidget*> controles;
  // An empty declared name means the row has no such control.
  if (!declarada.Escolhas.isEmpty()) {
    linha.Escolhas = Combo(p, declarada.Escolhas,
                           declarada.EscolhasProprias.isEmpty() ? Escolhas(codigo) : declarada.EscolhasProprias);
    controles << linha.Escolhas;
  }
  if (!declarada.Pedido.isEmpty()) {
    linha.Pedido = Edit(p, declarada.Pedido, "Código do pedido");
    controles << linha.Pedido;
  }
  // Grade looks the grid up by name among the window's children; it stays null when none has that
  // name, and PreencherPedido then does nothing for this row.
  if (!declarada.GradeEventos.isEmpty()) linha.Eventos = FLogs->Grade(declarada.GradeEventos);
  linha.ColunaPedidoEventos = declarada.ColunaPedidoEventos;
  std::vector<TControleLogs> lista;
  // The confirm control comes first, then the extras in declared order; any control with an empty
  // name is dropped.
  if (!declarada.Confirmar.Nome.isEmpty()) lista.push_back(declarada.Confirmar);
  for (const TControleLogs& c : declarada.Extras)
    if (!c.Nome.isEmpty()) lista.push_back(c);
  // The row is pushed before its controls are made because CriarControle writes
  // FLinhas[indice].Raiz and reads the row's code.
  const int indice = int(FLinhas.size());
  FLinhas.push_back(linha);
  for (const TControleLogs& c : lista) controles << CriarControle(p, c, indice);
  // QHash::insert replaces, so a later control with a duplicate name hides the earlier one from
  // Controle.
  for (QWidget* w : std::as_const(controles)) FControles.insert(w->objectName(), w);
  if (!controles.isEmpty()) Linha(p, controles);
  // Only rows that offer choices get an answer label, placed on its own full-width row below the
  // controls.
  if (linha.Escolhas) {
    // What the marketplace answered to the row's last word.
    auto* resposta = new QLabel(p);
    resposta->setObjectName("lbRespostaAcao" + codigo);
    resposta->setWordWrap(true);
    resposta->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Written through FLinhas because the local linha was copied into the vector already.
    FLinhas[size_t(indice)].Resposta = resposta;
    FControles.insert(resposta->objectName(), resposta);
    LinhaInteira(p, resposta);
  }
}

QWidget* TPaineisAcoesLogs::CriarControle(QWidget* p, const TControleLogs& c, int indice) {
  // A RaizTeste control is a line edit prefilled with the declared text and recorded as the row's
  // Raiz; every other function becomes a button.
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
  // A hidden button is still connected below; a disabled one cannot be clicked by the operator.
  if (c.Estado == TEstadoControleLogs::Desligado) bt->setEnabled(false);
  // A word row whose code declares no words has nothing to send.
  if (c.Funcao == TFuncaoControleLogs::EnviarPalavra && Escolhas(FLinhas[indice].Codigo).isEmpty()) {
    bt->setEnabled(false);
    if (c.Dica.isEmpty()) bt->setToolTip(QString::fromUtf8("Nenhuma ação de pedido disponível para esta plataforma."));
  }
  // At build time the test grid is filled from an empty reply, so it shows its declared columns
  // and no rows.
  if (c.Funcao == TFuncaoControleLogs::ExecutarTeste)
    if (auto* grade = FLogs->Grade(c.Grade)) MostrarTeste(grade, FLinhas[indice].Codigo, {});
  // The lambda keeps a copy of the control's declaration and resolves FLinhas[indice] at click
  // time, which stays valid however the vector grew.
  if (c.Funcao != TFuncaoControleLogs::Nenhuma)
    connect(bt, &QPushButton::clicked, this, [this, bt, c, indice] { Acionar(bt, c, FLinhas[indice]); });
  return bt;
}

void TPaineisAcoesLogs::EmSegundoPlano(QPushButton* bt, std::function<void()> trabalho, std::function<void()> fim) {
  bt->setEnabled(false);
  ++FOcupado;
  // The task is named "Logs | " plus the button's object name; the button is enabled again and the
  // count dropped before the optional fim runs.
  TBackground::Run("Logs | " + bt->objectName(), std::move(trabalho), this, [this, bt, fim = std::move(fim)] {
    --FOcupado;
    bt->setEnabled(true);
    if (fim) fim();
  });
}

QString TPaineisAcoesLogs::PedidoDe(const TLinha& linha) const {
  // Empty when the row has no order box; surrounding spaces are removed.
  return linha.Pedido ? linha.Pedido->text().trimmed() : QString();
}

void TPaineisAcoesLogs::Acionar(QPushButton* bt, const TControleLogs& c, TLinha& linha) {
  // The choice is read at click time, empty when the row has no combo.
  const QString escolha = linha.Escolhas ? linha.Escolhas->currentText() : QString();
  switch (c.Funcao) {
    case TFuncaoControleLogs::Nenhuma:
    case TFuncaoControleLogs::RaizTeste:
      return;
    case TFuncaoControleLogs::TarefaVazia:
      // An empty job still takes the button through the disable/enable cycle and makes Ocupado
      // report it.
      return EmSegundoPlano(bt, [] {});
    case TFuncaoControleLogs::EnviarPalavra: {
      // Nothing is sent without a hook, a choice, a typed order and a yes from PerguntarEnvio.
      if (!FAcoes.Acao || escolha.isEmpty() || !PerguntarEnvio(linha, escolha)) return;
      // The worker writes the result and the finish step reads it; both lambdas outlive this call,
      // hence the shared pointer.
      auto r = std::make_shared<TResultadoAcao>();
      // QPointer becomes null if the label is destroyed before the worker ends, and the finish
      // step then leaves it alone.
      QPointer<QLabel> rotulo = linha.Resposta;
      const QString pedido = PedidoDe(linha);
      return EmSegundoPlano(
          bt,
          [f = FAcoes.Acao, codigo = linha.Codigo, acao = PalavraEnviada(linha.Codigo, escolha), pedido, r] {
            *r = f(codigo, acao, pedido);
          },
          [rotulo, r, escolha, pedido] {
            if (!rotulo) return;
            // Example: choice "X", order "123", Ok with status 200 and message " ok " gives "X |
            // pedido 123: aceito pela plataforma (HTTP 200): ok".
            QString texto = escolha + " | pedido " + pedido + ": ";
            // Ok wins over Desconhecido; neither gives "não aceito".
            if (r->Ok) texto += "aceito pela plataforma";
            else if (r->Desconhecido) texto += QString::fromUtf8("sem resposta da plataforma (pode ter sido recebido)");
            else texto += QString::fromUtf8("não aceito");
            if (r->StatusCode > 0) texto += QString(" (HTTP %1)").arg(r->StatusCode);
            // The message is trimmed and cut to 300 characters.
            if (!r->Mensagem.trimmed().isEmpty()) texto += ": " + r->Mensagem.trimmed().left(300);
            rotulo->setText(texto);
          });
    }
    case TFuncaoControleLogs::AcoesServicoLegado: {
      // Unlike EnviarPalavra, the legacy hook gets the combo's choice itself, not the word
      // PalavraEnviada maps it to.
      if (!FAcoes.AcoesServicoLegado || escolha.isEmpty() || !PerguntarEnvio(linha, escolha)) return;
      auto ok = std::make_shared<bool>(false);
      QPointer<QLabel> rotulo = linha.Resposta;
      const QString pedido = PedidoDe(linha);
      return EmSegundoPlano(
          bt, [f = FAcoes.AcoesServicoLegado, codigo = linha.Codigo, escolha, pedido, ok] {
            *ok = f(codigo, escolha, pedido);
          },
          [rotulo, ok, escolha, pedido] {
            if (rotulo)
              rotulo->setText(escolha + " | pedido " + pedido + ": " +
                              (*ok ? QString("aceito pelo serviço") : QString::fromUtf8("não aceito: veja os logs")));
          });
    }
    case TFuncaoControleLogs::ListarPedidos:
      if (!FAcoes.Polling) return;
      // Listing and token calls get only the row's code.
      return EmSegundoPlano(bt, [f = FAcoes.Polling, codigo = linha.Codigo] { f(codigo); });
    case TFuncaoControleLogs::Token:
      if (!FAcoes.Token) return;
      return EmSegundoPlano(bt, [f = FAcoes.Token, codigo = linha.Codigo] { f(codigo); });
    case TFuncaoControleLogs::BuscarJson:
      if (!FAcoes.BuscarJson) return;
      // The order is passed as typed, including when it is empty.
      return EmSegundoPlano(bt, [f = FAcoes.BuscarJson, codigo = linha.Codigo, pedido = PedidoDe(linha)] {
        f(codigo, pedido);
      });
    case TFuncaoControleLogs::DefinirRaiz:
      // Only stores the typed element; nothing runs until ExecutarTeste.
      if (linha.Raiz) linha.RaizDefinida = linha.Raiz->text();
      return;
    case TFuncaoControleLogs::ExecutarTeste: {
      if (!FAcoes.ExecutarTeste) return;
      // The test always rereads the element box, so RaizDefinida ends up empty for a row without
      // one.
      linha.RaizDefinida = linha.Raiz ? linha.Raiz->text() : QString();
      auto resposta = std::make_shared<QString>();
      QPointer<QTableWidget> grade = FLogs->Grade(c.Grade);
      return EmSegundoPlano(
          bt,
          [f = FAcoes.ExecutarTeste, codigo = linha.Codigo, raiz = linha.RaizDefinida, resposta] {
            *resposta = f(codigo, raiz);
          },
          [this, memo = c.Memo, grade, codigo = linha.Codigo, resposta] {
            // The memo is optional; a grid that was destroyed meanwhile is skipped through the
            // QPointer.
            if (memo) FLogs->MemoText(*memo, *resposta);
            if (grade) MostrarTeste(grade, codigo, *resposta);
          });
    }
    case TFuncaoControleLogs::RetornoPronto: {
      if (!c.Memo) return;
      QString valor;
      // The entry's key is the declared Chave followed by the order code, so Chave "ret_" and
      // order "42" look up "ret_42"; without the hook or the entry only "Não" is added.
      if (!FAcoes.Geral || !FAcoes.Geral(c.Chave + PedidoDe(linha), valor)) return FLogs->MemoAdd(*c.Memo, "Não");
      FLogs->MemoAdd(*c.Memo, "Sim");
      return FLogs->MemoAdd(*c.Memo, valor);
    }
  }
}

bool TPaineisAcoesLogs::PerguntarEnvio(TLinha& linha, const QString& escolha) {
  const QString pedido = PedidoDe(linha);
  // Without an order nothing is asked and the label says why.
  if (pedido.isEmpty()) {
    if (linha.Resposta) linha.Resposta->setText(QString::fromUtf8("Informe o código do pedido."));
    return false;
  }
  const TAbaLogs* aba = FLogs->AbaDeclarada(linha.Codigo);
  // Falls back to the code when the tab is undeclared or has no title.
  const QString nome = aba && !aba->Titulo.isEmpty() ? aba->Titulo : linha.Codigo;
  const QString pergunta =
      QString::fromUtf8("Enviar %1 ao pedido %2 na plataforma %3?\nA plataforma recebe a ação agora e ela pode "
                        "mudar o pedido (confirmar, cancelar, despachar).")
          .arg(escolha, pedido, nome);
  // The "enviando..." text stays until the finish step of the send replaces it.
  if (FAcoes.Confirmar && FAcoes.Confirmar(pergunta)) {
    if (linha.Resposta) linha.Resposta->setText(escolha + " | pedido " + pedido + ": enviando...");
    return true;
  }
  if (linha.Resposta) linha.Resposta->setText(escolha + " | pedido " + pedido + QString::fromUtf8(": não enviado."));
  return false;
}

QString TPaineisAcoesLogs::Resposta(const QString& codigo) const {
  // The first row with that code and an answer label gives the text.
  for (const TLinha& linha : FLinhas)
    if (linha.Codigo == codigo && linha.Resposta) return linha.Resposta->text();
  return {};
}

QStringList TPaineisAcoesLogs::Escolhas(const QString& codigo) const {
  QStringList escolhas;
  if (const TAbaLogs* aba = FLogs->AbaDeclarada(codigo))
    for (const auto& [escolha, enviada] : aba->Palavras) escolhas << escolha;
  return escolhas;
}

QString TPaineisAcoesLogs::PalavraEnviada(const QString& destino, const QString& escolha) const {
  if (const TAbaLogs* aba = FLogs->AbaDeclarada(destino))
    for (const auto& [e, enviada] : aba->Palavras)
      if (e == escolha) return enviada;
  // A choice the tab does not map is sent as it is.
  return escolha;
}

void TPaineisAcoesLogs::GridPollingCellClick() {
  // Each row reads from its own events grid, so rows without one are left untouched.
  for (const TLinha& linha : FLinhas) PreencherPedido(linha);
}

void TPaineisAcoesLogs::PreencherPedido(const TLinha& linha) {
  QTableWidget* g = linha.Eventos;
  // Needs a grid, an order box, a declared column and a selected row; otherwise the order box
  // keeps its text.
  if (!g || !linha.Pedido || linha.ColunaPedidoEventos < 0 || g->currentRow() < 0) return;
  if (QTableWidgetItem* id = g->item(g->currentRow(), linha.ColunaPedidoEventos)) linha.Pedido->setText(id->text());
}

void TPaineisAcoesLogs::MostrarTeste(QTableWidget* grade, const QString& codigo, const QString& resposta) {
  // The grid's declared columns first, then whatever else the reply brings;
  // one row per element found at the root element.
  QStringList declaradas;
  QList<int> larguras;
  // When several parts name this grid, the last one's columns and widths are used.
  if (const TAbaLogs* aba = FLogs->AbaDeclarada(codigo))
    for (const TPecaLogs& peca : aba->Pecas)
      if (peca.Grade == grade->objectName()) {
        declaradas = peca.Colunas;
        larguras = peca.Larguras;
      }
  TJsonTable tabela;
  try {
    // An empty reply is not parsed and leaves the table without columns or rows.
    if (!resposta.trimmed().isEmpty()) tabela = TJsonTable::DeTexto(resposta);
  } catch (const std::exception&) {
    tabela = {};  // not JSON (an error text): the columns without rows
  }
  QStringList colunas = declaradas;
  for (const QString& c : tabela.Colunas())
    if (!colunas.contains(c)) colunas << c;
  // clear removes both the items and the old header labels before the new ones are set.
  grade->clear();
  grade->setColumnCount(int(colunas.size()));
  grade->setHorizontalHeaderLabels(colunas);
  grade->setRowCount(tabela.Linhas());
  for (int r = 0; r < tabela.Linhas(); ++r)
    for (int c = 0; c < colunas.size(); ++c)
      if (tabela.Tem(colunas[c])) grade->setItem(r, c, new QTableWidgetItem(tabela.Texto(r, colunas[c])));
  // Widths follow the declared list by position; columns beyond it, including those the reply
  // added, get 110.
  for (int c = 0; c < colunas.size(); ++c) grade->setColumnWidth(c, c < larguras.size() ? larguras[c] : 110);
}
