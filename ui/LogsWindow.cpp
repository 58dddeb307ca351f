/*
 * Builds the logs window: a "Geral" tab with one memo, then one tab for each platform code whose
 * declaration has a title, ordered by the declared Ordem, each with an action panel on top and its
 * declared memos and grids below. Pages, action panels and memos are kept in hashes keyed by
 * lower-cased or upper-cased names, and every lookup normalises the name the same way before
 * searching. The methods that change memos or grids wrap their work in TBackground::NaThreadDe
 * with this window. TPaineisAcoesLogs reads the declarations back through AbaDeclarada,
 * PainelAcoes and Grade.
 */
#include "ui/LogsWindow.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>

#include "core/infra/Background.h"
#include "core/infra/JsonTable.h"

#include "core/models/OrderDetails.h"
#include "core/orders/OrderStore.h"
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
#include <algorithm>

TfrmLogs::TfrmLogs(const IPlatformEntryPoints& plataformas, QWidget* parent) : QWidget(parent, Qt::Window) {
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
    // The "Geral" suffix makes this tab's action panel reachable as PainelAcoes("geral") in any
    // case.
    aba->layout()->addWidget(NovoMemo("MemoLogs", aba));
  }
  CriarAbasPlataformas(plataformas);
}

// Every declared code is kept in FDeclaradas, with or without a title, so AbaDeclarada finds it;
// only titled ones get a tab.
void TfrmLogs::CriarAbasPlataformas(const IPlatformEntryPoints& plataformas) {
  // Each code that declares a tab, by its declared place.
  for (const QString& codigo : plataformas.Declaradas()) {
    const TAcoesPlataforma acoes = plataformas.Acoes(codigo);
    FDeclaradas.push_back({codigo, acoes.Logs});
  }
  std::vector<std::pair<QString, TAbaLogs>> abas;
  for (const auto& d : FDeclaradas)
    if (!d.second.Titulo.isEmpty()) abas.push_back(d);
  // stable_sort keeps declaration order among tabs with the same Ordem.
  std::stable_sort(abas.begin(), abas.end(), [](const auto& a, const auto& b) { return a.second.Ordem < b.second.Ordem; });
  for (const auto& [codigo, aba] : abas) CriarAba(codigo, aba);
}

void TfrmLogs::CriarAba(const QString& codigo, const TAbaLogs& declarada) {
  QWidget* aba = NovaAba("tbItem" + codigo, declarada.Titulo, codigo);
  // A hidden tab is still built, so its memos, grids and panel exist and can be written to.
  if (declarada.Oculta) TabControl->setTabVisible(TabControl->count() - 1, false);
  if (declarada.Pecas.empty()) return;
  QSplitter* split = nullptr;
  QTabWidget* in = nullptr;
  // With the Abas arrangement every part goes into one inner tab widget; otherwise a splitter
  // holds untitled parts directly and an inner tab widget, created on the first titled part, holds
  // the titled ones.
  if (declarada.Arranjo == TArranjoLogs::Abas) {
    in = Interno(aba, declarada.NomeAbas);
  } else {
    split = new QSplitter(declarada.Arranjo == TArranjoLogs::Vertical ? Qt::Vertical : Qt::Horizontal, aba);
    aba->layout()->addWidget(split);
  }
  for (const TPecaLogs& peca : declarada.Pecas) {
    if (!peca.Titulo.isEmpty() && !in) {
      in = new QTabWidget(split);
      in->setObjectName(declarada.NomeAbas);
      split->addWidget(in);
    }
    QWidget* pai = peca.Titulo.isEmpty() ? static_cast<QWidget*>(split) : in;
    // A part that names a memo becomes a memo; any other part becomes a grid with its declared
    // columns and widths.
    QWidget* w = peca.Memo ? static_cast<QWidget*>(NovoMemo(NomeMemo(*peca.Memo), pai))
                           : NovoGrid(peca.Grade, peca.Colunas, peca.Larguras);
    if (peca.Titulo.isEmpty()) split->addWidget(w);
    else in->addTab(w, peca.Titulo);
  }
}

const TAbaLogs* TfrmLogs::AbaDeclarada(const QString& codigo) const {
  // The pointer points into FDeclaradas, so it stays valid only while that vector is not changed.
  for (const auto& [c, aba] : FDeclaradas)
    if (c == codigo) return &aba;
  return nullptr;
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
  // Every memo opens at its lines' start, however long its last line.
  for (QPlainTextEdit* m : std::as_const(FMemos)) m->horizontalScrollBar()->setValue(0);
}

void TfrmLogs::keyPressEvent(QKeyEvent* event) {
  // Escape with any modifier held is passed on to QWidget.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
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
  // Panels are keyed by the upper-cased suffix and pages by the lower-cased object name; a
  // repeated name replaces the earlier entry.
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
  // When the limit is passed the memo drops its oldest lines; NoWrap keeps each log line on one
  // row.
  m->setMaximumBlockCount(MaxLinhasMemo);
  m->setLineWrapMode(QPlainTextEdit::NoWrap);
  FMemos.insert(name.toLower(), m);
  return m;
}

QTableWidget* TfrmLogs::NovoGrid(const QString& name, const QStringList& colunas, const QList<int>& larguras) {
  // Created under the window and moved into the splitter or inner tab widget when CriarAba adds
  // it.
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

// findChild searches the whole tree and returns the first grid with that exact name.
QTableWidget* TfrmLogs::Grade(const QString& nome) const { return findChild<QTableWidget*>(nome); }

QStringList TfrmLogs::LinhasMemo(const QString& memoName) const {
  QStringList out;
  if (QPlainTextEdit* m = Memo(memoName)) {
    for (QTextBlock b = m->document()->begin(); b.isValid(); b = b.next()) out << b.text();
    // An empty document still holds one empty block, which is reported as no lines.
    if (out.size() == 1 && out[0].isEmpty()) out.clear();
  }
  return out;
}

void TfrmLogs::DefinirLimiteLinhas(int linhas) {
  // Applies only to memos already created; NovoMemo gives new ones MaxLinhasMemo.
  for (QPlainTextEdit* m : std::as_const(FMemos)) m->setMaximumBlockCount(linhas);
}

QWidget* TfrmLogs::PainelAcoes(const QString& sufixo) const { return FPaineis.value(sufixo.toUpper()); }

void TfrmLogs::MemoAdd(const QString& memoName, const QString& linha) {
  TBackground::NaThreadDe(this, [this, memoName, linha] {
    if (QPlainTextEdit* m = Memo(memoName)) {
      // A long line added does not carry the view sideways: the memo's cursor
      // (which follows what is appended, and which the memo scrolls to when it
      // is first shown) stays at the start of the last line.
      QScrollBar* lado = m->horizontalScrollBar();
      QScrollBar* vertical = m->verticalScrollBar();
      const int antes = lado->value();
      // noFim records whether the view sat at the bottom; when the operator had scrolled up, the
      // old top is restored so the view does not jump.
      const bool noFim = vertical->value() == vertical->maximum();
      const int topo = vertical->value();
      m->appendPlainText(linha);
      QTextCursor cursor = m->textCursor();
      // With a selection the cursor is left alone so the operator's selection survives the append.
      if (!cursor.hasSelection()) {
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::StartOfBlock);
        m->setTextCursor(cursor);
        if (!noFim) vertical->setValue(topo);
      }
      // The horizontal position is restored last, after appending and moving the cursor could have
      // shifted it.
      lado->setValue(antes);
    } else qWarning("Log: memo desconhecido %s", qPrintable(memoName));
  });
}

void TfrmLogs::MemoAdd(TCanalMemo memo, const QString& linha) { MemoAdd(NomeMemo(memo), linha); }
void TfrmLogs::MemoText(TCanalMemo memo, const QString& texto) { MemoText(NomeMemo(memo), texto); }

void TfrmLogs::MemoClear(const QString& memoName) {
  TBackground::NaThreadDe(this, [this, memoName] {
    if (QPlainTextEdit* m = Memo(memoName)) m->clear();
  });
}

void TfrmLogs::MemoText(const QString& memoName, const QString& texto) {
  TBackground::NaThreadDe(this, [this, memoName, texto] {
    if (QPlainTextEdit* m = Memo(memoName)) {
      m->setPlainText(texto);
      // After the text is replaced the view starts at the lines' start.
      m->horizontalScrollBar()->setValue(0);
    }
  });
}

void TfrmLogs::RespostaPolling(const QString& plataforma, const QString& json) {
  TBackground::NaThreadDe(this, [this, plataforma, json] {
    const TAbaLogs* aba = AbaDeclarada(plataforma);
    if (!aba || aba->Polling.Grade.isEmpty()) return;
    QTableWidget* grade = findChild<QTableWidget*>(aba->Polling.Grade);
    if (!grade) return;
    const TGradePollingLogs& polling = aba->Polling;
    // The reply must be a JSON array; anything else yields an empty array and leaves the grid
    // without rows.
    const QJsonArray eventos = QJsonDocument::fromJson(json.toUtf8()).array();
    // Dropping to zero rows first discards every old item before the new row count is set.
    grade->setRowCount(0);
    grade->setRowCount(eventos.size());
    for (int r = 0; r < eventos.size(); ++r) {
      const QJsonObject ev = eventos[r].toObject();
      for (int c = 0; c < polling.Campos.size(); ++c) {
        // Column c takes field Campos[c] of each event, cut to Tamanhos[c] characters when a size
        // is declared.
        const QString texto = TextoJson(ev.value(polling.Campos[c]));
        grade->setItem(r, c, new QTableWidgetItem(c < polling.Tamanhos.size() ? texto.left(polling.Tamanhos[c]) : texto));
      }
    }
  });
}

void TfrmLogs::AtivarAba(const QString& tabName, const QString& memoName) {
  TBackground::NaThreadDe(this, [this, tabName, memoName] {
    // Pages are matched by lower-cased object name, so "tbItemGeral" and "TBITEMGERAL" find the
    // same page.
    QWidget* page = FAbas.value(tabName.toLower());
    if (!page) return;
    TabControl->setCurrentWidget(page);
    QPlainTextEdit* m = memoName.isEmpty() ? nullptr : Memo(memoName);
    // Bring forward every inner tab between the page and the memo.
    for (QWidget* w = m; w && w != page; w = w->parentWidget()) {
      QWidget* container = w->parentWidget();
      // A QTabWidget keeps its pages inside an internal stacked widget, so the tab widget is the
      // page's grandparent.
      if (container && container->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(container->parentWidget())) tabs->setCurrentWidget(w);
    }
  });
}

void TfrmLogs::MostrarConsultaJson(const TConsultaJsonResultado& r) {
  // A result without a platform shows nothing.
  if (r.Plataforma.isEmpty()) return;
  for (const auto& [memo, texto] : r.Memos) MemoText(memo, texto);
  // The tab that holds the first memo comes forward, with it in view.
  if (r.Memos.empty()) return;
  const QString memo = NomeMemo(r.Memos.front().first);
  TBackground::NaThreadDe(this, [this, memo] {
    QWidget* m = Memo(memo);
    // Walks up from the memo to the first ancestor registered as a page; QHash::key gives an empty
    // name for widgets that are not pages, which the size test skips.
    for (QWidget* w = m; w; w = w->parentWidget())
      if (FAbas.key(w).size()) return AtivarAba(FAbas.key(w), memo);
  });
}
