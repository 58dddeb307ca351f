/*
 * Keeps and draws the list of order cards and decides when new orders may appear in it.
 * TOrderListModel holds one TCartaoLista per order code, TOrderCardDelegate paints each card, and
 * TOrderListPanel builds the title, the filter buttons, the new-orders notice and the list. Reads
 * go through FCarga, and their callbacks turn TCartaoPedido into cards for the model. FGeracao is
 * raised by each full listing so that results of older reads are dropped. While the operator's
 * attention is on the list, new cards and a pending group change wait in FRetidos, FFiltroPendente
 * and FNovosAguardando until MostrarNovos releases them: when the pointer leaves, the list is
 * scrolled to the top, the wheel turns up at the top, or the notice is clicked.
 */
#include "ui/OrderListPanel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QItemSelectionModel>

#include "core/infra/Errors.h"
#include "core/models/OrderList.h"
#include "core/orders/OrderStore.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QCursor>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

// ---------------------------------------------------------------------------
// Model

int TOrderListModel::rowCount(const QModelIndex& parent) const {
  // The model is flat: only the invisible root has rows.
  return parent.isValid() ? 0 : int(FCards.size());
}

QVariant TOrderListModel::data(const QModelIndex& index, int role) const {
  // Rows past the end give an empty QVariant rather than reading outside FCards.
  if (!index.isValid() || index.row() >= int(FCards.size())) return {};
  const TCartaoLista& c = FCards[size_t(index.row())];
  // DisplayRole carries the customer, which the delegate draws in bold as the card's first line.
  switch (role) {
    case Qt::DisplayRole:
      return c.Cliente;
    case CodRole:
      return c.Cod;
    case TextoRole:
      return c.Texto;
    case FotoPlataformaRole:
      return c.Plataforma;
    case FotoStatusRole:
      return c.Status;
    case PlataformaRole:
      return c.CodPlataforma;
    case CanceladoRole:
      return c.Cancelado;
    default:
      return {};
  }
}

// Linear search by order code; -1 when the code is not listed.
int TOrderListModel::Linha(int cod) const {
  for (size_t i = 0; i < FCards.size(); ++i)
    if (FCards[i].Cod == cod) return int(i);
  return -1;
}

// Codes stay unique. A listed card is replaced in place unless it must go to the top and is not
// there already; in that case it is removed and inserted again at row 0. Example: code 7 at row 3
// with noTopo leaves row 3 and becomes row 0.
void TOrderListModel::Adicionar(const TCartaoLista& card, bool noTopo) {
  const int existente = Linha(card.Cod);
  if (existente >= 0) {
    if (!noTopo || existente == 0) {
      FCards[size_t(existente)] = card;
      emit dataChanged(index(existente), index(existente));
      return;
    }
    // While set, the panel's currentChanged handler ignores the current row moving to a neighbour
    // because the current card is being removed.
    FRemovendo = true;
    beginRemoveRows({}, existente, existente);
    FCards.erase(FCards.begin() + existente);
    endRemoveRows();
    FRemovendo = false;
  }
  // A card not yet listed goes on top or at the end.
  const int row = noTopo ? 0 : int(FCards.size());
  beginInsertRows({}, row, row);
  FCards.insert(FCards.begin() + row, card);
  endInsertRows();
}

// Cards already listed are updated in place, found through a code-to-row map built once. New codes
// are kept once each, in arrival order, and appended at the end. Example: rows {5, 9} and input
// {9, 3, 3, 4} update row 1 and append 3 and 4 as rows 2 and 3.
void TOrderListModel::AdicionarVarios(std::vector<TCartaoLista> cards) {
  QHash<int, int> linhas;
  for (size_t i = 0; i < FCards.size(); ++i) linhas.insert(FCards[i].Cod, int(i));
  std::vector<TCartaoLista> novos;
  QSet<int> vistos;
  for (TCartaoLista& c : cards) {
    auto it = linhas.constFind(c.Cod);
    if (it != linhas.constEnd()) {
      FCards[size_t(*it)] = std::move(c);
      emit dataChanged(index(*it), index(*it));
    } else if (!vistos.contains(c.Cod)) {
      vistos.insert(c.Cod);
      novos.push_back(std::move(c));
    }
  }
  // Nothing new: no insertion is announced, so the position-keeping handlers do not run.
  if (novos.empty()) return;
  const int first = int(FCards.size());
  // A single insertion for the whole batch, so the list keeps its position once rather than once
  // per card.
  beginInsertRows({}, first, first + int(novos.size()) - 1);
  for (TCartaoLista& c : novos) FCards.push_back(std::move(c));
  endInsertRows();
}

// Returns whether a card left; callers emit PedidoRemovido only then.
bool TOrderListModel::Remover(int cod) {
  const int row = Linha(cod);
  if (row < 0) return false;
  FRemovendo = true;
  beginRemoveRows({}, row, row);
  FCards.erase(FCards.begin() + row);
  endRemoveRows();
  FRemovendo = false;
  return true;
}

// Only the status picture changes, and only FotoStatusRole is reported. Returns how many cards
// matched: 0 when the order is not listed.
int TOrderListModel::DefinirStatus(int cod, const QPixmap& status) {
  int n = 0;
  for (size_t i = 0; i < FCards.size(); ++i) {
    if (FCards[i].Cod != cod) continue;
    FCards[i].Status = status;
    emit dataChanged(index(int(i)), index(int(i)), {FotoStatusRole});
    ++n;
  }
  return n;
}

// A reset rather than a removal, so the rowsAboutToBeRemoved and rowsRemoved handlers do not run.
// An already empty list sends no reset.
void TOrderListModel::Limpar() {
  if (FCards.empty()) return;
  beginResetModel();
  FCards.clear();
  endResetModel();
}

// ---------------------------------------------------------------------------
// Card delegate

QSize TOrderCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // A card is as wide as the list shows it: it never asks for more width
  // (the list does not scroll sideways).
  (void)option;
  // Every card has the same fixed size, which matches setUniformItemSizes on the list.
  return QSize(LarguraMinimaCartao, AlturaCartao);
}

// Layout: a 50-pixel platform square on the left and a 32-pixel status square on the right, both
// centred vertically, with the customer and the card text between them.
void TOrderCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  const QRect r = option.rect;
  // Selected cards are light blue, cards under the mouse paler, others white.
  const bool selecionado = option.state & QStyle::State_Selected;
  p->fillRect(r, selecionado ? QColor("#dbe9fb") : (option.state & QStyle::State_MouseOver) ? QColor("#f3f7fc")
                                                                                             : QColor(Qt::white));
  p->setPen(QColor("#e2e2e2"));
  // A grey line under each card separates it from the next.
  p->drawLine(r.bottomLeft(), r.bottomRight());

  const int margem = 6;
  // The top offset centres the square. Example: in a card 70 pixels high it starts 10 pixels below
  // the card's top.
  const QRect rPlataforma(r.left() + margem, r.top() + (r.height() - 50) / 2, 50, 50);
  const QPixmap plataforma = index.data(TOrderListModel::FotoPlataformaRole).value<QPixmap>();
  if (!plataforma.isNull()) {
    p->drawPixmap(rPlataforma, plataforma);  // stretched
  } else {
    // No picture for the platform: its code stands there, so the column
    // never shows empty.
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor("#2b3a55"));
    p->drawRoundedRect(rPlataforma.adjusted(3, 3, -3, -3), 8, 8);
    QFont fc = option.font;
    fc.setBold(true);
    fc.setPixelSize(16);
    p->setFont(fc);
    p->setPen(Qt::white);
    // At most the first three characters of the platform code are drawn in the placeholder.
    p->drawText(rPlataforma, Qt::AlignCenter, index.data(TOrderListModel::PlataformaRole).toString().left(3));
  }

  const QRect rStatus(r.right() - margem - 32, r.top() + (r.height() - 32) / 2, 32, 32);
  const QPixmap status = index.data(TOrderListModel::FotoStatusRole).value<QPixmap>();
  // The status picture keeps its aspect ratio inside 32×32, unlike the platform picture, which is
  // stretched to its square.
  if (!status.isNull()) p->drawPixmap(rStatus, status.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));

  // The text column spans from 8 pixels right of the platform square to 6 pixels left of the
  // status square.
  const int left = rPlataforma.right() + 8;
  const int right = rStatus.left() - 6;
  QFont f = option.font;
  f.setBold(true);
  p->setFont(f);
  p->setPen(Qt::black);
  const QFontMetrics fmNome(f);
  const QRect rNome(left, r.top() + 6, right - left, fmNome.height());
  // The customer stays on one line, cut with an ellipsis when it is wider than the column.
  p->drawText(rNome, Qt::AlignLeft | Qt::AlignVCenter,
              fmNome.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, rNome.width()));
  f.setBold(false);
  p->setFont(f);
  // The card text fills the rest of the card height and wraps by words. Cancelled cards draw it in
  // bold red.
  const QRect rTexto(left, rNome.bottom() + 2, right - left, r.bottom() - rNome.bottom() - 4);
  if (index.data(TOrderListModel::CanceladoRole).toBool()) {
    f.setBold(true);
    p->setFont(f);
    p->setPen(QColor("#c00000"));
  }
  p->drawText(rTexto, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, index.data(TOrderListModel::TextoRole).toString());
  // Restores the state saved at the start so this card's pen, brush, font and render hint do not
  // reach the next card.
  p->restore();
}

// ---------------------------------------------------------------------------
// Panel

namespace {

// Highlight rectangle created fully transparent. Destacar fades it in and out through this opacity
// effect.
QFrame* Destaque(QWidget* parent, const char* name) {
  auto* rc = new QFrame(parent);
  rc->setObjectName(name);
  rc->setStyleSheet(QString("QFrame#%1 { background: #ffcc33; border-radius: 6px; }").arg(name));
  auto* eff = new QGraphicsOpacityEffect(rc);
  eff->setOpacity(0);
  rc->setGraphicsEffect(eff);
  return rc;
}

// Mouse tracking lets MouseMove reach the panel's event filter with no button held, so the info
// popup follows the pointer.
QToolButton* BotaoFiltro(QWidget* parent, const char* name, const QString& texto) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(texto);
  b->setAutoRaise(true);
  b->setMouseTracking(true);
  b->setMinimumSize(72, 40);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// A hidden dark popup holding one white label. The label is handed back through the reference
// parameter.
QFrame* Callout(QWidget* parent, const char* name, const char* labelName, QLabel*& label) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  f->setStyleSheet(QString("QFrame#%1 { background: #333; border-radius: 5px; } QLabel { color: white; }").arg(name));
  auto* lay = new QHBoxLayout(f);
  lay->setContentsMargins(10, 6, 10, 6);
  label = new QLabel(f);
  label->setObjectName(labelName);
  lay->addWidget(label);
  f->hide();
  return f;
}

}  // namespace

// Order matters: the list is added to the layout before CriarAvisoNovos, because the notice strip
// is inserted at the list's position.
TOrderListPanel::TOrderListPanel(IConnectionFactory& banco, const IPlatformEntryPoints& plataformas, QWidget* parent)
    : QWidget(parent), FDeclaracoes(plataformas.Declaracoes()), FCarga(this, banco) {
  setObjectName("pnListaPedidos");
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);

  lbTituloListaPedido = new QLabel("PEDIDOS DE ENTREGA", this);
  lbTituloListaPedido->setObjectName("lbTituloListaPedido");
  // TagString holds the word of the current filter for FiltroAtual. It is empty until the first
  // FiltrarPedidos.
  lbTituloListaPedido->setProperty("TagString", QString());
  QFont tf = lbTituloListaPedido->font();
  tf.setBold(true);
  // The title is 20% larger than the default font.
  tf.setPointSizeF(tf.pointSizeF() * 1.2);
  lbTituloListaPedido->setFont(tf);
  lay->addWidget(lbTituloListaPedido);

  auto* barra = new QWidget(this);
  barra->setObjectName("lyBotoesFiltros");
  auto* grid = new QGridLayout(barra);
  grid->setContentsMargins(0, 0, 0, 0);
  rcBtListaPedidosEntrega = Destaque(barra, "rcBtListaPedidosEntrega");
  rcBtListaPedidosAgendados = Destaque(barra, "rcBtListaPedidosAgendados");
  rcBtListaPedidosComanda = Destaque(barra, "rcBtListaPedidosComanda");
  btFiltroEntregas1 = BotaoFiltro(barra, "btFiltroEntregas1", "Entregas");
  btFiltroAgendados = BotaoFiltro(barra, "btFiltroAgendados", "Agendados");
  btFiltroComandas = BotaoFiltro(barra, "btFiltroComandas", "Comandas");
  // The "!" button only shows the scheduled-orders popup, so it is narrower than the filter
  // buttons.
  btFiltroAgendamentos = BotaoFiltro(barra, "btFiltroAgendamentos", "!");
  btFiltroAgendamentos->setMinimumSize(32, 40);
  // Each button lies on its highlight rectangle (same cell, drawn above it).
  grid->addWidget(rcBtListaPedidosEntrega, 0, 0);
  grid->addWidget(btFiltroEntregas1, 0, 0);
  grid->addWidget(rcBtListaPedidosAgendados, 0, 1);
  grid->addWidget(btFiltroAgendados, 0, 1);
  grid->addWidget(rcBtListaPedidosComanda, 0, 2);
  grid->addWidget(btFiltroComandas, 0, 2);
  grid->addWidget(btFiltroAgendamentos, 0, 3);
  lay->addWidget(barra);

  FModelo = new TOrderListModel(this);
  ListViewPedidos = new QListView(this);
  ListViewPedidos->setObjectName("ListViewPedidos");
  ListViewPedidos->setModel(FModelo);
  ListViewPedidos->setItemDelegate(new TOrderCardDelegate(ListViewPedidos));
  ListViewPedidos->setUniformItemSizes(true);
  ListViewPedidos->setSelectionMode(QAbstractItemView::SingleSelection);
  ListViewPedidos->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  ListViewPedidos->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListViewPedidos->setMouseTracking(true);
  ListViewPedidos->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ListViewPedidos->setResizeMode(QListView::Adjust);
  // Leaves 24 pixels beyond a card's width for the list's frame and vertical scroll bar.
  ListViewPedidos->setMinimumWidth(TOrderCardDelegate::LarguraMinimaCartao + 24);
  lay->addWidget(ListViewPedidos, 1);
  ManterPosicaoLista();
  CriarAvisoNovos();

  popupInfoBotoesFiltros = Callout(this, "popupInfoBotoesFiltros", "lbFiltroInfo", lbFiltroInfo);
  popupAgendamento = Callout(this, "popupAgendamento", "lbAlertaAgendamentos", lbAlertaAgendamentos);

  // Each filter button lists its group: "E", "A" or "CM".
  connect(btFiltroEntregas1, &QToolButton::clicked, this, [this] { FiltrarPedidos("E"); });
  connect(btFiltroAgendados, &QToolButton::clicked, this, [this] { FiltrarPedidos("A"); });
  connect(btFiltroComandas, &QToolButton::clicked, this, [this] { FiltrarPedidos("CM"); });
  // The popup is shown on press and hidden on release, so it is visible only while the button is
  // held.
  connect(btFiltroAgendamentos, &QToolButton::pressed, this, [this] {
    // Before any check of the scheduled orders there is nothing to say.
    if (lbAlertaAgendamentos->text().isEmpty()) return;
    popupAgendamento->adjustSize();
    const QPoint p = btFiltroAgendamentos->mapTo(this, QPoint(0, btFiltroAgendamentos->height() + 4));
    // Clamps x so the popup stays inside the panel. Example: panel 300 wide, popup 200 wide,
    // button at x 150 gives x 100.
    popupAgendamento->move(std::max(0, std::min(p.x(), width() - popupAgendamento->width())), p.y());
    popupAgendamento->show();
    popupAgendamento->raise();
  });
  connect(btFiltroAgendamentos, &QToolButton::released, popupAgendamento, &QWidget::hide);
  // Only these three buttons get the hover highlight and the info popup. The event filter maps any
  // other button to the Comandas rectangle.
  for (QToolButton* b : {btFiltroEntregas1, btFiltroAgendados, btFiltroComandas}) b->installEventFilter(this);

  connect(ListViewPedidos, &QListView::clicked, this, &TOrderListPanel::ListViewPedidosItemClick);
  // A card made current otherwise than by the mouse (the keyboard, a
  // selection made by the program) shows its details as a click does; a
  // card that becomes current because the one before it left the list
  // does not.
  connect(ListViewPedidos->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& atual) {
            // While a mouse button is down, the click handler deals with the selection instead.
            if (FModelo->Removendo() || QGuiApplication::mouseButtons() != Qt::NoButton) return;
            // A code equal to the last one emitted asks for nothing, such as after
            // MarcarSelecionado.
            if (atual.isValid() && ListViewPedidos->selectionModel()->isSelected(atual) &&
                atual.data(TOrderListModel::CodRole).toInt() != FCodEmitido)
              ListViewPedidosItemClick(atual);
          });
  connect(ListViewPedidos, &QListView::doubleClicked, this, [this] { ListViewPedidosDblClick(); });
}

// The handlers run before and after every row insertion and removal, but not on Limpar's reset.
void TOrderListPanel::ManterPosicaoLista() {
  // Cards added or removed above the viewport while the operator has
  // scrolled, or while the pointer is on the list, leave the cards on screen
  // where they are: the card under the mouse stays the one aimed at, and the
  // selected one stays in view.
  auto antes = [this] {
    // Each change starts without an anchor. A stale anchor from an earlier change would shift the
    // list wrongly.
    FAncora = QPersistentModelIndex();
    // At the top the list shows the newest, unless the operator is on it.
    if (ListViewPedidos->verticalScrollBar()->value() <= 0 && !AtencaoNaLista()) return;
    // The card at the viewport's top-left corner is the topmost card on screen, even when it is
    // only partly visible.
    const QModelIndex topo = ListViewPedidos->indexAt(QPoint(1, 1));
    if (!topo.isValid()) return;
    FAncora = topo;
    FAncoraY = ListViewPedidos->visualRect(topo).top();
  };
  auto depois = [this] {
    if (!FAncora.isValid()) return;
    const QPersistentModelIndex ancora = FAncora;
    FAncora = QPersistentModelIndex();
    // Forces the layout now, so visualRect already counts the inserted or removed rows.
    ListViewPedidos->doItemsLayout();
    // Example: the anchor was at y -20 and a 70-pixel card went above it, leaving it at 50. The
    // scroll value grows by 70 and the anchor is back at -20. A removed anchor is invalid, so
    // nothing moves.
    const int desvio = ListViewPedidos->visualRect(ancora).top() - FAncoraY;
    if (desvio == 0) return;
    QScrollBar* barra = ListViewPedidos->verticalScrollBar();
    barra->setValue(barra->value() + desvio);
  };
  connect(FModelo, &QAbstractItemModel::rowsAboutToBeInserted, this, antes);
  connect(FModelo, &QAbstractItemModel::rowsInserted, this, depois);
  connect(FModelo, &QAbstractItemModel::rowsAboutToBeRemoved, this, antes);
  connect(FModelo, &QAbstractItemModel::rowsRemoved, this, depois);
}

// Adds the cancelled mark to the card text when the order is cancelled.
QString TextoCartaoLista(const QString& rotulo, const QString& valor, bool cancelado) {
  const QString texto = TextoCartao(rotulo, valor);
  return cancelado ? texto + " - CANCELADO" : texto;
}

QString TOrderListPanel::FiltroAtual() const { return lbTituloListaPedido->property("TagString").toString(); }

// Pictures are cached by their raw bytes. Empty bytes give a null pixmap, which the delegate draws
// as the platform placeholder or as no status. Bytes that fail to decode are cached as a null
// pixmap too.
QPixmap TOrderListPanel::Imagem(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  auto it = FImagens.constFind(bytes);
  if (it != FImagens.constEnd()) return *it;
  QPixmap pix;
  pix.loadFromData(bytes);
  // Past 256 entries the whole cache is dropped at once, not only the oldest entry.
  if (FImagens.size() > 256) FImagens.clear();  // pictures change rarely; keep the cache small
  FImagens.insert(bytes, pix);
  return pix;
}

// "NOVO" marks an order that just arrived and may go on top. Any other mode refreshes a card in
// place, or appends it when it is not listed.
void TOrderListPanel::AdicionarPedidoList(int cod, const QString& cliente, const QByteArray& fotoStatus,
                                          const QByteArray& fotoPlataforma, const QString& modo,
                                          const QString& valor, const QString& plataforma, const QString& rotulo,
                                          bool cancelado) {
  TCartaoLista c;
  c.Cod = cod;
  c.Cliente = cliente;
  c.Plataforma = Imagem(fotoPlataforma);
  c.Status = Imagem(fotoStatus);
  c.CodPlataforma = plataforma;
  c.Valor = valor;
  c.Cancelado = cancelado;
  c.Texto = TextoCartaoLista(rotulo, valor, cancelado);
  // Refreshes whether the pointer really is on the list before AtencaoNaLista is asked.
  if (modo == "NOVO") ConferirPonteiro();
  const bool novo = modo == "NOVO" && FModelo->Linha(cod) < 0;
  // Already listed while the operator is on the list: it is updated in its row.
  if (modo == "NOVO" && !novo && AtencaoNaLista()) {
    // Already listed: it changes where it is rather than jump to the top
    // under the operator.
    FModelo->Adicionar(c, false);
    return;
  }
  // A new card is held when inserting it above the cards on screen could not keep them in place. A
  // held card of the same code is replaced, so the waiting count grows only once per order.
  if (novo && AtencaoNaLista() && !CabeAcimaDaVista()) {
    // No room above the cards on screen: it waits until the operator looks.
    for (TCartaoLista& r : FRetidos)
      if (r.Cod == cod) {
        r = c;
        return;
      }
    FRetidos.push_back(c);
    ++FNovosAguardando;
    AtualizarAvisoNovos();
    return;
  }
  // A "NOVO" card goes on top, even moving a listed one there. Other modes keep its row.
  FModelo->Adicionar(c, modo == "NOVO");
  // Scrolled after it went on top: the cards on screen kept their place and
  // the new one is above them, out of sight.
  if (novo && ListViewPedidos->verticalScrollBar()->value() > 0) {
    ++FNovosAguardando;
    AtualizarAvisoNovos();
  }
}

// Whether the scroll range can grow enough to keep the cards on screen after one more card goes on
// top. When the list already scrolls, the check reduces to value ≤ maximum. Otherwise the cards
// must fill at least one viewport. Example: 5 cards of 70 in a 400-pixel view give 70 ≤ 350 + 70 -
// 400 = 20, which is false.
bool TOrderListPanel::CabeAcimaDaVista() const {
  const QScrollBar* barra = ListViewPedidos->verticalScrollBar();
  const int altura = FModelo->rowCount() > 0 ? ListViewPedidos->visualRect(FModelo->index(0)).height()
                                             : TOrderCardDelegate::AlturaCartao;
  const int vista = ListViewPedidos->viewport()->height();
  const int conteudo = barra->maximum() > 0 ? barra->maximum() + vista : FModelo->rowCount() * altura;
  // After the insertion the scroll must reach its value plus one card.
  return barra->value() + altura <= conteudo + altura - vista;
}

// The strip keeps its 30 pixels whether or not the button shows.
void TOrderListPanel::CriarAvisoNovos() {
  // In a strip of its own above the cards, always there: showing the notice
  // covers no card and moves none.
  rcNovosPedidos = new QWidget(this);
  rcNovosPedidos->setObjectName("rcNovosPedidos");
  rcNovosPedidos->setFixedHeight(30);
  auto* faixa = new QHBoxLayout(rcNovosPedidos);
  faixa->setContentsMargins(0, 2, 0, 2);
  // Inserted at the list's index, so the strip sits directly above the cards.
  if (auto* lay = qobject_cast<QVBoxLayout*>(layout())) lay->insertWidget(lay->indexOf(ListViewPedidos), rcNovosPedidos);
  btNovosPedidos = new QPushButton(rcNovosPedidos);
  faixa->addStretch(1);
  faixa->addWidget(btNovosPedidos);
  faixa->addStretch(1);
  btNovosPedidos->setObjectName("btNovosPedidos");
  btNovosPedidos->setCursor(Qt::PointingHandCursor);
  // Clicking the notice leaves keyboard focus where it was.
  btNovosPedidos->setFocusPolicy(Qt::NoFocus);
  btNovosPedidos->setStyleSheet("QPushButton#btNovosPedidos{background:#1565c0;color:white;border:none;"
                                "border-radius:11px;padding:3px 14px;font-weight:bold;}"
                                "QPushButton#btNovosPedidos:hover{background:#0d47a1;}");
  btNovosPedidos->hide();
  connect(btNovosPedidos, &QPushButton::clicked, this, &TOrderListPanel::MostrarNovos);
  // Watches Enter and Leave on the list, and wheel turns on its viewport.
  ListViewPedidos->installEventFilter(this);
  ListViewPedidos->viewport()->installEventFilter(this);
  // The operator scrolled up to the newest: what waited shows, nothing is
  // left to announce.
  connect(ListViewPedidos->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int valor) {
    if (valor != 0) return;
    // Held cards or a pending group are released. With only a count, from cards already inserted
    // above the view, the notice is just cleared.
    if (!FRetidos.empty() || !FFiltroPendente.isEmpty()) {
      MostrarNovos();
    } else if (FNovosAguardando > 0) {
      FNovosAguardando = 0;
      AtualizarAvisoNovos();
    }
  });
}

// A count of zero or less hides the notice. Otherwise the text gives the count, in singular or
// plural.
void TOrderListPanel::AtualizarAvisoNovos() {
  if (FNovosAguardando <= 0) {
    btNovosPedidos->hide();
    return;
  }
  btNovosPedidos->setText(FNovosAguardando == 1 ? QString::fromUtf8("\u2191 1 novo pedido")
                                                : QString::fromUtf8("\u2191 %1 novos pedidos").arg(FNovosAguardando));
  btNovosPedidos->show();
}

// After the menu closes, the pointer is first taken to be on the list. ConferirPonteiro then
// checks its real position and releases what waited if it is elsewhere.
void TOrderListPanel::DefinirMenuAberto(bool aberto) {
  FMenuAberto = aberto;
  if (aberto) return;
  // The menu closed: the operator is still on the list only where the pointer is.
  FPonteiroSobre = true;
  ConferirPonteiro();
}

// True only when the list is visible, the cursor lies inside it and no other window is modal.
bool TOrderListPanel::PonteiroNaLista() const {
  if (!FPonteiroSobre || !ListViewPedidos->isVisible()) return false;
  if (!ListViewPedidos->rect().contains(ListViewPedidos->mapFromGlobal(QCursor::pos()))) return false;
  const QWidget* modal = QApplication::activeModalWidget();
  return !modal || modal == window();
}

// The same check for the observed window, which must also be the active window.
bool TOrderListPanel::PonteiroNaJanela() const {
  if (!FJanela || !FJanela->isVisible() || !FJanela->isActiveWindow()) return false;
  if (!FJanela->rect().contains(FJanela->mapFromGlobal(QCursor::pos()))) return false;
  const QWidget* modal = QApplication::activeModalWidget();
  return !modal || modal == FJanela;
}

// Moves the event filter from the previous window to the new one. A null pointer only removes it.
void TOrderListPanel::DefinirJanelaObservada(QWidget* janela) {
  if (FJanela) FJanela->removeEventFilter(this);
  FJanela = janela;
  if (FJanela) FJanela->installEventFilter(this);
}

// Releases held cards or a pending group once the operator's attention has left the list.
void TOrderListPanel::SoltarSemAtencao() {
  if (!AtencaoNaLista() && (!FRetidos.empty() || !FFiltroPendente.isEmpty())) MostrarNovos();
}

// When the flag says "on the list" but the cursor is elsewhere, the Leave event was missed. The
// flag is cleared and handled as a leave.
void TOrderListPanel::ConferirPonteiro() {
  if (!FPonteiroSobre || PonteiroNaLista()) {
    // A pointer that left the window unreported holds nothing either.
    SoltarSemAtencao();
    return;
  }
  FPonteiroSobre = false;
  PonteiroSaiu();
}

// Unlike SoltarSemAtencao, also clears a count-only notice by scrolling to the top.
void TOrderListPanel::PonteiroSaiu() {
  if (AtencaoNaLista()) return;
  if (FNovosAguardando > 0 || !FRetidos.empty() || !FFiltroPendente.isEmpty()) MostrarNovos();
}

// Takes all that waited and clears the notice before acting, so re-entrant calls find nothing
// left.
void TOrderListPanel::MostrarNovos() {
  std::vector<TCartaoLista> retidos;
  retidos.swap(FRetidos);
  const QString filtro = std::exchange(FFiltroPendente, QString());
  FNovosAguardando = 0;
  AtualizarAvisoNovos();
  if (!filtro.isEmpty()) {
    // AtualizarLista drops the held cards, since the full listing includes them.
    FiltrarPedidos(filtro);  // the listing brings the held cards too
    return;
  }
  // Scrolls to the top before and after the insertions. If attention is still on the list, the
  // anchor logic can scroll down again to keep the old cards in place. Each held card goes on top
  // in turn, so the last held ends first.
  ListViewPedidos->verticalScrollBar()->setValue(0);
  for (const TCartaoLista& c : retidos) FModelo->Adicionar(c, true);
  ListViewPedidos->verticalScrollBar()->setValue(0);
}

// A new order of another group. The list switches now unless the operator is on it. Otherwise only
// the latest group is remembered, and each call adds one to the notice.
void TOrderListPanel::FiltrarPorPedidoNovo(const QString& tipo) {
  ConferirPonteiro();
  if (!AtencaoNaLista()) {
    FiltrarPedidos(tipo);
    return;
  }
  FFiltroPendente = tipo;
  ++FNovosAguardando;
  AtualizarAvisoNovos();
}

void TOrderListPanel::ListaPedidos(const QString& tipo) {
  // Taken before the read. A listing started later raises FGeracao, and this result is then
  // dropped.
  const int geracao = FGeracao;
  FCarga.Ler<std::vector<TCartaoPedido>>(
      "Listar pedidos",
      [tipo, declaracoes = FDeclaracoes](TDbConnection& conn) {
        return ::ListaPedidos(conn, tipo, TFotosPlataformas::Ler(conn), declaracoes);
      },
      [this, geracao](std::vector<TCartaoPedido>& cards) {
        if (geracao != FGeracao) return;  // the list was emptied since: a newer read fills it
        std::vector<TCartaoLista> lista;
        lista.reserve(cards.size());
        for (const TCartaoPedido& p : cards) {
          TCartaoLista c;
          c.Cod = p.Cod;
          c.Cliente = p.Cliente;
          c.Plataforma = Imagem(p.FotoPlataforma);
          c.Status = Imagem(p.FotoStatus);
          c.CodPlataforma = p.Plataforma;
          c.Valor = p.Valor;
          c.Cancelado = TOrderStore::StatusCancelado(p.Status);
          c.Texto = TextoCartaoLista(p.Rotulo, p.Valor, c.Cancelado);
          lista.push_back(std::move(c));
        }
        // Cards come after any already listed, and duplicate codes in the result merge.
        FModelo->AdicionarVarios(std::move(lista));
        emit ListaCarregada();
      });
}

// A finished order leaves the list, and PedidoRemovido is emitted only if it was listed. Unlisted
// orders are ignored. A cancelled one is read whole. Other statuses change only the status
// picture.
void TOrderListPanel::EditarPedidoList(int codPedido, const QString& status) {
  if (status == TStatusPedido::Finalizado) {
    if (FModelo->Remover(codPedido)) emit PedidoRemovido(codPedido);
    return;
  }
  if (FModelo->Linha(codPedido) < 0) return;
  if (TOrderStore::StatusCancelado(status)) {
    // The card says cancelled as well: read whole.
    RecarregarPedido(codPedido);
    return;
  }
  FCarga.Ler<QByteArray>(
      "Editar pedido na lista",
      [status](TDbConnection& conn) { return TFotosPlataformas::Ler(conn).FotoStatus(status); },
      [this, codPedido](QByteArray& foto) { FModelo->DefinirStatus(codPedido, Imagem(foto)); });
}

void TOrderListPanel::FiltrarPedidos(const QString& tipo) {
  const QString titulo = TituloFiltro(tipo);
  // A type without a title is not a known group and changes nothing.
  if (titulo.isEmpty()) return;
  lbTituloListaPedido->setText(titulo);
  lbTituloListaPedido->setProperty("TagString", PalavraFiltro(tipo));
  const QString antes = FTipoAtual;
  // "C" is stored as "CM", so both name the same group and a change between them is not a group
  // change.
  FTipoAtual = tipo == "C" ? "CM" : tipo;
  AtualizarLista();
  // The details show only an order the list shows: none of the group before.
  if (FTipoAtual != antes) emit GrupoTrocado();
}

// The label text decides later "!" presses. Both texts are non-empty, so after any call the popup
// can be shown.
void TOrderListPanel::AlertaAgendamentos(bool mostrar) {
  if (mostrar) {
    lbAlertaAgendamentos->setText("Há pedidos agendados.");
    popupAgendamento->adjustSize();
    const QPoint p = btFiltroAgendamentos->mapTo(this, QPoint(0, btFiltroAgendamentos->height() + 4));
    popupAgendamento->move(std::max(0, std::min(p.x(), width() - popupAgendamento->width())), p.y());
    popupAgendamento->show();
    popupAgendamento->raise();
  } else {
    lbAlertaAgendamentos->setText("Não há pedidos agendados.");
    popupAgendamento->hide();
  }
}

void TOrderListPanel::MostrarPedidoNovo(int codMov, const QString& tipoAtendimento) {
  // Only an immediate order arriving while the immediate list is shown is read as a card. Cod 0
  // means the order was not found.
  if (FTipoAtual == TTipoAtendimento::Imediato && tipoAtendimento == TTipoAtendimento::Imediato) {
    const int geracao = FGeracao;
    FCarga.Ler<TCartaoPedido>(
        "Mostrar pedido novo",
        [codMov, declaracoes = FDeclaracoes](TDbConnection& conn) {
          return CartaoPedido(conn, codMov, TFotosPlataformas::Ler(conn), declaracoes);
        },
        [this, geracao](TCartaoPedido& p) {
          if (p.Cod == 0 || geracao != FGeracao) return;
          AdicionarPedidoList(p.Cod, p.Cliente, p.FotoStatus, p.FotoPlataforma, "NOVO", p.Valor, p.Plataforma,
                              p.Rotulo, TOrderStore::StatusCancelado(p.Status));
        });
    return;
  }
  // Mesa orders belong to the "CM" group. Other types name their group directly.
  const QString grupo = tipoAtendimento == TTipoAtendimento::Mesa ? QString("CM") : tipoAtendimento;
  FiltrarPorPedidoNovo(grupo);
}

// The order is checked again when the result comes, as it may have left the list during the read.
void TOrderListPanel::RecarregarPedido(int codMov) {
  if (FModelo->Linha(codMov) < 0) return;
  const int geracao = FGeracao;
  FCarga.Ler<TCartaoPedido>(
      "Recarregar pedido",
      [codMov, declaracoes = FDeclaracoes](TDbConnection& conn) {
        return CartaoPedido(conn, codMov, TFotosPlataformas::Ler(conn), declaracoes);
      },
      [this, codMov, geracao](TCartaoPedido& p) {
        if (geracao != FGeracao || FModelo->Linha(codMov) < 0) return;
        // A finished order leaves the list even while its rows wait to be archived.
        if (p.Cod == 0 || p.Status == TStatusPedido::Finalizado) {
          if (FModelo->Remover(codMov)) emit PedidoRemovido(codMov);
          return;
        }
        AdicionarPedidoList(p.Cod, p.Cliente, p.FotoStatus, p.FotoPlataforma, "LISTAR", p.Valor, p.Plataforma,
                            p.Rotulo, TOrderStore::StatusCancelado(p.Status));
      });
}

void TOrderListPanel::AtualizarLista() {
  // Raised first, so every read still running is dropped when it returns.
  ++FGeracao;
  // The listing brings every stored order: nothing is left waiting.
  FRetidos.clear();
  FFiltroPendente.clear();
  FNovosAguardando = 0;
  AtualizarAvisoNovos();
  FModelo->Limpar();
  ListaPedidos(FTipoAtual);
}

void TOrderListPanel::MarcarSelecionado(int codMov) {
  const int linha = FModelo->Linha(codMov);
  if (linha < 0) return;
  // Its details are on screen already: none is asked for.
  FCodEmitido = codMov;
  const QModelIndex index = FModelo->index(linha);
  ListViewPedidos->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void TOrderListPanel::LimparSelecao() {
  FCodEmitido = 0;
  ListViewPedidos->clearSelection();
  ListViewPedidos->setCurrentIndex({});
}

void TOrderListPanel::ListViewPedidosItemClick(const QModelIndex& index) {
  if (!index.isValid()) return;
  const int cod = index.data(TOrderListModel::CodRole).toInt();
  FCodEmitido = cod;
  // FBancoConectado is a callable. When it is unset or answers false, the selection is reported as
  // made without a database.
  if (!FBancoConectado || !FBancoConectado()) {
    emit PedidoSelecionadoSemBanco(cod);
    return;
  }
  emit PedidoSelecionado(cod);
}

void TOrderListPanel::ListViewPedidosDblClick() {
  if (!FBancoConectado || !FBancoConectado()) return;
  const QModelIndex index = ListViewPedidos->currentIndex();
  if (!index.isValid()) return;
  const int cod = index.data(TOrderListModel::CodRole).toInt();
  // A missing order does nothing. Otherwise the JSON query is requested only where the platform
  // declares it, and the logs are always asked for.
  FCarga.Ler<std::optional<TPedidoCabecalho>>(
      "Consultar pedido", [cod](TDbConnection& conn) { return TOrderStore::LerPedido(conn, cod); },
      [this](std::optional<TPedidoCabecalho>& pedido) {
        if (!pedido) return;
        if (FDeclaracoes(pedido->Plataforma).ConsultaJsonPedido)
          emit ConsultarJsonPedido(pedido->CodPedido, pedido->Plataforma);
        emit MostrarLogs();
      });
}

// Each call animates from the current opacity to 0.6 or 0 in 200 ms. The animation belongs to the
// rectangle and deletes itself when it ends.
void TOrderListPanel::Destacar(QFrame* rc, bool ligado) {
  auto* eff = qobject_cast<QGraphicsOpacityEffect*>(rc->graphicsEffect());
  if (!eff) return;
  auto* anim = new QPropertyAnimation(eff, "opacity", rc);
  anim->setDuration(200);
  anim->setEasingCurve(QEasingCurve::Linear);
  anim->setEndValue(ligado ? 0.6 : 0.0);
  anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void TOrderListPanel::MostrarInfoFiltro(QToolButton* bt, int y) {
  // The vertical offset from the pointer is 60 pixels, or 115 for Agendados. For Comandas it is
  // the popup's width plus 10, known only after adjustSize.
  int deslocamento = 60;
  if (bt == btFiltroEntregas1) {
    lbFiltroInfo->setText("Lista de pedidos de entrega.");
  } else if (bt == btFiltroAgendados) {
    lbFiltroInfo->setText("Lista de pedidos agendados.");
    deslocamento = 115;
  } else {
    lbFiltroInfo->setText("Lista de pedidos de comandas.");
  }
  popupInfoBotoesFiltros->adjustSize();
  if (bt == btFiltroComandas) deslocamento = popupInfoBotoesFiltros->width() + 10;
  const int x = std::max(0, std::min(bt->mapTo(this, QPoint(0, 0)).x(), width() - popupInfoBotoesFiltros->width()));
  popupInfoBotoesFiltros->move(x, y + deslocamento);
  popupInfoBotoesFiltros->show();
  popupInfoBotoesFiltros->raise();
}

// Events are never consumed: each branch passes them on to QWidget.
bool TOrderListPanel::eventFilter(QObject* obj, QEvent* event) {
  if (obj == ListViewPedidos) {
    if (event->type() == QEvent::Enter) {
      // The Enter and Leave flag feeds PonteiroNaLista and ConferirPonteiro.
      FPonteiroSobre = true;
    } else if (event->type() == QEvent::Leave) {
      FPonteiroSobre = false;
      PonteiroSaiu();
    }
    return QWidget::eventFilter(obj, event);
  }
  if (obj == ListViewPedidos->viewport()) {
    // A turn of the wheel upwards at the top: the operator asks for the newest.
    if (event->type() == QEvent::Wheel && ListViewPedidos->verticalScrollBar()->value() == 0 &&
        static_cast<QWheelEvent*>(event)->angleDelta().y() > 0 && (!FRetidos.empty() || !FFiltroPendente.isEmpty()))
      MostrarNovos();
    return QWidget::eventFilter(obj, event);
  }
  // Leaving, deactivating or hiding the observed window counts as the pointer leaving the list.
  if (obj == FJanela) {
    switch (event->type()) {
      case QEvent::Leave:
      case QEvent::WindowDeactivate:
      case QEvent::Hide:
        PonteiroSaiu();
        break;
      default:
        break;
    }
    return QWidget::eventFilter(obj, event);
  }
  auto* bt = qobject_cast<QToolButton*>(obj);
  if (!bt) return QWidget::eventFilter(obj, event);
  // Picks the highlight rectangle of the button under the pointer.
  QFrame* rc = bt == btFiltroEntregas1   ? rcBtListaPedidosEntrega
               : bt == btFiltroAgendados ? rcBtListaPedidosAgendados
                                         : rcBtListaPedidosComanda;
  switch (event->type()) {
    case QEvent::Enter: {
      Destacar(rc, true);
      const auto* e = static_cast<QEnterEvent*>(event);
      // The pointer's position is mapped into panel coordinates so the popup is placed relative to
      // it.
      MostrarInfoFiltro(bt, bt->mapTo(this, e->position().toPoint()).y());
      break;
    }
    case QEvent::MouseMove: {
      const auto* e = static_cast<QMouseEvent*>(event);
      MostrarInfoFiltro(bt, bt->mapTo(this, e->position().toPoint()).y());
      break;
    }
    case QEvent::Leave:
      Destacar(rc, false);
      popupInfoBotoesFiltros->hide();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(obj, event);
}
