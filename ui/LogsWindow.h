#pragma once
// The diagnostics window: one tab per platform with memos that the platform
// code writes its lines, requests and replies into, and the grids of the last
// polling events of the codes that declare one (TAbaLogs::Polling). It lives for the whole run; the memos keep what was
// written since start-up or since the last clearing, up to a bounded number
// of lines each, so a program that runs for weeks does not grow without end.
//
// MemoAdd, MemoClear, MemoText and RespostaPolling may be called from any
// thread: calls from other threads are queued to the UI thread, and the calls
// of one thread are applied in the order they were made.
#include "core/app/Platforms.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <utility>
#include <vector>

class QPlainTextEdit;
class QTabWidget;
class QTableWidget;

struct TConsultaJsonResultado;

class TfrmLogs : public QWidget {
  Q_OBJECT
public:
  // The tabs are those plataformas declares.
  explicit TfrmLogs(const IPlatformEntryPoints& plataformas, QWidget* parent = nullptr);

  // Lines each memo keeps; the oldest go first.
  static constexpr int MaxLinhasMemo = 20000;
  // Changes the bound of every memo (UI thread).
  void DefinirLimiteLinhas(int linhas);

  void MemoAdd(const QString& memoName, const QString& linha);
  void MemoClear(const QString& memoName);
  void MemoAdd(TCanalMemo memo, const QString& linha);
  void MemoText(TCanalMemo memo, const QString& texto);
  // Replaces the memo's whole text.
  void MemoText(const QString& memoName, const QString& texto);
  // Replaces the polling grid of the code's tab (TAbaLogs::Polling) with the
  // events of its polling reply (a JSON array of objects, one row each, the
  // declared fields as columns). Nothing for a code without one.
  void RespostaPolling(const QString& plataforma, const QString& json);
  // Shows a re-fetched order JSON: fills its memos and brings the tab of the
  // first one forward.
  void MostrarConsultaJson(const TConsultaJsonResultado& resultado);
  // Brings a tab forward by its object name ("tbItem" + the code),
  // with the inner tab that holds the memo when one is named.
  void AtivarAba(const QString& tabName, const QString& memoName = {});

  // UI thread: the memo by name (nullptr when unknown), and every memo name.
  QPlainTextEdit* Memo(const QString& memoName) const;
  QStringList Memos() const { return FMemos.keys(); }
  QStringList LinhasMemo(const QString& memoName) const;

  // What a code declares for its tab (null: an unknown code).
  const TAbaLogs* AbaDeclarada(const QString& codigo) const;
  // Every code's declared tab, in table order (with or without a tab).
  const std::vector<std::pair<QString, TAbaLogs>>& AbasDeclaradas() const { return FDeclaradas; }

  // Each tab has an empty area named "pnAcoes" + the tab's suffix (its code)
  // where the platform's action controls are placed.
  QWidget* PainelAcoes(const QString& sufixo) const;

  // The window it opens centred on the first time (the main window).
  void CentrarEm(QWidget* janela) { FJanelaCentro = janela; }

  // A grid a code declares for its tab (TPecaLogs::Grade), by its object
  // name; null when no tab has it.
  QTableWidget* Grade(const QString& nome) const;

  QTabWidget* TabControl = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  // Esc closes the window, as its close button does.
  void keyPressEvent(QKeyEvent* event) override;

private:
  bool FCentralizado = false;
  QPointer<QWidget> FJanelaCentro;
  QPlainTextEdit* NovoMemo(const QString& name, QWidget* parent);
  // The marketplaces' tabs, after "Geral", as each code declares its own
  // (TAcoesPlataforma::Logs), in their declared order.
  void CriarAbasPlataformas(const IPlatformEntryPoints& plataformas);
  void CriarAba(const QString& codigo, const TAbaLogs& declarada);
  QWidget* NovaAba(const QString& objectName, const QString& caption, const QString& sufixo);
  QTabWidget* Interno(QWidget* aba, const QString& name);
  QTableWidget* NovoGrid(const QString& name, const QStringList& colunas, const QList<int>& larguras);

  std::vector<std::pair<QString, TAbaLogs>> FDeclaradas;  // every declared code, in table order
  QHash<QString, QPlainTextEdit*> FMemos;
  QHash<QString, QWidget*> FAbas;         // tab object name -> page
  QHash<QString, QWidget*> FPaineis;      // action area suffix -> widget
};
