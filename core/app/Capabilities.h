#pragma once
// Features that some marketplaces have, in words of no marketplace. The
// windows and the core ask the registry for them
// (TPlatformRegistry::Capacidade<I>(codigo)) and never name a marketplace's
// class; a code whose marketplace lacks the feature answers null. What only
// one marketplace has is declared in its own folder.
#include "core/app/WindowServices.h"

#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QObject;

// The re-fetch of an order's JSON for the logs window (the order list's double
// click): each memo's whole new text; the tab of the first one comes forward.
struct TConsultaJsonResultado {
  QString Plataforma;                                 // empty: nothing was asked
  std::vector<std::pair<TCanalMemo, QString>> Memos;  // memo -> text
  bool Erro = false;
};

// A marketplace that can fetch again the order's JSON as it holds it. Runs in a worker: it waits for the marketplace.
class IConsultaJsonPedido {
public:
  virtual ~IConsultaJsonPedido() = default;
  virtual TConsultaJsonResultado ConsultarJsonPedido(const QString& codPedido) = 0;
};

// What a marketplace shows of its own in the windows (IControlesPlataforma).
// The main window hosts it for whatever code declares it.
struct TControlesPlataforma {
  // A store panel floating over the main window, opened by a click on the
  // code's connection pictures: a switch that opens and closes the store and
  // the store's label. Its object names, and where it opens (this many pixels
  // above the window's bottom, from the connected and from the disconnected
  // picture).
  bool PainelLoja = false;
  QString NomePainel, NomeChave, NomeStatus;
  int PainelAcimaConectado = 0, PainelAcimaDesconectado = 0;
  // A callout (this object name) over the code's disconnected picture while
  // the mouse is over it, and while a token call brings news.
  bool AvisoLoja = false;
  QString NomeAviso;
  // What the windows may ask of it. The settings window: the store's link by
  // a user code (the panel its page declares, TPaginaConfig::Vinculo); the
  // general tab's delivery and pick-up times.
  bool VinculoLoja = false;
  bool TemposEntrega = false;
  // The logs window, each from a control of the code's own tab: the test
  // request, one order's JSON, the legacy order service's words.
  bool TesteLista = false;
  bool BuscarJson = false;
  bool ServicoLegado = false;
};

// The store's label in the store panel.
struct TStatusLoja {
  bool Online = false;
  QString Texto;
  QString Cor;             // ARGB ("#FF008000")
  bool Conectado = false;  // the code's connected picture
};

// What the application gives a marketplace's own controls: the object on
// whose thread their calls end (the application), whether the close has
// begun, and whom to tell that the store's state may have changed.
struct THospedagemControles {
  QObject* Contexto = nullptr;
  std::function<bool()> Fechando;
  std::function<void()> LojaAtualizada;
};

// A marketplace's own windows and switches. What Controles() declares is
// hosted by the windows; the rest answers "nothing".
class IControlesPlataforma {
public:
  virtual ~IControlesPlataforma() = default;
  virtual TControlesPlataforma Controles() const = 0;
  // Once, by the application, before any call below.
  virtual void Hospedar(const THospedagemControles& hospedagem) { (void)hospedagem; }
  // After each token call of the code (also a failed or skipped one).
  virtual void AposToken() {}

  // --- the store panel ---
  virtual TStatusLoja StatusLoja() const { return {}; }
  // The switch as the panel opens.
  virtual bool LojaAberta() const { return false; }
  // The operator's switch: kept in the marketplace's settings, and the store
  // opened or closed on a worker (LojaAtualizada follows). The error of
  // keeping it (the store is switched all the same); empty when kept.
  virtual QString LigarLoja(bool ligado) {
    (void)ligado;
    return {};
  }

  // --- the connection picture and the callout ---
  // The connected picture shown for a token state conectado.
  virtual bool ConexaoMostrada(bool conectado) const { return conectado; }
  // The callout's text while the mouse is over the disconnected picture.
  virtual QString TextoAviso() const { return {}; }
  // The mouse entered (true) or left the disconnected picture.
  virtual void AvisoSobOMouse(bool sob) { (void)sob; }

  // --- the settings window ---
  virtual bool PedirCodigoVinculo(QString& codigo) {
    (void)codigo;
    return false;
  }
  virtual bool VincularLoja(const QString& codigo, QString& erro) {
    (void)codigo, (void)erro;
    return false;
  }
  virtual bool DefinirTemposEntrega(int entrega, int buscar) {
    (void)entrega, (void)buscar;
    return false;
  }

  // --- the logs window (each runs in a worker) ---
  // The order list's element at raiz ("docs", "docs.0", ...) as text, or
  // the error.
  virtual QString TesteLista(const QString& raiz) {
    (void)raiz;
    return {};
  }
  virtual bool BuscarJson(const QString& codPedido) {
    (void)codPedido;
    return false;
  }
  virtual bool AcaoServicoLegado(const QString& acao, const QString& codPedido) {
    (void)acao, (void)codPedido;
    return false;
  }
};

// The controls when they declare recurso; null otherwise (also for null).
// The windows ask the code whose control was used, never "whoever has it".
inline IControlesPlataforma* Oferece(IControlesPlataforma* controles, bool TControlesPlataforma::*recurso) {
  return controles && controles->Controles().*recurso ? controles : nullptr;
}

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
