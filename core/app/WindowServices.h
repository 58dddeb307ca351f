#pragma once
// What code without widgets (marketplaces, acceptance, the monitor, the
// application object) needs from the windows, as small interfaces. Calls may
// come from any thread; a window that serves them hands them to the UI thread.
// Tests pass a recording fake; TJanelaNula serves them all by doing nothing.
#include <QString>
#include <functional>
#include <string_view>

enum class TTipoMensagem { Success, Warning, Error, Info, Question };

// The memo a line goes to, named as the memo's object name ("MemoLogs").
// Only the program's own memos stand here: the logs window's general log and
// the main window's hidden Memo1 (bundle codes) and Memo4 (the staged
// marketplaces' action replies). Each marketplace defines its own channels in its
// folder, and its declaration (TAbaLogs) names the memos they reach, so each
// channel is a memo some logs tab has.
class TCanalMemo {
public:
  constexpr explicit TCanalMemo(const char* nome) : FNome(nome) {}
  QString Nome() const { return QString::fromLatin1(FNome); }
  friend constexpr bool operator==(TCanalMemo a, TCanalMemo b) {
    return std::string_view(a.FNome) == std::string_view(b.FNome);
  }

  static const TCanalMemo MemoLogs;
  static const TCanalMemo Memo1;
  static const TCanalMemo Memo4;

private:
  const char* FNome;
};
inline constexpr TCanalMemo TCanalMemo::MemoLogs{"MemoLogs"};
inline constexpr TCanalMemo TCanalMemo::Memo1{"Memo1"};
inline constexpr TCanalMemo TCanalMemo::Memo4{"Memo4"};

// The program's own channels (the marketplaces' come from their declarations).
inline constexpr TCanalMemo CanaisMemoPrograma[] = {TCanalMemo::MemoLogs, TCanalMemo::Memo1, TCanalMemo::Memo4};
// The memo's object name ("MemoLogs").
inline QString NomeMemo(TCanalMemo canal) { return canal.Nome(); }

// Lines for the memos.
class ILogSink {
public:
  virtual ~ILogSink() = default;
  virtual void Linha(TCanalMemo memo, const QString& linha) = 0;
  virtual void Limpar(TCanalMemo memo) = 0;
};

// New orders and the order list.
class INotificador {
public:
  virtual ~INotificador() = default;
  // A new order was written: show it as the "NOVO" card on top when the list
  // shows its service type's group, otherwise switch the list to it.
  virtual void MostrarPedidoNovo(int codMov, const QString& tipoAtendimento) = 0;
  // Reloads one card from the order store (status or picture changed).
  virtual void EditarPedidoList(int codMov) = 0;
  // Reloads the list with the service type's group ("E", "A", "C").
  virtual void FiltrarPedidos(const QString& tipoAtendimento) = 0;
  // Reloads the list as it is filtered now.
  virtual void AtualizarLista() = 0;
  // Clears the order details panel.
  virtual void LimparCampos() = 0;
  // The new-order sound (when the order alarm is on), and its stop.
  virtual void PlaySom() = 0;
  virtual void PararSom() = 0;
  // A tray balloon.
  virtual void ShowAlertaTray(const QString& titulo, const QString& mensagem) = 0;
  // The order was cancelled (by its marketplace, or the marketplace took the
  // restaurant's cancellation or refusal): its card and details show it
  // cancelled at once, and aviso (naming the order) is shown to the operator.
  virtual void PedidoCancelado(int codMov, const QString& aviso) {
    (void)aviso;
    EditarPedidoList(codMov);
  }
};

// What the operator is told or asked.
class IPerguntas {
public:
  virtual ~IPerguntas() = default;
  // The message overlay, with its default title or a title of the caller's.
  virtual void Mensagem(TTipoMensagem tipo, const QString& texto) = 0;
  virtual void MensagemTitulo(TTipoMensagem tipo, const QString& titulo, const QString& texto) {
    (void)titulo;
    Mensagem(tipo, texto);
  }
  // The operator's yes/no; the answer runs on the UI thread. A question that
  // cannot be asked (no window, the program is closing) is answered "no".
  virtual void Perguntar(const QString& texto, std::function<void()> onSim, std::function<void()> onNao = {}) = 0;
  // The custom message box (non-modal, one window): tipo "?" (Sim/Não), "V"
  // (OK, check) or "!" (OK, exclamation); its OK button closes it.
  virtual void MostrarMsgPersonalizada(const QString& texto, const QString& titulo, const QString& tipo) = 0;
};

// The main window's status pictures and the logs window's polling grids.
class IPainelStatus {
public:
  virtual ~IPainelStatus() = default;
  // A platform's connected or disconnected picture.
  virtual void StatusConexaoPlataforma(const QString& plataforma, bool conectado) = 0;
  // Shows (or hides) the callout that scheduled orders are waiting.
  virtual void AlertaAgendamentos(bool mostrar) = 0;
  // A platform's last polling reply, for the events grid of its logs-window
  // tab (TAbaLogs::Polling).
  virtual void RespostaPolling(const QString& plataforma, const QString& json) = 0;
};

// The pending-orders window.
class IPedidosPendentes {
public:
  virtual ~IPedidosPendentes() = default;
  // Shows it filled with the staged orders that wait; alarme also plays its alarm.
  virtual void ListarPedidosPendentes(bool alarme) = 0;
  // Whether it is showing (any thread).
  virtual bool PedidosPendentesVisivel() const = 0;
};

// What marketplace code asks of the application object: automatic
// acceptance (run on the caller's worker, never through a window) and the
// work timers it switches on.
class ITrabalhoAplicacao {
public:
  virtual ~ITrabalhoAplicacao() = default;
  // Starts the acceptance of an order (automatic or the operator's path).
  virtual void AceitarPedido(int codMov, bool automatico) = 0;
  // Switches on the stage pipeline's timer, or one of the marketplaces' own
  // work timers by its name (TAcoesPlataforma::Timers).
  virtual void AtivarProcessarEtapas() = 0;
  virtual void AtivarTimerPlataforma(const QString& nome) = 0;
};

// Serves every window interface by doing nothing; its questions are
// answered "no".
class TJanelaNula : public INotificador, public ILogSink, public IPerguntas, public IPainelStatus,
                    public IPedidosPendentes {
public:
  void MostrarPedidoNovo(int, const QString&) override {}
  void EditarPedidoList(int) override {}
  void FiltrarPedidos(const QString&) override {}
  void AtualizarLista() override {}
  void LimparCampos() override {}
  void PlaySom() override {}
  void PararSom() override {}
  void ShowAlertaTray(const QString&, const QString&) override {}
  void Linha(TCanalMemo, const QString&) override {}
  void Limpar(TCanalMemo) override {}
  void Mensagem(TTipoMensagem, const QString&) override {}
  void Perguntar(const QString&, std::function<void()>, std::function<void()> onNao) override {
    if (onNao) onNao();
  }
  void MostrarMsgPersonalizada(const QString&, const QString&, const QString&) override {}
  void StatusConexaoPlataforma(const QString&, bool) override {}
  void AlertaAgendamentos(bool) override {}
  void RespostaPolling(const QString&, const QString&) override {}
  void ListarPedidosPendentes(bool) override {}
  bool PedidosPendentesVisivel() const override { return false; }
};

// Work switches that do nothing (benchmarks, code run without the application).
class TTrabalhoNulo : public ITrabalhoAplicacao {
public:
  void AceitarPedido(int, bool) override {}
  void AtivarProcessarEtapas() override {}
  void AtivarTimerPlataforma(const QString&) override {}
};

// Every window service and work switch doing nothing (benchmarks).
class TServicosNulos final : public TJanelaNula, public TTrabalhoNulo {};
