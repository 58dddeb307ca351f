#include "integrations/Marketplaces.h"

#include "integrations/deliverymuch/DeliveryMuch.h"
#include "integrations/ifood/Ifood.h"

void RegistrarMarketplaces(TPlatformRegistry& registry, TAppContext& context) {
  (void)registry;
  (void)context;
  registry.Registrar("IF", std::make_shared<TIfood>(context));
  registry.Registrar("DM", std::make_shared<TDeliveryMuch>(context));
}
