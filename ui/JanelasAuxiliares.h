#pragma once
// Three windows created at start-up and opened by no operator path yet: the
// item check (mapping an order's unrecognised items to the restaurant's
// products), the lost-connection notice and the chat.
#include "ui/DbLoad.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;

class TfrmConferenciaItens : public QDialog {
  Q_OBJECT
public:
  // The items are read on connections from banco.
  explicit TfrmConferenciaItens(IConnectionFactory& banco, QWidget* parent = nullptr);

  // The lists are read and the product written on a worker; AguardarCargas
  // waits until every result has reached the window (tests).
  // The order's items of TIPO 'X'.
  void VerificarItens(int codMov);
  // The products whose name holds busca anywhere (all for an empty text).
  void CarregaItensVorsel(const QString& busca);
  void edBuscaItensChangeTracking();
  void ListItensTrevalinItemClick(QListWidgetItem* item);
  // Assigns the double-clicked product to the item picked on the left.
  void ListItensVorselDblClick(QListWidgetItem* item);

  // A message to the operator (a message box; tests replace it).
  std::function<void(const QString&)> MostrarMensagem;

  QListWidget* ListItensTrevalin = nullptr;
  QListWidget* ListItensVorsel = nullptr;
  QLineEdit* edBuscaItens = nullptr;
  QPushButton* btCancelar = nullptr;
  QPushButton* btSalvar = nullptr;

  bool AguardarCargas(int ms = 10000) const { return FCarga.Aguardar(ms); }

private:
  TCargaBanco FCarga;
  int FBuscaAtual = 0;
};

class TfrmAguarde : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAguarde(QWidget* parent = nullptr);
  void FormShow();
  QLabel* lbMensagem = nullptr;
  QLabel* ImgDialogIcon = nullptr;

protected:
  void showEvent(QShowEvent* e) override;
};

class TfrmChat : public QDialog {
  Q_OBJECT
public:
  explicit TfrmChat(QWidget* parent = nullptr);
  void btClick() {}
  QTextBrowser* Navegador = nullptr;
  QPlainTextEdit* Memo = nullptr;
  QPushButton* bt = nullptr;
};
