#pragma once
// The order list: one card per order of the service type being shown, the
// three filter buttons with their hover callout, and the scheduled-orders
// callout. Everything here runs on the UI thread; database errors of the list
// operations reach the caller (the click handlers catch and log their own).
#include "core/app/Platforms.h"
#include "ui/DbLoad.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QListView;
class QPushButton;
class QToolButton;
class QFrame;
class QPropertyAnimation;
class QGraphicsOpacityEffect;
struct TCartaoPedido;

// One card as the list holds it.
struct TCartaoLista {
  int Cod = 0;          // the card's tag: ifoodmovimento.COD
  QString Cliente;      // Text1
  QString Texto;        // Text3: label, " - ", "R$" and the amount
  QPixmap Plataforma;   // Image4
  QPixmap Status;       // Image2
  QString CodPlataforma;
  QString Valor;
  bool Cancelado = false;  // its order is cancelled (TOrderStore::StatusCancelado): the card says so
};

// A card's second line: the label and amount, and "CANCELADO" for a cancelled order.
QString TextoCartaoLista(const QString& rotulo, const QString& valor, bool cancelado);

class TOrderListModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Roles { CodRole = Qt::UserRole + 1, TextoRole, FotoPlataformaRole, FotoStatusRole, PlataformaRole, CanceladoRole };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Adds a card on top or at the end. A card with the same tag already in the
  // list is replaced (moved on top for "on top"), so no order shows twice.
  void Adicionar(const TCartaoLista& card, bool noTopo);
  // Appends many cards in one step (same rule for tags already present).
  void AdicionarVarios(std::vector<TCartaoLista> cards);
  bool Remover(int cod);  // the first card with that tag
  int DefinirStatus(int cod, const QPixmap& status);  // every card with that tag; returns how many
  void Limpar();
  int Linha(int cod) const;  // -1 when absent
  const TCartaoLista& Cartao(int row) const { return FCards[size_t(row)]; }
  // A row is being removed (the view may move the current row meanwhile).
  bool Removendo() const { return FRemovendo; }

private:
  bool FRemovendo = false;
  std::vector<TCartaoLista> FCards;
};

// Draws a card: platform picture (left), customer name and label (middle),
// status picture (right, centred).
class TOrderCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr int AlturaCartao = 65;
  static constexpr int LarguraMinimaCartao = 220;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TOrderListPanel : public QWidget {
  Q_OBJECT
public:
  // The cards are read on connections from banco, with the declarations of
  // plataformas (which outlives the panel).
  TOrderListPanel(IConnectionFactory& banco, const IPlatformEntryPoints& plataformas, QWidget* parent = nullptr);

  // Whether the database is reachable (the click handlers do nothing while it
  // is not). Until one is given the list counts as disconnected.
  void DefinirBancoConectado(std::function<bool()> conectado) { FBancoConectado = std::move(conectado); }

  // Appends the cards of one service type ("E", "A", "CM"/"C"); other types add nothing.
  void ListaPedidos(const QString& tipoAtendimento);
  // Adds one card: "NOVO" on top, "LISTAR" at the end. Valor is decimal text with '.'.
  void AdicionarPedidoList(int cod, const QString& cliente, const QByteArray& fotoStatus,
                           const QByteArray& fotoPlataforma, const QString& modo, const QString& valor,
                           const QString& plataforma, const QString& rotulo, bool cancelado = false);
  // "F" removes the card; "A", "P", "R", "C", "T", "V" change its status picture.
  void EditarPedidoList(int codPedido, const QString& status);
  // "E", "A", "CM" or "C": title and filter word, then the list reloaded.
  void FiltrarPedidos(const QString& tipo);
  void AlertaAgendamentos(bool mostrar);

  // A new order was written: its card on top when the list shows its group,
  // otherwise the list switched to its group (FiltrarPorPedidoNovo).
  void MostrarPedidoNovo(int codMov, const QString& tipoAtendimento);
  // An order arrived that switches the list to group tipo (or reloads it):
  // at once, or, while the operator's attention is on the list, once it
  // leaves (the notice counts it meanwhile).
  void FiltrarPorPedidoNovo(const QString& tipo);

  // The list holds still under the operator: while the pointer rests on it,
  // or on the window it stands in while that window is active (see
  // DefinirJanelaObservada), or a menu of it is open, a new order moves no
  // card on screen. Its card goes in above the visible ones with the scroll
  // moved by its height, or, while the list is too short to scroll that far,
  // waits outside the list. The notice (btNovosPedidos, in a strip of its own
  // above the cards: it covers none) counts the new orders not in sight; the
  // list shows the newest when the pointer leaves the list and the window, the
  // window is left for another, the menu closes over another place, the
  // operator scrolls to the top, or the notice is clicked. The menu is told
  // by its owner.
  void DefinirMenuAberto(bool aberto);
  // The window whose pointer counts as the operator's attention while it is
  // active (the main window); none: only the list's own.
  void DefinirJanelaObservada(QWidget* janela);
  bool AtencaoNaLista() const { return FMenuAberto || PonteiroNaLista() || PonteiroNaJanela(); }
  // New orders announced by the notice (0: it is hidden).
  int NovosAguardando() const { return FNovosAguardando; }
  // Cards held back while the list could not make room above (not in the model yet).
  int CartoesRetidos() const { return int(FRetidos.size()); }
  // The newest on top: the held cards go in, a group change waiting runs,
  // the list scrolls to its top and the notice goes.
  void MostrarNovos();
  // One card read again from the order store (status picture, texts); a card
  // whose order left the store or is finished ('F') is removed.
  void RecarregarPedido(int codMov);
  // The list reloaded with the group it shows now.
  void AtualizarLista();
  // Every database read of the list runs on a worker; this waits until their
  // results are on screen (tests and benchmarks).
  bool AguardarCargas(int ms = 10000) const { return FCarga.Aguardar(ms); }

  // The group shown now ("E" at start) and the filter word (empty until the
  // first filter change, as the imports expect).
  QString TipoAtual() const { return FTipoAtual; }
  QString FiltroAtual() const;

  TOrderListModel* Modelo() const { return FModelo; }

  // No card selected or current.
  void LimparSelecao();
  // The card of codMov selected without asking for its details (they are
  // shown already); nothing when it is not listed.
  void MarcarSelecionado(int codMov);

  // Event handlers, public so tests drive them like the operator does.
  void ListViewPedidosItemClick(const QModelIndex& index);
  void ListViewPedidosDblClick();

  QListView* ListViewPedidos = nullptr;
  QLabel* lbTituloListaPedido = nullptr;
  QToolButton* btFiltroEntregas1 = nullptr;
  QToolButton* btFiltroAgendados = nullptr;
  QToolButton* btFiltroComandas = nullptr;
  QToolButton* btFiltroAgendamentos = nullptr;
  QFrame* rcBtListaPedidosEntrega = nullptr;
  QFrame* rcBtListaPedidosAgendados = nullptr;
  QFrame* rcBtListaPedidosComanda = nullptr;
  QFrame* popupInfoBotoesFiltros = nullptr;
  QLabel* lbFiltroInfo = nullptr;
  QFrame* popupAgendamento = nullptr;
  QLabel* lbAlertaAgendamentos = nullptr;
  QPushButton* btNovosPedidos = nullptr;
  QWidget* rcNovosPedidos = nullptr;  // the notice's strip above the cards

signals:
  // A card was clicked (or reached with the keyboard) with the database
  // reachable: show its details.
  void PedidoSelecionado(int codMov);
  // The same while the database is away: the details cannot be read.
  void PedidoSelecionadoSemBanco(int codMov);
  // A double click on a card whose marketplace offers it: fetch its JSON again.
  void ConsultarJsonPedido(const QString& codPedido, const QString& plataforma);
  // A double click on any card: show the logs window.
  void MostrarLogs();
  // A card left the list (its order was deleted or finished).
  void PedidoRemovido(int codMov);
  // The list changed to another group: no card of the one before is listed.
  void GrupoTrocado();
  // A full listing is on screen (after a group change or a reload).
  void ListaCarregada();

protected:
  bool eventFilter(QObject* obj, QEvent* event) override;

private:
  TDeclaracoesPlataformas FDeclaracoes;
  QPixmap Imagem(const QByteArray& bytes);
  void Destacar(QFrame* rc, bool ligado);
  void MostrarInfoFiltro(QToolButton* bt, int y);
  void ManterPosicaoLista();
  void CriarAvisoNovos();
  void AtualizarAvisoNovos();
  // Whether a card inserted on top can be kept out of sight by the scroll.
  bool CabeAcimaDaVista() const;
  void PonteiroSaiu();
  // The pointer entered the list, is still inside it, and no modal window
  // stands over the list's window (a leave can go unreported: a menu or a
  // window opened over the list takes it).
  bool PonteiroNaLista() const;
  // The observed window is active and the pointer is over it (no other
  // program window stands modal over it).
  bool PonteiroNaJanela() const;
  // Whatever waits (cards held, a group change) is shown once attention ends.
  void SoltarSemAtencao();
  // Before an arrival: a pointer that left unreported counts as gone.
  void ConferirPonteiro();

  TOrderListModel* FModelo = nullptr;
  // The first card on screen before a change of the rows, and its top.
  QPersistentModelIndex FAncora;
  int FAncoraY = 0;
  std::function<bool()> FBancoConectado;
  // The card whose details were last asked for.
  int FCodEmitido = 0;
  TCargaBanco FCarga;
  // Bumped whenever the list is emptied: a read started before that is stale.
  int FGeracao = 0;
  QString FTipoAtual = "E";
  bool FPonteiroSobre = false;
  QWidget* FJanela = nullptr;
  bool FMenuAberto = false;
  int FNovosAguardando = 0;
  // New cards held back while the list had no room above (oldest first).
  std::vector<TCartaoLista> FRetidos;
  // A group change an arrival asked for while the operator was on the list.
  QString FFiltroPendente;
  QHash<QByteArray, QPixmap> FImagens;  // decoded pictures (a handful of distinct blobs)
};
