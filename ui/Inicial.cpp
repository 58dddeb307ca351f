#include "ui/Inicial.h"

#include "core/orders/Cancelamento.h"
#include "core/app/Capabilities.h"
#include "core/orders/OrderStore.h"
#include "ui/Cancelamento.h"
#include "ui/Config.h"
#include "ui/TesteJson.h"
#include "ui/LogsActionPanels.h"
#include "ui/BarraConexoes.h"
#include "ui/PosicaoJanela.h"


#include <QToolButton>
#include "ui/JanelasAuxiliares.h"

#include <QListView>
#include <QMenu>

#include "core/infra/Background.h"
#include "core/infra/SetupIni.h"
#include "core/infra/HttpClient.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/IniFile.h"
#include "core/app/LiveUpdate.h"
#include "core/infra/Log.h"
#include "core/app/Startup.h"
#include "core/orders/StatusMonitor.h"
#include "core/orders/Archive.h"
#include "ui/FancyDialog.h"
#include "ui/LiveUpdate.h"
#include "ui/LogsWindow.h"
#include "ui/Rotulos.h"
#include "ui/Mensagens.h"
#include "ui/MsgPersonalizada.h"
#include "ui/OrderDetailsPanel.h"
#include "ui/OrderListPanel.h"
#include "ui/OrderPanels.h"
#include "ui/PedidosPendentes.h"
#include "ui/TrayAlerts.h"
#include "core/orders/OrderStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPixmap>
#include <QLabel>
#include <QListWidget>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSemaphore>
#include <QThread>
#include <QVariantAnimation>
#include <optional>
#include <QVBoxLayout>

namespace {
// A small drawn logo: a blue rounded square with a white "T".
QIcon LogoTrevalin() {
  QPixmap pm(56, 56);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#1565C0"));
  p.drawRoundedRect(QRectF(2, 2, 52, 52), 12, 12);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(36);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(pm.rect(), Qt::AlignCenter, "T");
  return QIcon(pm);
}
}  // namespace

QSize TamanhoInicialJanela(const QRect& areaDisponivel) {
  // Room for the window's frame and title bar, which the size does not count.
  constexpr int kMoldura = 16, kTitulo = 40;
  if (!areaDisponivel.isValid()) return {1024, 768};
  return {qMin(1024, areaDisponivel.width() - kMoldura), qMin(768, areaDisponivel.height() - kTitulo)};
}

TfrmInicial::TfrmInicial(TAplicacao& app, QWidget* parent)
    : QMainWindow(parent), FApp(&app), FEstado(app.Estado()), FPlataformas(app.Plataformas()) {
  Ligar();
}

TfrmInicial::TfrmInicial(QWidget* parent) : TfrmInicial(std::make_unique<TAplicacao>(), parent) {}

TfrmInicial::TfrmInicial(std::unique_ptr<TAplicacao> propria, QWidget* parent)
    : QMainWindow(parent),
      FAppPropria(std::move(propria)),
      FApp(FAppPropria.get()),
      FEstado(FApp->Estado()),
      FPlataformas(FApp->Plataformas()) {
  Ligar();
}

void TfrmInicial::Ligar() {
  setObjectName("frmInicial");
  setWindowTitle(CaptionPrincipal);
  CriarControles();
  // The design size, or less where the screen is smaller (where no window
  // manager maximises the window, it must still fit the screen).
  if (QScreen* tela = screen()) resize(TamanhoInicialJanela(tela->availableGeometry()));
  else resize(1024, 768);
  ConfirmarFechamento = [this] {
    return PerguntaSimNao(this, CaptionPrincipal, "Deseja realmente fechar o Programa?", true);
  };
  MostrarErroBanco = [this](const QString& erro) { MensagemAviso(this, CaptionPrincipal, erro); };
  FApp->MostrarErroBanco = [this](const QString& erro) {
    if (MostrarErroBanco) MostrarErroBanco(erro);
  };
  FApp->DefinirJanela(this);
  FApp->DefinirChecarAtualizacao([this] { frmLiveUpdate->ChecarAtualizacao(); });
  connect(FApp, &TAplicacao::BancoVerificado, this, &TfrmInicial::ConnectionLifeTimeFinish);
  connect(FApp, &TAplicacao::InicializacaoBancoConcluida, this, &TfrmInicial::InicializacaoBancoTerminou);
  connect(FApp, &TAplicacao::FechamentoIniciado, this, &TfrmInicial::FechamentoIniciado);
  connect(FApp, &TAplicacao::Fechado, this, &TfrmInicial::Fechado);
  connect(btAceitarAuto, &QPushButton::clicked, this, &TfrmInicial::btAceitarAutoClick);
  connect(DetalhesPanel->btAceitar, &QPushButton::clicked, this, &TfrmInicial::btAceitarClick);
  {
    // "Aceitar pedido" acts on the order the details show, and only while
    // that is the selected card: otherwise it is off, and the panel says why.
    QListView* lista = ListaPedidosPanel->ListViewPedidos;
    // A cancelled order is never accepted: its button is off, its tooltip says why.
    auto habilitar = [this] { DetalhesPanel->btAceitar->setEnabled(PedidoDaAcao() > 0 && !DetalhesPanel->Cancelado()); };
    connect(lista->selectionModel(), &QItemSelectionModel::selectionChanged, this, habilitar);
    connect(lista->selectionModel(), &QItemSelectionModel::currentChanged, this, habilitar);
    connect(lista->model(), &QAbstractItemModel::modelReset, this, habilitar);
    connect(lista->model(), &QAbstractItemModel::rowsRemoved, this, habilitar);
    connect(DetalhesPanel, &TOrderDetailsPanel::DisponibilidadeMudou, this, habilitar);
    habilitar();
  }
  // The details the database could not give are read again once it answers.
  connect(FApp, &TAplicacao::BancoVerificado, this, [this](bool conectado) {
    // Without the database the order's actions cannot act: they are off.
    DetalhesPanel->DefinirBancoConectado(conectado);
    if (conectado) DetalhesPanel->TentarNovamente();
  });
  // A marketplace's own store calls have ended: the window shows the outcome.
  connect(FApp, &TAplicacao::LojaAtualizada, FBarra, &TBarraConexoes::AtualizarLoja);
  connect(FApp, &TAplicacao::TrabalhoTerminou, this, [this](const QString& plataforma, bool token) {
    // A store with a status of its own shows it after each token call.
    if (token) FBarra->AposToken(plataforma);
    const TAcoesPlataforma acoes = FPlataformas.Acoes(plataforma);
    if (token ? acoes.ConexaoAposToken : acoes.ConexaoAposPolling) FBarra->AtualizarConexao(plataforma);
  });
  connect(FApp, &TAplicacao::PlataformaDesligada, this, [this](const QString& plataforma) {
    if (FPlataformas.Acoes(plataforma).DesconectadoQuandoDesligada) FBarra->MostrarConexao(plataforma, false);
  });
  connect(&FAguardarFechamento, &QTimer::timeout, this, [this] {
    if (!FApp->TarefasTerminaram() && !FApp->PrazoFechamentoEsgotado()) return;
    FAguardarFechamento.stop();
    FApp->ConcluirFechamento();
    close();
  });
}

TfrmInicial::~TfrmInicial() {
  FormClose();
  // A worker that outlived the close's deadline must still end before this
  // window stops serving the application.
  if (!TBackground::AguardarTodas(60000))
    GravarLogSeguro("", "Fechamento | tarefas ainda em andamento ao fechar o programa", "", "QT");
  FApp->DefinirJanela(nullptr);
  FApp->MostrarErroBanco = {};
  FApp->DefinirChecarAtualizacao({});
}

void TfrmInicial::CriarControles() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  rcPanelNews = new QFrame(central);
  rcPanelNews->setObjectName("rcPanelNews");
  layout->addWidget(rcPanelNews);
  CriarNews();

  CriarBarraSuperior(central, layout);

  QWidget* rodapeWidget = CriarRodape(central);

  auto* pedidos = new QHBoxLayout();
  ListaPedidosPanel = new TOrderListPanel(Contexto().Banco, FPlataformas, central);
  // While this window is active and the pointer is over it, no card moves.
  ListaPedidosPanel->DefinirJanelaObservada(this);
  DetalhesPanel = new TOrderDetailsPanel(Contexto().Banco, FPlataformas, central);
  ListaPedidosPanel->setObjectName("ListaPedidosPanel");
  DetalhesPanel->setObjectName("DetalhesPanel");
  pedidos->addWidget(ListaPedidosPanel, 1);
  pedidos->addWidget(DetalhesPanel, 2);
  layout->addLayout(pedidos, 1);
  layout->addWidget(rodapeWidget);

  frmLogs = std::make_unique<TfrmLogs>(FPlataformas);
  Memo1 = new QPlainTextEdit(central);
  Memo1->setObjectName("Memo1");
  Memo1->setVisible(false);
  Memo1->setMaximumBlockCount(2000);
  // A marketplace's replies are written here (hidden, like Memo1).
  Memo4 = new QPlainTextEdit(central);
  Memo4->setObjectName("Memo4");
  Memo4->setVisible(false);
  Memo4->setMaximumBlockCount(2000);
  frmMsgPersonalizada = std::make_unique<TfrmMsgPersonalizada>();
  frmMsgPersonalizada->CentrarEm(this);
  connect(frmMsgPersonalizada->btDialogOK, &QPushButton::clicked, this, &TfrmInicial::FecharMsgPersonalizada);
  frmLogs->CentrarEm(this);
  // An open logs window never keeps the program running.
  frmLogs->setAttribute(Qt::WA_QuitOnClose, false);
  nTrayIcon = new TTrayAlerts(this);
  nTrayIcon->setObjectName("nTrayIcon");
  frmPedidosPendentes = new TfrmPedidosPendentes(Contexto().Banco, FPlataformas, this);
  frmPedidosPendentes->SelecionarPedido = [this](int cod) {
    // The window's order is the selected one, also when the list shows
    // another group.
    FEstado.CodMovPlataforma = cod;
    SelecionarPedidoLista(cod);
  };
  frmPedidosPendentes->AceitarPedido = [this](int cod) { FApp->AceitarPedido(cod, false); };
  frmPedidosPendentes->PararSomPrincipal = [this] { PararSom(); };
  diag = new TFancyDialog(this);
  diag->setObjectName("diag");
  nTrayIcon->DefinirSair([this] { pmSairClick(); });
  ConectarPaineisPedidos({ListaPedidosPanel, DetalhesPanel, frmLogs.get(), nTrayIcon, &FEstado, &FPlataformas});
  setCentralWidget(central);

  CriarJanelas();
}

void TfrmInicial::CriarBarraSuperior(QWidget* central, QVBoxLayout* layout) {
  // The top bar: logo, title, the window buttons, the database picture and
  // the automatic acceptance. The connection pictures, the server and the
  // version sit in the bottom bar. Every text there is cut with an ellipsis
  // rather than widening the window.
  auto* barra = new QHBoxLayout();
  lbVersao = new TLabelElidido(central);
  lbVersao->setObjectName("lbVersao");
  lbServer = new TLabelElidido(central);
  lbServer->setObjectName("lbServer");
  lbTempoChecagem = new TLabelElidido(central);
  lbTempoChecagem->setObjectName("lbTempoChecagem");
  ImgBancoConnectado = new TLabelElidido("Banco conectado", central);
  ImgBancoConnectado->setObjectName("ImgBancoConnectado");
  imgBancoDesconectado = new TLabelElidido("Banco desconectado", central);
  imgBancoDesconectado->setObjectName("imgBancoDesconectado");
  rectAceitarPedidoAuto = new QFrame(central);
  rectAceitarPedidoAuto->setObjectName("rectAceitarPedidoAuto");
  auto* autoLayout = new QHBoxLayout(rectAceitarPedidoAuto);
  btAceitarAuto = new QPushButton("Aceitar Auto. (Desativado)", rectAceitarPedidoAuto);
  btAceitarAuto->setObjectName("btAceitarAuto");
  autoLayout->addWidget(btAceitarAuto);
  btConfig = new QPushButton("Configurações", central);
  btConfig->setObjectName("btConfig");
  btLogs = new QPushButton("Logs", central);
  btLogs->setObjectName("btLogs");
  connect(btConfig, &QPushButton::clicked, this, [this] { btConfigClick(); });
  connect(btLogs, &QPushButton::clicked, this, [this] { btLogsClick(); });
  Image1 = new QToolButton(central);
  Image1->setObjectName("Image1");
  Image1->setText("Trevalin");
  // The logo beside the title "Trevalin" (Label1).
  Image1->setIcon(LogoTrevalin());
  Image1->setIconSize(QSize(28, 28));
  Image1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  Image1->setAutoRaise(true);
  Image1->setStyleSheet("font-weight:bold;font-size:15px;color:#2b3a55;");
  connect(Image1, &QToolButton::clicked, this, [this] { Image1Click(); });
  barra->addWidget(Image1);
  Label1 = new TLabelClicavel("Trevalin", central);
  Label1->setObjectName("Label1");
  Label1->setCursor(Qt::PointingHandCursor);
  Label1->setStyleSheet("font-size: 16px; font-weight: bold; color: #2b3a55;");
  connect(Label1, &TLabelClicavel::clicked, this, &TfrmInicial::Label1Click);
  barra->addWidget(Label1);
  barra->addWidget(btConfig);
  barra->addWidget(btLogs);
  barra->addStretch(1);
  for (QWidget* w : {static_cast<QWidget*>(ImgBancoConnectado), static_cast<QWidget*>(imgBancoDesconectado),
                     static_cast<QWidget*>(rectAceitarPedidoAuto)})
    barra->addWidget(w);
  layout->addLayout(barra);
}

QWidget* TfrmInicial::CriarRodape(QWidget* central) {
  auto* rodapeWidget = new QWidget(central);
  rodapeWidget->setObjectName("rcRodapePrincipal");
  auto* rodape = new QHBoxLayout(rodapeWidget);
  rodape->setContentsMargins(0, 0, 0, 0);
  rodape->setSpacing(12);
  // The connection pictures, and the marketplaces' own store controls with
  // them.
  TBarraConexoes::THospedagem hospedagem;
  hospedagem.Janela = this;
  hospedagem.Central = central;
  hospedagem.Rodape = rodape;
  hospedagem.CartaoAberto = [this] { return diag && diag->Aberto(); };
  hospedagem.Erro = [this](const QString& erro) { Mensagem(TTipoMensagem::Error, erro); };
  hospedagem.Perguntar = [this](const QString& titulo, const QString& texto, std::function<void()> onSim) {
    diag->Show(
        TIconDialog::Question, titulo, texto, "Sim",
        [onSim = std::move(onSim)](TFancyDialog*) {
          if (onSim) onSim();
        },
        QString::fromUtf8("Não"), {}, 2);
  };
  FBarra = new TBarraConexoes(FPlataformas, hospedagem);
  rodape->addStretch(1);
  for (QWidget* w : {static_cast<QWidget*>(lbServer), static_cast<QWidget*>(lbTempoChecagem),
                     static_cast<QWidget*>(lbVersao)})
    rodape->addWidget(w);
  return rodapeWidget;
}

void TfrmInicial::CriarJanelas() {
  frmCancelamento = std::make_unique<TfrmCancelamento>(FPlataformas, Contexto().Banco, Contexto().Estado.Palavras, this);
  frmCancelamento->AoTerminar = [this](int codMov, bool, bool marcado) {
    // The card and the details say cancelled at once, its accept off; the
    // cancellation window itself said what was sent.
    if (marcado) PedidoCancelado(codMov, QString());
  };
  connect(DetalhesPanel, &TOrderDetailsPanel::PedidoExibido, this,
          [this](int codMov, const QString& codPedido, const QString& plataforma) {
            // An open cancellation window stays bound to its own order.
            FPedidoExibido = {codMov, codPedido, plataforma};
            // A menu action asked for before this order's details had
            // arrived runs now, on the order now shown.
            if (FAcaoPendente && FAcaoPendente->first == codMov) {
              const auto acao = FAcaoPendente->second;
              FAcaoPendente.reset();
              acao();
            }
          });
  connect(DetalhesPanel, &TOrderDetailsPanel::DetalhesCarregados, this, [this](bool encontrado) {
    if (encontrado || !FAcaoPendente) return;
    // The order the action was asked for cannot be shown: nothing acts on it.
    FAcaoPendente.reset();
    Mensagem(TTipoMensagem::Warning, MotivoSemPedido());
  });
  connect(DetalhesPanel, &TOrderDetailsPanel::CamposLimpos, this, [this] {
    // No order shown: none to bind a cancellation to.
    FPedidoExibido = {};
    FAcaoPendente.reset();
  });
  frmConferenciaItens = std::make_unique<TfrmConferenciaItens>(Contexto().Banco, this);
  frmAguarde = std::make_unique<TfrmAguarde>(this);
  frmChat = std::make_unique<TfrmChat>(this);
  CriarMenuListaPedidos();
  CriarConfig();
  CriarPaineisAcoesLogs();
  frmTesteJson = std::make_unique<TfrmTesteJson>(FPlataformas, Contexto().Banco, this);
  frmTesteJson->AoMudarPedidos = [this] {
    ListaPedidosPanel->FiltrarPedidos("E");
    DetalhesPanel->LimparCampos();
  };
  // Each opens whole on the screen, centred on this window.
  for (QWidget* janela : std::initializer_list<QWidget*>{frmConferenciaItens.get(), frmAguarde.get(), frmChat.get(),
                                                         frmConfig.get(), frmTesteJson.get()})
    CentrarAoAbrir(janela, this);
}

void TfrmInicial::CriarPaineisAcoesLogs() {
  TAcoesLogs a;
  TPlatformRegistry* registro = &FPlataformas;
  TMainState* estado = &FEstado;
  a.Acao = [registro](const QString& plataforma, const QString& acao, const QString& codPedido) {
    return registro->AcaoManual(plataforma, acao, codPedido);
  };
  a.Polling = [registro](const QString& plataforma) { registro->Polling(plataforma); };
  // Each row's call goes to the own controls of the row's code, when they offer it.
  auto controles = [registro](const QString& plataforma, bool TControlesPlataforma::*recurso) {
    return Oferece(registro->Capacidade<IControlesPlataforma>(plataforma), recurso);
  };
  a.BuscarJson = [controles](const QString& plataforma, const QString& codPedido) {
    if (auto* c = controles(plataforma, &TControlesPlataforma::BuscarJson)) c->BuscarJson(codPedido);
  };
  a.Token = [registro](const QString& plataforma) { registro->Token(plataforma); };
  a.AcoesServicoLegado = [controles](const QString& plataforma, const QString& acao, const QString& codPedido) {
    auto* c = controles(plataforma, &TControlesPlataforma::ServicoLegado);
    return c && c->AcaoServicoLegado(acao, codPedido);
  };
  a.Geral = [estado](const QString& nome, QString& valor) {
    if (!estado->lsGeral.Contains(nome)) return false;
    valor = estado->lsGeral.Value(nome);
    return true;
  };
  // The test request: the order list with the held token, shown from the
  // root element the operator typed ("docs", "docs.0", ...).
  a.ExecutarTeste = [controles](const QString& plataforma, const QString& raiz) {
    auto* c = controles(plataforma, &TControlesPlataforma::TesteLista);
    return c ? c->TesteLista(raiz) : QString::fromUtf8("Teste indisponível nesta versão");
  };
  PaineisAcoesLogs = new TPaineisAcoesLogs(frmLogs.get(), std::move(a));
  PaineisAcoesLogs->setObjectName("PaineisAcoesLogs");
}

void TfrmInicial::Image1Click() {
  if (!FEstado.BancoConectado) return;
  frmTesteJson->show();
  frmTesteJson->raise();
}

void TfrmInicial::CriarConfig() {
  frmConfig = std::make_unique<TfrmConfig>(FEstado, FPlataformas, Contexto().Banco, this);
  TPlatformRegistry* registro = &FPlataformas;
  // The general tab's delivery times go to the marketplace that takes them.
  frmConfig->DefinirTemposEntrega = [this, registro](int entrega, int buscar) {
    auto* c = ControlesCom(*registro, &TControlesPlataforma::TemposEntrega);
    if (!c) {
      Linha(TCanalMemo::MemoLogs, QString::fromUtf8("Definir Tempo | integração indisponível nesta versão"));
      return false;
    }
    return c->DefinirTemposEntrega(entrega, buscar);
  };
  // The self-service check's box drives the timers the operator switches.
  frmConfig->AoMudarChecagemComandas = [this](bool ligado) {
    for (const QString& codigo : FPlataformas.Codigos())
      for (const TTimerPlataforma& timer : FPlataformas.Acoes(codigo).Timers)
        if (timer.ChaveOperador) FApp->LigarTimerPlataforma(timer.Nome, ligado);
  };
}

void TfrmInicial::btConfigClick() {
  if (!FEstado.BancoConectado) return;
  frmConfig->show();
  frmConfig->raise();
}

void TfrmInicial::btLogsClick() {
  if (!FEstado.BancoConectado) return;
  frmLogs->show();
  frmLogs->raise();
}

void TfrmInicial::CriarMenuListaPedidos() {
  popMenuListaPedidos = new QMenu(this);
  popMenuListaPedidos->setObjectName("popMenuListaPedidos");
  auto item = [this](const char* nome, const QString& texto, void (TfrmInicial::*acao)()) {
    QAction* a = popMenuListaPedidos->addAction(texto);
    a->setObjectName(nome);
    connect(a, &QAction::triggered, this, [this, acao, texto] {
      try {
        (this->*acao)();
      } catch (const std::exception& e) {
        GravarLogSeguro("", texto + " | Erro: " + QString::fromUtf8(e.what()), "", TPlataforma::Trevalin);
        Mensagem(TTipoMensagem::Error, QString::fromUtf8(e.what()));
      }
    });
  };
  item("MenuItem1", "Marcar como Integrado ao Vorsel", &TfrmInicial::MenuItem1Click);
  item("MenuItemCancelamento", "Cancelamento de Pedido", &TfrmInicial::MenuItemCancelamentoClick);
  item("MenuItemRecusarPedido", "Recusar Pedido", &TfrmInicial::MenuItemRecusarPedidoClick);
  item("MenuItemDeletarPedido", "Deletar pedido selecionado", &TfrmInicial::MenuItemDeletarPedidoClick);
  QListView* lista = ListaPedidosPanel->ListViewPedidos;
  // While the menu is open the list holds still under it.
  connect(popMenuListaPedidos, &QMenu::aboutToShow, this, [this] { ListaPedidosPanel->DefinirMenuAberto(true); });
  connect(popMenuListaPedidos, &QMenu::aboutToHide, this, [this] {
    // After the chosen action has run (it is triggered after the menu hides).
    QTimer::singleShot(0, ListaPedidosPanel, [panel = ListaPedidosPanel] { panel->DefinirMenuAberto(false); });
  });
  lista->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lista, &QListView::customContextMenuRequested, this, [this, lista](const QPoint& pos) {
    // The menu acts on the card under the cursor: it is selected (and its
    // details asked for) before the menu opens. No card there, no menu.
    const QModelIndex index = lista->indexAt(pos);
    if (!index.isValid()) return;
    SelecionarCartaoMenu(index);
    popMenuListaPedidos->popup(lista->viewport()->mapToGlobal(pos));
  });
}

void TfrmInicial::SelecionarCartaoMenu(const QModelIndex& index) {
  QListView* lista = ListaPedidosPanel->ListViewPedidos;
  lista->setCurrentIndex(index);
  lista->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  const int cod = index.data(TOrderListModel::CodRole).toInt();
  FEstado.CodMovPlataforma = cod;
  if (DetalhesPanel->CodMovExibido() != cod) ListaPedidosPanel->ListViewPedidosItemClick(index);
}

void TfrmInicial::AcaoMenuEmSegundoPlano(const QString& nome, const QString& pedido, std::function<void()> trabalho,
                                         std::function<void()> aoConcluir) {
  auto ok = std::make_shared<bool>(false);
  TBackground::Run(
      nome,
      [this, nome, pedido, trabalho = std::move(trabalho), ok] {
        try {
          trabalho();
          *ok = true;
        } catch (const std::exception& e) {
          GravarLogSeguro("", nome + " | " + pedido + " | Erro: " + QString::fromUtf8(e.what()), "",
                          TPlataforma::Trevalin);
          MensagemTitulo(TTipoMensagem::Error, nome, pedido + "\n" + QString::fromUtf8(e.what()));
        }
      },
      this,
      [ok, aoConcluir = std::move(aoConcluir)] {
        if (*ok && aoConcluir) aoConcluir();
      });
}

int TfrmInicial::PedidoDaAcao() const {
  return DetalhesPanel->PedidoDisponivel() ? DetalhesPanel->CodMovExibido() : 0;
}

QString TfrmInicial::MotivoSemPedido() const {
  const QString motivo = DetalhesPanel->MotivoIndisponivel();
  return motivo.isEmpty() ? QString::fromUtf8("Selecione um pedido na lista.") : motivo;
}

void TfrmInicial::NoPedidoExibido(std::function<void(int)> acao) {
  if (const int cod = PedidoDaAcao()) {
    FAcaoPendente.reset();
    acao(cod);
    return;
  }
  const int selecionado = DetalhesPanel->CodMovSelecionado();
  if (selecionado > 0 && DetalhesPanel->Lendo()) {
    // The selected order's details are still being read: the action runs
    // when they are on screen, for that order.
    FAcaoPendente = std::make_pair(selecionado, [this, acao] {
      if (const int cod = PedidoDaAcao()) acao(cod);
    });
    return;
  }
  Mensagem(TTipoMensagem::Warning, MotivoSemPedido());
}

void TfrmInicial::MenuItem1Click() {
  NoPedidoExibido([this](int cod) {
    // Marking changes the order's fate (it is never accepted from here):
    // asked first, naming the order; Enter answers "Não".
    const QString pedido = DetalhesPanel->IdentificacaoExibida();
    diag->Show(
        TIconDialog::Question, "Marcar como Integrado ao Vorsel",
        QString::fromUtf8("Marcar o pedido como integrado ao Vorsel?\n") + pedido +
            QString::fromUtf8("\nNenhum aceite será enviado à plataforma."),
        "Sim", [this, cod, pedido](TFancyDialog*) { MarcarIntegrado(cod, pedido); }, QString::fromUtf8("Não"), {},
        2);
  });
}

void TfrmInicial::MarcarIntegrado(int cod, const QString& pedido) {
  // The card stays as it is; the operator is told the order was marked.
  AcaoMenuEmSegundoPlano(
      "Marcar como Integrado ao Vorsel", pedido,
      [cod, banco = &Contexto().Banco] { TCancelamento::MarcarIntegrado(*banco, cod); },
      [this, pedido] { Mensagem(TTipoMensagem::Success, pedido + " marcado como integrado ao Vorsel."); });
}

void TfrmInicial::MostrarCancelamento(const QString& acao) {
  NoPedidoExibido([this, acao](int cod) {
    // Bound whole to this order (an open window is refreshed for it).
    frmCancelamento->Vincular(cod, FPedidoExibido.CodPedido, FPedidoExibido.Plataforma, acao,
                              DetalhesPanel->IdentificacaoExibida());
    frmCancelamento->show();
    frmCancelamento->raise();
    frmCancelamento->activateWindow();
  });
}

void TfrmInicial::MenuItemCancelamentoClick() { MostrarCancelamento("CANCEL"); }

void TfrmInicial::MenuItemRecusarPedidoClick() { MostrarCancelamento("DENY"); }

void TfrmInicial::MenuItemDeletarPedidoClick() {
  NoPedidoExibido([this](int cod) {
    // The answer deletes the order the question names, the one shown when it
    // was asked. Enter answers "Não".
    diag->Show(TIconDialog::Question, "Deletar Pedido",
               "Deseja deletar o pedido selecionado?\n" + DetalhesPanel->IdentificacaoExibida(), "Sim",
               [this, cod, pedido = DetalhesPanel->IdentificacaoExibida()](TFancyDialog*) { DeletarPedido(cod, pedido); },
               "Não", {}, 2);
  });
}

void TfrmInicial::DeletarPedido(int cod, const QString& pedido) {
  if (cod <= 0) return;
  AcaoMenuEmSegundoPlano("Deletar Pedido", pedido, [cod, banco = &Contexto().Banco] { TCancelamento::DeletarPedido(*banco, cod); }, [this, cod] {
    // The card goes, and with it the details and the selection.
    ListaPedidosPanel->EditarPedidoList(cod, TStatusPedido::Finalizado);
    DetalhesPanel->PedidoRemovido(cod);
    // A cancellation window bound to the deleted order has nothing left to act on.
    if (frmCancelamento->CodMov == cod) frmCancelamento->close();
    if (FEstado.CodMovPlataforma == cod) {
      FEstado.CodMovPlataforma = 0;
      ListaPedidosPanel->LimparSelecao();
    }
  });
}

void TfrmInicial::FormCreate() {
  // Without the database driver the application does not start; the window
  // keeps its first look.
  if (!FApp->Iniciar()) return;

  rcPanelNews->setFixedHeight(0);
  lbVersao->setText(FormatarVersao(FEstado.VersaoTrevalin));
  FBarra->EsconderFlutuantes();
  imgBancoDesconectado->hide();
  lbServer->setText("Servidor: " + SetupIni::IPServer());
  lbTempoChecagem->setText("Tempo Checagem: 30seg.");
  AtualizarBotaoAceitarAuto();
  DetalhesPanel->LimparCampos();
}

void TfrmInicial::AtualizarBotaoAceitarAuto() { AplicarAceiteAuto(EstadoAceiteAuto()); }

void TfrmInicial::AplicarAceiteAuto(const TEstadoAceiteAuto& estado) {
  btAceitarAuto->setText(estado.Caption);
  rectAceitarPedidoAuto->setStyleSheet("#rectAceitarPedidoAuto { background-color: " + estado.Cor + "; }");
  rectAceitarPedidoAuto->setProperty("corFundo", estado.Cor);
}

void TfrmInicial::btAceitarAutoClick() {
  TBackground::NaThreadDe(this, [this] {
    // A Setup.ini that cannot be written is named; the switch stays as it is.
    try {
      AplicarAceiteAuto(AlternarAceiteAuto(btAceitarAuto->text()));
    } catch (const std::exception& e) {
      Mensagem(TTipoMensagem::Error, QString::fromUtf8(e.what()));
    }
  });
}

void TfrmInicial::btAceitarClick() {
  TBackground::NaThreadDe(this, [this] {
    if (!FApp->Fechando()) AceitarSelecionado();
  });
}

void TfrmInicial::AceitarSelecionado() {
  // The order the details show, while it is the selected card; otherwise
  // the operator is told why nothing is accepted.
  const int cod = PedidoDaAcao();
  if (cod <= 0) {
    Mensagem(TTipoMensagem::Warning, MotivoSemPedido());
    return;
  }
  if (DetalhesPanel->Cancelado()) {
    Mensagem(TTipoMensagem::Warning, DetalhesPanel->IdentificacaoExibida() + "\n" + DetalhesPanel->MotivoSemAceite());
    return;
  }
  AceitarPedidoSelecionado(FApp->Aceite(), cod);
}

void TfrmInicial::ConnectionLifeTimeFinish(bool conectado) {
  ImgBancoConnectado->setVisible(conectado);
  imgBancoDesconectado->setVisible(!conectado);
}

void TfrmInicial::InicializacaoBancoTerminou(bool ok) {
  if (ok && !FApp->Fechando() && isVisible()) FormShow();
  emit InicializacaoBancoConcluida(ok);
}

void TfrmInicial::FormShow() {
  // Before the database's start-up steps have run there is nothing to list
  // or archive yet; they do both when they finish.
  if (!FEstado.InicializacaoConcluida || FApp->Fechando()) return;
  ListaPedidosPanel->ListaPedidos("E");
  // The restaurant system's version; its arrival runs the update check.
  GetVorselVersion();
  // Old orders leave the live tables when the clock agrees with internet time.
  TBackground::Run("LimparPedidosAntigos", [banco = &Contexto().Banco] { LimparPedidosAntigos(3000, *banco); });
}

void TfrmInicial::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

bool TfrmInicial::FormCloseQuery() { return ConfirmarFechamento ? ConfirmarFechamento() : true; }

void TfrmInicial::FechamentoIniciado() {
  // Questions still waiting for the operator are answered "no".
  diag->Descartar();
  for (const QPointer<TFancyDialog>& d : std::as_const(FDialogosJanelas))
    if (d) d->Descartar();
  // The program's other windows go with it.
  FTimerNews.stop();
  for (QWidget* janela : std::initializer_list<QWidget*>{
           frmLogs.get(), frmCancelamento.get(), frmConfig.get(), frmTesteJson.get(), frmConferenciaItens.get(),
           frmAguarde.get(), frmChat.get(), frmMsgPersonalizada.get(), frmLiveUpdate.get(),
           static_cast<QWidget*>(frmPedidosPendentes)})
    if (janela) janela->close();
}

void TfrmInicial::FormClose() { FApp->Fechar(); }

void TfrmInicial::closeEvent(QCloseEvent* event) {
  if (FApp->Encerrado()) {
    event->accept();
    return;
  }
  if (!FApp->Fechando() && !FormCloseQuery()) {
    event->ignore();
    return;
  }
  // The window goes at once; the program ends when the workers have ended,
  // without holding the event loop while they do.
  FApp->IniciarFechamento();
  if (FApp->TarefasTerminaram()) {
    FApp->ConcluirFechamento();
    event->accept();
    return;
  }
  hide();
  event->ignore();
  if (FAguardarFechamento.isActive()) return;
  FAguardarFechamento.setInterval(20);
  FAguardarFechamento.start();
}

void TfrmInicial::pmSairClick() { close(); }

// --- window services -------------------------------------------------------
// Callers may be workers: everything that touches a widget is handed to the
// UI thread.

void TfrmInicial::NaJanela(std::function<void()> fn) {
  // Once the window is closing, calls from workers change nothing (and start
  // no new work).
  TBackground::NaThreadDe(this, [this, fn = std::move(fn)] {
    if (!FApp->Fechando()) fn();
  });
}

void TfrmInicial::MostrarPedidoNovo(int codMov, const QString& tipoAtendimento) {
  NaJanela([this, codMov, tipoAtendimento] {
    ListaPedidosPanel->MostrarPedidoNovo(codMov, tipoAtendimento);
  });
}

void TfrmInicial::EditarPedidoList(int codMov) {
  NaJanela([this, codMov] { ListaPedidosPanel->RecarregarPedido(codMov); });
}

void TfrmInicial::PedidoCancelado(int codMov, const QString& aviso) {
  NaJanela([this, codMov, aviso] {
    // The card and, when it is the order shown, the details say cancelled
    // (its accept goes off); the operator is told, naming the order.
    ListaPedidosPanel->RecarregarPedido(codMov);
    if (DetalhesPanel->CodMovSelecionado() == codMov) DetalhesPanel->DetalhesPedido(codMov);
    if (!aviso.isEmpty()) nTrayIcon->ShowAlertaTray("Pedido cancelado", aviso, TBalloonIconType::Warning);
  });
}

void TfrmInicial::FiltrarPedidos(const QString& tipoAtendimento) {
  // An order arrived: the list changes group once the operator is off it.
  NaJanela([this, tipoAtendimento] { ListaPedidosPanel->FiltrarPorPedidoNovo(tipoAtendimento); });
}

void TfrmInicial::AtualizarLista() {
  NaJanela([this] { ListaPedidosPanel->AtualizarLista(); });
}

void TfrmInicial::PlaySom() {
  if (FEstado.HabilitarAlarmePedido) nTrayIcon->PlaySom("NovoPedido.wav", true);
}

void TfrmInicial::ShowAlertaTray(const QString& titulo, const QString& mensagem) {
  nTrayIcon->ShowAlertaTray(titulo, mensagem);
}

void TfrmInicial::Linha(TCanalMemo memo, const QString& linha) {
  // Memo1 and Memo4 are this window's own hidden memos; the others are the
  // logs window's.
  if (memo == TCanalMemo::Memo1 || memo == TCanalMemo::Memo4) {
    QPlainTextEdit* m = memo == TCanalMemo::Memo1 ? Memo1 : Memo4;
    TBackground::NaThreadDe(this, [m, linha] { m->appendPlainText(linha); });
    return;
  }
  frmLogs->MemoAdd(NomeMemo(memo), linha);
}

void TfrmInicial::Limpar(TCanalMemo memo) {
  if (memo == TCanalMemo::Memo1 || memo == TCanalMemo::Memo4) {
    QPlainTextEdit* m = memo == TCanalMemo::Memo1 ? Memo1 : Memo4;
    TBackground::NaThreadDe(this, [m] { m->clear(); });
    return;
  }
  frmLogs->MemoClear(NomeMemo(memo));
}

void TfrmInicial::Mensagem(TTipoMensagem tipo, const QString& texto) { MensagemTitulo(tipo, {}, texto); }

TFancyDialog* TfrmInicial::DialogoPara(QWidget* janela) {
  // Only the program's own windows, and only while they are on screen: a
  // card over a hidden window would wait unseen (and later take a click).
  const bool nossa = janela && (janela == frmConfig.get() || janela == frmCancelamento.get() ||
                                janela == frmTesteJson.get() || janela == frmLogs.get());
  if (!nossa || !janela->isVisible()) return diag;
  for (const QPointer<TFancyDialog>& d : std::as_const(FDialogosJanelas))
    if (d && d->parent() == janela) return d;
  auto* d = new TFancyDialog(janela);
  FDialogosJanelas << d;
  return d;
}

void TfrmInicial::MensagemTitulo(TTipoMensagem tipo, const QString& tituloDado, const QString& texto) {
  QPointer<QWidget> origem(TOrigemMensagens::Atual());
  NaJanela([this, tipo, tituloDado, texto, origem] {
    static const std::map<TTipoMensagem, std::pair<TIconDialog, const char*>> kinds{
        {TTipoMensagem::Success, {TIconDialog::Success, "Sucesso"}},
        {TTipoMensagem::Warning, {TIconDialog::Warning, "Atenção"}},
        {TTipoMensagem::Error, {TIconDialog::Error, "Erro"}},
        {TTipoMensagem::Info, {TIconDialog::Info, "Informação"}},
        {TTipoMensagem::Question, {TIconDialog::Question, "Pergunta"}}};
    const auto& [icon, titulo] = kinds.at(tipo);
    // Queued: a message never takes the place of a card the operator has
    // not answered yet. It shows over the window that asked for the work.
    DialogoPara(origem)->Enfileirar(icon, tituloDado.isEmpty() ? QString::fromUtf8(titulo) : tituloDado, texto, "OK");
  });
}

void TfrmInicial::Perguntar(const QString& texto, std::function<void()> onSim, std::function<void()> onNao) {
  TBackground::NaThreadDe(this, [this, texto, onSim = std::move(onSim), onNao = std::move(onNao)] {
    // A question that can no longer be asked (the window is closing) is
    // answered "no".
    if (FApp->Fechando()) {
      if (onNao) onNao();
      return;
    }
    diag->Enfileirar(
        TIconDialog::Question, "Confirmação", texto, "Sim",
        [onSim](TFancyDialog*) {
          if (onSim) onSim();
        },
        "Não",
        [onNao](TFancyDialog*) {
          if (onNao) onNao();
        },
        onNao);
  });
}

void TfrmInicial::ListarPedidosPendentes(bool alarme) {
  TBackground::NaThreadDe(this, [this, alarme] {
    if (FApp->Fechando()) return;
    if (!frmPedidosPendentes->isVisible()) {
      frmPedidosPendentes->ListViewPedidosPendentes->clear();
      CentrarNaTela(frmPedidosPendentes, this);
      // It comes up over the other windows without taking the keyboard from
      // the window the operator is typing in (where the platform activates
      // it all the same, the keyboard goes back).
      frmPedidosPendentes->MostrarSemFoco();
    }
    frmPedidosPendentes->raise();
    frmPedidosPendentes->ListaPedidosPendentes("E");
    if (alarme) frmPedidosPendentes->SomPedidoPendente(true);
  });
}

bool TfrmInicial::PedidosPendentesVisivel() const { return frmPedidosPendentes->Visivel(); }

void TfrmInicial::SelecionarPedidoLista(int codMov) {
  const int linha = ListaPedidosPanel->Modelo()->Linha(codMov);
  if (linha < 0) return;
  const QModelIndex index = ListaPedidosPanel->Modelo()->index(linha, 0);
  ListaPedidosPanel->ListViewPedidos->setCurrentIndex(index);
  ListaPedidosPanel->ListViewPedidosItemClick(index);
}

void TfrmInicial::PararSom() { nTrayIcon->PlaySom({}, false); }

void TfrmInicial::StatusConexaoPlataforma(const QString& plataforma, bool conectado) {
  TBackground::NaThreadDe(this, [this, plataforma, conectado] { FBarra->MostrarConexao(plataforma, conectado); });
}

void TfrmInicial::MostrarMsgPersonalizada(const QString& texto, const QString& titulo, const QString& tipo) {
  NaJanela([this, texto, titulo, tipo] {
    frmMsgPersonalizada->ShowBox(texto, titulo, tipo, {TMeusBotoes::mbOk});
  });
}

void TfrmInicial::FecharMsgPersonalizada() { frmMsgPersonalizada->close(); }

void TfrmInicial::LimparCampos() {
  NaJanela([this] { DetalhesPanel->LimparCampos(); });
}

void TfrmInicial::AlertaAgendamentos(bool mostrar) {
  NaJanela([this, mostrar] { ListaPedidosPanel->AlertaAgendamentos(mostrar); });
}

void TfrmInicial::RespostaPolling(const QString& plataforma, const QString& json) {
  NaJanela([this, plataforma, json] { frmLogs->RespostaPolling(plataforma, json); });
}

// --- version, update offer and restart ----------------------------------------

void TfrmInicial::CriarNews() {
  rcPanelNews->setAttribute(Qt::WA_StyledBackground);
  rcPanelNews->setFixedHeight(0);  // slides in with an offer
  rcPanelNews->setStyleSheet("QFrame#rcPanelNews { background: #1565C0; border-radius: 4px; }"
                             "QLabel#lbNews { color: white; font-size: 14px; font-weight: bold; }"
                             "QPushButton#btNewsOK { background: white; color: #1565C0; border: none; "
                             "border-radius: 4px; padding: 6px 16px; font-weight: bold; }"
                             "QPushButton#btNewsOK:hover { background: #E3F2FD; }");
  auto* linha = new QHBoxLayout(rcPanelNews);
  linha->setContentsMargins(14, 0, 10, 0);
  lbNews = new QLabel(rcPanelNews);
  lbNews->setObjectName("lbNews");
  lbNews->setWordWrap(true);
  btNewsOK = new QPushButton(QString::fromUtf8("Mais Informações"), rcPanelNews);
  btNewsOK->setObjectName("btNewsOK");
  btNewsOK->setCursor(Qt::PointingHandCursor);
  linha->addWidget(lbNews, 1);
  linha->addWidget(btNewsOK);
  connect(btNewsOK, &QPushButton::clicked, this, &TfrmInicial::btNewsOKClick);

  FloatAnimationNews = new QVariantAnimation(this);
  FloatAnimationNews->setObjectName("FloatAnimationNews");
  FloatAnimationNews->setStartValue(0.0);
  FloatAnimationNews->setEndValue(50.0);
  FloatAnimationNews->setDuration(400);
  FloatAnimationNews->setEasingCurve(QEasingCurve::InOutElastic);
  connect(FloatAnimationNews, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    rcPanelNews->setFixedHeight(qBound(0, qRound(v.toDouble()), 60));
  });
  connect(FloatAnimationNews, &QVariantAnimation::finished, this, [this] {
    rcPanelNews->setFixedHeight(FloatAnimationNews->direction() == QAbstractAnimation::Forward ? 50 : 0);
  });
  FTimerNews.setSingleShot(true);
  connect(&FTimerNews, &QTimer::timeout, this, [this] {
    FloatAnimationNews->stop();
    FloatAnimationNews->setDirection(QAbstractAnimation::Forward);
    FloatAnimationNews->start();
  });

  frmLiveUpdate = std::make_unique<TfrmLiveUpdate>(FEstado, Contexto().Banco, Contexto().Http);
  CentrarAoAbrir(frmLiveUpdate.get(), this);
  frmLiveUpdate->AoOferecer = [this](const QString& texto) {
    lbNews->setText(texto);
    ShowNews(true);
  };
  // From the installing worker: the timers stop on the UI thread, then the
  // calls they started get the time closing gives them.
  QPointer<TfrmInicial> self(this);
  frmLiveUpdate->PararTrabalho = [self] {
    auto parado = std::make_shared<QSemaphore>();
    TBackground::NaThreadDe(self.data(), [self, parado] {
      if (self) self->FApp->PararParaAtualizacao();
      parado->release();
    });
    parado->tryAcquire(1, 10000);
    QDeadlineTimer prazo(10000);
    while (TBackground::TarefasAtivas() > 1 && !prazo.hasExpired()) QThread::msleep(10);
  };
  frmLiveUpdate->AoTerminarAtualizacao = [this](bool iniciado) {
    if (!iniciado) {
      FApp->RetomarAposAtualizacao();
      return;
    }
    // The new copy runs: this one ends without the close question.
    FormClose();
    if (EncerrarPrograma) EncerrarPrograma(0);
  };
  EncerrarPrograma = [](int codigo) { QCoreApplication::exit(codigo); };
}

void TfrmInicial::GetVorselVersion() {
  auto versao = std::make_shared<std::optional<QString>>();
  TBackground::Run(
      "GetVorselVersion",
      [versao, http = &Contexto().Http] {
        TApiConfigVorsel api(UrlApiVorsel(), *http);
        try {
          *versao = api.GetConfigs();
        } catch (const THttpError&) {
          // logged by GetConfigs: no check at this showing
        }
      },
      this,
      [this, versao] {
        if (versao->has_value()) AtualizarVersaoVorsel(**versao);
      });
}

void TfrmInicial::AtualizarVersaoVorsel(const QString& Versao) {
  bool ok = false;
  const int valor = VersaoSemPontos(Versao, &ok);
  if (!ok) {
    // No version, no check at this showing (the two-hourly one still runs).
    if (!Versao.isEmpty())
      GravarLogSeguro("", QString::fromUtf8("AtualizarVersaoVorsel | versão do Vorsel inválida: ") + Versao, "", "QT");
    return;
  }
  FEstado.GVersaoVorsel = valor;
  frmLiveUpdate->ChecarAtualizacao();
}

void TfrmInicial::ShowNews(bool AVisible) {
  if (AVisible) {
    // Already in: nothing to slide.
    if (rcPanelNews->maximumHeight() == 50 && FloatAnimationNews->state() != QAbstractAnimation::Running) return;
    FTimerNews.start(AtrasoNewsMs);
    return;
  }
  FTimerNews.stop();
  if (rcPanelNews->maximumHeight() == 0 && FloatAnimationNews->state() != QAbstractAnimation::Running) return;
  FloatAnimationNews->stop();
  FloatAnimationNews->setDirection(QAbstractAnimation::Backward);
  FloatAnimationNews->start();
}

void TfrmInicial::btNewsOKClick() {
  if (FEstado.GVersaoVorsel < FEstado.GVersaoMinimaVorsel) {
    diag->Show(TIconDialog::Warning, QString::fromUtf8("Nova atualização"),
               QString::fromUtf8("Será preciso primeiro atualizar o Vorsel. Entre em contato com o suporte!"), "OK");
    diag->Tag = 1;
    diag->TagString = "1";
    return;
  }
  ShowNews(false);
  frmLiveUpdate->show();
  frmLiveUpdate->raise();
  frmLiveUpdate->activateWindow();
}

void TfrmInicial::Label1Click() {
  // Brings back the banner of an offer; before any offer there is none.
  if (!frmLiveUpdate->VersaoNova.isEmpty()) ShowNews(true);
}
