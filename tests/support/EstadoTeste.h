#pragma once
// The shared state as the application object makes it: with a keeper of its
// own for the words kept until a marketplace answers.
#include "core/app/State.h"
#include "core/orders/PalavrasPendentes.h"

namespace detalhe {
// Made before the state that borrows it, gone after it.
struct TPalavrasDoEstadoTeste {
  TPalavrasPendentes FPalavrasProprias;
};
}  // namespace detalhe

class TEstadoTeste : private detalhe::TPalavrasDoEstadoTeste, public TMainState {
public:
  TEstadoTeste() : TMainState(FPalavrasProprias) {}
};
