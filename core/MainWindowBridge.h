#pragma once
// What code without widgets (marketplaces, acceptance, the monitor) needs from
// the main window. Calls may come from any thread; the window hands them to
// the UI thread. Tests pass a recording fake; TNullMainWindow does nothing.
#include <QString>
#include <functional>

enum class TTipoMensagem { Success, Warning, Error, Info, Question };

class IMainWindow {
public:
  virtual ~IMainWindow() = default;
  // A new order was written: show it as the "NOVO" card on top when the list
  // shows its service type's group, otherwise switch the list to it.
  virtual void MostrarPedidoNovo(int codMov, const QString& tipoAtendimento) = 0;
  // Reloads one card from the order store (status or picture changed).
  virtual void EditarPedidoList(int codMov) = 0;
  // Reloads the list with the service type's group ("E", "A", "C").
  virtual void FiltrarPedidos(const QString& tipoAtendimento) = 0;
  // Reloads the list as it is filtered now.
  virtual void AtualizarLista() = 0;
  // The new-order sound, when the order alarm is on.
  virtual void PlaySom() = 0;
  // A tray balloon.
  virtual void ShowAlertaTray(const QString& titulo, const QString& mensagem) = 0;
  // One line appended to a memo of the logs window, by the memo's name
  // ("MemoLogs", "MemoIF", ...); MemoClear empties it.
  virtual void MemoAdd(const QString& memo, const QString& linha) = 0;
  virtual void MemoClear(const QString& memo) = 0;
  // Starts the acceptance of an order (automatic or the operator's path).
  virtual void AceitarPedido(int codMov, bool automatico) = 0;
  // The message overlay; onOk/onCancel run on the UI thread.
  virtual void Mensagem(TTipoMensagem tipo, const QString& texto) = 0;
  // The message overlay with a title of the caller's; a window that does not
  // override it shows the message with its default title.
  virtual void MensagemTitulo(TTipoMensagem tipo, const QString& titulo, const QString& texto) {
    (void)titulo;
    Mensagem(tipo, texto);
  }
  virtual void Perguntar(const QString& texto, std::function<void()> onSim, std::function<void()> onNao = {}) = 0;
  // Shows the pending-orders window.
  virtual void MostrarPedidosPendentes() = 0;
  // The pending-orders window: shows it filled with the staged orders that
  // wait; alarme also plays its alarm.
  virtual void ListarPedidosPendentes(bool alarme) {
    (void)alarme;
    MostrarPedidosPendentes();
  }
  // Whether the pending-orders window is showing (any thread).
  virtual bool PedidosPendentesVisivel() const { return false; }
  // Stops the new-order sound.
  virtual void PararSom() {}
  // Switches on the stage pipeline's timer, or Mister Cheff's self-service
  // polling timer (the first good Open Delivery token does).
  virtual void AtivarProcessarEtapas() {}
  virtual void AtivarPollingComandas() {}
  // Switches on the Aiqfome timer that downloads placeholder orders.
  virtual void AtivarPedidoIncompletoAF() {}
  // A platform's connected or disconnected picture.
  virtual void StatusConexaoPlataforma(const QString& plataforma, bool conectado) {
    (void)plataforma;
    (void)conectado;
  }
  // The custom message box (non-modal, one window): tipo "?" (Sim/Não), "V"
  // (OK, check) or "!" (OK, exclamation); its OK button closes it.
  virtual void MostrarMsgPersonalizada(const QString& texto, const QString& titulo, const QString& tipo) {
    (void)texto;
    (void)titulo;
    (void)tipo;
  }
  // Clears the order details panel.
  virtual void LimparCampos() = 0;
  // Shows (or hides) the callout that scheduled orders are waiting.
  virtual void AlertaAgendamentos(bool mostrar) = 0;
  // The last iFood polling reply, for the logs window's events grid.
  virtual void CarregarPollingIF(const QString& json) = 0;
};

class TNullMainWindow : public IMainWindow {
public:
  void MostrarPedidoNovo(int, const QString&) override {}
  void EditarPedidoList(int) override {}
  void FiltrarPedidos(const QString&) override {}
  void AtualizarLista() override {}
  void PlaySom() override {}
  void ShowAlertaTray(const QString&, const QString&) override {}
  void MemoAdd(const QString&, const QString&) override {}
  void MemoClear(const QString&) override {}
  void AceitarPedido(int, bool) override {}
  void Mensagem(TTipoMensagem, const QString&) override {}
  void Perguntar(const QString&, std::function<void()>, std::function<void()>) override {}
  void MostrarPedidosPendentes() override {}
  void LimparCampos() override {}
  void AlertaAgendamentos(bool) override {}
  void CarregarPollingIF(const QString&) override {}
};
