#pragma once
// "Configurações": the platform switches, store ids, logins and tokens, the
// Delivery Much delivery and pickup times, and the panel that links the
// restaurant's iFood store.
#include "core/models/Configuracoes.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QFormLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;
class TMainState;
class TPlatformRegistry;

class TfrmConfig : public QDialog {
  Q_OBJECT
public:
  // The settings are read and saved on connections from banco.
  TfrmConfig(TMainState& estado, TPlatformRegistry& plataformas, IConnectionFactory& banco, QWidget* parent = nullptr);

  void FormCreate();
  void FormShow();
  void btCancelarClick() { close(); }
  void btSalvarConfigClick();
  void btDefinirTempoClick();
  void btIniciarProcessoUserCodeIFClick();
  void btSolicitarAutorizacaoClick();
  void btCopiarUserCodeIFClick();
  void btAvancarClick();
  void btValidarUserCodeClick();
  void btCloseUserCodeIFClick();

  // What the window reads from its controls, and puts back into them.
  TConfiguracoes Valores() const;
  void Mostrar(const TConfiguracoes& c);

  // Seams to the rest of the program (set by the main window; tests replace
  // them). The marketplace calls run on a worker.
  std::function<bool(const QString& pergunta)> Confirmar;
  std::function<void(const QString&)> MostrarMensagem;
  std::function<bool(QString& userCode)> SolicitarUserCode;                 // iFood user code
  std::function<bool(const QString& codigo, QString& erro)> VincularIF;     // first grant with the typed code
  std::function<bool(int entrega, int buscar)> DefinirTempoEntregaBuscarDM;
  std::function<void(bool ligado)> AoMudarChecagemComandas;                 // the self-service timer
  // Whether a marketplace call, or the settings' read or save, started here is still running.
  bool Ocupado() const { return FOcupado > 0; }

  QTabWidget* tabControl = nullptr;
  // The tabs' names beside the pages; picking one shows its page.
  QListWidget* lstAbas = nullptr;
  QFrame* rcRodape = nullptr;
  QPushButton *btSalvar = nullptr, *btCancelar = nullptr;
  QCheckBox *cbTocarAlertaSonoro = nullptr, *cbHabilitarIF = nullptr, *cbHabilitarPollingExclusivoID = nullptr,
            *cbHabilitarDD = nullptr, *cbHabilitarAA = nullptr, *cbHabilitarDM = nullptr, *cbHabilitarMP = nullptr,
            *cbHabilitarUE = nullptr, *cbHabilitarAD = nullptr, *cbHabilitarAF = nullptr, *cbHabilitarVS = nullptr,
            *cbHabilitarDI = nullptr, *cbHabilitarMC = nullptr, *cbHabilitarChecagemComandasMC = nullptr;
  QSpinBox *spTempoEntrega = nullptr, *spTempoBuscar = nullptr, *spTempoChecagemComandasMC = nullptr;
  QPushButton* btDefinirTempo = nullptr;
  QPlainTextEdit *edIdLojaIF = nullptr, *MemoTokenAA = nullptr, *MemoTokenAD = nullptr, *edIdLojaVS = nullptr,
                 *edIdLojaDI = nullptr, *edIdLojaMC = nullptr;
  QLineEdit *edLoginIF = nullptr, *edSenhaIF = nullptr, *edIDLojaDD = nullptr, *edLoginDD = nullptr,
            *edSenhaDD = nullptr, *edLoginDM = nullptr, *edSenhaDM = nullptr, *edLoginMP = nullptr,
            *edSenhaMP = nullptr, *edIdLojaUE = nullptr, *edIdLojaAD = nullptr, *edLoginAF = nullptr,
            *edSenhaAF = nullptr, *edtClienteIdDI = nullptr, *edClientSecretDI = nullptr;
  QPushButton* btIniciarProcessoUserCodeIF = nullptr;
  // The linking panel and its pages.
  QStackedWidget* TabControlUserCodeIF = nullptr;
  QWidget *TabItem1 = nullptr, *TabItem2 = nullptr, *TabItem3 = nullptr;
  QPushButton *btSolicitarAutorizacao = nullptr, *btCopiarUserCodeIF = nullptr, *btAvancar = nullptr,
              *btValidarUserCode = nullptr;
  QLineEdit *edUserCode = nullptr, *edUserCodeRecebido = nullptr;

protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  // The window is built area by area, a function per settings page.
  void CriarAbas(QVBoxLayout* layout);
  QFormLayout* NovaAba(const QString& titulo, const char* nome);
  void CriarAbaGeral();
  void CriarAbaIFood();
  void CriarAbaDeliveryDireto();
  void CriarAbaAnotaAi();
  void CriarAbaDeliveryMuch();
  void CriarAbaMeuPedido();
  void CriarAbaUberEats();
  void CriarAbaAmoDelivery();
  void CriarAbaAiqFome();
  void CriarAbaVorselDelivery();
  void CriarAbaDeliveryInBox();
  void CriarAbaMisterCheff();
  void AjustarListaAbas();
  void CriarRodape(QVBoxLayout* layout);
  void CriarPainelVinculoIF();
  QVBoxLayout* PaginaVinculoIF(const char* nome, const QString& titulo, const QString& texto);
  void LigarBotoes();
  void Salvar();
  void EmSegundoPlano(QPushButton* bt, std::function<void()> trabalho, std::function<void()> fim);
  TMainState& FEstado;
  TPlatformRegistry& FPlataformas;
  IConnectionFactory& FBanco;
  int FOcupado = 0;
  int FCarregando = 0;
};
