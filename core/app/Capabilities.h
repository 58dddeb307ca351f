#pragma once
// Features that only one marketplace has. The window and the core ask the
// registry for them (TPlatformRegistry::Capacidade<I>(codigo)) and never name
// a marketplace's class; a code whose marketplace lacks the feature answers
// null.
#include "core/app/WindowServices.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

class IPerguntas;
class IPainelStatus;

// The re-fetch of an order's JSON for the logs window (the order list's double
// click): each memo's whole new text; the tab of the first one comes forward.
struct TConsultaJsonResultado {
  QString Plataforma;                                 // empty: nothing was asked
  std::vector<std::pair<TCanalMemo, QString>> Memos;  // memo -> text
  bool Erro = false;
};

// iFood and the legacy Delivery Direto service: the order's JSON as the
// marketplace holds it. Runs in a worker: it waits for the marketplace.
class IConsultaJsonPedido {
public:
  virtual ~IConsultaJsonPedido() = default;
  virtual TConsultaJsonResultado ConsultarJsonPedido(const QString& codPedido) = 0;
};

// iFood: linking the store (settings window) and the store-status callout.
class IVinculoIFood {
public:
  virtual ~IVinculoIFood() = default;
  virtual bool UserCode() = 0;
  // The code of the last UserCode() that iFood answered.
  virtual QString CodigoUsuarioIF() const = 0;
  virtual bool VincularIF(const QString& authorizationCode, QString& erro) = 0;
  virtual void ShowPopupStatusLojaIF(const QString& texto, bool visivel) = 0;
  // The store's last state read ("ABERTA" / "FECHADA"; empty before any) and
  // the callout's notice (empty: none shown).
  virtual QString EstadoLojaIF() const = 0;
  virtual QString AvisoStatusLojaIF() const = 0;
};

// The store label of the main window's Delivery Much store panel.
struct TStatusLojaDM {
  bool Online = false;
  QString Texto;  // "Loja Aberta!" / "Loja Fechada!"
  QString Cor;    // ARGB, "#FF008000" (green) / "#FF000000" (black)
};

// Delivery Much: the store switch, its label and picture, and the delivery
// time of the settings window.
class ILojaDeliveryMuch {
public:
  virtual ~ILojaDeliveryMuch() = default;
  virtual bool ConectadoDM() const = 0;
  virtual TStatusLojaDM StatusLojaDM() const = 0;
  // The store's last state as Delivery Much took it: "ONLINE", "OFFLINE".
  virtual QString OnlineDM() const = 0;
  virtual bool OnOffDM(const QString& estado) = 0;
  virtual bool DefinirTempoEntregaBuscarDM(int TempoEntrega, int TempoBuscar) = 0;
  // The logs window's test request: the order list's element at raiz
  // ("docs", "docs.0", ...) as text, or the error. Runs in a worker.
  virtual QString TesteListaDM(const QString& raiz) = 0;
};

// Delivery Direto's legacy order service (the logs window's buttons).
class IServicoLegadoDD {
public:
  virtual ~IServicoLegadoDD() = default;
  virtual bool DeliveryDiretoAcoes(const QString& acao, const QString& codPedido) = 0;
};

// Meu Pedido: one order's JSON into the logs window.
class IJsonPedidoMP {
public:
  virtual ~IJsonPedidoMP() = default;
  virtual bool GetJsonPedidoMP(const QString& CodPedido, QByteArray* json = nullptr) = 0;
};

// Anota AI: the import of one order by its id (a developer button).
class IPedidoNovoAA {
public:
  virtual ~IPedidoNovoAA() = default;
  virtual bool GetPedidoNovoAA(const QString& JSON, const QString& jsonCarregado = {}) = 0;
};

// A marketplace's own work timers (TAcoesPlataforma::Timers): what a tick
// runs, and the operator's switch of a timer that has one.
class ITimerPlataforma {
public:
  virtual ~ITimerPlataforma() = default;
  // One tick of the code's timer nome. Runs in a worker.
  virtual void TickTimer(const QString& plataforma, const QString& nome) = 0;
  // The operator switched the timer on or off (the marketplace keeps the
  // switch in its settings).
  virtual void LigarTimer(const QString& plataforma, const QString& nome, bool ligado) {
    (void)plataforma, (void)nome, (void)ligado;
  }
};

// Mister Cheff: the self-service (comanda) order poll, on its own timer.
class IPollingComandas {
public:
  static constexpr const char* kTimer = "TimerPollingComandas";
  virtual ~IPollingComandas() = default;
  virtual void ListarPedidosODComanda(const QString& plataforma) = 0;
  // Whether the self-service poll is switched on (Setup.ini, read with the
  // settings; the settings window's switch).
  virtual bool ChecagemComandasLigada() const = 0;
  virtual void LigarChecagemComandas(bool ligado) = 0;
};

// Aiqfome: the placeholder rows fetched one by one.
class IPedidoIncompleto {
public:
  static constexpr const char* kTimer = "TimerPedidoIncompletoAF";
  virtual ~IPedidoIncompleto() = default;
  virtual void ProcessarPedidoIncompletoAF() = 0;
};

// Pedidos10: reached only from the main window's developer controls.
class IPedidos10 {
public:
  virtual ~IPedidos10() = default;
  virtual bool TokenP10(IPerguntas& perguntas, IPainelStatus& painel) = 0;
  virtual bool GetOrdersP10() = 0;
  virtual bool ImportarPedidoP10(const QString& json) = 0;  // true when the order is stored
};
