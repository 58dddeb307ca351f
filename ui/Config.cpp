#include "ui/Config.h"
#include "ui/Mensagens.h"

#include "core/infra/Background.h"
#include "core/infra/Log.h"
#include "core/app/Platforms.h"
#include "core/app/State.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace {

const char* kEstilo =
    "QDialog{background:#f4f6f9;} QTabWidget::pane{background:white;border:1px solid #d5dae1;}"
    "QPushButton{min-height:30px;padding:0 16px;border-radius:4px;color:white;background:#2b3a55;}"
    "#lstAbas{background:white;border:1px solid #d5dae1;outline:0;} #lstAbas::item{padding-left:8px;border:none;}"
    "#lstAbas::item:selected{padding-left:8px;border:none;background:#2b3a55;color:white;}"
    "QPushButton:disabled{background:#9aa5b8;} #btSalvar{background:#35bd27;} #btCancelar{background:#d9534f;}"
    "#rcRodape{background:#e9edf2;} #TabControlUserCodeIF{background:white;border:2px solid #ea1d2c;"
    "border-radius:6px;} #lbPasso{font-size:15px;font-weight:bold;color:#2b3a55;}"
    "QLineEdit,QSpinBox{min-height:26px;}";

template <class T>
T* Nomeado(T* w, const char* nome) {
  w->setObjectName(nome);
  return w;
}

// A widget at its own size, at the left of its form row.
QWidget* AEsquerda(QWidget* w) {
  auto* linha = new QWidget(w->parentWidget());
  linha->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* h = new QHBoxLayout(linha);
  h->setContentsMargins(0, 0, 0, 0);
  w->setParent(linha);
  h->addWidget(w);
  h->addStretch(1);
  return linha;
}

QLineEdit* Senha(QLineEdit* e) {
  e->setEchoMode(QLineEdit::Password);
  return e;
}

// A page's "Habilitar Loja" box, in its own row.
QCheckBox* Habilitar(QWidget* pai, QFormLayout* f, const char* nome) {
  auto* cb = Nomeado(new QCheckBox("Habilitar Loja", pai), nome);
  f->addRow(cb);
  return cb;
}

// A few lines of text: store ids, tokens.
QPlainTextEdit* Memo(QWidget* pai, const char* nome) {
  auto* m = Nomeado(new QPlainTextEdit(pai), nome);
  m->setMaximumHeight(90);
  return m;
}

// The "exclusively this store" box of the Open Delivery marketplaces' tabs:
// shown but neither loaded nor saved.
void Exclusivo(QWidget* pai, QFormLayout* f) {
  f->addRow(new QCheckBox("Receber pedidos exclusivamente dessa loja (ID)", pai));
}

}  // namespace

TfrmConfig::TfrmConfig(TMainState& estado, TPlatformRegistry& plataformas, IConnectionFactory& banco,
                       QWidget* parent)
    : QDialog(parent), FEstado(estado), FPlataformas(plataformas), FBanco(banco) {
  setObjectName("frmConfig");
  setWindowTitle("Configurações");
  resize(820, 520);
  setStyleSheet(kEstilo);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 0);
  CriarAbas(layout);
  CriarAbaGeral();
  CriarAbaIFood();
  CriarAbaDeliveryDireto();
  CriarAbaAnotaAi();
  CriarAbaDeliveryMuch();
  CriarAbaMeuPedido();
  CriarAbaUberEats();
  CriarAbaAmoDelivery();
  CriarAbaAiqFome();
  CriarAbaVorselDelivery();
  CriarAbaDeliveryInBox();
  CriarAbaMisterCheff();
  AjustarListaAbas();
  CriarRodape(layout);
  CriarPainelVinculoIF();

  Confirmar = [this](const QString& pergunta) {
    return PerguntaSimNao(this, windowTitle(), pergunta, true);
  };
  MostrarMensagem = [this](const QString& m) { MensagemInformacao(this, windowTitle(), m); };
  LigarBotoes();
  FormCreate();
}

void TfrmConfig::CriarAbas(QVBoxLayout* layout) {
  // Every tab is reachable at a glance: their names are a list beside the
  // pages (a tab bar this wide would hide some behind scroll arrows).
  auto* corpo = new QHBoxLayout();
  corpo->setSpacing(8);
  lstAbas = Nomeado(new QListWidget(this), "lstAbas");
  lstAbas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lstAbas->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tabControl = Nomeado(new QTabWidget(this), "tabControl");
  tabControl->tabBar()->hide();
  corpo->addWidget(lstAbas);
  corpo->addWidget(tabControl, 1);
  layout->addLayout(corpo, 1);
}

QFormLayout* TfrmConfig::NovaAba(const QString& titulo, const char* nome) {
  auto* w = new QWidget(tabControl);
  w->setObjectName(nome);
  // The rows at the top of the page, each at its own height.
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(16, 16, 16, 16);
  auto* f = new QFormLayout();
  v->addLayout(f);
  v->addStretch(1);
  tabControl->addTab(w, titulo);
  lstAbas->addItem(titulo);
  return f;
}

void TfrmConfig::CriarAbaGeral() {
  QFormLayout* f = NovaAba("Geral", "tbGeral");
  cbTocarAlertaSonoro = Nomeado(new QCheckBox("Tocar Alarme de Pedido", this), "cbTocarAlertaSonoro");
  f->addRow(cbTocarAlertaSonoro);
  auto* grupoTempo = new QGroupBox("Tempo médio de entrega / busca", this);
  auto* gt = new QFormLayout(grupoTempo);
  spTempoEntrega = Nomeado(new QSpinBox(this), "spTempoEntrega");
  spTempoBuscar = Nomeado(new QSpinBox(this), "spTempoBuscar");
  for (QSpinBox* sp : {spTempoEntrega, spTempoBuscar}) {
    sp->setRange(0, 999);
    sp->setSuffix(" min");
  }
  gt->addRow("Tempo Entrega", spTempoEntrega);
  gt->addRow("Tempo Buscar", spTempoBuscar);
  btDefinirTempo = Nomeado(new QPushButton("Definir Tempo", this), "btDefinirTempo");
  gt->addRow(btDefinirTempo);
  grupoTempo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  f->addRow(AEsquerda(grupoTempo));
}

void TfrmConfig::CriarAbaIFood() {
  QFormLayout* f = NovaAba("IFood", "tbIF");
  cbHabilitarIF = Habilitar(this, f, "cbHabilitarIF");
  cbHabilitarPollingExclusivoID = Nomeado(new QCheckBox("Receber pedidos exclusivamente dessa loja (ID)", this),
                                          "cbHabilitarPollingExclusivoID");
  f->addRow(cbHabilitarPollingExclusivoID);
  edIdLojaIF = Memo(this, "edIdLojaIF");
  edIdLojaIF->setToolTip(
      "(?) - \"Para mais de uma loja use virgula para separar cada id de loja. Pode usar enter para quebrar a linha "
      "após a vírgula.\"");
  f->addRow("ID(s) da(s) Loja(s) (Merchant ID) ", edIdLojaIF);
  edLoginIF = Nomeado(new QLineEdit(this), "edLoginIF");
  edSenhaIF = Senha(Nomeado(new QLineEdit(this), "edSenhaIF"));
  edLoginIF->hide();
  edSenhaIF->hide();
  btIniciarProcessoUserCodeIF =
      Nomeado(new QPushButton("Vincular o Trevalin ao IFood", this), "btIniciarProcessoUserCodeIF");
  f->addRow(AEsquerda(btIniciarProcessoUserCodeIF));
}

void TfrmConfig::CriarAbaDeliveryDireto() {
  QFormLayout* f = NovaAba("Delivery Direto", "tbDD");
  edIDLojaDD = Nomeado(new QLineEdit(this), "edIDLojaDD");
  edLoginDD = Nomeado(new QLineEdit(this), "edLoginDD");
  edSenhaDD = Senha(Nomeado(new QLineEdit(this), "edSenhaDD"));
  f->addRow("ID Loja", edIDLojaDD);
  f->addRow("Login", edLoginDD);
  f->addRow("Senha", edSenhaDD);
  cbHabilitarDD = Habilitar(this, f, "cbHabilitarDD");
}

void TfrmConfig::CriarAbaAnotaAi() {
  QFormLayout* f = NovaAba("Anota Ai", "tbAA");
  MemoTokenAA = Memo(this, "MemoTokenAA");
  f->addRow("Token de Acesso", MemoTokenAA);
  cbHabilitarAA = Habilitar(this, f, "cbHabilitarAA");
}

void TfrmConfig::CriarAbaDeliveryMuch() {
  QFormLayout* f = NovaAba("Delivery Much", "tbDM");
  edLoginDM = Nomeado(new QLineEdit(this), "edLoginDM");
  edSenhaDM = Senha(Nomeado(new QLineEdit(this), "edSenhaDM"));
  f->addRow("Login", edLoginDM);
  f->addRow("Senha", edSenhaDM);
  cbHabilitarDM = Habilitar(this, f, "cbHabilitarDM");
}

void TfrmConfig::CriarAbaMeuPedido() {
  QFormLayout* f = NovaAba("Meu Pedido", "tbMP");
  edLoginMP = Nomeado(new QLineEdit(this), "edLoginMP");
  edSenhaMP = Senha(Nomeado(new QLineEdit(this), "edSenhaMP"));
  f->addRow("E-mail", edLoginMP);
  f->addRow("Senha", edSenhaMP);
  cbHabilitarMP = Habilitar(this, f, "cbHabilitarMP");
}

void TfrmConfig::CriarAbaUberEats() {
  QFormLayout* f = NovaAba("Uber Eats", "tbUE");
  edIdLojaUE = Nomeado(new QLineEdit(this), "edIdLojaUE");
  f->addRow("ID Loja", edIdLojaUE);
  cbHabilitarUE = Habilitar(this, f, "cbHabilitarUE");
}

void TfrmConfig::CriarAbaAmoDelivery() {
  QFormLayout* f = NovaAba("Amo Delivery", "tbAD");
  MemoTokenAD = Memo(this, "MemoTokenAD");
  edIdLojaAD = Nomeado(new QLineEdit(this), "edIdLojaAD");
  f->addRow("Token de Acesso", MemoTokenAD);
  f->addRow("ID Loja", edIdLojaAD);
  cbHabilitarAD = Habilitar(this, f, "cbHabilitarAD");
}

void TfrmConfig::CriarAbaAiqFome() {
  QFormLayout* f = NovaAba("AiqFome", "tbAF");
  edLoginAF = Nomeado(new QLineEdit(this), "edLoginAF");
  edSenhaAF = Senha(Nomeado(new QLineEdit(this), "edSenhaAF"));
  f->addRow("E-mail", edLoginAF);
  f->addRow("Senha", edSenhaAF);
  cbHabilitarAF = Habilitar(this, f, "cbHabilitarAF");
}

// The Open Delivery marketplaces' tabs: Vorsel Delivery, Delivery InBox and
// MisterCheff.
void TfrmConfig::CriarAbaVorselDelivery() {
  QFormLayout* f = NovaAba("Vorsel Delivery", "tbVS");
  edIdLojaVS = Memo(this, "edIdLojaVS");
  f->addRow("ID(s) da(s) Loja(s) (Merchant ID) ", edIdLojaVS);
  Exclusivo(this, f);
  cbHabilitarVS = Habilitar(this, f, "cbHabilitarVS");
}

void TfrmConfig::CriarAbaDeliveryInBox() {
  QFormLayout* f = NovaAba("Delivery InBox", "tbDI");
  edIdLojaDI = Memo(this, "edIdLojaDI");
  edtClienteIdDI = Nomeado(new QLineEdit(this), "edtClienteIdDI");
  edClientSecretDI = Senha(Nomeado(new QLineEdit(this), "edClientSecretDI"));
  f->addRow("ID(s) da(s) Loja(s) (Merchant ID) ", edIdLojaDI);
  f->addRow("ID Cliente", edtClienteIdDI);
  f->addRow("Senha", edClientSecretDI);
  Exclusivo(this, f);
  cbHabilitarDI = Habilitar(this, f, "cbHabilitarDI");
}

void TfrmConfig::CriarAbaMisterCheff() {
  QFormLayout* f = NovaAba("MisterCheff", "tbMC");
  edIdLojaMC = Memo(this, "edIdLojaMC");
  f->addRow("ID(s) da(s) Loja(s) (Merchant ID) ", edIdLojaMC);
  Exclusivo(this, f);
  cbHabilitarMC = Habilitar(this, f, "cbHabilitarMC");
  auto* grupoAuto = new QGroupBox("Autoatendimento", this);
  auto* ga = new QVBoxLayout(grupoAuto);
  cbHabilitarChecagemComandasMC = Nomeado(new QCheckBox("Habilitar", this), "cbHabilitarChecagemComandasMC");
  ga->addWidget(cbHabilitarChecagemComandasMC);
  spTempoChecagemComandasMC = Nomeado(new QSpinBox(this), "spTempoChecagemComandasMC");
  spTempoChecagemComandasMC->setRange(20, 3600);
  spTempoChecagemComandasMC->setValue(20);
  spTempoChecagemComandasMC->hide();
  ga->addWidget(spTempoChecagemComandasMC);
  // Sized to its one visible control.
  grupoAuto->setObjectName("grupoAutoatendimento");
  grupoAuto->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  f->addRow(AEsquerda(grupoAuto));
}

void TfrmConfig::AjustarListaAbas() {
  // The list as wide as its longest name, each name a comfortable row.
  int largura = 0;
  for (int i = 0; i < lstAbas->count(); ++i) {
    lstAbas->item(i)->setSizeHint(QSize(0, lstAbas->fontMetrics().height() + 14));
    largura = qMax(largura, lstAbas->fontMetrics().horizontalAdvance(lstAbas->item(i)->text()));
  }
  lstAbas->setFixedWidth(largura + 40);
  connect(lstAbas, &QListWidget::currentRowChanged, tabControl, [this](int row) {
    if (row >= 0) tabControl->setCurrentIndex(row);
  });
  connect(tabControl, &QTabWidget::currentChanged, lstAbas, [this](int i) { lstAbas->setCurrentRow(i); });
  lstAbas->setCurrentRow(0);
}

void TfrmConfig::CriarRodape(QVBoxLayout* layout) {
  rcRodape = Nomeado(new QFrame(this), "rcRodape");
  auto* rodape = new QHBoxLayout(rcRodape);
  rodape->addStretch(1);
  btCancelar = Nomeado(new QPushButton("Cancelar", rcRodape), "btCancelar");
  btSalvar = Nomeado(new QPushButton("Salvar", rcRodape), "btSalvar");
  rodape->addWidget(btCancelar);
  rodape->addWidget(btSalvar);
  layout->addWidget(rcRodape);
}

QVBoxLayout* TfrmConfig::PaginaVinculoIF(const char* nome, const QString& titulo, const QString& texto) {
  auto* w = Nomeado(new QWidget(TabControlUserCodeIF), nome);
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(24, 16, 24, 16);
  auto* topo = new QHBoxLayout();
  auto* lb = Nomeado(new QLabel(titulo, w), "lbPasso");
  lb->setWordWrap(true);
  topo->addWidget(lb, 1);
  auto* fechar = Nomeado(new QPushButton("✕", w), "btCloseUserCodeIF");
  fechar->setFixedWidth(36);
  connect(fechar, &QPushButton::clicked, this, [this] { btCloseUserCodeIFClick(); });
  topo->addWidget(fechar);
  v->addLayout(topo);
  if (!texto.isEmpty()) {
    auto* t = new QLabel(texto, w);
    t->setWordWrap(true);
    v->addWidget(t);
  }
  TabControlUserCodeIF->addWidget(w);
  return v;
}

void TfrmConfig::CriarPainelVinculoIF() {
  // The linking panel, laid over the window.
  TabControlUserCodeIF = Nomeado(new QStackedWidget(this), "TabControlUserCodeIF");
  QVBoxLayout* p1 = PaginaVinculoIF("TabItem1", "Processo para vinculação de integração com o IFood",
                                    "Clique no botão abaixo para gerar o Código de Acesso");
  btSolicitarAutorizacao = Nomeado(new QPushButton("Solicitar Código de Acesso", this), "btSolicitarAutorizacao");
  p1->addWidget(btSolicitarAutorizacao);
  p1->addStretch(1);
  QVBoxLayout* p2 = PaginaVinculoIF("TabItem2", "Copie e cole no painel do IFood na aba aplicativos", {});
  edUserCode = Nomeado(new QLineEdit("0000000", this), "edUserCode");
  edUserCode->setReadOnly(true);
  p2->addWidget(edUserCode);
  auto* linha2 = new QHBoxLayout();
  btCopiarUserCodeIF = Nomeado(new QPushButton("Copiar", this), "btCopiarUserCodeIF");
  btAvancar = Nomeado(new QPushButton("Avançar ›", this), "btAvancar");
  linha2->addWidget(btCopiarUserCodeIF);
  linha2->addStretch(1);
  linha2->addWidget(btAvancar);
  p2->addLayout(linha2);
  p2->addStretch(1);
  QVBoxLayout* p3 = PaginaVinculoIF("TabItem3", "Cole abaixo o Código gerado pelo IFood", {});
  edUserCodeRecebido = Nomeado(new QLineEdit("0000000", this), "edUserCodeRecebido");
  p3->addWidget(edUserCodeRecebido);
  btValidarUserCode = Nomeado(new QPushButton("Validar", this), "btValidarUserCode");
  p3->addWidget(btValidarUserCode);
  p3->addStretch(1);
  TabItem1 = TabControlUserCodeIF->widget(0);
  TabItem2 = TabControlUserCodeIF->widget(1);
  TabItem3 = TabControlUserCodeIF->widget(2);
  TabControlUserCodeIF->hide();
}

void TfrmConfig::LigarBotoes() {
  connect(btCancelar, &QPushButton::clicked, this, [this] { btCancelarClick(); });
  connect(btSalvar, &QPushButton::clicked, this, [this] { btSalvarConfigClick(); });
  connect(btDefinirTempo, &QPushButton::clicked, this, [this] { btDefinirTempoClick(); });
  connect(btIniciarProcessoUserCodeIF, &QPushButton::clicked, this, [this] { btIniciarProcessoUserCodeIFClick(); });
  connect(btSolicitarAutorizacao, &QPushButton::clicked, this, [this] { btSolicitarAutorizacaoClick(); });
  connect(btCopiarUserCodeIF, &QPushButton::clicked, this, [this] { btCopiarUserCodeIFClick(); });
  connect(btAvancar, &QPushButton::clicked, this, [this] { btAvancarClick(); });
  connect(btValidarUserCode, &QPushButton::clicked, this, [this] { btValidarUserCodeClick(); });
}

void TfrmConfig::FormCreate() { tabControl->setCurrentIndex(0); }

void TfrmConfig::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TfrmConfig::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  const QSize s = e->size();
  TabControlUserCodeIF->setGeometry(s.width() / 2 - 220, s.height() / 2 - 120, 440, 240);
}

void TfrmConfig::FormShow() {
  // Read on a worker; "Salvar" stays disabled until the fields hold what is stored.
  auto lido = std::make_shared<std::optional<TConfiguracoes>>();
  auto erro = std::make_shared<QString>();
  ++FCarregando;
  EmSegundoPlano(
      btSalvar,
      [lido, erro, banco = &FBanco] {
        try {
          *lido = TConfiguracoesPlataformas::Carregar(*banco);
        } catch (const std::exception& e) {
          GravarLogSeguro("", QString("Configurações | Erro ao carregar: ") + e.what(), "", "QT");
          *erro = QString::fromUtf8(e.what());
        }
      },
      [this, lido, erro] {
        --FCarregando;
        if (*lido) Mostrar(**lido);
        else if (MostrarMensagem) MostrarMensagem("Erro ao carregar as configurações: " + *erro);
      });
  TabControlUserCodeIF->setCurrentIndex(0);
}

void TfrmConfig::Mostrar(const TConfiguracoes& c) {
  const std::pair<QCheckBox*, bool> caixas[] = {
      {cbTocarAlertaSonoro, c.AlarmePedido}, {cbHabilitarIF, c.HabilitarIF},
      {cbHabilitarPollingExclusivoID, c.PollingExclusivoIF}, {cbHabilitarDD, c.HabilitarDD},
      {cbHabilitarDM, c.HabilitarDM}, {cbHabilitarMP, c.HabilitarMP}, {cbHabilitarAA, c.HabilitarAA},
      {cbHabilitarUE, c.HabilitarUE}, {cbHabilitarAD, c.HabilitarAD}, {cbHabilitarAF, c.HabilitarAF},
      {cbHabilitarVS, c.HabilitarVS}, {cbHabilitarDI, c.HabilitarDI}, {cbHabilitarMC, c.HabilitarMC},
      {cbHabilitarChecagemComandasMC, c.ChecagemComandasMC}};
  for (const auto& [cb, v] : caixas) cb->setChecked(v);
  bool ok = false;
  const int t = c.TimerChecagemComandasMC.toInt(&ok);
  spTempoChecagemComandasMC->setValue(ok ? t : 20);
  edIdLojaIF->setPlainText(c.IdLojaIF);
  edLoginIF->setText(c.LoginIF);
  edSenhaIF->setText(c.SenhaIF);
  spTempoEntrega->setValue(c.TempoEntrega);
  spTempoBuscar->setValue(c.TempoBuscar);
  edIDLojaDD->setText(c.IdLojaDD);
  edLoginDD->setText(c.LoginDD);
  edSenhaDD->setText(c.SenhaDD);
  MemoTokenAA->setPlainText(c.TokenAA);
  edLoginDM->setText(c.LoginDM);
  edSenhaDM->setText(c.SenhaDM);
  edLoginMP->setText(c.EmailMP);
  edSenhaMP->setText(c.SenhaMP);
  edIdLojaUE->setText(c.IdLojaUE);
  MemoTokenAD->setPlainText(c.TokenAD);
  edIdLojaAD->setText(c.IdLojaAD);
  edLoginAF->setText(c.LoginAF);
  edSenhaAF->setText(c.SenhaAF);
  edIdLojaVS->setPlainText(c.IdLojaVS);
  edIdLojaDI->setPlainText(c.IdLojaDI);
  edtClienteIdDI->setText(c.IdClientDI);
  edClientSecretDI->setText(c.ClientSecretDI);
  edIdLojaMC->setPlainText(c.IdLojaMC);
}

TConfiguracoes TfrmConfig::Valores() const {
  TConfiguracoes c;
  c.AlarmePedido = cbTocarAlertaSonoro->isChecked();
  c.HabilitarIF = cbHabilitarIF->isChecked();
  c.PollingExclusivoIF = cbHabilitarPollingExclusivoID->isChecked();
  c.HabilitarDD = cbHabilitarDD->isChecked();
  c.HabilitarDM = cbHabilitarDM->isChecked();
  c.HabilitarMP = cbHabilitarMP->isChecked();
  c.HabilitarAA = cbHabilitarAA->isChecked();
  c.HabilitarUE = cbHabilitarUE->isChecked();
  c.HabilitarAD = cbHabilitarAD->isChecked();
  c.HabilitarAF = cbHabilitarAF->isChecked();
  c.HabilitarVS = cbHabilitarVS->isChecked();
  c.HabilitarDI = cbHabilitarDI->isChecked();
  c.HabilitarMC = cbHabilitarMC->isChecked();
  c.ChecagemComandasMC = cbHabilitarChecagemComandasMC->isChecked();
  c.TimerChecagemComandasMC = spTempoChecagemComandasMC->text();
  c.IdLojaIF = edIdLojaIF->toPlainText();
  c.LoginIF = edLoginIF->text();
  c.SenhaIF = edSenhaIF->text();
  c.TempoEntrega = spTempoEntrega->value();
  c.TempoBuscar = spTempoBuscar->value();
  c.IdLojaDD = edIDLojaDD->text();
  c.LoginDD = edLoginDD->text();
  c.SenhaDD = edSenhaDD->text();
  c.TokenAA = MemoTokenAA->toPlainText();
  c.LoginDM = edLoginDM->text();
  c.SenhaDM = edSenhaDM->text();
  c.EmailMP = edLoginMP->text();
  c.SenhaMP = edSenhaMP->text();
  c.IdLojaUE = edIdLojaUE->text();
  c.TokenAD = MemoTokenAD->toPlainText();
  c.IdLojaAD = edIdLojaAD->text();
  c.LoginAF = edLoginAF->text();
  c.SenhaAF = edSenhaAF->text();
  c.IdLojaVS = edIdLojaVS->toPlainText();
  c.IdLojaDI = edIdLojaDI->toPlainText();
  c.IdClientDI = edtClienteIdDI->text();
  c.ClientSecretDI = edClientSecretDI->text();
  c.IdLojaMC = edIdLojaMC->toPlainText();
  return c;
}

void TfrmConfig::btSalvarConfigClick() {
  if (Confirmar && !Confirmar("Salvar as configurações?")) return;
  Salvar();
}

void TfrmConfig::Salvar() {
  if (FCarregando > 0) return;  // the fields do not hold the stored settings yet
  const TConfiguracoes c = Valores();
  auto erro = std::make_shared<std::optional<QString>>();
  TMainState* estado = &FEstado;
  TPlatformRegistry* plataformas = &FPlataformas;
  EmSegundoPlano(
      btSalvar,
      [c, estado, plataformas, erro, banco = &FBanco] {
        try {
          TConfiguracoesPlataformas::Salvar(c, *estado, *plataformas, *banco);
        } catch (const std::exception& e) {
          GravarLogSeguro("", QString("Configurações | Erro ao salvar: ") + e.what(), "", "QT");
          *erro = QString::fromUtf8(e.what());
        }
      },
      [this, c, erro] {
        if (*erro) {
          if (MostrarMensagem) MostrarMensagem("As configurações não foram salvas: " + **erro);
          return;
        }
        if (AoMudarChecagemComandas) AoMudarChecagemComandas(c.ChecagemComandasMC);
        if (MostrarMensagem) MostrarMensagem("Configurações salvas com sucesso!");
      });
}

void TfrmConfig::EmSegundoPlano(QPushButton* bt, std::function<void()> trabalho, std::function<void()> fim) {
  bt->setEnabled(false);
  ++FOcupado;
  TBackground::Run("Configurações", std::move(trabalho), this, [this, bt, fim = std::move(fim)] {
    --FOcupado;
    bt->setEnabled(true);
    fim();
  });
}

void TfrmConfig::btDefinirTempoClick() {
  if (!DefinirTempoEntregaBuscarDM) return;
  const int entrega = spTempoEntrega->text().remove(spTempoEntrega->suffix()).toInt();
  const int buscar = spTempoBuscar->text().remove(spTempoBuscar->suffix()).toInt();
  auto ok = std::make_shared<bool>(false);
  auto chamada = DefinirTempoEntregaBuscarDM;
  EmSegundoPlano(
      btDefinirTempo,
      [this, ok, chamada, entrega, buscar] {
        // Its messages show over this window, the one that asked.
        TOrigemMensagens origem(this);
        *ok = chamada(entrega, buscar);
      },
      [this, ok] {
        if (*ok) btSalvarConfigClick();
      });
}

void TfrmConfig::btIniciarProcessoUserCodeIFClick() {
  TabControlUserCodeIF->setCurrentIndex(0);
  TabControlUserCodeIF->show();
  TabControlUserCodeIF->raise();
  rcRodape->hide();
}

void TfrmConfig::btSolicitarAutorizacaoClick() {
  btCopiarUserCodeIF->setText("Copiar");
  if (!SolicitarUserCode) return;
  auto ok = std::make_shared<bool>(false);
  auto codigo = std::make_shared<QString>();
  auto chamada = SolicitarUserCode;
  EmSegundoPlano(
      btSolicitarAutorizacao, [=] { *ok = chamada(*codigo); },
      [this, ok, codigo] {
        if (!*ok) {
          if (MostrarMensagem) MostrarMensagem("Não foi possível obter o Código de Acesso do IFood.");
          return;
        }
        edUserCode->setText(*codigo);
        TabControlUserCodeIF->setCurrentIndex(1);
      });
}

void TfrmConfig::btCopiarUserCodeIFClick() {
  edUserCode->selectAll();
  QApplication::clipboard()->setText(edUserCode->text());
  btCopiarUserCodeIF->setText("Código Copiado!");
}

void TfrmConfig::btAvancarClick() { TabControlUserCodeIF->setCurrentIndex(2); }

void TfrmConfig::btValidarUserCodeClick() {
  const QString codigo = edUserCodeRecebido->text().trimmed();
  if (codigo.isEmpty() || codigo == "0000000") {
    if (MostrarMensagem) MostrarMensagem("O Código de autorização do IFood precisa ser preenchido!");
    return;
  }
  if (!VincularIF) return;
  auto ok = std::make_shared<bool>(false);
  auto erro = std::make_shared<QString>();
  auto chamada = VincularIF;
  EmSegundoPlano(
      btValidarUserCode, [=] { *ok = chamada(codigo, *erro); },
      [this, ok, erro] {
        if (!*ok) {
          if (MostrarMensagem) MostrarMensagem("O IFood não aceitou o código: " + *erro);
          return;
        }
        btCloseUserCodeIFClick();
        if (MostrarMensagem) MostrarMensagem("Configurações salvas com sucesso!");
      });
}

void TfrmConfig::btCloseUserCodeIFClick() {
  TabControlUserCodeIF->setCurrentIndex(0);
  TabControlUserCodeIF->hide();
  rcRodape->show();
}
