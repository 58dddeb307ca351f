#pragma once
// "Teste de Plataformas com o JSON": runs a platform's order import on JSON
// text (from a file, pasted, or stored earlier in ifoodpedidosjson), deletes
// the order of a stored JSON, and empties the order tables.
#include "core/models/TesteJson.h"
#include "ui/DbLoad.h"

#include <QDialog>
#include <functional>

class IPlatformEntryPoints;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;

class TfrmTesteJson : public QDialog {
  Q_OBJECT
public:
  // The saved JSONs are read and the test orders deleted on connections from banco.
  TfrmTesteJson(IPlatformEntryPoints& plataformas, IConnectionFactory& banco, QWidget* parent = nullptr);

  QString JsonCarregado, JsonCarregadoItems;

  void FormShow();
  void cbPlataformaClosePopup();
  void btCarregarArquivoClick();
  void Button1Click();   // "Processar JSON"
  void Button2Click();   // "Importar Pedido"
  void Grid1CellDblClick();
  void btApagarPedidoSelecionadoClick();
  void btLimparTabelasPlataformasClick();
  // The window's own import button, where a code declares one.
  void ImportarPeloBotao();

  // Seams (set by the main window; tests replace them).
  std::function<bool(const QString& pergunta)> Confirmar;  // "No" is the default answer
  std::function<QString()> EscolherArquivo;
  std::function<void()> AoMudarPedidos;  // the order list is emptied and listed again, details cleared
  // Whether an import started here is still running.
  bool Importando() const { return FImportando; }
  // The grid, the stored JSON and the deletes run on a worker; this waits
  // until every result has reached the window (tests).
  bool AguardarCargas(int ms = 10000) const { return FCarga.Aguardar(ms); }

  QTabWidget* TabControl = nullptr;
  QComboBox* cbPlataforma = nullptr;
  QPushButton *Button1 = nullptr, *btCarregarArquivo = nullptr, *btLimparTabelasPlataformas = nullptr;
  QPlainTextEdit *MemoJSON = nullptr, *MemoJsonItens = nullptr, *MemoJsonBanco = nullptr;
  QTableWidget* Grid1 = nullptr;
  QPushButton *btLimparPlataformas = nullptr, *btApagarPedidoSelecionado = nullptr, *Button2 = nullptr;
  QLabel* lbResultado = nullptr;

protected:
  void showEvent(QShowEvent* e) override;

private:
  void CriarAbaArquivo();
  void CriarAbaBanco();
  void LigarControles();
  void CarregarGrid();
  void Importar(const QString& plataforma, const QString& marcador, QPushButton* botao);
  // The grid row the operator chose (-1: none).
  int LinhaEscolhida() const;
  QString NomePlataforma(const QString& codigo) const;
  void ApagarEmSegundoPlano(std::function<QString()> apagar, const QString& erroLog, const QString& erroTela);
  IPlatformEntryPoints& FPlataformas;
  const TEscolhasTesteJson FEscolhas;  // the list and the imports, as the platforms declare them
  bool FImportando = false;
  // The controls a code declares (null where none does): the order number
  // box its import reads, and its own import button.
  QLineEdit* FNumeroPedido = nullptr;
  QPushButton* FBotaoProprio = nullptr;
  TCargaBanco FCarga;
};
