#pragma once
// "Configurações": the general tab (the alarm, the delivery and pickup times),
// a page per marketplace made from its declaration (TPaginaConfig), and the
// panel that links the restaurant's iFood store.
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

  // A marketplace's field by its object name ("edIdLojaIF"), as its page
  // declares it; null when no page has it (or it is not a T).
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
  // and the linking panel it opens with its pages (none without the button).
  QPushButton* btIniciarProcessoUserCodeIF = nullptr;
  QStackedWidget* TabControlUserCodeIF = nullptr;
  QWidget *TabItem1 = nullptr, *TabItem2 = nullptr, *TabItem3 = nullptr;
  QPushButton *btSolicitarAutorizacao = nullptr, *btCopiarUserCodeIF = nullptr, *btAvancar = nullptr,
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
  void CriarPainelVinculoIF();
  QVBoxLayout* PaginaVinculoIF(const char* nome, const QString& titulo, const QString& texto);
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
  int FOcupado = 0;
  int FCarregando = 0;
};
