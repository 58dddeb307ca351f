#pragma once
// The details area beside the order list: the selected order's number, time,
// customer, address, delivery type, item grid, payments and totals, and the
// accept button (whose click the main window connects).
#include "core/app/Platforms.h"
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
  enum class TEstado { Vazio, Lendo, Exibindo, Falhou };

public:
  // The order is read on connections from banco.
  TOrderDetailsPanel(IConnectionFactory& banco, const IPlatformEntryPoints& plataformas, QWidget* parent = nullptr);

  // Fills the panel for ifoodmovimento.COD = codMov from the order store. The
  // order is read on a worker; DetalhesCarregados(found) follows once it is on
  // screen, with the panel emptied when the order is gone. While it is read
  // the previous order's values are greyed out and its actions are off; a
  // database error is logged and the panel shows, empty, that it could not
  // read the selected order (TentarNovamente reads it again).
  void DetalhesPedido(int codMov);
  // The order was selected while the database is known to be away: the panel
  // shows that it cannot show it, without trying.
  void PedidoIndisponivel(int codMov);
  // Reads again the selected order the panel could not read (the database is
  // back); nothing otherwise.
  void TentarNovamente();
  // Whether the database answers (the last check). While it does not, the
  // order on screen stays shown but its actions are off, and the panel says
  // why.
  void DefinirBancoConectado(bool conectado);
  // Waits until the reads started here are on screen (tests).
  bool AguardarCargas(int ms = 10000) const { return FCarga.Aguardar(ms); }
  // Shows details already read.
  void MostrarDetalhes(const TDetalhesPedido& d);
  void LimparCampos();
  // An order left the list: when it is the one shown (or being read), the
  // panel is emptied.
  void PedidoRemovido(int codMov);

  int CodMovExibido() const { return FCodMov; }
  // The order the panel is meant to show: the one on screen, being read, or
  // that could not be read (0: none).
  int CodMovSelecionado() const { return FCodMovAlvo; }
  // The selected order's details are on screen: its actions may act on it.
  bool PedidoDisponivel() const { return FEstado == TEstado::Exibindo && FCodMov > 0 && FBancoConectado; }
  // The selected order's details are being read.
  bool Lendo() const { return FEstado == TEstado::Lendo; }
  // How the questions name the order on screen ("Pedido 1234 - Maria").
  QString IdentificacaoExibida() const { return FIdentificacao; }
  // Why the order's actions are off (empty while they may act).
  QString MotivoIndisponivel() const;
  // The order shown is cancelled: it stays shown (and may be deleted) but is
  // never accepted.
  bool Cancelado() const { return PedidoDisponivel() && FCancelado; }
  // Why "Aceitar pedido" cannot act (empty while it may).
  QString MotivoSemAceite() const;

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
  // What the panel cannot show (reading, database away, nothing selected).
  QLabel* lbEstadoDetalhes = nullptr;

signals:
  // Before reading an order: stop any sound that is playing.
  void PararSom();
  // An order is shown: its code and platform for the cancellation window and
  // the selected order (CodMovPlataforma).
  void PedidoExibido(int codMov, const QString& codPedido, const QString& plataforma);
  void DetalhesCarregados(bool encontrado);
  // The panel was emptied: no order is shown.
  void CamposLimpos();
  // Whether the selected order's actions may act changed (PedidoDisponivel).
  void DisponibilidadeMudou();

private:
  TDeclaracoesPlataformas FDeclaracoes;
  // The items' grid under the header, taking the panel's spare height.
  void CriarGridItens(class QVBoxLayout* lay);
  // The notes, the payments and the totals side by side under the items.
  void CriarRodape(QVBoxLayout* lay);
  void DefinirEstado(TEstado estado, const QString& texto = {});
  void LimparValores();
  int FCodMov = 0;
  int FCodMovAlvo = 0;
  bool FCancelado = false;
  QString FIdentificacao;
  TEstado FEstado = TEstado::Vazio;
  bool FBancoConectado = true;
  int FPedidoAtual = 0;   // the last read asked for
  int FCodMovPedido = 0;  // the order of that read, while it runs
  QWidget* FConteudo = nullptr;  // every value of the order, greyed out while not current
  TCargaBanco FCarga;
};
