#pragma once
// The details area beside the order list: the selected order's number, time,
// customer, address, delivery type, item grid, payments and totals, and the
// accept button (whose click the main window connects).
#include "ui/DbLoad.h"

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
  // The order is read on connections from banco.
  explicit TOrderDetailsPanel(IConnectionFactory& banco, QWidget* parent = nullptr);

  // Fills the panel for ifoodmovimento.COD = codMov from the order store. The
  // order is read on a worker; DetalhesCarregados(found) follows once it is on
  // screen, with the panel emptied when the order is gone. A database error is
  // logged and the panel keeps what it showed.
  void DetalhesPedido(int codMov);
  // Waits until the reads started here are on screen (tests).
  bool AguardarCargas(int ms = 10000) const { return FCarga.Aguardar(ms); }
  // Shows details already read.
  void MostrarDetalhes(const TDetalhesPedido& d);
  void LimparCampos();
  // An order left the list: when it is the one shown (or being read), the
  // panel is emptied.
  void PedidoRemovido(int codMov);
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
  void DetalhesCarregados(bool encontrado);
  // The panel was emptied: no order is shown.
  void CamposLimpos();

private:
  // The items' grid under the header, taking the panel's spare height.
  void CriarGridItens(class QVBoxLayout* lay);
  int FCodMov = 0;
  int FPedidoAtual = 0;   // the last read asked for
  int FCodMovPedido = 0;  // the order of that read, while it runs
  TCargaBanco FCarga;
};
