#pragma once
// Builds the registry of every marketplace the program knows.
#include "core/app/AppContext.h"
#include "core/orders/VerificacaoPedido.h"

#include <memory>

// Registers each marketplace under its platform code(s).
void RegistrarMarketplaces(TPlatformRegistry& registry, TAppContext& context);

// The words and name of the marketplace behind a platform code, as its
// integration declares them (empty for a code without one).
TAcoesPlataforma AcoesDaPlataforma(const QString& plataforma);

// An order refused by the order check, reported under the marketplace's
// declared name (TVerificacaoPedido::RelatarPedidoRecusado).
void RelatarRecusaPedido(IPerguntas* janela, const QString& plataforma, const QString& codPedido,
                         const TPedidoIncompleto& e, const QString& inicioLog);
