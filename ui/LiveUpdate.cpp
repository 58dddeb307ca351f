/*
 * Shows an update offer and installs it. ChecarAtualizacao runs ChecarAtualizacaoServico on a
 * background worker, guarded by a claim in the shared state, so a second check is refused while
 * the claim is held. A 200 answer fills the offer page through AplicarOferta, which also hands the
 * news text to AoOferecer. btAtualizarClick switches to the progress page and runs
 * AtualizarPrograma on a worker. Its progress and status callbacks are posted back to the window's
 * thread, and the outcome reaches AoTerminarAtualizacao and the AtualizacaoConcluida signal.
 */
#include "ui/LiveUpdate.h"
#include "ui/PosicaoJanela.h"

#include "core/infra/Background.h"
#include "core/infra/Installation.h"
#include "core/app/LiveUpdate.h"
#include "core/app/State.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

void TLabelClicavel::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  // The base handling runs first, and only a left press emits clicked.
  if (event->button() == Qt::LeftButton) emit clicked();
}

namespace {
// The key claimed and released in FEstado.EmAndamento; Claim and Release must both use this same
// text.
const QString kClaimChecagem = QStringLiteral("LU.checar");

const char* kEstilo =
    "QDialog#frmLiveUpdate { background: #F4F6F8; }"
    "QWidget#cabecalho { background: #1F2A36; }"
    "QLabel#lbCabecalho { color: white; font-size: 15px; font-weight: bold; }"
    "QToolButton#btClose { color: white; background: transparent; border: none; font-size: 18px; }"
    "QToolButton#btClose:hover { color: #FF8A80; }"
    "QLabel#lbTitulo { color: #1F2A36; font-size: 20px; font-weight: bold; }"
    "QLabel#lbNovaVersao { color: #1565C0; font-size: 16px; font-weight: bold; }"
    "QPlainTextEdit#MemoDescricao { background: white; border: 1px solid #D0D7DE; border-radius: 4px; "
    "padding: 6px; font-size: 13px; }"
    "QPushButton#btAtualizar { background: #2E7D32; color: white; border: none; border-radius: 5px; "
    "font-size: 15px; font-weight: bold; padding: 10px 30px; }"
    "QPushButton#btAtualizar:hover { background: #388E3C; }"
    "QPushButton#btAtualizar:disabled { background: #9E9E9E; }"
    "QLabel#lbStatus { color: #1F2A36; font-size: 15px; font-weight: bold; }"
    "QLabel#lbStatus[erro=\"true\"] { color: #C62828; }"
    "QPushButton#btVoltar { background: #546E7A; color: white; border: none; border-radius: 5px; "
    "font-weight: bold; padding: 8px 24px; }"
    "QLabel#lbStatusProgresso { color: #555; font-size: 12px; }"
    "QProgressBar#ProgressBar { border: 1px solid #B0BEC5; border-radius: 4px; background: white; "
    "height: 18px; text-align: center; }"
    "QProgressBar#ProgressBar::chunk { background: #1565C0; border-radius: 3px; }";
}  // namespace

TfrmLiveUpdate::TfrmLiveUpdate(TMainState& estado, IConnectionFactory& banco, IHttpClient& http, QWidget* parent)
    : QDialog(parent), FEstado(estado), FBanco(banco), FHttp(http) {
  setObjectName("frmLiveUpdate");
  setWindowTitle("Live Update");
  // The running program's own path, passed to the update options as the executable.
  Executavel = QCoreApplication::applicationFilePath();
  CriarControles();
}

TfrmLiveUpdate::~TfrmLiveUpdate() = default;

void TfrmLiveUpdate::CriarControles() {
  setFixedSize(560, 440);
  SemMaximizar(this);
  setStyleSheet(kEstilo);

  auto* raiz = new QVBoxLayout(this);
  raiz->setContentsMargins(0, 0, 0, 0);
  raiz->setSpacing(0);
  CriarCabecalho(raiz);

  TabControl1 = new QStackedWidget(this);
  TabControl1->setObjectName("TabControl1");
  raiz->addWidget(TabControl1, 1);
  CriarEtapaOferta();
  CriarEtapaProgresso();

  // These connections come after both pages exist, because the page builders create btAtualizar
  // and btVoltar; btClose comes from the header.
  connect(btAtualizar, &QPushButton::clicked, this, &TfrmLiveUpdate::btAtualizarClick);
  connect(btClose, &QToolButton::clicked, this, &TfrmLiveUpdate::btCloseClick);
  // VOLTAR returns to the offer page, where btAtualizar was re-enabled after the failure.
  connect(btVoltar, &QPushButton::clicked, this, [this] { TabControl1->setCurrentWidget(tbEtapa1); });
}

// The dark band at the top: the window's name and its close button.
void TfrmLiveUpdate::CriarCabecalho(QVBoxLayout* raiz) {
  auto* cabecalho = new QWidget(this);
  cabecalho->setObjectName("cabecalho");
  // A plain QWidget paints a style-sheet background only with this attribute; without it the dark
  // band would not show.
  cabecalho->setAttribute(Qt::WA_StyledBackground);
  cabecalho->setFixedHeight(44);
  auto* linhaCabecalho = new QHBoxLayout(cabecalho);
  linhaCabecalho->setContentsMargins(16, 0, 8, 0);
  auto* lbCabecalho = new QLabel("Trevalin - Live Update", cabecalho);
  lbCabecalho->setObjectName("lbCabecalho");
  btClose = new QToolButton(cabecalho);
  btClose->setObjectName("btClose");
  btClose->setText(QString::fromUtf8("\u2715"));
  btClose->setToolTip("Fechar");
  btClose->setCursor(Qt::PointingHandCursor);
  linhaCabecalho->addWidget(lbCabecalho);
  linhaCabecalho->addStretch();
  linhaCabecalho->addWidget(btClose);
  // The title bar's close button closes the window: the band shows no second one.
  btClose->hide();
  raiz->addWidget(cabecalho);
}

// The first page: the offered version, its description and "ATUALIZAR".
void TfrmLiveUpdate::CriarEtapaOferta() {
  tbEtapa1 = new QWidget(TabControl1);
  tbEtapa1->setObjectName("tbEtapa1");
  auto* etapa1 = new QVBoxLayout(tbEtapa1);
  etapa1->setContentsMargins(24, 18, 24, 20);
  etapa1->setSpacing(10);
  lbTitulo = new QLabel(QString::fromUtf8("Nova Atualização"), tbEtapa1);
  lbTitulo->setObjectName("lbTitulo");
  lbNovaVersao = new QLabel(tbEtapa1);
  lbNovaVersao->setObjectName("lbNovaVersao");
  MemoDescricao = new QPlainTextEdit(tbEtapa1);
  MemoDescricao->setObjectName("MemoDescricao");
  MemoDescricao->setReadOnly(true);
  btAtualizar = new QPushButton("ATUALIZAR", tbEtapa1);
  btAtualizar->setObjectName("btAtualizar");
  btAtualizar->setCursor(Qt::PointingHandCursor);
  etapa1->addWidget(lbTitulo);
  etapa1->addWidget(lbNovaVersao);
  etapa1->addWidget(MemoDescricao, 1);
  etapa1->addWidget(btAtualizar, 0, Qt::AlignHCenter);
  TabControl1->addWidget(tbEtapa1);
}

// The second page: the download's progress and each step's outcome, with
// "VOLTAR" after a failure.
void TfrmLiveUpdate::CriarEtapaProgresso() {
  tbEtapa2 = new QWidget(TabControl1);
  tbEtapa2->setObjectName("tbEtapa2");
  auto* etapa2 = new QVBoxLayout(tbEtapa2);
  etapa2->setContentsMargins(32, 24, 32, 24);
  etapa2->setSpacing(12);
  lbStatus = new QLabel(tbEtapa2);
  lbStatus->setObjectName("lbStatus");
  lbStatus->setWordWrap(true);
  lbStatus->setAlignment(Qt::AlignCenter);
  ProgressBar = new QProgressBar(tbEtapa2);
  ProgressBar->setObjectName("ProgressBar");
  // The bar's text is hidden because the byte counts appear in lbStatusProgresso. The 0–100 range
  // holds only until a download sets its own.
  ProgressBar->setTextVisible(false);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  lbStatusProgresso = new QLabel(tbEtapa2);
  lbStatusProgresso->setObjectName("lbStatusProgresso");
  lbStatusProgresso->setAlignment(Qt::AlignCenter);
  etapa2->addStretch();
  etapa2->addWidget(lbStatus);
  etapa2->addWidget(ProgressBar);
  etapa2->addWidget(lbStatusProgresso);
  btVoltar = new QPushButton("VOLTAR", tbEtapa2);
  btVoltar->setObjectName("btVoltar");
  btVoltar->setCursor(Qt::PointingHandCursor);
  // Stays hidden until MostrarErro(true).
  btVoltar->hide();
  etapa2->addSpacing(8);
  etapa2->addWidget(btVoltar, 0, Qt::AlignHCenter);
  etapa2->addStretch();
  TabControl1->addWidget(tbEtapa2);
}

void TfrmLiveUpdate::MostrarErro(bool erro) {
  // The style sheet colours lbStatus through the [erro="true"] selector. A changed dynamic
  // property is not re-evaluated by itself, so the label is unpolished and polished to pick up the
  // new colour.
  lbStatus->setProperty("erro", erro);
  lbStatus->style()->unpolish(lbStatus);
  lbStatus->style()->polish(lbStatus);
  btVoltar->setVisible(erro);
}

bool TfrmLiveUpdate::ChecarAtualizacao() {
  // If the claim is refused, no check starts and the caller gets false; otherwise the claim is
  // released in the completion below.
  if (!FEstado.EmAndamento.Claim(kClaimChecagem)) return false;
  // The URL and version are copied here so the worker reads nothing from FEstado. The offer object
  // is shared between the worker and the completion.
  const QString url = FEstado.UrlApiLiveUpdate();
  const QString versao = FEstado.VersaoTrevalin;
  auto oferta = std::make_shared<TOfertaAtualizacao>();
  TMainState* estado = &FEstado;
  TBackground::Run(
      "ChecarAtualizacao",
      [oferta, url, versao, banco = &FBanco, http = &FHttp] {
        *oferta = ChecarAtualizacaoServico(url, versao, *banco, *http);
      },
      this,
      [this, oferta, estado] {
        // Released first, whatever the status code, so a failed check does not hold the claim.
        estado->EmAndamento.Release(kClaimChecagem);
        // Only a 200 answer touches the window. ChecagemConcluida is emitted for every ending and
        // carries whether a version was offered.
        if (oferta->StatusCode == 200) AplicarOferta(*oferta);
        emit ChecagemConcluida(oferta->Oferecida);
      });
  return true;
}

void TfrmLiveUpdate::AplicarOferta(const TOfertaAtualizacao& oferta) {
  // Returns to the offer page unless an update is running, even when nothing is offered. With no
  // offer, the earlier version, hash and description stay as they were.
  if (!FAtualizando) TabControl1->setCurrentWidget(tbEtapa1);
  if (!oferta.Oferecida) return;
  MemoDescricao->setPlainText(oferta.Descricao);
  VersaoNova = oferta.VersaoNova;
  lbNovaVersao->setText("v." + VersaoNova);
  VersaoMinimaVorsel = oferta.VersaoMinimaVorsel;
  // VersaoNova and Sha256 are what btAtualizarClick later passes to AtualizarPrograma.
  Sha256 = oferta.Sha256;
  FEstado.GVersaoMinimaVorsel = oferta.GVersaoMinimaVorsel;
  if (AoOferecer) AoOferecer(oferta.TextoNews());
}

void TfrmLiveUpdate::btAtualizarClick() {
  // FAtualizando blocks a second start until the completion clears it; the button is disabled as
  // well.
  if (FAtualizando) return;
  FAtualizando = true;
  btAtualizar->setEnabled(false);
  TabControl1->setCurrentWidget(tbEtapa2);
  // Resets the progress, the byte counts and the error look left by an earlier attempt.
  ProgressBar->setValue(0);
  lbStatusProgresso->clear();
  MostrarErro(false);

  TOpcoesAtualizacao o;
  // The package URL comes from the installation settings, section ATUALIZACAO, key URLPACOTE.
  o.UrlPacote = Instalacao::Valor("ATUALIZACAO", "URLPACOTE");
  o.VersaoNova = VersaoNova;
  o.Sha256 = Sha256;
  o.VersaoTrevalin = FEstado.VersaoTrevalin;
  o.Executavel = Executavel;
  o.AbrirPrograma = AbrirPrograma;
  o.Substituir = Substituir;
  o.PararTrabalho = PararTrabalho;
  // Progress and steps reach the window on its own thread.
  QPointer<TfrmLiveUpdate> self(this);
  // Posts fn to the window's thread; the QPointer makes a call that arrives after the window is
  // destroyed do nothing.
  auto naJanela = [self](std::function<void(TfrmLiveUpdate*)> fn) {
    TBackground::NaThreadDe(self.data(), [self, fn = std::move(fn)] {
      if (self) fn(self.data());
    });
  };
  // Each download callback, called on the worker, becomes a posted call of the matching IdHTTP1
  // method.
  o.InicioDownload = [naJanela](qint64 total) { naJanela([total](TfrmLiveUpdate* w) { w->IdHTTP1WorkBegin(total); }); };
  o.ProgressoDownload = [naJanela](qint64 n) { naJanela([n](TfrmLiveUpdate* w) { w->IdHTTP1Work(n); }); };
  o.FimDownload = [naJanela] { naJanela([](TfrmLiveUpdate* w) { w->IdHTTP1WorkEnd(); }); };
  o.Status = [naJanela](const QString& texto) { naJanela([texto](TfrmLiveUpdate* w) { w->lbStatus->setText(texto); }); };

  auto resultado = std::make_shared<TResultadoAtualizacao>();
  TBackground::Run(
      "Atualizacao", [o, resultado, http = &FHttp] { *resultado = AtualizarPrograma(o, *http); }, this,
      [this, resultado] {
        // Cleared before the outcome is shown, so a later offer can switch pages again and a retry
        // can start.
        FAtualizando = false;
        if (resultado->Ok) {
          lbStatus->setText(QString::fromUtf8("Atualização instalada. Reiniciando o Trevalin..."));
        } else {
          lbStatus->setText(QString::fromUtf8("Falha na atualização: ") + resultado->Erro);
          MostrarErro(true);
          // Only a failure re-enables ATUALIZAR and shows VOLTAR; a success leaves the button
          // disabled.
          btAtualizar->setEnabled(true);
        }
        // The callback runs before the signal, and both get the same outcome.
        if (AoTerminarAtualizacao) AoTerminarAtualizacao(resultado->Ok);
        emit AtualizacaoConcluida(resultado->Ok, resultado->Erro);
      });
}

void TfrmLiveUpdate::btCloseClick() { close(); }

void TfrmLiveUpdate::IdHTTP1WorkBegin(qint64 AWorkCountMax) {
  // A negative total is treated as an unknown size (0).
  FMaximo = qMax<qint64>(0, AWorkCountMax);
  // The bar works in per mille so that packages above 2 GiB still fit an int.
  ProgressBar->setRange(0, FMaximo > 0 ? 1000 : 0);
  // With an unknown size the range is 0..0, which QProgressBar shows as a busy indicator instead
  // of a fill.
  ProgressBar->setValue(0);
  lbStatusProgresso->setText(QString("0/%1 bytes").arg(FMaximo));
}

void TfrmLiveUpdate::IdHTTP1Work(qint64 AWorkCount) {
  // For example, of 3,000,000,000 bytes, 1,500,000,000 received gives 1,500,000,000 * 1000 /
  // 3,000,000,000 = 500, half the bar. The product is computed in 64 bits and capped at 1000 if
  // more bytes arrive than announced.
  if (FMaximo > 0) ProgressBar->setValue(static_cast<int>(qMin<qint64>(1000, AWorkCount * 1000 / FMaximo)));
  lbStatusProgresso->setText(QString("%1/%2 bytes").arg(AWorkCount).arg(FMaximo));
}

void TfrmLiveUpdate::IdHTTP1WorkEnd() {
  // Forces a definite, full bar even when the size was unknown and the bar was busy.
  ProgressBar->setRange(0, 1000);
  ProgressBar->setValue(1000);
}
