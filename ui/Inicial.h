#pragma once
// The main window: the order list, the details panel and the buttons. It
// shows and asks: the application object (TAplicacao) owns the state, the
// marketplaces, the work timers and the start and close; the window serves it
// the window services (notifier, memos, questions, status, pending orders) on
// the UI thread.
#include "application/Aplicacao.h"
#include "core/app/WindowServices.h"

#include <QDeadlineTimer>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QFrame;
class QPlainTextEdit;
class QWidget;
class TOrderListPanel;
class TOrderDetailsPanel;
class TTrayAlerts;
class TFancyDialog;
class TfrmLogs;
class TProcessadorEtapas;
class TfrmPedidosPendentes;
class QLabel;
class TfrmMsgPersonalizada;
class TfrmLiveUpdate;
class TLabelClicavel;
class QVariantAnimation;
class TfrmCancelamento;
class TfrmConfig;
class TfrmTesteJson;
class TPaineisAcoesLogs;
class TBarraConexoes;
class QToolButton;
class TfrmConferenciaItens;
class TfrmAguarde;
class TfrmChat;
class QMenu;

// The main window's first size on a screen with this free area: the design
// size 1024 x 768, less where the screen (with the window's frame) is smaller.
QSize TamanhoInicialJanela(const QRect& areaDisponivel);

inline const QString CaptionPrincipal = QStringLiteral("Trevalin - Módulo Integrador de Plataformas de Delivery");

class TfrmInicial : public QMainWindow,
                    public INotificador,
                    public ILogSink,
                    public IPerguntas,
                    public IPainelStatus,
                    public IPedidosPendentes {
  Q_OBJECT
public:
  // The window of the application app (which outlives it); it attaches
  // itself as app's window.
  explicit TfrmInicial(TAplicacao& app, QWidget* parent = nullptr);
  // A window with an application of its own (window tests).
  explicit TfrmInicial(QWidget* parent = nullptr);
  ~TfrmInicial() override;

  TAplicacao& Aplicacao() { return *FApp; }
  TMainState& Estado() { return FEstado; }
  TPlatformRegistry& Plataformas() { return FPlataformas; }
  TAppContext& Contexto() { return FApp->Contexto(); }
  TPollingDispatch& Dispatch() { return FApp->Dispatch(); }
  TAceitePedido& Aceite() { return FApp->Aceite(); }

  // Buttons.
  void btAceitarClick();
  void btAceitarAutoClick();
  bool InicializacaoConcluida() const { return FEstado.InicializacaoConcluida; }

  // Life cycle. FormCreate starts the application (TAplicacao::Iniciar) if
  // nobody did and sets the window's start-up texts.
  void FormCreate();
  void FormShow();
  bool FormCloseQuery();
  // The application's close (TAplicacao::Fechar): stops the timers, answers
  // waiting questions "no", aborts the requests in flight and waits (running
  // the window's events) until the workers have ended, at most a few seconds.
  // closeEvent does the same without waiting: the window hides and closes for
  // good once the workers have ended.
  void FormClose();
  bool Encerrado() const { return FApp->Encerrado(); }
  void pmSairClick();

  // The restaurant system's version and the update offer.
  void GetVorselVersion();
  void AtualizarVersaoVorsel(const QString& Versao);
  void ShowNews(bool AVisible);
  void btNewsOKClick();
  void Label1Click();

  // The window services (any thread).
  void MostrarPedidoNovo(int codMov, const QString& tipoAtendimento) override;
  void EditarPedidoList(int codMov) override;
  void PedidoCancelado(int codMov, const QString& aviso) override;
  void FiltrarPedidos(const QString& tipoAtendimento) override;
  void AtualizarLista() override;
  void PlaySom() override;
  void ShowAlertaTray(const QString& titulo, const QString& mensagem) override;
  void Linha(TCanalMemo memo, const QString& linha) override;
  void Limpar(TCanalMemo memo) override;
  void Mensagem(TTipoMensagem tipo, const QString& texto) override;
  void MensagemTitulo(TTipoMensagem tipo, const QString& titulo, const QString& texto) override;
  void Perguntar(const QString& texto, std::function<void()> onSim, std::function<void()> onNao) override;
  void MostrarMsgPersonalizada(const QString& texto, const QString& titulo, const QString& tipo) override;
  // Closes the custom message box (its OK button's handler).
  void FecharMsgPersonalizada();
  void LimparCampos() override;
  void AlertaAgendamentos(bool mostrar) override;
  void RespostaPolling(const QString& plataforma, const QString& json) override;
  void ListarPedidosPendentes(bool alarme) override;
  bool PedidosPendentesVisivel() const override;
  void PararSom() override;
  void StatusConexaoPlataforma(const QString& plataforma, bool conectado) override;

  // The order list's menu, on the order shown in the details panel.
  void MenuItem1Click();
  void MenuItemCancelamentoClick();
  void MenuItemRecusarPedidoClick();
  void MenuItemDeletarPedidoClick();
  // A menu action's database work on a worker; a failure is logged and shown,
  // aoConcluir runs on the UI thread after a success.
  // Runs a menu action's database work on a worker; a failure is logged and
  // shown naming the action and the order (pedido, as the details show it).
  void AcaoMenuEmSegundoPlano(const QString& nome, const QString& pedido, std::function<void()> trabalho,
                              std::function<void()> aoConcluir);
  // The settings and logs windows (nothing while the database is unreachable).
  void btConfigClick();
  void btLogsClick();
  // The JSON test window, from the logo (nothing while the database is unreachable).
  void Image1Click();

  TProcessadorEtapas& Etapas() { return FApp->Etapas(); }
  // Selects the order (COD) in the order list as the operator's click does.
  void SelecionarPedidoLista(int codMov);
  // The database pictures after each liveness probe.
  void ConnectionLifeTimeFinish(bool conectado);

signals:
  void InicializacaoBancoConcluida(bool ok);
  // The close has finished: no worker runs any more (the program may end).
  void Fechado();

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

  // Reached by the tests through a window of their own (tests/support/JanelaInicialTeste.h).
  // The operator's answer to "Deseja realmente fechar o Programa?"; tests
  // replace it.
  std::function<bool()> ConfirmarFechamento;
  // Where the start-up's version-step write error is shown; tests replace it.
  std::function<void(const QString&)> MostrarErroBanco;
  // The banner slides in this long after an offer (tests shorten it).
  int AtrasoNewsMs = 5000;
  // Ends the program after the updated copy started; tests record the code.
  std::function<void(int)> EncerrarPrograma;

private:
  TfrmInicial(std::unique_ptr<TAplicacao> propria, QWidget* parent);
  // The application this window was made with (window tests), gone last.
  std::unique_ptr<TAplicacao> FAppPropria;
  TAplicacao* FApp;
  TMainState& FEstado;
  TPlatformRegistry& FPlataformas;
  void Ligar();
  // After the application's database start-up: the first listing.
  void InicializacaoBancoTerminou(bool ok);
  // The close has begun: waiting questions are answered "no", the other
  // windows close.
  void FechamentoIniciado();
  void CriarControles();
  // CriarControles by area: the top bar, the bottom bar with the connection
  // pictures and the marketplaces' own store controls (TBarraConexoes), and
  // the windows and dialogs the main window opens.
  void CriarBarraSuperior(QWidget* central, class QVBoxLayout* layout);
  QWidget* CriarRodape(QWidget* central);
  void CriarJanelas();
  void AtualizarBotaoAceitarAuto();
  void AplicarAceiteAuto(const TEstadoAceiteAuto& estado);
  void AceitarSelecionado();
  void CriarNews();
  // The connection pictures and the marketplaces' own store controls.
  TBarraConexoes* FBarra = nullptr;
  void CriarMenuListaPedidos();
  // Selects the card the menu was opened on and asks for its details.
  void SelecionarCartaoMenu(const QModelIndex& index);
  void DeletarPedido(int cod, const QString& pedido);
  void MarcarIntegrado(int cod, const QString& pedido);
  // A menu action asked for before its order's details arrived: (COD, action).
  std::optional<std::pair<int, std::function<void()>>> FAcaoPendente;
  // The order the details show (0: none, or not readable now); the accept
  // button and the menu act on it alone.
  int PedidoDaAcao() const;
  // Why no order can be acted on now (for the operator).
  QString MotivoSemPedido() const;
  // Runs acao on the order shown; waits for the selected order's details
  // while they are being read; otherwise tells the operator why not.
  void NoPedidoExibido(std::function<void(int)> acao);
  // The order the details panel shows (COD 0: none); the cancellation window
  // is bound from it when it opens.
  struct TPedidoExibido {
    int CodMov = 0;
    QString CodPedido, Plataforma;
  } FPedidoExibido;
  // The message card of a window (the main window's diag for any other).
  TFancyDialog* DialogoPara(QWidget* janela);
  QList<QPointer<TFancyDialog>> FDialogosJanelas;
  void MostrarCancelamento(const QString& acao);
  void CriarConfig();
  void CriarPaineisAcoesLogs();

  void NaJanela(std::function<void()> fn);
  QTimer FTimerNews;
  QTimer FAguardarFechamento;

  // The window's controls and windows, reached from outside by their object
  // names.
  QLabel* lbVersao = nullptr;
  QLabel* lbServer = nullptr;
  QLabel* lbTempoChecagem = nullptr;
  QFrame* rcPanelNews = nullptr;
  QLabel* imgBancoDesconectado = nullptr;
  QLabel* ImgBancoConnectado = nullptr;
  QFrame* rectAceitarPedidoAuto = nullptr;
  QPushButton* btAceitarAuto = nullptr;
  TOrderListPanel* ListaPedidosPanel = nullptr;
  TOrderDetailsPanel* DetalhesPanel = nullptr;
  TTrayAlerts* nTrayIcon = nullptr;
  TFancyDialog* diag = nullptr;
  // The logs window: a window of its own, created with the main window.
  std::unique_ptr<TfrmLogs> frmLogs;
  // The pending-orders window, created hidden with the main window.
  TfrmPedidosPendentes* frmPedidosPendentes = nullptr;
  // The custom message box: one window for the whole run.
  std::unique_ptr<TfrmMsgPersonalizada> frmMsgPersonalizada;
  // Hidden memos the marketplaces write into (TCanalMemo::Memo1 and Memo4).
  QPlainTextEdit* Memo1 = nullptr;
  QPlainTextEdit* Memo4 = nullptr;
  // The news banner inside rcPanelNews, the title that brings it back, and
  // the update window.
  QLabel* lbNews = nullptr;
  QPushButton* btNewsOK = nullptr;
  TLabelClicavel* Label1 = nullptr;
  QVariantAnimation* FloatAnimationNews = nullptr;
  std::unique_ptr<TfrmLiveUpdate> frmLiveUpdate;
  QMenu* popMenuListaPedidos = nullptr;
  // Windows of their own, created hidden with the main window.
  std::unique_ptr<TfrmCancelamento> frmCancelamento;
  std::unique_ptr<TfrmConfig> frmConfig;
  std::unique_ptr<TfrmTesteJson> frmTesteJson;
  TPaineisAcoesLogs* PaineisAcoesLogs = nullptr;  // owned by the logs window
  QToolButton* Image1 = nullptr;
  QPushButton* btConfig = nullptr;
  QPushButton* btLogs = nullptr;
  std::unique_ptr<TfrmConferenciaItens> frmConferenciaItens;
  std::unique_ptr<TfrmAguarde> frmAguarde;
  std::unique_ptr<TfrmChat> frmChat;
};
