#pragma once
// The order stage pipeline of the staged marketplaces (the Open Delivery
// marketplaces and Delivery Direto). Polling leaves a row in ifoodmovimento
// at a stage (ETAPA); each pass of the pipeline moves every staged row one
// step on: download (1 -> 2), import (2 -> 3 or 4), automatic acceptance at 4,
// STATUS 'A' at 5. This piece knows no marketplace: each platform plugs its
// download and import in through IEtapasPlataforma, found by platform code.
//
// Stable API for the staged marketplaces:
//   - IEtapasPlataforma: implement it in the marketplace class (beside
//     IPlatformEntryPoints); TPlatformRegistry keeps it under the platform
//     code and EtapasDoRegistro finds it by dynamic_cast.
//       Baixar(plataforma, codPedido): stage 1 -> 2. Fetch the whole order and
//         store it with AtualizarEtapa(cod, 2, "Pegou o JSON e armazenou", json,
//         plat, TEtapa::Placeholder). Answer false when it failed (tried again
//         after its own back-off: 30 s, doubling, at most 10 minutes). Runs
//         on a worker of its own, one at a time per row, so a stuck download
//         holds back no other row.
//       BaixaNaEtapa1(plataforma): false when the platform's rows carry their
//         JSON from the listing (no download at stage 1; default true).
//       Importar(plataforma, codPedido, json): stage 2 -> 3/4 (or 5). Write the
//         order and move the row on with AtualizarEtapa. Answer false (or
//         throw) when the row could not move on (tried again after 30 s).
//         Runs inside the pass.
//       Validar(plataforma, codPedido, codMov, json): stage 3 -> 4/5 of an
//         order stored before a stop cut its check short (the start's
//         recovery).
//   - AtualizarEtapa, IncrementarTentativas: the row's stage columns.
//   - AnuncioEtapa: sound and balloon of a new staged order (after
//     its commit); the pipeline accepts it at stage 4.
//
// Rules of a pass (TProcessadorEtapas::ProcessarEtapas): one pass at a time,
// on a worker; a row whose step fails is logged and the pass goes on; one
// download and one automatic acceptance in flight per row; a failed download
// waits its back-off (TEsperaFalhas: 30 s, doubling, at most 10 minutes), a
// failed import 30 s, and an accept word that failed or went unanswered the
// back-off of its kept word (TMainState::Palavras), counted from the failure;
// rows of a platform whose steps answer BaixaNaEtapa1 false have no download
// at stage 1; automatic acceptance (Setup.ini GERAL/ACEITARPEDIDOAUTO "S") takes
// only rows still 'P' at stage 4, counts an attempt only when the
// marketplace was asked to confirm, and after 5 attempts leaves the order to
// the operator in the pending-orders window (shown again with its alarm while
// such an order waits and the window is closed); its kept accept word is
// then tried on by acceptance's regular pass (TAceitePedido::ReconciliarAceites).
// An accept that could not start (the database refused its first steps)
// waits 30 s like a failed one, not a pass.
#include "core/orders/Acceptance.h"
#include "core/app/AppContext.h"
#include "core/infra/EsperaFalhas.h"
#include "integrations/EntradaPedido.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <functional>
#include <map>

class TDbConnection;
class TPlatformRegistry;

class IEtapasPlataforma {
public:
  virtual ~IEtapasPlataforma() = default;
  virtual bool Baixar(const QString& plataforma, const QString& codPedido) = 0;
  virtual bool Importar(const QString& plataforma, const QString& codPedido, const QString& json) = 0;
  // Whether a row of plataforma at stage 1 is downloaded (false: its rows
  // carry their JSON from the listing).
  virtual bool BaixaNaEtapa1(const QString& plataforma) const {
    (void)plataforma;
    return true;
  }
  // Stage 3 -> 4 (or 5): the check of an order stored whose check never ran
  // (the program stopped between the two), with the row's JSON copy. Moves
  // the row on, and announces the order, as the import does. False when the
  // platform cannot.
  virtual bool Validar(const QString& plataforma, const QString& codPedido, int codMov, const QString& json) {
    (void)plataforma, (void)codPedido, (void)codMov, (void)json;
    return false;
  }
};

// The steps of a platform code, or nullptr.
using TBuscaEtapas = std::function<IEtapasPlataforma*(const QString& plataforma)>;
// The steps of the marketplaces registered in the registry (dynamic_cast of
// each platform's entry points). The registry must outlive the result.
TBuscaEtapas EtapasDoRegistro(TPlatformRegistry& registro);

// Writes ETAPA and MSGETAPA (and JSONPEDIDO when json is not empty) of the row
// (codPedido, plataforma). somenteDaEtapa > 0 writes only over a row at that
// stage. Returns whether a row changed. On the given connection. Throws
// TDatabaseError.
bool AtualizarEtapa(TDbConnection& conn, const QString& codPedido, int etapa, const QString& msgEtapa,
                    const QString& json, const QString& plataforma, int somenteDaEtapa = 0);
// NUMTENTATIVAS + 1 of the row (codPedido, plataforma). Throws TDatabaseError.
void IncrementarTentativas(TDbConnection& conn, const QString& codPedido, const QString& plataforma);
// The order confirmed on its platform by the action acao: stage 5
// ("Confirmado na plataforma"), on a connection from banco. A database error
// is logged, never thrown.
void MarcarConfirmadoNaPlataforma(const QString& codPedido, const QString& plataforma, const QString& acao,
                                  IConnectionFactory& banco);
// How a new staged order is announced: sound and balloon under titulo; no
// card (the list shows staged orders as they move on) and no acceptance here
// (the pipeline accepts it at stage 4).
TAnuncio AnuncioEtapa(const QString& titulo);

// The automatic acceptance of one order (ifoodmovimento.COD), synchronous.
using TAceitarAuto = std::function<TResultadoAceite(int codMov)>;

class TProcessadorEtapas {
public:
  // aceitar empty: core acceptance on the automatic path, run on the task's
  // thread. ctx and the steps must outlive the passes (wait for the
  // background tasks before they go).
  TProcessadorEtapas(TAppContext& ctx, TBuscaEtapas etapas, TAceitarAuto aceitar = {});

  // Starts a pass on a worker unless one is running. The timer's tick.
  void IniciarPasse();
  // One pass on the calling thread; false when another pass was running.
  bool ProcessarEtapas();
  // The start: carries on the staged orders a stop left half-way. An order
  // stored whose check never ran (stage 3, "Armazenou o pedido") is checked
  // now; the rows that still need a step are logged and the pipeline's
  // timer is switched on. Returns how many rows were found half-way. On a
  // worker, before the work timers' first ticks.
  int RetomarAposInicio();
  // Whether the pipeline itself drives the automatic accept of the order
  // now (a row 'P' at stage 4 with tries left while automatic acceptance is
  // on), so acceptance's own retries leave it alone.
  bool ConduzAceite(int codMov);
  // Whether the platform's orders go through the pipeline (it accepts them
  // at stage 4).
  bool Etapada(const QString& plataforma) const { return FEtapas && FEtapas(plataforma) != nullptr; }

private:
  struct TLinha {
    int Cod = 0;
    QString CodPedido, Plataforma, Status;
    int Etapa = 0, Tentativas = 0;
    bool SemAceiteAutomatico = false;  // no automatic road accepts it (a JSON test import)
  };
  void ProcessarLinha(TDbConnection& conn, const TLinha& l, bool aceiteAuto);
  void Baixar(const TLinha& l);
  void Importar(TDbConnection& conn, const TLinha& l);
  void AceitarAuto(const TLinha& l);

  TAppContext& FCtx;
  TBuscaEtapas FEtapas;
  TAceitarAuto FAceitar;
  TEsperaFalhas FEsperaDownload;                                          // per download key
  TEsperaFalhas FEsperaPasso{TEsperaFalhas::kBaseSeg, TEsperaFalhas::kBaseSeg};  // import and acceptance keys
};
