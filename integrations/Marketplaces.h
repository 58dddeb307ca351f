#pragma once
// Builds the registry of every marketplace the program knows.
#include "core/AppContext.h"

#include <memory>

// Registers each marketplace under its platform code(s).
void RegistrarMarketplaces(TPlatformRegistry& registry, TAppContext& context);
