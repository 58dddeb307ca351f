#pragma once
// What every marketplace and core service is given: the shared state, the
// main window's services and the other marketplaces' entry points.
#include "core/MainWindowBridge.h"
#include "core/Platforms.h"
#include "core/State.h"

struct TAppContext {
  TMainState& Estado;
  IMainWindow& Janela;
  IPlatformEntryPoints& Plataformas;
};
