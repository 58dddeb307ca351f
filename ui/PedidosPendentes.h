#pragma once
// The pending-orders window: the staged orders that stopped before
// acceptance (STATUS 'P', stage 4 or lower), newest first, with the reason
// stored for each, an alarm, and the accept button for an order that passed
// its check (stage 4). Created hidden with the main window and reused; its
// callers show and fill it; closing only hides it. Database reads run on a
// worker through the program's connection factory.
#include "core/app/Platforms.h"
#include "ui/DbLoad.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QPointer>
#include <atomic>
#include <functional>

class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QSoundEffect;

inline const QString TituloPedidosPendentes = QStringLiteral("Pedidos Pendentes");

class TfrmPedidosPendentes : public QDialog {
  Q_OBJECT
public:
  // The pending orders are read on connections from banco.
  TfrmPedidosPendentes(IConnectionFactory& banco, const IPlatformEntryPoints& plataformas, QWidget* parent = nullptr);
  ~TfrmPedidosPendentes() override;

  // What the window asks of the main window.
  std::function<void(int codMov)> SelecionarPedido;       // select this order (COD) in the main list
  std::function<void(int codMov)> AceitarPedido;          // the operator's acceptance of this order
  std::function<void()> PararSomPrincipal;                // stop the new-order sound
  // Plays the alarm file (tests replace it; the default uses QSoundEffect).
  std::function<void(const QString& arquivo)> TocarAlarme;

  // Empties the list and fills it with the waiting orders (the argument does
  // not filter: every caller passes "E").
  void ListaPedidosPendentes(const QString& tipoAtendimento);
  // Restarts the alarm "Error.wav" of the working directory.
  void SomPedidoPendente(bool tocar);
  // One card: tipo "NOVO" on top, "LISTAR" at the end. dados is "#" + the
  // order code; valor the amount text ('.' decimal).
  void AddPedidoPendente(int codPedido, const QString& nomeCliente, const QString& dados, const QString& plataforma,
                         const QString& valor, const QString& tipo, const QByteArray& iconePlataforma,
                         const QByteArray& iconeStatus);
  // Shows the stage message of one order and whether it may be accepted here.
  void DetalhesPedidoPendente(int codmov);

  // Handlers.
  void ListViewPedidosPendentesItemClick(QListWidgetItem* item);
  void btOKClick();
  void btCancelarClick();

  // "R$1,234.50": the amount with ',' thousands and '.' decimal.
  static QString FormatarValorCartao(double valor);

  bool AguardarCargas(int ms = 10000) const { return FCarga.Aguardar(ms); }
  int CodSelecionado() const;
  // Whether the window is showing; any thread.
  bool Visivel() const { return FVisivel; }
  // Shows it over the other windows without taking the keyboard from the
  // window that has it: where the platform activates it all the same, the
  // keyboard goes back to that window (a click of the operator's later
  // activates it as usual).
  void MostrarSemFoco();

  QFrame* rcHeader = nullptr;
  QListWidget* ListViewPedidosPendentes = nullptr;
  QLabel* lbPedidoPendente = nullptr;  // the selected order's short code and customer
  QPlainTextEdit* MemoMensagemErroEtapa = nullptr;
  QPushButton* btCancelar = nullptr;
  QFrame* rcOK = nullptr;
  QPushButton* btOK = nullptr;

protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  bool event(QEvent* e) override;

private:
  TDeclaracoesPlataformas FDeclaracoes;
  TCargaBanco FCarga;
  // The window and control that had the keyboard when it was shown, until
  // the platform's activation of the show has passed.
  QPointer<QWidget> FDevolverJanela, FDevolverFoco;
  QElapsedTimer FMostradaEm;
  QPoint FArrasto;
  bool FArrastando = false;
  QPointer<QSoundEffect> FSom;
  std::atomic_bool FVisivel{false};
};
