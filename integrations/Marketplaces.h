#pragma once
// Builds the registry of every marketplace the program knows.
#include "core/app/AppContext.h"
#include "core/orders/VerificacaoPedido.h"

#include <memory>
#include <vector>

// Registers each marketplace under its platform code(s), and AcoesDaPlataforma
// as the registry's declarations.
void RegistrarMarketplaces(TPlatformRegistry& registry, TAppContext& context);

// Every platform code the program declares, those without a marketplace
// included, in the order of the table (the order the work timers visit them).
QStringList PlataformasDeclaradas();

// The words, name and rules of a platform code as its integration declares
// them (no words for a code without a marketplace). Every code, known or not,
// gets a cancellation reason list: the Open Delivery reasons where it
// declares none.
TAcoesPlataforma AcoesDaPlataforma(const QString& plataforma);

// Every memo channel: the program's own, then each one the declarations name
// (their logs tabs' memos, their action rows' controls, the status monitor's
// report channel), once each.
std::vector<TCanalMemo> CanaisMemo();
