#pragma once
// The main window as the window and road tests drive it: the close question,
// the version-step error, the banner's delay and the program's end are
// theirs to replace. The program's own window offers none of them.
#include "ui/Inicial.h"

class TJanelaInicialTeste : public TfrmInicial {
public:
  using TfrmInicial::TfrmInicial;
  using TfrmInicial::AtrasoNewsMs;
  using TfrmInicial::ConfirmarFechamento;
  using TfrmInicial::EncerrarPrograma;
  using TfrmInicial::MostrarErroBanco;
};
