/*
 * Builds and runs the pending-orders dialog: a red header that drags the frameless window, a list
 * of order cards above a read-only reason pane, and a footer whose accept button appears only for
 * an order that may be accepted. ListaPedidosPendentes reads the orders through FCarga on a worker
 * and turns each into a card with AddPedidoPendente. Clicking a card clears the pane, asks
 * DetalhesPedidoPendente for the stored reason and tells the main window through SelecionarPedido.
 * Each callback set by the owner is checked for emptiness before it is called. MostrarSemFoco and
 * event work as a pair to hand the keyboard back after a show.
 */
#include "ui/PedidosPendentes.h"
#include <QTimer>
#include <QApplication>

#include "core/models/PedidosPendentes.h"

#include "core/infra/Log.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSoundEffect>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>
#include <map>
#include <vector>

namespace {

// Card height in pixels, given to each list item as its size hint so the card widget set on it
// gets that room.
constexpr int kAlturaCartao = 65;

// Creates a QLabel owned by pai with an object name; a style sheet is set only when one is given,
// so an empty estilo leaves the inherited style.
QLabel* Rotulo(QWidget* pai, const QString& nome, const QString& estilo = {}) {
  auto* l = new QLabel(pai);
  l->setObjectName(nome);
  if (!estilo.isEmpty()) l->setStyleSheet(estilo);
  return l;
}

}  // namespace

TfrmPedidosPendentes::TfrmPedidosPendentes(IConnectionFactory& banco, const IPlatformEntryPoints& plataformas,
                                           QWidget* parent)
    : QDialog(parent), FDeclaracoes(plataformas.Declaracoes()), FCarga(this, banco) {
  setObjectName("frmPedidosPendentes");
  setWindowTitle(TituloPedidosPendentes);
  // With no title bar, mousePressEvent and mouseMoveEvent move the window by its header; staying
  // on top keeps it over the main window.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  resize(652, 538);
  setStyleSheet("#frmPedidosPendentes { background-color: #FFFFFF; border: 1px solid #B0B0B0; }");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  rcHeader = new QFrame(this);
  rcHeader->setObjectName("rcHeader");
  rcHeader->setFixedHeight(48);
  rcHeader->setStyleSheet("#rcHeader { background-color: #C62828; }");
  auto* cab = new QHBoxLayout(rcHeader);
  cab->setContentsMargins(16, 0, 16, 0);
  auto* icone = Rotulo(rcHeader, "imgHeader", "QLabel { color: white; font-size: 20px; }");
  icone->setText(QString::fromUtf8("\u26A0"));
  auto* titulo = Rotulo(rcHeader, "lbTitulo", "QLabel { color: white; font-size: 16px; font-weight: bold; }");
  titulo->setText(QString::fromUtf8("Pedidos pendentes de confirmação"));
  cab->addWidget(icone);
  cab->addWidget(titulo, 1);
  layout->addWidget(rcHeader);

  // The stretch factors set below give the list four parts of the height and the reason pane one.
  auto* divisor = new QSplitter(Qt::Vertical, this);
  divisor->setObjectName("Splitter1");
  ListViewPedidosPendentes = new QListWidget(divisor);
  ListViewPedidosPendentes->setObjectName("ListViewPedidosPendentes");
  ListViewPedidosPendentes->setStyleSheet(
      "QListWidget { border: none; } QListWidget::item { border-bottom: 1px solid #E0E0E0; }"
      "QListWidget::item:selected { background-color: #FDECEA; }");
  // The order the reason below is about, by its short code and customer.
  auto* motivo = new QWidget(divisor);
  auto* layMotivo = new QVBoxLayout(motivo);
  layMotivo->setContentsMargins(6, 4, 6, 0);
  layMotivo->setSpacing(2);
  lbPedidoPendente = new QLabel(motivo);
  lbPedidoPendente->setObjectName("lbPedidoPendente");
  lbPedidoPendente->setStyleSheet("font-weight: bold;");
  layMotivo->addWidget(lbPedidoPendente);
  MemoMensagemErroEtapa = new QPlainTextEdit(motivo);
  layMotivo->addWidget(MemoMensagemErroEtapa, 1);
  MemoMensagemErroEtapa->setObjectName("MemoMensagemErroEtapa");
  MemoMensagemErroEtapa->setReadOnly(true);
  MemoMensagemErroEtapa->setPlaceholderText(QString::fromUtf8("Selecione um pedido para ver o motivo."));
  divisor->addWidget(ListViewPedidosPendentes);
  divisor->addWidget(motivo);
  divisor->setStretchFactor(0, 4);
  divisor->setStretchFactor(1, 1);
  layout->addWidget(divisor, 1);

  auto* rodape = new QFrame(this);
  rodape->setObjectName("rcFooter");
  rodape->setStyleSheet("#rcFooter { background-color: #F5F5F5; border-top: 1px solid #E0E0E0; }");
  auto* rod = new QHBoxLayout(rodape);
  rod->setContentsMargins(12, 8, 12, 8);
  btCancelar = new QPushButton("Cancelar", rodape);
  btCancelar->setObjectName("btCancelar");
  btCancelar->setMinimumSize(120, 34);
  rcOK = new QFrame(rodape);
  rcOK->setObjectName("rcOK");
  auto* ok = new QHBoxLayout(rcOK);
  ok->setContentsMargins(0, 0, 0, 0);
  btOK = new QPushButton("Aceitar Pedido", rcOK);
  btOK->setObjectName("btOK");
  btOK->setMinimumSize(140, 34);
  btOK->setStyleSheet("QPushButton { background-color: #2E7D32; color: white; font-weight: bold; border-radius: 4px; }");
  ok->addWidget(btOK);
  // Stays hidden until DetalhesPedidoPendente finds the selected order at stage 4.
  rcOK->hide();
  rod->addWidget(btCancelar);
  rod->addStretch(1);
  rod->addWidget(rcOK);
  layout->addWidget(rodape);

  connect(ListViewPedidosPendentes, &QListWidget::itemClicked, this,
          &TfrmPedidosPendentes::ListViewPedidosPendentesItemClick);
  connect(btOK, &QPushButton::clicked, this, &TfrmPedidosPendentes::btOKClick);
  connect(btCancelar, &QPushButton::clicked, this, &TfrmPedidosPendentes::btCancelarClick);

  // Default alarm: a single QSoundEffect, created on first use and owned by the dialog; stopping
  // before setting the source restarts the sound rather than leaving an earlier play running.
  TocarAlarme = [this](const QString& arquivo) {
    if (!FSom) FSom = new QSoundEffect(this);
    FSom->stop();
    FSom->setSource(QUrl::fromLocalFile(arquivo));
    FSom->play();
  };
}

TfrmPedidosPendentes::~TfrmPedidosPendentes() = default;

// A fixed English/US locale gives the same text on any machine: 1234.5 becomes "R$1,234.50".
QString TfrmPedidosPendentes::FormatarValorCartao(double valor) {
  return "R$" + QLocale(QLocale::English, QLocale::UnitedStates).toString(valor, 'f', 2);
}

// The argument is ignored. The read runs on a worker connection and the second lambda gets the
// result on the GUI thread; updates are off while the list is rebuilt so it repaints once, and
// every card is appended ("LISTAR") so the order of Listar's result is kept.
void TfrmPedidosPendentes::ListaPedidosPendentes(const QString&) {
  FCarga.Ler<std::vector<TPedidoPendente>>(
      "ListaPedidosPendentes",
      [declaracoes = FDeclaracoes](TDbConnection& conn) { return TPedidosPendentes::Listar(conn, declaracoes); },
      [this](std::vector<TPedidoPendente>& lista) {
        ListViewPedidosPendentes->setUpdatesEnabled(false);
        ListViewPedidosPendentes->clear();
        for (const TPedidoPendente& p : lista)
          AddPedidoPendente(p.Cod, p.Cliente, p.Dados, p.Plataforma, p.Valor, "LISTAR", p.IconePlataforma,
                            p.IconeStatus);
        ListViewPedidosPendentes->setUpdatesEnabled(true);
      });
}

void TfrmPedidosPendentes::AddPedidoPendente(int codPedido, const QString& nomeCliente, const QString& dados,
                                             const QString& plataforma, const QString& valor, const QString& tipo,
                                             const QByteArray& iconePlataforma, const QByteArray& iconeStatus) {
  // The order code goes in UserRole, read by CodSelecionado and the click handler; the platform
  // goes in UserRole + 1.
  auto* item = new QListWidgetItem();
  item->setData(Qt::UserRole, codPedido);
  item->setData(Qt::UserRole + 1, plataforma);
  item->setSizeHint(QSize(0, kAlturaCartao));
  // "NOVO" puts the card at the top; any other tipo appends it.
  if (tipo == "NOVO") ListViewPedidosPendentes->insertItem(0, item);
  else ListViewPedidosPendentes->addItem(item);

  // Created without a parent: setItemWidget at the end hands it to the list.
  auto* cartao = new QWidget();
  cartao->setObjectName("Cartao");
  auto* l = new QHBoxLayout(cartao);
  l->setContentsMargins(10, 4, 10, 4);
  auto* img4 = Rotulo(cartao, "Image4");
  img4->setFixedSize(44, 44);
  img4->setAlignment(Qt::AlignCenter);
  auto* img2 = Rotulo(cartao, "Image2");
  img2->setFixedSize(24, 24);
  // Decodes image bytes into the label, scaled into a lado-sized square keeping the aspect ratio;
  // empty or undecodable bytes leave the label without a picture.
  auto carregar = [](QLabel* rotulo, const QByteArray& dadosImagem, int lado) {
    QPixmap pix;
    if (!dadosImagem.isEmpty() && pix.loadFromData(dadosImagem))
      rotulo->setPixmap(pix.scaled(lado, lado, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  };
  carregar(img4, iconePlataforma, 44);
  carregar(img2, iconeStatus, 24);
  // Without a platform icon the platform text is shown instead, in a grey circle (radius 22 on the
  // 44 px label).
  if (iconePlataforma.isEmpty()) {
    img4->setText(plataforma);
    img4->setStyleSheet("QLabel { background-color: #ECEFF1; color: #37474F; border-radius: 22px; font-weight: bold; }");
  }
  auto* textos = new QVBoxLayout();
  textos->setSpacing(2);
  auto* text1 = Rotulo(cartao, "Text1", "QLabel { font-size: 14px; font-weight: bold; color: #212121; }");
  auto* text3 = Rotulo(cartao, "Text3", "QLabel { font-size: 13px; color: #616161; }");
  if (!nomeCliente.isEmpty()) text1->setText(nomeCliente);
  // valor is parsed with the C locale, so it needs '.' as the decimal mark; text that does not
  // parse gives 0 and shows "R$0.00". Example: dados "#123" and valor "45.9" give "#123 -
  // R$45.90".
  if (!dados.isEmpty()) text3->setText(dados + " - " + FormatarValorCartao(QLocale::c().toDouble(valor)));
  textos->addWidget(text1);
  textos->addWidget(text3);
  l->addWidget(img4);
  l->addLayout(textos, 1);
  l->addWidget(img2);
  ListViewPedidosPendentes->setItemWidget(item, cartao);
}

// The flag is ignored: the main window's new-order sound is stopped first, then Error.wav from the
// current working directory is played through TocarAlarme.
void TfrmPedidosPendentes::SomPedidoPendente(bool) {
  if (PararSomPrincipal) PararSomPrincipal();
  if (TocarAlarme) TocarAlarme(QDir::current().filePath("Error.wav"));
}

// The detail is read on a worker; by the time it returns the operator may have picked another
// card, so the result is dropped unless the selection is still codmov.
void TfrmPedidosPendentes::DetalhesPedidoPendente(int codmov) {
  FCarga.Ler<TDetalhePendente>(
      "DetalhesPedidoPendente",
      [codmov](TDbConnection& conn) { return TPedidosPendentes::Detalhe(conn, codmov); },
      [this, codmov](TDetalhePendente& d) {
        if (CodSelecionado() != codmov) return;  // another card was clicked meanwhile
        lbPedidoPendente->setText(d.Identificacao);
        MemoMensagemErroEtapa->setPlainText(d.Mensagem);
        btOK->setText("Aceitar Pedido");
        // The accept button shows only when the order was found and is at stage 4; otherwise it
        // stays hidden, as the click handler left it.
        rcOK->setVisible(d.Achou && d.Etapa == 4);
      });
}

// Returns 0 for no selection: no current item, or a current item that is not selected.
int TfrmPedidosPendentes::CodSelecionado() const {
  QListWidgetItem* item = ListViewPedidosPendentes->currentItem();
  return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : 0;
}

// Pane and button are reset before the read starts, so the previous order's reason is never shown
// against this card while the worker runs.
void TfrmPedidosPendentes::ListViewPedidosPendentesItemClick(QListWidgetItem* item) {
  if (!item) return;
  MemoMensagemErroEtapa->clear();
  lbPedidoPendente->clear();
  rcOK->hide();
  const int cod = item->data(Qt::UserRole).toInt();
  ListViewPedidosPendentes->setCurrentItem(item);
  DetalhesPedidoPendente(cod);
  // The same order (by COD) in the main list, whatever its position there.
  if (SelecionarPedido) SelecionarPedido(cod);
}

// Accepts only when a card is selected; the window closes either way.
void TfrmPedidosPendentes::btOKClick() {
  const int cod = CodSelecionado();
  if (cod != 0 && AceitarPedido) AceitarPedido(cod);
  close();
}

void TfrmPedidosPendentes::btCancelarClick() { close(); }

// FVisivel is atomic so Visivel can be read from other threads.
void TfrmPedidosPendentes::showEvent(QShowEvent* e) {
  FVisivel = true;
  QDialog::showEvent(e);
}

// Remembers the active window and its focus widget unless that window is this dialog, starts the
// clock that event checks, and shows the dialog without activating it.
void TfrmPedidosPendentes::MostrarSemFoco() {
  QWidget* ativa = QApplication::activeWindow();
  FDevolverJanela = ativa != this ? ativa : nullptr;
  FDevolverFoco = FDevolverJanela ? QApplication::focusWidget() : nullptr;
  FMostradaEm.start();
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  show();
}

// Only a WindowActivate within 1000 ms of MostrarSemFoco, with a window stored, gives the keyboard
// back; the stored pointers are cleared so a later activation, such as the operator's click, keeps
// it here. The hand-back is queued with a zero timer so it runs after this activation finishes,
// and the QPointer copies let it skip a window or widget that was deleted or hidden meanwhile.
bool TfrmPedidosPendentes::event(QEvent* e) {
  const bool r = QDialog::event(e);
  // The activation that follows the show (not a click: that comes later)
  // gives the keyboard back.
  if (e->type() == QEvent::WindowActivate && FDevolverJanela && FMostradaEm.isValid() &&
      FMostradaEm.elapsed() < 1000) {
    QPointer<QWidget> janela = FDevolverJanela, foco = FDevolverFoco;
    FDevolverJanela = nullptr;
    FDevolverFoco = nullptr;
    QTimer::singleShot(0, this, [janela, foco] {
      if (!janela || !janela->isVisible()) return;
      janela->activateWindow();
      if (foco) foco->setFocus(Qt::OtherFocusReason);
    });
  }
  return r;
}

void TfrmPedidosPendentes::hideEvent(QHideEvent* e) {
  FVisivel = false;
  QDialog::hideEvent(e);
}

// A press inside the header starts a drag, storing the cursor's offset from the frame's top left
// corner.
void TfrmPedidosPendentes::mousePressEvent(QMouseEvent* e) {
  if (rcHeader->geometry().contains(e->position().toPoint())) {
    FArrastando = true;
    FArrasto = e->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QDialog::mousePressEvent(e);
}

// While the left button is held the frame follows the cursor by that offset; a move without it
// ends the drag.
void TfrmPedidosPendentes::mouseMoveEvent(QMouseEvent* e) {
  if (FArrastando && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - FArrasto);
  else FArrastando = false;
  QDialog::mouseMoveEvent(e);
}
