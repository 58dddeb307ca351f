#pragma once
// What every marketplace and core service is given: the shared state, the
// windows' services, the application's work switches, the other
// marketplaces' entry points, and the seams to the database and HTTP (the
// program's own unless a test hands in fakes).
#include "core/app/Platforms.h"
#include "core/app/State.h"
#include "core/app/WindowServices.h"
#include "core/infra/Connection.h"
#include "core/infra/HttpClient.h"

struct TAppContext {
  TMainState& Estado;
  INotificador& Notificador;
  ILogSink& Log;
  IPerguntas& Perguntas;
  IPainelStatus& Painel;
  IPedidosPendentes& Pendentes;
  ITrabalhoAplicacao& Trabalho;
  IPlatformEntryPoints& Plataformas;
  IConnectionFactory& Banco;
  IHttpClient& Http;

  TAppContext(TMainState& estado, INotificador& notificador, ILogSink& log, IPerguntas& perguntas,
              IPainelStatus& painel, IPedidosPendentes& pendentes, ITrabalhoAplicacao& trabalho,
              IPlatformEntryPoints& plataformas, IConnectionFactory& banco, IHttpClient& http)
      : Estado(estado), Notificador(notificador), Log(log), Perguntas(perguntas), Painel(painel),
        Pendentes(pendentes), Trabalho(trabalho), Plataformas(plataformas), Banco(banco), Http(http) {}
  // Every window service and the work switches from one object that serves
  // them all (a recording fake in tests).
  template <class TTodos>
  TAppContext(TMainState& estado, TTodos& todos, IPlatformEntryPoints& plataformas,
              IConnectionFactory& banco, IHttpClient& http)
      : TAppContext(estado, todos, todos, todos, todos, todos, todos, plataformas, banco, http) {}
};
