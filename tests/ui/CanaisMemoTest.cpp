// Every memo channel reaches a memo that exists: the logs window's memos by
// their names, the main window's hidden Memo1 and Memo4. A line written to a
// channel from a worker thread appears in that memo and in no other.
#include "integrations/Marketplaces.h"
#include "integrations/aiqfome/Aiqfome.h"
#include "support/Controles.h"
#include "ui/Inicial.h"
#include "ui/LogsWindow.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

TEST(CanaisMemo, EveryChannelWritesItsOwnMemo) {
  TfrmInicial frm;
  ILogSink& log = frm;
  auto memo = [&](TCanalMemo c) -> QPlainTextEdit* {
    if (c == TCanalMemo::Memo1 || c == TCanalMemo::Memo4) return frm.findChild<QPlainTextEdit*>(NomeMemo(c));
    return Controle<TfrmLogs>(frm, "frmLogs")->findChild<QPlainTextEdit*>(NomeMemo(c));
  };
  for (TCanalMemo c : CanaisMemo()) ASSERT_NE(memo(c), nullptr) << NomeMemo(c).toStdString();
  QThread* t = QThread::create([&] {
    for (TCanalMemo c : CanaisMemo()) log.Linha(c, "linha de " + NomeMemo(c));
  });
  t->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return t->isFinished(); }, 10000));
  delete t;
  ASSERT_TRUE(QTest::qWaitFor([&] { return memo(TCanalMemo::Memo4)->toPlainText() == "linha de Memo4"; }, 10000));
  for (TCanalMemo c : CanaisMemo()) EXPECT_EQ(memo(c)->toPlainText(), "linha de " + NomeMemo(c));
  log.Limpar(TCanalMemo::Memo4);
  log.Limpar(MemoLogAF);
  ASSERT_TRUE(QTest::qWaitFor([&] { return memo(MemoLogAF)->toPlainText().isEmpty(); }, 10000));
  EXPECT_TRUE(memo(TCanalMemo::Memo4)->toPlainText().isEmpty());
  EXPECT_EQ(memo(TCanalMemo::MemoLogs)->toPlainText(), "linha de MemoLogs");
  frm.FormClose();
}
