#pragma once
// "Configurações": the general tab (the alarm, the delivery and pickup times),
// a page per marketplace made from its declaration (TPaginaConfig), and the
// store-linking panel a page declares (TAssistenteVinculo).
#include "core/models/Configuracoes.h"

#include <QDialog>
#include <functional>
#include <map>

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
  // The store-linking panel's steps.
  void AbrirVinculo();
  void btSolicitarAutorizacaoClick();
  void btCopiarCodigoClick();
  void btAvancarClick();
  void btValidarUserCodeClick();
  void FecharVinculo();

  // What the window reads from its controls, and puts back into them.
  TConfiguracoes Valores() const;
  void Mostrar(const TConfiguracoes& c);

  // Seams to the rest of the program (tests replace them). The marketplace
  // calls run on a worker; the linking panel's go by default to the own
  // controls of the code whose page declares the panel (IControlesPlataforma),
  // the delivery times to what the main window sets.
  std::function<bool(const QString& pergunta)> Confirmar;
  std::function<void(const QString&)> MostrarMensagem;
  std::function<bool(const QString& plataforma, QString& codigo)> PedirCodigoVinculo;  // the code the portal takes
  std::function<bool(const QString& plataforma, const QString& codigo, QString& erro)> VincularLoja;  // the portal's code
  std::function<bool(int entrega, int buscar)> DefinirTemposEntrega;
  std::function<void(bool ligado)> AoMudarChecagemComandas;                 // the self-service timer
  // Whether a marketplace call, or the settings' read or save, started here is still running.
  bool Ocupado() const { return FOcupado > 0; }

  // A marketplace's field by its object name, as its page declares it; null
  // when no page has it (or it is not a T).
  template <class T = QWidget>
  T* Campo(const QString& nome) const {
    const auto it = FCampos.find(nome);
    return it == FCampos.end() ? nullptr : qobject_cast<T*>(it->second);
  }

  QTabWidget* tabControl = nullptr;
  // The tabs' names beside the pages; picking one shows its page.
  QListWidget* lstAbas = nullptr;
  QFrame* rcRodape = nullptr;
  QPushButton *btSalvar = nullptr, *btCancelar = nullptr;
  // The general tab.
  QCheckBox* cbTocarAlertaSonoro = nullptr;
  QSpinBox *spTempoEntrega = nullptr, *spTempoBuscar = nullptr;
  QPushButton* btDefinirTempo = nullptr;
  // The store-linking button a page declares (TTipoCampoConfig::VinculoLoja),
  // and the linking panel it opens with its steps (none without the button);
  // the names the page declares are theirs.
  QPushButton* btAbrirVinculo = nullptr;
  QStackedWidget* PainelVinculo = nullptr;
  QWidget *TabItem1 = nullptr, *TabItem2 = nullptr, *TabItem3 = nullptr;
  QPushButton *btSolicitarAutorizacao = nullptr, *btCopiarCodigo = nullptr, *btAvancar = nullptr,
              *btValidarUserCode = nullptr;
  QLineEdit *edUserCode = nullptr, *edUserCodeRecebido = nullptr;

protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  // The window is built area by area: the general tab, then one page per
  // marketplace from its declaration.
  void CriarAbas(QVBoxLayout* layout);
  QFormLayout* NovaAba(const QString& titulo, const QString& nome);
  void CriarAbaGeral();
  void CriarAbaPlataforma(const TPaginaPlataforma& pagina);
  QWidget* CriarCampo(const TCampoConfig& campo);
  void AjustarListaAbas();
  void CriarRodape(QVBoxLayout* layout);
  void CriarPainelVinculo();
  QVBoxLayout* PassoVinculo(const char* nome, const QString& titulo, const QString& texto);
  void LigarBotoes();
  void Salvar();
  bool ChecagemComandasLigada(const TConfiguracoes& c) const;
  void EmSegundoPlano(QPushButton* bt, std::function<void()> trabalho, std::function<void()> fim);
  TMainState& FEstado;
  TPlatformRegistry& FPlataformas;
  IConnectionFactory& FBanco;
  // The marketplaces' pages and their fields' controls by object name.
  const TPaginasConfig FPaginas;
  std::map<QString, QWidget*> FCampos;
  // The code whose page declares the linking panel, and the panel.
  QString FCodigoVinculo;
  TAssistenteVinculo FVinculo;
  int FOcupado = 0;
  int FCarregando = 0;
};
