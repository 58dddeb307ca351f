#pragma once
// What every marketplace and core service is given: the shared state, the
// main window's services, the other marketplaces' entry points, and the seams
// to the database and HTTP (the program's own unless a test hands in fakes).
#include "core/Connection.h"
#include "core/HttpClient.h"
#include "core/MainWindowBridge.h"
#include "core/Platforms.h"
#include "core/State.h"

struct TAppContext {
  TMainState& Estado;
  IMainWindow& Janela;
  IPlatformEntryPoints& Plataformas;
  IConnectionFactory& Banco = FabricaConexoesPadrao();
  IHttpClient& Http = ClienteHttpPadrao();
};
