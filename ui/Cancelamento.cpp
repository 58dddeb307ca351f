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

TfrmCancelamento::TfrmCancelamento(IPlatformEntryPoints& plataformas, IConnectionFactory& banco, QWidget* parent)
    : QDialog(parent), FPlataformas(plataformas), FBanco(banco) {
  setObjectName("frmCancelamento");
  setWindowTitle("Cancelamento de Pedido");
  setFixedSize(476, 262);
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
  corpo->addStretch(1);
  layout->addLayout(corpo, 1);

  layout->addLayout(BotoesCancelarSalvar(this, 16, btCancelar, btSalvar));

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
                                const QString& acao) {
  CodMov = codMov;
  CodPedido = codPedido;
  Plataforma = plataforma;
  Acao = acao;
  if (isVisible()) FormShow();
}

void TfrmCancelamento::CarregarListaOpcoes(const QString& tipoLista) {
  const QSignalBlocker b(cbRazao);
  cbRazao->clear();
  // An iFood reason is its code, a tab and its description: the list shows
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
}

TCancelamentoPlataforma TfrmCancelamento::Declaracao() const { return FPlataformas.Acoes(Plataforma).Cancelamento; }

void TfrmCancelamento::cbRazaoChange() {
  rcMotivo->setVisible(TCancelamento::MotivoVisivel(Declaracao(), cbRazao->currentData().toString()));
}

void TfrmCancelamento::btSalvarClick() {
  if (FEnviando) return;
  TPedidoCancelamento p;
  p.CodMov = CodMov;
  p.CodPedido = CodPedido;
  p.Plataforma = Plataforma;
  p.Acao = Acao;
  p.Razao = cbRazao->currentIndex();
  p.Motivo = edMotivo->text();
  const TDecisaoCancelamento d = TCancelamento::Decidir(Declaracao(), p);
  if (!d.Mensagem.isEmpty()) {
    if (MostrarMensagem) MostrarMensagem(d.Mensagem);
    return;
  }
  if (!d.Chamada) return;
  FEnviando = true;
  btSalvar->setEnabled(false);
  const TChamadaCancelamento chamada = *d.Chamada;
  const int codMov = CodMov;
  auto resultado = std::make_shared<TResultadoAcao>();
  IPlatformEntryPoints* plataformas = &FPlataformas;
  IConnectionFactory* banco = &FBanco;
  TBackground::Run(
      "Cancelamento de Pedido", [=] { *resultado = TCancelamento::Executar(*plataformas, *banco, chamada, codMov); },
      this,
      [this, resultado, chamada, codMov] {
        FEnviando = false;
        btSalvar->setEnabled(true);
        if (!resultado->Ok && MostrarMensagem)
          MostrarMensagem("Não foi possível realizar o cancelamento." +
                          (resultado->StatusCode ? QString(" (HTTP %1)").arg(resultado->StatusCode) : QString()));
        const bool semMarcar = resultado->Ok && resultado->Mensagem == TCancelamento::CanceladoSemMarcar;
        if (semMarcar && MostrarMensagem) MostrarMensagem(TCancelamento::CanceladoSemMarcar);
        if (AoTerminar) AoTerminar(codMov, resultado->Ok, resultado->Ok && chamada.MarcarCancelado && !semMarcar);
      });
}
