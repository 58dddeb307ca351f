#pragma once
// "Cancelamento de Pedido": the operator picks a reason from the platform's
// list, types a free reason where one is asked for, and saves; the request goes
// to the marketplace on a worker and the button waits for it. The list, the
// free text and the check of the form are what the order's marketplace
// declares (TAcoesPlataforma::Cancelamento, asked from the entry points).
#include "core/orders/Cancelamento.h"

#include <QDialog>
#include <QPair>
#include <QSet>
#include <functional>


#include <QComboBox>

// The reason list: open, it is as wide as its longest reason.
class TComboRazoes : public QComboBox {
  Q_OBJECT
public:
  using QComboBox::QComboBox;
  void showPopup() override;
};

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmCancelamento : public QDialog {
  Q_OBJECT
public:
  TfrmCancelamento(IPlatformEntryPoints& plataformas, IConnectionFactory& banco, TPalavrasPendentes& palavras,
                   QWidget* parent = nullptr);

  // The order the window is bound to and the action asked for. Only
  // Vincular writes them once the window is in use: what "Salvar" sends goes
  // to this order, whatever the list or the details panel show meanwhile.
  int CodMov = 0;
  QString CodPedido, Plataforma, Acao;
  // How the window and its messages name the order ("Pedido 1234 - Maria").
  QString Identificacao;

  // Binds the window to an order and an action; an open window is refreshed
  // whole (title, code, reasons, emptied fields).
  void Vincular(int codMov, const QString& codPedido, const QString& plataforma, const QString& acao,
                const QString& identificacao = {});

  void FormShow();
  void CarregarListaOpcoes(const QString& tipoLista);
  void cbRazaoChange();
  void btSalvarClick();
  void btCancelarClick() { close(); }
  // A reason as the list shows it (the tab between code and description
  // shown as " - ").
  static QString TextoExibido(const QString& razao);

  // A message to the operator (a message box; tests replace it).
  std::function<void(const QString&)> MostrarMensagem;
  // After a request ended (UI thread): the order's COD, whether the
  // marketplace took it and whether the order was marked cancelled here.
  std::function<void(int codMov, bool ok, bool marcado)> AoTerminar;
  // Whether a request is on its way (the save button waits for it).
  bool Enviando() const { return FEnviando; }

  QLabel* lbCodPedido = nullptr;
  // The order's name, and what became of the last press of "Salvar" (or why
  // it cannot act).
  QLabel* lbPedidoCliente = nullptr;
  QLabel* lbResultado = nullptr;
  QComboBox* cbRazao = nullptr;
  QFrame* rcMotivo = nullptr;
  QLineEdit* edMotivo = nullptr;
  QPushButton* btSalvar = nullptr;
  QPushButton* btCancelar = nullptr;

protected:
  void showEvent(QShowEvent* e) override;

private:
  // What the order's marketplace declares for this window.
  TCancelamentoPlataforma Declaracao() const;
  // The result line: ok green, otherwise red.
  void MostrarResultado(const QString& texto, bool ok);
  IPlatformEntryPoints& FPlataformas;
  IConnectionFactory& FBanco;
  TPalavrasPendentes& FPalavras;
  bool FEnviando = false;
  // Requests the marketplace took in this run, by order (COD) and action:
  // the window never sends one of them again.
  QSet<QPair<int, QString>> FEnviados;
};
