// The logs window: tabs, memos and grids by name, memo writes from worker
// threads in order, bounded memos, the polling grid and the JSON re-fetch view.
#include "core/models/OrderDetails.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/ifood/Ifood.h"
#include "ui/LogsWindow.h"
#include "support/RecordingFakes.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

// Each memo must exist, start empty and be read-only. There must be exactly eleven tabs in this
// order, with Neemo at index 4 hidden, and the IF polling grid has four columns of set widths.
TEST(LogsWindow, HasEveryTabMemoAndGridByName) {
  TfrmLogs w(DeclaracoesPrograma());
  EXPECT_EQ(w.windowTitle(), "Log");
  const QStringList memos{"MemoLogs",        "MemoLogIF",       "MemoJSonPedidoIF", "MemoLogDD",  "MemoJsonPedidoDD",
                          "MemoJsonItensDD", "MemoLogAA",       "MemoJSonPedidoAA", "MemoJsonDM", "MemoLogDM",
                          "MemoLogUE",       "MemoJsonUE",      "MemoLogMP",        "MemoJsonMP", "MemoJsonAD",
                          "MemoLogAD",       "MemoLogAF",       "MemoJsonPedidoAF", "MemoLogVS",  "MemoJsonPedidoVS"};
  for (const QString& m : memos) {
    auto* memo = w.findChild<QPlainTextEdit*>(m);
    ASSERT_NE(memo, nullptr) << m.toStdString();
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_TRUE(memo->isReadOnly());
  }
  for (const char* g : {"gridPollingIF", "GridPollingAF", "Grid1"}) EXPECT_NE(w.findChild<QTableWidget*>(g), nullptr);
  const QStringList abas{"Geral",        "IFood",    "Delivery Direto", "Anota Ai", "Neemo",          "Delivery Much",
                         "Uber Eats",    "MeuPedido", "Amo Delivery",   "AiqFome",  "Vorsel Delivery"};
  ASSERT_EQ(w.TabControl->count(), abas.size());
  for (int i = 0; i < abas.size(); ++i) EXPECT_EQ(w.TabControl->tabText(i), abas[i]);
  EXPECT_FALSE(w.TabControl->isTabVisible(4));  // Neemo
  EXPECT_NE(w.PainelAcoes("IF"), nullptr);
  EXPECT_EQ(w.PainelAcoes("IF")->objectName(), "pnAcoesIF");
  auto* grid = w.Grade("gridPollingIF");
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->columnCount(), 4);
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "orderId");
  EXPECT_EQ(grid->columnWidth(0), 250);
  EXPECT_EQ(grid->columnWidth(3), 300);
}

// Four threads: even t writes to MemoLogs and odd t to MemoLogIF, 500 lines each, so each memo
// expects 2 × 500 = 1000 lines.
TEST(LogsWindow, AppendsFromWorkersArriveInOrder) {
  TfrmLogs w(DeclaracoesPrograma());
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&w, t] {
      const QString memo = t % 2 ? "MemoLogIF" : "MemoLogs";
      for (int i = 0; i < 500; ++i) w.MemoAdd(memo, QString("t%1 %2").arg(t).arg(i));
    });
  }
  for (auto& th : workers) th.join();
  // The writes reach the memos asynchronously, so the test waits up to 5 s for every line.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.LinhasMemo("MemoLogs").size() == 1000; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.LinhasMemo("MemoLogIF").size() == 1000; }, 5000));
  // Each worker's lines keep their order.
  for (const char* memo : {"MemoLogs", "MemoLogIF"}) {
    // Maps a worker tag such as "t1" to its last number; each later line from the same worker must
    // be exactly one more. Lines from different workers may interleave.
    std::map<QString, int> ultimo;
    for (const QString& l : w.LinhasMemo(memo)) {
      const QStringList p = l.split(' ');
      const int n = p[1].toInt();
      auto it = ultimo.find(p[0]);
      if (it != ultimo.end()) EXPECT_EQ(n, it->second + 1) << l.toStdString();
      ultimo[p[0]] = n;
    }
  }
  // A clear from the same worker after its appends applies after them.
  std::thread([&] {
    // Add, clear, add from one thread must leave only "b", which holds only if the clear is
    // applied in the same order as the appends around it.
    w.MemoAdd("MemoLogAF", "a");
    w.MemoClear("MemoLogAF");
    w.MemoAdd("MemoLogAF", "b");
  }).join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.LinhasMemo("MemoLogAF") == QStringList{"b"}; }, 2000));
}

TEST(LogsWindow, MemosAreBoundedAndUnknownNamesAreIgnored) {
  TfrmLogs w(DeclaracoesPrograma());
  EXPECT_EQ(w.Memo("MemoLogs")->maximumBlockCount(), TfrmLogs::MaxLinhasMemo);
  // With the limit at 50, appending 0..119 keeps the last 50, so the first line kept is 120 − 50 =
  // 70.
  w.DefinirLimiteLinhas(50);
  for (int i = 0; i < 120; ++i) w.MemoAdd("MemoLogs", QString::number(i));
  const QStringList linhas = w.LinhasMemo("MemoLogs");
  ASSERT_EQ(linhas.size(), 50);
  EXPECT_EQ(linhas.first(), "70");
  EXPECT_EQ(linhas.last(), "119");
  // A name that matches no memo is ignored.
  w.MemoAdd("MemoQueNaoExiste", "x");
  w.MemoClear("MemoLogs");
  EXPECT_TRUE(w.LinhasMemo("MemoLogs").isEmpty());
  // Names are found without regard to case.
  w.MemoAdd("memologs", "y");
  EXPECT_EQ(w.LinhasMemo("MemoLogs"), QStringList{"y"});
}

// The reply's columns are orderId, code, fullCode and id, so row 1, column 2 is "CONFIRMED" and
// row 0, column 3 is "e1"; the "extra" field is not shown.
TEST(LogsWindow, PollingGridShowsTheLatestEvents) {
  TfrmLogs w(DeclaracoesPrograma());
  w.RespostaPolling("IF", R"([{"orderId":"o1","code":"PLC","fullCode":"PLACED","id":"e1"},
                          {"orderId":"o2","code":"CFM","fullCode":"CONFIRMED","id":"e2","extra":1}])");
  QTableWidget* eventosIF = w.Grade("gridPollingIF");
  QTableWidget* eventosAF = w.Grade("GridPollingAF");
  ASSERT_NE(eventosIF, nullptr);
  ASSERT_NE(eventosAF, nullptr);
  ASSERT_EQ(eventosIF->rowCount(), 2);
  EXPECT_EQ(eventosIF->item(1, 0)->text(), "o2");
  EXPECT_EQ(eventosIF->item(1, 2)->text(), "CONFIRMED");
  EXPECT_EQ(eventosIF->item(0, 3)->text(), "e1");
  // Passes when the cell is not editable or the grid has no edit triggers.
  EXPECT_FALSE(eventosIF->item(0, 0)->flags() & Qt::ItemIsEditable && eventosIF->editTriggers());
  // An unparseable reply empties the grid rather than leaving the previous events.
  w.RespostaPolling("IF", "not json");
  EXPECT_EQ(eventosIF->rowCount(), 0);
  // Only the code's own tab declares where its replies go: another code's
  // reply (its tab has no polling grid, or there is no tab) fills nothing.
  for (const char* codigo : {"AF", "DM", "XX"}) {
    w.RespostaPolling(codigo, R"([{"orderId":"o1","code":"PLC","fullCode":"PLACED","id":"e1"}])");
    EXPECT_EQ(eventosIF->rowCount(), 0) << codigo;
    EXPECT_EQ(eventosAF->rowCount(), 0) << codigo;
  }
}

TEST(LogsWindow, ShowsAReFetchedOrderInItsTab) {
  TfrmLogs w(DeclaracoesPrograma());
  // The old text must be replaced, not appended to, when the result arrives.
  w.MemoAdd("MemoJsonPedidoDD", "antigo");
  TConsultaJsonResultado r;
  r.Plataforma = "DD";
  r.Memos = {{MemoJsonPedidoDD, "{\"pedido\":1}"}, {MemoJsonItensDD, "[]"}};
  w.MostrarConsultaJson(r);
  EXPECT_EQ(w.Memo("MemoJsonPedidoDD")->toPlainText(), "{\"pedido\":1}");
  EXPECT_EQ(w.Memo("MemoJsonItensDD")->toPlainText(), "[]");
  EXPECT_EQ(w.TabControl->currentWidget()->objectName(), "tbItemDD");

  TConsultaJsonResultado rif;
  rif.Plataforma = "IF";
  // For IF the inner tab tcIF also switches, to the page holding the filled memo.
  rif.Memos = {{MemoJSonPedidoIF, "{}"}};
  w.MostrarConsultaJson(rif);
  EXPECT_EQ(w.TabControl->currentWidget()->objectName(), "tbItemIF");
  auto* interno = w.findChild<QTabWidget*>("tcIF");
  ASSERT_NE(interno, nullptr);
  EXPECT_EQ(interno->currentWidget()->objectName(), "MemoJSonPedidoIF");

  w.MostrarConsultaJson({});  // nothing asked: nothing changes
  EXPECT_EQ(w.TabControl->currentWidget()->objectName(), "tbItemIF");
}

// The logs window closes with Esc as with its close button, and a memo whose
// last line is long opens at its lines' start, not scrolled sideways.
TEST(LogsWindow, EscClosesAndALongLineDoesNotScrollTheMemoSideways) {
  TfrmLogs w(DeclaracoesPrograma());
  w.resize(800, 500);
  QPlainTextEdit* memo = w.Memo("MemoLogAA");
  ASSERT_NE(memo, nullptr);
  w.MemoAdd("MemoLogAA", "curta");
  // A line of 4000 characters plus " fim" makes the memo wider than the window; the scrollbar
  // maximum above zero proves it overflows.
  w.MemoAdd("MemoLogAA", QString(4000, 'x') + " fim");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.LinhasMemo("MemoLogAA").size() == 2; }, 2000));
  w.show();
  w.AtivarAba("tbItemAA", "MemoLogAA");
  QTest::qWaitFor([&] { return memo->isVisible(); }, 1000);
  ASSERT_GT(memo->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(memo->horizontalScrollBar()->value(), 0);
  // A longer line appended while the memo is shown must not move it sideways either.
  w.MemoAdd("MemoLogAA", QString(5000, 'y'));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.LinhasMemo("MemoLogAA").size() == 3; }, 2000));
  EXPECT_EQ(memo->horizontalScrollBar()->value(), 0);

  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}
