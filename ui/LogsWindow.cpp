#include "ui/LogsWindow.h"

#include "core/infra/Background.h"
#include "core/infra/JsonTable.h"

#include "core/models/OrderDetails.h"
#include "core/orders/OrderStore.h"
#include "integrations/Plataformas.h"
#include "ui/PosicaoJanela.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QThread>
#include <QVBoxLayout>

TfrmLogs::TfrmLogs(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmLogs");
  setWindowTitle("Log");
  resize(987, 770);

  auto* lay = new QVBoxLayout(this);
  TabControl = new QTabWidget(this);
  TabControl->setObjectName("TabControl1");
  lay->addWidget(TabControl);

  // Geral
  {
    QWidget* aba = NovaAba("tbItemGeral", "Geral", "Geral");
    aba->layout()->addWidget(NovoMemo("MemoLogs", aba));
  }
  CriarAbasPlataformas();
}

void TfrmLogs::CriarAbasPlataformas() {
  // IFood
  {
    QWidget* aba = NovaAba("tbItemIF", "IFood", TPlataforma::IFood);
    QTabWidget* in = Interno(aba, "tcIF");
    in->addTab(NovoMemo("MemoLogIF", in), "Logs");
    in->addTab(NovoMemo("MemoJSonPedidoIF", in), "Json");
    gridPollingIF = NovoGrid("gridPollingIF", {"orderId", "code", "fullCode", "id"}, {250, 50, 200, 300});
    in->addTab(gridPollingIF, "Polling");
  }
  // Delivery Direto
  {
    QWidget* aba = NovaAba("tbItemDD", "Delivery Direto", TPlataforma::DeliveryDireto);
    auto* split = new QSplitter(Qt::Vertical, aba);
    split->addWidget(NovoMemo("MemoLogDD", split));
    auto* in = new QTabWidget(split);
    in->setObjectName("tcDD");
    in->addTab(NovoMemo("MemoJsonPedidoDD", in), "Pedido DD");
    in->addTab(NovoMemo("MemoJsonItensDD", in), "Itens DD");
    split->addWidget(in);
    aba->layout()->addWidget(split);
  }
  // Anota Ai
  {
    QWidget* aba = NovaAba("tbItemAA", "Anota Ai", TPlataforma::AnotaAi);
    auto* split = new QSplitter(Qt::Horizontal, aba);
    split->addWidget(NovoMemo("MemoLogAA", split));
    split->addWidget(NovoMemo("MemoJSonPedidoAA", split));
    aba->layout()->addWidget(split);
  }
  // Neemo: kept, hidden and empty.
  {
    NovaAba("tbItemNE", "Neemo", "NE");
    TabControl->setTabVisible(TabControl->count() - 1, false);
  }
  // Delivery Much
  {
    QWidget* aba = NovaAba("tbItemDM", "Delivery Much", TPlataforma::DeliveryMuch);
    auto* split = new QSplitter(Qt::Vertical, aba);
    split->addWidget(NovoMemo("MemoJsonDM", split));
    split->addWidget(NovoMemo("MemoLogDM", split));
    split->addWidget(NovoGrid("gridTesteDM", {}, {}));
    aba->layout()->addWidget(split);
  }
  // Uber Eats
  {
    QWidget* aba = NovaAba("tbItemUE", "Uber Eats", "UE");
    auto* split = new QSplitter(Qt::Vertical, aba);
    split->addWidget(NovoMemo("MemoLogUE", split));
    split->addWidget(NovoMemo("MemoJsonUE", split));
    aba->layout()->addWidget(split);
  }
  // Meu Pedido
  {
    QWidget* aba = NovaAba("tbItemMP", "MeuPedido", TPlataforma::MeuPedido);
    auto* split = new QSplitter(Qt::Vertical, aba);
    split->addWidget(NovoMemo("MemoLogMP", split));
    split->addWidget(NovoMemo("MemoJsonMP", split));
    aba->layout()->addWidget(split);
  }
  // AMO Delivery
  {
    QWidget* aba = NovaAba("tbItemAD", "Amo Delivery", TPlataforma::AmoDelivery);
    auto* split = new QSplitter(Qt::Vertical, aba);
    split->addWidget(NovoMemo("MemoJsonAD", split));
    split->addWidget(NovoMemo("MemoLogAD", split));
    aba->layout()->addWidget(split);
  }
  // Aiqfome
  {
    QWidget* aba = NovaAba("tbItemAF", "AiqFome", TPlataforma::Aiqfome);
    QTabWidget* in = Interno(aba, "tcAF");
    in->addTab(NovoMemo("MemoLogAF", in), "Logs");
    in->addTab(NovoMemo("MemoJsonPedidoAF", in), "Json");
    GridPollingAF = NovoGrid("GridPollingAF", {}, {});
    in->addTab(GridPollingAF, "Polling");
  }
  // Vorsel Delivery
  {
    QWidget* aba = NovaAba("tbItemVS", "Vorsel Delivery", TPlataforma::VorselDelivery);
    QTabWidget* in = Interno(aba, "tcVS");
    in->addTab(NovoMemo("MemoLogVS", in), "Logs");
    in->addTab(NovoMemo("MemoJsonPedidoVS", in), "Json");
    Grid1 = NovoGrid("Grid1", {}, {});
    in->addTab(Grid1, "Polling");
  }
}

void TfrmLogs::showEvent(QShowEvent* event) {
  // Centred on the main window the first time it opens; later the operator's
  // position is kept.
  const QWidget* principal = FJanelaCentro ? FJanelaCentro->window() : parentWidget() ? parentWidget()->window() : nullptr;
  if (!FCentralizado && principal) {
    FCentralizado = true;
    CentrarNaTela(this, principal);
  }
  QWidget::showEvent(event);
}

QWidget* TfrmLogs::NovaAba(const QString& objectName, const QString& caption, const QString& sufixo) {
  auto* page = new QWidget(TabControl);
  page->setObjectName(objectName);
  auto* lay = new QVBoxLayout(page);
  lay->setContentsMargins(4, 4, 4, 4);
  auto* acoes = new QWidget(page);
  acoes->setObjectName("pnAcoes" + sufixo);
  // The action row keeps its height at the top of every tab; the memos take
  // the rest.
  acoes->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layAcoes = new QHBoxLayout(acoes);
  layAcoes->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(acoes);
  FPaineis.insert(sufixo.toUpper(), acoes);
  TabControl->addTab(page, caption);
  FAbas.insert(objectName.toLower(), page);
  return page;
}

QTabWidget* TfrmLogs::Interno(QWidget* aba, const QString& name) {
  auto* in = new QTabWidget(aba);
  in->setObjectName(name);
  aba->layout()->addWidget(in);
  return in;
}

QPlainTextEdit* TfrmLogs::NovoMemo(const QString& name, QWidget* parent) {
  auto* m = new QPlainTextEdit(parent);
  m->setObjectName(name);
  m->setReadOnly(true);
  m->setMaximumBlockCount(MaxLinhasMemo);
  m->setLineWrapMode(QPlainTextEdit::NoWrap);
  FMemos.insert(name.toLower(), m);
  return m;
}

QTableWidget* TfrmLogs::NovoGrid(const QString& name, const QStringList& colunas, const QList<int>& larguras) {
  auto* g = new QTableWidget(this);
  g->setObjectName(name);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setColumnCount(colunas.size());
  g->setHorizontalHeaderLabels(colunas);
  for (int i = 0; i < larguras.size(); ++i) g->setColumnWidth(i, larguras[i]);
  return g;
}

QPlainTextEdit* TfrmLogs::Memo(const QString& memoName) const { return FMemos.value(memoName.toLower()); }

QStringList TfrmLogs::LinhasMemo(const QString& memoName) const {
  QStringList out;
  if (QPlainTextEdit* m = Memo(memoName)) {
    for (QTextBlock b = m->document()->begin(); b.isValid(); b = b.next()) out << b.text();
    if (out.size() == 1 && out[0].isEmpty()) out.clear();
  }
  return out;
}

void TfrmLogs::DefinirLimiteLinhas(int linhas) {
  for (QPlainTextEdit* m : std::as_const(FMemos)) m->setMaximumBlockCount(linhas);
}

QWidget* TfrmLogs::PainelAcoes(const QString& sufixo) const { return FPaineis.value(sufixo.toUpper()); }

void TfrmLogs::MemoAdd(const QString& memoName, const QString& linha) {
  TBackground::NaThreadDe(this, [this, memoName, linha] {
    if (QPlainTextEdit* m = Memo(memoName)) m->appendPlainText(linha);
    else qWarning("Log: memo desconhecido %s", qPrintable(memoName));
  });
}

void TfrmLogs::MemoClear(const QString& memoName) {
  TBackground::NaThreadDe(this, [this, memoName] {
    if (QPlainTextEdit* m = Memo(memoName)) m->clear();
  });
}

void TfrmLogs::MemoText(const QString& memoName, const QString& texto) {
  TBackground::NaThreadDe(this, [this, memoName, texto] {
    if (QPlainTextEdit* m = Memo(memoName)) m->setPlainText(texto);
  });
}

void TfrmLogs::CarregarPollingIF(const QString& json) {
  TBackground::NaThreadDe(this, [this, json] {
    const QJsonArray eventos = QJsonDocument::fromJson(json.toUtf8()).array();
    gridPollingIF->setRowCount(0);
    gridPollingIF->setRowCount(eventos.size());
    static const char* campos[] = {"orderId", "code", "fullCode", "id"};
    static const int larguras[] = {200, 10, 200, 200};  // the fields' text widths
    for (int r = 0; r < eventos.size(); ++r) {
      const QJsonObject ev = eventos[r].toObject();
      for (int c = 0; c < 4; ++c)
        gridPollingIF->setItem(r, c, new QTableWidgetItem(TextoJson(ev.value(campos[c])).left(larguras[c])));
    }
  });
}

void TfrmLogs::AtivarAba(const QString& tabName, const QString& memoName) {
  TBackground::NaThreadDe(this, [this, tabName, memoName] {
    QWidget* page = FAbas.value(tabName.toLower());
    if (!page) return;
    TabControl->setCurrentWidget(page);
    QPlainTextEdit* m = memoName.isEmpty() ? nullptr : Memo(memoName);
    // Bring forward every inner tab between the page and the memo.
    for (QWidget* w = m; w && w != page; w = w->parentWidget()) {
      QWidget* container = w->parentWidget();
      if (container && container->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(container->parentWidget())) tabs->setCurrentWidget(w);
    }
  });
}

void TfrmLogs::MostrarConsultaJson(const TConsultaJsonResultado& r) {
  if (r.Plataforma.isEmpty()) return;
  for (const auto& [memo, texto] : r.Memos) MemoText(memo, texto);
  if (!r.Aba.isEmpty()) AtivarAba(r.Aba, r.Memos.empty() ? QString() : r.Memos.front().first);
}
