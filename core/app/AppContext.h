#pragma once
// What every marketplace and core service is given: the shared state, the
// windows' services, the application's work switches and the other
// marketplaces' entry points.
#include "core/app/Platforms.h"
#include "core/app/State.h"
#include "core/app/WindowServices.h"

struct TAppContext {
  TMainState& Estado;
  INotificador& Notificador;
  ILogSink& Log;
  IPerguntas& Perguntas;
  IPainelStatus& Painel;
  IPedidosPendentes& Pendentes;
  ITrabalhoAplicacao& Trabalho;
  IPlatformEntryPoints& Plataformas;

  TAppContext(TMainState& estado, INotificador& notificador, ILogSink& log, IPerguntas& perguntas,
              IPainelStatus& painel, IPedidosPendentes& pendentes, ITrabalhoAplicacao& trabalho,
              IPlatformEntryPoints& plataformas)
      : Estado(estado), Notificador(notificador), Log(log), Perguntas(perguntas), Painel(painel),
        Pendentes(pendentes), Trabalho(trabalho), Plataformas(plataformas) {}
  // Every window service and the work switches from one object that serves
  // them all (a recording fake in tests).
  template <class TTodos>
  TAppContext(TMainState& estado, TTodos& todos, IPlatformEntryPoints& plataformas)
      : TAppContext(estado, todos, todos, todos, todos, todos, todos, plataformas) {}
};
