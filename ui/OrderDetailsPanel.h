#pragma once
// The details area beside the order list: the selected order's number, time,
// customer, address, delivery type, item grid, payments and totals, and the
// accept button (whose click the main window connects).
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
struct TDetalhesPedido;

class TOrderDetailsPanel : public QWidget {
  Q_OBJECT
public:
  explicit TOrderDetailsPanel(QWidget* parent = nullptr);

  // Fills the panel for ifoodmovimento.COD = codMov from the order store (one
  // connection). Returns false, with the panel emptied, when the order is gone.
  // Database errors reach the caller; the panel then keeps what it showed.
  bool DetalhesPedido(int codMov);
  // Shows details already read.
  void MostrarDetalhes(const TDetalhesPedido& d);
  void LimparCampos();
  void LimparGridItens();

  int CodMovExibido() const { return FCodMov; }

  QLabel *lbNumPedido = nullptr, *lbDataHoraPedido = nullptr, *lbTipoCliente = nullptr, *lbTipoEntrega = nullptr;
  QLabel *lbNome = nullptr, *lbTelefone = nullptr, *lbEnd = nullptr, *lbNum = nullptr, *lbCompl = nullptr;
  QLabel *lbBairro = nullptr, *lbCidade = nullptr, *lbCep = nullptr;
  QLineEdit* edReferencia = nullptr;
  QPlainTextEdit* memoReferencia = nullptr;
  QPlainTextEdit* memoFormasPagamento = nullptr;
  QLabel *lbSubTotal = nullptr, *lbTaxaEntrega = nullptr, *lbTotalPagar = nullptr, *lbTroco = nullptr,
         *lbDescontos = nullptr;
  QTableWidget* gridItens = nullptr;
  QPushButton* btAceitar = nullptr;

signals:
  // Before reading an order: stop any sound that is playing.
  void PararSom();
  // An order is shown: its code and platform for the cancellation window and
  // the selected order (CodMovPlataforma).
  void PedidoExibido(int codMov, const QString& codPedido, const QString& plataforma);

private:
  int FCodMov = 0;
};
