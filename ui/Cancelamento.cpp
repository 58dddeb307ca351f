#include "ui/Cancelamento.h"

#include "core/Background.h"
#include "core/OrderStore.h"
#include "ui/DialogoPadrao.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

TfrmCancelamento::TfrmCancelamento(IPlatformEntryPoints& plataformas, QWidget* parent)
    : QDialog(parent), FPlataformas(plataformas) {
  setObjectName("frmCancelamento");
  setWindowTitle("Cancelamento de Pedido");
  setFixedSize(476, 262);
  setStyleSheet(
      "QDialog{background:#ffffff;} #rcCabecalho{background:#2b3a55;} #lbCabecalho{color:white;font-size:15px;"
      "font-weight:bold;} QPushButton{min-height:32px;padding:0 18px;border-radius:4px;color:white;}"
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

  cbRazao = new QComboBox(this);
  cbRazao->setObjectName("cbRazao");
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

  MostrarMensagem = [this](const QString& m) { QMessageBox::information(this, windowTitle(), m); };
  connect(cbRazao, &QComboBox::currentIndexChanged, this, [this] { cbRazaoChange(); });
  connect(btSalvar, &QPushButton::clicked, this, [this] { btSalvarClick(); });
  connect(btCancelar, &QPushButton::clicked, this, [this] { btCancelarClick(); });
}

void TfrmCancelamento::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TfrmCancelamento::CarregarListaOpcoes(const QString& tipoLista) {
  const QSignalBlocker b(cbRazao);
  cbRazao->clear();
  for (const TOpcaoCancelamento& o : TCancelamento::CarregarListaOpcoes(tipoLista)) cbRazao->addItem(o.Texto);
  cbRazao->setCurrentIndex(-1);
}

void TfrmCancelamento::FormShow() {
  setWindowTitle("Cancelamento de Pedido plataforma: " + Plataforma);
  lbCodPedido->setText(CodPedido);
  CarregarListaOpcoes(TCancelamento::ListaDaPlataforma(Plataforma));
  cbRazao->show();
  if (Plataforma == "UE") {
    rcMotivo->hide();
  } else if (Plataforma != TPlataforma::IFood) {
    rcMotivo->show();
  }
}

void TfrmCancelamento::cbRazaoChange() {
  rcMotivo->setVisible(TCancelamento::MotivoVisivel(Plataforma, cbRazao->currentText()));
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
  const TDecisaoCancelamento d = TCancelamento::Decidir(p);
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
  TBackground::Run(
      "Cancelamento de Pedido", [=] { *resultado = TCancelamento::Executar(*plataformas, chamada, codMov); }, this,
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
