/*
 * Builds and runs the settings dialog: a general tab plus one page per declared marketplace page,
 * with each page's controls made from its field declarations and kept by object name in FCampos.
 * Showing the window reads the stored settings on a worker and puts them into the controls with
 * Mostrar. Salvar reads them back with Valores and saves them on a worker, but refuses while a
 * read is still pending (FCarregando). Every worker call goes through EmSegundoPlano, which
 * disables the pressed button and counts FOcupado until the completion runs on the UI thread. When
 * a page declares a store-linking button, a three-step panel laid over the window asks for a code,
 * lets it be copied, then validates the code received.
 */
#include "ui/Config.h"
#include "ui/Mensagens.h"

#include "core/infra/Background.h"
#include "core/infra/Log.h"
#include "core/app/Capabilities.h"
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

// The object names this sheet targets (#lstAbas, #btSalvar, #btCancelar, #rcRodape, #lbPasso) are
// the ones the builders below give through Nomeado, so renaming a control loses its look.
const char* kEstilo =
    "QDialog{background:#f4f6f9;} QTabWidget::pane{background:white;border:1px solid #d5dae1;}"
    "QPushButton{min-height:30px;padding:0 16px;border-radius:4px;color:white;background:#2b3a55;}"
    "#lstAbas{background:white;border:1px solid #d5dae1;outline:0;} #lstAbas::item{padding-left:8px;border:none;}"
    "#lstAbas::item:selected{padding-left:8px;border:none;background:#2b3a55;color:white;}"
    "QPushButton:disabled{background:#9aa5b8;} #btSalvar{background:#35bd27;} #btCancelar{background:#d9534f;}"
    "#rcRodape{background:#e9edf2;} #lbPasso{font-size:15px;font-weight:bold;color:#2b3a55;}"
    "QLineEdit,QSpinBox{min-height:26px;}";

// Names a widget and returns it, so a control can be created, named and stored in one expression;
// the style sheet and Campo find controls by these names.
template <class T>
T* Nomeado(T* w, const QString& nome) {
  w->setObjectName(nome);
  return w;
}

// A widget at its own size, at the left of its form row.
QWidget* AEsquerda(QWidget* w) {
  // The wrapper row takes w's old parent before w is moved into it, and the trailing stretch keeps
  // w at its own width instead of spanning the form row.
  auto* linha = new QWidget(w->parentWidget());
  linha->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* h = new QHBoxLayout(linha);
  h->setContentsMargins(0, 0, 0, 0);
  w->setParent(linha);
  h->addWidget(w);
  h->addStretch(1);
  return linha;
}

}  // namespace

// Whether the self-service check a page declares is switched on in c (off
// when no page declares one).
bool TfrmConfig::ChecagemComandasLigada(const TConfiguracoes& c) const {
  // Pages are searched in order and the first ChecagemComandas field found decides; any later one
  // is not looked at.
  for (const TPaginaPlataforma& p : FPaginas)
    for (const TCampoConfig& campo : p.Pagina.Campos)
      if (campo.Tipo == TTipoCampoConfig::ChecagemComandas) return c.Ligado(campo.Nome);
  return false;
}

// Order matters: the pages must be built before LigarBotoes connects their buttons, and
// CriarPainelVinculo runs only when CriarCampo made a linking button, since btAbrirVinculo stays
// null otherwise.
TfrmConfig::TfrmConfig(TMainState& estado, TPlatformRegistry& plataformas, IConnectionFactory& banco,
                       QWidget* parent)
    : QDialog(parent),
      FEstado(estado),
      FPlataformas(plataformas),
      FBanco(banco),
      FPaginas(TConfiguracoesPlataformas::Paginas(plataformas.Declaradas(), plataformas.Declaracoes())) {
  setObjectName("frmConfig");
  setWindowTitle("Configurações");
  resize(820, 520);
  setStyleSheet(kEstilo);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 0);
  CriarAbas(layout);
  CriarAbaGeral();
  for (const TPaginaPlataforma& pagina : FPaginas) CriarAbaPlataforma(pagina);
  AjustarListaAbas();
  CriarRodape(layout);
  if (btAbrirVinculo) CriarPainelVinculo();

  // Default seams; tests may replace any of them after construction.
  Confirmar = [this](const QString& pergunta) {
    return PerguntaSimNao(this, windowTitle(), pergunta, true);
  };
  MostrarMensagem = [this](const QString& m) { MensagemInformacao(this, windowTitle(), m); };
  TPlatformRegistry* registro = &FPlataformas;
  // Looks up the marketplace's IControlesPlataforma capability and keeps what Oferece gives for
  // VinculoLoja; both seams below treat a null result as no integration.
  auto vinculo = [registro](const QString& plataforma) {
    return Oferece(registro->Capacidade<IControlesPlataforma>(plataforma), &TControlesPlataforma::VinculoLoja);
  };
  // Without such controls, asking for a code fails with no text, while linking fails with
  // "integração indisponível" in erro.
  PedirCodigoVinculo = [vinculo](const QString& plataforma, QString& codigo) {
    auto* c = vinculo(plataforma);
    return c && c->PedirCodigoVinculo(codigo);
  };
  VincularLoja = [vinculo](const QString& plataforma, const QString& codigo, QString& erro) {
    auto* c = vinculo(plataforma);
    if (!c) {
      erro = QString::fromUtf8("integração indisponível");
      return false;
    }
    return c->VincularLoja(codigo, erro);
  };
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
  // The tab bar is hidden, so lstAbas is the only way to change pages; each list row must sit at
  // its page's index, which NovaAba keeps by adding both together.
  tabControl->tabBar()->hide();
  corpo->addWidget(lstAbas);
  corpo->addWidget(tabControl, 1);
  layout->addLayout(corpo, 1);
}

QFormLayout* TfrmConfig::NovaAba(const QString& titulo, const QString& nome) {
  auto* w = new QWidget(tabControl);
  w->setObjectName(nome);
  // The rows at the top of the page, each at its own height.
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(16, 16, 16, 16);
  auto* f = new QFormLayout();
  v->addLayout(f);
  v->addStretch(1);
  // The page and its list row are added in the same call, so row i and tab i always name the same
  // page; AjustarListaAbas relies on this.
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
  // Both boxes take 0 to 999 with a " min" suffix, which btDefinirTempoClick strips from the text
  // before converting.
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

// A marketplace's page: its fields in their declared order, each titled box
// holding the fields next to each other that name it.
void TfrmConfig::CriarAbaPlataforma(const TPaginaPlataforma& pagina) {
  QFormLayout* f = NovaAba(pagina.Pagina.Titulo, pagina.Pagina.Nome);
  QGroupBox* grupo = nullptr;
  for (const TCampoConfig& campo : pagina.Pagina.Campos) {
    // A field without a group closes the open box; a field whose NomeGrupo differs from the open
    // box's object name opens a new one. So groups A, A, none, A make two boxes both named A.
    if (campo.Grupo.isEmpty()) {
      grupo = nullptr;
    } else if (!grupo || grupo->objectName() != campo.NomeGrupo) {
      grupo = Nomeado(new QGroupBox(campo.Grupo, this), campo.NomeGrupo);
      new QVBoxLayout(grupo);
      // Sized to its visible controls.
      grupo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
      f->addRow(AEsquerda(grupo));
    }
    QWidget* w = CriarCampo(campo);
    // Unnamed fields are built and placed but never stored, and Mostrar and Valores skip them as
    // well.
    if (!campo.Nome.isEmpty()) FCampos[campo.Nome] = w;
    using T = TTipoCampoConfig;
    // If more than one linking field is declared, the last one seen sets FCodigoVinculo and
    // FVinculo, just as CriarCampo keeps only the last button in btAbrirVinculo.
    if (campo.Tipo == T::VinculoLoja) {
      FCodigoVinculo = pagina.Codigo;
      FVinculo = pagina.Pagina.Vinculo;
    }
    // Hidden fields stay in FCampos, so their values are still shown and saved.
    if (campo.Oculto) {
      // Kept beside the window's other controls (or in its box), out of every row.
      if (grupo) w->setParent(grupo);
      w->hide();
    } else if (grupo) {
      grupo->layout()->addWidget(w);
    } else if (campo.Tipo == T::VinculoLoja) {
      f->addRow(AEsquerda(w));
    } else if (campo.Tipo == T::Caixa || campo.Tipo == T::ChecagemComandas) {
      f->addRow(w);
    } else {
      f->addRow(campo.Rotulo, w);
    }
  }
}

QWidget* TfrmConfig::CriarCampo(const TCampoConfig& campo) {
  QWidget* w = nullptr;
  switch (campo.Tipo) {
    case TTipoCampoConfig::Linha:
    case TTipoCampoConfig::Senha: {
      auto* e = new QLineEdit(this);
      if (campo.Tipo == TTipoCampoConfig::Senha) e->setEchoMode(QLineEdit::Password);
      w = e;
      break;
    }
    case TTipoCampoConfig::Memo: {
      // A few lines of text: store ids, tokens.
      auto* m = new QPlainTextEdit(this);
      m->setMaximumHeight(90);
      w = m;
      break;
    }
    case TTipoCampoConfig::Caixa:
    case TTipoCampoConfig::ChecagemComandas:
      w = new QCheckBox(campo.Rotulo, this);
      break;
    case TTipoCampoConfig::Numero: {
      auto* sp = new QSpinBox(this);
      // A number field starts at its minimum, the same value Mostrar falls back to when the stored
      // text is not a number.
      sp->setRange(campo.Minimo, campo.Maximo);
      sp->setValue(campo.Minimo);
      w = sp;
      break;
    }
    case TTipoCampoConfig::VinculoLoja:
      // Storing the button here is what makes the constructor build the linking panel and
      // LigarBotoes connect it.
      btAbrirVinculo = new QPushButton(campo.Rotulo, this);
      w = btAbrirVinculo;
      break;
  }
  w->setObjectName(campo.Nome);
  if (!campo.Dica.isEmpty()) w->setToolTip(campo.Dica);
  return w;
}

void TfrmConfig::AjustarListaAbas() {
  // The list as wide as its longest name, each name a comfortable row.
  int largura = 0;
  for (int i = 0; i < lstAbas->count(); ++i) {
    // Each row is the font height plus 14 pixels tall, and the list is the widest name plus 40
    // pixels wide; for example, a longest name of 120 pixels gives a list 160 pixels wide.
    lstAbas->item(i)->setSizeHint(QSize(0, lstAbas->fontMetrics().height() + 14));
    largura = qMax(largura, lstAbas->fontMetrics().horizontalAdvance(lstAbas->item(i)->text()));
  }
  lstAbas->setFixedWidth(largura + 40);
  // currentRowChanged sends -1 when the list has no current item; that must not reach
  // setCurrentIndex.
  connect(lstAbas, &QListWidget::currentRowChanged, tabControl, [this](int row) {
    if (row >= 0) tabControl->setCurrentIndex(row);
  });
  // The two connections feed each other without looping, because setting the row or tab already
  // current emits no further change signal.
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

// Each step is appended to PainelVinculo in call order, so the first call is index 0; the click
// handlers switch steps by these indexes. Every step has its own close button, all named
// FVinculo.NomeFechar.
QVBoxLayout* TfrmConfig::PassoVinculo(const char* nome, const QString& titulo, const QString& texto) {
  auto* w = Nomeado(new QWidget(PainelVinculo), nome);
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(24, 16, 24, 16);
  auto* topo = new QHBoxLayout();
  auto* lb = Nomeado(new QLabel(titulo, w), "lbPasso");
  lb->setWordWrap(true);
  topo->addWidget(lb, 1);
  auto* fechar = Nomeado(new QPushButton("✕", w), FVinculo.NomeFechar);
  fechar->setFixedWidth(36);
  connect(fechar, &QPushButton::clicked, this, [this] { FecharVinculo(); });
  topo->addWidget(fechar);
  v->addLayout(topo);
  if (!texto.isEmpty()) {
    auto* t = new QLabel(texto, w);
    t->setWordWrap(true);
    v->addWidget(t);
  }
  PainelVinculo->addWidget(w);
  return v;
}

void TfrmConfig::CriarPainelVinculo() {
  // The linking panel, laid over the window, as the page declares it.
  PainelVinculo = Nomeado(new QStackedWidget(this), FVinculo.Nome);
  // The selector names the panel itself, so the border and background do not cascade to its child
  // widgets.
  PainelVinculo->setStyleSheet("#" + FVinculo.Nome + "{background:white;border:2px solid " + FVinculo.Cor +
                               ";border-radius:6px;}");
  QVBoxLayout* p1 = PassoVinculo("TabItem1", FVinculo.TituloPedir, FVinculo.TextoPedir);
  btSolicitarAutorizacao = Nomeado(new QPushButton("Solicitar Código de Acesso", this), "btSolicitarAutorizacao");
  p1->addWidget(btSolicitarAutorizacao);
  p1->addStretch(1);
  QVBoxLayout* p2 = PassoVinculo("TabItem2", FVinculo.TituloCopiar, {});
  // The same initial text is put in edUserCodeRecebido, and btValidarUserCodeClick treats that
  // unchanged text as empty.
  edUserCode = Nomeado(new QLineEdit("0000000", this), "edUserCode");
  edUserCode->setReadOnly(true);
  p2->addWidget(edUserCode);
  auto* linha2 = new QHBoxLayout();
  btCopiarCodigo = Nomeado(new QPushButton("Copiar", this), FVinculo.NomeCopiar);
  btAvancar = Nomeado(new QPushButton("Avançar ›", this), "btAvancar");
  linha2->addWidget(btCopiarCodigo);
  linha2->addStretch(1);
  linha2->addWidget(btAvancar);
  p2->addLayout(linha2);
  p2->addStretch(1);
  QVBoxLayout* p3 = PassoVinculo("TabItem3", FVinculo.TituloValidar, {});
  edUserCodeRecebido = Nomeado(new QLineEdit("0000000", this), "edUserCodeRecebido");
  p3->addWidget(edUserCodeRecebido);
  btValidarUserCode = Nomeado(new QPushButton("Validar", this), "btValidarUserCode");
  p3->addWidget(btValidarUserCode);
  p3->addStretch(1);
  // Indexes 0 to 2 follow the order of the PassoVinculo calls above.
  TabItem1 = PainelVinculo->widget(0);
  TabItem2 = PainelVinculo->widget(1);
  TabItem3 = PainelVinculo->widget(2);
  // The panel starts hidden and is in no layout; resizeEvent places it by hand.
  PainelVinculo->hide();
}

void TfrmConfig::LigarBotoes() {
  connect(btCancelar, &QPushButton::clicked, this, [this] { btCancelarClick(); });
  connect(btSalvar, &QPushButton::clicked, this, [this] { btSalvarConfigClick(); });
  connect(btDefinirTempo, &QPushButton::clicked, this, [this] { btDefinirTempoClick(); });
  if (!btAbrirVinculo) return;
  connect(btAbrirVinculo, &QPushButton::clicked, this, [this] { AbrirVinculo(); });
  connect(btSolicitarAutorizacao, &QPushButton::clicked, this, [this] { btSolicitarAutorizacaoClick(); });
  connect(btCopiarCodigo, &QPushButton::clicked, this, [this] { btCopiarCodigoClick(); });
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
  // The 440 by 240 panel is centred on the window; for example, an 820 by 520 window puts it at
  // (190, 140).
  if (PainelVinculo) PainelVinculo->setGeometry(s.width() / 2 - 220, s.height() / 2 - 120, 440, 240);
}

void TfrmConfig::FormShow() {
  // Read on a worker; "Salvar" stays disabled until the fields hold what is stored.
  auto lido = std::make_shared<std::optional<TConfiguracoes>>();
  auto erro = std::make_shared<QString>();
  // Each show starts a new read, and Salvar does nothing while any read is in flight, so it cannot
  // write back fields that are not yet filled.
  ++FCarregando;
  EmSegundoPlano(
      btSalvar,
      [lido, erro, banco = &FBanco, paginas = &FPaginas] {
        try {
          *lido = TConfiguracoesPlataformas::Carregar(*paginas, *banco);
        } catch (const std::exception& e) {
          GravarLogSeguro("", QString("Configurações | Erro ao carregar: ") + e.what(), "", "QT");
          *erro = QString::fromUtf8(e.what());
        }
      },
      [this, lido, erro] {
        --FCarregando;
        // On failure lido stays empty and only the message is shown; the controls keep whatever
        // they held before.
        if (*lido) Mostrar(**lido);
        else if (MostrarMensagem) MostrarMensagem("Erro ao carregar as configurações: " + *erro);
      });
  // Each show puts the linking panel back on its first step, ready for the next AbrirVinculo.
  if (PainelVinculo) PainelVinculo->setCurrentIndex(0);
}

void TfrmConfig::Mostrar(const TConfiguracoes& c) {
  cbTocarAlertaSonoro->setChecked(c.AlarmePedido);
  spTempoEntrega->setValue(c.TempoEntrega);
  spTempoBuscar->setValue(c.TempoBuscar);
  for (const TPaginaPlataforma& p : FPaginas)
    for (const TCampoConfig& campo : p.Pagina.Campos) {
      // Fields with no storage (Nenhum) or no name are skipped; every other one was stored in
      // FCampos by CriarAbaPlataforma, which is what at() expects.
      if (campo.Guarda == TGuardaCampoConfig::Nenhum || campo.Nome.isEmpty()) continue;
      QWidget* w = FCampos.at(campo.Nome);
      const QString valor = c.Valor(campo.Nome);
      // The control's class decides how the stored text is applied; check boxes go through
      // c.Ligado rather than the raw text.
      if (auto* cb = qobject_cast<QCheckBox*>(w)) {
        cb->setChecked(c.Ligado(campo.Nome));
      } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(valor);
      } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        m->setPlainText(valor);
      } else if (auto* sp = qobject_cast<QSpinBox*>(w)) {
        bool ok = false;
        const int n = valor.toInt(&ok);
        // Stored text that is not a number, such as "" or "abc", falls back to campo.Minimo.
        sp->setValue(ok ? n : campo.Minimo);
      }
    }
}

TConfiguracoes TfrmConfig::Valores() const {
  TConfiguracoes c;
  c.AlarmePedido = cbTocarAlertaSonoro->isChecked();
  c.TempoEntrega = spTempoEntrega->value();
  c.TempoBuscar = spTempoBuscar->value();
  for (const TPaginaPlataforma& p : FPaginas)
    for (const TCampoConfig& campo : p.Pagina.Campos) {
      if (campo.Guarda == TGuardaCampoConfig::Nenhum || campo.Nome.isEmpty()) continue;
      QWidget* w = FCampos.at(campo.Nome);
      // operator[] creates the entry, so every stored named field gets a value in c.Campos, left
      // empty when the control is none of the four classes; check boxes save "S" or "N".
      QString& valor = c.Campos[campo.Nome];
      if (auto* cb = qobject_cast<QCheckBox*>(w)) valor = cb->isChecked() ? "S" : "N";
      else if (auto* e = qobject_cast<QLineEdit*>(w)) valor = e->text();
      else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) valor = m->toPlainText();
      else if (auto* sp = qobject_cast<QSpinBox*>(w)) valor = sp->text();
    }
  return c;
}

void TfrmConfig::btSalvarConfigClick() {
  // With no Confirmar seam set, the save goes ahead without asking.
  if (Confirmar && !Confirmar("Salvar as configurações?")) return;
  Salvar();
}

void TfrmConfig::Salvar() {
  // A save pressed while a read is pending is dropped without any message.
  if (FCarregando > 0) return;  // the fields do not hold the stored settings yet
  const TConfiguracoes c = Valores();
  auto erro = std::make_shared<std::optional<QString>>();
  TMainState* estado = &FEstado;
  TPlatformRegistry* plataformas = &FPlataformas;
  EmSegundoPlano(
      btSalvar,
      [c, estado, plataformas, erro, banco = &FBanco, paginas = &FPaginas] {
        try {
          TConfiguracoesPlataformas::Salvar(c, *paginas, *estado, *plataformas, *banco);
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
        // The self-service state is passed on only after a successful save, and it is taken from
        // the saved values.
        if (AoMudarChecagemComandas) AoMudarChecagemComandas(ChecagemComandasLigada(c));
        if (MostrarMensagem) MostrarMensagem("Configurações salvas com sucesso!");
      });
}

// The button stays disabled and FOcupado stays raised until the completion runs, which re-enables
// the button before calling fim, so fim may disable it again.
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
  if (!DefinirTemposEntrega) return;
  // The suffix is removed before converting; for example, "45 min" becomes "45" and then 45.
  const int entrega = spTempoEntrega->text().remove(spTempoEntrega->suffix()).toInt();
  const int buscar = spTempoBuscar->text().remove(spTempoBuscar->suffix()).toInt();
  auto ok = std::make_shared<bool>(false);
  // A copy of the seam is run, so replacing DefinirTemposEntrega while the call is in progress
  // does not affect it.
  auto chamada = DefinirTemposEntrega;
  EmSegundoPlano(
      btDefinirTempo,
      [this, ok, chamada, entrega, buscar] {
        // Its messages show over this window, the one that asked.
        TOrigemMensagens origem(this);
        *ok = chamada(entrega, buscar);
      },
      [this, ok] {
        // On success the normal save follows, with its confirmation, and stores every setting
        // including these times.
        if (*ok) btSalvarConfigClick();
      });
}

void TfrmConfig::AbrirVinculo() {
  PainelVinculo->setCurrentIndex(0);
  PainelVinculo->show();
  PainelVinculo->raise();
  // The footer is hidden while the panel is open, so Salvar and Cancelar cannot be pressed
  // underneath it; FecharVinculo shows it again.
  rcRodape->hide();
}

void TfrmConfig::btSolicitarAutorizacaoClick() {
  // Clears the "Código Copiado!" label left by an earlier copy.
  btCopiarCodigo->setText("Copiar");
  if (!PedirCodigoVinculo) return;
  auto ok = std::make_shared<bool>(false);
  auto codigo = std::make_shared<QString>();
  auto chamada = PedirCodigoVinculo;
  EmSegundoPlano(
      btSolicitarAutorizacao, [=, plataforma = FCodigoVinculo] { *ok = chamada(plataforma, *codigo); },
      [this, ok, codigo] {
        if (!*ok) {
          if (MostrarMensagem) MostrarMensagem(FVinculo.ErroPedir);
          return;
        }
        edUserCode->setText(*codigo);
        // Only on success does the panel move to step two with the code; on failure it stays on
        // step one.
        PainelVinculo->setCurrentIndex(1);
      });
}

void TfrmConfig::btCopiarCodigoClick() {
  edUserCode->selectAll();
  QApplication::clipboard()->setText(edUserCode->text());
  btCopiarCodigo->setText("Código Copiado!");
}

void TfrmConfig::btAvancarClick() { PainelVinculo->setCurrentIndex(2); }

void TfrmConfig::btValidarUserCodeClick() {
  const QString codigo = edUserCodeRecebido->text().trimmed();
  // Blank input, or the unchanged initial text, is refused before any marketplace call.
  if (codigo.isEmpty() || codigo == "0000000") {
    if (MostrarMensagem) MostrarMensagem(FVinculo.ErroVazio);
    return;
  }
  if (!VincularLoja) return;
  auto ok = std::make_shared<bool>(false);
  auto erro = std::make_shared<QString>();
  auto chamada = VincularLoja;
  EmSegundoPlano(
      btValidarUserCode, [=, plataforma = FCodigoVinculo] { *ok = chamada(plataforma, codigo, *erro); },
      [this, ok, erro] {
        if (!*ok) {
          if (MostrarMensagem) MostrarMensagem(FVinculo.ErroVincular + *erro);
          return;
        }
        // On success the panel closes and returns to its first step; on failure it stays open on
        // step three.
        FecharVinculo();
        if (MostrarMensagem) MostrarMensagem("Configurações salvas com sucesso!");
      });
}

void TfrmConfig::FecharVinculo() {
  PainelVinculo->setCurrentIndex(0);
  PainelVinculo->hide();
  rcRodape->show();
}
