#include "ui/Cancelamento.h"

#include "core/infra/Background.h"
#include "core/orders/OrderStore.h"
#include "ui/DialogoPadrao.h"
#include "ui/Mensagens.h"
#include "ui/PosicaoJanela.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScreen>
#include <QShowEvent>
#include <QScrollBar>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

void TComboRazoes::showPopup() {
  QComboBox::showPopup();
  // The open list is as wide as its longest reason, even where that is wider
  // than the box (within the screen).
  QAbstractItemView* lista = view();
  QWidget* popup = lista->window();
  int largura = 0;
  for (int i = 0; i < count(); ++i) largura = qMax(largura, lista->fontMetrics().horizontalAdvance(itemText(i)));
  // Room for the item's margins and check column, the frame and the scroll bar.
  const int precisa = largura + 56 + lista->verticalScrollBar()->sizeHint().width();
  if (popup->width() >= precisa) return;
  QRect g = popup->geometry();
  g.setWidth(precisa);
  if (const QScreen* tela = screen()) {
    const QRect area = tela->availableGeometry();
    if (g.right() > area.right()) g.moveRight(area.right());
    if (g.left() < area.left()) g.moveLeft(area.left());
  }
  popup->setGeometry(g);
}

QString TfrmCancelamento::TextoExibido(const QString& razao) {
  QString t = razao;
  t.replace('\t', " - ");
  return t;
}

TfrmCancelamento::TfrmCancelamento(IPlatformEntryPoints& plataformas, IConnectionFactory& banco,
                                   TPalavrasPendentes& palavras, QWidget* parent)
    : QDialog(parent), FPlataformas(plataformas), FBanco(banco), FPalavras(palavras) {
  setObjectName("frmCancelamento");
  setWindowTitle("Cancelamento de Pedido");
  setFixedSize(476, 262);
  // A fixed size: no maximise button. While it is open it is the operator's
  // task: the main window behind takes no clicks (its menu cannot raise a
  // question under this window).
  SemMaximizar(this);
  setWindowModality(Qt::WindowModal);
  setStyleSheet(
      "#frmCancelamento{background:#ffffff;} #rcCabecalho{background:#2b3a55;} #lbCabecalho{color:white;font-size:15px;"
      "font-weight:bold;} #btSalvar,#btCancelar{min-height:32px;padding:0 18px;border-radius:4px;color:white;}"
      "#btSalvar{background:#35bd27;} #btSalvar:disabled{background:#9bd995;} #btCancelar{background:#d9534f;}"
      "QComboBox,QLineEdit{min-height:28px;}");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(CabecalhoDialogo(this, "Cancelamento de Pedido"));

  auto* corpo = new QVBoxLayout();
  corpo->setContentsMargins(16, 8, 16, 0);
  auto* linhaCod = new QHBoxLayout();
  linhaCod->addWidget(new QLabel("Cód. Pedido:", this));
  lbCodPedido = new QLabel(this);
  lbCodPedido->setObjectName("lbCodPedido");
  lbCodPedido->setTextInteractionFlags(Qt::TextSelectableByMouse);
  linhaCod->addWidget(lbCodPedido, 1);
  corpo->addLayout(linhaCod);
  lbPedidoCliente = new QLabel(this);
  lbPedidoCliente->setObjectName("lbPedidoCliente");
  lbPedidoCliente->setStyleSheet("font-weight:bold;");
  corpo->addWidget(lbPedidoCliente);

  cbRazao = new TComboRazoes(this);
  cbRazao->setObjectName("cbRazao");
  cbRazao->setPlaceholderText("Selecione o motivo");
  corpo->addWidget(cbRazao);

  rcMotivo = new QFrame(this);
  rcMotivo->setObjectName("rcMotivo");
  auto* motivoLayout = new QVBoxLayout(rcMotivo);
  motivoLayout->setContentsMargins(0, 5, 0, 0);
  edMotivo = new QLineEdit(rcMotivo);
  edMotivo->setObjectName("edMotivo");
  edMotivo->setPlaceholderText("Motivo do cancelamento");
  motivoLayout->addWidget(edMotivo);
  corpo->addWidget(rcMotivo);
  lbResultado = new QLabel(this);
  lbResultado->setObjectName("lbResultado");
  lbResultado->setWordWrap(true);
  lbResultado->hide();
  corpo->addWidget(lbResultado);
  corpo->addStretch(1);
  layout->addLayout(corpo, 1);

  layout->addLayout(BotoesCancelarSalvar(this, 16, btCancelar, btSalvar));
  // Enter in the reason list or the text presses neither button: a request
  // goes out, or the window closes, only by a click or a deliberate key on it.
  for (QPushButton* b : {btCancelar, btSalvar}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  MostrarMensagem = [this](const QString& m) { MensagemInformacao(this, windowTitle(), m); };
  connect(cbRazao, &QComboBox::currentIndexChanged, this, [this] { cbRazaoChange(); });
  connect(btSalvar, &QPushButton::clicked, this, [this] { btSalvarClick(); });
  connect(btCancelar, &QPushButton::clicked, this, [this] { btCancelarClick(); });
}

void TfrmCancelamento::showEvent(QShowEvent* e) {
  // Each opening is centred on the main window, whole on its screen.
  if (!e->spontaneous()) CentrarNaTela(this, parentWidget());
  QDialog::showEvent(e);
  FormShow();
}

void TfrmCancelamento::Vincular(int codMov, const QString& codPedido, const QString& plataforma,
                                const QString& acao, const QString& identificacao) {
  CodMov = codMov;
  CodPedido = codPedido;
  Plataforma = plataforma;
  Acao = acao;
  Identificacao = identificacao;
  if (isVisible()) FormShow();
}

void TfrmCancelamento::CarregarListaOpcoes(const QString& tipoLista) {
  const QSignalBlocker b(cbRazao);
  cbRazao->clear();
  // A reason may be its code, a tab and its description: the list shows
  // the two apart with " - " (a tab would be drawn as a wide gap) and keeps
  // the reason's own text beside it.
  for (const TOpcaoCancelamento& o : TCancelamento::CarregarListaOpcoes(Declaracao(), tipoLista))
    cbRazao->addItem(TextoExibido(o.Texto), o.Texto);
  cbRazao->setCurrentIndex(-1);

}

void TfrmCancelamento::FormShow() {
  setWindowTitle("Cancelamento de Pedido plataforma: " + Plataforma);
  lbCodPedido->setText(CodPedido);
  // Each order starts with an empty free-text reason.
  edMotivo->clear();
  const TCancelamentoPlataforma declaracao = Declaracao();
  CarregarListaOpcoes(declaracao.Lista);
  cbRazao->show();
  if (declaracao.MotivoAoAbrir == TMotivoAoAbrir::Esconder) {
    rcMotivo->hide();
  } else if (declaracao.MotivoAoAbrir == TMotivoAoAbrir::Mostrar) {
    rcMotivo->show();
  }
  lbPedidoCliente->setText(Identificacao);
  lbPedidoCliente->setVisible(!Identificacao.isEmpty());
  // What was already sent for this order stays sent; a platform whose
  // cancellation is not made here says so instead of a button that does nothing.
  if (FEnviados.contains({CodMov, Acao})) {
    btSalvar->setEnabled(false);
    MostrarResultado(QString::fromUtf8("Solicitação já enviada para este pedido."), true);
  } else if (!declaracao.Regra) {
    // Nothing can be sent from here: the button is off and says where the
    // order is cancelled instead.
    btSalvar->setEnabled(false);
    MostrarResultado(TCancelamento::NadaEnviado(FPlataformas.Acoes(Plataforma).Nome, Acao), false);
  } else {
    btSalvar->setEnabled(!FEnviando);
    lbResultado->clear();
    lbResultado->hide();
  }
  btSalvar->setToolTip(btSalvar->isEnabled() ? QString() : lbResultado->text());
}

void TfrmCancelamento::MostrarResultado(const QString& texto, bool ok) {
  lbResultado->setText(texto);
  lbResultado->setStyleSheet(ok ? "color:#1e7b16;" : "color:#b3261e;");
  lbResultado->setVisible(!texto.isEmpty());
}

TCancelamentoPlataforma TfrmCancelamento::Declaracao() const { return FPlataformas.Acoes(Plataforma).Cancelamento; }

void TfrmCancelamento::cbRazaoChange() {
  rcMotivo->setVisible(TCancelamento::MotivoVisivel(Declaracao(), cbRazao->currentData().toString()));
}

void TfrmCancelamento::btSalvarClick() {
  if (FEnviando || FEnviados.contains({CodMov, Acao})) return;
  TPedidoCancelamento p;
  p.CodMov = CodMov;
  p.CodPedido = CodPedido;
  p.Plataforma = Plataforma;
  p.Acao = Acao;
  p.Razao = cbRazao->currentIndex();
  p.Motivo = edMotivo->text();
  const TDecisaoCancelamento d = TCancelamento::Decidir(Declaracao(), p);
  if (!d.Mensagem.isEmpty()) {
    MostrarResultado(d.Mensagem, false);
    if (MostrarMensagem) MostrarMensagem(d.Mensagem);
    return;
  }
  if (!d.Chamada) {
    // The platform takes no request for this action: said, not silent, and
    // nothing is marked.
    const QString aviso = TCancelamento::NadaEnviado(FPlataformas.Acoes(Plataforma).Nome, Acao);
    MostrarResultado(aviso, false);
    if (MostrarMensagem) MostrarMensagem(aviso);
    return;
  }
  FEnviando = true;
  btSalvar->setEnabled(false);
  MostrarResultado(QString::fromUtf8("Enviando..."), true);
  const TChamadaCancelamento chamada = *d.Chamada;
  const int codMov = CodMov;
  const QString acao = Acao;
  const QString nome = Identificacao.isEmpty() ? "Pedido " + CodPedido : Identificacao;
  auto resultado = std::make_shared<TResultadoAcao>();
  IPlatformEntryPoints* plataformas = &FPlataformas;
  IConnectionFactory* banco = &FBanco;
  TPalavrasPendentes* palavras = &FPalavras;
  TBackground::Run(
      "Cancelamento de Pedido",
      [=, janela = QPointer<QWidget>(this)] {
        // What the marketplace says of the send shows over this window, the
        // one that asked, not under it on the main window.
        TOrigemMensagens origem(janela);
        *resultado = TCancelamento::Executar(*plataformas, *banco, *palavras, chamada, codMov);
      },
      this,
      [this, resultado, chamada, codMov, acao, nome] {
        FEnviando = false;
        const bool semMarcar = resultado->Ok && resultado->Mensagem == TCancelamento::CanceladoSemMarcar;
        // The window may have been bound to another order meanwhile: what it
        // shows is said only when it is still this order's.
        const bool mesmoPedido = CodMov == codMov && Acao == acao;
        if (resultado->Ok) {
          // Taken: a second press cannot send it again.
          FEnviados.insert({codMov, acao});
          if (mesmoPedido) {
            btSalvar->setEnabled(false);
            MostrarResultado(QString::fromUtf8("Solicitação enviada: ") + nome + ".", true);
          }
          if (semMarcar && MostrarMensagem) MostrarMensagem(nome + ": " + TCancelamento::CanceladoSemMarcar);
        } else {
          QString motivo = resultado->Mensagem.left(200).trimmed();
          if (resultado->StatusCode) motivo = QString("HTTP %1").arg(resultado->StatusCode) +
                                              (motivo.isEmpty() ? QString() : ": " + motivo);
          if (motivo.isEmpty()) motivo = QString::fromUtf8("sem resposta da plataforma");
          const QString texto = QString::fromUtf8("Não foi possível realizar o cancelamento (") + nome + "): " +
                                motivo + QString::fromUtf8(". Tente novamente.");
          if (mesmoPedido) {
            btSalvar->setEnabled(true);
            MostrarResultado(texto, false);
          }
          if (MostrarMensagem) MostrarMensagem(texto);
        }
        btSalvar->setToolTip(btSalvar->isEnabled() ? QString() : lbResultado->text());
        if (AoTerminar) AoTerminar(codMov, resultado->Ok, resultado->Ok && !semMarcar);
      });
}
