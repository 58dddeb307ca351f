#include "integrations/Marketplaces.h"

#include "integrations/ifood/Ifood.h"
#include "integrations/opendelivery/OpenDelivery.h"

void RegistrarMarketplaces(TPlatformRegistry& registry, TAppContext& context) {
  (void)registry;
  (void)context;
  registry.Registrar("IF", std::make_shared<TIfood>(context));
  auto openDelivery = std::make_shared<TOpenDelivery>(context);
  for (const char* codigo : {"VS", "DI", "MC", "AM", "RP"}) registry.Registrar(codigo, openDelivery);
}
