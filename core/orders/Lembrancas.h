#pragma once
// What the program remembers between calls for as long as it runs: the
// installation values as read, the log rows written once an hour, the refused
// orders reported, the catalogue's code lengths. The application object owns
// one and puts it in use for its life (TEmUso); each test builds its own, so
// a test starts from nothing remembered.
#include "core/infra/EmUso.h"
#include "core/infra/Installation.h"
#include "core/infra/Log.h"
#include "core/orders/ImportHelpers.h"
#include "core/orders/VerificacaoPedido.h"

class TLembrancas {
public:
  TLembrancas() = default;
  TLembrancas(const TLembrancas&) = delete;
  TLembrancas& operator=(const TLembrancas&) = delete;

private:
  TEmUso<TValoresInstalacao>::TUso FInstalacao;
  TEmUso<TLogsNaHora>::TUso FLogsNaHora;
  TEmUso<TRelatosPedidos>::TUso FRelatos;
  TEmUso<TLargurasCodigos>::TUso FLarguras;
};
